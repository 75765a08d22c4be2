#pragma once
// Page "Cliente": each customer with its own ledger account (tab tshCliente
// of pgcCliente, grid dbgCliente over cdsCliente).

#include "accountlist.h"

namespace ger02900 {

class TPageCliente : public AccountListPage {
public:
    explicit TPageCliente(TfrmParamContabil &editor);

    void dtsClienteStateChange() { stateChange(); }
    void cdsClienteBeforePost() { beforePost(); }
};

} // namespace ger02900

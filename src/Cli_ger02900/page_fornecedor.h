#pragma once
// Page "Fornecedor": each supplier with its own ledger account (tab
// tshFornecedor of pgcFornecedor, grid dbgFornecedor over cdsFornecedor).

#include "accountlist.h"

namespace ger02900 {

class TPageFornecedor : public AccountListPage {
public:
    explicit TPageFornecedor(TfrmParamContabil &editor);

    void dtsFornecedorStateChange() { stateChange(); }
    void cdsFornecedorBeforePost() { beforePost(); }
};

} // namespace ger02900

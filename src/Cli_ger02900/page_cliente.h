#pragma once
// Page "Cliente": each customer with its ledger account (grid dbgCliente over
// cdsCliente, on the tab tshCliente). The registration number is shown through
// the picture of its person type. Rows are neither created nor removed here.

#include "listpage.h"

namespace ger02900 {
extern const ListPageDef kPageCliente; // registered in pages.cpp as listPage(kPageCliente)
}

#pragma once
// Page "Fornecedor": each supplier with its ledger account (grid dbgFornecedor over
// cdsFornecedor, on the tab tshFornecedor). The registration number is shown through
// the picture of its person type. Rows are neither created nor removed here.

#include "listpage.h"

namespace ger02900 {
extern const ListPageDef kPageFornecedor; // registered in pages.cpp as listPage(kPageFornecedor)
}

#include "page_fornecedor.h"

namespace ger02900 {

const ListPageDef kPageFornecedor{
    .caption = "Fornecedor", .dataset = "cdsFornecedor", .captionField = "NMRAZSOCFORN",
    .tabControl = "pgcFornecedor", .tab = "tshFornecedor", .tabCaption = "Fornecedor", .grid = "dbgFornecedor",
    .columns = {{.field = "NRINSJURFORN", .width = 125, .readOnly = true},
                {.field = "NMRAZSOCFORN", .width = 167, .readOnly = true},
                {.field = "CDCONTCTBL", .type = ColumnType::Account, .nameField = "NMCONTCTBL", .width = 100},
                {.field = "NMCONTCTBL", .title = "Descrição da Conta", .width = 162, .readOnly = true}},
    .alterColumn = "CDCONTCTBL", .navigatorNeedsRows = true, .searchable = true, .nullsToEmpty = true,
    .registration = "NRINSJURFORN", .personType = "IDTPIJURFORN",
};

} // namespace ger02900

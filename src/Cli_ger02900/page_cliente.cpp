#include "page_cliente.h"

namespace ger02900 {

const ListPageDef kPageCliente{
    .caption = "Cliente", .dataset = "cdsCliente", .captionField = "NMRAZSOCCLIE",
    .tabControl = "pgcCliente", .tab = "tshCliente", .tabCaption = "Cliente", .grid = "dbgCliente",
    .columns = {{.field = "NRINSJURCLIE", .width = 125, .readOnly = true},
                {.field = "NMRAZSOCCLIE", .width = 167, .readOnly = true},
                {.field = "CDCONTCTBL", .type = ColumnType::Account, .nameField = "NMCONTCTBL", .width = 100},
                {.field = "NMCONTCTBL", .title = "Descrição da Conta", .width = 162, .readOnly = true}},
    .alterColumn = "CDCONTCTBL", .navigatorNeedsRows = true, .searchable = true, .nullsToEmpty = true,
    .registration = "NRINSJURCLIE", .personType = "IDTPIJURCLIE",
};

} // namespace ger02900

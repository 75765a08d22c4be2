/*
 * Feeds AccountListPage the grid columns, field names and dataset name it needs to list customers
 * with their ledger accounts; the constructor only hands over this table, and makePageCliente
 * returns a new page for the given form.
 */
#include "page_cliente.h"

#include "pages.h"

namespace ger02900 {

namespace {

const AccountListDef kCliente{
    "pgcCliente", "tshCliente", "Cliente", "dbgCliente", "cdsCliente",
    {
        {"NRINSJURCLIE", {}, 125, true},
        {"NMRAZSOCCLIE", {}, 167, true},
        {"CDCONTCTBL", {}, 100},
        {"NMCONTCTBL", "Descrição da Conta", 162, true},
    },
    {{"CDCONTCTBL", "NMCONTCTBL"}},
    true,
    "NRINSJURCLIE", "IDTPIJURCLIE",
};

} // namespace

TPageCliente::TPageCliente(TfrmParamContabil &editor)
    : AccountListPage(editor, QStringLiteral("Cliente"), kCliente)
{
}

EditorPage *makePageCliente(TfrmParamContabil &editor) { return new TPageCliente(editor); }

} // namespace ger02900

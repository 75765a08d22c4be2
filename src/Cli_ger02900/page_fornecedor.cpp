/*
 * Defines the supplier account page as data: kFornecedor names the tab control, grid, dataset and
 * columns, and the constructor hands it to AccountListPage, which does the work; the factory at
 * the end returns a new page.
 */
#include "page_fornecedor.h"

#include "pages.h"

namespace ger02900 {

namespace {

const AccountListDef kFornecedor{
    "pgcFornecedor", "tshFornecedor", "Fornecedor", "dbgFornecedor", "cdsFornecedor",
    {
        {"NRINSJURFORN", {}, 125, true},
        {"NMRAZSOCFORN", {}, 167, true},
        {"CDCONTCTBL", {}, 100},
        {"NMCONTCTBL", "Descrição da Conta", 162, true},
    },
    {{"CDCONTCTBL", "NMCONTCTBL"}},
    true,
    "NRINSJURFORN", "IDTPIJURFORN",
};

} // namespace

TPageFornecedor::TPageFornecedor(TfrmParamContabil &editor)
    : AccountListPage(editor, QStringLiteral("Fornecedor"), kFornecedor)
{
}

EditorPage *makePageFornecedor(TfrmParamContabil &editor) { return new TPageFornecedor(editor); }

} // namespace ger02900

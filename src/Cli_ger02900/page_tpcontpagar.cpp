#include "page_tpcontpagar.h"

#include "pages.h"

namespace ger02900 {

TPageTpContPagar::TPageTpContPagar(EditorContext &editor) : EditorPage(editor, QStringLiteral("Tipo de Conta a Pagar")) {}

void TPageTpContPagar::build(QWidget *page)
{
    buildTabs(page, QStringLiteral("pgcTpContPagar"), caption(),
              {{"tshTpContPag", "Tipo de Conta a Pagar"}, {"tshTpConPagFil", "Filial"}});
}

PageRules TPageTpContPagar::rules() const
{
    // Both tabs post and cancel both lists, after the records of every page.
    const QList<PostStep> confirm = {{.dataset = "cdsTpConPag", .stage = Stage::AfterShared},
                                     {.dataset = "cdsTpConPagFil", .stage = Stage::AfterShared}};
    const QList<CancelStep> cancel = {{.dataset = "cdsTpConPag", .stage = Stage::AfterShared},
                                      {.dataset = "cdsTpConPagFil", .stage = Stage::AfterShared}};
    return {
        .entry = {.load = Load{"cdsTpConPag"}, .caption = Caption{"cdsTpConPag", "DSTPCTPAGAR"},
                  .navigator = "cdsTpConPag"},
        .tabControl = "pgcTpContPagar",
        .tabs = {
            {.tab = "tshTpContPag",
             .alter = AlterRule{"cdsTpConPag"},
             .confirm = confirm,
             .cancel = cancel,
             .reload = {{.load = {"cdsTpConPag"}}},
             .search = "cdsTpConPag"},
            {.tab = "tshTpConPagFil",
             .alter = AlterRule{"cdsTpConPagFil"},
             .confirm = confirm,
             .cancel = cancel,
             .search = "cdsTpConPagFil",
             .cadAuto = CadAuto::WhileVerificar},
        },
        .datasets = {"cdsTpConPag", "cdsTpConPagFil"},
    };
}

EditorPage *makePageTpContPagar(EditorContext &editor, const QString &) { return new TPageTpContPagar(editor); }

} // namespace ger02900

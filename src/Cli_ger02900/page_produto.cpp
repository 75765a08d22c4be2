#include "page_produto.h"

#include "module.h"
#include "pages.h"

#include "kit/dbcontrols.h"

#include <QFormLayout>

namespace ger02900 {

TPageProduto::TPageProduto(EditorContext &editor) : EditorPage(editor, QStringLiteral("Produto")) {}

void TPageProduto::build(QWidget *page)
{
    kit::TPageControl *tabs = buildTabs(page, QStringLiteral("pgcProduto"), caption(),
                                        {{"tshProduto", "Produto"}, {"tshProdFili", "Produtos por Filial"}});
    auto *form = new QFormLayout(tabs->page(QStringLiteral("tshProdFili")));
    medCdProdFilial = new kit::TMaskEdit(tabs);
    medCdProdFilial->setObjectName(QStringLiteral("medCdProdFilial"));
    medCdProdFilial->setAccessibleName(QStringLiteral("Filial"));
    form->addRow(QStringLiteral("Filial"), medCdProdFilial);
}

PageRules TPageProduto::rules() const
{
    return {
        .entry = {.showTab = "tshProduto", .load = Load{"cdsProduto", {{Arg::ProductLevels}}},
                  .caption = Caption{"cdsProduto", "NMPRODUTO"}, .navigator = "cdsProduto",
                  .navigatorNeedsRows = true},
        .tabControl = "pgcProduto",
        .tabs = {
            {.tab = "tshProduto",
             .alter = AlterRule{"cdsProduto"},
             .confirm = {{"cdsProduto"}},
             .cancel = {{"cdsProduto"}},
             .reload = {{.load = {"cdsProduto", {{Arg::ProductLevels}}}}},
             .search = "cdsProduto",
             .searchOnEntry = always(),
             .searchWhenIdle = always(),
             .searchByHabilit = always()},
            {.tab = "tshProdFili",
             .alter = AlterRule{"cdsProdFili"},
             .confirm = {{"cdsProdFili"}},
             .cancel = {{"cdsProdFili"}},
             .reload = {{.load = {"cdsProdFili", {{Arg::EditText, "medCdProdFilial"}}}}},
             .search = "cdsProdFili",
             .searchOnEntry = always(),
             .searchWhenIdle = always(),
             .searchByHabilit = withRows("cdsProdFili"),
             .alterNeedsRows = "cdsProdFili",
             .cadAuto = CadAuto::Always},
        },
        .datasets = {"cdsProduto", "cdsProdFili"},
        .habilitRows = "cdsProdFili",
    };
}

void TPageProduto::cadastramentoAutomatico()
{
    CriaContaAutomatica();
    ed.runVerificar();
}

EditorPage *makePageProduto(EditorContext &editor, const QString &) { return new TPageProduto(editor); }

} // namespace ger02900

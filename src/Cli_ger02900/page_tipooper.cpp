#include "page_tipooper.h"

#include "pages.h"
#include "tree.h"

#include "kit/dataset.h"

#include <QTreeWidgetItem>

namespace ger02900 {

TPageTipoOper::TPageTipoOper(EditorContext &editor) : EditorPage(editor, QStringLiteral("Tipo de Operação")) {}

void TPageTipoOper::build(QWidget *page)
{
    buildTabs(page, QStringLiteral("pgcTipoOper"), caption(),
              {{"tshTpOperPadrao", "Tipo Operação"}, {"tshTpOperProduto", "Produto"}});
}

PageRules TPageTipoOper::rules() const
{
    // Both tabs post the products first and cancel the products when they
    // are edited, else the types.
    const QList<PostStep> confirm = {{"cdsCtbPrdTpOper"}, {"cdsTipoOper"}};
    const QList<CancelStep> cancel = {{.dataset = "cdsCtbPrdTpOper", .orElse = "cdsTipoOper"}};
    return {
        .entry = {.showTab = "tshTpOperPadrao", .load = Load{"cdsTipoOper"},
                  .caption = Caption{"cdsTipoOper", "NMTIPOOPER"}, .navigator = "cdsTipoOper"},
        .tabControl = "pgcTipoOper",
        .tabs = {
            {.tab = "tshTpOperProduto",
             .alter = AlterRule{"cdsCtbPrdTpOper"},
             .confirm = confirm,
             .cancel = cancel,
             .reload = {{.load = {"cdsCtbPrdTpOper",
                                  {{Arg::CurrentField, "cdsTipoOper", "IDENTRSAIDOP"},
                                   {Arg::CurrentField, "cdsTipoOper", "CDTIPOOPER"},
                                   {Arg::ProductLevels}}}}},
             .search = "cdsCtbPrdTpOper",
             .searchOnEntry = always(),
             .searchWhenIdle = withRows("cdsCtbPrdTpOper"),
             .searchByHabilit = always()},
            {.alter = AlterRule{"cdsTipoOper"},
             .confirm = confirm,
             .cancel = cancel,
             .reload = {{.load = {"cdsTipoOper"}}},
             .search = "cdsTipoOper",
             .searchOnEntry = always(),
             .searchWhenIdle = always(),
             .searchByHabilit = always()},
        },
        .datasets = {"cdsTipoOper", "cdsCtbPrdTpOper"},
    };
}

void TPageTipoOper::entered(QTreeWidgetItem *node)
{
    kit::ClientDataSet *ds = ed.cds(QStringLiteral("cdsTipoOper"));
    const bool entrada = node && node->data(0, kStateIndexRole).toInt() == 1;
    ds->setFiltered(false);
    ds->setFilter(entrada ? QStringLiteral("IDENTRSAIDOP ='E'") : QStringLiteral("IDENTRSAIDOP ='S'"));
    ds->setFiltered(true);
}

EditorPage *makePageTipoOper(EditorContext &editor, const QString &) { return new TPageTipoOper(editor); }

} // namespace ger02900

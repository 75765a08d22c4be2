#include "page_tiporetirada.h"

#include "pages.h"

#include "kit/dataset.h"

namespace ger02900 {

namespace {

const ListPageDef kTipoRetirada{.caption = "Tipo de Retirada", .dataset = "cdsTipoReti", .captionField = "NMTIPORETI",
                                .alterColumn = "CDCONTCTBL", .searchable = true};

} // namespace

TPageTipoRetirada::TPageTipoRetirada(EditorContext &editor) : ListPage(editor, kTipoRetirada) {}

void TPageTipoRetirada::entered(QTreeWidgetItem *)
{
    ed.setAlterarButtonEnabled(!dataSet()->editing());
}

EditorPage *makePageTipoRetirada(EditorContext &editor, const QString &) { return new TPageTipoRetirada(editor); }

} // namespace ger02900

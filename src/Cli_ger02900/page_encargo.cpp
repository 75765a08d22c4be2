#include "page_encargo.h"

#include "pages.h"

namespace ger02900 {

namespace {

const ListPageDef kEncargo{.caption = "Encargo", .dataset = "cdsEncargo", .captionField = "NMENCARGO",
                           .alterColumn = "CDCTBLENTREN", .searchable = true};

} // namespace

TPageEncargo::TPageEncargo(EditorContext &editor) : ListPage(editor, kEncargo) {}

EditorPage *makePageEncargo(EditorContext &editor, const QString &) { return new TPageEncargo(editor); }

} // namespace ger02900

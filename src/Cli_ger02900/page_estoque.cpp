#include "page_estoque.h"

#include "pages.h"

namespace ger02900 {

TPageEstoque::TPageEstoque(EditorContext &editor) : EditorPage(editor, QStringLiteral("Estoque")) {}

PageRules TPageEstoque::rules() const
{
    return {
        // One record: nothing to name in the caption, nothing to navigate.
        .entry = {.load = Load{"cdsParamEstoque"}, .caption = Caption{}, .navigator = QString()},
        .tabs = {{
            .alter = AlterRule{"cdsParamEstoque"},
            .confirm = {{.dataset = "cdsParamEstoque", .always = true}},
            .cancel = {{"cdsParamEstoque"}},
            .reload = {{.load = {"cdsParamEstoque"}}},
            .searchOnEntry = always(),
        }},
        .datasets = {"cdsParamEstoque"},
    };
}

EditorPage *makePageEstoque(EditorContext &editor, const QString &) { return new TPageEstoque(editor); }

} // namespace ger02900

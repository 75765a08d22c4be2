#pragma once
// Page "Estoque": the single stock record (cdsParamEstoque) with its batch
// references and movement histories. Its edits and their checks come with the
// page's controls.

#include "page.h"

namespace ger02900 {

class TPageEstoque : public EditorPage {
public:
    explicit TPageEstoque(EditorContext &editor);

    void build(QWidget *) override {}
    PageRules rules() const override;
};

} // namespace ger02900

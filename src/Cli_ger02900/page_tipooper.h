#pragma once
// Page "Tipo de Operação": operation types (tab tshTpOperPadrao of pgcTipoOper,
// cdsTipoOper) and the product accounts of the current type (tab
// tshTpOperProduto, cdsCtbPrdTpOper). The node chosen in the tree decides
// which direction is shown: the entry node the inbound types, every other the
// outbound ones. The grids and their rules come with the page's controls.

#include "page.h"

namespace ger02900 {

class TPageTipoOper : public EditorPage {
public:
    explicit TPageTipoOper(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void entered(QTreeWidgetItem *node) override;
};

} // namespace ger02900

#pragma once
// Page "Tipo de Conta a Pagar": the payable types (tab tshTpContPag of
// pgcTpContPagar, cdsTpConPag) and their accounts per branch (tab
// tshTpConPagFil, cdsTpConPagFil). The grids, the branch checks and the rules
// that name them come with the page's controls.

#include "page.h"

namespace ger02900 {

class TPageTpContPagar : public EditorPage {
public:
    explicit TPageTpContPagar(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
};

} // namespace ger02900

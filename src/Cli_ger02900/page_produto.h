#pragma once
// Page "Produto": the accounts of each product of the last level (tab
// tshProduto of pgcProduto, cdsProduto) and per branch (tab tshProdFili,
// cdsProdFili, for the branch typed in medCdProdFilial). The grids, the branch
// checks and the rules that name them come with the page's controls.

#include "page.h"

namespace kit { class TMaskEdit; }

namespace ger02900 {

class TPageProduto : public EditorPage {
public:
    explicit TPageProduto(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    // The automatic registration dialog, then the branch's rows again.
    void cadastramentoAutomatico() override;

    kit::TMaskEdit *medCdProdFilial = nullptr;
};

} // namespace ger02900

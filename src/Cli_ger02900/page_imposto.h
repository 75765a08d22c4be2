#pragma once
// Page "Imposto": the tax catalogue (tab tshPadrao of pgcContaContabil,
// cdsImposto), its accounts per counterpart type (tabs tshPessJuridica,
// tshPessFisica, tshInscJuridica, tshOutros), per operation type
// (tshTipoOperac, cdsImpTipoOper), per branch (tshImpostoFil, cdsImpFil) and
// per rate (tshImpAliq, cdsImpAliqContab). The counterpart records are posted
// and cancelled by Confirmar and Cancelar on every page. The grids and the
// account edits, and the rules that name them, come with the page's controls.

#include "page.h"

class QComboBox;

namespace kit { class TMaskEdit; }

namespace ger02900 {

class TPageImposto : public EditorPage {
public:
    explicit TPageImposto(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void started() override;
    void entered(QTreeWidgetItem *node) override;
    // On the operation-type and rate tabs Alterar needs the code of the tab.
    bool alterar() override;
    void confirmShared() override;
    void cancelShared() override;
    // The rate tab adds and removes rows of its own.
    bool insertRow() override;
    bool deleteRow() override;
    void deleted() override;
    void navigate(NavigateMove move) override;

    QComboBox *cbbEntSaid = nullptr;  // direction of the tax accounts by operation type
    QComboBox *cbbEntrSaid = nullptr; // direction of the tax accounts by branch
    kit::TMaskEdit *medCdTipoOper = nullptr;
    kit::TMaskEdit *medImposto = nullptr;

private:
    bool rateTabShown() const;
};

} // namespace ger02900

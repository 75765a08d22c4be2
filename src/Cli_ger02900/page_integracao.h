#pragma once
// Page "Integração Contábil": the integration start dates of the global row
// (cdsParamCtbl through dtsPadrao, shared with the tab "Padrão" of the page
// "Padrão") and the box GroupBox9 where the operator groups allowed to
// maintain the integration are listed.

#include "page.h"

#include <QList>

class QGroupBox;

namespace kit {
class TDBDateEditPlus;
class TDBRadioGroup;
}

namespace ger02900 {

class TPageIntegracao : public EditorPage {
public:
    explicit TPageIntegracao(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;
    void entered(QTreeWidgetItem *node) override;
    // The base form's Alterar: the global record of dtsPadrao.
    bool alterar() override;
    // Confirmar while the global row is edited: every date editor is checked
    // first, in tab order Bco, Pag, Rec, Dfe, Dfs, Est, Fac, Fas, Fis, Exp;
    // then pending operator-group changes are saved and the page reloaded.
    void confirm(Stage stage) override;
    // The operator groups' changes are discarded and the page reloaded.
    void cancel() override;
    // The operator groups lock the tree only.
    void stateChanged(kit::ClientDataSet &ds) override;

    // Leaving a date editor checks the date typed there.
    void dbdDtIniBcoExit(kit::TDBDateEditPlus *sender);
    void dbdDtIniExpExit();

    QGroupBox *grbIntCont = nullptr;
    kit::TDBRadioGroup *DBRadioGroup1 = nullptr;
    // Holds the operator-group grid (its layout is a QVBoxLayout).
    QGroupBox *GroupBox9 = nullptr;
    kit::TDBDateEditPlus *dbdDtIniExp = nullptr;

    // The ten editors in tab order.
    const QList<kit::TDBDateEditPlus *> &dateEditors() const { return m_dates; }

private:
    QList<kit::TDBDateEditPlus *> m_dates;
};

// The commands of the pages that show the global record ("Integração
// Contábil" and the tab "Padrão" of "Padrão") on entering them.
void globalRecordCommands(EditorContext &ed);

} // namespace ger02900

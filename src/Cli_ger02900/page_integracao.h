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
    explicit TPageIntegracao(TfrmParamContabil &editor);

    void build(QWidget *page) override;
    void wire() override;
    // Confirmar while the global row is edited: every date editor is checked
    // first, in tab order Bco, Pag, Rec, Dfe, Dfs, Est, Fac, Fas, Fis, Exp.
    void confirm() override;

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

} // namespace ger02900

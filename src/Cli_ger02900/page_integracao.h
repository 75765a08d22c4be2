#pragma once
// Page "Integração Contábil": the integration start dates of the global row
// (cdsParamCtbl through dtsPadrao, shared with the tab "Padrão" of the page
// "Padrão") and the box GroupBox9 where the operator groups allowed to
// maintain the integration are listed (dbgGrupOper over cdsGrupOper): a click
// on a group's mark toggles it, a click on the mark's title sets every group
// to the opposite of the first one's; the marks stay local until Confirmar.

#include "page.h"

#include <QList>
#include <QPixmap>

class QGroupBox;
class QLabel;
class QPainter;
class QRect;
class QStyleOptionViewItem;

namespace kit {
class TDBDateEditPlus;
class TDBRadioGroup;
class TNewDBGrid;
class Field;
}

namespace ger02900 {

class TPageIntegracao : public EditorPage {
public:
    explicit TPageIntegracao(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;
    // The base form's Alterar: the global record of dtsPadrao.
    bool alterar() override;
    // Confirmar while the global row is edited: every date editor is checked
    // first, in tab order Bco, Pag, Rec, Dfe, Dfs, Est, Fac, Fas, Fis, Exp;
    // then, when operator-group marks are pending, a changed global row is
    // posted (so the reload keeps its dates), the marks are saved through
    // SetGrupOper and the page reloaded. A failed save restores the marks.
    void confirm(Stage stage) override;
    // The operator groups' changes are discarded and the page reloaded.
    void cancel() override;

    // Leaving a date editor checks the date typed there.
    void dbdDtIniBcoExit(kit::TDBDateEditPlus *sender);
    void dbdDtIniExpExit();

    // A click on a group's cell: Alterar, then the group's mark toggles ('N'
    // becomes 'S', anything else 'N') and the row is posted locally.
    void dbgGrupOperCellClick();
    // A click on the mark's title: every group gets the opposite of the first
    // group's mark.
    void dbgGrupOperTitleClick(int column);
    // The mark column shows imgCheck for 'S', imgUncheck for 'N', nothing else.
    void dbgGrupOperDrawColumnCell(QPainter *painter, const QRect &rect, kit::Field *field,
                                   const QStyleOptionViewItem &option);
    // Ctrl+Delete removes no group.
    void dbgGrupOperKeyDown(int &key, Qt::KeyboardModifiers mods);

    QGroupBox *grbIntCont = nullptr;
    kit::TDBRadioGroup *DBRadioGroup1 = nullptr;
    // Holds the operator-group grid (its layout is a QVBoxLayout).
    QGroupBox *GroupBox9 = nullptr;
    kit::TDBDateEditPlus *dbdDtIniExp = nullptr;
    kit::TNewDBGrid *dbgGrupOper = nullptr;
    // Hidden 16x16 pictures of a ticked and an empty check box on olive, the
    // colour drawn as transparent.
    QLabel *imgCheck = nullptr;
    QLabel *imgUncheck = nullptr;

    // The ten editors in tab order.
    const QList<kit::TDBDateEditPlus *> &dateEditors() const { return m_dates; }

private:
    bool groupsListed() const;
    void pressAlterar();
    QList<kit::TDBDateEditPlus *> m_dates;
    QPixmap m_checkDrawn, m_uncheckDrawn; // the pictures as drawn in the grid
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageIntegracao(EditorContext &editor, const QString &caption);

} // namespace ger02900

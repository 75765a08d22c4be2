#pragma once
// Page "Tipo de Conta a Pagar": how each payable type is posted (tab
// tshTpContPag of pgcTpContPagar, grid dbgTpConPag over cdsTpConPag: account,
// posting on booking or on settlement, integration history, supplier per
// operation type at settlement) and the type's account per branch (tab
// tshTpConPagFil, grid dbgTpConPagFil over cdsTpConPagFil, for the branch
// typed in medCdFilialTpConPagFil). From the branch tab the replication
// command opens TfrmCadAutTipoContaP on the editor's connection.
//
// The branch tab is driven by the focus: entering the grid's panel loads the
// branch's rows, leaving the grid empties them, leaving the branch panel
// returns to the global tab.

#include "page.h"

class QFrame;
class QLabel;
class QPainter;
class QStyleOptionViewItem;

namespace kit {
class DataSource;
class Field;
class TBtnPesquisa;
class TMaskEdit;
class TNewDBGrid;
class TfrmPadrao;
}

namespace ger02900 {

class TPageTpContPagar : public EditorPage {
public:
    explicit TPageTpContPagar(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;
    void stateChanged(kit::ClientDataSet &ds) override;
    // On "Filial" the record commands follow the branch's rows, which are
    // there only while their grid is used; the replication command is
    // offered while nothing is edited.
    Commands commands() const override;
    bool showRecord(const QStringList &key, const QString &branch) override;
    // The replication dialog for the branch on screen.
    void cadastramentoAutomatico() override;

    // ---- components ----
    kit::TPageControl *pgcTpContPagar = nullptr;
    QWidget *tshTpContPag = nullptr, *tshTpConPagFil = nullptr;
    kit::TNewDBGrid *dbgTpConPag = nullptr;
    QFrame *panTpConPagFil = nullptr, *pnlFilial = nullptr, *Panel1 = nullptr;
    QLabel *Label8 = nullptr;
    kit::TMaskEdit *medCdFilialTpConPagFil = nullptr;
    kit::TBtnPesquisa *btpFilialTpConPag = nullptr;
    kit::TMaskEdit *medNmFilialTpConPag = nullptr;
    kit::TNewDBGrid *dbgTpConPagFil = nullptr;
    kit::DataSource *dtsPesqHist = nullptr; // over the shared qryPesqHist

    // What the history cell of a row shows: the history's description, except
    // in the cell whose editor is open (the code being typed).
    QString dbgTpConPagHistText(int row) const;

    // ---- handlers ----
    void cdsTpConPagBeforePost();
    void cdsTpConPagFilBeforePost();
    void dtsTpConPagStateChange();
    void dtsTpConPagFilStateChange();
    void pgcTpContPagarChange();
    void dbgTpConPagColExit();
    void dbgTpConPagEditButtonClick(); // also double click and F9 released
    void dbgTpConPagKeyDown(int &key, Qt::KeyboardModifiers mods);
    void dbgTpConPagKeyPress(QChar &key);
    void dbgTpConPagDrawColumnCell(QPainter *p, const QRect &rect, kit::Field *field, QStyleOptionViewItem &option);
    void dbgTpConPagFilColExit();
    void dbgTpConPagFilEditButtonClick(); // also double click
    void dbgTpConPagFilKeyDown(int &key, Qt::KeyboardModifiers mods);
    void dbgTpConPagFilEnter();
    void dbgTpConPagFilExit();
    void panTpConPagFilEnter();
    void panTpConPagFilExit();
    // Entering the branch's grid reads its rows, for a branch that exists;
    // otherwise the cursor goes back to the code and the reason is said once
    // (the grid taking the focus again meanwhile says nothing more) until
    // the code changes.
    void Panel1Enter();
    void medCdFilialTpConPagFilChange();
    // Pads and checks the code ("Filial não cadastrada." once, as above).
    void medCdFilialTpConPagFilExit();
    void btpFilialTpConPagBeforePesq(bool &proceed);
    void btpFilialTpConPagAfterPesq();

    // Ledger-account check of a code (the grid of ds takes the focus on
    // failure): "Conta_cad" when it is no account of the last level.
    void checkAccount(kit::TNewDBGrid *grid, QString code);
    // History check of the global row: padded, looked up, code and
    // description copied; "HISTORICO_INV" when none (an empty code included).
    void checkHistory();

private:
    kit::ClientDataSet *cdsTpConPag() const;
    kit::ClientDataSet *cdsTpConPagFil() const;
    void focusColumn(kit::TNewDBGrid *grid, const QString &field);
    void trackContainers();
    QString flagText(const kit::Field &f) const;
    void setFlag(kit::Field &f, const QString &word) const;

    // Containers the focus is in (their enter runs when it comes in from outside).
    bool m_detached = false; // dbgTpConPagFil left: its dataset's controls are disabled
    bool m_branchRefused = false; // the branch on screen was refused and the user told so
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageTpContPagar(EditorContext &editor, const QString &caption);

} // namespace ger02900

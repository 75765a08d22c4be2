#pragma once
// Page "Padrão": the default ledger accounts at three levels, one tab each in
// pgcContPadrao: the global row (tshPadraoGer, cdsParamCtbl through dtsPadrao),
// per company (tshPadrEmpr, cdsParamEmpresa keyed by medCDEmpresa) and per
// branch (tshFilial, cdsParamFilial keyed by medCdFilial). A company or branch
// row is edited only after its code has been accepted; editing one that has
// no row yet creates it with the code on screen.

#include "page.h"

#include <QPointer>

class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace kit {
class ClientDataSet;
class DataSource;
class TBtnPesquisa;
class TDBEdit;
class TMaskEdit;
class TPageControl;
}

namespace ger02900 {

class TPagePadrao : public EditorPage {
public:
    explicit TPagePadrao(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;
    // On the company and branch tabs the record commands wait for a code
    // that was checked (none while it is empty or being typed).
    Commands commands() const override;
    // Confirmar on the company and branch tabs: the focused edit's check, the
    // branch key of a new row, then the post.
    void confirm(Stage stage) override;
    // The global record, on every page: the focused edit's check, then the post.
    void confirmShared() override;
    void cancelShared() override;
    void stateChanged(kit::ClientDataSet &ds) override;
    // The hidden view commands complete a company or branch code being typed.
    void completeKeyEntry() override;
    // F12 on the company and branch tabs moves the focus to the tab's code.
    void keyF12() override;

    kit::ClientDataSet *const cdsParamCtbl;
    kit::ClientDataSet *const cdsParamEmpresa;
    kit::ClientDataSet *const cdsParamFilial;
    kit::DataSource *const dtsParamEmpresa;
    kit::DataSource *const dtsParamFilial;

    kit::TPageControl *pgcContPadrao = nullptr;
    QWidget *tshPadraoGer = nullptr, *tshPadrEmpr = nullptr, *tshFilial = nullptr;
    QWidget *panEmpresa = nullptr, *panFilial = nullptr;
    QLabel *lblEmpresa = nullptr, *lblFilial = nullptr;
    kit::TMaskEdit *medCDEmpresa = nullptr, *medCdFilial = nullptr;
    kit::TBtnPesquisa *btpEmpresa = nullptr, *btpFilial = nullptr;
    QLineEdit *edtEmpresa = nullptr, *edtNmFilial = nullptr;
    QGroupBox *grbPadrao = nullptr, *GroupBox4 = nullptr, *grbEmpresa = nullptr, *grbFilial = nullptr;

    // ---- account edits (all fourteen alike; row = index in the account table) ----
    void contaChange(int row);
    void contaExit(int row);
    void contaBeforePesq(int row, bool &proceed);
    void contaAfterPesq(int row);
    // Key press on the company and branch tabs: a blank key code refuses it.
    void dbeEstMPKeyPress(QChar &key) { keyNeedsCode(key, 0); }
    void dbeVendasEmpKeyPress(QChar &key) { keyNeedsCode(key, 0); }
    void dbeLucPerdEmpKeyPress(QChar &key) { keyNeedsCode(key, 0); }
    void dbeFornecKeyPress(QChar &key) { keyNeedsCode(key, 1); }
    void dbeClieKeyPress(QChar &key) { keyNeedsCode(key, 1); }
    void dbeVendasFiliKeyPress(QChar &key) { keyNeedsCode(key, 1); }
    void dbeLucPerdFilialKeyPress(QChar &key) { keyNeedsCode(key, 1); }

    // ---- company and branch codes (key = 0 company, 1 branch) ----
    void medCDEmpresaEnter() { keyEnter(0); }
    void medCDEmpresaChange() { keyChange(0); }
    void medCDEmpresaKeyPress(QChar &) { keyPress(0); }
    void medCDEmpresaExit() { keyExit(0); }
    void medCdFilialEnter() { keyEnter(1); }
    void medCdFilialChange() { keyChange(1); }
    void medCdFilialKeyPress(QChar &) { keyPress(1); }
    void medCdFilialExit() { keyExit(1); }
    void btpEmpresaBeforePesq(bool &proceed) { keyBeforePesq(0, proceed); }
    // Also the branch search of the product page.
    void btpFilialBeforePesq(bool &proceed) { keyBeforePesq(1, proceed); }
    void grbEmpresaEnter() { groupEnter(0); }
    void grbFilialEnter() { groupEnter(1); }

    void pgcContPadraoChange();

    // ---- datasets ----
    void cdsParamCtblNewRecord();
    void cdsParamEmpresaNewRecord();
    void cdsParamFilialNewRecord();
    // Before every post, whatever holds the focus: each account of the tab's
    // record that changed since it was read must be one of the last level
    // ("Conta_cad" otherwise, the focus on the first that is not).
    void cdsParamCtblBeforePost();
    void cdsParamEmpresaBeforePost();
    void cdsParamFilialBeforePost();
    void dtsParamEmpresaStateChange() { keyedStateChange(0); }
    void dtsParamFilialStateChange() { keyedStateChange(1); }

private:
    struct Keyed; // what the company and branch tabs have in common
    Keyed keyed(int key) const;
    kit::DataSource *sourceOf(int row) const;
    void buildAccounts(QGroupBox *box, int tab);
    QWidget *buildKeyPanel(QWidget *tab, int key);
    void keyNeedsCode(QChar &ch, int key);
    void keyEnter(int key);
    void keyChange(int key);
    void keyPress(int key);
    void keyExit(int key);
    void keyBeforePesq(int key, bool &proceed);
    void groupEnter(int key);
    void keyedStateChange(int key);
    void checkChangedAccounts(int tab);
    void setKeyReady(int key, bool ready);
    // Checks the key code on screen (normalised and written back); shows its
    // name; fails with the key's "not registered" message, focus on the code.
    void validateKey(int key);
    void trackGroupEntry();

    QList<kit::TDBEdit *> m_edits;
    QList<QLineEdit *> m_names;
    QList<kit::TBtnPesquisa *> m_buttons;
    bool m_keyReady[2] = {false, false}; // the company / branch code on screen was checked
};

// The page's factory, registered in pages.cpp.
EditorPage *makePagePadrao(EditorContext &editor, const QString &caption);

} // namespace ger02900

#pragma once
// Page "Imposto": the tax catalogue (tab tshPadrao of pgcContaContabil,
// cdsImposto in dbgImposto) and the accounts of each tax per counterpart type
// (tabs tshPessJuridica, tshPessFisica, tshInscJuridica, tshOutros: ten code
// edits each over cdsPessJuridica, cdsPessFisica, cdsInscJuridica, cdsOutros,
// refilled for the current tax whenever cdsImposto moves); per operation type
// and direction (tshTipoOperac, cdsImpTipoOper), per branch, operation type
// and direction (tshImpostoFil, cdsImpFil) and per rate (tshImpAliq,
// cdsImpAliqContab, the only list that gains and loses rows here).
//
// Every account set comes in three parts: the normal set of four accounts,
// the FECP set and the DIF set of three. The normal and FECP accounts are
// checked when their column or edit is left; the DIF columns show no ellipsis
// button but are searched by a double click.
//
// The counterpart records are posted and cancelled by Confirmar and Cancelar
// on every page (confirmShared, cancelShared). The catalogue and the rates are
// saved at once after each post (and a rate after each deletion); a failed
// save discards their pending changes. The filter tabs load their grid when
// it gets the focus; the branch grid holds its rows only while it is in use.
// The page-only lookups (operation types of one direction, taxes) are
// children of the page.

#include "page.h"

#include <QString>
#include <array>

class QComboBox;
class QLabel;
class QLineEdit;

namespace kit {
class ClientDataSet;
class DataSource;
class TADOIBQuery;
class TBtnPesquisa;
class TDBEdit;
class TMaskEdit;
class TNewDBGrid;
class TPageControl;
}

namespace ger02900 {

class TPageImposto : public EditorPage {
public:
    explicit TPageImposto(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;
    void started() override;
    void entered(QTreeWidgetItem *node) override;
    // The catalogue tab follows its rule; the other tabs focus and edit by hand.
    bool alterar() override;
    void confirmShared() override;
    void cancelShared() override;
    // The rate tab adds and removes rows of its own.
    bool insertRow() override;
    bool deleteRow() override;
    void navigate(NavigateMove move) override;
    void stateChanged(kit::ClientDataSet &ds) override;
    // The rate tab's list commands need rows, Incluir a tax.
    Commands commands() const override;
    // A second key value names the counterpart type whose tab is shown.
    bool showRecord(const QStringList &key, const QString &branch) override;

    static constexpr int kCounterpartCount = 4;
    static constexpr int kAccountRows = 10;

    // ---- datasets ----
    kit::ClientDataSet *const cdsImposto;
    kit::ClientDataSet *const cdsImpTipoOper;
    kit::ClientDataSet *const cdsImpFil;
    kit::ClientDataSet *const cdsImpAliqContab;

    // ---- controls ----
    kit::TPageControl *pgcContaContabil = nullptr;
    kit::TNewDBGrid *dbgImposto = nullptr;
    kit::TNewDBGrid *dbgImpTipoOper = nullptr;
    kit::TNewDBGrid *dbgImpFil = nullptr;
    kit::TNewDBGrid *dbgImpAliq = nullptr;
    // Tab "Tipo de Operação".
    QComboBox *cbbEntSaid = nullptr;
    kit::TMaskEdit *medCdTipoOper = nullptr;
    kit::TBtnPesquisa *btnTipoOper = nullptr;
    QLineEdit *edtNmTipoOper = nullptr;
    // Tab "Filial".
    QWidget *panImpFil = nullptr, *panEntrSaid = nullptr, *panImpTipoOper = nullptr, *panImpFilGrid = nullptr;
    kit::TMaskEdit *medImpCdFil = nullptr, *medImpNmFil = nullptr;
    kit::TBtnPesquisa *btpFilImp = nullptr;
    QComboBox *cbbEntrSaid = nullptr;
    QLabel *lblTipoOper = nullptr;
    kit::TMaskEdit *medTipoOper = nullptr, *medNmTipoOper = nullptr;
    kit::TBtnPesquisa *btpTipoOper = nullptr;
    // Tab "Imposto por Alíquota".
    kit::TMaskEdit *medImposto = nullptr;
    kit::TBtnPesquisa *btpPesqImposto = nullptr;
    QLineEdit *EdtImposto = nullptr;

    // ---- page-only lookups ----
    kit::TADOIBQuery *qryPesqTipoOper = nullptr, *qryVdTipoOper = nullptr, *qryTipoOperac = nullptr,
                     *qryAuxImpos = nullptr;
    kit::DataSource *dtsPesqTipoOper = nullptr, *dtsTipoOperac = nullptr, *dtsAuxImpos = nullptr;

    // ---- catalogue ----
    void pgcContaContabilChange();
    void dbgImpostoColExit();
    void dbgImpostoEditButtonClick();
    void cdsImpostoBeforePost();
    void cdsImpostoAfterScroll();
    void dtsImpostoStateChange();

    // ---- counterpart tabs (cp: 0 "J", 1 "F", 2 "I", 3 "O"; row: 0..9 in screen order) ----
    kit::TDBEdit *codeEdit(int cp, int row) const { return m_rows[cp][row].code; }
    kit::TDBEdit *nameEdit(int cp, int row) const { return m_rows[cp][row].name; }
    kit::TBtnPesquisa *searchButton(int cp, int row) const { return m_rows[cp][row].button; }
    // Account check of a code edit: looked up at the last account level, its
    // name into the row's name edit; else "Conta_cad" with the edit focused.
    void Vd_Conta(kit::TDBEdit *code, kit::TDBEdit *name);
    void contaChange(int cp, int row);
    void contaExit(int cp, int row);
    void contaBeforePesq(bool &proceed);
    void contaAfterPesq(int cp, int row);
    // cdsPessJuridicaBeforePost and its three twins.
    void counterpartBeforePost(int cp);

    // ---- tab "Tipo de Operação" ----
    void Vd_TipoOperac(bool required);
    void medCdTipoOperChange();
    void medCdTipoOperExit() { Vd_TipoOperac(false); }
    void btnTipoOperBeforePesq(bool &proceed);
    void btnTipoOperAfterPesq();
    void dbgImpTipoOperEnter();
    void dbgImpTipoOperColExit();
    void dbgImpTipoOperEditButtonClick();
    void cdsImpTipoOperBeforePost();

    // ---- tab "Filial" ----
    // The direction letter of the branch filter, from cbbEntrSaid.
    void Entrada_Saida();
    void HabilitaImpFil();
    void medImpCdFilChange();
    void medImpCdFilExit();
    void btpFilImpBeforePesq(bool &proceed);
    void btpFilImpAfterPesq();
    void medTipoOperChange();
    void medTipoOperExit();
    void btpTipoOperBeforePesq(bool &proceed);
    void btpTipoOperAfterPesq();
    void panImpFilGridEnter();
    void dbgImpFilEnter();
    void dbgImpFilExit();
    void dbgImpFilColExit();
    void dbgImpFilDblClick();
    void dbgImpFilEditButtonClick();
    void cdsImpFilBeforePost();
    void dtsImpFilStateChange();
    const QString &directionLetter() const { return m_entrSaid; }

    // ---- tab "Imposto por Alíquota" ----
    void Vd_Imposto(bool required);
    void medImpostoChange();
    void medImpostoExit();
    void btpPesqImpostoBeforePesq(bool &proceed);
    void btpPesqImpostoAfterPesq();
    void dbgImpAliqEnter();
    void dbgImpAliqExit();
    void dbgImpAliqColExit();
    void dbgImpAliqEditButtonClick();
    void cdsImpAliqContabNewRecord();
    // The rate, then every account the row changed.
    void cdsImpAliqContabBeforePost();
    // The rate must be above 0 ("Aliq_zero") and at most 100 ("Aliq_100").
    void Vd_ImAliqContab();
    void dtsImpAliqContabStateChange();

private:
    struct Row {
        kit::TDBEdit *code = nullptr;
        kit::TDBEdit *name = nullptr;
        kit::TBtnPesquisa *button = nullptr;
    };
    void buildCatalogue(QWidget *tab);
    void buildCounterpart(int cp, QWidget *tab);
    void buildTipoOperac(QWidget *tab);
    void buildFilial(QWidget *tab);
    void buildAliquota(QWidget *tab);
    kit::TNewDBGrid *accountGrid(QWidget *parent, const QString &name, const QString &accessible,
                                 const QString &dataset, const QStringList &columns);
    void loadCounterpart(int cp);
    // The account check of a grid on its selected column (except one column).
    void checkGridAccount(kit::TNewDBGrid *grid, const QString &except);
    // The account list over the grid's selected column (not except, not on an
    // empty dataset); the chosen account goes into that column.
    void gridSearch(kit::TNewDBGrid *grid, const QString &except);
    void wireFilters();
    // Arguments of GetImpFilial: branch, direction letter, operation type;
    // fails (focus on the empty edit) when a filter is missing.
    QVariantList impFilArguments();
    // Rows about to be replaced: a pending edit is posted (and saved) first.
    static void postPending(kit::ClientDataSet *ds);
    void loadRates();
    void showEditing(kit::TNewDBGrid *grid, const QStringList &fields, bool editing);
    QString directionCode() const; // first letter of cbbEntSaid
    static const QStringList &impTipoOperButtonFields();

    std::array<std::array<Row, kAccountRows>, kCounterpartCount> m_rows;
    QString m_entrSaid = QStringLiteral("E"); // direction of the branch filter
    // Operation type and direction the rows of cdsImpTipoOper were read for.
    QString m_tipoOperLoaded, m_entSaidLoaded;
    bool m_impFilSuspended = false, m_aliqSuspended = false;
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageImposto(EditorContext &editor, const QString &caption);

} // namespace ger02900

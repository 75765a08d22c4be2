#pragma once
// TfrmParamContabil: the accounting-integration parameter editor (screen
// "GER02900", "Parâmetros para Contabilização"). A tree of movement types on
// the left selects one of the notebook pages on the right; every page edits
// parameter datasets loaded from and saved to the application server module
// "Ger02900.rdmParamContabil" through netParamContabil.

#include "editorcontext.h"
#include "page.h"

#include "Cli_ger02904/Cli_ger02904.h"
#include "kit/forms.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace data { class SharedLookups; }
namespace ger02900 { class EditorPage; }

namespace kit {
class TButtonFlat;
class Field;
class TNewDBGrid;
class ClientDataSet;
class DataSource;
class TDBPicture;
class TNetConnection;
class TNotebook;
class TPageControl;
}

class TfrmParamContabil : public kit::TfrmPadrao, public ger02900::EditorContext {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 12402900;

    explicit TfrmParamContabil(QWidget *parent = nullptr);
    ~TfrmParamContabil() override;

    // ---- components ----
    kit::TNetConnection *netParamContabil = nullptr;
    QTreeWidget *treetipoMovi = nullptr;
    kit::TNotebook *nbkParamContab = nullptr;
    kit::TButtonFlat *btnCadAuto = nullptr; // automatic registration of the shown tab
    QAction *mnuCadAuto = nullptr;
    QAction *mnuHistorico = nullptr; // change history of the current record (Ctrl+H)

    kit::ClientDataSet *cdsParamCtbl = nullptr;
    kit::ClientDataSet *cdsGrupOper = nullptr;
    kit::ClientDataSet *cdsParamEmpresa = nullptr;
    kit::ClientDataSet *cdsParamFilial = nullptr;
    kit::DataSource *dtsParamEmpresa = nullptr;
    kit::DataSource *dtsParamFilial = nullptr;

    // Every parameter dataset and its data source by name ("cdsFornecedor",
    // "dtsFornecedor"; the global record's data source is the base form's dtsPadrao).
    kit::ClientDataSet *cds(const QString &name) const override;
    kit::ClientDataSet *findCds(const QString &name) const override;
    kit::DataSource *dts(const QString &datasetName) const override;
    const QStringList &datasetNames() const { return m_datasetNames; }

    // Number of levels of the product code picture, created at start-up.
    kit::TDBPicture *productMask() const { return m_productMask.get(); }
    QString productLevels() const override;

    // Caption of the notebook page shown.
    QString activePageCaption() const override;
    // Object name of the tab shown by the tab control named tabControl (empty
    // when that tab control does not exist).
    QString activeTab(const QString &tabControl) const override;
    // A control of the editor by object name (nullptr when none).
    QWidget *control(const QString &name) const;
    // The page source of a notebook page (nullptr for "Abertura").
    ger02900::EditorPage *page(const QString &caption) const;
    // The page shown (nullptr on "Abertura").
    ger02900::EditorPage *shownPage() const;

    // Shared lookup queries (accounts, histories, companies, branches).
    data::SharedLookups *lookups = nullptr;
    kit::TMessages &messages() const override { return *msgPadrao; }
    data::SharedLookups &sharedLookups() const override { return *lookups; }

    // ---- command state and tree lock ----
    // The one place the commands' state is set: the shown page's answer for
    // its shown tab (page.h, Commands), with the invariant every page shares
    // laid over it (pending()), applied through ChangeButtons and
    // Ativa_arvore. Runs after every state change, load, tab change, page
    // entry and command.
    void updateCommands();
    // The commands as updateCommands computes them now, not yet applied.
    ger02900::Commands computedCommands() const;
    // Applies the record commands, their menu twins, the replication command
    // and the navigator.
    void ChangeButtons(const ger02900::Commands &c);
    // Habilit(false) switches Alterar, Verificar and Procurar off until the
    // next update; Habilit(true) updates the commands.
    void Habilit(bool value);
    // Locks the tree while anything is pending or the shown page asks for it.
    void Ativa_arvore();
    // Any parameter dataset being edited, or holding changes its write
    // method has not stored (a save that failed and kept them, marks not yet
    // confirmed): none of it may be dropped without the user's word.
    bool pending() const;
    void commandsChanged() override { updateCommands(); }
    void showPage(const QString &caption) override;
    void bindCaption(kit::DataSource *source, const QString &field) override;
    void bindNavigator(kit::DataSource *source) override;
    // The persistence cycle of dataset x after a post or a deletion.
    void persist(kit::ClientDataSet *x) override;

    // ---- commands ----
    void sbtAlterarClick() override;
    void sbtConfirmarClick() override;
    void sbtCancelarClick() override;
    void sbtIncluirClick() override;
    void sbtExcluirClick() override;
    void sbtVerificarClick() override;
    void sbtProcurarClick() override;
    void mnuFolhaDadosClick() override;
    void mnuFormularioClick() override;
    void Primeiro1Click() override;
    void Anterior1Click() override;
    void Proximo1Click() override;
    void Ultimo1Click() override;
    void runVerificar() override { sbtVerificarClick(); }
    void runConfirmar() override { sbtConfirmarClick(); }
    void runBaseAlterar() override { kit::TfrmPadrao::sbtAlterarClick(); }
    kit::DataSource *padraoSource() const override { return dtsPadrao; }

    // ---- shared validators ----
    void Vd_HistPadr(kit::ClientDataSet *ds) override;
    void Vd_ContCtbl() override;
    void IsNull(kit::ClientDataSet *ds) override;
    static void VerificaNull(kit::Field *f);
    static void VerificaData(kit::Field *f);
    static int IndiceCDS(kit::ClientDataSet *ds, const QString &fieldName);
    static constexpr double kPlaceholderDate = 0.0020898641588296763;

    // ---- handlers ----
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    // Closing with a record edited, or changes not yet saved (operator-group
    // marks, a refused save's changes), asks whether to confirm first: Sim
    // confirms (and closes only when nothing is left unsaved), Não discards,
    // Cancelar keeps everything and the editor open.
    void FormCloseQuery(bool &canClose) override;
    // The datasets being edited or holding changes not yet saved.
    QList<kit::ClientDataSet *> unsaved() const;
    void FormKeyDown(int &key, Qt::KeyboardModifiers mods) override;
    void netParamContabilBeforeConnect();
    void treetipoMoviChange(QTreeWidgetItem *node);
    void treetipoMoviExit();
    void btnCadAutoClick();

    // ---- change history (historico.cpp) ----
    // The record the shown page is on: the dataset Alterar edits on the shown
    // tab (else the page's entry dataset) and its current row, when that
    // dataset is saved by the server and has a row; nullopt otherwise
    // ("Abertura", an empty list).
    std::optional<HistoricoRegistro> historyRecord() const;
    // Opens "Histórico de Alterações" for that record, or says there is none.
    void mnuHistoricoClick();
    // The worklist's jump: the page whose tree node text is page (the
    // operation types' node by the direction the key starts with), reloaded,
    // with the record of key current (the main dataset's key values joined by
    // "|"; on "Imposto" a second value opens that counterpart type's tab); a
    // branch given shows the record among that branch's own rows. While a
    // dataset is edited nothing moves and a message says why.
    void showRecord(const QString &page, const QString &key, const QString &branch = {});

    kit::TNetConnection &connection() const override { return *netParamContabil; }
    // Calls a read method and loads its packet into ds (result checked).
    QVariantList loadDataset(kit::ClientDataSet *ds, QVariantList args = {}) override;

private:
    void createDatasets();
    void createPages();
    void applyCodeMasks();
    void declareRules();
    void wireFrame();
    void addOpeningHint(QWidget *page);
    void createCommands();
    void createHistoryCommand();
    void navigate(ger02900::NavigateMove move);
    bool pageEntry(ger02900::EditorPage &page, QTreeWidgetItem *node);
    void confirmStage(ger02900::EditorPage *page, ger02900::Stage stage);
    void cancelStage(ger02900::EditorPage *page, ger02900::Stage stage);
    QVariantList argumentsFor(const ger02900::EditorPage &page, const QList<ger02900::Arg> &args) const;
    void confirmPending(ger02900::EditorPage *page);
    void cancelPending();

    QHash<QString, kit::ClientDataSet *> m_cds;
    QHash<QString, kit::DataSource *> m_dts;
    QStringList m_datasetNames;
    QList<ger02900::EditorPage *> m_pageList;       // notebook order
    QHash<QString, ger02900::EditorPage *> m_pages; // by caption
    QHash<QString, ger02900::EditorPage *> m_owner; // page owning each dataset
    ger02900::EditorPage *m_globalRecord = nullptr; // pages keeping records for every page
    ger02900::EditorPage *m_counterparts = nullptr;
    std::unique_ptr<kit::TDBPicture> m_productMask;
};

namespace ger02900 {
// The names the page's rules use that the editor lacks (page.h).
QStringList checkRules(const EditorPage &page, const TfrmParamContabil &editor);
// The grid columns and data-aware controls under editor that name a field
// their dataset lacks, one line each naming the page (of pages) that holds
// the control; the editor stops at start on any. Fields are the catalogue's,
// there before any dataset opens.
QStringList boundFieldProblems(const QWidget *editor, const QList<EditorPage *> &pages);
} // namespace ger02900

#pragma once
// TfrmParamContabil: the accounting-integration parameter editor (screen
// "GER02900", "Parâmetros para Contabilização"). A tree of movement types on
// the left selects one of the notebook pages on the right; every page edits
// parameter datasets loaded from and saved to the application server module
// "Ger02900.rdmParamContabil" through netParamContabil.

#include "kit/forms.h"

#include <QHash>
#include <QString>
#include <memory>

class QAction;
class QComboBox;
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

class TfrmParamContabil : public kit::TfrmPadrao {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 12402900;

    explicit TfrmParamContabil(QWidget *parent = nullptr);
    ~TfrmParamContabil() override;

    // ---- components ----
    kit::TNetConnection *netParamContabil = nullptr;
    QTreeWidget *treetipoMovi = nullptr;
    kit::TNotebook *nbkParamContab = nullptr;
    QComboBox *cbbEntSaid = nullptr;  // direction of the tax accounts by operation type
    QComboBox *cbbEntrSaid = nullptr; // direction of the tax accounts by branch
    kit::TButtonFlat *btnCadAuto = nullptr; // automatic registration of the shown tab
    QAction *mnuCadAuto = nullptr;

    kit::ClientDataSet *cdsParamCtbl = nullptr;
    kit::ClientDataSet *cdsGrupOper = nullptr;
    kit::ClientDataSet *cdsParamEmpresa = nullptr;
    kit::ClientDataSet *cdsParamFilial = nullptr;
    kit::DataSource *dtsParamEmpresa = nullptr;
    kit::DataSource *dtsParamFilial = nullptr;

    // Every parameter dataset and its data source by name ("cdsFornecedor",
    // "dtsFornecedor"; the global record's data source is the base form's dtsPadrao).
    kit::ClientDataSet *cds(const QString &name) const;
    kit::DataSource *dts(const QString &datasetName) const;
    const QStringList &datasetNames() const { return m_datasetNames; }

    // Number of levels of the product code picture, created at start-up.
    kit::TDBPicture *productMask() const { return m_productMask.get(); }
    QString productLevels() const;

    // Caption of the notebook page shown.
    QString activePageCaption() const;
    // Object name of the tab shown by the tab control named tabControl (empty
    // when that tab control does not exist).
    QString activeTab(const QString &tabControl) const;
    // A control of the editor by object name (nullptr when none).
    QWidget *control(const QString &name) const;
    // The page source of a notebook page (nullptr while that page has none).
    ger02900::EditorPage *page(const QString &caption) const;

    // Shared lookup queries (accounts, histories, companies, branches).
    data::SharedLookups *lookups = nullptr;

    // ---- command state and tree lock ----
    void ChangeButtons(bool editing, const QString &pageText = {});
    void Habilit(bool value);
    void Ativa_arvore();
    // The generic state-change handler of a page dataset: commands, navigator,
    // ellipsis buttons of the account and history columns of grid, tree lock.
    void stateChangeGeneric(kit::ClientDataSet *x, kit::TNewDBGrid *grid = nullptr,
                            const QStringList &buttonFields = {});
    // The persistence cycle of dataset x after a post or a deletion.
    void persist(kit::ClientDataSet *x);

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

    // ---- shared validators ----
    void Vd_HistPadr(kit::ClientDataSet *ds);
    void Vd_ContCtbl();
    void IsNull(kit::ClientDataSet *ds);
    static void VerificaNull(kit::Field *f);
    static void VerificaData(kit::Field *f);
    static int IndiceCDS(kit::ClientDataSet *ds, const QString &fieldName);
    static constexpr double kPlaceholderDate = 0.0020898641588296763;

    // ---- handlers ----
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers mods) override;
    void netParamContabilBeforeConnect();
    void treetipoMoviChange(QTreeWidgetItem *node);
    void treetipoMoviExit();
    void btnCadAutoClick();

    // Calls a read method and loads its packet into ds (result checked).
    void loadDataset(kit::ClientDataSet *ds, const QString &method, QVariantList args = {});

private:
    void createDatasets();
    void createPages();
    void applyCodeMasks();
    void wireFrame();
    void createCommands();
    void navigate(int move);
    void pageEntry(const QString &caption, QTreeWidgetItem *node);

    QHash<QString, kit::ClientDataSet *> m_cds;
    QHash<QString, kit::DataSource *> m_dts;
    QStringList m_datasetNames;
    QHash<QString, ger02900::EditorPage *> m_pages;
    std::unique_ptr<kit::TDBPicture> m_productMask;
};

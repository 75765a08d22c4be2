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

class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace kit {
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

    // ---- handlers ----
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers mods) override;
    void netParamContabilBeforeConnect();
    void treetipoMoviChange(QTreeWidgetItem *node);

    // Calls a read method and loads its packet into ds (result checked).
    void loadDataset(kit::ClientDataSet *ds, const QString &method, QVariantList args = {});

private:
    void createDatasets();
    void createPages();
    void applyCodeMasks();

    QHash<QString, kit::ClientDataSet *> m_cds;
    QHash<QString, kit::DataSource *> m_dts;
    QStringList m_datasetNames;
    std::unique_ptr<kit::TDBPicture> m_productMask;
};

#pragma once
// TfrmPendencias: the parameter worklist ("Pendências de Parametrização"), a
// child window of the shell beside the editor. It lists, from the read method
// GetPendencias of "Ger02900.rdmParamContabil", every record whose postings
// lack an account or a history the editor lets the user fill, grouped by area
// (the tree's movement type and page) with each group's count in its title.
// A branch choice adds that branch's own parameters; a filter keeps the rows
// holding its text (as the search lists match it); Ctrl+C copies the selected rows as tab-separated lines
// under the titles; the export writes the rows shown as CSV (UTF-8, ';'). A
// double click asks whoever opened the window to show the record in the
// editor (onOpenRecord). A save of parameters anywhere in the program
// (kit::Notices) reloads the list once the save is over, so a record fixed
// in the editor leaves it without Verificar.

#include "kit/forms.h"

#include "protocol/packet.h"

#include <QPointer>

#include <functional>

class QComboBox;
class QHBoxLayout;
class TfrmUsoConta;
class QLabel;
class QLineEdit;
class PendenciasModel;
class QModelIndex;
class QTreeView;

namespace data { class SharedLookups; }
namespace kit {
class TNetConnection;
class TButtonFlat;
}

class TfrmPendencias : public kit::TfrmPadrao {
    Q_OBJECT
public:
    explicit TfrmPendencias(QWidget *parent = nullptr);
    ~TfrmPendencias() override;

    // ---- components ----
    kit::TNetConnection *netPendencias = nullptr;
    data::SharedLookups *lookups = nullptr;
    QLabel *lblFilial = nullptr;
    QComboBox *cboFilial = nullptr; // data: the branch code, empty for the global tables only
    QLabel *lblFiltro = nullptr;
    QLineEdit *edtFiltro = nullptr;
    kit::TButtonFlat *btnExportar = nullptr;
    QTreeView *trvPendencias = nullptr; // a group per area, a row per record (model())
    PendenciasModel *model() const { return m_model; }
    QLabel *lblTotal = nullptr;

    // Asked to show a record in the editor: the page (the tree's node text)
    // and the key the page's dataset is located by ("|" between key values).
    std::function<void(const QString &page, const QString &key, const QString &branch)> onOpenRecord;

    // The rows as the server sent them (all areas, unfiltered).
    const proto::DataPacket &rows() const;
    // The rows shown (filtered), in order: the shown cells of each.
    QList<QStringList> shownRows() const;
    // Selected rows (else the current one) as tab-separated lines under the titles.
    QString selectedRowsText() const;

    // ---- handlers ----
    void FormCreate() override;
    void sbtVerificarClick() override; // reloads the worklist
    void cboFilialChange();
    void edtFiltroChange();
    void trvPendenciasDblClick(const QModelIndex &index);
    void btnExportarClick();
    void netPendenciasBeforeConnect();

    // "Onde é usada...": the window of where an account is used, opened
    // once beside this one (a second click brings it forward).
    kit::TButtonFlat *btnUsoConta = nullptr;
    void btnUsoContaClick();
    TfrmUsoConta *usoConta() const;

protected:
    // Ctrl+C on the list copies selectedRowsText(); a double click on a record
    // runs trvPendenciasDblClick.
    bool eventFilter(QObject *obj, QEvent *ev) override;

    // Reads the rows from the server and shows them.
    virtual void load();
    // After the editor stored parameters: the rows shown read again (load()).
    virtual void reloadAfterSave() { load(); }
    // The rows a read method answers, under the wait indicator ("Carregando").
    proto::DataPacket callRows(const QString &method, QVariantList args);
    // Shows rows read by another method in the same layout.
    void showRows(proto::DataPacket rows);
    // callRows, then showRows, under one wait indicator.
    void readRows(const QString &method, QVariantList args);
    // The bar above the list, for the controls of a window built on this one.
    QHBoxLayout *toolBar() const { return m_bar; }

private:
    // What the person was on and had folded, kept across a new filter or new
    // rows: the current record (or group) by its packet row, the selection,
    // the groups collapsed by their titles.
    struct ViewState {
        int currentGroup = -1, currentRow = -1;
        QList<int> selectedRows, selectedGroups;
    };
    ViewState viewState() const;
    void restore(const ViewState &s);
    void showTotal();
    void parametersStored(const QString &dataset);

    PendenciasModel *m_model = nullptr;
    // The record current before a filter hid it, current again once shown.
    int m_rememberedRow = -1;
    QStringList m_collapsed;
    QString m_rowsBranch; // the branch m_rows are of ("" for the general tables)
    bool m_refreshDue = false;
    QHBoxLayout *m_bar = nullptr;
    QPointer<TfrmUsoConta> m_usoConta;
};

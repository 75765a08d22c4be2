#pragma once
// The preview and the undo of a bulk run, for both bulk dialogs.
//
// TfrmSimulacao lists what a run would do (protocol/simulacao.h): per row the
// branch, the record, "novo" / "alterado" / "sem alteração" / "removido" and
// each account as before → after, with the counts per branch above; a filter
// keeps the rows holding its text; Ctrl+C copies the selected rows as
// tab-separated lines under the titles; "Exportar CSV..." writes the rows
// shown (UTF-8 with its mark, ';'). "Confirmar" accepts the dialog.
//
// previewAndRun asks the server for the preview of a write (Simula<method>,
// the write's arguments and the fingerprint's slot), shows it, and on
// Confirmar writes it (Confirma<method>, the arguments and the fingerprint).
// When a row changed since the preview the server stores nothing: the person
// is told so and offered a new preview.
//
// undoLastRun shows the operator's last run of the tool (lastMethod), asks,
// and undoes it (undoMethod), showing the server's answer.

#include "kit/forms.h"
#include "protocol/packet.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTreeWidget;

namespace kit {
class TButtonFlat;
class TNetConnection;
}

namespace data {

class TfrmSimulacao : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSimulacao(const QString &title, QWidget *parent = nullptr);

    QLabel *lblContagem = nullptr; // the counts per branch, one line each
    QLineEdit *edtFiltro = nullptr;
    QTreeWidget *trvSimulacao = nullptr;
    kit::TButtonFlat *btnConfirmar = nullptr, *btnExportar = nullptr, *btnCancelar = nullptr;

    void setRows(proto::DataPacket rows);
    const proto::DataPacket &rows() const { return m_rows; }
    // The rows shown (filtered): their shown cells.
    QList<QStringList> shownRows() const;
    // Selected rows (else the current one) as tab-separated lines under the titles.
    QString selectedRowsText() const;
    void btnExportarClick();

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    void fill();
    QStringList cells(int row) const;

    proto::DataPacket m_rows;
};

// "Simular" and "Desfazer a última execução" beside a bulk dialog's
// Confirmar; what names the run in their tips ("o cadastramento").
struct RunButtons {
    kit::TButtonFlat *simular = nullptr, *desfazer = nullptr;
};
RunButtons addRunButtons(kit::TfrmRotiGeral &dialog, const QString &what);

// Answers true when the run was stored. Server failures throw kit::Error.
bool previewAndRun(kit::TNetConnection &net, const QString &method, const QVariantList &args, const QString &title,
                   QWidget *parent);

// Answers true when a run was undone. Server failures throw kit::Error.
bool undoLastRun(kit::TNetConnection &net, const QString &lastMethod, const QString &undoMethod);

} // namespace data

#include "simulacao.h"

#include "kit/dbcontrols.h"
#include "kit/dialogs.h"
#include "kit/errors.h"
#include "kit/masks.h"
#include "kit/netconnection.h"
#include "kit/savefile.h"
#include "protocol/csv.h"
#include "protocol/simulacao.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace data {

namespace {

namespace sim = proto::simulacao;

constexpr int kRowRole = Qt::UserRole + 1;

// Hides the wait indicator however the call ends.
struct WaitShown {
    explicit WaitShown(const QString &text) { kit::dialogs().showWait(0, text); }
    ~WaitShown() { kit::dialogs().hideWait(); }
    WaitShown(const WaitShown &) = delete;
    WaitShown &operator=(const WaitShown &) = delete;
};

kit::ServerResult callWaiting(kit::TNetConnection &net, const QString &method, QVariantList &args, const QString &text)
{
    WaitShown wait(text);
    return net.call(method, args);
}
// The shown columns, in the packet's order.
const int kShown[] = {sim::Branch, sim::Code, sim::Name, sim::Outcome, sim::Changes};

} // namespace

TfrmSimulacao::TfrmSimulacao(const QString &title, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSimulacao"));
    setWindowTitle(QStringLiteral("Simulação: ") + title);
    setModal(true);
    resize(900, 520);
    auto *body = new QVBoxLayout(this);
    lblContagem = new QLabel(this);
    lblContagem->setObjectName(QStringLiteral("lblContagem"));
    body->addWidget(lblContagem);
    auto *bar = new QHBoxLayout;
    auto *lblFiltro = new QLabel(QStringLiteral("Filtrar"), this);
    edtFiltro = new QLineEdit(this);
    edtFiltro->setObjectName(QStringLiteral("edtFiltro"));
    edtFiltro->setClearButtonEnabled(true);
    edtFiltro->setPlaceholderText(QStringLiteral("filial, código, nome, situação ou conta"));
    edtFiltro->setAccessibleName(lblFiltro->text());
    lblFiltro->setBuddy(edtFiltro);
    bar->addWidget(lblFiltro);
    bar->addWidget(edtFiltro, 1);
    body->addLayout(bar);
    trvSimulacao = new QTreeWidget(this);
    trvSimulacao->setObjectName(QStringLiteral("trvSimulacao"));
    trvSimulacao->setAccessibleName(windowTitle());
    trvSimulacao->setRootIsDecorated(false);
    trvSimulacao->setSelectionMode(QAbstractItemView::ExtendedSelection);
    trvSimulacao->setSelectionBehavior(QAbstractItemView::SelectRows);
    trvSimulacao->setUniformRowHeights(true);
    trvSimulacao->setAlternatingRowColors(true);
    trvSimulacao->setHeaderLabels(sim::titles());
    trvSimulacao->header()->resizeSection(0, 60);
    trvSimulacao->header()->resizeSection(1, 110);
    trvSimulacao->header()->resizeSection(2, 220);
    trvSimulacao->header()->resizeSection(3, 110);
    trvSimulacao->header()->setStretchLastSection(true);
    trvSimulacao->installEventFilter(this);
    body->addWidget(trvSimulacao, 1);
    auto *buttons = new QHBoxLayout;
    btnExportar = new kit::TButtonFlat(this);
    btnExportar->setup(QStringLiteral("btnExportar"), QStringLiteral("Exportar CSV..."),
                       QStringLiteral("Gravar as linhas exibidas num arquivo CSV"));
    btnExportar->onClick = [this] { kit::guard([this] { btnExportarClick(); }); };
    btnConfirmar = new kit::TButtonFlat(this);
    btnConfirmar->setup(QStringLiteral("btnConfirmar"), QStringLiteral("Confirmar"),
                        QStringLiteral("Gravar exatamente o que a simulação mostra"));
    btnConfirmar->onClick = [this] { accept(); };
    btnCancelar = new kit::TButtonFlat(this);
    btnCancelar->setup(QStringLiteral("btnCancelar"), QStringLiteral("Cancelar"), QStringLiteral("Fechar sem gravar nada"));
    btnCancelar->onClick = [this] { reject(); };
    buttons->addWidget(btnExportar);
    buttons->addStretch(1);
    buttons->addWidget(btnConfirmar);
    buttons->addWidget(btnCancelar);
    body->addLayout(buttons);
    connect(edtFiltro, &QLineEdit::textChanged, this, [this] { fill(); });
}

void TfrmSimulacao::setRows(proto::DataPacket rows)
{
    m_rows = std::move(rows);
    QStringList counts = sim::countsPerBranch(m_rows);
    if (counts.isEmpty())
        counts << QStringLiteral("Nenhum registro a gravar.");
    lblContagem->setText(counts.join(QLatin1Char('\n')));
    fill();
}

QStringList TfrmSimulacao::cells(int row) const
{
    const proto::Row &r = m_rows.rows.at(row);
    QStringList out;
    for (int c : kShown) {
        QString text = r.value(c).toString();
        if (c == sim::Code && !r.value(sim::Picture).toString().isEmpty())
            text = kit::applyMask(text, kit::DBPict(r.value(sim::Picture).toInt()));
        out << text;
    }
    return out;
}

void TfrmSimulacao::fill()
{
    const QString filter = edtFiltro->text().trimmed();
    trvSimulacao->clear();
    QList<QTreeWidgetItem *> items;
    for (int i = 0; i < m_rows.rows.size(); ++i) {
        const QStringList c = cells(i);
        if (!filter.isEmpty() && !c.join(QLatin1Char('\n')).contains(filter, Qt::CaseInsensitive))
            continue;
        auto *item = new QTreeWidgetItem(c);
        item->setData(0, kRowRole, i);
        items << item;
    }
    trvSimulacao->addTopLevelItems(items);
    btnConfirmar->setEnabled(!m_rows.rows.isEmpty());
}

QList<QStringList> TfrmSimulacao::shownRows() const
{
    QList<QStringList> out;
    for (int i = 0; i < trvSimulacao->topLevelItemCount(); ++i)
        out << cells(trvSimulacao->topLevelItem(i)->data(0, kRowRole).toInt());
    return out;
}

QString TfrmSimulacao::selectedRowsText() const
{
    QList<int> rows;
    for (int i = 0; i < trvSimulacao->topLevelItemCount(); ++i)
        if (trvSimulacao->topLevelItem(i)->isSelected())
            rows << trvSimulacao->topLevelItem(i)->data(0, kRowRole).toInt();
    if (rows.isEmpty() && trvSimulacao->currentItem())
        rows << trvSimulacao->currentItem()->data(0, kRowRole).toInt();
    QStringList lines{sim::titles().join(QLatin1Char('\t'))};
    for (int r : rows)
        lines << cells(r).join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TfrmSimulacao::btnExportarClick()
{
    const QString path = kit::dialogs().saveFileName(QStringLiteral("Exportar simulação"), QStringLiteral("simulacao.csv"),
                                                     QStringLiteral("Arquivos CSV (*.csv)"));
    if (path.isEmpty())
        return;
    const QList<QStringList> rows = shownRows();
    // The program's CSV: it carries the byte-order mark itself.
    const QByteArray bytes = proto::csv::bytes(sim::titles(), rows);
    const QString refused = kit::saveWholeFile(path, bytes);
    if (!refused.isEmpty())
        throw kit::Error(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, refused));
    kit::dialogs().message(QStringLiteral("%1 linha(s) exportada(s) para %2.").arg(rows.size()).arg(path),
                           kit::MsgType::Information, kit::mbOK);
}

bool TfrmSimulacao::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj == trvSimulacao && ev->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(ev)->matches(QKeySequence::Copy)) {
        QGuiApplication::clipboard()->setText(selectedRowsText());
        return true;
    }
    return QDialog::eventFilter(obj, ev);
}

RunButtons addRunButtons(kit::TfrmRotiGeral &dialog, const QString &what)
{
    auto *bar = static_cast<QHBoxLayout *>(dialog.panMenu->layout());
    RunButtons b{new kit::TButtonFlat(dialog.panMenu), new kit::TButtonFlat(dialog.panMenu)};
    b.simular->setup(QStringLiteral("btnSimular"), QStringLiteral("Simular"),
                     QStringLiteral("Mostrar o que %1 fará, antes de gravar").arg(what));
    b.desfazer->setup(QStringLiteral("btnDesfazer"), QStringLiteral("Desfazer a última execução"),
                      QStringLiteral("Restaurar os valores que a sua última execução d%1 alterou").arg(what));
    bar->insertWidget(1, b.simular);
    bar->insertWidget(2, b.desfazer);
    return b;
}

bool previewAndRun(kit::TNetConnection &net, const QString &method, const QVariantList &args, const QString &title,
                   QWidget *parent)
{
    for (;;) {
        QVariantList ask = args;
        ask << QString();
        proto::DataPacket rows = kit::CheckResultServ(callWaiting(net, QStringLiteral("Simula") + method, ask,
                                                                  QStringLiteral("Simulando a execução...")))
                                     .value<proto::DataPacket>();
        const QString fingerprint = ask.last().toString();
        TfrmSimulacao preview(title, parent);
        preview.setRows(std::move(rows));
        if (preview.exec() != QDialog::Accepted)
            return false;
        QVariantList write = args;
        write << fingerprint;
        const kit::ServerResult r = callWaiting(net, QStringLiteral("Confirma") + method, write,
                                                QStringLiteral("Gravando o que a simulação mostrou..."));
        if (r.ok)
            return true;
        if (r.error != QString::fromUtf8(proto::simulacao::kMudouDesdeSimulacao))
            kit::CheckResultServ(r);
        if (kit::dialogs().message(r.error + QStringLiteral("\n\nSimular novamente?"), kit::MsgType::Confirmation,
                                   kit::mbYes | kit::mbNo)
            != kit::mbYes)
            return false;
    }
}

bool undoLastRun(kit::TNetConnection &net, const QString &lastMethod, const QString &undoMethod)
{
    const QString last = kit::CheckResultServ(net.call(lastMethod)).toString();
    if (last.isEmpty()) {
        kit::dialogs().message(QStringLiteral("Não há execução sua desta ferramenta para desfazer."), kit::MsgType::Information,
                               kit::mbOK);
        return false;
    }
    if (kit::dialogs().message(QStringLiteral("Desfazer a última execução?\n\n%1\n\nOs valores que os registros tinham antes"
                                              " dela serão restaurados.").arg(last),
                               kit::MsgType::Confirmation, kit::mbYes | kit::mbNo)
        != kit::mbYes)
        return false;
    QVariantList none;
    const QString done = kit::CheckResultServ(callWaiting(net, undoMethod, none, QStringLiteral("Desfazendo a execução...")))
                             .toString();
    kit::dialogs().message(done, kit::MsgType::Information, kit::mbOK);
    return true;
}

} // namespace data

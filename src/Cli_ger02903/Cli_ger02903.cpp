#include "Cli_ger02903.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dialogs.h"
#include "kit/errors.h"
#include "kit/masks.h"
#include "kit/messages.h"
#include "kit/netconnection.h"
#include "kit/notices.h"
#include "kit/savefile.h"
#include "kit/searchmodel.h"
#include "kit/shell.h"
#include "protocol/catalogue.h"
#include "protocol/pendencias.h"
#include "protocol/modules.h"
#include "pendenciasmodel.h"
#include "usoconta.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

#include <optional>
#include <utility>

// The message table lives in a resource of this static library; it must be
// registered by hand (from the global namespace, as the macro declares there).
static void initResources() { Q_INIT_RESOURCE(Cli_ger02903); }

namespace {

namespace pd = proto::pendencias;

// Hides the wait indicator however the load ends.
struct WaitShown {
    explicit WaitShown(const QString &text) { kit::dialogs().showWait(0, text); }
    ~WaitShown() { kit::dialogs().hideWait(); }
    WaitShown(const WaitShown &) = delete;
    WaitShown &operator=(const WaitShown &) = delete;
};

} // namespace

TfrmPendencias::TfrmPendencias(QWidget *parent) : kit::TfrmPadrao(parent)
{
    initResources();
    setObjectName(QStringLiteral("frmPendencias"));
    msgPadrao->load(QStringLiteral(":/ger02903/Cli_ger02903.msg"));
    setWindowTitle(msgPadrao->Msg(QStringLiteral("Titulo")));
    setCodTela(QStringLiteral("GER02903"));

    netPendencias = new kit::TNetConnection(this);
    netPendencias->setObjectName(QStringLiteral("netPendencias"));
    netPendencias->ServerName = proto::kModuleParamContabil;
    netPendencias->beforeConnect = [this](kit::TNetConnection &) { netPendenciasBeforeConnect(); };
    lookups = new data::SharedLookups(this);

    // Only the reload applies to a list that is read, never edited here.
    for (kit::TButtonFlat *b : {sbtIncluir, sbtAlterar, sbtExcluir, sbtProcurar, sbtCancelar, sbtConfirmar}) {
        b->hide();
        twinOf(b)->setVisible(false);
    }
    sbtVerificar->setToolTip(QStringLiteral("Atualizar a lista de pendências"));
    mnuExibir->menuAction()->setVisible(false);
    dbnPadrao->hide();

    auto *body = new QVBoxLayout(clientArea());
    body->setContentsMargins(4, 4, 4, 4);
    auto *bar = new QHBoxLayout;
    lblFilial = new QLabel(msgPadrao->Msg(QStringLiteral("Filial")), clientArea());
    lblFilial->setObjectName(QStringLiteral("lblFilial"));
    cboFilial = new QComboBox(clientArea());
    cboFilial->setObjectName(QStringLiteral("cboFilial"));
    cboFilial->setMinimumWidth(260);
    lblFilial->setBuddy(cboFilial);
    cboFilial->setAccessibleName(lblFilial->text());
    lblFiltro = new QLabel(msgPadrao->Msg(QStringLiteral("Filtro")), clientArea());
    lblFiltro->setObjectName(QStringLiteral("lblFiltro"));
    edtFiltro = new QLineEdit(clientArea());
    edtFiltro->setObjectName(QStringLiteral("edtFiltro"));
    edtFiltro->setClearButtonEnabled(true);
    edtFiltro->setPlaceholderText(QStringLiteral("código, nome, área ou campo"));
    lblFiltro->setBuddy(edtFiltro);
    edtFiltro->setAccessibleName(lblFiltro->text());
    btnExportar = new kit::TButtonFlat(clientArea());
    btnExportar->setup(QStringLiteral("btnExportar"), msgPadrao->Msg(QStringLiteral("Exportar")),
                       QStringLiteral("Gravar as pendências exibidas num arquivo CSV"));
    btnExportar->onClick = [this] { btnExportarClick(); };
    bar->addWidget(lblFilial);
    bar->addWidget(cboFilial);
    bar->addSpacing(12);
    bar->addWidget(lblFiltro);
    bar->addWidget(edtFiltro, 1);
    bar->addWidget(btnExportar);
    btnUsoConta = new kit::TButtonFlat(clientArea());
    btnUsoConta->setup(QStringLiteral("btnUsoConta"), msgPadrao->Msg(QStringLiteral("UsoConta")),
                       QStringLiteral("Listar os parâmetros que usam uma conta contábil"));
    btnUsoConta->onClick = [this] { btnUsoContaClick(); };
    bar->addWidget(btnUsoConta);
    body->addLayout(bar);
    m_bar = bar;

    trvPendencias = new QTreeView(clientArea());
    trvPendencias->setObjectName(QStringLiteral("trvPendencias"));
    m_model = new PendenciasModel(this);
    trvPendencias->setModel(m_model);
    trvPendencias->setAccessibleName(windowTitle());
    trvPendencias->setSelectionMode(QAbstractItemView::ExtendedSelection);
    trvPendencias->setSelectionBehavior(QAbstractItemView::SelectRows);
    trvPendencias->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvPendencias->setAlternatingRowColors(true);
    trvPendencias->setUniformRowHeights(true);
    trvPendencias->header()->resizeSection(0, 200);
    trvPendencias->header()->resizeSection(1, 320);
    trvPendencias->header()->resizeSection(2, 180);
    trvPendencias->header()->setStretchLastSection(true);
    body->addWidget(trvPendencias, 1);

    lblTotal = new QLabel(clientArea());
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    body->addWidget(lblTotal);

    connect(cboFilial, &QComboBox::activated, this, [this] { kit::guard([this] { cboFilialChange(); }); });
    connect(&kit::Notices::instance(), &kit::Notices::changesStored, this,
            [this](const QString &dataset, int) { parametersStored(dataset); });
    connect(edtFiltro, &QLineEdit::textChanged, this, [this] { kit::guard([this] { edtFiltroChange(); }); });
    // A group folded by the person stays folded through filters and reloads.
    connect(trvPendencias, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
        const QString title = m_model->groupTitle(m_model->groupOf(i));
        if (!m_collapsed.contains(title))
            m_collapsed << title;
    });
    connect(trvPendencias, &QTreeView::expanded, this,
            [this](const QModelIndex &i) { m_collapsed.removeAll(m_model->groupTitle(m_model->groupOf(i))); });
    // A record the person goes to replaces the one a filter hid.
    connect(trvPendencias->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &i) {
        if (i.isValid())
            m_rememberedRow = -1;
    });
}

const proto::DataPacket &TfrmPendencias::rows() const { return m_model->rows(); }

TfrmPendencias::~TfrmPendencias() = default;

void TfrmPendencias::netPendenciasBeforeConnect()
{
    netPendencias->SetHost(kit::WebURL());
    netPendencias->SetPort(kit::WebPort());
}

void TfrmPendencias::FormCreate()
{
    netPendencias->setConnected(true);
    cboFilial->addItem(msgPadrao->Msg(QStringLiteral("SoGerais")), QString());
    // The branches come from the lookup database; without it the worklist,
    // which the server reads, still opens with the general parameters (the
    // failure said as any other, once for its cause).
    kit::guard([this] {
        lookups->openBranchList();
        kit::TADOIBQuery *q = lookups->qryFilial;
        const int code = q->fieldByName(QStringLiteral("CDFILIAL"))->index();
        const int name = q->fieldByName(QStringLiteral("NMFILIAL"))->index();
        for (int r = 0; r < q->recordCount(); ++r) {
            const QString c = q->valueAt(r, code).toString();
            cboFilial->addItem(QStringLiteral("%1 - %2").arg(c, q->valueAt(r, name).toString()), c);
        }
    });
    load();
}

void TfrmPendencias::sbtVerificarClick() { load(); }

void TfrmPendencias::cboFilialChange()
{
    try {
        load();
    } catch (...) {
        // The rows shown are still of the branch before: the box says so again.
        cboFilial->setCurrentIndex(qMax(0, cboFilial->findData(m_rowsBranch)));
        throw;
    }
}

void TfrmPendencias::edtFiltroChange()
{
    const ViewState s = viewState();
    m_model->setFilterText(edtFiltro->text());
    restore(s);
    showTotal();
}

void TfrmPendencias::parametersStored(const QString &dataset)
{
    const proto::catalogue::DatasetSpec *d = proto::catalogue::find(dataset);
    if (!d || d->setMethod.isEmpty() || m_refreshDue)
        return;
    // After the save has finished (the editor is still inside it): one reload
    // for however many datasets the save stored.
    m_refreshDue = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_refreshDue = false;
            kit::guard([this] { reloadAfterSave(); });
        },
        Qt::QueuedConnection);
}

void TfrmPendencias::load()
{
    const QString branch = cboFilial->currentData().toString();
    readRows(QStringLiteral("GetPendencias"), {branch});
    m_rowsBranch = branch;
}

void TfrmPendencias::readRows(const QString &method, QVariantList args)
{
    // One indicator over the read and the building of the list.
    WaitShown wait(msgPadrao->Msg(QStringLiteral("Carregando")));
    showRows(callRows(method, std::move(args)));
}

proto::DataPacket TfrmPendencias::callRows(const QString &method, QVariantList args)
{
    WaitShown wait(msgPadrao->Msg(QStringLiteral("Carregando")));
    return kit::CheckResultServ(netPendencias->call(method, args)).value<proto::DataPacket>();
}

// The record the person was on stays current when it is still listed (by
// its area and key: the rows are new), as do the folded groups.
void TfrmPendencias::showRows(proto::DataPacket rows)
{
    WaitShown wait(msgPadrao->Msg(QStringLiteral("Carregando")));
    ViewState s = viewState();
    std::optional<std::pair<QString, QString>> current; // area title, key
    if (s.currentRow >= 0) {
        const proto::Row &r = m_model->rows().rows.at(s.currentRow);
        current.emplace(pd::areaTitle(r), r.value(pd::Key).toString());
    }
    m_model->setRows(std::move(rows));
    s = {};
    m_rememberedRow = -1;
    if (current) {
        // The key first: the title is made only for the few rows of that key.
        const QList<proto::Row> &now = m_model->rows().rows;
        for (int i = 0; i < now.size(); ++i)
            if (now.at(i).value(pd::Key).toString() == current->second && pd::areaTitle(now.at(i)) == current->first) {
                s.currentRow = i;
                break;
            }
    }
    restore(s);
    showTotal();
}

TfrmPendencias::ViewState TfrmPendencias::viewState() const
{
    ViewState s;
    const QModelIndex current = trvPendencias->currentIndex();
    s.currentRow = current.isValid() ? m_model->packetRow(current) : m_rememberedRow;
    if (current.isValid() && s.currentRow < 0)
        s.currentGroup = m_model->groupOf(current);
    for (const QItemSelectionRange &range : trvPendencias->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex i = m_model->index(row, 0, range.parent());
            if (range.parent().isValid())
                s.selectedRows << m_model->packetRow(i);
            else
                s.selectedGroups << m_model->groupOf(i);
        }
    return s;
}

// After the model was reset: groups unfolded but for those the person
// folded, titles across the row, the selection and the current record where
// they are still listed (in view).
void TfrmPendencias::restore(const ViewState &s)
{
    for (int g : m_model->listedGroups()) {
        const QModelIndex group = m_model->groupIndex(g);
        trvPendencias->setExpanded(group, !m_collapsed.contains(m_model->groupTitle(g)));
    }
    for (int g : m_model->listedGroups())
        trvPendencias->setFirstColumnSpanned(m_model->groupIndex(g).row(), QModelIndex(), true);
    QItemSelection selection;
    const auto add = [&](const QModelIndex &i) {
        if (!i.isValid())
            return;
        const QModelIndex last = i.siblingAtColumn(PendenciasModel::ColumnCount - 1);
        // Neighbours join one range, so a large selection stays a few ranges.
        if (!selection.isEmpty() && selection.last().parent() == i.parent() && selection.last().bottom() + 1 == i.row())
            selection.last() = QItemSelectionRange(selection.last().topLeft(), last);
        else
            selection.append(QItemSelectionRange(i, last));
    };
    for (int g : s.selectedGroups)
        add(m_model->groupIndex(g));
    for (int r : s.selectedRows)
        add(m_model->recordIndex(r));
    QItemSelectionModel *sm = trvPendencias->selectionModel();
    const QModelIndex current = s.currentRow >= 0 ? m_model->recordIndex(s.currentRow) : m_model->groupIndex(s.currentGroup);
    if (current.isValid()) {
        sm->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        trvPendencias->scrollTo(current);
    } else {
        trvPendencias->scrollToTop();
    }
    m_rememberedRow = current.isValid() ? -1 : s.currentRow;
    if (!selection.isEmpty())
        sm->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TfrmPendencias::showTotal()
{
    const int total = int(m_model->rows().rows.size()), shown = m_model->shownCount();
    if (total == 0)
        lblTotal->setText(msgPadrao->Msg(QStringLiteral("Nenhuma")));
    else if (shown == total)
        lblTotal->setText(msgPadrao->Msg(QStringLiteral("Total")).arg(total));
    else
        lblTotal->setText(msgPadrao->Msg(QStringLiteral("Exibidas")).arg(shown).arg(total));
    lblTotal->setAccessibleName(lblTotal->text());
}

QList<QStringList> TfrmPendencias::shownRows() const
{
    QList<QStringList> out;
    out.reserve(m_model->shownCount());
    for (int g : m_model->listedGroups())
        for (int r : m_model->keptRows(g))
            out << m_model->shownCells(r);
    return out;
}

QString TfrmPendencias::selectedRowsText() const
{
    QItemSelectionModel *sm = trvPendencias->selectionModel();
    QList<int> rows;
    for (int g : m_model->listedGroups()) {
        const bool whole = sm->isRowSelected(m_model->groupIndex(g).row(), QModelIndex());
        for (int r : m_model->keptRows(g))
            if (whole || sm->isRowSelected(m_model->recordIndex(r).row(), m_model->groupIndex(g)))
                rows << r;
    }
    if (rows.isEmpty() && m_model->packetRow(trvPendencias->currentIndex()) >= 0)
        rows << m_model->packetRow(trvPendencias->currentIndex());
    QStringList lines{pd::shownTitles().join(QLatin1Char('\t'))};
    for (int r : rows)
        lines << m_model->shownCells(r).join(QLatin1Char('\t'));
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool TfrmPendencias::eventFilter(QObject *obj, QEvent *ev)
{
    if (!trvPendencias) // the base form filters events while this one is being built
        return kit::TfrmPadrao::eventFilter(obj, ev);
    if (obj == trvPendencias && ev->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(ev);
        if (key->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(selectedRowsText());
            return true;
        }
        // Enter on a record does what the double click does, for the keyboard.
        const QModelIndex item = trvPendencias->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
            && m_model->packetRow(item) >= 0) {
            kit::guard([this, item] { trvPendenciasDblClick(item); });
            return true;
        }
    }
    // The double click itself, whatever state a selection drag left the view in.
    if (obj == trvPendencias->viewport() && ev->type() == QEvent::MouseButtonDblClick) {
        const QModelIndex item = trvPendencias->indexAt(static_cast<QMouseEvent *>(ev)->position().toPoint());
        if (m_model->packetRow(item) >= 0) {
            kit::guard([this, item] { trvPendenciasDblClick(item); });
            return true;
        }
    }
    return kit::TfrmPadrao::eventFilter(obj, ev);
}

void TfrmPendencias::trvPendenciasDblClick(const QModelIndex &index)
{
    const int row = m_model->packetRow(index);
    if (row < 0 || !onOpenRecord)
        return;
    const proto::Row &r = m_model->rows().rows.at(row);
    // A per-branch row is shown on its branch: the row carries the branch code.
    onOpenRecord(r.value(pd::Page).toString(), r.value(pd::Key).toString(), r.value(pd::Branch).toString());
}

void TfrmPendencias::btnExportarClick()
{
    const QString path = kit::dialogs().saveFileName(msgPadrao->Msg(QStringLiteral("ExportarTitulo")),
                                                     QStringLiteral("pendencias.csv"), msgPadrao->Msg(QStringLiteral("ArqCsv")));
    if (path.isEmpty())
        return;
    const QList<QStringList> rows = shownRows();
    // The same bytes as the server's report of these rows.
    const QByteArray bytes = pd::csv(pd::shownTitles(), rows).toUtf8();
    const QString refused = kit::saveWholeFile(path, bytes);
    if (!refused.isEmpty())
        kit::MensErro(msgPadrao->Msg(QStringLiteral("NaoGravou")).arg(path, refused));
    kit::dialogs().message(msgPadrao->Msg(QStringLiteral("Exportou")).arg(rows.size()).arg(path), kit::MsgType::Information,
                           kit::mbOK);
}

TfrmUsoConta *TfrmPendencias::usoConta() const { return m_usoConta; }

void TfrmPendencias::btnUsoContaClick()
{
    if (!m_usoConta) {
        auto *w = new TfrmUsoConta();
        w->onOpenRecord = onOpenRecord;
        try {
            w->initialize();
        } catch (...) {
            delete w;
            throw;
        }
        kit::ShellServices *shell = kit::shellOrNull();
        if (QMdiArea *area = shell ? shell->mdiArea() : nullptr) {
            QMdiSubWindow *sub = area->addSubWindow(w);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            sub->setWindowTitle(w->windowTitle());
            sub->resize(860, 480);
            sub->move(48, 48);
        } else {
            w->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_usoConta = w;
    }
    QWidget *frame = m_usoConta->parentWidget() ? m_usoConta->parentWidget() : m_usoConta.data();
    frame->show();
    frame->raise();
    if (auto *sub = qobject_cast<QMdiSubWindow *>(frame))
        if (sub->mdiArea())
            sub->mdiArea()->setActiveSubWindow(sub);
    m_usoConta->edtConta->setFocus(Qt::OtherFocusReason);
}

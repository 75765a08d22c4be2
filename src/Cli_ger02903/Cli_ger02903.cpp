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
#include <QTreeWidget>
#include <QVBoxLayout>

// The message table lives in a resource of this static library; it must be
// registered by hand (from the global namespace, as the macro declares there).
static void initResources() { Q_INIT_RESOURCE(Cli_ger02903); }

namespace {

namespace pd = proto::pendencias;

constexpr int kRowRole = Qt::UserRole + 1; // packet row of a record item; -1 on a group

// The columns of a record under its group's title.
const int kTreeColumns[] = {pd::Code, pd::Name, pd::Reason, pd::Missing};

// The edit mask a code is shown through on its page: the shell's code picture
// of that type, or the registration's picture of that person type.
QString codeMask(const QString &picture)
{
    bool number = false;
    const int type = picture.toInt(&number);
    return number ? kit::DBPict(type) : kit::PictPess(picture);
}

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

    trvPendencias = new QTreeWidget(clientArea());
    trvPendencias->setObjectName(QStringLiteral("trvPendencias"));
    trvPendencias->setAccessibleName(windowTitle());
    trvPendencias->setSelectionMode(QAbstractItemView::ExtendedSelection);
    trvPendencias->setSelectionBehavior(QAbstractItemView::SelectRows);
    trvPendencias->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvPendencias->setAlternatingRowColors(true);
    trvPendencias->setUniformRowHeights(true);
    QStringList headers;
    for (int c : kTreeColumns)
        headers << QString::fromUtf8(pd::columns().at(c).title);
    trvPendencias->setHeaderLabels(headers);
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
}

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

void TfrmPendencias::edtFiltroChange() { fill(); }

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
    // The record the person was on stays current when it is still listed.
    QString currentKey;
    if (QTreeWidgetItem *it = trvPendencias->currentItem(); it && it->data(0, kRowRole).toInt() >= 0) {
        const proto::Row &r = m_rows.rows.at(it->data(0, kRowRole).toInt());
        currentKey = pd::areaTitle(r) + u'\n' + r.value(pd::Key).toString();
    }
    const QString branch = cboFilial->currentData().toString();
    m_rows = callRows(QStringLiteral("GetPendencias"), {branch});
    m_rowsBranch = branch;
    fill();
    if (currentKey.isEmpty())
        return;
    for (int g = 0; g < trvPendencias->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = trvPendencias->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i) {
            const proto::Row &r = m_rows.rows.at(group->child(i)->data(0, kRowRole).toInt());
            if (pd::areaTitle(r) + u'\n' + r.value(pd::Key).toString() == currentKey) {
                trvPendencias->setCurrentItem(group->child(i));
                return;
            }
        }
    }
}

proto::DataPacket TfrmPendencias::callRows(const QString &method, QVariantList args)
{
    WaitShown wait(msgPadrao->Msg(QStringLiteral("Carregando")));
    return kit::CheckResultServ(netPendencias->call(method, args)).value<proto::DataPacket>();
}

void TfrmPendencias::showRows(proto::DataPacket rows)
{
    m_rows = std::move(rows);
    fill();
}

QStringList TfrmPendencias::shownCells(int row) const
{
    const proto::Row &r = m_rows.rows.at(row);
    QStringList cells;
    for (int c : pd::shownColumns()) {
        QString text = r.value(c).toString();
        if (c == pd::Code)
            text = kit::applyMask(text, codeMask(r.value(pd::Picture).toString()));
        cells << text;
    }
    return cells;
}

// As the search lists match: case, accents and a code's separators ignored.
bool TfrmPendencias::matches(const QString &area, const QStringList &cells, const QString &filter) const
{
    if (kit::matchText(area, filter, false) != kit::TextMatch::None)
        return true;
    const QList<int> shown = pd::shownColumns();
    for (int i = 0; i < cells.size(); ++i)
        if (kit::matchText(cells.at(i), filter, shown.at(i) == pd::Code) != kit::TextMatch::None)
            return true;
    return false;
}

// Groups in the order the server lists the areas, each titled with its count
// of the rows the filter keeps.
void TfrmPendencias::fill()
{
    const QString filter = edtFiltro->text().trimmed();
    trvPendencias->clear();
    QTreeWidgetItem *group = nullptr;
    QString groupTitle;
    int inGroup = 0, shown = 0;
    const auto closeGroup = [&] {
        if (group)
            group->setText(0, QStringLiteral("%1 (%2)").arg(groupTitle).arg(inGroup));
    };
    const QList<int> shownColumns = pd::shownColumns();
    for (int i = 0; i < m_rows.rows.size(); ++i) {
        const QStringList cells = shownCells(i);
        const QString area = pd::areaTitle(m_rows.rows.at(i));
        if (!filter.isEmpty() && !matches(area, cells, filter))
            continue;
        if (!group || area != groupTitle) {
            closeGroup();
            group = new QTreeWidgetItem(trvPendencias);
            group->setData(0, kRowRole, -1);
            group->setFirstColumnSpanned(true);
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            group->setExpanded(true);
            groupTitle = area;
            inGroup = 0;
        }
        auto *item = new QTreeWidgetItem(group);
        item->setData(0, kRowRole, i);
        for (int c = 0; c < int(std::size(kTreeColumns)); ++c)
            item->setText(c, cells.at(int(shownColumns.indexOf(kTreeColumns[c]))));
        ++inGroup;
        ++shown;
    }
    closeGroup();
    const qsizetype total = m_rows.rows.size();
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
    for (int g = 0; g < trvPendencias->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = trvPendencias->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i)
            out << shownCells(group->child(i)->data(0, kRowRole).toInt());
    }
    return out;
}

QString TfrmPendencias::selectedRowsText() const
{
    QList<int> rows;
    for (int g = 0; g < trvPendencias->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = trvPendencias->topLevelItem(g);
        for (int i = 0; i < group->childCount(); ++i)
            if (group->isSelected() || group->child(i)->isSelected())
                rows << group->child(i)->data(0, kRowRole).toInt();
    }
    if (rows.isEmpty() && trvPendencias->currentItem() && trvPendencias->currentItem()->data(0, kRowRole).toInt() >= 0)
        rows << trvPendencias->currentItem()->data(0, kRowRole).toInt();
    QStringList lines{pd::shownTitles().join(QLatin1Char('\t'))};
    for (int r : rows)
        lines << shownCells(r).join(QLatin1Char('\t'));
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
        QTreeWidgetItem *item = trvPendencias->currentItem();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) && item
            && item->data(0, kRowRole).toInt() >= 0) {
            kit::guard([this, item] { trvPendenciasDblClick(item); });
            return true;
        }
    }
    // The double click itself, whatever state a selection drag left the view in.
    if (obj == trvPendencias->viewport() && ev->type() == QEvent::MouseButtonDblClick) {
        QTreeWidgetItem *item = trvPendencias->itemAt(static_cast<QMouseEvent *>(ev)->position().toPoint());
        if (item && item->data(0, kRowRole).toInt() >= 0) {
            kit::guard([this, item] { trvPendenciasDblClick(item); });
            return true;
        }
    }
    return kit::TfrmPadrao::eventFilter(obj, ev);
}

void TfrmPendencias::trvPendenciasDblClick(QTreeWidgetItem *item)
{
    const int row = item ? item->data(0, kRowRole).toInt() : -1;
    if (row < 0 || !onOpenRecord)
        return;
    const proto::Row &r = m_rows.rows.at(row);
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

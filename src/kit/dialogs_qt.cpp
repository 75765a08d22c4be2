// The Qt implementation of the dialogs service: message boxes, the search
// lists, the record search and the wait overlay.

#include "dataset.h"
#include "dataset_store.h"
#include "dialogs.h"
#include "masks.h"
#include "errors.h"
#include "messages.h"
#include "searchmodel.h"
#include "shell.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

namespace kit {

namespace {

// Looks up a caption by its key. A parameter named text would hide this function, which is why
// message() below calls its own msg.
QString text(const char *key) { return mensagensPadroes().Msg(QString::fromLatin1(key)); }

QString appTitle()
{
    const QString t = QGuiApplication::applicationDisplayName();
    return t.isEmpty() ? QCoreApplication::applicationName() : t;
}

// The active modal dialog comes first so that a new dialog stacks above it instead of behind it.
// The main form serves when the program has no active window, for instance while another program
// has the focus; the result is nullptr when there is no shell either.
QWidget *dialogParent()
{
    if (QWidget *w = QApplication::activeModalWidget())
        return w;
    if (QWidget *w = QApplication::activeWindow())
        return w;
    ShellServices *s = shellOrNull();
    return s ? s->mainForm() : nullptr;
}

// The object names are used by the code as well: showTopWait() finds its label and button by them,
// and SearchDialog tells its mark buttons apart by them. Returning w with its own type lets a
// widget be created, named and assigned in one expression.
template <class W>
W *named(W *w, const QString &objectName, const QString &accessibleName)
{
    w->setObjectName(objectName);
    w->setAccessibleName(accessibleName);
    return w;
}

// ---- message boxes ----

struct ButtonRule {
    int button;
    const char *textKey;
    QMessageBox::ButtonRole role;
    const char *objectName;
};
// The order matters: message() adds the buttons in this order and makes the first one present the
// default.
const ButtonRule kButtons[] = {
    {mbYes, "Sim", QMessageBox::YesRole, "btnSim"},
    {mbNo, "Nao", QMessageBox::NoRole, "btnNao"},
    {mbOK, "OK", QMessageBox::AcceptRole, "btnOK"},
    {mbCancel, "Cancelar", QMessageBox::RejectRole, "btnCancelar"},
};
// Button Esc stands for, in order of preference.
const int kEscapeOrder[] = {mbCancel, mbNo, mbOK, mbYes};

struct IconRule {
    MsgType type;
    QMessageBox::Icon icon;
};
const IconRule kIcons[] = {
    {MsgType::Warning, QMessageBox::Warning},         {MsgType::Error, QMessageBox::Critical},
    {MsgType::Information, QMessageBox::Information}, {MsgType::Confirmation, QMessageBox::Question},
    {MsgType::Custom, QMessageBox::NoIcon},
};

// ---- search lists ----

class SearchDialog : public QDialog {
public:
    SearchDialog(QWidget *parent, ClientDataSet *ds, const QString &caption, bool checkable)
        : QDialog(parent), m_model(ds, checkable, this)
    {
        const QString title = caption.isEmpty() ? text("Pesquisa") : caption;
        setWindowTitle(title);
        named(this, QStringLiteral("dlgPesquisa"), title);

        auto *lblFiltro = named(new QLabel(text("Filtro"), this), QStringLiteral("lblFiltro"), text("Filtro"));
        m_filter = named(new QLineEdit(this), QStringLiteral("edtFiltro"), text("Filtro").remove(u':'));
        lblFiltro->setBuddy(m_filter);

        m_view = named(new QTableView(this), QStringLiteral("grdPesquisa"), title);
        m_view->setModel(&m_model);
        m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_view->verticalHeader()->hide();
        m_view->horizontalHeader()->setStretchLastSection(true);
        // A click on a title sorts by that column; the list opens in its own order.
        m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        m_view->setSortingEnabled(true);

        auto *buttons = named(new QDialogButtonBox(this), QStringLiteral("btbPesquisa"), title);
        auto *choose = named(buttons->addButton(text("Escolher"), QDialogButtonBox::AcceptRole),
                             QStringLiteral("btnEscolher"), text("Escolher"));
        named(buttons->addButton(text("Cancelar"), QDialogButtonBox::RejectRole), QStringLiteral("btnCancelar"),
              text("Cancelar"));
        choose->setDefault(true);
        if (checkable) {
            named(buttons->addButton(text("Marcar"), QDialogButtonBox::ActionRole), QStringLiteral("btnMarcar"),
                  text("Marcar"));
            named(buttons->addButton(text("Desmarcar"), QDialogButtonBox::ActionRole),
                  QStringLiteral("btnDesmarcar"), text("Desmarcar"));
        }

        auto *filterRow = new QHBoxLayout;
        filterRow->addWidget(lblFiltro);
        filterRow->addWidget(m_filter, 1);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(filterRow);
        layout->addWidget(m_view, 1);
        layout->addWidget(buttons);
        resize(560, 400);

        connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &t) {
            guard([&] {
                m_model.setFilterText(t);
                selectListRow(m_model.firstMatchRow());
            });
        });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton *b) {
            guard([&] {
                if (b->objectName() == u"btnMarcar" || b->objectName() == u"btnDesmarcar")
                    m_model.setListedChecked(b->objectName() == u"btnMarcar");
            });
        });
        if (!checkable)
            connect(m_view, &QAbstractItemView::doubleClicked, this, [this] { accept(); });
        m_filter->installEventFilter(this);

        const int current = ds->recNo();
        selectListRow(current >= 0 ? qMax(0, m_model.listRow(current)) : 0);
        m_filter->setFocus();
    }

    // View row chosen, as a row of the dataset's view; -1 when none.
    int chosenRow() const
    {
        const QModelIndex i = m_view->currentIndex();
        return i.isValid() ? m_model.sourceRow(i.row()) : -1;
    }
    const SearchModel &model() const { return m_model; }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // Up and down in the filter move through the list, so the keyboard
        // never has to leave the filter.
        bool handled = false;
        guard([&] {
            if (o != m_filter || e->type() != QEvent::KeyPress)
                return;
            const int key = static_cast<QKeyEvent *>(e)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
                // The table gets its own key event, and handled then keeps the original from the
                // line edit. The focus stays in the filter.
                QKeyEvent copy(QEvent::KeyPress, key, static_cast<QKeyEvent *>(e)->modifiers());
                QApplication::sendEvent(m_view, &copy);
                handled = true;
            }
        });
        return handled || QDialog::eventFilter(o, e);
    }

private:
    void selectListRow(int row)
    {
        if (row < 0 || row >= m_model.rowCount()) {
            m_view->setCurrentIndex({});
            return;
        }
        m_view->setCurrentIndex(m_model.index(row, 0));
        m_view->selectRow(row);
    }

    SearchModel m_model;
    QLineEdit *m_filter = nullptr;
    QTableView *m_view = nullptr;
};

} // namespace

int QtDialogs::message(const QString &msg, MsgType type, int buttons, int)
{
    QMessageBox box(dialogParent());
    named(&box, QStringLiteral("msgBox"), appTitle());
    box.setWindowTitle(appTitle());
    box.setText(msg);
    for (const IconRule &r : kIcons)
        if (r.type == type)
            box.setIcon(r.icon);
    // A request with none of the known buttons gets an OK, so the box has at least one button and
    // the escape search below finds a match.
    if ((buttons & (mbYes | mbNo | mbOK | mbCancel)) == 0)
        buttons = mbOK;

    // QMessageBox reports the click as a button pointer; this maps it back to the MsgButton value.
    QHash<QAbstractButton *, int> values;
    for (const ButtonRule &r : kButtons) {
        if (!(buttons & r.button))
            continue;
        QPushButton *b = box.addButton(text(r.textKey), r.role);
        named(b, QString::fromLatin1(r.objectName), text(r.textKey));
        values.insert(b, r.button);
        // Only the first button added is made the default: with mbYes and mbNo that is Sim.
        if (values.size() == 1)
            box.setDefaultButton(b);
    }
    // Esc stands for the mildest answer offered: mbNo for a Yes/No box, mbCancel when there is
    // one, mbOK for a plain notice.
    int escape = mbOK;
    for (int b : kEscapeOrder)
        if (buttons & b) {
            escape = b;
            break;
        }
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.value() == escape)
            box.setEscapeButton(it.key());

    box.exec();
    // A box that ends without a click on one of its buttons counts as escaped.
    return values.value(box.clickedButton(), escape);
}

bool QtDialogs::pesquisar(DataSource *ds, const QString &title)
{
    if (refuseEmpty(ds, title))
        return false;
    ClientDataSet *cds = ds->dataSet();
    SearchDialog dlg(dialogParent(), cds, titleCaption(title), false);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Escolher can be pressed while the filter matches nothing. That counts as no choice, and the
    // dataset keeps its position.
    const int row = dlg.chosenRow();
    if (row < 0)
        return false;
    cds->setRecNo(row);
    return true;
}

bool QtDialogs::pesquisaLista(DataSource *ds, const QString &keyField, const QString &title, QStringList *chosen)
{
    if (refuseEmpty(ds, title))
        return false;
    ClientDataSet *cds = ds->dataSet();
    const Field *key = cds->fieldByName(keyField);
    SearchDialog dlg(dialogParent(), cds, titleCaption(title), true);
    // The dialog object itself is not const, so the cast is allowed; it is needed to set the
    // starting marks.
    auto &model = const_cast<SearchModel &>(dlg.model());
    const QStringList before = chosen ? *chosen : QStringList();
    // Only the dataset's side is trimmed: a stored "AB  " is marked for an incoming "AB", but an
    // incoming "AB  " would match nothing. Values passed in must come without padding.
    for (int r = 0; r < cds->recordCount(); ++r)
        if (before.contains(cds->valueAt(r, key->index()).toString().trimmed()))
            model.setChecked(r, true);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    QStringList out;
    // The result follows the dataset's order, not the order of marking, and includes marked rows
    // that the filter hides. Incoming values found in no row are dropped. Accepting with no marks
    // gives an empty list and still returns true.
    for (int r = 0; r < cds->recordCount(); ++r)
        if (model.isChecked(r))
            out.append(cds->valueAt(r, key->index()).toString().trimmed());
    if (chosen)
        *chosen = out;
    return true;
}

QString QtDialogs::saveFileName(const QString &caption, const QString &suggestedName, const QString &filter)
{
    return QFileDialog::getSaveFileName(dialogParent(), caption, suggestedName, filter);
}

bool QtDialogs::procura(ClientDataSet *ds)
{
    if (!ds || !ds->active() || ds->isEmpty())
        return false;
    QDialog dlg(dialogParent());
    named(&dlg, QStringLiteral("dlgProcura"), text("Procura"));
    dlg.setWindowTitle(text("Procura"));
    auto *cbbCampo = named(new QComboBox(&dlg), QStringLiteral("cbbCampo"), text("Coluna").remove(u':'));
    for (int i = 0; i < ds->fieldCount(); ++i)
        if (ds->field(i)->visible())
            cbbCampo->addItem(ds->field(i)->displayLabel());
    auto *edtTexto = named(new QLineEdit(&dlg), QStringLiteral("edtTexto"), text("Texto").remove(u':'));
    auto *form = new QFormLayout;
    auto *lblCampo = named(new QLabel(text("Coluna"), &dlg), QStringLiteral("lblCampo"), text("Coluna"));
    auto *lblTexto = named(new QLabel(text("Texto"), &dlg), QStringLiteral("lblTexto"), text("Texto"));
    lblCampo->setBuddy(cbbCampo);
    lblTexto->setBuddy(edtTexto);
    form->addRow(lblCampo, cbbCampo);
    form->addRow(lblTexto, edtTexto);
    auto *buttons = named(new QDialogButtonBox(&dlg), QStringLiteral("btbProcura"), text("Procura"));
    named(buttons->addButton(text("OK"), QDialogButtonBox::AcceptRole), QStringLiteral("btnOK"), text("OK"))
        ->setDefault(true);
    named(buttons->addButton(text("Cancelar"), QDialogButtonBox::RejectRole), QStringLiteral("btnCancelar"),
          text("Cancelar"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dlg);
    layout->addLayout(form);
    layout->addWidget(buttons);
    edtTexto->setFocus();

    if (dlg.exec() != QDialog::Accepted || cbbCampo->currentIndex() < 0 || edtTexto->text().isEmpty())
        return false;
    // Matched on the texts as the grid shows them, as the search lists match.
    const int row = SearchModel(ds, false).locate(cbbCampo->currentIndex(), edtTexto->text());
    if (row >= 0) {
        ds->setRecNo(row);
        return true;
    }
    message(text("RegNaoEnc"), MsgType::Information, mbOK, 0);
    return false;
}

// ---- wait overlay ----

namespace {

// While a call's wait is up the user's input goes to its "Cancelar" alone (Esc
// presses it) and no window closes under the call. Events for windows pass:
// Qt hands them on to the widget concerned, which is where they are judged.
class WaitInputBlocker : public QObject {
public:
    WaitInputBlocker(QObject *parent, QAbstractButton *cancel) : QObject(parent), m_cancel(cancel) {}

protected:
    bool eventFilter(QObject *watched, QEvent *e) override
    {
        if (!watched->isWidgetType())
            return false;
        switch (e->type()) {
        case QEvent::KeyPress:
            // The click runs the wait's callback at once. That may end the wait and delete this
            // filter along with the button, so no member may be used after it.
            if (static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape && m_cancel->isVisible())
                m_cancel->click();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return watched != m_cancel;
        case QEvent::Close:
            // A close() called by the program itself goes through; only one coming from the window
            // system, such as the user's click on the title bar, is held back.
            if (!e->spontaneous())
                return false;
            // Swallowing the event is not enough: a close event starts out accepted, and the
            // window would close if it stayed so.
            e->ignore();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

private:
    QAbstractButton *m_cancel;
};

} // namespace

// An empty cancel function marks a plain wait: showTopWait() then hides the button and lets input
// through.
void QtDialogs::showWait(int kind, const QString &waitText) { pushWait(kind, {waitText, {}}); }

void QtDialogs::hideWait() { popWait(); }

void QtDialogs::showCancellableWait(const QString &waitText, std::function<void()> cancel)
{
    pushWait(1, {waitText, std::move(cancel)});
}

// Both hide methods remove the last entry without checking which kind it is, so waits must end in
// the reverse order of their start.
void QtDialogs::hideCancellableWait() { popWait(); }

void QtDialogs::pushWait(int kind, WaitEntry entry)
{
    if (entry.text.isEmpty())
        entry.text = text("Aguarde");
    // Added before anything can return, so the matching popWait() finds its entry even when no
    // overlay is built.
    m_waits.append(std::move(entry));
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return; // no widgets in this process: the wait is only counted
    // Over a modal dialog when one is up (its calls are the ones waited for,
    // and the main form behind it takes no input), else over the main form.
    ShellServices *s = shellOrNull();
    QWidget *host = QApplication::activeModalWidget();
    if (!host)
        host = s && s->mainForm() ? s->mainForm() : QApplication::activeWindow();
    // The overlay moves to a dialog opened since the last wait. setParent() hides the widget;
    // show() below brings it back.
    if (m_wait && host && m_wait->parentWidget() != host)
        m_wait->setParent(host);
    // m_wait is also null when the overlay was destroyed along with its host, for instance a
    // dialog closed in the meantime. It is then built again, while the entries in m_waits are
    // kept.
    if (!m_wait) {
        // Without a host the overlay becomes a frameless window of its own that stays on top.
        auto *frame = new QFrame(host, host ? Qt::Widget
                                            : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        frame->setObjectName(QStringLiteral("frmAguarde"));
        frame->setFrameShape(QFrame::Box);
        frame->setAutoFillBackground(true);
        auto *label = named(new QLabel(frame), QStringLiteral("lblAguarde"), QString());
        label->setAlignment(Qt::AlignCenter);
        auto *busy = named(new QProgressBar(frame), QStringLiteral("prbAguarde"), text("Aguarde"));
        busy->setRange(0, 0); // busy indicator
        busy->setTextVisible(false);
        auto *cancel = named(new QPushButton(text("Cancelar"), frame), QStringLiteral("btnCancelar"), text("Cancelar"));
        // Taking the focus would run the exit handler of the control the user left.
        cancel->setFocusPolicy(Qt::NoFocus);
        cancel->hide();
        QObject::connect(cancel, &QPushButton::clicked, frame, [this] { cancelTopWait(); });
        // Owned by the button, so deleting the frame deletes the blocker too, and Qt then drops it
        // from the application's event filters.
        m_waitBlocker = new WaitInputBlocker(cancel, cancel);
        auto *layout = new QVBoxLayout(frame);
        layout->addWidget(label);
        layout->addWidget(busy);
        layout->addWidget(cancel, 0, Qt::AlignCenter);
        frame->setMinimumWidth(280);
        m_wait = frame;
    }
    m_wait->setProperty("waitKind", kind);
    showTopWait();
    // Centres the overlay, so it has to follow showTopWait(), which sets the size. For a 280 by
    // 100 overlay on an 800 by 600 host the centres are (139, 49) and (399, 299), which puts its
    // corner at (260, 250).
    m_wait->move((m_wait->parentWidget() ? m_wait->parentWidget()->rect()
                  : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                     : QRect(0, 0, 800, 600))
                     .center() -
                 m_wait->rect().center());
    m_wait->show();
    m_wait->raise();
    // The call that follows may block the event loop: paint now, and nothing else.
    m_wait->repaint();
    // Delivers only the pending repaint requests. Running the event loop here would also deliver
    // clicks and keys, which could re-enter the code that is about to make the call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

void QtDialogs::popWait()
{
    // An extra hide does nothing.
    if (m_waits.isEmpty())
        return;
    m_waits.removeLast();
    if (!m_wait)
        return;
    if (m_waits.isEmpty()) {
        // Deleted at once and not through the event loop, which may not run for a while. The
        // QPointer turns null, so the next pushWait() builds a new overlay.
        delete m_wait.data();
        return;
    }
    // The enclosing wait is shown again with its own text. If it is a plain one, the button and
    // the input block of the inner call go away here.
    showTopWait();
    m_wait->repaint();
}

// The innermost wait is the one shown; "Cancelar" belongs to it alone.
void QtDialogs::showTopWait()
{
    // Needs at least one entry and a live overlay; both callers make sure of that.
    const WaitEntry &top = m_waits.last();
    auto *label = m_wait->findChild<QLabel *>(QStringLiteral("lblAguarde"));
    label->setText(top.text);
    label->setAccessibleName(top.text);
    m_wait->setAccessibleName(top.text);
    auto *cancel = m_wait->findChild<QPushButton *>(QStringLiteral("btnCancelar"));
    cancel->setVisible(bool(top.cancel));
    // Nested calls may install the filter repeatedly: Qt keeps a single entry for the same object,
    // and removing one that is not installed does nothing.
    if (top.cancel)
        qApp->installEventFilter(m_waitBlocker);
    else
        qApp->removeEventFilter(m_waitBlocker);
    // Last, because the size depends on the text and on whether the button shows.
    m_wait->adjustSize();
}

void QtDialogs::cancelTopWait()
{
    // A plain wait has no callback, and calling an empty std::function would throw.
    if (m_waits.isEmpty() || !m_waits.last().cancel)
        return;
    // Copied because popWait() destroys the entry, and with it the stored function, while that
    // function would still be running.
    const std::function<void()> cancel = m_waits.last().cancel; // it may end the wait
    cancel();
}

} // namespace kit

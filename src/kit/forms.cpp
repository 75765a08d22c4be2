#include "forms.h"
#include "commandtips.h"
#include "gridcolumns.h"

#include "consiste.h"
#include "errors.h"
#include "netconnection.h"
#include "newdbgrid.h"
#include "shell.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace kit {

// ---------------------------------------------------------------- FormCommon

void FormCommon::buildCommon(QWidget *form)
{
    markForm(form);
    // All four objects get the form as parent, so they are destroyed with it. lblCodTela is in no
    // layout yet; each form's constructor adds it to its own toolbar.
    msgPadrao = new TMessages(form);
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));
    msgMensagensPadroes = new TMessages(form, QStringLiteral(":/kit/MensagensPadroes.msg"));
    msgMensagensPadroes->setObjectName(QStringLiteral("msgMensagensPadroes"));
    lblCodTela = new QLabel(form);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setAccessibleName(QStringLiteral("Código da tela"));
}

void FormCommon::setCodTela(const QString &code)
{
    lblCodTela->setText(code);
    lblCodTela->setAccessibleDescription(code);
}

void FormCommon::initialize()
{
    if (m_created)
        return;
    // Set before the call, not after: if FormCreate() throws, or shows the form and so comes back
    // here, it is not run a second time.
    m_created = true;
    FormCreate();
}

// ---------------------------------------------------------------- TfrmPadrao

namespace {

using Handler = void (TfrmPadrao::*)();

// One toolbar button with its menu twin. The pointers to members tell the constructor which public
// fields to fill, so a new command needs a row here and its fields and handler in the class.
struct Command {
    const char *suffix;  // object names sbt<suffix> / mnu<suffix>
    const char *caption; // menu caption; the button's accessible name without '&'
    TButtonFlat *TfrmPadrao::*button;
    QAction *TfrmPadrao::*action;
    Handler handler;
};

// Row order is the order on the toolbar and in the menu. twinOf() searches these rows too, so a
// button missing here has no twin.
const Command kCommands[] = {
    {"Incluir", "&Incluir", &TfrmPadrao::sbtIncluir, &TfrmPadrao::mnuIncluir, &TfrmPadrao::sbtIncluirClick},
    {"Alterar", "&Alterar", &TfrmPadrao::sbtAlterar, &TfrmPadrao::mnuAlterar, &TfrmPadrao::sbtAlterarClick},
    {"Excluir", "&Excluir", &TfrmPadrao::sbtExcluir, &TfrmPadrao::mnuExcluir, &TfrmPadrao::sbtExcluirClick},
    {"Procurar", "&Procurar", &TfrmPadrao::sbtProcurar, &TfrmPadrao::mnuProcurar, &TfrmPadrao::sbtProcurarClick},
    {"Verificar", "&Verificar", &TfrmPadrao::sbtVerificar, &TfrmPadrao::mnuVerificar, &TfrmPadrao::sbtVerificarClick},
    {"Cancelar", "Ca&ncelar", &TfrmPadrao::sbtCancelar, &TfrmPadrao::mnuCancelar, &TfrmPadrao::sbtCancelarClick},
    {"Confirmar", "C&onfirmar", &TfrmPadrao::sbtConfirmar, &TfrmPadrao::mnuConfirmar, &TfrmPadrao::sbtConfirmarClick},
};

// One entry of the navigation popup. It has no toolbar button, and its caption is looked up by key
// instead of being written here.
struct NavItem {
    const char *name;
    const char *captionKey; // in the standard message table
    QAction *TfrmPadrao::*action;
    Handler handler;
};

const NavItem kNavItems[] = {
    {"Primeiro1", "Primeiro", &TfrmPadrao::Primeiro1, &TfrmPadrao::Primeiro1Click},
    {"Anterior1", "Anterior", &TfrmPadrao::Anterior1, &TfrmPadrao::Anterior1Click},
    {"Proximo1", "Proximo", &TfrmPadrao::Proximo1, &TfrmPadrao::Proximo1Click},
    {"Ultimo1", "Ultimo", &TfrmPadrao::Ultimo1, &TfrmPadrao::Ultimo1Click},
};

// The action is child of owner and owner is also the context of the connection, so neither
// outlives the form. The handler runs inside guard(), which keeps its exceptions out of Qt's
// signal delivery.
QAction *makeAction(QObject *owner, const QString &name, const QString &caption, const std::function<void()> &run)
{
    auto *a = new QAction(caption, owner);
    a->setObjectName(name);
    QObject::connect(a, &QAction::triggered, owner, [run] { guard(run); });
    return a;
}

} // namespace

TfrmPadrao::TfrmPadrao(QWidget *parent) : QWidget(parent)
{
    buildCommon(this);
    dtsPadrao = new DataSource(this);
    dtsPadrao->setObjectName(QStringLiteral("dtsPadrao"));

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);

    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("mnuPrincipal"));
    menuBar->setAccessibleName(QStringLiteral("Menu"));
    mnuRegistro = menuBar->addMenu(QStringLiteral("&Registro"));
    mnuRegistro->setObjectName(QStringLiteral("mnuRegistro"));
    mnuExibir = menuBar->addMenu(QStringLiteral("E&xibir"));
    mnuExibir->setObjectName(QStringLiteral("mnuExibir"));
    lay->addWidget(menuBar);

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setAccessibleName(QStringLiteral("Barra de comandos"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    auto *bar = new QHBoxLayout(panMenu);
    bar->setContentsMargins(2, 2, 2, 2);
    for (const Command &c : kCommands) {
        const QString suffix = QString::fromLatin1(c.suffix);
        const QString caption = QString::fromUtf8(c.caption);
        const Handler h = c.handler;
        auto run = [this, h] { (this->*h)(); };
        auto *b = new TButtonFlat(panMenu);
        b->setup(QStringLiteral("sbt") + suffix, caption);
        b->onClick = run;
        bar->addWidget(b);
        this->*c.button = b;
        QAction *a = makeAction(this, QStringLiteral("mnu") + suffix, caption, run);
        describeCommand(b, a, suffix); // tips and keys (commandtips.h)
        mnuRegistro->addAction(a);
        this->*c.action = a;
    }
    bar->addStretch(1);
    dbtDescricao = new TDBText(panMenu);
    dbtDescricao->setObjectName(QStringLiteral("dbtDescricao"));
    dbtDescricao->setAccessibleName(QStringLiteral("Registro atual"));
    bar->addWidget(dbtDescricao);
    dbnPadrao = new TDBNavigator(panMenu);
    dbnPadrao->setObjectName(QStringLiteral("dbnPadrao"));
    bar->addWidget(dbnPadrao);
    bar->addWidget(lblCodTela);
    lay->addWidget(panMenu);

    mnuFolhaDados = makeAction(this, QStringLiteral("mnuFolhaDados"), QStringLiteral("Folha de &Dados"),
                               [this] { mnuFolhaDadosClick(); });
    mnuFormulario = makeAction(this, QStringLiteral("mnuFormulario"), QStringLiteral("&Formulário"),
                               [this] { mnuFormularioClick(); });
    mnuExibir->addAction(mnuFolhaDados);
    mnuExibir->addAction(mnuFormulario);

    pgcPadrao = new TPageControl(this);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    pgcPadrao->setAccessibleName(QStringLiteral("Modo de exibição"));
    tshFolhaDados = pgcPadrao->addSheet(QStringLiteral("tshFolhaDados"), QStringLiteral("Folha de Dados"));
    tshFormulario = pgcPadrao->addSheet(QStringLiteral("tshFormulario"), QStringLiteral("Formulário"));
    pgcPadrao->hide();
    lay->addWidget(pgcPadrao);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("panCliente"));
    lay->addWidget(m_client, 1);

    pmnNavegar = new QMenu(this);
    pmnNavegar->setObjectName(QStringLiteral("pmnNavegar"));
    pmnNavegar->setAccessibleName(QStringLiteral("Navegar"));
    for (const NavItem &n : kNavItems) {
        const Handler h = n.handler;
        QAction *a = makeAction(this, QString::fromLatin1(n.name),
                                mensagensPadroes().Msg(QLatin1String(n.captionKey)), [this, h] { (this->*h)(); });
        pmnNavegar->addAction(a);
        this->*n.action = a;
    }

    // Key preview: the application filter sees keys before the focused control.
    qApp->installEventFilter(this);
}

TfrmPadrao::~TfrmPadrao()
{
    // Pairs with the installation at the end of the constructor. Done here, it stops key events
    // from reaching this filter while the base classes tear down the children.
    qApp->removeEventFilter(this);
}

QAction *TfrmPadrao::twinOf(const TButtonFlat *button) const
{
    for (const Command &c : kCommands)
        if (this->*c.button == button)
            return this->*c.action;
    return nullptr;
}

// Use this rather than setEnabled() on the button alone; otherwise the menu would still offer a
// command that the toolbar has greyed out. A button without a twin is simply enabled or disabled.
void TfrmPadrao::setEnabledWithTwin(TButtonFlat *button, bool on)
{
    button->setEnabled(on);
    if (QAction *a = twinOf(button))
        a->setEnabled(on);
}

// A closed dataset counts as none, so the command handlers need only one null test before they use
// the result.
ClientDataSet *TfrmPadrao::padrao() const
{
    ClientDataSet *ds = dtsPadrao->dataSet();
    return ds && ds->active() ? ds : nullptr;
}

void TfrmPadrao::sbtIncluirClick()
{
    if (ClientDataSet *ds = padrao())
        ds->insert();
}

void TfrmPadrao::sbtAlterarClick()
{
    // A dataset already in an edit or insert is left as it is; edit() is called only from the
    // browsing state.
    if (ClientDataSet *ds = padrao(); ds && !ds->editing())
        ds->edit();
}

void TfrmPadrao::sbtExcluirClick()
{
    ClientDataSet *ds = padrao();
    // Tested before the question, so the user is not asked to confirm a deletion when there is no
    // record.
    if (!ds || ds->isEmpty())
        return;
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("ExclReg"), MsgType::Confirmation, mbYes | mbNo) == mbYes)
        ds->deleteRecord();
}

void TfrmPadrao::sbtProcurarClick()
{
    if (ClientDataSet *ds = padrao())
        Procura(ds);
}

void TfrmPadrao::sbtVerificarClick() {}

void TfrmPadrao::sbtCancelarClick()
{
    ClientDataSet *ds = padrao();
    // With no edit in progress there is nothing to lose, so the confirmation is skipped as well.
    // Any answer but Yes leaves the edit open.
    if (!ds || !ds->editing())
        return;
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), MsgType::Confirmation, mbYes | mbNo) == mbYes)
        ds->cancel();
}

void TfrmPadrao::sbtConfirmarClick()
{
    if (ClientDataSet *ds = padrao(); ds && ds->editing())
        ds->post();
}

void TfrmPadrao::mnuFolhaDadosClick()
{
    pgcPadrao->SetActivePage(tshFolhaDados);
}

void TfrmPadrao::mnuFormularioClick()
{
    pgcPadrao->SetActivePage(tshFormulario);
}

// Goes through the navigator's own click method instead of moving the dataset directly, so the
// popup entries and dbnPadrao share one path. move must be a value of TDBNavigator::Button,
// because the cast does not check it.
void TfrmPadrao::navigate(int move)
{
    dbnPadrao->btnClick(TDBNavigator::Button(move));
}

void TfrmPadrao::Primeiro1Click() { navigate(TDBNavigator::nbFirst); }
void TfrmPadrao::Anterior1Click() { navigate(TDBNavigator::nbPrior); }
void TfrmPadrao::Proximo1Click() { navigate(TDBNavigator::nbNext); }
void TfrmPadrao::Ultimo1Click() { navigate(TDBNavigator::nbLast); }

void TfrmPadrao::FormKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    // Combinations with Ctrl or Alt are left alone, so shortcuts still reach the control.
    if (mods & (Qt::ControlModifier | Qt::AltModifier))
        return;
    QWidget *f = QApplication::focusWidget();
    // The focused widget may be an inner part of a control, such as an editor, so the owning kit
    // control is what gets tested. Within a grid, Enter and Esc stay with the grid.
    const bool inGrid = qobject_cast<TNewDBGrid *>(kitControlOf(f)) != nullptr;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && qobject_cast<QLineEdit *>(f) && !inGrid) {
        key = 0;
        focusNextChild();
    } else if (key == Qt::Key_Escape && !inGrid && sbtCancelar->isEnabled()) {
        // The key is cleared before the handler runs. The control therefore does not see Esc
        // whether the user confirms, declines or the handler throws.
        key = 0;
        sbtCancelarClick();
    }
}

bool TfrmPadrao::eventFilter(QObject *obj, QEvent *ev)
{
    if (ev->type() == QEvent::KeyPress && obj->isWidgetType()) {
        auto *w = static_cast<QWidget *>(obj);
        // The filter sees the events of every widget in the application. Qt offers an ignored key
        // to parent widgets in turn, so the focus test lets FormKeyDown() see it just once, and
        // the form test leaves keys of other forms to their own filters.
        if (w == QApplication::focusWidget() && formOf(w) == this) {
            auto *ke = static_cast<QKeyEvent *>(ev);
            int key = ke->key();
            // The key is swallowed when the handler cleared it, and also when it threw: a control
            // should not act on a key whose handling was abandoned. Otherwise the event goes on
            // unchanged.
            if (!guard([&] { FormKeyDown(key, ke->modifiers()); }) || key == 0)
                return true;
        }
    }
    return QWidget::eventFilter(obj, ev);
}

void TfrmPadrao::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Runs before restoreLayout(), so that grids and columns set up by FormCreate() exist when
    // their saved widths are applied.
    guard([this] { initialize(); });
    auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget());
    // The subwindow is looked up at show time because it becomes the parent only when the form is
    // placed in the MDI area. Comparing it with m_sub keeps later shows in the same subwindow from
    // connecting the signal again or resetting a layout the user has changed.
    if (sub && sub != m_sub) {
        m_sub = sub;
        restoreLayout();
        if (QMdiArea *area = sub->mdiArea()) {
            connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *w) {
                if (w && w == m_sub)
                    activated();
            });
            // The area may have activated the subwindow before it was shown.
            if (area->activeSubWindow() == sub)
                activated();
        }
    }
}

void TfrmPadrao::activated()
{
    // The guard sits inside the deferred callable, because that may run after activated() has
    // returned, when no guard of the caller would cover it.
    whenNoCallWaits(this, [this] { guard([this] { FormActivate(); }); });
}

bool TfrmPadrao::event(QEvent *e)
{
    // isWindow() is false for a form inside an MDI subwindow. There the signal connected in
    // showEvent() reports activation, so this branch serves only a form that is its own window.
    if (e->type() == QEvent::WindowActivate && isWindow())
        activated();
    return QWidget::event(e);
}

void TfrmPadrao::closeEvent(QCloseEvent *e)
{
    bool canClose = true;
    // A handler that throws makes guard() return false, which counts as a refusal. In both cases
    // nothing has been saved and FormClose() has not run.
    if (!guard([&] { FormCloseQuery(canClose); }) || !canClose) {
        e->ignore();
        return;
    }
    // Saved once closing is certain, but before FormClose(), which may change or release the
    // grids.
    saveLayout();
    // The result is ignored on purpose: past the query, an error in FormClose() is shown but does
    // not keep the window open.
    guard([this] { FormClose(); });
    QWidget::closeEvent(e);
}

namespace {

QString windowKey(const QWidget *form) { return QStringLiteral("janelas/") + form->objectName(); }
// For a form frmX with a grid grdY the key is "grades/frmX/grdY". Keys rest on object names, so
// renaming either one loses the saved state, and forms with the same name share it.
QString gridKey(const QWidget *form, const QWidget *grid)
{
    return QStringLiteral("grades/%1/%2").arg(form->objectName(), grid->objectName());
}

} // namespace

void TfrmPadrao::restoreLayout()
{
    ShellServices *sh = shellOrNull();
    // Without a shell there is nowhere to read from, and an unnamed form has no key of its own.
    // saveLayout() applies the same test.
    if (!sh || objectName().isEmpty())
        return;
    if (QWidget *frame = m_sub ? static_cast<QWidget *>(m_sub) : nullptr) {
        const QByteArray geometry = sh->uiState(windowKey(this)).toByteArray();
        if (!geometry.isEmpty())
            frame->restoreGeometry(geometry);
    }
    for (TNewDBGrid *grid : findChildren<TNewDBGrid *>()) {
        const QVariantList widths = sh->uiState(gridKey(this, grid)).toList();
        if (widths.size() != grid->model()->columnCount())
            continue; // the grid's columns changed since: its own widths stand
        for (int c = 0; c < widths.size(); ++c)
            if (widths[c].toInt() > 0)
                grid->setColumnWidth(c, widths[c].toInt());
    }
}

void TfrmPadrao::saveLayout() const
{
    ShellServices *sh = shellOrNull();
    if (!sh || objectName().isEmpty())
        return;
    if (m_sub)
        sh->setUiState(windowKey(this), m_sub->saveGeometry());
    for (TNewDBGrid *grid : findChildren<TNewDBGrid *>()) {
        QVariantList widths;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            widths << widthSetByUser(*grid, c); // 0: the column fits its values (gridcolumns.h)
        sh->setUiState(gridKey(this, grid), widths);
    }
}

void TfrmPadrao::contextMenuEvent(QContextMenuEvent *e)
{
    pmnNavegar->popup(e->globalPos());
}

// ---------------------------------------------------------------- TfrmRotiGeral

TfrmRotiGeral::TfrmRotiGeral(QWidget *parent) : QDialog(parent)
{
    buildCommon(this);
    setModal(true);
    auto *lay = new QVBoxLayout(this);
    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    grbDadosRel->setAccessibleName(QStringLiteral("Dados"));
    lay->addWidget(grbDadosRel, 1);
    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setAccessibleName(QStringLiteral("Barra de comandos"));
    auto *bar = new QHBoxLayout(panMenu);
    bar->setContentsMargins(2, 2, 2, 2);
    sbtConfirma = new TButtonFlat(panMenu);
    sbtConfirma->setup(QStringLiteral("sbtConfirma"), QStringLiteral("Confirmar"));
    sbtConfirma->onClick = [this] { sbtConfirmaClick(); };
    bar->addWidget(sbtConfirma);
    bar->addStretch(1);
    bar->addWidget(lblCodTela);
    lay->addWidget(panMenu);
}

void TfrmRotiGeral::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Re-armed on each show, so a dialog that is reused runs FormClose() at every closing, while
    // FormCreate() still runs only once.
    m_closing = false;
    guard([this] { initialize(); });
}

void TfrmRotiGeral::done(int r)
{
    if (!m_closing) {
        // accept() and reject() both end here. The flag is set before FormClose() so that a
        // handler which itself closes the dialog goes straight to QDialog::done() instead of
        // calling FormClose() again.
        m_closing = true;
        guard([this] { FormClose(); });
    }
    QDialog::done(r);
}

} // namespace kit

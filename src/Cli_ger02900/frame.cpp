// The editor's frame: tree navigation and page entry, the commands (Alterar,
// Confirmar, Cancelar, Incluir, Excluir, Verificar, Procurar), the command
// state, the tree lock and the persistence cycle. It names no page: what a
// command does on a page, and which commands a page offers, is asked of the
// page shown and the tab it shows (page.h); the catalogue says how each
// dataset is read and saved.

#include "Cli_ger02900.h"

#include "page.h"
#include "pages.h"
#include "tree.h"

#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/notices.h"
#include "kit/dialogs.h"
#include "kit/dbcontrols.h"
#include "kit/messages.h"
#include "kit/netconnection.h"
#include "kit/newdbgrid.h"
#include "kit/shell.h"
#include "protocol/catalogue.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>

using ger02900::EditorPage;
using ger02900::Stage;
using ger02900::focusedControl;
using ger02900::hasRows;

namespace {

bool editing(const kit::ClientDataSet *ds) { return ds && ds->editing(); }

// A dataset the catalogue does not list gets one shared empty spec. The static keeps the returned
// reference valid after the call and spares callers a null test on the spec; ds itself must not be
// null.
const proto::catalogue::DatasetSpec &specOf(const kit::ClientDataSet *ds)
{
    static const proto::catalogue::DatasetSpec none;
    const proto::catalogue::DatasetSpec *s = proto::catalogue::find(ds->objectName());
    return s ? *s : none;
}

// Changes the dataset's write method has not stored yet.
bool unstored(const kit::ClientDataSet *ds)
{
    return ds && !ds->editing() && ds->active() && ds->changeCount() > 0 && !specOf(ds).setMethod.isEmpty();
}

// The commands are updated when a command handler ends, also when it fails
// (a refused save leaves changes pending that Confirmar must still reach).
class CommandsAfter {
public:
    explicit CommandsAfter(TfrmParamContabil &form) : m_form(form) {}
    ~CommandsAfter() { m_form.updateCommands(); }
    CommandsAfter(const CommandsAfter &) = delete;
    CommandsAfter &operator=(const CommandsAfter &) = delete;

private:
    TfrmParamContabil &m_form;
};

} // namespace

QStringList ger02900::boundFieldProblems(const QWidget *editor, const QList<EditorPage *> &pages)
{
    QStringList problems;
    const auto where = [&](const QWidget *w) {
        for (const EditorPage *p : pages)
            if (p->widget() && p->widget()->isAncestorOf(w))
                return p->caption();
        return QStringLiteral("editor");
    };
    const auto check = [&](const QWidget *w, const kit::DataSource *src, const QString &field) {
        const kit::ClientDataSet *ds = src ? src->dataSet() : nullptr;
        if (ds && !field.isEmpty() && !ds->findField(field))
            problems << QStringLiteral("%1, %2: campo %3 de %4 inexistente")
                            .arg(where(w), w->objectName(), field, ds->objectName());
    };
    for (const kit::TNewDBGrid *grid : editor->findChildren<kit::TNewDBGrid *>())
        for (int i = 0; i < grid->columnCount(); ++i)
            check(grid, grid->dataSource(), grid->column(i).fieldName);
    for (QWidget *w : editor->findChildren<QWidget *>())
        if (const auto *bound = dynamic_cast<const kit::FieldBound *>(w))
            check(w, bound->dataSource(), bound->dataField());
    return problems;
}

QStringList ger02900::checkRules(const EditorPage &page, const TfrmParamContabil &editor)
{
    return checkRules(page, editor, [&editor](const QString &name) { return editor.control(name); });
}

// ---------------------------------------------------------------------------

QString TfrmParamContabil::activeTab(const QString &tabControl) const
{
    auto *tabs = findChild<kit::TPageControl *>(tabControl);
    if (!tabs)
        ger02900::programmerError(QStringLiteral("controle de abas %1 inexistente no editor").arg(tabControl));
    return tabs->activePage() ? tabs->activePage()->objectName() : QString();
}

QWidget *TfrmParamContabil::control(const QString &name) const
{
    // findChild takes a null name as matching any child, so without this test a rule that names no
    // control could get back an arbitrary widget.
    return name.isEmpty() ? nullptr : findChild<QWidget *>(name);
}

// An unknown caption gives nullptr, which is why the commands below test the page before using it.
EditorPage *TfrmParamContabil::page(const QString &caption) const { return m_pages.value(caption); }

EditorPage *TfrmParamContabil::shownPage() const { return page(activePageCaption()); }

QVariantList TfrmParamContabil::argumentsFor(const EditorPage &p, const QList<ger02900::Arg> &specs) const
{
    using ger02900::Arg;
    QVariantList args;
    for (const Arg &a : specs) {
        switch (a.kind) {
        case Arg::ProductLevels:
            args << productLevels();
            break;
        case Arg::EditText: {
            args << p.requiredControl<QLineEdit>(a.name)->text(); // checked when the editor was built
            break;
        }
        case Arg::CurrentField: {
            kit::ClientDataSet *ds = cds(a.name);
            args << (hasRows(ds) ? ds->fieldByName(a.field)->asString() : QString());
            break;
        }
        case Arg::FirstLetter: {
            args << p.requiredControl<QComboBox>(a.name)->currentText().left(1); // checked when the editor was built
            break;
        }
        }
    }
    return args;
}

// ---------------------------------------------------------------------------
// Rules and wiring

// Every page's rules are asked once and their names checked, and every page's
// registration (tree node, catalogue datasets and methods) with them; a rule
// naming something the editor lacks, or a page that could not be reached or
// read, is a mistake in the code, so the start stops.
void TfrmParamContabil::declareRules()
{
    QStringList problems;
    for (EditorPage *pg : std::as_const(m_pageList)) {
        pg->declare();
        problems << ger02900::checkRules(*pg, *this);
        if (kit::TPageControl *tabs = pg->tabControl())
            connect(tabs, &QTabWidget::currentChanged, this, [this] { updateCommands(); });
        const ger02900::PageRules &r = pg->declared();
        for (const QString &d : r.datasets) {
            if (m_owner.contains(d))
                problems << QStringLiteral("%1: conjunto de dados %2 já pertence a %3")
                                .arg(pg->caption(), d, m_owner.value(d)->caption());
            m_owner.insert(d, pg);
        }
        EditorPage **keeper = r.keeps == ger02900::SharedRecords::GlobalRecord   ? &m_globalRecord
                              : r.keeps == ger02900::SharedRecords::Counterparts ? &m_counterparts
                                                                                  : nullptr;
        if (keeper) {
            if (*keeper)
                problems << QStringLiteral("%1: registros compartilhados já mantidos por %2")
                                .arg(pg->caption(), (*keeper)->caption());
            *keeper = pg;
        }
    }
    // The catalogue says which page shows each dataset; the page must say so too.
    for (const QString &name : proto::catalogue::parameterDatasets()) {
        const QString page = proto::catalogue::find(name)->page;
        const EditorPage *owner = m_owner.value(name);
        if (!owner || owner->caption() != page)
            problems << QStringLiteral("%1: conjunto de dados %2 do catálogo não está entre os conjuntos da página")
                            .arg(page, name);
    }
    problems << ger02900::registrationProblems(ger02900::notebookPages(), proto::movementTree(),
                                               proto::catalogue::all());
    problems << ger02900::boundFieldProblems(this, m_pageList);
    if (!problems.isEmpty())
        qFatal("Páginas do editor incompletas ou com nomes inexistentes:\n%s",
               qPrintable(problems.join(QLatin1Char('\n'))));
}

void TfrmParamContabil::wireFrame()
{
    namespace cat = proto::catalogue;
    for (const QString &name : std::as_const(m_datasetNames)) {
        kit::ClientDataSet *ds = cds(name);
        const cat::DatasetSpec &def = specOf(ds);
        if (!def.rows.pageInserts)
            ds->beforeInsert = [](kit::ClientDataSet &) { throw kit::Abort(); };
        if (!def.rows.pageDeletes)
            ds->beforeDelete = [](kit::ClientDataSet &) { throw kit::Abort(); };
        if (!def.setMethod.isEmpty()) {
            if (def.saving.onPost)
                ds->afterPost = [this](kit::ClientDataSet &x) { persist(&x); };
            if (def.saving.onDelete)
                ds->afterDelete = [this](kit::ClientDataSet &x) { persist(&x); };
        }
        // One handler per data source: the owning page's, which composes the
        // generic one unless the page says more.
        EditorPage *owner = m_owner.value(name);
        dts(name)->onStateChange = [this, ds, owner](kit::DataSource &) {
            if (owner)
                owner->stateChanged(*ds);
            updateCommands();
        };
    }
    kit::eventsOf(treetipoMovi).onExit = [this] { treetipoMoviExit(); };
}

// ---------------------------------------------------------------------------
// Tree and page entry

void TfrmParamContabil::treetipoMoviChange(QTreeWidgetItem *node)
{
    if (!node || node->childCount() > 0)
        return; // group nodes change nothing
    if (!nbkParamContab->showPageByCaption(node->text(0), true))
        return;
    CommandsAfter after(*this);
    EditorPage *p = shownPage();
    if (!p)
        return;
    for (EditorPage *other : std::as_const(m_pageList))
        other->pageEntering(p->caption());
    pageEntry(*p, node);
}

// Leaving the tree runs Verificar's action, as the button would: not while it
// is disabled. Starting an edit disables the tree and so moves the focus off
// it; a reload then would throw the edit away.
void TfrmParamContabil::treetipoMoviExit()
{
    if (sbtVerificar->isEnabled())
        sbtVerificarClick();
}

// The entry actions of a page; true when its dataset was loaded now.
bool TfrmParamContabil::pageEntry(EditorPage &p, QTreeWidgetItem *node)
{
    const ger02900::EntryRule &r = p.declared().entry;
    if (!r.showTab.isEmpty())
        if (kit::TPageControl *tabs = p.tabControl())
            tabs->SetActivePage(tabs->page(r.showTab));
    kit::ClientDataSet *ds = r.load ? cds(r.load->dataset) : nullptr;
    bool loaded = false;
    if (ds && !ds->active()) {
        loadDataset(ds, argumentsFor(p, r.load->args));
        loaded = true;
    }
    p.entered(node);
    if (r.caption)
        bindCaption(r.caption->dataset.isEmpty() ? nullptr : dts(r.caption->dataset), r.caption->field);
    if (r.navigator)
        bindNavigator(r.navigator->isEmpty() ? nullptr : dts(*r.navigator));
    return loaded;
}

// The field name is cleared before the source changes, so the control never looks for the old
// field in the new dataset. With a null source it stays cleared.
void TfrmParamContabil::bindCaption(kit::DataSource *source, const QString &field)
{
    dbtDescricao->setDataField(QString());
    if (source) {
        dbtDescricao->setDataSource(source);
        dbtDescricao->setDataField(field);
    }
}

void TfrmParamContabil::bindNavigator(kit::DataSource *source) { dbnPadrao->setDataSource(source); }

// ---------------------------------------------------------------------------
// Alterar, Confirmar, Cancelar, Incluir, Excluir

void TfrmParamContabil::showPage(const QString &caption) { nbkParamContab->showPageByCaption(caption, false); }

void TfrmParamContabil::sbtAlterarClick()
{
    CommandsAfter after(*this);
    EditorPage *p = shownPage();
    if (!p || p->alterar())
        return;
    const ger02900::TabRules *t = p->tabRules();
    if (!t || !t->alter)
        return;
    const ger02900::AlterRule &r = *t->alter;
    if (!r.focus.isEmpty()) {
        QWidget *w = p->requiredControl(r.focus); // checked when the editor was built
        w->setFocus();
        if (auto *grid = qobject_cast<kit::TNewDBGrid *>(w); grid && !r.column.isEmpty())
            if (int col = kit::IndiceCol(grid, r.column); col >= 0)
                grid->setSelectedIndex(col);
    }
    cds(r.dataset)->edit();
}

// Runs the confirm steps of one stage: first the page's own confirm(), then the tab's posts in the
// order its rules list them. An exception from a post is not caught here, so neither the remaining
// steps nor the later stages run.
void TfrmParamContabil::confirmStage(EditorPage *p, Stage stage)
{
    if (!p)
        return;
    p->confirm(stage);
    if (const ger02900::TabRules *t = p->tabRules())
        for (const ger02900::PostStep &s : t->confirm) {
            if (s.stage != stage)
                continue;
            kit::ClientDataSet *ds = cds(s.dataset);
            // A step marked always posts whenever its dataset is open, even in browse state. Any
            // other step posts only a dataset that is being edited, so untouched ones are passed
            // over.
            if (s.always ? ds->active() : ds->editing())
                ds->post();
        }
}

// The shown page's posts, then the records kept for every page (the global
// record, then the tax counterparts), then the shown page's later posts.
void TfrmParamContabil::sbtConfirmarClick()
{
    CommandsAfter after(*this);
    EditorPage *p = shownPage();
    confirmStage(p, Stage::BeforeShared);
    if (m_globalRecord)
        m_globalRecord->confirmShared();
    if (m_counterparts)
        m_counterparts->confirmShared();
    confirmStage(p, Stage::AfterShared);
    confirmPending(p);
}

// What the shown tab's steps left: a list of the page edited on another of
// its tabs is posted (its checks run), and changes a failed save kept are
// sent again. Nothing pending stays out of Confirmar's reach.
void TfrmParamContabil::confirmPending(EditorPage *p)
{
    if (p)
        for (const QString &name : p->declared().datasets)
            if (kit::ClientDataSet *ds = cds(name); editing(ds))
                ds->post();
    for (const QString &name : proto::catalogue::parameterDatasets())
        if (kit::ClientDataSet *ds = cds(name); unstored(ds) && specOf(ds).saving.onPost)
            persist(ds);
}

void TfrmParamContabil::cancelStage(EditorPage *p, Stage stage)
{
    if (!p)
        return;
    if (const ger02900::TabRules *t = p->tabRules())
        for (const ger02900::CancelStep &s : t->cancel) {
            if (s.stage != stage)
                continue;
            // With orElse set, just one of the two datasets is cancelled. For dataset A and orElse
            // B, A is cancelled if it is being edited; otherwise B is, whether or not B is being
            // edited.
            kit::ClientDataSet *ds = cds(s.dataset);
            // Decided before either is cancelled.
            kit::ClientDataSet *target = s.orElse.isEmpty() || editing(ds) ? ds : cds(s.orElse);
            target->cancel();
        }
    // The page's own cancel() takes no stage, so it is called once, after the tab's steps of the
    // first stage.
    if (stage == Stage::BeforeShared)
        p->cancel();
}

void TfrmParamContabil::sbtCancelarClick()
{
    CommandsAfter after(*this);
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), kit::MsgType::Confirmation, kit::mbYes | kit::mbNo)
        != kit::mbYes)
        return;
    EditorPage *p = shownPage();
    cancelStage(p, Stage::BeforeShared);
    if (m_globalRecord)
        m_globalRecord->cancelShared();
    if (m_counterparts)
        m_counterparts->cancelShared();
    cancelStage(p, Stage::AfterShared);
    cancelPending();
}

// Changes a failed save kept are dropped once the user said so.
void TfrmParamContabil::cancelPending()
{
    for (const QString &name : proto::catalogue::parameterDatasets())
        if (kit::ClientDataSet *ds = cds(name); unstored(ds))
            ds->cancelUpdates();
}

void TfrmParamContabil::sbtIncluirClick()
{
    CommandsAfter after(*this);
    for (EditorPage *pg : std::as_const(m_pageList))
        if (pg->insertRow())
            return;
    kit::TfrmPadrao::sbtIncluirClick();
}

void TfrmParamContabil::sbtExcluirClick()
{
    CommandsAfter after(*this);
    bool done = false;
    for (EditorPage *pg : std::as_const(m_pageList))
        if (!done && pg->deleteRow())
            done = true;
    if (!done)
        kit::TfrmPadrao::sbtExcluirClick();
    sbtVerificarClick();
    for (EditorPage *pg : std::as_const(m_pageList))
        pg->deleted();
}

// ---------------------------------------------------------------------------
// Command state and tree lock

bool TfrmParamContabil::pending() const
{
    for (const QString &name : proto::catalogue::parameterDatasets())
        if (kit::ClientDataSet *ds = cds(name); editing(ds) || unstored(ds))
            return true;
    return false;
}

ger02900::Commands TfrmParamContabil::computedCommands() const
{
    const EditorPage *p = shownPage();
    ger02900::Commands c = p ? p->commands() : ger02900::Commands{};
    const kit::DataSource *nav = dbnPadrao->dataSource();
    if (p && p->declared().entry.navigatorNeedsRows && nav && !hasRows(nav->dataSet()))
        c.navigator = false;
    if (pending()) {
        // Whatever is pending can always be confirmed or cancelled, and
        // nothing that reloads, searches or starts another edit can drop it.
        c.confirmar = c.cancelar = true;
        c.incluir = c.alterar = c.excluir = c.procurar = c.verificar = c.navigator = false;
        c.lockTree = true;
    }
    return c;
}

void TfrmParamContabil::updateCommands()
{
    const ger02900::Commands c = computedCommands();
    ChangeButtons(c);
    treetipoMovi->setEnabled(!c.lockTree);
}

void TfrmParamContabil::ChangeButtons(const ger02900::Commands &c)
{
    setEnabledWithTwin(sbtIncluir, c.incluir);
    setEnabledWithTwin(sbtAlterar, c.alterar);
    setEnabledWithTwin(sbtExcluir, c.excluir);
    setEnabledWithTwin(sbtProcurar, c.procurar);
    setEnabledWithTwin(sbtVerificar, c.verificar);
    setEnabledWithTwin(sbtConfirmar, c.confirmar);
    setEnabledWithTwin(sbtCancelar, c.cancelar);
    btnCadAuto->setEnabled(c.cadAuto);
    mnuCadAuto->setEnabled(c.cadAuto);
    dbnPadrao->setEnabled(c.navigator);
}

void TfrmParamContabil::Habilit(bool value)
{
    if (value) {
        updateCommands();
        return;
    }
    for (kit::TButtonFlat *b : {sbtAlterar, sbtVerificar, sbtProcurar})
        setEnabledWithTwin(b, false);
}

void TfrmParamContabil::Ativa_arvore() { treetipoMovi->setEnabled(!computedCommands().lockTree); }

// ---------------------------------------------------------------------------
// Persistence

void TfrmParamContabil::persist(kit::ClientDataSet *x)
{
    const proto::catalogue::DatasetSpec &def = specOf(x);
    const proto::catalogue::SavePolicy &saving = def.saving;
    if (def.setMethod.isEmpty() || x->changeCount() == 0)
        return;
    try {
        kit::ActiveShowAvi(kit::shell().mainForm(), 1,
                           saving.waitText ? msgPadrao->Msg(QStringLiteral("Atual_Oper")) : QString());
        QVariantList args{QVariant::fromValue(x->encodedDelta())};
        kit::CheckResultServ(netParamContabil->call(def.setMethod, args), true, 0);
        kit::DeactiveShowAvi();
        const int stored = x->changeCount();
        if (!saving.mergeOnlyWhileLogging || x->logChanges())
            x->mergeChangeLog();
        // What was stored, where the person reads it after a save.
        if (const EditorPage *p = shownPage())
            kit::showStatus(QStringLiteral("Gravado: %1 registro(s) de %2").arg(stored).arg(p->caption()));
        if (!saving.cacheTable.isEmpty())
            kit::AtualizaLocalCache({saving.cacheTable});
    } catch (...) {
        kit::DeactiveShowAvi();
        if (saving.discardOnFailure)
            x->cancelUpdates();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Verificar and Procurar

void TfrmParamContabil::sbtVerificarClick()
{
    CommandsAfter after(*this);
    EditorPage *p = shownPage();
    const ger02900::TabRules *t = p ? p->tabRules() : nullptr;
    if (!t)
        return;
    for (const ger02900::ReloadRow &r : t->reload) {
        if (!r.needsFocus.isEmpty()) {
            QWidget *f = focusedControl();
            if (!f || f->objectName() != r.needsFocus)
                continue;
        }
        kit::ClientDataSet *ds = cds(r.load.dataset);
        loadDataset(ds, r.arguments ? r.arguments() : argumentsFor(*p, r.load.args));
    }
}

void TfrmParamContabil::sbtProcurarClick()
{
    CommandsAfter after(*this);
    EditorPage *p = shownPage();
    const ger02900::TabRules *t = p ? p->tabRules() : nullptr;
    if (t && !t->search.isEmpty())
        kit::Procura(cds(t->search));
}

// ---------------------------------------------------------------------------
// Navigation popup, the hidden view commands, F12 and the replication command

void TfrmParamContabil::navigate(ger02900::NavigateMove move)
{
    CommandsAfter after(*this);
    if (EditorPage *p = shownPage())
        p->navigate(move);
    auto *grid = qobject_cast<kit::TNewDBGrid *>(focusedControl());
    if (kit::ClientDataSet *ds = grid && grid->dataSource() ? grid->dataSource()->dataSet() : nullptr)
        ger02900::moveCursor(*ds, move);
}

void TfrmParamContabil::Primeiro1Click() { navigate(ger02900::NavigateMove::First); }
void TfrmParamContabil::Anterior1Click() { navigate(ger02900::NavigateMove::Prior); }
void TfrmParamContabil::Proximo1Click() { navigate(ger02900::NavigateMove::Next); }
void TfrmParamContabil::Ultimo1Click() { navigate(ger02900::NavigateMove::Last); }

void TfrmParamContabil::mnuFolhaDadosClick()
{
    CommandsAfter after(*this);
    if (EditorPage *p = shownPage())
        p->completeKeyEntry();
    if (sbtConfirmar->isEnabled())
        sbtConfirmarClick();
    pgcPadrao->SetActivePage(tshFolhaDados);
}

void TfrmParamContabil::mnuFormularioClick()
{
    CommandsAfter after(*this);
    if (EditorPage *p = shownPage())
        p->completeKeyEntry();
    if (sbtConfirmar->isEnabled())
        sbtConfirmarClick();
    pgcPadrao->SetActivePage(tshFormulario);
}

void TfrmParamContabil::FormKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    kit::TfrmPadrao::FormKeyDown(key, mods);
    if (key != Qt::Key_F12 || (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return;
    if (EditorPage *p = shownPage())
        p->keyF12();
    updateCommands();
}

void TfrmParamContabil::btnCadAutoClick()
{
    CommandsAfter after(*this);
    if (EditorPage *p = shownPage())
        p->cadastramentoAutomatico();
}

// ---------------------------------------------------------------------------
// The worklist's jump to a record

void TfrmParamContabil::showRecord(const QString &pageText, const QString &key, const QString &branch)
{
    if (pending()) {
        kit::dialogs().message(msgPadrao->Msg(QStringLiteral("EmEdicao")), kit::MsgType::Information, kit::mbOK);
        return;
    }
    CommandsAfter after(*this);
    const QStringList parts = key.split(QLatin1Char('|'));
    // A page shown under several nodes may tell them apart by the node's
    // marker, which the key's first value gives ('E' the inbound node, 1).
    const int marker = parts.value(0) == QLatin1String("E") ? 1 : 2;
    QTreeWidgetItem *node = nullptr;
    for (int i = 0; i < treetipoMovi->topLevelItemCount() && !node; ++i) {
        QTreeWidgetItem *root = treetipoMovi->topLevelItem(i);
        for (int j = 0; j < root->childCount() && !node; ++j) {
            QTreeWidgetItem *child = root->child(j);
            if (child->text(0).compare(pageText, Qt::CaseInsensitive) != 0)
                continue;
            const EditorPage *target = nullptr;
            for (const EditorPage *pg : std::as_const(m_pageList))
                if (pg->caption().compare(child->text(0), Qt::CaseInsensitive) == 0)
                    target = pg;
            if (!target || !target->declared().entry.byNodeMarker
                || child->data(0, ger02900::kStateIndexRole).toInt() == marker)
                node = child;
        }
    }
    if (!node)
        return;
    node->parent()->setExpanded(true);
    // The page's entry runs also when its node is already the current one
    // (it shows the page's first tab again).
    if (treetipoMovi->currentItem() == node)
        treetipoMoviChange(node);
    else
        treetipoMovi->setCurrentItem(node);
    EditorPage *p = shownPage();
    if (!p)
        return;
    // Leaving the tree reads the page again. With the focus left there, the
    // person's next click (Alterar) read it and the edit began on the first
    // row instead of the record shown: the focus goes into the page first.
    const bool exitReloads = treetipoMovi->hasFocus() && sbtVerificar->isEnabled();
    if (treetipoMovi->hasFocus() || focusWidget() == treetipoMovi)
        for (QWidget *w = p->widget() ? p->widget()->nextInFocusChain() : nullptr; w && p->widget()->isAncestorOf(w);
             w = w->nextInFocusChain())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    if (!exitReloads || treetipoMovi->hasFocus())
        sbtVerificarClick(); // fresh rows, as leaving the tree fetches them
    if (!p->showRecord(parts, branch))
        kit::MensErro(msgPadrao->Msg(QStringLiteral("Reg_NaoEnc")).arg(p->caption()));
}

// The editor's frame: tree navigation and page entry, the commands (Alterar,
// Confirmar, Cancelar, Incluir, Excluir, Verificar, Procurar), the command
// state, the tree lock and the persistence cycle. It names no page: what a
// command does on a page is asked of the page shown and the tab it shows
// (page.h); the catalogue says how each dataset is read and saved.

#include "Cli_ger02900.h"

#include "page.h"
#include "tree.h"

#include "kit/consiste.h"
#include "kit/dataset.h"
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

namespace {

// A null dataset counts as not editing, so the result of cds() can be passed straight in even for
// a name the editor does not have.
bool editing(const kit::ClientDataSet *ds) { return ds && ds->editing(); }
// active() is asked before isEmpty(), so a missing or closed dataset simply counts as having no
// rows.
bool hasRows(const kit::ClientDataSet *ds) { return ds && ds->active() && !ds->isEmpty(); }

// A dataset the catalogue does not list gets one shared empty spec. The static keeps the returned
// reference valid after the call and spares callers a null test on the spec; ds itself must not be
// null.
const proto::catalogue::DatasetSpec &specOf(const kit::ClientDataSet *ds)
{
    static const proto::catalogue::DatasetSpec none;
    const proto::catalogue::DatasetSpec *s = proto::catalogue::find(ds->objectName());
    return s ? *s : none;
}

} // namespace

// ---------------------------------------------------------------------------

QString TfrmParamContabil::activeTab(const QString &tabControl) const
{
    // The result is the sheet's object name, not its caption. It is empty both when no such tab
    // control exists and when it shows no sheet.
    auto *tabs = findChild<kit::TPageControl *>(tabControl);
    return tabs && tabs->activePage() ? tabs->activePage()->objectName() : QString();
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

// Turns the argument specs of a load into the values for the server call, one value per spec and
// in the same order. A missing control or an empty dataset adds an empty string instead of being
// skipped: a missing edit followed by the product levels "3" gives {"", "3"}, so the later
// arguments keep their positions.
QVariantList TfrmParamContabil::argumentsFor(const QList<ger02900::Arg> &specs) const
{
    using ger02900::Arg;
    QVariantList args;
    for (const Arg &a : specs) {
        switch (a.kind) {
        case Arg::ProductLevels:
            args << productLevels();
            break;
        case Arg::EditText: {
            auto *e = qobject_cast<QLineEdit *>(control(a.name));
            args << (e ? e->text() : QString());
            break;
        }
        case Arg::CurrentField: {
            kit::ClientDataSet *ds = cds(a.name);
            args << (hasRows(ds) ? ds->fieldByName(a.field)->asString() : QString());
            break;
        }
        case Arg::FirstLetter: {
            auto *c = qobject_cast<QComboBox *>(control(a.name));
            // Just the first character of the shown text is sent: "Saída" gives "S", and an empty
            // combo gives an empty string.
            args << (c ? c->currentText().left(1) : QString());
            break;
        }
        }
    }
    return args;
}

// Answers a rule at the moment of the call. WithRows looks at the dataset as it is now, so callers
// ask again at each state change rather than keeping the answer.
bool TfrmParamContabil::enabledBy(const ger02900::When &when) const
{
    switch (when.kind) {
    case ger02900::When::Never:
        return false;
    case ger02900::When::Always:
        return true;
    case ger02900::When::WithRows:
        return hasRows(cds(when.dataset));
    }
    return false;
}

// ---------------------------------------------------------------------------
// Rules and wiring

// Every page's rules are asked once and their names checked; a rule naming
// something the editor lacks is a mistake in the code, so the start stops.
void TfrmParamContabil::declareRules()
{
    // Problems are gathered over all pages and reported together at the end, so one start shows
    // every wrong name.
    QStringList problems;
    for (EditorPage *pg : std::as_const(m_pageList)) {
        // declare() has to come first: checkRules() and declared() work on the rules it sets up.
        pg->declare();
        problems << ger02900::checkRules(*pg, *this);
        const ger02900::PageRules &r = pg->declared();
        for (const QString &d : r.datasets) {
            if (m_owner.contains(d))
                problems << QStringLiteral("%1: conjunto de dados %2 já pertence a %3")
                                .arg(pg->caption(), d, m_owner.value(d)->caption());
            // The entry is written even after a duplicate was found, replacing the earlier owner.
            // That has no effect on a running editor, because the recorded problem stops the start
            // below.
            m_owner.insert(d, pg);
        }
        // keeper points at the member that holds the page for this kind of shared record, so the
        // block below checks and fills either member with the same code; nullptr means the page
        // keeps none.
        EditorPage **keeper = r.keeps == ger02900::SharedRecords::GlobalRecord   ? &m_globalRecord
                              : r.keeps == ger02900::SharedRecords::Counterparts ? &m_counterparts
                                                                                  : nullptr;
        if (keeper) {
            if (*keeper)
                problems << QStringLiteral("%1: registros compartilhados já mantidos por %2")
                                .arg(pg->caption(), (*keeper)->caption());
            *keeper = pg;
        }
        // Habilit() later reads this dataset to decide whether there are rows. If several pages
        // name one, the last in the page list wins.
        if (!r.habilitRows.isEmpty())
            m_habilitRows = cds(r.habilitRows);
    }
    if (!problems.isEmpty())
        qFatal("Regras de páginas do editor com nomes inexistentes:\n%s", qPrintable(problems.join(QLatin1Char('\n'))));
}

// Connects every dataset to the rules the catalogue gives it. It must run after declareRules(),
// because the owner of each dataset is looked up in m_owner now and captured in the handler; a
// page registered later would not receive its state changes.
void TfrmParamContabil::wireFrame()
{
    namespace cat = proto::catalogue;
    for (const QString &name : std::as_const(m_datasetNames)) {
        kit::ClientDataSet *ds = cds(name);
        const cat::DatasetSpec &def = specOf(ds);
        // Throwing from the before event keeps the insert from happening at all, whichever control
        // asked for it. The delete below is barred in the same way.
        if (!def.rows.pageInserts)
            ds->beforeInsert = [](kit::ClientDataSet &) { throw kit::Abort(); };
        if (!def.rows.pageDeletes)
            ds->beforeDelete = [](kit::ClientDataSet &) { throw kit::Abort(); };
        // Without a set method there is nothing to call on the server, so no saving is attached. A
        // dataset that has one but saves neither on post nor on delete waits until persist() is
        // called for it explicitly.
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
            else
                stateChangeGeneric(ds);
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
    EditorPage *p = shownPage();
    if (!p)
        return;
    // These are the rules of the tab shown before entry. pageEntry() may switch to another tab, so
    // the rules are asked again further down.
    const ger02900::TabRules *tab = p->tabRules();
    const bool search = tab && enabledBy(tab->searchOnEntry);
    // Set before the page loads, so that a state change raised by the load has the last word on
    // the search command.
    setEnabledWithTwin(sbtProcurar, search);

    // All pages are told, the one being entered included, and before its data is loaded.
    for (EditorPage *other : std::as_const(m_pageList))
        other->pageEntering(p->caption());

    if (!pageEntry(*p, node)) {
        // Nothing loaded, so no state change told the commands: they follow
        // the page's dataset as a load would have left them; the search
        // command stays as the tree's rule set it.
        const std::optional<ger02900::Load> &load = p->declared().entry.load;
        // Runs the dataset's state handler by hand. For a dataset in browse state
        // stateChangeGeneric() would switch the search command on, hence the second assignment
        // after it.
        if (load)
            if (kit::DataSource *src = dts(load->dataset); src && src->onStateChange)
                src->onStateChange(*src);
        setEnabledWithTwin(sbtProcurar, search);
    }

    // Here each mode but Never enables the command, WhileVerificar included; ChangeButtons()
    // applies the finer condition at the next state change.
    const ger02900::TabRules *shown = p->tabRules();
    const bool cadAuto = shown && shown->cadAuto != ger02900::CadAuto::Never;
    btnCadAuto->setEnabled(cadAuto);
    mnuCadAuto->setEnabled(cadAuto);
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
    // The tab is switched before loading, because state handlers fired by the load ask for the
    // rules of the tab shown.
    if (!r.showTab.isEmpty())
        if (kit::TPageControl *tabs = p.tabControl())
            tabs->SetActivePage(tabs->page(r.showTab));
    kit::ClientDataSet *ds = r.load ? cds(r.load->dataset) : nullptr;
    bool loaded = false;
    // A dataset already open keeps its rows when the page is entered again; fresh rows come from
    // Verificar, which reloads without this test.
    if (ds && !ds->active()) {
        loadDataset(ds, specOf(ds).getMethod, argumentsFor(r.load->args));
        loaded = true;
    }
    // Called after the load, so the page finds its rows in place, and before the caption and
    // navigator are bound.
    p.entered(node);
    // Three cases: no caption rule leaves the caption as it was, a rule with an empty dataset
    // clears it, and any other rule binds it. The navigator rule below works the same way.
    if (r.caption)
        bindCaption(r.caption->dataset.isEmpty() ? nullptr : dts(r.caption->dataset), r.caption->field);
    if (r.navigator) {
        kit::DataSource *nav = r.navigator->isEmpty() ? nullptr : dts(*r.navigator);
        bindNavigator(nav);
        // The generic state handler enables the navigator for any dataset in browse state, even an
        // empty one. This later step turns it off when there are no rows to move through.
        if (r.navigatorNeedsRows && nav)
            dbnPadrao->setEnabled(hasRows(nav->dataSet()));
    }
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

void TfrmParamContabil::sbtAlterarClick()
{
    EditorPage *p = shownPage();
    // A page whose alterar() returns true has handled the command itself, and the tab's rule is
    // not used.
    if (!p || p->alterar())
        return;
    const ger02900::TabRules *t = p->tabRules();
    if (!t || !t->alter)
        return;
    const ger02900::AlterRule &r = *t->alter;
    // Focus moves before the edit starts. If the tree holds it, leaving the tree runs Verificar's
    // reload while the dataset is still browsing; edit() then starts on the reloaded rows.
    if (QWidget *w = control(r.focus)) {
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
    EditorPage *p = shownPage();
    confirmStage(p, Stage::BeforeShared);
    // The shared records are confirmed whatever page is shown, even when there is none, since an
    // edit on them may have been made from another page.
    if (m_globalRecord)
        m_globalRecord->confirmShared();
    if (m_counterparts)
        m_counterparts->confirmShared();
    confirmStage(p, Stage::AfterShared);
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
    // Any answer but Yes leaves all edits as they are.
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), kit::MsgType::Confirmation, kit::mbYes | kit::mbNo)
        != kit::mbYes)
        return;
    // Follows the order of Confirmar: the page's first stage, the global record, the counterparts,
    // then the page's second stage.
    EditorPage *p = shownPage();
    cancelStage(p, Stage::BeforeShared);
    if (m_globalRecord)
        m_globalRecord->cancelShared();
    if (m_counterparts)
        m_counterparts->cancelShared();
    cancelStage(p, Stage::AfterShared);
}

void TfrmParamContabil::sbtIncluirClick()
{
    // Every page is asked in list order, not just the one shown. The first to return true has
    // inserted its row and ends the command; the base form inserts only if none did.
    for (EditorPage *pg : std::as_const(m_pageList))
        if (pg->insertRow())
            return;
    kit::TfrmPadrao::sbtIncluirClick();
}

void TfrmParamContabil::sbtExcluirClick()
{
    bool done = false;
    // Once one page has deleted, the test on done keeps deleteRow() from being called on the
    // others.
    for (EditorPage *pg : std::as_const(m_pageList))
        if (!done && pg->deleteRow())
            done = true;
    if (!done)
        kit::TfrmPadrao::sbtExcluirClick();
    // The reload runs whether a page or the base form deleted, and before deleted() tells the
    // pages, so they see the fetched rows. An exception from the delete skips both.
    sbtVerificarClick();
    for (EditorPage *pg : std::as_const(m_pageList))
        pg->deleted();
}

// ---------------------------------------------------------------------------
// Command state and tree lock

void TfrmParamContabil::ChangeButtons(bool editingNow)
{
    // Sets every command from the editing flag and the rules of the tab shown. For each pair one
    // twin is decided first and the other copies it, so the copying lines have to stay below the
    // deciding ones.
    EditorPage *p = shownPage();
    const ger02900::TabRules *t = p ? p->tabRules() : nullptr;
    mnuCancelar->setEnabled(editingNow);
    mnuConfirmar->setEnabled(editingNow);
    // An empty alterNeedsRows sets no condition. If it names a dataset without rows, Alterar stays
    // off even while nothing is being edited.
    const bool alterWithoutRows = t && !t->alterNeedsRows.isEmpty() && !hasRows(cds(t->alterNeedsRows));
    mnuAlterar->setEnabled(!alterWithoutRows && !editingNow);
    sbtProcurar->setEnabled(!editingNow && t && enabledBy(t->searchWhenIdle));
    sbtVerificar->setEnabled(!editingNow);
    sbtCancelar->setEnabled(mnuCancelar->isEnabled());
    sbtConfirmar->setEnabled(mnuConfirmar->isEnabled());
    sbtAlterar->setEnabled(mnuAlterar->isEnabled());
    mnuProcurar->setEnabled(sbtProcurar->isEnabled());
    mnuVerificar->setEnabled(sbtVerificar->isEnabled());

    // Worked out after sbtVerificar was set above, because WhileVerificar reads that button's new
    // state.
    const bool cadAuto = t
        && (t->cadAuto == ger02900::CadAuto::Always
            || (t->cadAuto == ger02900::CadAuto::WhileVerificar && sbtVerificar->isEnabled()));
    btnCadAuto->setEnabled(cadAuto);
    mnuCadAuto->setEnabled(cadAuto);
    // Paints at once instead of waiting for the event loop, so the new state shows even if a long
    // call follows.
    repaint();
}

// Switches Alterar, Verificar and Procurar together and leaves Confirmar and Cancelar alone. With
// value true and no rows in m_habilitRows, Alterar and Verificar stay off while Procurar follows
// just its tab rule. If no page named such a dataset, rows is false.
void TfrmParamContabil::Habilit(bool value)
{
    EditorPage *p = shownPage();
    const ger02900::TabRules *t = p ? p->tabRules() : nullptr;
    const bool rows = hasRows(m_habilitRows);
    sbtAlterar->setEnabled(value && rows);
    sbtVerificar->setEnabled(value && rows);
    sbtProcurar->setEnabled(value && t && enabledBy(t->searchByHabilit));
    mnuAlterar->setEnabled(sbtAlterar->isEnabled());
    mnuVerificar->setEnabled(sbtVerificar->isEnabled());
    mnuProcurar->setEnabled(sbtProcurar->isEnabled());
}

// Looks at every parameter dataset of the catalogue, not just those of the page shown, so an edit
// still open elsewhere keeps the tree locked.
void TfrmParamContabil::Ativa_arvore()
{
    bool anyEditing = false;
    for (const QString &name : proto::catalogue::parameterDatasets())
        anyEditing = anyEditing || editing(cds(name));
    treetipoMovi->setEnabled(!anyEditing);
}

void TfrmParamContabil::stateChangeGeneric(kit::ClientDataSet *x, QWidget *gridWidget, const QStringList &buttonFields)
{
    const bool ed = editing(x);
    // The two assignments here are a first setting; ChangeButtons() then applies the tab's rules
    // and may switch Procurar off again. Swapping them would lose those rules.
    setEnabledWithTwin(sbtVerificar, !ed);
    setEnabledWithTwin(sbtProcurar, !ed);
    ChangeButtons(ed);
    dbnPadrao->setEnabled(x->state() == kit::DataSetState::Browse);
    // Without a grid the cast gives null and no column is touched. Fields that are not columns of
    // this grid are skipped through the negative index.
    if (auto *grid = qobject_cast<kit::TNewDBGrid *>(gridWidget))
        for (const QString &f : buttonFields)
            if (int col = kit::IndiceCol(grid, f); col >= 0)
                grid->setColumnButton(col, ed);
    Ativa_arvore();
}

void TfrmParamContabil::setVerificarEnabled(bool on) { setEnabledWithTwin(sbtVerificar, on); }

void TfrmParamContabil::setAlterarButtonEnabled(bool on) { sbtAlterar->setEnabled(on); }

// ---------------------------------------------------------------------------
// Persistence

void TfrmParamContabil::persist(kit::ClientDataSet *x)
{
    // Sends the dataset's pending changes to the server and, once accepted, merges them into its
    // rows. It is attached to posts and deletes by wireFrame() and can also be called directly.
    const proto::catalogue::DatasetSpec &def = specOf(x);
    const proto::catalogue::SavePolicy &saving = def.saving;
    // A post that changed nothing stops here, without a server call or the waiting animation.
    if (def.setMethod.isEmpty() || x->changeCount() == 0)
        return;
    try {
        kit::ActiveShowAvi(kit::shell().mainForm(), 1,
                           saving.waitText ? msgPadrao->Msg(QStringLiteral("Atual_Oper")) : QString());
        QVariantList args{QVariant::fromValue(x->delta())};
        // The result is checked before the merge, so changes the server refused are not merged as
        // if they had been saved.
        kit::CheckResultServ(netParamContabil->call(def.setMethod, args), true, 0);
        kit::DeactiveShowAvi();
        // Without mergeOnlyWhileLogging the merge is unconditional; with it, the merge is skipped
        // when the dataset is not logging changes.
        if (!saving.mergeOnlyWhileLogging || x->logChanges())
            x->mergeChangeLog();
        if (!saving.cacheTable.isEmpty())
            kit::AtualizaLocalCache({saving.cacheTable});
    } catch (...) {
        // Hides the animation on failure too. It may be hidden already, when the local cache
        // refresh was what threw.
        kit::DeactiveShowAvi();
        // Without discardOnFailure the changes stay in the log and go out again with the next
        // persist(). The exception is passed on in both cases, so the command that posted also
        // stops.
        if (saving.discardOnFailure)
            x->cancelUpdates();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Verificar and Procurar

void TfrmParamContabil::sbtVerificarClick()
{
    EditorPage *p = shownPage();
    const ger02900::TabRules *t = p ? p->tabRules() : nullptr;
    if (!t)
        return;
    // Reloads follow the order of the rules, and each one fetches again even if its dataset is
    // open.
    for (const ger02900::ReloadRow &r : t->reload) {
        // A row with needsFocus is reloaded only while the control of that name has the focus;
        // otherwise it is skipped and the next row is tried.
        if (!r.needsFocus.isEmpty()) {
            QWidget *f = focusedControl();
            if (!f || f->objectName() != r.needsFocus)
                continue;
        }
        kit::ClientDataSet *ds = cds(r.load.dataset);
        // A rule with its own arguments function uses that; the declared argument specs serve only
        // when there is none.
        loadDataset(ds, specOf(ds).getMethod, r.arguments ? r.arguments() : argumentsFor(r.load.args));
    }
}

void TfrmParamContabil::sbtProcurarClick()
{
    EditorPage *p = shownPage();
    const ger02900::TabRules *t = p ? p->tabRules() : nullptr;
    if (t && !t->search.isEmpty())
        kit::Procura(cds(t->search));
}

// ---------------------------------------------------------------------------
// Navigation popup, the hidden view commands, F12 and the replication command

void TfrmParamContabil::navigate(ger02900::NavigateMove move)
{
    // The page moves first and the focused grid's cursor second. Both happen when both apply; if
    // the focus is not on a grid with a data source, the page alone responds.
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
    // Key entry is completed before sbtConfirmar is tested, since completing it may change whether
    // there is something to confirm. If confirming throws, the sheet is not switched.
    if (EditorPage *p = shownPage())
        p->completeKeyEntry();
    if (sbtConfirmar->isEnabled())
        sbtConfirmarClick();
    pgcPadrao->SetActivePage(tshFolhaDados);
}

void TfrmParamContabil::mnuFormularioClick()
{
    if (EditorPage *p = shownPage())
        p->completeKeyEntry();
    if (sbtConfirmar->isEnabled())
        sbtConfirmarClick();
    pgcPadrao->SetActivePage(tshFormulario);
}

void TfrmParamContabil::FormKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    // The base form sees the key first and receives it by reference, so a key it sets to zero no
    // longer counts as F12 here.
    kit::TfrmPadrao::FormKeyDown(key, mods);
    if (key != Qt::Key_F12 || (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
        return;
    if (EditorPage *p = shownPage())
        p->keyF12();
}

void TfrmParamContabil::btnCadAutoClick()
{
    if (EditorPage *p = shownPage())
        p->cadastramentoAutomatico();
}

// ---------------------------------------------------------------------------
// The worklist's jump to a record

void TfrmParamContabil::showRecord(const QString &pageText, const QString &key)
{
    // An edit open in any dataset refuses the jump, because the reload further down would throw it
    // away.
    for (kit::ClientDataSet *ds : std::as_const(m_cds))
        if (ds->editing()) {
            kit::dialogs().message(msgPadrao->Msg(QStringLiteral("EmEdicao")), kit::MsgType::Information, kit::mbOK);
            return;
        }
    // The key holds its parts separated by '|'. For an operation type, "E|101" gives {"E", "101"}:
    // the "E" selects marker 1, and a first part other than "E" selects marker 2.
    const QStringList parts = key.split(QLatin1Char('|'));
    // The operation types are filtered by the node's marker: 'E' under the
    // inbound documents, 'S' under the outbound ones.
    const bool operType = pageText.compare(QStringLiteral("Tipo de Operação"), Qt::CaseInsensitive) == 0;
    const int marker = parts.value(0) == QLatin1String("E") ? 1 : 2;
    QTreeWidgetItem *node = nullptr;
    // Only children of top-level nodes are searched. The !node conditions end both loops at the
    // first match, so node keeps it.
    for (int i = 0; i < treetipoMovi->topLevelItemCount() && !node; ++i) {
        QTreeWidgetItem *root = treetipoMovi->topLevelItem(i);
        for (int j = 0; j < root->childCount() && !node; ++j) {
            QTreeWidgetItem *child = root->child(j);
            if (child->text(0).compare(pageText, Qt::CaseInsensitive) == 0
                && (!operType || child->data(0, ger02900::kStateIndexRole).toInt() == marker))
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
    sbtVerificarClick(); // fresh rows, as leaving the tree would fetch
    // The record is looked for in the first dataset the page's rules list, so the order of that
    // list matters.
    const QString dsName = p->rules().datasets.value(0);
    kit::ClientDataSet *ds = cds(dsName);
    QStringList fields;
    QVariantList values;
    // Key fields are paired with the parts in catalogue order until either runs out. With key
    // fields A and B, "E|101" searches A for "E" and B for "101"; surplus parts are ignored.
    for (const proto::catalogue::FieldSpec &f : specOf(ds).fields)
        if (f.has(proto::catalogue::Key) && fields.size() < parts.size()) {
            fields << f.name;
            values << parts.at(fields.size() - 1);
        }
    if (!ds->locate(fields.join(QLatin1Char(';')), values))
        kit::MensErro(msgPadrao->Msg(QStringLiteral("Reg_NaoEnc")).arg(p->caption()));
    // A tax row of the worklist names the counterpart type's tab too.
    for (const proto::catalogue::CounterpartType &t : proto::catalogue::counterpartTypes())
        if (dsName == QLatin1String("cdsImposto") && parts.value(1) == t.letter)
            if (auto *tabs = findChild<kit::TPageControl *>(QStringLiteral("pgcContaContabil"))) {
                // The sheet name is the dataset name with its first three letters replaced:
                // cdsCliente leads to tshCliente.
                QWidget *tab = tabs->page(QStringLiteral("tsh") + t.dataset.mid(3));
                tabs->setCurrentWidget(tab);
            }
}

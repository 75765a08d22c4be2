#include "page_produto.h"

#include "module.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/errors.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"
#include "kit/shell.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

// For texts with accents, such as "Não há filial cadastrada.", whose source bytes are read as
// UTF-8.
QString u(const char *s) { return QString::fromUtf8(s); }

// The seven accounts in grid order (Entrada, Saída, Custo da Produção, Contra
// Prova, CMV, Ajuste, Implantação), by field, for all branches and per branch.
const QStringList kProdutoAccounts = {"CDCTBLENTRPR", "CDCTBLSAIDPR", "CDCTBLPRODPR", "CDCTBLCPROPR",
                                      "CDCTBLPRACPR", "CDCTBLAJUSPR", "CDCTBLIMPLPR"};
const QStringList kProdFiliAccounts = {"CDCTBLENTRPF", "CDCTBLSAIDPF", "CDCTBLPRODPF", "CDCTBLCPROPF",
                                       "CDCTBLPRACPF", "CDCTBLAJUSPF", "CDCTBLIMPLPF"};

const QString kHistory = QStringLiteral("CDHISTPADR");
const QString kHistoryText = QStringLiteral("DSHISTPADR");

bool editing(const kit::ClientDataSet *ds) { return ds && ds->editing(); }

} // namespace

TPageProduto::TPageProduto(EditorContext &editor) : EditorPage(editor, QStringLiteral("Produto")) {}

// Put together on each call from the current grid pointer, so it holds a usable grid only after
// build has run. The last value switches on the history column handling, which the branch grid
// leaves off.
TPageProduto::Grid TPageProduto::produto() const
{
    return {dbgProduto, ed.cds(QStringLiteral("cdsProduto")), kProdutoAccounts, true};
}

TPageProduto::Grid TPageProduto::prodFili() const
{
    return {dbgProdFili, ed.cds(QStringLiteral("cdsProdFili")), kProdFiliAccounts, false};
}

// ---------------------------------------------------------------- controls

void TPageProduto::build(QWidget *page)
{
    // The tabs have to exist before the two build methods run, because each uses its sheet as the
    // parent of its grid and layout.
    pgcProduto = buildTabs(page, QStringLiteral("pgcProduto"), caption(),
                           {{"tshProduto", "Produto"}, {"tshProdFili", "Produtos por Filial"}});
    tshProduto = pgcProduto->page(QStringLiteral("tshProduto"));
    tshProdFili = pgcProduto->page(QStringLiteral("tshProdFili"));
    buildProduto();
    buildProdFili();
}

// Columns are the product code and name, then one per account field, then optionally the history
// code and text. With seven accounts this gives 11 columns for the product grid and 9 for the
// branch grid. Code, name and history text are read-only; the history text is filled from the code
// by the search or by the history check.
kit::TNewDBGrid *TPageProduto::buildGrid(QWidget *sheet, const QString &name, const QString &dataset,
                                         const QStringList &accounts, bool history)
{
    auto *grid = new kit::TNewDBGrid(sheet);
    grid->setObjectName(name);
    kit::paintInfoTip(grid);
    grid->setShowGrid(true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->setDataSource(ed.dts(dataset));
    grid->addColumn(QStringLiteral("CDARVPROD"), {}, 100).readOnly = true;
    grid->addColumn(QStringLiteral("NMPRODUTO"), {}, 220).readOnly = true;
    for (const QString &f : accounts)
        grid->addColumn(f, {}, 100);
    if (history) {
        grid->addColumn(kHistory, {}, 50).button = true;
        grid->addColumn(kHistoryText, {}, 220).readOnly = true;
    }
    // Called once all columns have been added, so it covers the optional history pair too.
    grid->applyColumns();
    return grid;
}

void TPageProduto::buildProduto()
{
    auto *lay = new QVBoxLayout(tshProduto);
    lay->setContentsMargins(2, 2, 2, 2);
    dbgProduto = buildGrid(tshProduto, QStringLiteral("dbgProduto"), QStringLiteral("cdsProduto"), kProdutoAccounts, true);
    dbgProduto->setAccessibleName(QStringLiteral("Contas por produto"));
    lay->addWidget(dbgProduto);
}

void TPageProduto::buildProdFili()
{
    auto *lay = new QVBoxLayout(tshProdFili);
    lay->setContentsMargins(2, 2, 2, 2);

    panProdFilial = new QWidget(tshProdFili);
    panProdFilial->setObjectName(QStringLiteral("panProdFilial"));
    panProdFilial->setAccessibleName(QStringLiteral("Filial"));
    auto *row = new QHBoxLayout(panProdFilial);
    row->setContentsMargins(0, 0, 0, 0);
    lblProdFili = new QLabel(QStringLiteral("Filial"), panProdFilial);
    lblProdFili->setObjectName(QStringLiteral("lblProdFili"));
    medCdProdFilial = new kit::TMaskEdit(panProdFilial);
    medCdProdFilial->setObjectName(QStringLiteral("medCdProdFilial"));
    // Up to four digits, none of them required, so the edit can be left blank; the handlers test
    // for that with EmptyString before using the code.
    medCdProdFilial->setEditMask(QStringLiteral("9999;0; "));
    medCdProdFilial->setMaxLength(4);
    medCdProdFilial->setMaximumWidth(60);
    kit::paintInfoTip(medCdProdFilial);
    lblProdFili->setBuddy(medCdProdFilial);
    medCdProdFilial->setAccessibleName(QStringLiteral("Filial"));

    btnPesqProdFili = new kit::TBtnPesquisa(panProdFilial);
    btnPesqProdFili->setObjectName(QStringLiteral("btnPesqProdFili"));
    btnPesqProdFili->setToolTip(QStringLiteral("Pesquisar"));
    btnPesqProdFili->setAccessibleName(QStringLiteral("Pesquisar filial"));
    btnPesqProdFili->Title = QStringLiteral("Filial");
    btnPesqProdFili->EmptyError = u("Não há filial cadastrada.");
    btnPesqProdFili->FieldCodigo = QStringLiteral("CDFILIAL");
    btnPesqProdFili->FieldNome = QStringLiteral("NMFILIAL");
    // The search list comes from the shared branch lookup, which btpFilialBeforePesq opens just
    // before the search.
    btnPesqProdFili->setDataSource(ed.sharedLookups().dtsFilial);
    btnPesqProdFili->setAssociate(medCdProdFilial);

    edtNmProdFilial = new QLineEdit(panProdFilial);
    edtNmProdFilial->setObjectName(QStringLiteral("edtNmProdFilial"));
    edtNmProdFilial->setAccessibleName(QStringLiteral("Nome da filial"));
    // Display only: the name is written by the branch validation and by the search, and cleared
    // when the code changes.
    edtNmProdFilial->setEnabled(false);
    edtNmProdFilial->setFocusPolicy(Qt::NoFocus);

    row->addWidget(lblProdFili);
    row->addWidget(medCdProdFilial);
    row->addWidget(btnPesqProdFili);
    row->addWidget(edtNmProdFilial, 1);
    lay->addWidget(panProdFilial);

    dbgProdFili = buildGrid(tshProdFili, QStringLiteral("dbgProdFili"), QStringLiteral("cdsProdFili"),
                            kProdFiliAccounts, false);
    dbgProdFili->setAccessibleName(QStringLiteral("Contas por produto da filial"));
    lay->addWidget(dbgProdFili, 1);
}

PageRules TPageProduto::rules() const
{
    return {
        .entry = {.showTab = "tshProduto", .load = Load{"cdsProduto", {{Arg::ProductLevels}}},
                  .caption = Caption{"cdsProduto", "NMPRODUTO"}, .navigator = "cdsProduto",
                  .navigatorNeedsRows = true},
        .tabControl = "pgcProduto",
        .tabs = {
            {.tab = "tshProduto",
             .alter = AlterRule{.dataset = "cdsProduto", .focus = "dbgProduto"},
             .confirm = {{"cdsProduto"}},
             .cancel = {{"cdsProduto"}},
             .reload = {{.load = {"cdsProduto", {{Arg::ProductLevels}}}}},
             .search = "cdsProduto",
             .searchWhen = always()},
            {.tab = "tshProdFili",
             .alter = AlterRule{.dataset = "cdsProdFili", .focus = "dbgProdFili"},
             .confirm = {{"cdsProdFili"}},
             .cancel = {{"cdsProdFili"}},
             .reload = {{.load = {"cdsProdFili", {{Arg::EditText, "medCdProdFilial"}}}}},
             .search = "cdsProdFili",
             .searchWhen = withRows("cdsProdFili"),
             .alterNeedsRows = "cdsProdFili",
             .cadAuto = CadAuto::Always},
        },
        .datasets = {"cdsProduto", "cdsProdFili"},
    };
}

Commands TPageProduto::commands() const
{
    Commands c = standardCommands();
    // The branch's rows are read again only for a branch that was checked.
    if (pgcProduto->activePage() == tshProdFili && !m_branchChecked)
        c.verificar = false;
    return c;
}

// A branch's own row: the branch tab with the code entered as a person types
// it, then its check and its rows as leaving the code for the grid runs them.
bool TPageProduto::showRecord(const QStringList &key, const QString &branch)
{
    if (branch.isEmpty())
        return EditorPage::showRecord(key, branch);
    pgcProduto->SetActivePage(tshProdFili);
    pgcProdutoChange();
    if (medCdProdFilial->isEnabled() && medCdProdFilial->text() != branch) {
        medCdProdFilial->setText(branch);
        medCdProdFilialExit();
        loadProdFili();
    }
    // A module bound to another branch does not show this one's rows.
    kit::ClientDataSet *rows = prodFili().ds;
    if (medCdProdFilial->text() != branch)
        return false;
    return rows->active() && rows->locate(QStringLiteral("CDPRODUTO"), QVariantList{key.value(0)});
}

// ---------------------------------------------------------------- wiring

void TPageProduto::wire()
{
    pgcProduto->onChange = [this] { pgcProdutoChange(); };

    dbgProduto->onColExit = [this] { dbgProdutoColExit(); };
    dbgProduto->onEditButtonClick = [this] { dbgProdutoEditButtonClick(); };
    // A double click does the same as the cell button, which also gives the account columns a way
    // to the search although they have no button of their own.
    dbgProduto->onDblClick = [this] { dbgProdutoEditButtonClick(); };
    dbgProduto->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { dbgProdutoKeyDown(key, mods); };
    ed.cds(QStringLiteral("cdsProduto"))->beforePost = [this](kit::ClientDataSet &) { cdsProdutoBeforePost(); };

    dbgProdFili->onColExit = [this] { dbgProdFiliColExit(); };
    dbgProdFili->onEditButtonClick = [this] { dbgProdFiliEditButtonClick(); };
    dbgProdFili->onDblClick = [this] { dbgProdFiliEditButtonClick(); };
    dbgProdFili->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { dbgProdFiliKeyDown(key, mods); };
    dbgProdFili->onEnter = [this] { dbgProdFiliEnter(); };
    ed.cds(QStringLiteral("cdsProdFili"))->beforePost = [this](kit::ClientDataSet &) { cdsProdFiliBeforePost(); };

    medCdProdFilial->onChange = [this] { medCdProdFilialChange(); };
    medCdProdFilial->onExit = [this] { medCdProdFilialExit(); };
    // The branch list is opened before the search; the code and name are copied back after it.
    btnPesqProdFili->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { btpFilialBeforePesq(proceed); };
    btnPesqProdFili->onAfterPesq = [this](kit::TBtnPesquisa &) { btnPesqProdFiliAfterPesq(); };
    trackPanelEntry();
}

// The branch panel runs its enter handler when the focus comes into it from
// another control of the editor (a search list or a message box in between
// is no entry).
void TPageProduto::trackPanelEntry()
{
    kit::trackContainer(panProdFilial, this, {.onEnter = [this](const kit::FocusMove &) { panProdFilialEnter(); }});
}

// The rules list just two datasets for this page, so whatever is not cdsProduto is taken as
// cdsProdFili.
void TPageProduto::stateChanged(kit::ClientDataSet &ds)
{
    if (&ds == produto().ds)
        dtsProdutoStateChange();
    else
        dtsProdFiliStateChange();
}

// ---------------------------------------------------------------- tabs

void TPageProduto::pgcProdutoChange()
{
    if (pgcProduto->activePage() == tshProduto) {
        kit::ClientDataSet *ds = produto().ds;
        // A row being edited stays as typed: the tab is only left and entered
        // again, and Confirmar or Cancelar ends the edit.
        if (!editing(ds))
            ed.loadDataset(ds, {ed.productLevels()});
        kit::DataSource *src = ed.dts(ds->objectName());
        ed.bindCaption(src, QStringLiteral("NMPRODUTO"));
        ed.bindNavigator(src);
        return;
    }
    if (pgcProduto->activePage() != tshProdFili)
        return;
    kit::ClientDataSet *rows = prodFili().ds;
    if (editing(rows) || (rows->active() && rows->changeCount() > 0)) {
        // The branch's rows are still edited (or hold a change not saved):
        // the branch and its rows stay as they are, only bound again.
        kit::DataSource *src = ed.dts(rows->objectName());
        ed.bindCaption(src, QStringLiteral("NMPRODUTO"));
        ed.bindNavigator(src);
        return;
    }
    const bool bound = kit::ModuFili();
    if (bound)
        medCdProdFilial->setText(kit::FiliProc());
    else
        medCdProdFilial->clear();
    for (QWidget *w : {static_cast<QWidget *>(medCdProdFilial), static_cast<QWidget *>(btnPesqProdFili),
                       static_cast<QWidget *>(lblProdFili)})
        w->setEnabled(!bound);
    if (kit::EmptyString(medCdProdFilial->text())) {
        medCdProdFilial->setFocus(Qt::OtherFocusReason);
        return;
    }
    medCdProdFilialExit();
    dbgProdFiliEnter();
}

// ---------------------------------------------------------------- branch code

void TPageProduto::medCdProdFilialChange()
{
    edtNmProdFilial->clear();
    prodFili().ds->close();
    m_branchChecked = false;
    ed.commandsChanged();
}

// Normalises the code on screen to the four-character form, looks it up and shows the branch name.
// An unknown code puts the focus back on the edit, blanks the name and reports Filial_Inf; the
// name is read from the query only when a row was found.
void TPageProduto::validateBranch()
{
    const QString code = kit::Ajusta(medCdProdFilial->text(), 4);
    // Written back only when it differs, since a change of the text is what clears the name and
    // closes the rows in medCdProdFilialChange.
    if (medCdProdFilial->text() != code)
        medCdProdFilial->setText(code);
    kit::TADOIBQuery *q = ed.sharedLookups().qryValidFilial;
    // Closed first so that the new parameter takes effect when the query opens.
    q->Close();
    q->ParamByName(QStringLiteral("P_FILIAL")).setAsString(code);
    q->Open();
    if (q->IsEmpty()) {
        medCdProdFilial->setFocus(Qt::OtherFocusReason);
        edtNmProdFilial->clear();
        kit::MensErro(ed.messages().Msg(QStringLiteral("Filial_Inf")));
    }
    edtNmProdFilial->setText(q->fieldByName(QStringLiteral("NMFILIAL"))->asString());
}

void TPageProduto::medCdProdFilialExit()
{
    if (kit::EmptyString(medCdProdFilial->text()))
        return;
    validateBranch();
    m_branchChecked = true;
    ed.commandsChanged();
}

// The proceed flag is left untouched, so the search goes on with the freshly opened list.
void TPageProduto::btpFilialBeforePesq(bool &) { ed.sharedLookups().openBranchList(); }

void TPageProduto::btnPesqProdFiliAfterPesq()
{
    kit::TADOIBQuery *q = ed.sharedLookups().qryFilial;
    // Code before name: the change handler of the code clears the name, so the opposite order
    // could lose it.
    medCdProdFilial->setText(q->fieldByName(QStringLiteral("CDFILIAL"))->asString());
    edtNmProdFilial->setText(q->fieldByName(QStringLiteral("NMFILIAL"))->asString());
}

void TPageProduto::panProdFilialEnter()
{
    prodFili().ds->close();
}

void TPageProduto::dbgProdFiliEnter() { loadProdFili(); }

void TPageProduto::loadProdFili()
{
    // Rows being edited, or holding a change not saved, are not read again:
    // Confirmar or Cancelar ends them.
    kit::ClientDataSet *rows = prodFili().ds;
    if (editing(rows) || (rows->active() && rows->changeCount() > 0))
        return;
    const QString code = medCdProdFilial->text();
    if (kit::EmptyString(code)) {
        medCdProdFilial->setFocus(Qt::OtherFocusReason);
        kit::MensErro(ed.messages().Msg(QStringLiteral("Filial_Inv")));
    }
    kit::ClientDataSet *ds = prodFili().ds;
    ed.loadDataset(ds, {code});
    if (ds->isEmpty()) {
        ed.bindCaption(nullptr, {});
        medCdProdFilial->setFocus(Qt::OtherFocusReason);
        kit::MensErro(ed.messages().Msg(QStringLiteral("Produto_Emp")));
    }
    kit::DataSource *src = ed.dts(ds->objectName());
    ed.bindCaption(src, QStringLiteral("NMPRODUTO"));
    ed.bindNavigator(src);
}

// ---------------------------------------------------------------- grids

void TPageProduto::dbgProdutoColExit() { colExit(produto()); }
void TPageProduto::dbgProdFiliColExit() { colExit(prodFili()); }
void TPageProduto::dbgProdutoEditButtonClick() { editButtonClick(produto()); }
void TPageProduto::dbgProdFiliEditButtonClick() { editButtonClick(prodFili()); }
void TPageProduto::cdsProdutoBeforePost() { beforePost(produto()); }
void TPageProduto::cdsProdFiliBeforePost() { beforePost(prodFili()); }
void TPageProduto::dtsProdutoStateChange() { stateChange(produto()); }

// Runs the common state handling, then locks or unlocks the branch panel.
void TPageProduto::dtsProdFiliStateChange()
{
    const Grid g = prodFili();
    stateChange(g);
    // The branch cannot change while one of its rows is edited.
    panProdFilial->setEnabled(!editing(g.ds));
}

void TPageProduto::dbgProdutoKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    // Ctrl+Delete is the usual record delete of a DBGrid; setting the key to 0 drops it. Delete
    // without Ctrl passes through and still clears text in a cell.
    if (key == Qt::Key_Delete && (mods & Qt::ControlModifier))
        key = 0;
}

void TPageProduto::dbgProdFiliKeyDown(int &key, Qt::KeyboardModifiers mods) { dbgProdutoKeyDown(key, mods); }

void TPageProduto::checkAccount(const Grid &g, const QString &field, const QString &shown)
{
    if (!kit::EmptyString(shown))
        ed.sharedLookups().requireAccount(g.ds->fieldByName(field)->asString(), {g.grid});
}

// When the history code is refused, the focus returns to the grid and the exception goes on, so a
// post in progress stops. A blank code passes but also blanks the text, so no description stays
// behind from an earlier code.
void TPageProduto::checkHistory(const Grid &g)
{
    try {
        ed.Vd_HistPadr(g.ds);
    } catch (...) {
        g.grid->setFocus(Qt::OtherFocusReason);
        throw;
    }
    kit::Field *code = g.ds->fieldByName(kHistory);
    if (kit::EmptyString(code->asString()))
        g.ds->fieldByName(kHistoryText)->setAsString(QString());
}

// Checks the column being left, and only while the row is edited, so moving through unchanged rows
// costs no lookup. Product code and name fall through both tests.
void TPageProduto::colExit(const Grid &g)
{
    const kit::Field *f = g.grid->selectedField();
    if (!editing(g.ds) || !f)
        return;
    const QString name = f->fieldName();
    if (isAccount(g, name))
        checkAccount(g, name, f->asString());
    else if (g.history && name == kHistory)
        checkHistory(g);
}

// Only the column under the cursor: the others were checked when left.
void TPageProduto::beforePost(const Grid &g)
{
    const kit::Field *f = g.grid->selectedField();
    if (editing(g.ds) && f) {
        const QString name = f->fieldName();
        if (isAccount(g, name))
            checkAccount(g, name, g.grid->GridText());
        else if (g.history && name == kHistory)
            checkHistory(g);
    }
    requireChangedAccounts(g.grid, g.accounts);
    ed.IsNull(g.ds);
}

void TPageProduto::editButtonClick(const Grid &g)
{
    const kit::Field *f = g.grid->selectedField();
    if (!f)
        return;
    const QString name = f->fieldName();
    const bool account = isAccount(g, name);
    if ((!account && !(g.history && name == kHistory)) || !hasRows(g.ds))
        return; // an empty grid offers nothing to fill
    data::SharedLookups &lk = ed.sharedLookups();
    if (account) {
        if (g.ds->state() == kit::DataSetState::Browse)
            g.ds->edit();
        if (const std::optional<data::Account> chosen = lk.pesquisarConta(ed.messages()))
            g.ds->fieldByName(name)->setAsString(chosen->code);
        return;
    }
    const std::optional<data::History> chosen = lk.pesquisarHistorico(ed.messages());
    if (!chosen)
        return;
    if (g.ds->state() == kit::DataSetState::Browse)
        g.ds->edit();
    g.ds->fieldByName(kHistory)->setAsString(chosen->code);
    g.ds->fieldByName(kHistoryText)->setAsString(chosen->description);
}

void TPageProduto::stateChange(const Grid &g) { showColumnButtons(g.grid, g.accounts, editing(g.ds)); }

// ---------------------------------------------------------------- automatic registration

void TPageProduto::cadastramentoAutomatico()
{
    if (kit::EmptyString(medCdProdFilial->text())) {
        medCdProdFilial->setFocus(Qt::OtherFocusReason);
        kit::MensErro(ed.messages().Msg(QStringLiteral("filial_inv")));
    }
    // The command is offered while a row is edited; the reload afterwards
    // would throw that edit away, so it is saved first (its checks run).
    kit::ClientDataSet *ds = prodFili().ds;
    if (editing(ds))
        ds->post();
    CriaContaAutomatica(medCdProdFilial->text(), edtNmProdFilial->text());
    ed.loadDataset(ds, {medCdProdFilial->text()});
}

EditorPage *makePageProduto(EditorContext &editor, const QString &) { return new TPageProduto(editor); }

} // namespace ger02900

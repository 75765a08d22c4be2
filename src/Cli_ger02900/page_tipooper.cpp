#include "page_tipooper.h"

#include "tree.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"
#include "kit/shell.h"

#include <QHeaderView>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

// One grid column, in grid order, titled as the field catalogue says. A pick
// list names the message keys of its words; each word stores its first letter.
struct ColumnDef {
    const char *field;
    int width = -1;
    bool readOnly = false;
    bool button = false; // ellipsis from the start (else only while editing, for accounts)
    // Unused entries stay null and are skipped when the grid is built, so a column without keys
    // gets an empty pick list.
    const char *pick[2] = {};
    bool centred = false;
};

// CDCTBLTPOPERCMV carries its ellipsis permanently, whereas the other two accounts have none here
// because they get it from the edit button list below. A column belongs in one of the two places,
// not both.
const ColumnDef kTipoOperColumns[] = {
    {.field = "IDENTRSAIDOP", .width = 60, .readOnly = true, .centred = true},
    {.field = "CDTIPOOPER", .width = 35, .readOnly = true},
    {.field = "NMTIPOOPER", .width = 180, .readOnly = true},
    {.field = "CDCONTFORCLI", .width = 135},
    {.field = "CDCONTPROD", .width = 110},
    {.field = "CDCTBLTPOPERCMV", .width = 110, .button = true},
    {.field = "IDCONTABOPER", .width = 82, .pick = {"S", "N"}, .centred = true},
    {.field = "IDDTCONTAB", .width = 128, .pick = {"M", "E"}},
    {.field = "CDHISTPADR", .width = 45, .button = true},
    {.field = "DSHISTPADR", .width = 200, .readOnly = true},
    {.field = "CDREFLOTECTBTO", .width = 100},
};

// Neither account sets a button here: both are in the product edit button list and show the
// ellipsis while a product row is being edited.
const ColumnDef kProdutoColumns[] = {
    {.field = "CDARVPROD", .width = 110, .readOnly = true},
    {.field = "NMPRODUTO", .width = 260, .readOnly = true},
    {.field = "CDCTBLPRODTO", .width = 130},
    {.field = "CDCTBPRTPOPECMV", .width = 130},
};

// Account columns, in the order a post checks the selected one.
constexpr std::initializer_list<const char *> kTipoOperAccounts = {"CDCONTPROD", "CDCTBLTPOPERCMV", "CDCONTFORCLI"};
constexpr std::initializer_list<const char *> kProdutoAccounts = {"CDCTBLPRODTO", "CDCTBPRTPOPECMV"};

QStringList names(std::initializer_list<const char *> fields)
{
    QStringList out;
    for (const char *f : fields)
        out << QLatin1String(f);
    return out;
}
// Columns whose ellipsis shows only while their dataset is edited.
const QStringList kTipoOperEditButtons = {QStringLiteral("CDCONTFORCLI"), QStringLiteral("CDCONTPROD")};
const QStringList kProdutoEditButtons = {QStringLiteral("CDCTBLPRODTO"), QStringLiteral("CDCTBPRTPOPECMV")};
// Columns whose values are picked, never typed.
constexpr std::initializer_list<const char *> kCodedColumns = {"IDCONTABOPER", "IDDTCONTAB"};

// A null field means that no column is selected, and counts as no match. Names are compared
// without regard to case.
bool isAnyOf(const kit::Field *f, std::initializer_list<const char *> names)
{
    if (!f)
        return false;
    for (const char *n : names)
        if (f->fieldName().compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Ctrl+Delete removes no row from either grid.
void swallowCtrlDelete(int &key, Qt::KeyboardModifiers mods)
{
    // A zero key tells the grid that the key has been dealt with. Delete without Ctrl goes through
    // unchanged.
    if (key == Qt::Key_Delete && (mods & Qt::ControlModifier))
        key = 0;
}

kit::TNewDBGrid *buildGrid(QWidget *sheet, const QString &name, const QString &accessibleName, kit::DataSource *src,
                           const kit::TMessages &msgs, const ColumnDef *begin, const ColumnDef *end, bool resizable)
{
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *grid = new kit::TNewDBGrid(sheet);
    grid->setObjectName(name);
    grid->setAccessibleName(accessibleName);
    grid->setShowGrid(true);
    grid->horizontalHeader()->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
    grid->horizontalHeader()->setSectionsMovable(false);
    // The source is also what the column titles are looked up from.
    grid->setDataSource(src);
    for (const ColumnDef *c = begin; c != end; ++c) {
        kit::GridColumn &col = grid->addColumn(QLatin1String(c->field), gridTitle(src, QLatin1String(c->field)), c->width);
        col.readOnly = c->readOnly;
        col.button = c->button;
        for (const char *key : c->pick)
            if (key)
                col.pickList << msgs.Msg(QLatin1String(key));
        if (c->centred)
            col.alignment = Qt::AlignCenter;
    }
    // Comes after the loop because the read-only, button, pick list and alignment settings are
    // filled in after each column is added.
    grid->applyColumns();
    layout->addWidget(grid);
    return grid;
}

// Runs load under the wait animation with text.
template <class F> void underWait(const QString &text, F &&load)
{
    // The animation has to be closed on both paths: if the load throws, it is taken down first and
    // the error then goes on to the caller.
    kit::ActiveShowAvi(kit::shell().mainForm(), 1, text);
    try {
        load();
    } catch (...) {
        kit::DeactiveShowAvi();
        throw;
    }
    kit::DeactiveShowAvi();
}

} // namespace

TPageTipoOper::TPageTipoOper(EditorContext &editor) : EditorPage(editor, QStringLiteral("Tipo de Operação")) {}

void TPageTipoOper::build(QWidget *page)
{
    // Both datasets are fetched here because the wiring and the handlers use these pointers
    // without testing them for null.
    cdsTipoOper = ed.cds(QStringLiteral("cdsTipoOper"));
    cdsCtbPrdTpOper = ed.cds(QStringLiteral("cdsCtbPrdTpOper"));
    pgcTipoOper = buildTabs(page, QStringLiteral("pgcTipoOper"), caption(),
                            {{"tshTpOperPadrao", "Tipo Operação"}, {"tshTpOperProduto", "Produto"}});
    dbgTipoOper = buildGrid(pgcTipoOper->page(QStringLiteral("tshTpOperPadrao")), QStringLiteral("dbgTipoOper"),
                            QStringLiteral("Tipos de operação"), ed.dts(QStringLiteral("cdsTipoOper")), ed.messages(),
                            std::begin(kTipoOperColumns), std::end(kTipoOperColumns), true);
    dbgTpOperProd = buildGrid(pgcTipoOper->page(QStringLiteral("tshTpOperProduto")), QStringLiteral("dbgTpOperProd"),
                              QStringLiteral("Contas dos produtos do tipo de operação"),
                              ed.dts(QStringLiteral("cdsCtbPrdTpOper")), ed.messages(), std::begin(kProdutoColumns),
                              std::end(kProdutoColumns), false);
}

PageRules TPageTipoOper::rules() const
{
    // Both tabs post the products first and cancel the products when they
    // are edited, else the types.
    const QList<PostStep> confirm = {{"cdsCtbPrdTpOper"}, {"cdsTipoOper"}};
    const QList<CancelStep> cancel = {{.dataset = "cdsCtbPrdTpOper", .orElse = "cdsTipoOper"}};
    return {
        .entry = {.showTab = "tshTpOperPadrao", .load = Load{"cdsTipoOper"},
                  .caption = Caption{"cdsTipoOper", "NMTIPOOPER"}, .navigator = "cdsTipoOper",
                  .byNodeMarker = true},
        .tabControl = "pgcTipoOper",
        .tabs = {
            {.tab = "tshTpOperProduto",
             .alter = AlterRule{.dataset = "cdsCtbPrdTpOper", .focus = "dbgTpOperProd", .column = "CDCTBLPRODTO"},
             .confirm = confirm,
             .cancel = cancel,
             .reload = {{.load = {"cdsCtbPrdTpOper",
                                  {{Arg::CurrentField, "cdsTipoOper", "IDENTRSAIDOP"},
                                   {Arg::CurrentField, "cdsTipoOper", "CDTIPOOPER"},
                                   {Arg::ProductLevels}}}}},
             .search = "cdsCtbPrdTpOper",
             .searchWhen = withRows("cdsCtbPrdTpOper")},
            {.alter = AlterRule{.dataset = "cdsTipoOper", .focus = "dbgTipoOper"},
             .confirm = confirm,
             .cancel = cancel,
             .reload = {{.load = {"cdsTipoOper"}}},
             .search = "cdsTipoOper",
             .searchWhen = always()},
        },
        .datasets = {"cdsTipoOper", "cdsCtbPrdTpOper"},
    };
}

void TPageTipoOper::wire()
{
    pgcTipoOper->onChange = [this] { pgcTipoOperChange(); };

    cdsTipoOper->afterScroll = [this](kit::ClientDataSet &) { cdsTipoOperAfterScroll(); };
    cdsTipoOper->beforePost = [this](kit::ClientDataSet &) { cdsTipoOperBeforePost(); };
    cdsTipoOper->fieldByName(QStringLiteral("CDHISTPADR"))->onChange = [this](kit::Field &) {
        cdsTipoOperCDHISTPADRChange();
    };
    cdsTipoOper->fieldByName(QStringLiteral("IDENTRSAIDOP"))->onGetText = [](const kit::Field &f, bool) {
        return f.asString() == QLatin1String("E") ? QStringLiteral("Entrada") : QStringLiteral("Saída");
    };
    cdsTipoOper->fieldByName(QStringLiteral("IDCONTABOPER"))->onGetText = [this](const kit::Field &f, bool) {
        const QString v = f.asString();
        if (v.isEmpty())
            return ed.messages().Msg(QStringLiteral("S"));
        return v == QLatin1String("S") || v == QLatin1String("N") ? ed.messages().Msg(v) : QString();
    };
    cdsTipoOper->fieldByName(QStringLiteral("IDDTCONTAB"))->onGetText = [this](const kit::Field &f, bool) {
        const QString v = f.asString();
        return v == QLatin1String("M") || v == QLatin1String("E") ? ed.messages().Msg(v) : QString();
    };

    dbgTipoOper->onColExit = [this] { dbgTipoOperColExit(); };
    dbgTipoOper->onEditButtonClick = [this] { dbgTipoOperEditButtonClick(); };
    dbgTipoOper->onDblClick = [this] { dbgTipoOperEditButtonClick(); };
    dbgTipoOper->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { dbgTipoOperKeyDown(key, mods); };
    dbgTipoOper->onKeyPress = [this](QChar &key) { dbgTipoOperKeyPress(key); };

    cdsCtbPrdTpOper->beforePost = [this](kit::ClientDataSet &) { cdsCtbPrdTpOperBeforePost(); };
    cdsCtbPrdTpOper->afterCancel = [this](kit::ClientDataSet &) { cdsCtbPrdTpOperAfterCancel(); };
    dbgTpOperProd->onColExit = [this] { dbgTpOperProdColExit(); };
    dbgTpOperProd->onEditButtonClick = [this] { dbgTpOperProdEditButtonClick(); };
    dbgTpOperProd->onDblClick = [this] { dbgTpOperProdEditButtonClick(); };
    dbgTpOperProd->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { dbgTpOperProdKeyDown(key, mods); };
}

// The page serves more than one tree node, told apart by the number stored on the node: 1 shows
// inbound types, and another number or no node at all shows outbound ones.
void TPageTipoOper::entered(QTreeWidgetItem *node)
{
    const bool entrada = node && node->data(0, kStateIndexRole).toInt() == 1;
    // Filtering is off while the expression changes, so the new condition takes effect in one step
    // when it is turned on again.
    cdsTipoOper->setFiltered(false);
    cdsTipoOper->setFilter(entrada ? QStringLiteral("IDENTRSAIDOP ='E'") : QStringLiteral("IDENTRSAIDOP ='S'"));
    cdsTipoOper->setFiltered(true);
}

void TPageTipoOper::stateChanged(kit::ClientDataSet &ds)
{
    if (&ds == cdsTipoOper)
        showColumnButtons(dbgTipoOper, kTipoOperEditButtons, cdsTipoOper->editing());
    else
        showColumnButtons(dbgTpOperProd, kProdutoEditButtons, cdsCtbPrdTpOper->editing());
}

bool TPageTipoOper::productTabShown() const { return shownTab() == QLatin1String("tshTpOperProduto"); }

// A list being edited is not read again: the read would throw the edit away.
// A list being edited, or holding a change not saved, is not read again.
static bool keepsChanges(const kit::ClientDataSet *ds) { return ds->editing() || (ds->active() && ds->changeCount() > 0); }

void TPageTipoOper::loadProducts()
{
    if (keepsChanges(cdsCtbPrdTpOper))
        return;
    const bool rows = cdsTipoOper->active() && !cdsTipoOper->isEmpty();
    const auto current = [&](const char *f) {
        return rows ? cdsTipoOper->fieldByName(QLatin1String(f))->asString() : QString();
    };
    ed.loadDataset(cdsCtbPrdTpOper,
                   {current("IDENTRSAIDOP"), current("CDTIPOOPER"), ed.productLevels()});
}

void TPageTipoOper::loadTypes()
{
    if (!keepsChanges(cdsTipoOper))
        ed.loadDataset(cdsTipoOper);
}

// Each change of tab reads the list of the tab now shown, so products skipped while their tab was
// hidden are fetched here. The same wait text serves both loads.
void TPageTipoOper::pgcTipoOperChange()
{
    const QString text = ed.messages().Msg(QStringLiteral("TpOp_Prod"));
    if (productTabShown())
        underWait(text, [this] { loadProducts(); });
    else
        underWait(text, [this] { loadTypes(); });
}

void TPageTipoOper::cdsTipoOperAfterScroll()
{
    // The products follow the type row only while they can be seen. Without the two tests,
    // scrolling the types on their own tab, or a scroll while another page is active, would send a
    // server request for each row passed.
    if (productTabShown() && ed.activePageCaption() == caption())
        loadProducts();
}

// Serves as test and lookup at once: the selected field if it is one of those named, else null.
kit::Field *TPageTipoOper::selectedOf(kit::TNewDBGrid *grid, std::initializer_list<const char *> fields) const
{
    kit::Field *f = grid->selectedField();
    return isAnyOf(f, fields) ? f : nullptr;
}

void TPageTipoOper::Vd_ContaGrid(kit::TNewDBGrid *grid, kit::Field *field)
{
    ed.sharedLookups().requireAccount(field->asString(), {grid, field->fieldName()});
}

void TPageTipoOper::cdsTipoOperBeforePost()
{
    if (kit::Field *f = selectedOf(dbgTipoOper, kTipoOperAccounts))
        Vd_ContaGrid(dbgTipoOper, f);
    requireChangedAccounts(dbgTipoOper, names(kTipoOperAccounts));
    ed.Vd_HistPadr(cdsTipoOper);
    kit::Field *contab = cdsTipoOper->fieldByName(QStringLiteral("IDCONTABOPER"));
    if (contab->asString().isEmpty())
        contab->setAsString(QStringLiteral("S"));
}

void TPageTipoOper::cdsTipoOperCDHISTPADRChange()
{
    // The description belongs to the old code and would be wrong beside the new one. Outside an
    // edit the row is left alone.
    if (cdsTipoOper->editing())
        cdsTipoOper->fieldByName(QStringLiteral("DSHISTPADR"))->setAsString(QString());
}

void TPageTipoOper::dbgTipoOperColExit()
{
    // Browsing past a row triggers no check, so old data with a bad account can still be viewed.
    if (!cdsTipoOper->editing())
        return;
    if (kit::Field *f = selectedOf(dbgTipoOper, kTipoOperAccounts))
        Vd_ContaGrid(dbgTipoOper, f);
    // Runs whichever column is left, not just the history.
    ed.Vd_HistPadr(cdsTipoOper);
}

void TPageTipoOper::searchAccount(kit::TNewDBGrid *grid, kit::Field *field)
{
    data::SharedLookups &lk = ed.sharedLookups();
    const std::optional<data::Account> chosen = lk.pesquisarConta(ed.messages());
    if (!chosen)
        return;
    kit::ClientDataSet *ds = field->dataSet();
    if (ds->state() == kit::DataSetState::Browse)
        ds->edit();
    field->setAsString(chosen->code);
    grid->viewport()->update();
}

void TPageTipoOper::dbgTipoOperEditButtonClick()
{
    if (!cdsTipoOper->active() || cdsTipoOper->isEmpty())
        return;
    if (kit::Field *f = selectedOf(dbgTipoOper, kTipoOperAccounts)) {
        searchAccount(dbgTipoOper, f);
        return;
    }
    kit::Field *f = selectedOf(dbgTipoOper, {"CDHISTPADR"});
    if (!f || dbgTipoOper->column(dbgTipoOper->selectedIndex()).readOnly)
        return;
    data::SharedLookups &lk = ed.sharedLookups();
    const std::optional<data::History> chosen = lk.pesquisarHistorico(ed.messages());
    if (!chosen)
        return;
    if (cdsTipoOper->state() == kit::DataSetState::Browse)
        cdsTipoOper->edit();
    // The code first: its change empties the description.
    f->setAsString(chosen->code);
    cdsTipoOper->fieldByName(QStringLiteral("DSHISTPADR"))->setAsString(chosen->description);
}

void TPageTipoOper::dbgTipoOperKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    swallowCtrlDelete(key, mods);
    // In the two picked columns just Tab and the arrow keys get through, so the user can still
    // move on; other keys, Enter, Escape and function keys among them, are dropped.
    if (!selectedOf(dbgTipoOper, kCodedColumns))
        return;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return;
    default:
        key = 0;
    }
}

void TPageTipoOper::dbgTipoOperKeyPress(QChar &key)
{
    // Typed characters arrive through this separate event, so blocking the key-down alone is not
    // relied on to keep text out of the picked columns.
    if (selectedOf(dbgTipoOper, kCodedColumns))
        key = QChar();
}

void TPageTipoOper::cdsCtbPrdTpOperBeforePost()
{
    if (kit::Field *f = selectedOf(dbgTpOperProd, kProdutoAccounts))
        Vd_ContaGrid(dbgTpOperProd, f);
    requireChangedAccounts(dbgTpOperProd, names(kProdutoAccounts));
    for (const char *key : {"IDENTRSAIDOP", "CDTIPOOPER"})
        cdsCtbPrdTpOper->fieldByName(QLatin1String(key))
            ->setAsString(cdsTipoOper->fieldByName(QLatin1String(key))->asString());
}

void TPageTipoOper::cdsCtbPrdTpOperAfterCancel() { cdsCtbPrdTpOper->cancelUpdates(); }

void TPageTipoOper::dbgTpOperProdColExit()
{
    // The same rule as on the types grid: accounts are checked while editing only.
    if (!cdsCtbPrdTpOper->editing())
        return;
    if (kit::Field *f = selectedOf(dbgTpOperProd, kProdutoAccounts))
        Vd_ContaGrid(dbgTpOperProd, f);
}

void TPageTipoOper::dbgTpOperProdEditButtonClick()
{
    if (!cdsCtbPrdTpOper->active() || cdsCtbPrdTpOper->isEmpty())
        return;
    // Product code and name are not in the account list, so a double click on them opens nothing.
    if (kit::Field *f = selectedOf(dbgTpOperProd, kProdutoAccounts))
        searchAccount(dbgTpOperProd, f);
}

// No column here takes its value from a pick list, so typing needs no blocking beyond Ctrl+Delete.
void TPageTipoOper::dbgTpOperProdKeyDown(int &key, Qt::KeyboardModifiers mods) { swallowCtrlDelete(key, mods); }

// The caption argument is ignored because the page sets its own; it is there so that the signature
// matches the other page factories.
EditorPage *makePageTipoOper(EditorContext &editor, const QString &) { return new TPageTipoOper(editor); }

} // namespace ger02900

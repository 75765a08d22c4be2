#include "page_tpcontpagar.h"


#include "Cli_ger02902/Cli_ger02902.h"
#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/forms.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"
#include "kit/shell.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

QString u(const char *s) { return QString::fromUtf8(s); }

// The columns of the two grids, in grid order.
struct ColumnDef {
    const char *field;
    int width = -1;
    bool readOnly = false;
    bool flag = false;   // 'S'/'N' picked as "Sim"/"Não"
    bool button = false; // ellipsis button from the start
};

// A row marked as flag gets its pick list in build and its text conversion in wire from this table
// alone. Blocking the keyboard is separate: a new flag column also has to be entered in kNoTyping.
constexpr ColumnDef kGlobalColumns[] = {
    {.field = "CDTPCTPAGAR", .readOnly = true},
    {.field = "DSTPCTPAGAR", .width = 269, .readOnly = true},
    {.field = "CDCONTCTBL", .width = 100},
    {.field = "IDCTBLCTPAG", .width = 139, .flag = true},
    {.field = "IDCTBTPCNTBPAG", .width = 162, .flag = true},
    {.field = "CDHISTPADR", .width = 150, .button = true},
    {.field = "IDCTBTIPOOPERBX", .flag = true},
};

// Only the account can be edited here. The branch code has no column; cdsTpConPagFilBeforePost
// fills it in. The text conversion in wire covers the global table only, so a flag column added
// here would get a pick list but no handlers.
constexpr ColumnDef kBranchColumns[] = {
    {.field = "CDTPCTPAGAR", .width = 48, .readOnly = true},
    {.field = "DSTPCTPAGAR", .width = 269, .readOnly = true},
    {.field = "CDCONTCTBL", .width = 100},
};

// Columns of the global grid in which typing changes nothing: the catalogue's
// own columns and the flags, which change only through their pick lists.
constexpr const char *kNoTyping[] = {"IDCTBLCTPAG", "IDCTBTPCNTBPAG", "CDTPCTPAGAR", "DSTPCTPAGAR", "IDCTBTIPOOPERBX"};

// The words of the flags and the letters they store.
struct FlagWord { const char *letter, *key; };
// The keys are looked up as message texts, the same ones that build puts into the pick lists. Both
// places must use the same keys, or setFlag would not recognise a picked word.
constexpr FlagWord kFlagWords[] = {{"S", "SIM"}, {"N", "NAO"}};

QFrame *panel(QWidget *parent, const char *name, const char *accessibleName)
{
    auto *p = new QFrame(parent);
    p->setObjectName(u(name));
    p->setAccessibleName(u(accessibleName));
    return p;
}

bool isCtrlDelete(int key, Qt::KeyboardModifiers mods)
{
    // Control only has to be among the modifiers, so Ctrl+Shift+Delete counts as well.
    return key == Qt::Key_Delete && (mods & Qt::ControlModifier);
}

QString selectedFieldName(const kit::TNewDBGrid *grid)
{
    const kit::Field *f = grid->selectedField();
    // Without a selected field the name is empty and equals none of the column names, so the
    // handlers that compare it do nothing.
    return f ? f->fieldName() : QString();
}

} // namespace

TPageTpContPagar::TPageTpContPagar(EditorContext &editor) : EditorPage(editor, QStringLiteral("Tipo de Conta a Pagar")) {}

kit::ClientDataSet *TPageTpContPagar::cdsTpConPag() const { return ed.cds(QStringLiteral("cdsTpConPag")); }
kit::ClientDataSet *TPageTpContPagar::cdsTpConPagFil() const { return ed.cds(QStringLiteral("cdsTpConPagFil")); }

// ---------------------------------------------------------------- controls

void TPageTpContPagar::build(QWidget *page)
{
    pgcTpContPagar = buildTabs(page, QStringLiteral("pgcTpContPagar"), caption(),
                               {{"tshTpContPag", "Tipo de Conta a Pagar"}, {"tshTpConPagFil", "Filial"}});
    tshTpContPag = pgcTpContPagar->page(QStringLiteral("tshTpContPag"));
    tshTpConPagFil = pgcTpContPagar->page(QStringLiteral("tshTpConPagFil"));

    const auto makeGrid = [this](QWidget *parent, const char *name, const QString &accessibleName,
                                 const QString &dataset, const auto &columns) {
        auto *grid = new kit::TNewDBGrid(parent);
        grid->setObjectName(u(name));
        grid->setAccessibleName(accessibleName);
        kit::paintInfoTip(grid);
        grid->setShowGrid(true);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        grid->horizontalHeader()->setSectionsMovable(false);
        grid->setDataSource(ed.dts(dataset));
        for (const ColumnDef &c : columns) {
            // The field's label, also while the dataset is not open yet.
            const kit::Field *f = ed.cds(dataset)->fieldByName(u(c.field)); // a column of no field throws
            kit::GridColumn &col = grid->addColumn(u(c.field), f->displayLabel(), c.width);
            col.readOnly = c.readOnly;
            col.button = c.button;
            if (c.flag)
                col.pickList = {ed.messages().Msg(QStringLiteral("SIM")), ed.messages().Msg(QStringLiteral("NAO"))};
        }
        grid->applyColumns();
        return grid;
    };

    // Global tab: the grid fills it.
    auto *global = new QVBoxLayout(tshTpContPag);
    global->setContentsMargins(2, 2, 2, 2);
    dbgTpConPag = makeGrid(tshTpContPag, "dbgTpConPag", caption(), QStringLiteral("cdsTpConPag"), kGlobalColumns);
    global->addWidget(dbgTpConPag);

    // Branch tab: the branch bar above the grid's panel.
    auto *sheet = new QVBoxLayout(tshTpConPagFil);
    sheet->setContentsMargins(0, 0, 0, 0);
    panTpConPagFil = panel(tshTpConPagFil, "panTpConPagFil", "Tipo de conta a pagar por filial");
    panTpConPagFil->setFocusPolicy(Qt::StrongFocus);
    sheet->addWidget(panTpConPagFil);
    auto *inner = new QVBoxLayout(panTpConPagFil);
    inner->setContentsMargins(2, 2, 2, 2);

    pnlFilial = panel(panTpConPagFil, "pnlFilial", "Filial");
    auto *bar = new QHBoxLayout(pnlFilial);
    bar->setContentsMargins(2, 2, 2, 2);
    Label8 = new QLabel(QStringLiteral("Filial"), pnlFilial);
    Label8->setObjectName(QStringLiteral("Label8"));
    QFont bold = Label8->font();
    bold.setBold(true);
    Label8->setFont(bold);
    medCdFilialTpConPagFil = new kit::TMaskEdit(pnlFilial);
    medCdFilialTpConPagFil->setObjectName(QStringLiteral("medCdFilialTpConPagFil"));
    medCdFilialTpConPagFil->setEditMask(QStringLiteral("9999;0; "));
    medCdFilialTpConPagFil->setMaxLength(4);
    medCdFilialTpConPagFil->setMaximumWidth(60);
    kit::paintInfoTip(medCdFilialTpConPagFil);
    Label8->setBuddy(medCdFilialTpConPagFil);
    medCdFilialTpConPagFil->setAccessibleName(QStringLiteral("Filial"));
    btpFilialTpConPag = new kit::TBtnPesquisa(pnlFilial);
    btpFilialTpConPag->setObjectName(QStringLiteral("btpFilialTpConPag"));
    btpFilialTpConPag->setToolTip(QStringLiteral("Pesquisar"));
    btpFilialTpConPag->setAccessibleName(QStringLiteral("Pesquisar filial"));
    btpFilialTpConPag->Title = QStringLiteral("Filial");
    btpFilialTpConPag->EmptyError = ed.messages().Msg(QStringLiteral("Filial_Inf"));
    btpFilialTpConPag->FieldCodigo = QStringLiteral("CDFILIAL");
    btpFilialTpConPag->FieldNome = QStringLiteral("NMFILIAL");
    btpFilialTpConPag->setDataSource(ed.sharedLookups().dtsFilial);
    btpFilialTpConPag->setAssociate(medCdFilialTpConPagFil);
    medNmFilialTpConPag = new kit::TMaskEdit(pnlFilial);
    medNmFilialTpConPag->setObjectName(QStringLiteral("medNmFilialTpConPag"));
    medNmFilialTpConPag->setEnabled(false);
    medNmFilialTpConPag->setReadOnly(true);
    medNmFilialTpConPag->setAccessibleName(QStringLiteral("Nome da filial"));
    bar->addWidget(Label8);
    bar->addWidget(medCdFilialTpConPagFil);
    bar->addWidget(btpFilialTpConPag);
    bar->addWidget(medNmFilialTpConPag, 1);
    inner->addWidget(pnlFilial);

    Panel1 = panel(panTpConPagFil, "Panel1", "Contas da filial");
    auto *gridBox = new QVBoxLayout(Panel1);
    gridBox->setContentsMargins(0, 0, 0, 0);
    dbgTpConPagFil = makeGrid(Panel1, "dbgTpConPagFil", QStringLiteral("Tipo de Conta a Pagar por Filial"),
                              QStringLiteral("cdsTpConPagFil"), kBranchColumns);
    gridBox->addWidget(dbgTpConPagFil);
    inner->addWidget(Panel1, 1);

    dtsPesqHist = new kit::DataSource(this);
    dtsPesqHist->setObjectName(QStringLiteral("dtsPesqHist"));
    dtsPesqHist->setDataSet(ed.sharedLookups().qryPesqHist);
}

PageRules TPageTpContPagar::rules() const
{
    // Both tabs post and cancel both lists, after the records of every page.
    const QList<PostStep> confirm = {{.dataset = "cdsTpConPag", .stage = Stage::AfterShared},
                                     {.dataset = "cdsTpConPagFil", .stage = Stage::AfterShared}};
    const QList<CancelStep> cancel = {{.dataset = "cdsTpConPag", .stage = Stage::AfterShared},
                                      {.dataset = "cdsTpConPagFil", .stage = Stage::AfterShared}};
    return {
        .entry = {.load = Load{"cdsTpConPag"}, .caption = Caption{"cdsTpConPag", "DSTPCTPAGAR"},
                  .navigator = "cdsTpConPag", .navigatorNeedsRows = true},
        .tabControl = "pgcTpContPagar",
        .tabs = {
            {.tab = "tshTpContPag",
             .alter = AlterRule{.dataset = "cdsTpConPag", .focus = "dbgTpConPag", .column = "CDCONTCTBL"},
             .confirm = confirm,
             .cancel = cancel,
             .reload = {{.load = {"cdsTpConPag"}}},
             .search = "cdsTpConPag",
             .searchWhen = always()},
            {.tab = "tshTpConPagFil",
             .alter = AlterRule{.dataset = "cdsTpConPagFil", .focus = "dbgTpConPagFil", .column = "CDCONTCTBL"},
             .confirm = confirm,
             .cancel = cancel,
             // The branch's rows come back only while their grid holds the focus.
             .reload = {{.load = {"cdsTpConPagFil", {{Arg::EditText, "medCdFilialTpConPagFil"}}},
                         .needsFocus = "dbgTpConPagFil"}},
             .search = "cdsTpConPagFil",
             .alterNeedsRows = "cdsTpConPagFil",
             .cadAuto = CadAuto::WhileIdle},
        },
        .datasets = {"cdsTpConPag", "cdsTpConPagFil"},
    };
}

void TPageTpContPagar::wire()
{
    kit::ClientDataSet *pag = cdsTpConPag();
    kit::ClientDataSet *fil = cdsTpConPagFil();
    pag->beforePost = [this](kit::ClientDataSet &) { cdsTpConPagBeforePost(); };
    fil->beforePost = [this](kit::ClientDataSet &) { cdsTpConPagFilBeforePost(); };
    for (const ColumnDef &c : kGlobalColumns) {
        if (!c.flag)
            continue;
        kit::Field *flag = pag->fieldByName(u(c.field));
        flag->onGetText = [this](const kit::Field &f, bool) { return flagText(f); };
        flag->onSetText = [this](kit::Field &f, const QString &word) { setFlag(f, word); };
    }

    dbgTpConPag->onColExit = [this] { dbgTpConPagColExit(); };
    dbgTpConPag->onEditButtonClick = [this] { dbgTpConPagEditButtonClick(); };
    dbgTpConPag->onDblClick = [this] { dbgTpConPagEditButtonClick(); };
    dbgTpConPag->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { dbgTpConPagKeyDown(key, mods); };
    dbgTpConPag->onKeyPress = [this](QChar &key) { dbgTpConPagKeyPress(key); };
    dbgTpConPag->onDrawColumnCell = [this](QPainter *p, const QRect &r, kit::Field *f, QStyleOptionViewItem &o) {
        dbgTpConPagDrawColumnCell(p, r, f, o);
    };
    dbgTpConPag->searchOnF9 = true;

    dbgTpConPagFil->onColExit = [this] { dbgTpConPagFilColExit(); };
    dbgTpConPagFil->onEditButtonClick = [this] { dbgTpConPagFilEditButtonClick(); };
    dbgTpConPagFil->onDblClick = [this] { dbgTpConPagFilEditButtonClick(); };
    dbgTpConPagFil->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { dbgTpConPagFilKeyDown(key, mods); };
    dbgTpConPagFil->onEnter = [this] { dbgTpConPagFilEnter(); };
    dbgTpConPagFil->onExit = [this] { dbgTpConPagFilExit(); };

    pgcTpContPagar->onChange = [this] { pgcTpContPagarChange(); };
    medCdFilialTpConPagFil->onChange = [this] { medCdFilialTpConPagFilChange(); };
    medCdFilialTpConPagFil->onExit = [this] { medCdFilialTpConPagFilExit(); };
    btpFilialTpConPag->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { btpFilialTpConPagBeforePesq(proceed); };
    btpFilialTpConPag->onAfterPesq = [this](kit::TBtnPesquisa &) { btpFilialTpConPagAfterPesq(); };
    trackContainers();
}

// The branch panel and the grid's panel run their enter handler when
// the focus comes into them from outside, and the branch panel its exit when
// the focus goes to another control of the editor (a search list or a message
// box in between is neither).
void TPageTpContPagar::trackContainers()
{
    // The grid's panel lies inside the branch panel and is registered first:
    // it is entered only from elsewhere in the branch panel (its state not yet
    // moved on), a move from outside being the branch panel's entry.
    kit::trackContainer(Panel1, this, {.onEnter = [this](const kit::FocusMove &) {
                            if (kit::focusInside(panTpConPagFil))
                                Panel1Enter();
                        }});
    kit::trackContainer(panTpConPagFil, this,
                        {.onEnter =
                             [this](const kit::FocusMove &move) {
                                 // The panel sends the focus on to the branch code: coming
                                 // straight to it is no entry.
                                 if (move.to != medCdFilialTpConPagFil)
                                     panTpConPagFilEnter();
                             },
                         .onExit = [this](const kit::FocusMove &) { panTpConPagFilExit(); }});
}

// ---------------------------------------------------------------- commands

Commands TPageTpContPagar::commands() const
{
    Commands c = standardCommands();
    if (pgcTpContPagar->activePage() == tshTpConPagFil)
        c.verificar = c.verificar && hasRows(cdsTpConPagFil());
    return c;
}

// A branch's own row: the branch tab with the code entered as a person types
// it, its check and the loading of its rows run by the focus moving on into
// the grid, as they run for a person.
bool TPageTpContPagar::showRecord(const QStringList &key, const QString &branch)
{
    if (branch.isEmpty())
        return EditorPage::showRecord(key, branch);
    pgcTpContPagar->SetActivePage(tshTpConPagFil);
    pgcTpContPagarChange();
    medCdFilialTpConPagFil->setText(branch);
    medCdFilialTpConPagFilExit();
    dbgTpConPagFil->setFocus(Qt::OtherFocusReason);
    // Without a window that takes the focus (minimised) the grid's panel is not entered.
    if (!kit::focusInside(dbgTpConPagFil))
        Panel1Enter();
    kit::ClientDataSet *rows = cdsTpConPagFil();
    return rows->active() && rows->locate(QStringLiteral("CDTPCTPAGAR"), QVariantList{key.value(0)});
}

void TPageTpContPagar::stateChanged(kit::ClientDataSet &ds)
{
    // Every dataset other than the global one is treated as the branch list. That holds because
    // rules names just these two; a third one would need a branch of its own here.
    if (&ds == cdsTpConPag())
        dtsTpConPagStateChange();
    else
        dtsTpConPagFilStateChange();
}

void TPageTpContPagar::dtsTpConPagStateChange()
{
    kit::ClientDataSet *ds = cdsTpConPag();
    if (ds->active() && !ds->isEmpty())
        dbgTpConPag->setColumnButton(kit::IndiceCol(dbgTpConPag, QStringLiteral("CDCONTCTBL")), true);
    pgcTpContPagar->setTabEnabled(pgcTpContPagar->indexOf(tshTpConPagFil), ds->state() == kit::DataSetState::Browse);
}

void TPageTpContPagar::dtsTpConPagFilStateChange()
{
    pgcTpContPagar->setTabEnabled(pgcTpContPagar->indexOf(tshTpContPag), !cdsTpConPagFil()->editing());
    dbgTpConPagFil->setColumnButton(kit::IndiceCol(dbgTpConPagFil, QStringLiteral("CDCONTCTBL")), true);
}

void TPageTpContPagar::pgcTpContPagarChange()
{
    const bool branchTab = pgcTpContPagar->activePage() == tshTpConPagFil;
    kit::ClientDataSet *ds = branchTab ? cdsTpConPagFil() : cdsTpConPag();
    kit::DataSource *src = ed.dts(ds->objectName());
    ed.bindNavigator(src);
    ed.bindCaption(src, QStringLiteral("DSTPCTPAGAR"));
    if (!branchTab)
        return;
    m_branchRefused = false;
    if (ds->active())
        ds->emptyDataSet();
    medCdFilialTpConPagFil->setFocus(Qt::OtherFocusReason);
}

void TPageTpContPagar::cadastramentoAutomatico()
{
    kit::ShellServices *shell = kit::shellOrNull();
    // The dialog takes over the branch typed on the tab. It is a local object, so it is destroyed
    // however this method ends; without a shell it simply has no parent form.
    TfrmCadAutTipoContaP dialog(ed.connection(), medCdFilialTpConPagFil->text(), medNmFilialTpConPag->text(),
                                shell ? shell->mainForm() : nullptr);
    dialog.initialize();
    // An empty branch code passes without a lookup. A filled one is looked up in the form Ajusta
    // gives it for length 4, and an unknown one puts the focus back on the code and brings up the
    // message.
    if (!kit::EmptyString(medCdFilialTpConPagFil->text())
        && !ed.sharedLookups().filialExiste(kit::Ajusta(medCdFilialTpConPagFil->text(), 4))) {
        medCdFilialTpConPagFil->setFocus(Qt::OtherFocusReason);
        kit::MensErro(ed.messages().Msg(QStringLiteral("Filial_Inf")));
    }
    dialog.exec();
}

// ---------------------------------------------------------------- checks

void TPageTpContPagar::focusColumn(kit::TNewDBGrid *grid, const QString &field)
{
    // Callers use this before MensErro, so that the cursor already stands on the wrong column when
    // the message comes.
    grid->setFocus(Qt::OtherFocusReason);
    grid->setSelectedIndex(kit::IndiceCol(grid, field));
}

void TPageTpContPagar::checkAccount(kit::TNewDBGrid *grid, QString code) { ed.sharedLookups().requireAccount(code, {grid}); }

void TPageTpContPagar::checkHistory()
{
    kit::ClientDataSet *ds = cdsTpConPag();
    kit::Field *code = ds->fieldByName(QStringLiteral("CDHISTPADR"));
    const QString padded = kit::Ajusta(code->asString(), 4);
    // Written back only when the form for length 4 differs from what the field holds, so a code
    // already in that form causes no change of the row.
    if (code->asString() != padded)
        code->setAsString(padded);
    kit::TADOIBQuery *q = ed.sharedLookups().qryPesqHist;
    q->Close();
    q->ParamByName(QStringLiteral("P_CDHISTPADR")).setAsString(padded);
    // The opposite of the search in dbgTpConPagEditButtonClick, which leaves the code empty and
    // passes "T". Here the code is given and the second parameter stays empty.
    q->ParamByName(QStringLiteral("P_TCDHISTPADR")).setAsString(QString());
    q->Open();
    if (q->IsEmpty()) {
        focusColumn(dbgTpConPag, QStringLiteral("CDHISTPADR"));
        // The lines below read the found row, so they rely on MensErro not coming back here.
        kit::MensErro(ed.messages().Msg(QStringLiteral("HISTORICO_INV")));
    }
    const QString found = q->fieldByName(QStringLiteral("CDHISTPADR"))->asString();
    if (code->asString() != found)
        code->setAsString(found);
    // The description is refreshed together with the code, because the grid draws the description
    // and not the code; an old one would show the wrong history.
    ds->fieldByName(QStringLiteral("DSHISTPADR"))->setAsString(q->fieldByName(QStringLiteral("DSHISTPADR"))->asString());
}

// A type is posted either when the payable is booked or when it is settled,
// never at both; posted at either, it needs an account.
void TPageTpContPagar::cdsTpConPagBeforePost()
{
    kit::ClientDataSet *ds = cdsTpConPag();
    const QString account = ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString();
    // A filled account is checked before the flags are looked at, so a wrong account is reported
    // ahead of a wrong combination. An empty one may still pass, depending on the flags.
    if (!kit::EmptyString(account))
        checkAccount(dbgTpConPag, account);
    // Anything but "S", null included, counts as not posted. S with S is refused; S with N or N
    // with S needs an account; N with N is accepted with an empty account.
    const bool onBooking = ds->fieldByName(QStringLiteral("IDCTBLCTPAG"))->asString() == QLatin1String("S");
    const bool onSettlement = ds->fieldByName(QStringLiteral("IDCTBTPCNTBPAG"))->asString() == QLatin1String("S");
    if (onBooking && onSettlement) {
        focusColumn(dbgTpConPag, QStringLiteral("IDCTBTPCNTBPAG"));
        kit::MensErro(ed.messages().Msg(QStringLiteral("N_CONTABILIZA")));
    }
    if ((onBooking || onSettlement) && kit::EmptyString(account)) {
        focusColumn(dbgTpConPag, QStringLiteral("CDCONTCTBL"));
        kit::MensErro(ed.messages().Msg(QStringLiteral("Conta_Infor")));
    }
    // This flag takes no part in the tests above. It is only given a definite value, so that a row
    // never tried with it is stored as "N" and not as empty.
    kit::Field *bySupplier = ds->fieldByName(QStringLiteral("IDCTBTIPOOPERBX"));
    if (kit::EmptyString(bySupplier->asString()))
        bySupplier->setAsString(QStringLiteral("N"));
    // Called without a test for an empty code, unlike the account check. It may still write the
    // code and the description, which is possible because the row has not been posted yet.
    checkHistory();
}

void TPageTpContPagar::cdsTpConPagFilBeforePost()
{
    kit::ClientDataSet *ds = cdsTpConPagFil();
    const QString account = ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString();
    if (!kit::EmptyString(account))
        checkAccount(dbgTpConPagFil, account);
    // A type without a row for the branch yet is stored as the branch's row.
    kit::Field *branch = ds->fieldByName(QStringLiteral("CDFILIAL"));
    // The code must still be in the edit when the row is posted, because panTpConPagFilExit clears
    // it. A row that already has a branch keeps its own.
    if (branch->isNull())
        branch->setAsString(medCdFilialTpConPagFil->text());
}

// ---------------------------------------------------------------- global grid

void TPageTpContPagar::dbgTpConPagColExit()
{
    // Moving through the columns of a browsing row changes nothing, so it costs no lookup.
    if (!cdsTpConPag()->editing())
        return;
    const QString field = selectedFieldName(dbgTpConPag);
    if (field == QLatin1String("CDCONTCTBL")) {
        // The account comes from the grid's text, while checkHistory reads the field, since it
        // also writes the code and the description back.
        const QString account = dbgTpConPag->GridText();
        if (!kit::EmptyString(account))
            checkAccount(dbgTpConPag, account);
    } else if (field == QLatin1String("CDHISTPADR")) {
        checkHistory();
    }
}

void TPageTpContPagar::dbgTpConPagEditButtonClick()
{
    data::SharedLookups &lk = ed.sharedLookups();
    kit::ClientDataSet *ds = cdsTpConPag();
    lk.openAccountList();
    const QString field = selectedFieldName(dbgTpConPag);
    if (field == QLatin1String("CDCONTCTBL") && ds->active() && !ds->isEmpty()) {
        // Edit state first, so that a cancelled search leaves the row editing.
        if (ds->state() == kit::DataSetState::Browse)
            ds->edit();
        if (const std::optional<data::Account> chosen = lk.pesquisarConta(ed.messages()))
            ds->fieldByName(QStringLiteral("CDCONTCTBL"))->setAsString(chosen->code);
    } else if (field == QLatin1String("CDHISTPADR") && ds->active() && !ds->isEmpty()) {
        kit::TADOIBQuery *q = lk.qryPesqHist;
        q->Close();
        q->ParamByName(QStringLiteral("P_CDHISTPADR")).setAsString(QString());
        q->ParamByName(QStringLiteral("P_TCDHISTPADR")).setAsString(QStringLiteral("T"));
        q->Open();
        if (!kit::Pesquisar(dtsPesqHist, ed.messages().Msg(QStringLiteral("HISTORICO")) + u'|'
                                             + ed.messages().Msg(QStringLiteral("HISTORICO_N_CAD")),
                            false, true))
            return;
        if (ds->state() == kit::DataSetState::Browse)
            ds->edit();
        ds->fieldByName(QStringLiteral("CDHISTPADR"))->setAsString(q->fieldByName(QStringLiteral("CDHISTPADR"))->asString());
        ds->fieldByName(QStringLiteral("DSHISTPADR"))->setAsString(q->fieldByName(QStringLiteral("DSHISTPADR"))->asString());
    }
}

void TPageTpContPagar::dbgTpConPagKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    // Clearing the key takes the keystroke from the grid before it can delete the row; other keys
    // pass unchanged.
    if (isCtrlDelete(key, mods))
        key = 0;
}

void TPageTpContPagar::dbgTpConPagKeyPress(QChar &key)
{
    const QString field = selectedFieldName(dbgTpConPag);
    // A null character discards what was typed. The account and the history are not in the list,
    // so those two columns still accept typing.
    for (const char *f : kNoTyping)
        if (field == QLatin1String(f))
            key = QChar();
}

QString TPageTpContPagar::dbgTpConPagHistText(int row) const
{
    const kit::ClientDataSet *ds = cdsTpConPag();
    // Painting may ask for a row while the list is closed or has just shrunk. Such a row gives an
    // empty text and does not read past the end.
    if (!ds->active() || row < 0 || row >= ds->recordCount())
        return {};
    const int col = kit::IndiceCol(dbgTpConPag, QStringLiteral("CDHISTPADR"));
    // Read by row number and not through the current record, because rows other than the current
    // one are painted too and the cursor must not move for that.
    const QString code = kit::AllTrim(ds->valueAt(row, ds->fieldByName(QStringLiteral("CDHISTPADR"))->index()).toString());
    const bool beingEdited = dbgTpConPag->editorOpen() && dbgTpConPag->currentIndex().row() == row
                             && dbgTpConPag->currentIndex().column() == col;
    // While the cell's editor is open on this row the code itself is returned, since that is what
    // is being typed. Once the editor closes, the same cell shows the description again. A code of
    // blanks only gives an empty text.
    if (beingEdited || code.isEmpty())
        return code;
    return ds->valueAt(row, ds->fieldByName(QStringLiteral("DSHISTPADR"))->index()).toString();
}

void TPageTpContPagar::dbgTpConPagDrawColumnCell(QPainter *p, const QRect &rect, kit::Field *field,
                                                 QStyleOptionViewItem &option)
{
    if (!field || field->fieldName() != QLatin1String("CDHISTPADR"))
        return;
    // Over the default drawing: the cell's background again (leaving the
    // ellipsis button of the selected cell), then the description.
    QRect cell = rect;
    // The painted area ends one pixel before the button: with the button starting at 140, the
    // cell's right edge becomes 139, and the button drawn earlier stays visible.
    if (dbgTpConPag->columnButton(option.index.column()) && option.index == dbgTpConPag->currentIndex())
        cell.setRight(dbgTpConPag->buttonRect(option.index).left() - 1);
    const bool selected = option.state & QStyle::State_Selected;
    // The painter is shared with the rest of the grid's drawing, so the pen and the clip set here
    // must be undone by the restore below.
    p->save();
    // Filling one pixel inside the cell covers the code drawn by default and leaves the cell's
    // border alone. The clip set afterwards cuts a long description off, so it does not run into
    // the next column.
    p->fillRect(cell.adjusted(1, 1, -1, -1), option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    p->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    p->setClipRect(cell);
    p->drawText(cell.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                dbgTpConPagHistText(option.index.row()));
    p->restore();
}

QString TPageTpContPagar::flagText(const kit::Field &f) const
{
    // Anything but "S" reads as the word for NAO, so an empty flag looks the same as a stored "N".
    // This relies on asString giving the stored letter and not the shown word.
    return ed.messages().Msg(f.asString() == QLatin1String("S") ? QStringLiteral("SIM") : QStringLiteral("NAO"));
}

// The pick list's words store their letter; any other text leaves the flag.
void TPageTpContPagar::setFlag(kit::Field &f, const QString &word) const
{
    // The word has to equal the message text exactly. Picking the word for NAO fails the first
    // comparison, matches the second and stores "N".
    for (const FlagWord &w : kFlagWords)
        if (word == ed.messages().Msg(QLatin1String(w.key)))
            f.setAsString(QLatin1String(w.letter));
}

// ---------------------------------------------------------------- branch tab

void TPageTpContPagar::dbgTpConPagFilColExit()
{
    if (!cdsTpConPagFil()->editing() || selectedFieldName(dbgTpConPagFil) != QLatin1String("CDCONTCTBL"))
        return;
    // An emptied account passes here as it passes the post.
    const QString account = dbgTpConPagFil->GridText();
    if (!kit::EmptyString(account))
        checkAccount(dbgTpConPagFil, account);
}

void TPageTpContPagar::dbgTpConPagFilEditButtonClick()
{
    kit::ClientDataSet *ds = cdsTpConPagFil();
    if (selectedFieldName(dbgTpConPagFil) != QLatin1String("CDCONTCTBL") || !ds->active() || ds->isEmpty())
        return;
    if (ds->state() == kit::DataSetState::Browse)
        ds->edit();
    data::SharedLookups &lk = ed.sharedLookups();
    if (const std::optional<data::Account> chosen = lk.pesquisarConta(ed.messages()))
        dbgTpConPagFil->selectedField()->setAsString(chosen->code);
}

void TPageTpContPagar::dbgTpConPagFilKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    if (isCtrlDelete(key, mods))
        key = 0;
}

void TPageTpContPagar::dbgTpConPagFilEnter()
{
    kit::ClientDataSet *ds = cdsTpConPagFil();
    if (m_detached) {
        m_detached = false;
        ds->enableControls();
    }
}

// The rows are the branch's only while their grid is used: leaving it empties
// them (a row being edited is posted first, so no change is lost).
void TPageTpContPagar::dbgTpConPagFilExit()
{
    kit::ClientDataSet *ds = cdsTpConPagFil();
    if (ds->editing())
        ds->post();
    if (ds->active())
        ds->emptyDataSet();
    if (!m_detached) {
        m_detached = true;
        ds->disableControls();
    }
}

// The panel takes the focus itself when its background is clicked. Passing it on to the code makes
// the user settle the branch before reaching the grid.
void TPageTpContPagar::panTpConPagFilEnter() { medCdFilialTpConPagFil->setFocus(Qt::OtherFocusReason); }

void TPageTpContPagar::panTpConPagFilExit()
{
    pgcTpContPagar->SetActivePage(tshTpContPag);
    pgcTpContPagarChange();
    medCdFilialTpConPagFil->clear();
    medNmFilialTpConPag->clear();
}

void TPageTpContPagar::Panel1Enter()
{
    const QString code = medCdFilialTpConPagFil->text();
    const char *refusal = kit::EmptyString(code)                                        ? "Filial_Inv"
                          : !ed.sharedLookups().filialExiste(kit::Ajusta(code, 4)) ? "Filial_Inf"
                                                                                   : nullptr;
    if (refusal) {
        medCdFilialTpConPagFil->setFocus(Qt::OtherFocusReason);
        if (m_branchRefused)
            return;
        m_branchRefused = true;
        kit::MensErro(ed.messages().Msg(QLatin1String(refusal)));
    }
    ed.loadDataset(cdsTpConPagFil(), {code});
}

void TPageTpContPagar::medCdFilialTpConPagFilChange()
{
    medNmFilialTpConPag->clear();
    m_branchRefused = false;
}

void TPageTpContPagar::medCdFilialTpConPagFilExit()
{
    if (kit::EmptyString(medCdFilialTpConPagFil->text()))
        return;
    const QString code = kit::Ajusta(medCdFilialTpConPagFil->text(), 4);
    if (medCdFilialTpConPagFil->text() != code)
        medCdFilialTpConPagFil->setText(code);
    QString name;
    if (!ed.sharedLookups().filialExiste(code, &name)) {
        medCdFilialTpConPagFil->setFocus(Qt::OtherFocusReason);
        if (m_branchRefused)
            throw kit::Abort(); // said already: the cursor stays on the code, and the exit still fails
        m_branchRefused = true;
        kit::MensErro(ed.messages().Msg(QStringLiteral("Filial_Inf")));
    }
    medNmFilialTpConPag->setText(name);
}

// The branch list is opened just before each search. The flag that lets the search proceed is not
// touched, so it is never stopped from here.
void TPageTpContPagar::btpFilialTpConPagBeforePesq(bool &) { ed.sharedLookups().openBranchList(); }

void TPageTpContPagar::btpFilialTpConPagAfterPesq()
{
    // The code goes in before the name: its change handler empties the name, so the other order
    // would lose the name just chosen.
    medCdFilialTpConPagFil->setText(btpFilialTpConPag->chosenCode());
    medNmFilialTpConPag->setText(btpFilialTpConPag->chosenName());
}

EditorPage *makePageTpContPagar(EditorContext &editor, const QString &) { return new TPageTpContPagar(editor); }

} // namespace ger02900

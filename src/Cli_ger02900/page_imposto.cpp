// Page "Imposto": the tab control, the rules of every tab, the tax catalogue
// and the four counterpart tabs. The filter tabs (operation type, branch,
// rate) are in page_imposto_filtros.cpp.

#include "page_imposto.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/forms.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

// Captions contain accented letters and must be decoded as UTF-8. The object, dataset and field
// names are plain ASCII and go through QLatin1String instead.
QString u(const char *s) { return QString::fromUtf8(s); }

// The ten accounts of a counterpart record, in screen order: caption, code
// field and name field. The first four are the normal set.
struct AccountField {
    const char *caption, *code, *name;
};
// Row r here pairs with rows[r] of each counterpart and with m_rows[cp][r]. Reordering one table
// alone would bind an edit to another account's field.
constexpr AccountField kAccounts[TPageImposto::kAccountRows] = {
    {"A Recuperar", "CDCCTBATIVIF", "CONTAATIVA"},
    {"Sobre Vendas", "CDCCTBDESPIF", "CONTADESPESA"},
    {"A Recolher", "CDCCTBPASSIF", "CONTAPASSIVA"},
    {"Despesa Tributária", "CDCCTBDADMIF", "CONTATRIBUTARIA"},
    {"A Recuperar (FECP)", "CDCCTBATIVIFFECP", "CONTAATIVAFECP"},
    {"Sobre Vendas (FECP)", "CDCCTBDESPIFFECP", "CONTADESPESAFECP"},
    {"A Recolher (FECP)", "CDCCTBPASSIFFECP", "CONTAPASSIVAFECP"},
    {"A Recuperar (DIF)", "CDCCTBATIVIFDEST", "CONTAATIVADIF"},
    {"Sobre Vendas (DIF)", "CDCCTBDESPIFDEST", "CONTADESPESADIF"},
    {"A Recolher (DIF)", "CDCCTBPASSIFDEST", "CONTAPASSIVADIF"},
};
// Rows 0 to 3 are the ones confirmShared checks before posting.
constexpr int kNormalSet = 4;
// Rows 0 to 6, the normal set followed by the FECP set. The catalogue columns keep the same order
// after the abbreviation, so this count also serves to cut that list.
constexpr int kNormalAndFecp = 7;

// The controls of one account row of a counterpart tab.
struct RowNames {
    const char *code, *name, *button;
};

// A counterpart tab: its dataset, its type letter and the names of its rows.
struct Counterpart {
    const char *tab;
    const char *caption;
    const char *dataset;
    const char *letter;
    const char *group;
    RowNames rows[TPageImposto::kAccountRows];
};
// The position in this table is the cp passed around the whole page: 0 is "J", 1 is "F", 2 is "I"
// and 3 is "O". Control names do not follow one pattern across tabs (dbeJRecup but dbeIRecuperar),
// so they are listed here rather than built from the letter.
const Counterpart kCounterparts[TPageImposto::kCounterpartCount] = {
    {"tshPessJuridica", "Pessoa Jurídica", "cdsPessJuridica", "J", "grbPessJuridica",
     {{"dbeJRecup", "dbeJNmRecup", "btpJRecup"},
      {"dbeJSobreVendas", "dbeJNmSobreVendas", "btpJSobreVendas"},
      {"dbeJRecolher", "dbeJNmRecolher", "btpJRecolher"},
      {"dbeJDespTribut", "dbeJNmDespTribut", "btpJDespTribut"},
      {"dbeJRecupFECP", "dbeJNmRecupFECP", "btpJRecupFECP"},
      {"dbeJSobreVendasFECP", "dbeJNmSobreVendasFECP", "btpJSobreVendasFECP"},
      {"dbeJRecolherFECP", "dbeJNmRecolherFECP", "btpJRecolherFECP"},
      {"dbeJRecupDIF", "dbeJNmRecupDIF", "btpJRecupDif"},
      {"dbeJSobreVendasDIF", "dbeJNmSobreVendasDIF", "btpJSobreVendasDIF"},
      {"dbeJRecolherDIF", "dbeJNmRecolherDIF", "btpJRecolherDIF"}}},
    {"tshPessFisica", "Pessoa Física", "cdsPessFisica", "F", "grbPessFisica",
     {{"dbeFRecup", "dbeFNmRecup", "btpFRecup"},
      {"dbeFSobreVendas", "dbeFNmSobreVendas", "btpFSobreVendas"},
      {"dbeFRecolher", "dbeFNmRecolher", "btpFRecolher"},
      {"dbeFDespTribut", "dbeFNmDespTribut", "btpFDespTribut"},
      {"dbeFRecupFECP", "dbeFNmRecupFECP", "btpFRecupFECP"},
      {"dbeFSobreVendasFECP", "dbeFNmSobreVendasFECP", "btpFSobreVendasFECP"},
      {"dbeFRecolherFECP", "dbeFNmRecolherFECP", "btpFRecolherFECP"},
      {"dbeFRecupDIF", "dbeFNmRecupDIF", "btpFRecupDIF"},
      {"dbeFSobreVendasDIF", "dbeFNmSobreVendasDIF", "btpFSobreVendasDIF"},
      {"dbeFRecolherDIF", "dbeFNmRecolherDIF", "btpFRecolherDIF"}}},
    {"tshInscJuridica", "Inscrição Jurídica", "cdsInscJuridica", "I", "grbInscJuridica",
     {{"dbeIRecuperar", "dbeINmRecuperar", "btpIRecuperar"},
      {"dbeISobreVendas", "dbeINmSobreVendas", "btpISobreVendas"},
      {"dbeIRecolher", "dbeINmRecolher", "btpIRecolher"},
      {"dbeITribut", "dbeINmTribut", "btpITribut"},
      {"dbeIRecuperarFECP", "dbeINmRecuperarFECP", "btpIRecuperarFECP"},
      {"dbeISobreVendasFECP", "dbeINmSobreVendasFECP", "btpISobreVendasFECP"},
      {"dbeIRecolherFECP", "dbeINmRecolherFECP", "btpIRecolherFECP"},
      {"dbeIRecuperarDIF", "dbeINmRecuperarDIF", "btpIRecuperarDIF"},
      {"dbeISobreVendasDIF", "dbeINmSobreVendasDIF", "btpISobreVendasDIF"},
      {"dbeIRecolherDIF", "dbeINmRecolherDIF", "btpRecolherDIF"}}},
    {"tshOutros", "Outros", "cdsOutros", "O", "grbOutros",
     {{"dbeORecuperar", "dbeONmRecuperar", "btpORecuperar"},
      {"dbeOSobreVendas", "dbeONmSobreVendas", "btpOSobreVendas"},
      {"dbeORecolher", "dbeONmRecolher", "btpORecolher"},
      {"dbeOTribut", "dbeONmTribut", "btpOTribut"},
      {"dbeORecuperarFECP", "dbeONmRecuperarFECP", "btpORecuperarFECP"},
      {"dbeOSobreVendasFECP", "dbeONmSobreVendasFECP", "btpOSobreVendasFECP"},
      {"dbeORecolherFECP", "dbeONmRecolherFECP", "btpORecolherFECP"},
      {"dbeORecuperarDIF", "dbeONmRecuperarDIF", "btpORecuperarDIF"},
      {"dbeOSobreVendasDIF7", "dbeONmSobreVendasDif", "btpOSobreVendasDIF"},
      {"dbeORecolherDIF", "dbeONmRecolherDIF", "btpORecolherDIF"}}},
};

// Catalogue grid columns in order; the seven after the abbreviation are the
// normal and FECP sets, which show the ellipsis button while editing.
const QStringList kCatalogueColumns = {"SGIMPOSTO", "CDCCTBLATIV", "CDCCTBLDESP", "CDCCTBLPASS", "CDCCTBLDADM",
                                       "CDCCTBLATIVFECP", "CDCCTBLDESPFECP", "CDCCTBLPASSFECP",
                                       "CDCCTBLATIVDEST", "CDCCTBLDESPDEST", "CDCCTBLPASSDEST"};

const QString kTabs = QStringLiteral("pgcContaContabil");
// The one catalogue column that is not an account: it is read-only and passed as the exception to
// the account check and the account search.
const QString kAbbrev = QStringLiteral("SGIMPOSTO");

} // namespace

// These four datasets are fetched once and kept as pointers, while the counterpart datasets are
// looked up by name from kCounterparts wherever they are needed.
TPageImposto::TPageImposto(EditorContext &editor)
    : EditorPage(editor, QStringLiteral("Imposto")), cdsImposto(editor.cds(QStringLiteral("cdsImposto"))),
      cdsImpTipoOper(editor.cds(QStringLiteral("cdsImpTipoOper"))), cdsImpFil(editor.cds(QStringLiteral("cdsImpFil"))),
      cdsImpAliqContab(editor.cds(QStringLiteral("cdsImpAliqContab")))
{
}

// ---------------------------------------------------------------- building

void TPageImposto::build(QWidget *page)
{
    // The names given here are the keys by which the builders, the rules and the tab change find a
    // tab. The builders below can therefore run in an order different from the one on screen.
    pgcContaContabil = buildTabs(page, kTabs, caption(),
                                 {{"tshPadrao", "Padrão"},
                                  {"tshImpostoFil", "Filial"},
                                  {"tshPessJuridica", "Pessoa Jurídica"},
                                  {"tshPessFisica", "Pessoa Física"},
                                  {"tshInscJuridica", "Inscrição Jurídica"},
                                  {"tshOutros", "Outros"},
                                  {"tshTipoOperac", "Tipo de Operação"},
                                  {"tshImpAliq", "Imposto por Alíquota"}});
    buildCatalogue(pgcContaContabil->page(QStringLiteral("tshPadrao")));
    for (int cp = 0; cp < kCounterpartCount; ++cp)
        buildCounterpart(cp, pgcContaContabil->page(QLatin1String(kCounterparts[cp].tab)));
    buildTipoOperac(pgcContaContabil->page(QStringLiteral("tshTipoOperac")));
    buildFilial(pgcContaContabil->page(QStringLiteral("tshImpostoFil")));
    buildAliquota(pgcContaContabil->page(QStringLiteral("tshImpAliq")));
}

kit::TNewDBGrid *TPageImposto::accountGrid(QWidget *parent, const QString &name, const QString &accessible,
                                           const QString &dataset, const QStringList &columns)
{
    auto *grid = new kit::TNewDBGrid(parent);
    grid->setObjectName(name);
    grid->setAccessibleName(accessible);
    grid->setShowGrid(true);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setSectionsMovable(false);
    grid->setDataSource(ed.dts(dataset));
    for (const QString &f : columns) {
        // The abbreviation gets a narrower, read-only column: 90 against 150 for an account.
        kit::GridColumn &col = grid->addColumn(f, QString(), f == kAbbrev ? 90 : 150);
        col.readOnly = f == kAbbrev;
    }
    grid->applyColumns();
    return grid;
}

void TPageImposto::buildCatalogue(QWidget *tab)
{
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    dbgImposto = accountGrid(tab, QStringLiteral("dbgImposto"), QStringLiteral("Impostos"), QStringLiteral("cdsImposto"),
                             kCatalogueColumns);
    dbgImposto->confirmDelete = false;
    layout->addWidget(dbgImposto);
}

void TPageImposto::buildCounterpart(int cp, QWidget *tab)
{
    const Counterpart &c = kCounterparts[cp];
    auto *outer = new QVBoxLayout(tab);
    auto *box = new QGroupBox(QStringLiteral("Conta Contábil"), tab);
    box->setObjectName(QLatin1String(c.group));
    outer->addWidget(box);
    outer->addStretch();
    auto *grid = new QGridLayout(box);
    kit::DataSource *src = ed.dts(QLatin1String(c.dataset));
    QFont bold = box->font();
    bold.setBold(true);
    // Each pass builds one account row (label, code, search button, name) from kAccounts[r] for
    // the fields and c.rows[r] for the control names.
    for (int r = 0; r < kAccountRows; ++r) {
        const AccountField &a = kAccounts[r];
        const RowNames &n = c.rows[r];
        const QString label = u(a.caption);
        auto *lbl = new QLabel(label, box);
        lbl->setFont(bold);
        auto *code = new kit::TDBEdit(box);
        code->setObjectName(QLatin1String(n.code));
        code->setDataSource(src);
        code->setDataField(QLatin1String(a.code));
        code->setMaximumWidth(140);
        code->setAccessibleName(label);
        lbl->setBuddy(code);
        auto *btn = new kit::TBtnPesquisa(box);
        btn->setObjectName(QLatin1String(n.button));
        btn->setToolTip(QStringLiteral("Pesquisar"));
        btn->setAccessibleName(QStringLiteral("Pesquisar conta: ") + label);
        btn->Title = QStringLiteral("Conta Contábil");
        btn->EmptyError = QStringLiteral("Não há conta contábil cadastrada.");
        // All the search buttons read the same shared account source, which contaBeforePesq
        // reopens before a search.
        btn->setDataSource(ed.sharedLookups().dtsContCtbl);
        btn->FieldCodigo = QStringLiteral("CDCONTCTBL");
        btn->FieldNome = QStringLiteral("NMCONTCTBL");
        btn->FieldNivel = QStringLiteral("CDNVCONTCTBL");
        btn->setAssociate(code);
        auto *name = new kit::TDBEdit(box);
        name->setObjectName(QLatin1String(n.name));
        name->setDataSource(src);
        name->setDataField(QLatin1String(a.name));
        // The name cannot be typed. It is written when a code is validated or chosen and emptied
        // when the code changes.
        name->setEnabled(false);
        name->setAccessibleName(QStringLiteral("Nome da conta: ") + label);
        grid->addWidget(lbl, r, 0);
        grid->addWidget(code, r, 1);
        grid->addWidget(btn, r, 2);
        grid->addWidget(name, r, 3);
        // wire() connects its handlers through m_rows, so build() has to fill the table first.
        m_rows[cp][r] = {code, name, btn};
    }
    grid->setColumnStretch(3, 1);
}

// ---------------------------------------------------------------- rules

PageRules TPageImposto::rules() const
{
    // Every reload ends with the catalogue and the accounts of the operation
    // type on screen; a counterpart, rate or branch tab reads its own rows
    // first (the counterpart for the tax current before the catalogue reloads).
    const QList<ReloadRow> tail = {
        {.load = {"cdsImposto"}},
        {.load = {"cdsImpTipoOper", {{Arg::EditText, "medCdTipoOper"}, {Arg::FirstLetter, "cbbEntSaid"}}}},
    };
    const PostStep imposto{"cdsImposto"};
    QList<TabRules> tabs = {
        {.tab = "tshPadrao",
         .alter = AlterRule{"cdsImposto", "dbgImposto", "CDCCTBLATIV"},
         .confirm = {imposto},
         .cancel = {{"cdsImposto"}},
         .reload = tail,
         .search = "cdsImposto",
         .searchWhen = always()},
        {.tab = "tshTipoOperac",
         .alter = AlterRule{"cdsImpTipoOper"},
         .confirm = {imposto, {"cdsImpTipoOper"}},
         .cancel = {{"cdsImpTipoOper"}},
         .reload = tail,
         .search = "cdsImpTipoOper",
         .searchWhen = withRows("cdsImpTipoOper")},
        {.tab = "tshImpostoFil",
         .alter = AlterRule{"cdsImpFil"},
         .confirm = {imposto, {.dataset = "cdsImpFil", .always = true}},
         .cancel = {{"cdsImpFil"}},
         .reload = QList<ReloadRow>{{.load = {"cdsImpFil"},
                                     .needsFocus = "dbgImpFil",
                                     .arguments = [this] { return const_cast<TPageImposto *>(this)->impFilArguments(); }}}
             + tail,
         .search = "cdsImposto"},
        {.tab = "tshImpAliq",
         .alter = AlterRule{"cdsImpAliqContab"},
         .confirm = {imposto, {"cdsImpAliqContab"}},
         .cancel = {{"cdsImpAliqContab"}, {"cdsImposto"}},
         .reload = QList<ReloadRow>{{.load = {"cdsImpAliqContab", {{Arg::EditText, "medImposto"}}}}} + tail,
         .search = "cdsImpAliqContab",
         .searchWhen = withRows("cdsImpAliqContab")},
    };
    for (const Counterpart &c : kCounterparts)
        tabs << TabRules{.tab = c.tab,
                         .alter = AlterRule{.dataset = c.dataset, .focus = c.rows[0].code},
                         .confirm = {imposto},
                         .cancel = {{"cdsImposto"}},
                         .reload = QList<ReloadRow>{{.load = {c.dataset, {{Arg::CurrentField, "cdsImposto", "CDIMPOSTO"}}}}}
                             + tail,
                         .search = "cdsImposto"};
    QStringList datasets = {"cdsImposto", "cdsImpTipoOper", "cdsImpFil", "cdsImpAliqContab"};
    for (const Counterpart &c : kCounterparts)
        datasets << c.dataset;
    return {
        // The catalogue shows its rows on entry, by keyboard too, as the list pages do.
        .entry = {.showTab = "tshPadrao", .load = Load{"cdsImposto"}},
        .keeps = SharedRecords::Counterparts,
        .tabControl = kTabs,
        .tabs = tabs,
        .datasets = datasets,
    };
}

// ---------------------------------------------------------------- wiring

void TPageImposto::wire()
{
    pgcContaContabil->onChange = [this] { pgcContaContabilChange(); };

    dbgImposto->onColExit = [this] { dbgImpostoColExit(); };
    dbgImposto->onEditButtonClick = [this] { dbgImpostoEditButtonClick(); };
    dbgImposto->onDblClick = [this] { dbgImpostoEditButtonClick(); };
    cdsImposto->beforePost = [this](kit::ClientDataSet &) { cdsImpostoBeforePost(); };
    cdsImposto->afterScroll = [this](kit::ClientDataSet &) { cdsImpostoAfterScroll(); };

    // The handlers capture the indexes cp and r by value, so each account row keeps its own pair
    // after the loops end. The first row of the "F" tab, for example, calls contaExit(1, 0).
    for (int cp = 0; cp < kCounterpartCount; ++cp) {
        ed.cds(QLatin1String(kCounterparts[cp].dataset))->beforePost = [this, cp](kit::ClientDataSet &) {
            counterpartBeforePost(cp);
        };
        for (int r = 0; r < kAccountRows; ++r) {
            const Row &row = m_rows[cp][r];
            row.code->onChange = [this, cp, r] { contaChange(cp, r); };
            row.code->onExit = [this, cp, r] { contaExit(cp, r); };
            row.button->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { contaBeforePesq(proceed); };
            row.button->onAfterPesq = [this, cp, r](kit::TBtnPesquisa &) { contaAfterPesq(cp, r); };
        }
    }
    wireFilters();
}

void TPageImposto::started()
{
    // The operation type reload takes the first letter of cbbEntSaid, so that box needs a selected
    // entry before the first load. cbbEntrSaid is a separate box with a similar name.
    cbbEntSaid->setCurrentIndex(0);
    cbbEntrSaid->setCurrentIndex(0);
}

// Coming back to the page may not change the tab, so the tab handler is called directly to bring
// the shown tab up to date.
void TPageImposto::entered(QTreeWidgetItem *) { pgcContaContabilChange(); }

void TPageImposto::stateChanged(kit::ClientDataSet &ds)
{
    if (&ds == cdsImposto)
        dtsImpostoStateChange();
    else if (&ds == cdsImpTipoOper)
        showEditing(dbgImpTipoOper, impTipoOperButtonFields(), cdsImpTipoOper->editing());
    else if (&ds == cdsImpFil)
        dtsImpFilStateChange();
    else if (&ds == cdsImpAliqContab)
        dtsImpAliqContabStateChange();
}

Commands TPageImposto::commands() const
{
    Commands c = standardCommands();
    if (shownTab() != QLatin1String("tshImpAliq"))
        return c;
    const bool editing = editingAny();
    const bool rows = hasRows(cdsImpAliqContab);
    c.verificar = c.procurar = c.alterar = c.excluir = rows && !editing;
    c.incluir = !editing && !kit::EmptyString(EdtImposto->text());
    return c;
}

bool TPageImposto::showRecord(const QStringList &key, const QString &branch)
{
    if (!branch.isEmpty()) {
        // A branch's own row (tax, direction, operation type): the branch tab
        // filled in as a person types it, the rows loaded as the focus enters the grid.
        pgcContaContabil->setCurrentWidget(pgcContaContabil->page(QStringLiteral("tshImpostoFil")));
        medImpCdFil->setFocus(Qt::OtherFocusReason);
        medImpCdFil->setText(branch);
        medImpCdFilExit();
        cbbEntrSaid->setCurrentIndex(key.value(1) == QLatin1String("S") ? 1 : 0);
        medTipoOper->setText(key.value(2));
        medTipoOperExit();
        dbgImpFil->setFocus(Qt::OtherFocusReason);
        // Without a window that takes the focus (minimised) the grid is not entered.
        if (!kit::focusInside(dbgImpFil)) {
            panImpFilGridEnter();
            dbgImpFilEnter();
        }
        return cdsImpFil->active() && cdsImpFil->locate(QStringLiteral("CDIMPOSTO"), QVariantList{key.value(0)});
    }
    if (!EditorPage::showRecord(key.mid(0, 1), {}))
        return false;
    for (const Counterpart &c : kCounterparts)
        if (key.value(1) == QLatin1String(c.letter))
            pgcContaContabil->setCurrentWidget(pgcContaContabil->page(QLatin1String(c.tab)));
    return true;
}

// ---------------------------------------------------------------- tab change

void TPageImposto::pgcContaContabilChange()
{
    const QString tab = shownTab();
    for (int cp = 0; cp < kCounterpartCount; ++cp) {
        if (tab != QLatin1String(kCounterparts[cp].tab))
            continue;
        kit::ClientDataSet *ds = ed.cds(QLatin1String(kCounterparts[cp].dataset));
        if (ds->editing())
            break;
        const QString current = cdsImposto->active() && !cdsImposto->isEmpty()
            ? cdsImposto->fieldByName(QStringLiteral("CDIMPOSTO"))->asString()
            : QString();
        const bool same = ds->active() && !ds->isEmpty()
            && ds->fieldByName(QStringLiteral("CDIMPOSTO"))->asString() == current;
        if (!same)
            loadCounterpart(cp);
    }
    if (tab == QLatin1String("tshImpostoFil"))
        HabilitaImpFil();
}

// ---------------------------------------------------------------- catalogue

void TPageImposto::checkGridAccount(kit::TNewDBGrid *grid, const QString &except)
{
    const kit::Field *f = grid->selectedField();
    if (f && f->fieldName() != except)
        ed.sharedLookups().requireAccount(grid->GridText(), {grid});
}

void TPageImposto::gridSearch(kit::TNewDBGrid *grid, const QString &except)
{
    data::SharedLookups &lk = ed.sharedLookups();
    lk.openAccountList();
    const kit::Field *f = grid->selectedField();
    kit::ClientDataSet *ds = grid->dataSource()->dataSet();
    if (!f || f->fieldName() == except || !ds->active() || ds->isEmpty())
        return;
    const QString field = f->fieldName();
    const std::optional<data::Account> chosen = lk.pesquisarConta(ed.messages());
    if (!chosen)
        return;
    if (ds->state() == kit::DataSetState::Browse)
        ds->edit();
    ds->fieldByName(field)->setAsString(chosen->code);
}

void TPageImposto::dbgImpostoColExit()
{
    // Moving across columns while browsing runs no account lookup.
    if (cdsImposto->editing())
        checkGridAccount(dbgImposto, kAbbrev);
}

void TPageImposto::dbgImpostoEditButtonClick() { gridSearch(dbgImposto, kAbbrev); }

void TPageImposto::cdsImpostoBeforePost()
{
    checkGridAccount(dbgImposto, kAbbrev);
    requireChangedAccounts(dbgImposto, kCatalogueColumns.mid(1));
    ed.IsNull(cdsImposto);
}

void TPageImposto::loadCounterpart(int cp)
{
    const QString tax = cdsImposto->active() && !cdsImposto->isEmpty()
        ? cdsImposto->fieldByName(QStringLiteral("CDIMPOSTO"))->asString()
        : QString();
    kit::ClientDataSet *ds = ed.cds(QLatin1String(kCounterparts[cp].dataset));
    ed.loadDataset(ds, {tax});
}

// Moving through the catalogue refills the four counterpart records of the
// tax now current, whichever tab is shown.
void TPageImposto::cdsImpostoAfterScroll()
{
    for (int cp = 0; cp < kCounterpartCount; ++cp)
        loadCounterpart(cp);
}

void TPageImposto::dtsImpostoStateChange()
{
    showEditing(dbgImposto, kCatalogueColumns.mid(1, kNormalAndFecp), cdsImposto->editing());
    const bool taxes = cdsImposto->active() && !cdsImposto->isEmpty();
    for (const Counterpart &c : kCounterparts)
        pgcContaContabil->setTabEnabled(pgcContaContabil->indexOf(pgcContaContabil->page(QLatin1String(c.tab))), taxes);
}

// ---------------------------------------------------------------- counterparts

void TPageImposto::Vd_Conta(kit::TDBEdit *code, kit::TDBEdit *name)
{
    const QString text = code->field() ? code->field()->asString() : code->text();
    if (kit::EmptyString(text))
        return;
    // Confirmar checks the counterparts whichever tab is shown: the failing
    // edit's tab comes to the front with it.
    const data::FocusTarget target{code, {}, [this, code] {
                                       ed.showPage(caption());
                                       for (int i = 0; i < pgcContaContabil->count(); ++i)
                                           if (pgcContaContabil->widget(i)->isAncestorOf(code))
                                               pgcContaContabil->setCurrentIndex(i);
                                   }};
    // The stored code is looked up as it stands; the picture only has to
    // accept it as ending on a level.
    QString validated = text;
    data::focusOnFailure(target, [&] { kit::ValidEx(ed.sharedLookups().dtsContCtbl, 2, validated, {1, 3}, QString(), true); });
    if (const std::optional<data::Account> found = ed.sharedLookups().requireAccount(text, target, data::CodeForm::Stored))
        name->setValueText(found->name);
}

void TPageImposto::contaChange(int cp, int row)
{
    // While editing, a changed code empties the name at once, so the old account's name does not
    // stand beside a new code. Changes made by loading a record, outside edit state, leave the
    // loaded name in place.
    if (ed.cds(QLatin1String(kCounterparts[cp].dataset))->editing())
        m_rows[cp][row].name->setValueText(QString());
}

void TPageImposto::contaExit(int cp, int row)
{
    // Leaving a code edit runs the lookup only during an edit, so tabbing through a record that is
    // merely browsed costs no query.
    if (ed.cds(QLatin1String(kCounterparts[cp].dataset))->editing())
        Vd_Conta(m_rows[cp][row].code, m_rows[cp][row].name);
}

// Vd_Conta narrows the shared query to a single code, so the list has to be reopened before a
// search. The proceed argument is not touched, which lets the search go on.
void TPageImposto::contaBeforePesq(bool &) { ed.sharedLookups().openAccountList(); }

// The button's choice went into its own code field (the dataset entering edit
// state, an empty one gaining its row); the name follows.
void TPageImposto::contaAfterPesq(int cp, int row)
{
    const Row &r = m_rows[cp][row];
    kit::ClientDataSet *ds = ed.cds(QLatin1String(kCounterparts[cp].dataset));
    if (ds->state() == kit::DataSetState::Browse)
        ds->edit();
    kit::Field *f = ds->fieldByName(QLatin1String(kAccounts[row].code));
    // Writing only a differing code avoids a second change event when the button has already
    // stored its choice.
    if (f->asString() != r.button->chosenCode())
        f->setAsString(r.button->chosenCode());
    // Set after the code, because a change of code goes through contaChange, which empties the
    // name.
    r.name->setValueText(r.button->chosenName());
}

void TPageImposto::counterpartBeforePost(int cp)
{
    const Counterpart &c = kCounterparts[cp];
    kit::ClientDataSet *ds = ed.cds(QLatin1String(c.dataset));
    // For letter "I" alone, empty accounts of rows 0 to 6 are cleared to null before the post. The
    // DIF rows, 7 to 9, are not touched.
    if (QLatin1String(c.letter) == QLatin1String("I"))
        for (int r = 0; r < kNormalAndFecp; ++r)
            if (kit::Field *f = ds->fieldByName(QLatin1String(kAccounts[r].code)); f->asString().isEmpty())
                f->clear();
    const QString tax = cdsImposto->active() && !cdsImposto->isEmpty()
        ? cdsImposto->fieldByName(QStringLiteral("CDIMPOSTO"))->asString()
        : QString();
    // Without a current tax the post stops here by exception, before the key fields are written.
    if (kit::EmptyString(tax))
        kit::MensErro(ed.messages().Msg(QStringLiteral("NaoHaImpos")));
    // Tax and letter are stamped on each post, so the user never enters them: a record from
    // "tshPessFisica" goes out with the current CDIMPOSTO and IDTPIJURIMPO "F".
    ds->fieldByName(QStringLiteral("CDIMPOSTO"))->setAsString(tax);
    ds->fieldByName(QStringLiteral("IDTPIJURIMPO"))->setAsString(QLatin1String(c.letter));
    ed.IsNull(ds);
}

// ---------------------------------------------------------------- commands

bool TPageImposto::alterar()
{
    // Returns true when the command was handled here, even if no edit could start. The catalogue
    // and counterpart tabs get false and nothing is changed for them.
    const QString tab = shownTab();
    if (tab == QLatin1String("tshImpAliq")) {
        if (kit::EmptyString(medImposto->text())) {
            // The focus moves before the message is raised, because the exception leaves the
            // method at that point. The same order is used for the operation type below.
            medImposto->setFocus();
            kit::MensErro(ed.messages().Msg(QStringLiteral("Imp_Inf")));
        }
        // Rates already on screen are kept; the load runs only when the dataset is closed.
        if (!cdsImpAliqContab->active())
            loadRates();
        dbgImpAliq->setFocus();
        dbgImpAliq->setSelectedIndex(kit::IndiceCol(dbgImpAliq, QStringLiteral("CDCCTBLATIV")));
        cdsImpAliqContab->edit();
        return true;
    }
    if (tab == QLatin1String("tshTipoOperac")) {
        // Three cases depend on the focus. In the grid, the account column is selected. In the
        // code box with a code typed, the focus passes to the grid. Anywhere else, or with the box
        // empty, an error asks for the operation type.
        QWidget *focused = focusedControl();
        if (focused == dbgImpTipoOper) {
            dbgImpTipoOper->setSelectedIndex(kit::IndiceCol(dbgImpTipoOper, QStringLiteral("CDCCTBATIVTO")));
        } else if (focused == medCdTipoOper && !kit::EmptyString(medCdTipoOper->text())) {
            dbgImpTipoOper->setFocus(); // its entry loads the rows
        } else {
            medCdTipoOper->setFocus();
            kit::MensErro(ed.messages().Msg(QStringLiteral("TipoOper_inf")));
        }
        // The grid's entry may have left the dataset closed, and a closed dataset cannot be
        // edited.
        if (cdsImpTipoOper->active())
            cdsImpTipoOper->edit();
        return true;
    }
    if (tab == QLatin1String("tshImpostoFil")) {
        // The rows exist only while the grid is in use: its entry reads them.
        if (focusedControl() != dbgImpFil)
            dbgImpFil->setFocus();
        // Still closed after the grid's entry means there are no rows to edit; the command counts
        // as handled all the same.
        if (!cdsImpFil->active())
            return true;
        dbgImpFil->setSelectedIndex(kit::IndiceCol(dbgImpFil, QStringLiteral("CDCONTATIVO")));
        cdsImpFil->edit();
        return true;
    }
    return false;
}

// Whatever page is shown: each counterpart record being edited has its four
// normal-set account edits checked, and its FECP and DIF ones that changed
// since it was read (an account typed and confirmed at once, its edit never
// left), then is posted.
void TPageImposto::confirmShared()
{
    for (int cp = 0; cp < kCounterpartCount; ++cp) {
        kit::ClientDataSet *ds = ed.cds(QLatin1String(kCounterparts[cp].dataset));
        if (!ds->editing())
            continue;
        for (int r = 0; r < kAccountRows; ++r) {
            const kit::Field *f = ds->fieldByName(QLatin1String(kAccounts[r].code));
            if (r < kNormalSet || f->asString() != f->oldValue().toString())
                contaExit(cp, r);
        }
        ds->post();
    }
}

void TPageImposto::cancelShared()
{
    // Goes through all four records whichever tab is shown, as confirmShared does, so that no edit
    // is left open on a hidden tab.
    for (const Counterpart &c : kCounterparts)
        ed.cds(QLatin1String(c.dataset))->cancel();
}

void TPageImposto::navigate(NavigateMove move)
{
    const QString tab = shownTab();
    bool counterpart = false;
    for (const Counterpart &c : kCounterparts)
        counterpart = counterpart || tab == QLatin1String(c.tab);
    // A counterpart tab shows one record per tax, so the navigator moves the catalogue instead.
    // The scroll then runs cdsImpostoAfterScroll, which loads the records of the new tax. On the
    // other tabs this method moves nothing.
    if (counterpart)
        moveCursor(*cdsImposto, move);
}

// The caption argument is unused because the constructor sets its own; it is there to fit the
// common factory signature.
EditorPage *makePageImposto(EditorContext &editor, const QString &) { return new TPageImposto(editor); }

} // namespace ger02900

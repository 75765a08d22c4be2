// Page "Imposto", the three filter tabs: the tax accounts by operation type
// and direction ("Tipo de Operação"), by branch, operation type and direction
// ("Filial") and by rate ("Imposto por Alíquota"). Each filter must be filled
// before its grid is used; entering the grid reads its rows for the filter.

#include "page_imposto.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/netconnection.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

// Column that holds no account in the operation type and branch grids. It is passed as the
// exception to checkGridAccount and gridSearch, so the tax abbreviation is neither looked up nor
// overwritten as an account.
const QString kAbbrev = QStringLiteral("SGIMPOSTO");
// Plays the same exempt role in the rate grid, and is also the column Vd_ImAliqContab selects when
// the rate is out of range.
const QString kRate = QStringLiteral("VRALIQUOTA");

// Grid columns in order; in each list the seven after the first column are the
// normal and FECP sets (ellipsis button while editing), the last three the DIF set.
const QStringList kTipoOperColumns = {"SGIMPOSTO", "CDCCTBATIVTO", "CDCCTBDESPTO", "CDCCTBPASSTO", "CDCCTBDADMTO",
                                      "CDCCTBATIVTOFECP", "CDCCTBDESPTOFECP", "CDCCTBPASSTOFECP",
                                      "CDCCTBATIVTODEST", "CDCCTBDESPTODEST", "CDCCTBPASSTODEST"};
// The same eleven columns in the same order as above, under the field names of cdsImpFil.
const QStringList kFilColumns = {"SGIMPOSTO", "CDCONTATIVO", "CDCONTDESPESA", "CDCONTPASSIVO", "CDCONTDESPTRIB",
                                 "CDCONTATIVOFECP", "CDCONTDESPESAFECP", "CDCONTPASSIVOFECP",
                                 "CDCONTATIVODEST", "CDCONTDESPESADEST", "CDCONTPASSIVODEST"};
const QStringList kAliqColumns = {"VRALIQUOTA", "CDCCTBLATIV", "CDCCTBLDESP", "CDCCTBLPASS", "CDCCTBLDADM",
                                  "CDCCTBLATIVFECP", "CDCCTBLDESPFECP", "CDCCTBLPASSFECP",
                                  "CDCCTBLATIVPARTDEST", "CDCCTBLDESPPARTDEST", "CDCCTBLPASSPARTDEST"};
// Four normal plus three FECP columns. buttonFields cuts by position: from the eleven names it
// takes indexes 1 to 7 and leaves out index 0 and the DIF set at 8 to 10. A column added or moved
// in one of the lists shifts that cut, so the order of the lists is part of their meaning.
constexpr int kNormalAndFecp = 7;
QStringList buttonFields(const QStringList &columns) { return columns.mid(1, kNormalAndFecp); }

// Operation types of one direction, for the search of the tab "Tipo de Operação".
const char *const kSqlPesqTipoOper = R"(SELECT
   CDTIPOOPER,
   NMTIPOOPER
FROM
   TIPOOPERAC
WHERE
   IDENTRSAIDOP = :P_IDENTRSAIDOP
ORDER BY
   CDTIPOOPER)";

// One operation type of one direction, for its check.
const char *const kSqlVdTipoOper = R"(SELECT CDTIPOOPER, NMTIPOOPER
FROM TIPOOPERAC
WHERE CDTIPOOPER   = :P_CDTIPOOPER AND
      IDENTRSAIDOP = :P_IDENTRSAIDOP)";

// One or all operation types of one direction (tab "Filial").
const char *const kSqlTipoOperac = R"(SELECT CDTIPOOPER, NMTIPOOPER
  FROM TIPOOPERAC
 WHERE ((CDTIPOOPER = :P_CDTIPOOPER) OR ('T' = :P_TCDTIPOOPER))
   AND IDENTRSAIDOP = :P_IDENTRSAIDOP
 ORDER BY CDTIPOOPER)";

// One or all taxes (tab "Imposto por Alíquota").
const char *const kSqlAuxImpos = R"(SELECT CDIMPOSTO, SGIMPOSTO
  FROM IMPOSTO
 WHERE ((CDIMPOSTO = :P_CDIMPOSTO) OR (:T_CDIMPOSTO = 'T'))
 ORDER BY CDIMPOSTO)";

const QList<data::LookupField> kTipoOperFields = {{"CDTIPOOPER", 2, "Código"}, {"NMTIPOOPER", 30, "Nome"}};

// A maxLength of 0 sets no limit here. The edits that get an edit mask afterwards use that,
// because the mask already fixes the number of places.
kit::TMaskEdit *maskEdit(QWidget *parent, const char *name, const QString &accessible, int maxLength = 0)
{
    auto *e = new kit::TMaskEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setAccessibleName(accessible);
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// Ties a button to the query it lists (source) and to the code edit it serves (associate). The
// name edit is not known to the button: each onAfterPesq handler copies chosenName() into it.
kit::TBtnPesquisa *newSearchButton(QWidget *parent, const char *name, const QString &accessible, kit::DataSource *source,
                                QLineEdit *associate, const char *codeField, const char *nameField)
{
    auto *b = new kit::TBtnPesquisa(parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(QStringLiteral("Pesquisar"));
    b->setAccessibleName(accessible);
    b->setDataSource(source);
    b->setAssociate(associate);
    b->FieldCodigo = QLatin1String(codeField);
    b->FieldNome = QLatin1String(nameField);
    return b;
}

// Read-only display of a looked-up name; it is disabled, so its text comes from the handlers and
// not from the keyboard.
QLineEdit *shownName(QWidget *parent, const char *name, const QString &accessible)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setAccessibleName(accessible);
    e->setEnabled(false);
    return e;
}

// Order and wording of the two items both matter: Entrada_Saida takes index 0 as "E" and the other
// index as "S", while directionCode uses the first letter of the text. Reordering or rewording the
// items changes the letter sent to the queries.
QComboBox *direction(QWidget *parent, const char *name, const QString &accessible)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setAccessibleName(accessible);
    c->addItems({QStringLiteral("Entrada"), QStringLiteral("Saída")});
    return c;
}

// A code typed short is padded to its width and written back.
QString padded(kit::TMaskEdit *e, int width)
{
    // The edit is written only when the padded text differs, so a code already at full width
    // causes no change. Callers must use the returned text, or read the edit again, for their
    // query.
    const QString code = kit::Ajusta(e->text(), width);
    if (code != e->text())
        e->setText(code);
    return code;
}

using data::focusOnFailure;

} // namespace

// ---------------------------------------------------------------- building

void TPageImposto::buildTipoOperac(QWidget *tab)
{
    qryPesqTipoOper = data::makeLookup(this, "qryPesqTipoOper", kSqlPesqTipoOper, kTipoOperFields, &dtsPesqTipoOper, "dtsPesqTipoOper");
    qryVdTipoOper = data::makeLookup(this, "qryVdTipoOper", kSqlVdTipoOper, {{"CDTIPOOPER", 2, ""}, {"NMTIPOOPER", 30, ""}});

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *filter = new QWidget(tab);
    filter->setObjectName(QStringLiteral("panTipoOperac"));
    auto *row = new QHBoxLayout(filter);
    row->setContentsMargins(0, 0, 0, 0);
    cbbEntSaid = direction(filter, "cbbEntSaid", QStringLiteral("Entrada/Saída do tipo de operação"));
    auto *lbl = new QLabel(QStringLiteral("Tipo de Operação"), filter);
    medCdTipoOper = maskEdit(filter, "medCdTipoOper", QStringLiteral("Tipo de Operação"), 2);
    medCdTipoOper->setMaximumWidth(40);
    lbl->setBuddy(medCdTipoOper);
    edtNmTipoOper = shownName(filter, "edtNmTipoOper", QStringLiteral("Nome do tipo de operação"));
    btnTipoOper = newSearchButton(filter, "btnTipoOper", QStringLiteral("Pesquisar tipo de operação"), dtsPesqTipoOper,
                               medCdTipoOper, "CDTIPOOPER", "NMTIPOOPER");
    btnTipoOper->Title = QStringLiteral("Tipo de Operação");
    btnTipoOper->EmptyError = QStringLiteral("Não há tipo de operação cadastrado.");
    row->addWidget(cbbEntSaid);
    row->addWidget(lbl);
    row->addWidget(medCdTipoOper);
    row->addWidget(btnTipoOper);
    row->addWidget(edtNmTipoOper, 1);
    layout->addWidget(filter);
    dbgImpTipoOper = accountGrid(tab, QStringLiteral("dbgImpTipoOper"), QStringLiteral("Impostos do tipo de operação"),
                                 QStringLiteral("cdsImpTipoOper"), kTipoOperColumns);
    layout->addWidget(dbgImpTipoOper, 1);
}

void TPageImposto::buildFilial(QWidget *tab)
{
    qryTipoOperac = data::makeLookup(this, "qryTipoOperac", kSqlTipoOperac, kTipoOperFields, &dtsTipoOperac, "dtsTipoOperac");

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *filters = new QHBoxLayout;
    layout->addLayout(filters);

    panImpFil = new QWidget(tab);
    panImpFil->setObjectName(QStringLiteral("panImpFil"));
    auto *fil = new QHBoxLayout(panImpFil);
    fil->setContentsMargins(0, 0, 0, 0);
    auto *lblFil = new QLabel(QStringLiteral("Filial"), panImpFil);
    medImpCdFil = maskEdit(panImpFil, "medImpCdFil", QStringLiteral("Filial"));
    medImpCdFil->setEditMask(QStringLiteral("9999;1; "));
    medImpCdFil->setMaximumWidth(50);
    lblFil->setBuddy(medImpCdFil);
    medImpNmFil = maskEdit(panImpFil, "medImpNmFil", QStringLiteral("Nome da filial"));
    medImpNmFil->setEnabled(false);
    btpFilImp = newSearchButton(panImpFil, "btpFilImp", QStringLiteral("Pesquisar filial"), ed.sharedLookups().dtsFilial,
                             medImpCdFil, "CDFILIAL", "NMFILIAL");
    btpFilImp->Title = QStringLiteral("Filial");
    btpFilImp->EmptyError = QStringLiteral("Não há filial cadastrada.");
    fil->addWidget(lblFil);
    fil->addWidget(medImpCdFil);
    fil->addWidget(btpFilImp);
    fil->addWidget(medImpNmFil, 1);
    filters->addWidget(panImpFil, 2);

    panEntrSaid = new QWidget(tab);
    panEntrSaid->setObjectName(QStringLiteral("panEntrSaid"));
    auto *dir = new QHBoxLayout(panEntrSaid);
    dir->setContentsMargins(0, 0, 0, 0);
    auto *lblDir = new QLabel(QStringLiteral("Entrada/Saída"), panEntrSaid);
    cbbEntrSaid = direction(panEntrSaid, "cbbEntrSaid", QStringLiteral("Entrada/Saída"));
    lblDir->setBuddy(cbbEntrSaid);
    dir->addWidget(lblDir);
    dir->addWidget(cbbEntrSaid);
    filters->addWidget(panEntrSaid);

    panImpTipoOper = new QWidget(tab);
    panImpTipoOper->setObjectName(QStringLiteral("panImpTipoOper"));
    auto *tipo = new QHBoxLayout(panImpTipoOper);
    tipo->setContentsMargins(0, 0, 0, 0);
    lblTipoOper = new QLabel(QStringLiteral("Tipo Operação"), panImpTipoOper);
    lblTipoOper->setObjectName(QStringLiteral("lblTipoOper"));
    medTipoOper = maskEdit(panImpTipoOper, "medTipoOper", QStringLiteral("Tipo Operação"));
    medTipoOper->setEditMask(QStringLiteral("99;1; "));
    medTipoOper->setMaximumWidth(40);
    lblTipoOper->setBuddy(medTipoOper);
    medNmTipoOper = maskEdit(panImpTipoOper, "medNmTipoOper", QStringLiteral("Nome do tipo de operação"));
    medNmTipoOper->setEnabled(false);
    btpTipoOper = newSearchButton(panImpTipoOper, "btpTipoOper", QStringLiteral("Pesquisar tipo de operação"), dtsTipoOperac,
                               medTipoOper, "CDTIPOOPER", "NMTIPOOPER");
    btpTipoOper->Title = QStringLiteral("Tipo de Operação");
    btpTipoOper->EmptyError = QStringLiteral("Não há tipo de operação cadastrado.");
    tipo->addWidget(lblTipoOper);
    tipo->addWidget(medTipoOper);
    tipo->addWidget(btpTipoOper);
    tipo->addWidget(medNmTipoOper, 1);
    filters->addWidget(panImpTipoOper, 2);

    panImpFilGrid = new QWidget(tab);
    panImpFilGrid->setObjectName(QStringLiteral("panImpFilGrid"));
    auto *gridBox = new QVBoxLayout(panImpFilGrid);
    gridBox->setContentsMargins(0, 0, 0, 0);
    dbgImpFil = accountGrid(panImpFilGrid, QStringLiteral("dbgImpFil"), QStringLiteral("Impostos da filial"),
                            QStringLiteral("cdsImpFil"), kFilColumns);
    gridBox->addWidget(dbgImpFil);
    layout->addWidget(panImpFilGrid, 1);

    // Until a branch is given the operation type waits, until a type is
    // given the grid does.
    for (QWidget *w : {static_cast<QWidget *>(medTipoOper), static_cast<QWidget *>(lblTipoOper),
                       static_cast<QWidget *>(btpTipoOper), panImpTipoOper, panImpFilGrid})
        w->setEnabled(false);
    QWidget::setTabOrder(medImpCdFil, cbbEntrSaid);
    QWidget::setTabOrder(cbbEntrSaid, medTipoOper);
    QWidget::setTabOrder(medTipoOper, dbgImpFil);
}

void TPageImposto::buildAliquota(QWidget *tab)
{
    qryAuxImpos = data::makeLookup(this, "qryAuxImpos", kSqlAuxImpos, {{"CDIMPOSTO", 2, "Código"}, {"SGIMPOSTO", 10, "Sigla"}},
                         &dtsAuxImpos, "dtsAuxImpos");

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *filter = new QWidget(tab);
    filter->setObjectName(QStringLiteral("panImposto"));
    auto *row = new QHBoxLayout(filter);
    row->setContentsMargins(0, 0, 0, 0);
    auto *lbl = new QLabel(QStringLiteral("Imposto"), filter);
    medImposto = maskEdit(filter, "medImposto", QStringLiteral("Imposto"), 2);
    medImposto->setMaximumWidth(40);
    lbl->setBuddy(medImposto);
    EdtImposto = shownName(filter, "EdtImposto", QStringLiteral("Sigla do imposto"));
    btpPesqImposto = newSearchButton(filter, "btpPesqImposto", QStringLiteral("Pesquisar imposto"), dtsAuxImpos, medImposto,
                                  "CDIMPOSTO", "SGIMPOSTO");
    btpPesqImposto->Title = QStringLiteral("Imposto");
    btpPesqImposto->EmptyError = QStringLiteral("Não há Imposto cadastrado.");
    row->addWidget(lbl);
    row->addWidget(medImposto);
    row->addWidget(btpPesqImposto);
    row->addWidget(EdtImposto, 1);
    layout->addWidget(filter);
    dbgImpAliq = accountGrid(tab, QStringLiteral("dbgImpAliq"), QStringLiteral("Alíquotas do imposto"),
                             QStringLiteral("cdsImpAliqContab"), kAliqColumns);
    dbgImpAliq->column(0).title = QStringLiteral("Alíquota");
    dbgImpAliq->column(0).width = 90;
    dbgImpAliq->column(0).alignment = Qt::AlignRight | Qt::AlignVCenter;
    dbgImpAliq->applyColumns();
    layout->addWidget(dbgImpAliq, 1);
}

// ---------------------------------------------------------------- wiring

void TPageImposto::wireFilters()
{
    medCdTipoOper->onChange = [this] { medCdTipoOperChange(); };
    // Incluir on the rate tab waits for a tax.
    connect(EdtImposto, &QLineEdit::textChanged, this, [this] { ed.commandsChanged(); });
    medCdTipoOper->onExit = [this] { medCdTipoOperExit(); };
    btnTipoOper->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { btnTipoOperBeforePesq(proceed); };
    btnTipoOper->onAfterPesq = [this](kit::TBtnPesquisa &) { btnTipoOperAfterPesq(); };
    dbgImpTipoOper->onEnter = [this] { dbgImpTipoOperEnter(); };
    dbgImpTipoOper->onColExit = [this] { dbgImpTipoOperColExit(); };
    dbgImpTipoOper->onEditButtonClick = [this] { dbgImpTipoOperEditButtonClick(); };
    dbgImpTipoOper->onDblClick = [this] { dbgImpTipoOperEditButtonClick(); };
    cdsImpTipoOper->beforePost = [this](kit::ClientDataSet &) { cdsImpTipoOperBeforePost(); };
    cdsImpTipoOper->afterOpen = [this](kit::ClientDataSet &) {
        m_tipoOperLoaded = medCdTipoOper->text();
        m_entSaidLoaded = directionCode();
    };

    medImpCdFil->onChange = [this] { medImpCdFilChange(); };
    medImpCdFil->onExit = [this] { medImpCdFilExit(); };
    btpFilImp->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { btpFilImpBeforePesq(proceed); };
    btpFilImp->onAfterPesq = [this](kit::TBtnPesquisa &) { btpFilImpAfterPesq(); };
    medTipoOper->onChange = [this] { medTipoOperChange(); };
    medTipoOper->onExit = [this] { medTipoOperExit(); };
    btpTipoOper->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { btpTipoOperBeforePesq(proceed); };
    btpTipoOper->onAfterPesq = [this](kit::TBtnPesquisa &) { btpTipoOperAfterPesq(); };
    // The grid is all the grid panel holds: entering one is entering the other.
    dbgImpFil->onEnter = [this] {
        panImpFilGridEnter();
        dbgImpFilEnter();
    };
    dbgImpFil->onExit = [this] { dbgImpFilExit(); };
    dbgImpFil->onColExit = [this] { dbgImpFilColExit(); };
    dbgImpFil->onDblClick = [this] { dbgImpFilDblClick(); };
    dbgImpFil->onEditButtonClick = [this] { dbgImpFilEditButtonClick(); };
    cdsImpFil->beforePost = [this](kit::ClientDataSet &) { cdsImpFilBeforePost(); };

    medImposto->onChange = [this] { medImpostoChange(); };
    medImposto->onExit = [this] { medImpostoExit(); };
    btpPesqImposto->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { btpPesqImpostoBeforePesq(proceed); };
    btpPesqImposto->onAfterPesq = [this](kit::TBtnPesquisa &) { btpPesqImpostoAfterPesq(); };
    dbgImpAliq->onEnter = [this] { dbgImpAliqEnter(); };
    dbgImpAliq->onExit = [this] { dbgImpAliqExit(); };
    dbgImpAliq->onColExit = [this] { dbgImpAliqColExit(); };
    dbgImpAliq->onEditButtonClick = [this] { dbgImpAliqEditButtonClick(); };
    cdsImpAliqContab->onNewRecord = [this](kit::ClientDataSet &) { cdsImpAliqContabNewRecord(); };
    cdsImpAliqContab->beforePost = [this](kit::ClientDataSet &) { cdsImpAliqContabBeforePost(); };
    // The rate in percent, as "#,##0.0000" in Brazilian notation.
    cdsImpAliqContab->fieldByName(kRate)->onGetText = [](const kit::Field &f, bool display) {
        if (!display || f.isNull())
            return f.asString();
        return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(f.asFloat(), 'f', 4);
    };
    // Typed a character at a time: a lone sign is no rate yet.
    cdsImpAliqContab->fieldByName(kRate)->onSetText = [](kit::Field &f, const QString &text) {
        const QString t = text.trimmed();
        if (t == QLatin1String("-") || t == QLatin1String("+"))
            f.clear();
        else
            f.setAsString(t);
    };
}

// The column lists are local to this source file, so the class reaches the button fields of this
// grid through an accessor. The list is built at the first call and the same object is returned
// afterwards.
const QStringList &TPageImposto::impTipoOperButtonFields()
{
    static const QStringList fields = buttonFields(kTipoOperColumns);
    return fields;
}

// Read from the combo at each call: "Entrada" gives "E" and "Saída" gives "S". The branch tab
// keeps its letter in m_entrSaid instead.
QString TPageImposto::directionCode() const { return cbbEntSaid->currentText().left(1); }

void TPageImposto::postPending(kit::ClientDataSet *ds)
{
    // Posting runs the dataset's beforePost check. A failure there goes on to the caller, which
    // then does not reach the load that would replace the unsaved row.
    if (ds->editing())
        ds->post();
}

// Turns the ellipsis buttons of the given fields on while editing and off otherwise. A field
// without a column in this grid gives a negative index and is skipped.
void TPageImposto::showEditing(kit::TNewDBGrid *grid, const QStringList &fields, bool editing)
{
    for (const QString &f : fields)
        if (int col = kit::IndiceCol(grid, f); col >= 0)
            grid->setColumnButton(col, editing);
}

// ---------------------------------------------------------------- "Tipo de Operação"

void TPageImposto::Vd_TipoOperac(bool required)
{
    // An empty code is accepted when the edit is merely left, so the user can move on; only
    // entering the grid (required) turns it into an error.
    if (kit::EmptyString(medCdTipoOper->text())) {
        if (required) {
            medCdTipoOper->setFocus(Qt::OtherFocusReason);
            kit::MensErro(ed.messages().Msg(QStringLiteral("TipoOper_inf")));
        }
        return;
    }
    focusOnFailure(medCdTipoOper, [this] {
        // Padding has to come before the query, because the SQL compares the code for equality and
        // a code typed short would not match.
        const QString code = padded(medCdTipoOper, 2);
        qryVdTipoOper->Close();
        qryVdTipoOper->ParamByName(QStringLiteral("P_CDTIPOOPER")).setAsString(code);
        // The direction is part of the condition, so a code that exists only for the other
        // direction counts as not registered.
        qryVdTipoOper->ParamByName(QStringLiteral("P_IDENTRSAIDOP")).setAsString(directionCode());
        qryVdTipoOper->Open();
        if (qryVdTipoOper->IsEmpty()) {
            medCdTipoOper->setFocus(Qt::OtherFocusReason);
            kit::MensErro(ed.messages().Msg(QStringLiteral("TipoOper_nc")));
        }
        edtNmTipoOper->setText(qryVdTipoOper->fieldByName(QStringLiteral("NMTIPOOPER"))->asString());
    });
}

// The name belongs to the old code as soon as the code changes. It comes back from Vd_TipoOperac
// or from the search.
void TPageImposto::medCdTipoOperChange() { edtNmTipoOper->clear(); }

void TPageImposto::btnTipoOperBeforePesq(bool &)
{
    // Reopened before each search because the direction may have changed since the last one. The
    // proceed argument is left alone, so this handler does not stop the search.
    qryPesqTipoOper->Close();
    qryPesqTipoOper->ParamByName(QStringLiteral("P_IDENTRSAIDOP")).setAsString(directionCode());
    qryPesqTipoOper->Open();
}

void TPageImposto::btnTipoOperAfterPesq() { edtNmTipoOper->setText(btnTipoOper->chosenName()); }

void TPageImposto::dbgImpTipoOperEnter()
{
    Vd_TipoOperac(true);
    postPending(cdsImpTipoOper);
    ed.loadDataset(cdsImpTipoOper, {medCdTipoOper->text(), directionCode()});
}

void TPageImposto::dbgImpTipoOperColExit()
{
    if (cdsImpTipoOper->editing())
        checkGridAccount(dbgImpTipoOper, kAbbrev);
    requireChangedAccounts(dbgImpTipoOper, kTipoOperColumns.mid(1));
}

void TPageImposto::dbgImpTipoOperEditButtonClick() { gridSearch(dbgImpTipoOper, kAbbrev); }

// The rows are stored under the operation type and direction they were read
// for, even when the filter on screen was changed since.
void TPageImposto::cdsImpTipoOperBeforePost()
{
    cdsImpTipoOper->fieldByName(QStringLiteral("IDENTRSAIDOP"))->setAsString(m_entSaidLoaded);
    cdsImpTipoOper->fieldByName(QStringLiteral("CDTIPOOPER"))->setAsString(m_tipoOperLoaded);
    checkGridAccount(dbgImpTipoOper, kAbbrev);
    requireChangedAccounts(dbgImpTipoOper, kTipoOperColumns.mid(1));
}

// ---------------------------------------------------------------- "Filial"

void TPageImposto::Entrada_Saida() { m_entrSaid = cbbEntrSaid->currentIndex() == 0 ? QStringLiteral("E") : QStringLiteral("S"); }

// The operation type controls depend only on whether a branch code is present, not on whether it
// was found. The grid panel is not touched here; it follows the operation type in
// medTipoOperChange.
void TPageImposto::HabilitaImpFil()
{
    const bool branch = !kit::EmptyString(medImpCdFil->text());
    for (QWidget *w : {static_cast<QWidget *>(medTipoOper), panImpTipoOper, static_cast<QWidget *>(lblTipoOper),
                       static_cast<QWidget *>(btpTipoOper)})
        w->setEnabled(branch);
}

// Only emptying the edit clears the name. After a different code is typed, medImpCdFilExit or the
// search sets the new name.
void TPageImposto::medImpCdFilChange()
{
    if (kit::EmptyString(medImpCdFil->text()))
        medImpNmFil->clear();
}

void TPageImposto::medImpCdFilExit()
{
    // HabilitaImpFil has to run whether the check passes or fails, hence the call on both paths.
    // Otherwise the operation type controls would not match the text left in the edit.
    try {
        if (!kit::EmptyString(medImpCdFil->text())) {
            const QString code = padded(medImpCdFil, 4);
            QString name;
            // One call does both the check and the lookup: name is passed along to receive the
            // branch name shown below.
            if (!ed.sharedLookups().filialExiste(code, &name)) {
                medImpCdFil->setFocus(Qt::OtherFocusReason);
                kit::MensErro(ed.messages().Msg(QStringLiteral("FIL_N")));
            }
            medImpNmFil->setText(name);
        }
    } catch (...) {
        HabilitaImpFil();
        throw;
    }
    HabilitaImpFil();
}

void TPageImposto::btpFilImpBeforePesq(bool &) { ed.sharedLookups().openBranchList(); }

void TPageImposto::btpFilImpAfterPesq() { medImpNmFil->setText(btpFilImp->chosenName()); }

void TPageImposto::medTipoOperChange()
{
    const bool empty = kit::EmptyString(medTipoOper->text());
    if (empty)
        medNmTipoOper->clear();
    // The grid opens up with the first character typed, before the code is checked; the check
    // follows in medTipoOperExit when the edit is left.
    panImpFilGrid->setEnabled(!empty);
}

void TPageImposto::medTipoOperExit()
{
    // Set before the empty test, so m_entrSaid follows the combo even when no type is given. The
    // query below needs it as well.
    Entrada_Saida();
    if (kit::EmptyString(medTipoOper->text()))
        return;
    focusOnFailure(medTipoOper, [this] {
        const QString code = padded(medTipoOper, 2);
        qryTipoOperac->Close();
        qryTipoOperac->ParamByName(QStringLiteral("P_CDTIPOOPER")).setAsString(code);
        // Anything but "T" here leaves the code condition in force, so the query returns just the
        // typed code, or nothing when it does not exist for this direction.
        qryTipoOperac->ParamByName(QStringLiteral("P_TCDTIPOOPER")).setAsString(QString());
        qryTipoOperac->ParamByName(QStringLiteral("P_IDENTRSAIDOP")).setAsString(m_entrSaid);
        qryTipoOperac->Open();
        if (qryTipoOperac->IsEmpty())
            kit::MensErro(ed.messages().Msg(QStringLiteral("TipoOper_nc")));
        medNmTipoOper->setText(qryTipoOperac->fieldByName(QStringLiteral("NMTIPOOPER"))->asString());
    });
}

void TPageImposto::btpTipoOperBeforePesq(bool &)
{
    if (!kit::EmptyString(medTipoOper->text()))
        padded(medTipoOper, 2);
    Entrada_Saida();
    qryTipoOperac->Close();
    // With "T" in the next parameter the OR condition holds for each row, so the code can stay
    // null and the list shows all types of the direction.
    qryTipoOperac->ParamByName(QStringLiteral("P_CDTIPOOPER")).clear();
    qryTipoOperac->ParamByName(QStringLiteral("P_TCDTIPOOPER")).setAsString(QStringLiteral("T"));
    qryTipoOperac->ParamByName(QStringLiteral("P_IDENTRSAIDOP")).setAsString(m_entrSaid);
    qryTipoOperac->Open();
}

void TPageImposto::btpTipoOperAfterPesq() { medNmTipoOper->setText(btpTipoOper->chosenName()); }

QVariantList TPageImposto::impFilArguments()
{
    Entrada_Saida();
    if (kit::EmptyString(medImpCdFil->text())) {
        medImpCdFil->setFocus(Qt::OtherFocusReason);
        kit::MensErro(ed.messages().Msg(QStringLiteral("FIL_DEV")));
    }
    if (kit::EmptyString(medTipoOper->text())) {
        medTipoOper->setFocus(Qt::OtherFocusReason);
        kit::MensErro(ed.messages().Msg(QStringLiteral("TIPO_DEV")));
    }
    // The position counts: panImpFilGridEnter reads the direction back from index 1, so the order
    // here and the index there must change together.
    return {medImpCdFil->text(), m_entrSaid, medTipoOper->text()};
}

// The direction goes by reference: the letter the server sends back is the
// one the tab keeps.
void TPageImposto::panImpFilGridEnter()
{
    m_entrSaid = ed.loadDataset(cdsImpFil, impFilArguments()).value(1).toString();
}

void TPageImposto::dbgImpFilEnter()
{
    // The flag pairs each endUpdate with an earlier beginUpdate. On the first entry nothing has
    // been suspended yet, so there is nothing to end.
    if (m_impFilSuspended) {
        m_impFilSuspended = false;
        dbgImpFil->endUpdate();
    }
}

// The rows exist only while the grid is in use: a pending edit is posted (and
// so saved), then the list is emptied.
void TPageImposto::dbgImpFilExit()
{
    if (!cdsImpFil->active())
        return;
    // Posting must come before emptying, or the edit would be lost. If the post fails, the lines
    // below are not reached and the rows stay in the grid.
    postPending(cdsImpFil);
    cdsImpFil->emptyDataSet();
    // Leaving the grid twice without a successful entry in between must not suspend it twice,
    // because dbgImpFilEnter resumes it only once.
    if (!m_impFilSuspended) {
        m_impFilSuspended = true;
        dbgImpFil->beginUpdate();
    }
}

void TPageImposto::dbgImpFilColExit()
{
    if (cdsImpFil->editing())
        checkGridAccount(dbgImpFil, kAbbrev);
}

void TPageImposto::dbgImpFilDblClick() { gridSearch(dbgImpFil, kAbbrev); }

// The button shows only while editing: the chosen account goes into a normal
// or FECP column without a change of state.
void TPageImposto::dbgImpFilEditButtonClick()
{
    const std::optional<data::Account> chosen = ed.sharedLookups().pesquisarConta(ed.messages());
    if (!chosen)
        return;
    const kit::Field *f = dbgImpFil->selectedField();
    if (f && cdsImpFil->editing() && buttonFields(kFilColumns).contains(f->fieldName()))
        cdsImpFil->fieldByName(f->fieldName())->setAsString(chosen->code);
}

void TPageImposto::cdsImpFilBeforePost()
{
    focusOnFailure(dbgImpFil, [this] {
        checkGridAccount(dbgImpFil, kAbbrev);
        requireChangedAccounts(dbgImpFil, kFilColumns.mid(1));
        Entrada_Saida();
        cdsImpFil->fieldByName(QStringLiteral("CDFILIAL"))->setAsString(medImpCdFil->text());
        cdsImpFil->fieldByName(QStringLiteral("CDTIPOOPER"))->setAsString(medTipoOper->text());
        cdsImpFil->fieldByName(QStringLiteral("IDENTRSAIDOP"))->setAsString(m_entrSaid);
    });
}

void TPageImposto::dtsImpFilStateChange() { showEditing(dbgImpFil, buttonFields(kFilColumns), cdsImpFil->editing()); }

// ---------------------------------------------------------------- "Imposto por Alíquota"

void TPageImposto::Vd_Imposto(bool required)
{
    qryAuxImpos->Close();
    qryAuxImpos->ParamByName(QStringLiteral("P_CDIMPOSTO")).setAsString(medImposto->text());
    // A cleared parameter does not equal 'T' in SQL, so only the exact tax code can match.
    qryAuxImpos->ParamByName(QStringLiteral("T_CDIMPOSTO")).clear();
    qryAuxImpos->Open();
    const bool found = !qryAuxImpos->IsEmpty();
    // An empty code finds no row either, so entering the grid without a tax ends in this same
    // error.
    if (required && !found)
        kit::MensErro(ed.messages().Msg(QStringLiteral("Imp_Inf")));
    // An unknown code empties both edits when it is not required. The code is written before the
    // abbreviation because a change of medImposto clears EdtImposto; the other way round the
    // abbreviation could be lost.
    medImposto->setText(found ? qryAuxImpos->fieldByName(QStringLiteral("CDIMPOSTO"))->asString() : QString());
    EdtImposto->setText(found ? qryAuxImpos->fieldByName(QStringLiteral("SGIMPOSTO"))->asString() : QString());
}

void TPageImposto::medImpostoChange() { EdtImposto->clear(); }

void TPageImposto::medImpostoExit()
{
    // Must run before loadRates, which reads medImposto: by then the edit holds either a code that
    // was found or nothing.
    Vd_Imposto(false);
    loadRates();
}

void TPageImposto::loadRates()
{
    postPending(cdsImpAliqContab);
    ed.loadDataset(cdsImpAliqContab, {medImposto->text()});
}

void TPageImposto::btpPesqImpostoBeforePesq(bool &)
{
    qryAuxImpos->Close();
    // "T" turns the code condition off, so the list shows all taxes whatever is typed in the edit.
    qryAuxImpos->ParamByName(QStringLiteral("T_CDIMPOSTO")).setAsString(QStringLiteral("T"));
    qryAuxImpos->ParamByName(QStringLiteral("P_CDIMPOSTO")).clear();
    qryAuxImpos->Open();
}

void TPageImposto::btpPesqImpostoAfterPesq() { EdtImposto->setText(btpPesqImposto->chosenName()); }

void TPageImposto::dbgImpAliqEnter()
{
    Vd_Imposto(true);
    if (m_aliqSuspended) {
        m_aliqSuspended = false;
        dbgImpAliq->endUpdate();
    }
}

void TPageImposto::dbgImpAliqExit()
{
    if (!m_aliqSuspended) {
        m_aliqSuspended = true;
        dbgImpAliq->beginUpdate();
    }
}

void TPageImposto::dbgImpAliqColExit()
{
    // The rate column is exempt because it holds no account; its range is checked when the row is
    // posted.
    if (cdsImpAliqContab->editing())
        checkGridAccount(dbgImpAliq, kRate);
}

void TPageImposto::dbgImpAliqEditButtonClick() { gridSearch(dbgImpAliq, kRate); }

void TPageImposto::cdsImpAliqContabNewRecord()
{
    // Ties the new rate to the tax on screen at the moment of insertion. A later change of the
    // filter does not move the row to another tax.
    cdsImpAliqContab->fieldByName(QStringLiteral("CDIMPOSTO"))->setAsString(medImposto->text());
}

void TPageImposto::Vd_ImAliqContab()
{
    const kit::Field *rate = cdsImpAliqContab->fieldByName(kRate);
    // An empty rate counts as 0 and is refused like one. Both limits are tested on the plain
    // value: 0 gives "Aliq_zero", 0.5 and 100 pass, 100.01 gives "Aliq_100".
    const double value = rate->isNull() ? 0.0 : rate->asFloat();
    const char *key = value <= 0 ? "Aliq_zero" : value > 100 ? "Aliq_100" : nullptr;
    if (!key)
        return;
    // Focus and column are set before the message, because the lines after MensErro are not
    // reached; the user then finds the rate cell selected for correction.
    dbgImpAliq->setFocus(Qt::OtherFocusReason);
    dbgImpAliq->setSelectedIndex(kit::IndiceCol(dbgImpAliq, kRate));
    kit::MensErro(ed.messages().Msg(QLatin1String(key)));
}

void TPageImposto::cdsImpAliqContabBeforePost()
{
    Vd_ImAliqContab();
    requireChangedAccounts(dbgImpAliq, kAliqColumns.mid(1));
}

void TPageImposto::dtsImpAliqContabStateChange()
{
    showEditing(dbgImpAliq, buttonFields(kAliqColumns), cdsImpAliqContab->editing());
}

bool TPageImposto::insertRow()
{
    // False means that the command was not handled here, because another page or another tab is
    // showing.
    if (ed.activePageCaption() != caption() || shownTab() != QLatin1String("tshImpAliq"))
        return false;
    // Without an open dataset there is nothing to insert into, so the rates of the current tax are
    // read first.
    if (!cdsImpAliqContab->active())
        loadRates();
    // The focus goes to the grid before the insertion, so that dbgImpAliqEnter can check the tax
    // and resume drawing first. The rate column is selected because a valid rate is required
    // before the row can be posted.
    dbgImpAliq->setFocus();
    dbgImpAliq->setSelectedIndex(kit::IndiceCol(dbgImpAliq, kRate));
    cdsImpAliqContab->insert();
    return true;
}

bool TPageImposto::deleteRow()
{
    if (ed.activePageCaption() != caption() || shownTab() != QLatin1String("tshImpAliq"))
        return false;
    // With no row to delete nothing happens, yet the method still returns true: on this tab the
    // command counts as handled.
    if (cdsImpAliqContab->active() && !cdsImpAliqContab->isEmpty())
        cdsImpAliqContab->deleteRecord();
    return true;
}

} // namespace ger02900

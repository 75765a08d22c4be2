#include "Cli_ger02901.h"

#include "data/lookups.h"
#include "data/simulacao.h"
#include "kit/adoibquery.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/dialogs.h"
#include "kit/errors.h"
#include "kit/masks.h"
#include "kit/messages.h"
#include "kit/netconnection.h"
#include "kit/shell.h"
#include "protocol/modules.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

// The message table lives in a resource of this static library.
static void initResources() { Q_INIT_RESOURCE(Cli_ger02901); }

namespace {

// Literals with accents go through here, since QLatin1String would misread their UTF-8 bytes.
QString u(const char *s) { return QString::fromUtf8(s); }

// Picture numbers for product and account codes, passed alike to DBPict, DBPictObj and ValidEx so
// that mask and validation agree.
constexpr int kProductPicture = 0;
constexpr int kAccountPicture = 2;

// Module-level state of the dialog's unit.
bool g_created = false;
// Emptied by rbtTodasFilClick and handed to PesquisaLista for marking. FormClose leaves it alone,
// so marks from one opening are still there at the next.
QString g_listaDestino; // the marked destination list, for the life of the module

// The seven accounts, in the order of every call of this dialog.
struct AccountDef {
    // The caption, then the object names of the code edit, name edit, search button and action
    // combo.
    const char *label, *code, *name, *button, *combo;
};
// The position matters: confirmProduto picks accounts by index, and confirmFilial sends them in
// this order. Moving a row would send codes to the server as another account.
const AccountDef kAccounts[] = {
    {"Entrada", "medEntrada", "edtNmConta", "btnConta", "cboAcaoEnt"},
    {"Saída", "medSaida", "edtSaida", "btnSaida", "cboAcaoSaida"},
    {"Custo Produção", "medCusto", "edtNmCusto", "btnCusto", "cboAcaoCusto"},
    {"Contra Prova", "medProva", "edtNmProva", "btnProva", "cboAcaoContraProva"},
    {"CMV", "medCMV", "edtCMV", "btnCMV", "cboAcaoCMV"},
    {"Ajuste", "medAjuste", "edtAjuste", "btnAjuste", "cboAcaoAjuste"},
    {"Implantação", "medImplantacao", "edtImplantacao", "btnImplantacao", "cboAcaoImp"},
};
// Action letters sent to the server, by combo index.
const char *const kActionLetter[] = {"R", "A"};

// Makes a display-only edit: disabled and out of the tab order, its text is set by the lookups and
// searches.
QLineEdit *nameEdit(QWidget *parent, const QString &objectName, const QString &accessible)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setAccessibleName(accessible);
    e->setEnabled(false);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

kit::TBtnPesquisa *searchButton(QWidget *parent, const QString &objectName, const QString &accessible)
{
    auto *b = new kit::TBtnPesquisa(parent);
    b->setObjectName(objectName);
    b->setToolTip(QStringLiteral("Pesquisar"));
    b->setAccessibleName(accessible);
    return b;
}

// Hides the wait animation however the block is left.
struct Wait {
    Wait(int kind, const QString &text = {}) { kit::ActiveShowAvi(kit::shell().mainForm(), kind, text); }
    ~Wait() { kit::DeactiveShowAvi(); }
    // A copy would hide the animation a second time when it is destroyed, possibly while another
    // wait is showing.
    Wait(const Wait &) = delete;
    Wait &operator=(const Wait &) = delete;
};

// A null P_CDARVPROD is replaced by the row's own code, so the condition holds for each row that
// has one. The same statement thus finds a single product for validation and lists the whole level
// for the search.
const char *const kProdutoSql =
    "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, CDCTBLPRACPF, CDCTBLAJUSPF, CDCTBLIMPLPF"
    " FROM PRODUTO, PARAM(:P_CDARVPROD) P_CDARVPROD"
    " WHERE CDARVPROD = NVLSTR(P_CDARVPROD.PARAM, CDARVPROD) AND CDNVPRODUTO = :P_CDNVPRODUTO ORDER BY CDARVPROD";
const char *const kProdutoSqlIb =
    "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO FROM PRODUTO, PARAM(:P_CDARVPROD) P_CDARVPROD"
    " WHERE CDARVPROD = NVLSTR(P_CDARVPROD.PARAM, CDARVPROD) AND CDNVPRODUTO = :P_CDNVPRODUTO ORDER BY CDARVPROD";
// The parameter goes straight into NVL here, without the PARAM source used above.
const char *const kProdutoSqlOracle =
    "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO FROM PRODUTO"
    " WHERE CDARVPROD = NVL(:P_CDARVPROD, CDARVPROD) AND CDNVPRODUTO = :P_CDNVPRODUTO ORDER BY CDARVPROD";
const char *const kProdutoSqlMssql =
    "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO FROM PRODUTO"
    " WHERE CDARVPROD = ISNULL(:P_CDARVPROD, CDARVPROD) AND CDNVPRODUTO = :P_CDNVPRODUTO ORDER BY CDARVPROD";
// SQLite and PostgreSQL know neither NVL nor PARAM.
const char *const kProdutoSqlStd =
    "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO FROM PRODUTO"
    " WHERE CDARVPROD = COALESCE(:P_CDARVPROD, CDARVPROD) AND CDNVPRODUTO = :P_CDNVPRODUTO ORDER BY CDARVPROD";
// With 'T' in P_TCDCONTCTBL the code is ignored and the full list comes back; with an empty flag
// only the exact code matches. The IDTIPOCONT condition stands outside the OR, so it limits both
// uses.
const char *const kContCtblSql =
    "SELECT CDCONTCTBL, NMCONTCTBL FROM CONTCTBL WHERE ((CDCONTCTBL = :P_CDCONTCTBL) OR ('T' = :P_TCDCONTCTBL))"
    " AND IDTIPOCONT = 'A' ORDER BY CDCONTCTBL";
// Same flag technique as the account query, without a type condition.
const char *const kFilialSql =
    "SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T')) ORDER BY CDFILIAL";

} // namespace

TfrmContaAutomatica::TfrmContaAutomatica(const QString &branchCode, const QString &branchName, QWidget *parent)
    : kit::TfrmRotiGeral(parent), m_branch(branchCode), m_branchName(branchName)
{
    initResources();
    g_created = true;
    setObjectName(QStringLiteral("frmContaAutomatica"));
    setWindowTitle(u("Cadastramento Automático"));
    setAccessibleName(windowTitle());
    setCodTela(QStringLiteral("Ger02901"));
    msgPadrao->load(QStringLiteral(":/ger02901/Cli_ger02901.msg"));
    netCadAuto = new kit::TNetConnection(this);
    netCadAuto->setObjectName(QStringLiteral("netCadAuto"));
    netCadAuto->ServerName = proto::kModuleContaAutomatica;
    netCadAuto->beforeConnect = [this](kit::TNetConnection &) { netCadAutoBeforeConnect(); };
    buildQueries();
    buildControls();
    buildRunButtons();
}

void TfrmContaAutomatica::buildRunButtons()
{
    const data::RunButtons b = data::addRunButtons(*this, QStringLiteral("o cadastramento"));
    btnSimular = b.simular;
    btnDesfazer = b.desfazer;
    btnSimular->onClick = [this] { btnSimularClick(); };
    btnDesfazer->onClick = [this] { btnDesfazerClick(); };
}

TfrmContaAutomatica::~TfrmContaAutomatica() { g_created = false; }

bool TfrmContaAutomatica::created() { return g_created; }
QString TfrmContaAutomatica::listaDestino() { return g_listaDestino; }

QString TfrmContaAutomatica::msg(const char *key) const { return msgPadrao->Msg(QLatin1String(key)); }

// Whatever is not an explicit branch choice counts as product mode.
TfrmContaAutomatica::Mode TfrmContaAutomatica::mode() const
{
    return rbtTipoCadFilial->isChecked() ? ModeFilial : ModeProduto;
}

// ---------------------------------------------------------------- building

void TfrmContaAutomatica::buildQueries()
{
    qryProduto = data::makeLookup(this, "qryProduto", kProdutoSql,
                                  {{"CDPRODUTO", 10}, {"CDARVPROD", 20, "Código"}, {"NMPRODUTO", 50, "Nome"}, {"CDNVPRODUTO", 1}},
                                  &dtsProduto, "dtsProduto");
    qryProduto->SQL_IB = QString::fromUtf8(kProdutoSqlIb);
    qryProduto->SQL_ORACLE = QString::fromUtf8(kProdutoSqlOracle);
    qryProduto->SQL_MSSQL = QString::fromUtf8(kProdutoSqlMssql);
    qryProduto->SQL_SQLITE = QString::fromUtf8(kProdutoSqlStd);
    qryProduto->SQL_PG = QString::fromUtf8(kProdutoSqlStd);
    qryProduto->fieldByName(QStringLiteral("CDPRODUTO"))->setVisible(false);
    qryProduto->fieldByName(QStringLiteral("CDNVPRODUTO"))->setVisible(false);

    qryContCtbl = data::makeLookup(this, "qryContCtbl", kContCtblSql, {{"CDCONTCTBL", 20, "Código"}, {"NMCONTCTBL", 40, "Nome"}},
                                   &dtsContCtbl, "dtsContCtbl");
    qryFilial = data::makeLookup(this, "qryFilial", kFilialSql, {{"CDFILIAL", 4, "Código"}, {"NMFILIAL", 30, "Nome"}},
                                 &dtsFilial, "dtsFilial");

    cdsOrigProdFili = new kit::ClientDataSet(this);
    cdsOrigProdFili->setObjectName(QStringLiteral("cdsOrigProdFili"));
    cdsFilialDestino = new kit::ClientDataSet(this);
    cdsFilialDestino->setObjectName(QStringLiteral("cdsFilialDestino"));
    dtsFilialDestino = new kit::DataSource(this);
    dtsFilialDestino->setObjectName(QStringLiteral("dtsFilialDestino"));
    dtsFilialDestino->setDataSet(cdsFilialDestino);
}

void TfrmContaAutomatica::buildControls()
{
    auto *body = new QVBoxLayout(grbDadosRel);

    rdgTipoCad = new QGroupBox(QStringLiteral("Tipo de Cadastro"), grbDadosRel);
    rdgTipoCad->setObjectName(QStringLiteral("rdgTipoCad"));
    auto *modes = new QHBoxLayout(rdgTipoCad);
    rbtTipoCadProduto = new QRadioButton(QStringLiteral("Produto"), rdgTipoCad);
    rbtTipoCadProduto->setObjectName(QStringLiteral("rbtTipoCadProduto"));
    rbtTipoCadFilial = new QRadioButton(QStringLiteral("Filial"), rdgTipoCad);
    rbtTipoCadFilial->setObjectName(QStringLiteral("rbtTipoCadFilial"));
    m_modes = new QButtonGroup(rdgTipoCad);
    m_modes->addButton(rbtTipoCadProduto, ModeProduto);
    m_modes->addButton(rbtTipoCadFilial, ModeFilial);
    // Product mode is the starting state, which is why gbxFilial is disabled further down. The
    // group's idClicked answers user clicks only, so checking the button in code starts no mode
    // switch.
    rbtTipoCadProduto->setChecked(true);
    modes->addWidget(rbtTipoCadProduto);
    modes->addWidget(rbtTipoCadFilial);
    body->addWidget(rdgTipoCad);

    // Products and accounts.
    gbxProduto = new QGroupBox(QStringLiteral("Produto"), grbDadosRel);
    gbxProduto->setObjectName(QStringLiteral("gbxProduto"));
    auto *prodLay = new QVBoxLayout(gbxProduto);
    Panel1 = new QWidget(gbxProduto);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *range = new QGridLayout(Panel1);
    range->setContentsMargins(0, 0, 0, 0);
    const QString productMask = kit::DBPict(kProductPicture);
    // Builds one row of the product range. The last four parameters are references to members,
    // which the lambda fills with the new widgets.
    const auto productRow = [&](int r, const char *caption, const char *code, const char *button, const char *name,
                                QLabel *&lbl, kit::TMaskEdit *&med, kit::TBtnPesquisa *&btn, QLineEdit *&edt) {
        lbl = new QLabel(QLatin1String(caption), Panel1);
        // The first three letters of the caption complete the name: "Inicial" gives lblProdIni and
        // "Final" gives lblProdFin.
        lbl->setObjectName(QStringLiteral("lblProd") + QLatin1String(caption).left(3));
        med = new kit::TMaskEdit(Panel1);
        med->setObjectName(QLatin1String(code));
        med->setEditMask(productMask);
        kit::paintInfoTip(med);
        lbl->setBuddy(med);
        med->setAccessibleName(QStringLiteral("Produto ") + QString::fromLatin1(caption).toLower());
        btn = searchButton(Panel1, QLatin1String(button), QStringLiteral("Pesquisar produto ") + QString::fromLatin1(caption).toLower());
        btn->Title = QStringLiteral("Produto");
        // No associated edit or field names are set, unlike on the account buttons, because
        // productSearch copies the chosen code and name itself.
        btn->setDataSource(dtsProduto);
        edt = nameEdit(Panel1, QLatin1String(name), QStringLiteral("Nome do produto ") + QString::fromLatin1(caption).toLower());
        range->addWidget(lbl, r, 0);
        range->addWidget(med, r, 1);
        range->addWidget(btn, r, 2);
        range->addWidget(edt, r, 3);
    };
    productRow(0, "Inicial", "medProdIni", "btnProdutoIni", "edtProdIni", lblProdIni, medProdIni, btnProdutoIni, edtProdIni);
    productRow(1, "Final", "medProdFin", "btnProdutoFin", "edtProdFin", lblProdFin, medProdFin, btnProdutoFin, edtProdFin);
    btnProdutoIni->EmptyError = u("Não há produto cadastrado.");
    btnProdutoFin->EmptyError = u("Não há produto cadastrado");
    range->setColumnStretch(3, 1);
    prodLay->addWidget(Panel1);

    auto *grid = new QGridLayout;
    lblAcao = new QLabel(u("Ação"), gbxProduto);
    lblAcao->setObjectName(QStringLiteral("lblAcao"));
    grid->addWidget(lblAcao, 0, 4);
    const QString accountMask = kit::DBPict(kAccountPicture);
    // Grid row 0 holds the "Ação" heading, so account i sits in row i + 1.
    for (int i = 0; i < int(std::size(kAccounts)); ++i) {
        const AccountDef &d = kAccounts[i];
        const QString label = u(d.label);
        // Holds plain widget pointers, so the copies kept in the list and in the handlers refer to
        // the same widgets, which gbxProduto owns.
        Account a;
        a.label = new QLabel(label, gbxProduto);
        // Dropping the "med" prefix gives the label its name: medEntrada becomes lblEntrada.
        a.label->setObjectName(QStringLiteral("lbl") + QLatin1String(d.code).mid(3));
        a.code = new kit::TMaskEdit(gbxProduto);
        a.code->setObjectName(QLatin1String(d.code));
        a.code->setEditMask(accountMask);
        a.label->setBuddy(a.code);
        a.code->setAccessibleName(QStringLiteral("Conta ") + label);
        a.name = nameEdit(gbxProduto, QLatin1String(d.name), QStringLiteral("Nome da conta ") + label);
        a.button = searchButton(gbxProduto, QLatin1String(d.button), QStringLiteral("Pesquisar conta ") + label);
        a.button->Title = u("Conta Contábil");
        a.button->EmptyError = u("Não há conta contábil cadastrada.");
        a.button->FieldCodigo = QStringLiteral("CDCONTCTBL");
        a.button->FieldNome = QStringLiteral("NMCONTCTBL");
        a.button->setDataSource(dtsContCtbl);
        // The after-search handler sets only the name, so the chosen code depends on this
        // association.
        a.button->setAssociate(a.code);
        a.action = new QComboBox(gbxProduto);
        a.action->setObjectName(QLatin1String(d.combo));
        // The item order must match the Replicar and Alterar values and kActionLetter: index 0 is
        // sent as "R", index 1 as "A".
        a.action->addItems({QStringLiteral("Replicar"), QStringLiteral("Alterar")});
        a.action->setAccessibleName(u("Ação da conta ") + label);
        kit::paintInfoTip(a.action);
        grid->addWidget(a.label, i + 1, 0);
        grid->addWidget(a.code, i + 1, 1);
        grid->addWidget(a.button, i + 1, 2);
        grid->addWidget(a.name, i + 1, 3);
        grid->addWidget(a.action, i + 1, 4);
        accounts << a;
    }
    grid->setColumnStretch(3, 1);
    prodLay->addLayout(grid);
    body->addWidget(gbxProduto);

    // Origin and destinations.
    gbxFilial = new QGroupBox(QStringLiteral("Filial"), grbDadosRel);
    gbxFilial->setObjectName(QStringLiteral("gbxFilial"));
    auto *fil = new QGridLayout(gbxFilial);
    lblOrigem = new QLabel(QStringLiteral("Origem"), gbxFilial);
    lblOrigem->setObjectName(QStringLiteral("lblOrigem"));
    medOrigFili = new kit::TMaskEdit(gbxFilial);
    medOrigFili->setObjectName(QStringLiteral("medOrigFili"));
    // Four characters, the size of the CDFILIAL field and the width checkOrigin passes to Ajusta.
    medOrigFili->setMaxLength(4);
    medOrigFili->setMaximumWidth(60);
    kit::paintInfoTip(medOrigFili);
    lblOrigem->setBuddy(medOrigFili);
    medOrigFili->setAccessibleName(QStringLiteral("Filial de origem"));
    btnOrigFili = searchButton(gbxFilial, QStringLiteral("btnOrigFili"), QStringLiteral("Pesquisar filial de origem"));
    btnOrigFili->Title = QStringLiteral("Filial");
    btnOrigFili->EmptyError = u("Não há filial cadastrada.");
    btnOrigFili->FieldCodigo = QStringLiteral("CDFILIAL");
    btnOrigFili->FieldNome = QStringLiteral("NMFILIAL");
    btnOrigFili->setDataSource(dtsFilial);
    btnOrigFili->setAssociate(medOrigFili);
    edtNmOrigFili = nameEdit(gbxFilial, QStringLiteral("edtNmOrigFili"), QStringLiteral("Nome da filial de origem"));
    lblDestino = new QLabel(QStringLiteral("Destino"), gbxFilial);
    lblDestino->setObjectName(QStringLiteral("lblDestino"));
    auto *dest = new QWidget(gbxFilial);
    dest->setObjectName(QStringLiteral("panDestino"));
    auto *destLay = new QHBoxLayout(dest);
    destLay->setContentsMargins(0, 0, 0, 0);
    // Both destination buttons have the panel as parent, which makes them exclude each other
    // without touching the mode buttons.
    rbtTodasFil = new QRadioButton(QStringLiteral("Todas"), dest);
    rbtTodasFil->setObjectName(QStringLiteral("rbtTodasFil"));
    rbtTodasFil->setAccessibleName(QStringLiteral("Destino: todas as filiais"));
    rbtListaFil = new QRadioButton(QStringLiteral("Lista"), dest);
    rbtListaFil->setObjectName(QStringLiteral("rbtListaFil"));
    rbtListaFil->setAccessibleName(QStringLiteral("Destino: lista de filiais"));
    // The list is the default destination, so a confirmation in branch mode asks for marked
    // branches unless "Todas" is chosen.
    rbtListaFil->setChecked(true);
    btnFilialDestino = searchButton(dest, QStringLiteral("btnFilialDestino"), QStringLiteral("Escolher as filiais de destino"));
    destLay->addWidget(rbtTodasFil);
    destLay->addWidget(rbtListaFil);
    destLay->addWidget(btnFilialDestino);
    destLay->addStretch(1);
    fil->addWidget(lblOrigem, 0, 0);
    fil->addWidget(medOrigFili, 0, 1);
    fil->addWidget(btnOrigFili, 0, 2);
    fil->addWidget(edtNmOrigFili, 0, 3);
    fil->addWidget(lblDestino, 1, 0);
    fil->addWidget(dest, 1, 1, 1, 3);
    fil->setColumnStretch(3, 1);
    // Disabling the group also disables its children, the origin edit included.
    gbxFilial->setEnabled(false);
    body->addWidget(gbxFilial);

    // ---- wiring ----
    connect(m_modes, &QButtonGroup::idClicked, this, [this] { kit::guard([this] { rdgTipoCadClick(); }); });
    // Once the code changes, the name beside it no longer belongs to it. Code that fills both must
    // therefore set the code first and the name second.
    medProdIni->onChange = [this] { edtProdIni->clear(); };
    medProdFin->onChange = [this] { edtProdFin->clear(); };
    // With false, an empty code is accepted on leaving the field; its presence is demanded at
    // confirmation.
    medProdIni->onExit = [this] { Vd_Produto(medProdIni, edtProdIni, false); };
    medProdFin->onExit = [this] { Vd_Produto(medProdFin, edtProdFin, false); };
    // Clearing proceed stops the button's own search, and productSearch takes its place.
    btnProdutoIni->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) {
        proceed = false;
        btnProdutoIniClick();
    };
    btnProdutoFin->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) {
        proceed = false;
        btnProdutoFinClick();
    };
    for (int i = 0; i < accounts.size(); ++i) {
        // The handlers capture a copy of the account or its index, not this reference, which ends
        // with the loop pass.
        const Account &a = accounts[i];
        a.code->onChange = [a] { a.name->clear(); };
        a.code->onExit = [this, i] { Vd_ContCtbl(i); };
        // Leaves proceed alone: the full account list is opened here and the button then carries
        // on with its own search.
        a.button->onBeforePesq = [this](kit::TBtnPesquisa &, bool &) { AbreQryContCtbl(QString(), QStringLiteral("T")); };
        a.button->onAfterPesq = [a](kit::TBtnPesquisa &b) { a.name->setText(b.chosenName()); };
        // currentIndexChanged also fires for changes made in code, so whoever sets the index
        // silently has to block signals, as FormCreate does.
        connect(a.action, &QComboBox::currentIndexChanged, this, [this, i] { kit::guard([this, i] { acaoChange(i); }); });
    }
    medOrigFili->onChange = [this] { edtNmOrigFili->clear(); };
    medOrigFili->onExit = [this] { medOrigFiliExit(); };
    // The query may still hold the single branch of the last check, so it is reopened for the
    // complete list.
    btnOrigFili->onBeforePesq = [this](kit::TBtnPesquisa &, bool &) {
        qryFilial->Close();
        qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
        qryFilial->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QString());
        qryFilial->Open();
    };
    btnOrigFili->onAfterPesq = [this](kit::TBtnPesquisa &b) { edtNmOrigFili->setText(b.chosenName()); };
    connect(rbtTodasFil, &QRadioButton::clicked, this, [this] { kit::guard([this] { rbtTodasFilClick(); }); });
    connect(rbtListaFil, &QRadioButton::clicked, this, [this] { kit::guard([this] { rbtListaFilClick(); }); });
    btnFilialDestino->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) {
        proceed = false;
        btnFilialDestinoClick();
    };
}

// ---------------------------------------------------------------- life cycle

void TfrmContaAutomatica::FormCreate()
{
    {
        Wait wait(0);
        netCadAuto->setConnected(true);
    }
    qryProduto->fieldByName(QStringLiteral("CDARVPROD"))->setEditMask(kit::DBPict(kProductPicture));
    data::applyAccountMask(qryContCtbl);
    for (Account &a : accounts) {
        const QSignalBlocker quiet(a.action);
        a.action->setCurrentIndex(Replicar);
    }
    HabilitaCbo();
}

// Clears the flag as well as the destructor, so created() turns false on closing even while the
// object still exists.
void TfrmContaAutomatica::FormClose()
{
    netCadAuto->setConnected(false);
    g_created = false;
}

void TfrmContaAutomatica::netCadAutoBeforeConnect()
{
    netCadAuto->SetHost(kit::WebURL());
    netCadAuto->SetPort(kit::WebPort());
}

// ---------------------------------------------------------------- modes and actions

void TfrmContaAutomatica::HabilitaCbo()
{
    const bool filial = mode() == ModeFilial;
    for (Account &a : accounts) {
        a.action->setEnabled(filial);
        // Product mode leaves the code edits untouched here; rdgTipoCadClick has opened them. In
        // branch mode an account can be typed only when its action is Alterar.
        if (filial) {
            a.code->setEnabled(a.action->currentIndex() == Alterar);
            a.button->setEnabled(a.code->isEnabled());
        }
    }
}

void TfrmContaAutomatica::rdgTipoCadClick()
{
    const bool filial = mode() == ModeFilial;
    if (filial) {
        // Accounts typed in product mode are dropped, so they cannot be sent as replacements in
        // branch mode.
        for (Account &a : accounts) {
            a.code->clear();
            a.name->clear();
        }
        medOrigFili->setText(m_branch);
        edtNmOrigFili->setText(m_branchName);
    } else {
        medOrigFili->clear();
        edtNmOrigFili->clear();
        // Reopens the edits that branch mode may have closed, which HabilitaCbo does not do in
        // product mode.
        for (Account &a : accounts) {
            a.code->setEnabled(true);
            a.button->setEnabled(true);
        }
    }
    // medOrigFili is absent because it has no disabled state of its own and follows gbxFilial.
    for (QWidget *w : std::initializer_list<QWidget *>{gbxFilial, lblOrigem, lblDestino, rbtTodasFil, rbtListaFil, btnOrigFili})
        w->setEnabled(filial);
    // Needs both conditions: with "Todas" chosen there is no list to mark, even in branch mode.
    btnFilialDestino->setEnabled(filial && rbtListaFil->isChecked());
    HabilitaCbo();
}

void TfrmContaAutomatica::acaoChange(int account)
{
    Account &a = accounts[account];
    const bool alterar = a.action->currentIndex() == Alterar;
    a.code->setEnabled(alterar);
    a.button->setEnabled(alterar);
    // A replicated account takes no typed code. Emptying it here means confirmFilial sends a blank
    // code beside the letter "R".
    if (!alterar) {
        a.code->clear();
        a.name->clear();
    }
}

void TfrmContaAutomatica::rbtTodasFilClick()
{
    // Dropping the marks is more than tidying: confirmFilial turns an empty list into "T", so
    // leftover marks would narrow the choice of all branches.
    g_listaDestino.clear();
    rbtListaFil->setChecked(false);
    btnFilialDestino->setEnabled(false);
}

void TfrmContaAutomatica::rbtListaFilClick()
{
    rbtTodasFil->setChecked(false);
    // The list is not restored after "Todas" emptied it, so the user has to mark the branches
    // again.
    btnFilialDestino->setEnabled(true);
}

void TfrmContaAutomatica::btnFilialDestinoClick()
{
    if (kit::EmptyString(medOrigFili->text())) {
        // The focus moves first because MensErro does not return; the server call below relies on
        // an origin being present.
        medOrigFili->setFocus(Qt::OtherFocusReason);
        kit::MensErro(msg("OrigFili_vazio"));
    }
    QVariantList args{medOrigFili->text()};
    netCadAuto->LoadDataSet(*cdsFilialDestino, QStringLiteral("getFilialDestino"), args);
    // The module's list goes in as the last argument, which is how the marks reach confirmFilial.
    kit::PesquisaLista(dtsFilialDestino, QStringLiteral("CDFILIAL"), msg("Filial") + u'|' + msg("FILIAL_N"), false,
                       g_listaDestino);
}

// ---------------------------------------------------------------- checks

void TfrmContaAutomatica::AbreQryContCtbl(const QString &code, const QString &all)
{
    // Closing first makes Open run with the new parameters. Searches pass an empty code with "T";
    // validation passes a code with an empty flag.
    qryContCtbl->Close();
    qryContCtbl->ParamByName(QStringLiteral("P_CDCONTCTBL")).setAsString(code);
    qryContCtbl->ParamByName(QStringLiteral("P_TCDCONTCTBL")).setAsString(all);
    qryContCtbl->Open();
}

// The code is normalised before it is looked up, so the lookup sees the
// stored form of what was typed.
void TfrmContaAutomatica::Vd_ContCtbl(int account)
{
    Account &a = accounts[account];
    const data::AccountQuery analytic{qryContCtbl, dtsContCtbl, "P_TCDCONTCTBL", data::AccountRule::Analytic};
    if (const std::optional<data::Account> found = data::requireAccount(analytic, *msgPadrao, a.code->text(), {a.code}))
        a.name->setText(found->name);
}

// Has two uses: on leaving a field it validates a typed code and fetches its name, and with
// presenceOnly, at confirmation, it merely demands that something was typed.
void TfrmContaAutomatica::Vd_Produto(kit::TMaskEdit *code, QLineEdit *name, bool presenceOnly)
{
    try {
        QString typed = code->text();
        if (kit::EmptyString(typed)) {
            if (presenceOnly)
                kit::MensErro(msg("Prod_inf"));
            return;
        }
        if (presenceOnly)
            return;
        kit::ValidEx(dtsProduto, kProductPicture, typed, {}, QString(), true);
        qryProduto->Close();
        qryProduto->ParamByName(QStringLiteral("P_CDARVPROD")).setAsString(typed);
        // Binds the picture's GetTtNiveis value to the CDNVPRODUTO condition, as productSearch
        // does. A product on another level is not found and is reported as not registered.
        qryProduto->ParamByName(QStringLiteral("P_CDNVPRODUTO"))
            .setAsString(QString::number(kit::DBPictObj(kProductPicture)->GetTtNiveis()));
        qryProduto->Open();
        if (qryProduto->IsEmpty())
            kit::MensErro(msg("Prod_cad"));
        name->setText(qryProduto->fieldByName(QStringLiteral("NMPRODUTO"))->asString());
    } catch (...) {
        code->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

void TfrmContaAutomatica::productSearch(kit::TMaskEdit *code, QLineEdit *name, const QString &emptyText)
{
    qryProduto->Close();
    // Null, not an empty string: the SQL replaces only a null by the row's own code, and that is
    // what lists the products.
    qryProduto->ParamByName(QStringLiteral("P_CDARVPROD")).clear();
    qryProduto->ParamByName(QStringLiteral("P_CDNVPRODUTO"))
        .setAsString(QString::number(kit::DBPictObj(kProductPicture)->GetTtNiveis()));
    qryProduto->Open();
    // Leaving the search without a choice keeps the code and name already in the edits.
    if (!kit::Pesquisar(dtsProduto, msg("Produto") + u'|' + emptyText, false, true))
        return;
    // Code before name, because a change of the code empties the name.
    code->setText(qryProduto->fieldByName(QStringLiteral("CDARVPROD"))->asString());
    name->setText(qryProduto->fieldByName(QStringLiteral("NMPRODUTO"))->asString());
}

void TfrmContaAutomatica::btnProdutoIniClick() { productSearch(medProdIni, edtProdIni, btnProdutoIni->EmptyError); }
void TfrmContaAutomatica::btnProdutoFinClick() { productSearch(medProdFin, edtProdFin, btnProdutoFin->EmptyError); }

// Shared by the exit of the field, where a blank origin is accepted, and by confirmFilial, where
// it is refused. On success the edit holds the adjusted code and the name is filled in.
void TfrmContaAutomatica::checkOrigin(bool required)
{
    if (kit::EmptyString(medOrigFili->text())) {
        if (!required)
            return;
        medOrigFili->setFocus(Qt::OtherFocusReason);
        kit::MensErro(msg("OrigFili_vazio"));
    }
    const QString code = kit::Ajusta(medOrigFili->text(), 4);
    // Written back only when it differs, since a change would empty the name.
    if (medOrigFili->text() != code)
        medOrigFili->setText(code);
    qryFilial->Close();
    qryFilial->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(code);
    qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QString());
    qryFilial->Open();
    // A missing branch and one with a blank name both give an empty string here and are refused
    // alike.
    const QString name = qryFilial->IsEmpty() ? QString() : qryFilial->fieldByName(QStringLiteral("NMFILIAL"))->asString();
    if (name.isEmpty()) {
        medOrigFili->setFocus(Qt::OtherFocusReason);
        kit::MensErro(msg("Filial_cad"));
    }
    edtNmOrigFili->setText(name);
}

void TfrmContaAutomatica::medOrigFiliExit() { checkOrigin(false); }

// Gives a product code a number so that a range can be compared. A leading letter counts as 10 for
// A up to 35 for Z, in either case, followed by at most nine more characters: "B012" becomes
// "11012", so 11012. "0150" gives 150. An empty code or one such as "AB1", read as "10B1", gives
// no value.
std::optional<double> TfrmContaAutomatica::numericForm(const QString &code)
{
    QString form = code;
    const QChar first = code.isEmpty() ? QChar() : code.at(0).toUpper();
    if (first >= u'A' && first <= u'Z')
        form = QString::number(first.unicode() - u'A' + 10) + code.mid(1, 9);
    bool ok = false;
    const double v = form.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// ---------------------------------------------------------------- confirmation

void TfrmContaAutomatica::sbtConfirmaClick()
{
    const Run run = prepareRun();
    {
        Wait wait(6, run.waitText);
        QVariantList args = run.args;
        netCadAuto->AppServer(run.method, args);
    }
    msgPadrao->ShowMsg(QStringLiteral("SUCESSO"), kit::MsgType::Information, kit::mbOK);
    accept();
}

// The same checks and questions as Confirmar, then the preview of the run;
// its Confirmar writes what it showed.
void TfrmContaAutomatica::btnSimularClick()
{
    const Run run = prepareRun();
    if (!data::previewAndRun(*netCadAuto, run.method, run.args, windowTitle(), this))
        return;
    msgPadrao->ShowMsg(QStringLiteral("SUCESSO"), kit::MsgType::Information, kit::mbOK);
    accept();
}

void TfrmContaAutomatica::btnDesfazerClick()
{
    data::undoLastRun(*netCadAuto, QStringLiteral("GetUltimaExecucao"), QStringLiteral("DesfazUltimaExecucao"));
}

TfrmContaAutomatica::Run TfrmContaAutomatica::prepareRun()
{
    Vd_Produto(medProdIni, edtProdIni, true);
    Vd_Produto(medProdFin, edtProdFin, true);
    const QString first = medProdIni->text(), last = medProdFin->text();
    const std::optional<double> from = numericForm(first), to = numericForm(last);
    // A code that is no number cannot be placed in the range: refused, not
    // compared as zero.
    for (const auto &[value, edit] : {std::pair{from, medProdIni}, std::pair{to, medProdFin}})
        if (!value) {
            edit->setFocus(Qt::OtherFocusReason);
            kit::MensErro(msg("Prod_Num"));
        }
    if (*to < *from) {
        medProdFin->setFocus(Qt::OtherFocusReason);
        kit::MensErro(msg("Prod_IniFin"));
    }
    return mode() == ModeProduto ? runProduto(first, last) : runFilial(first, last);
}

TfrmContaAutomatica::Run TfrmContaAutomatica::runProduto(const QString &first, const QString &last)
{
    // Without the editor's branch the accounts would go nowhere.
    if (kit::EmptyString(m_branch))
        kit::MensErro(msg("Filial_Editor"));
    bool firstFourBlank = true;
    for (int i = 0; i < 4; ++i)
        firstFourBlank = firstFourBlank && kit::EmptyString(accounts[i].code->text());
    if (firstFourBlank
        && msgPadrao->ShowMsg(QStringLiteral("Apagar"), kit::MsgType::Confirmation, kit::mbYes | kit::mbNo) != kit::mbYes)
        throw kit::Abort();
    const auto code = [this](int i) { return QVariant(accounts[i].code->text()); };
    return {QStringLiteral("UpDateProdFili"),
            {code(0), code(1), code(2), code(3), m_branch, first, last, code(4), code(5), code(6), QStringLiteral("produto")},
            QString()};
}

TfrmContaAutomatica::Run TfrmContaAutomatica::runFilial(const QString &first, const QString &last)
{
    checkOrigin(true);
    const QString origin = medOrigFili->text();
    bool limpar = false, replicaTudo = true;
    for (const Account &a : accounts) {
        const bool alterar = a.action->currentIndex() == Alterar;
        limpar = limpar || (alterar && kit::EmptyString(a.code->text()));
        replicaTudo = replicaTudo && !alterar;
    }
    if (limpar
        && msgPadrao->ShowMsg(QStringLiteral("ATENCAO_LIMPAR"), kit::MsgType::Confirmation, kit::mbYes | kit::mbNo)
               != kit::mbYes)
        throw kit::Abort();
    if (rbtListaFil->isChecked() && kit::EmptyString(g_listaDestino))
        kit::MensErro(msg("DestFili_vazio"));
    const QString todas = rbtTodasFil->isChecked() ? QStringLiteral("T") : QString();

    if (replicaTudo) {
        Wait wait(6);
        QVariantList args{first, last, origin};
        netCadAuto->LoadDataSet(*cdsOrigProdFili, QStringLiteral("GetProdFili"), args);
        return {QStringLiteral("SetProdFiliOriDest"), {g_listaDestino, todas, QVariant::fromValue(cdsOrigProdFili->packet())},
                msg("ALTERANDO")};
    }
    QVariantList args{kit::EmptyString(g_listaDestino) ? QStringLiteral("T") : g_listaDestino, origin, first, last};
    for (const Account &a : accounts)
        args << a.code->text() << QLatin1String(kActionLetter[a.action->currentIndex()]);
    return {QStringLiteral("AlteraContasFilial"), args, msg("ALTERANDO")};
}

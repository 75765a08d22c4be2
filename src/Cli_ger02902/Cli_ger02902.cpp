#include "Cli_ger02902.h"

#include "data/lookups.h"
#include "data/simulacao.h"

#include "kit/adoibquery.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dbcontrols.h"
#include "kit/messages.h"
#include "kit/netconnection.h"
#include "kit/shell.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

// The message table lives in a resource of this static library; it must be
// registered by hand (from the global namespace, as the macro declares there).
static void initResources() { Q_INIT_RESOURCE(Cli_ger02902); }

namespace {

// The destination list of the unit: it outlives each dialog.
QString g_destinos;

const char *const kBranchSql = "SELECT CDFILIAL, NMFILIAL\n"
                               " FROM FILIAL\n"
                               "WHERE ((CDFILIAL = :P_CDFILIAL) OR ('T' = :P_TCDFILIAL))\n"
                               "ORDER BY CDFILIAL";

QFrame *raisedPanel(QWidget *parent, const QString &name, const QString &accessibleName)
{
    auto *p = new QFrame(parent);
    p->setObjectName(name);
    p->setAccessibleName(accessibleName);
    p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return p;
}

QLabel *boldLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Hides the wait indicator however the confirmation ends.
struct WaitShown {
    explicit WaitShown(QWidget *form) { kit::ActiveShowAvi(form, 1); }
    ~WaitShown() { kit::DeactiveShowAvi(); }
    // A copy would hide the indicator when it is destroyed, while the original still needs it
    // shown.
    WaitShown(const WaitShown &) = delete;
    WaitShown &operator=(const WaitShown &) = delete;
};

} // namespace

TfrmCadAutTipoContaP::TfrmCadAutTipoContaP(kit::TNetConnection &connection, const QString &branchCode,
                                           const QString &branchName, QWidget *parent)
    : kit::TfrmRotiGeral(parent), m_connection(connection), m_initialCode(branchCode), m_initialName(branchName)
{
    initResources();
    setObjectName(QStringLiteral("frmCadAutTipoContaP"));
    setWindowTitle(QStringLiteral("Cadastramento Automático de Tipo de Conta a Pagar"));
    msgPadrao->load(QStringLiteral(":/ger02902/Cli_ger02902.msg"));

    qryFilial = data::makeLookup(this, "qryFilial", kBranchSql, {{"CDFILIAL", 4, "Código"}, {"NMFILIAL", 30, "Nome"}},
                                 &dtsFilial, "dtsFilial");

    auto *body = new QVBoxLayout(grbDadosRel);
    body->setContentsMargins(4, 4, 4, 4);

    // Origin.
    Panel1 = raisedPanel(grbDadosRel, QStringLiteral("Panel1"), QStringLiteral("Filial de origem"));
    auto *origin = new QHBoxLayout(Panel1);
    Label1 = boldLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("Filial de Origem"));
    medCdFilial = new kit::TMaskEdit(Panel1);
    medCdFilial->setObjectName(QStringLiteral("medCdFilial"));
    medCdFilial->setEditMask(QStringLiteral("9999;1; "));
    medCdFilial->setMaxLength(4);
    medCdFilial->setMaximumWidth(60);
    QPalette tip = medCdFilial->palette();
    tip.setColor(QPalette::Base, tip.color(QPalette::ToolTipBase));
    tip.setColor(QPalette::Text, tip.color(QPalette::ToolTipText));
    medCdFilial->setPalette(tip);
    Label1->setBuddy(medCdFilial);
    medCdFilial->setAccessibleName(QStringLiteral("Filial de Origem"));
    btpFiliOrigem = new kit::TBtnPesquisa(Panel1);
    btpFiliOrigem->setObjectName(QStringLiteral("btpFiliOrigem"));
    btpFiliOrigem->setToolTip(QStringLiteral("Pesquisar"));
    btpFiliOrigem->setAccessibleName(QStringLiteral("Pesquisar filial de origem"));
    btpFiliOrigem->Title = msgPadrao->Msg(QStringLiteral("Filial"));
    btpFiliOrigem->EmptyError = msgPadrao->Msg(QStringLiteral("Fil_Cad"));
    btpFiliOrigem->FieldCodigo = QStringLiteral("CDFILIAL");
    btpFiliOrigem->FieldNome = QStringLiteral("NMFILIAL");
    btpFiliOrigem->setDataSource(dtsFilial);
    btpFiliOrigem->setAssociate(medCdFilial);
    medNmFilial = new kit::TMaskEdit(Panel1);
    medNmFilial->setObjectName(QStringLiteral("medNmFilial"));
    medNmFilial->setEnabled(false);
    medNmFilial->setReadOnly(true);
    medNmFilial->setAccessibleName(QStringLiteral("Nome da filial de origem"));
    QPalette face = medNmFilial->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    medNmFilial->setPalette(face);
    origin->addWidget(Label1);
    origin->addWidget(medCdFilial);
    origin->addWidget(btpFiliOrigem);
    origin->addWidget(medNmFilial, 1);
    body->addWidget(Panel1);

    // Destinations.
    pnlFiliDestino = raisedPanel(grbDadosRel, QStringLiteral("pnlFiliDestino"), QStringLiteral("Filial destino"));
    auto *dest = new QHBoxLayout(pnlFiliDestino);
    Label2 = boldLabel(pnlFiliDestino, QStringLiteral("Label2"), QStringLiteral("Filial Destino"));
    rbtTodas = new QRadioButton(QStringLiteral("Todas"), pnlFiliDestino);
    rbtTodas->setObjectName(QStringLiteral("rbtTodas"));
    rbtLista = new QRadioButton(QStringLiteral("Lista"), pnlFiliDestino);
    rbtLista->setObjectName(QStringLiteral("rbtLista"));
    for (QRadioButton *r : {rbtTodas, rbtLista}) {
        QFont f = r->font();
        f.setBold(true);
        r->setFont(f);
        r->setAccessibleName(QStringLiteral("Filial destino: ") + r->text());
    }
    rbtLista->setChecked(true);
    btnListaFilial = new kit::TButtonFlat(pnlFiliDestino);
    btnListaFilial->setup(QStringLiteral("btnListaFilial"), QStringLiteral("Pesquisar filiais de destino"),
                          QStringLiteral("Pesquisar"));
    btnListaFilial->setText(QStringLiteral("…"));
    dest->addWidget(Label2);
    dest->addWidget(rbtTodas);
    dest->addWidget(rbtLista);
    dest->addWidget(btnListaFilial);
    dest->addStretch(1);
    body->addWidget(pnlFiliDestino);

    grbDadosRel->setMinimumSize(497, 88);
    buildRunButtons();

    // ---- handlers ----
    medCdFilial->onChange = [this] { medCdFilialChange(); };
    medCdFilial->onExit = [this] { medCdFilialExit(); };
    btpFiliOrigem->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { btpFiliOrigemBeforePesq(proceed); };
    btpFiliOrigem->onAfterPesq = [this](kit::TBtnPesquisa &) { btpFiliOrigemAfterPesq(); };
    connect(rbtTodas, &QRadioButton::clicked, this, [this] { kit::guard([this] { rbtTodasClick(); }); });
    connect(rbtLista, &QRadioButton::clicked, this, [this] { kit::guard([this] { rbtListaClick(); }); });
    btnListaFilial->onClick = [this] {
        btnListaFilialBeforePesq();
        btnListaFilialClick();
    };
}

TfrmCadAutTipoContaP::~TfrmCadAutTipoContaP() = default;

// Returns a reference to the live list, not a snapshot. A caller that keeps the value past the
// next dialog must copy it, because FormCreate clears the same string.
const QString &TfrmCadAutTipoContaP::destinationList() { return g_destinos; }

void TfrmCadAutTipoContaP::FormCreate()
{
    // Code first, name second: medCdFilialChange clears the name whenever the code changes, so the
    // opposite order could lose the name just set.
    medCdFilial->setText(kit::Ajusta(m_initialCode, 4));
    medNmFilial->setText(m_initialName);
    g_destinos.clear();
}

// Runs the branch query for one code, or for the whole table when all is true, in which case the
// code does not matter. The query is closed first so that Open runs it again with the new
// parameters. Whatever row set an earlier step left is gone afterwards.
void TfrmCadAutTipoContaP::reopenBranches(const QString &code, bool all)
{
    qryFilial->Close();
    qryFilial->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(code);
    qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(all ? QStringLiteral("T") : QString());
    qryFilial->Open();
}

QString TfrmCadAutTipoContaP::vdFilial()
{
    // Leaving the field blank is not an error here, so the user can move through the form; the
    // confirmation is where a missing origin is refused.
    if (kit::EmptyString(medCdFilial->text()))
        return {};
    const QString code = kit::Ajusta(medCdFilial->text(), 4);
    // The field is rewritten only when padding changed it, so a code already in its four-digit
    // form raises no change that would clear the name.
    if (medCdFilial->text() != code)
        medCdFilial->setText(code);
    reopenBranches(code, false);
    // Focus moves before the message so that the user returns to the field at fault. No return
    // follows, so the code counts on MensErro leaving by exception; the name below is read from a
    // row that must exist.
    if (qryFilial->IsEmpty()) {
        medCdFilial->setFocus(Qt::OtherFocusReason);
        kit::MensErro(msgPadrao->Msg(QStringLiteral("Fil_Cad")));
    }
    return qryFilial->fieldByName(QStringLiteral("NMFILIAL"))->asString();
}

void TfrmCadAutTipoContaP::medCdFilialChange() { medNmFilial->clear(); }

void TfrmCadAutTipoContaP::medCdFilialExit()
{
    const QString name = vdFilial();
    medNmFilial->setText(name);
}

void TfrmCadAutTipoContaP::btpFiliOrigemBeforePesq(bool &) { reopenBranches(QString(), true); }

void TfrmCadAutTipoContaP::btpFiliOrigemAfterPesq()
{
    // The same order as in FormCreate: the code goes in before the name, since a changed code
    // clears the name.
    medCdFilial->setText(btpFiliOrigem->chosenCode());
    medNmFilial->setText(btpFiliOrigem->chosenName());
}

void TfrmCadAutTipoContaP::rbtTodasClick()
{
    // Branches marked earlier are dropped as soon as "Todas" is clicked, so going back to "Lista"
    // before confirming starts with nothing marked.
    g_destinos.clear();
    rbtLista->setChecked(false);
}

void TfrmCadAutTipoContaP::rbtListaClick() { rbtTodas->setChecked(false); }

void TfrmCadAutTipoContaP::btnListaFilialBeforePesq() { reopenBranches(QString(), true); }

// The list is run over every branch, as its before-search step opened it.
void TfrmCadAutTipoContaP::btnListaFilialClick()
{
    // The marked codes come back in g_destinos as one comma-separated text, such as 0001,0003,
    // which is the form later sent to the server. Title and not-found message travel in one
    // argument, split by the bar character.
    kit::PesquisaLista(dtsFilial, QStringLiteral("CDFILIAL"),
                       msgPadrao->Msg(QStringLiteral("Filial")) + u'|' + msgPadrao->Msg(QStringLiteral("Fil_Cad")), false,
                       g_destinos);
}

void TfrmCadAutTipoContaP::sbtConfirmaClick()
{
    const QString origin = checkedRun();
    WaitShown wait(kit::shellOrNull() ? kit::shell().mainForm() : nullptr);
    QVariantList args{origin};
    const bool hasParameters = m_connection.AppServer(QStringLiteral("GetTpContaFil"), args).toBool();
    if (hasParameters
        || msgPadrao->ShowMsg(QStringLiteral("FILORIG_VAZIA"), kit::MsgType::Warning, kit::mbYes | kit::mbNo) == kit::mbYes)
        replicate(origin);
}

void TfrmCadAutTipoContaP::replicate(const QString &origin)
{
    // g_destinos must already hold "T" or a list of codes; nothing is checked again here. Origin
    // 0001 with destinations 0002,0003 is sent as those two texts, in that order.
    QVariantList args{origin, g_destinos};
    m_connection.AppServer(QStringLiteral("SetCadAutTipoConta"), args);
    msgPadrao->ShowMsg(QStringLiteral("SUCESS"), kit::MsgType::Information, kit::mbOK);
}

// ---------------------------------------------------------------- preview and undo

void TfrmCadAutTipoContaP::buildRunButtons()
{
    const data::RunButtons b = data::addRunButtons(*this, QStringLiteral("a replicação"));
    btnSimular = b.simular;
    btnDesfazer = b.desfazer;
    btnSimular->onClick = [this] { btnSimularClick(); };
    btnDesfazer->onClick = [this] { btnDesfazerClick(); };
}

// The checks of Confirmar on the origin and the destinations; the padded origin.
QString TfrmCadAutTipoContaP::checkedRun()
{
    const QString origin = kit::Ajusta(medCdFilial->text(), 4);
    if (medCdFilial->text() != origin)
        medCdFilial->setText(origin);
    if (origin.isEmpty()) {
        medCdFilial->setFocus(Qt::OtherFocusReason);
        kit::MensErro(msgPadrao->Msg(QStringLiteral("FIL_DEV")));
    }
    vdFilial();
    if (!rbtLista->isChecked())
        g_destinos = QStringLiteral("T");
    else if (g_destinos.isEmpty()) {
        rbtLista->setFocus(Qt::OtherFocusReason);
        kit::MensErro(msgPadrao->Msg(QStringLiteral("FILDEST_DEV")));
    }
    return origin;
}

// The preview shows every destination row that would be cleared, so the
// question about an origin without parameters is not needed here.
void TfrmCadAutTipoContaP::btnSimularClick()
{
    const QString origin = checkedRun();
    if (data::previewAndRun(m_connection, QStringLiteral("SetCadAutTipoConta"), {origin, g_destinos}, windowTitle(), this))
        msgPadrao->ShowMsg(QStringLiteral("SUCESS"), kit::MsgType::Information, kit::mbOK);
}

void TfrmCadAutTipoContaP::btnDesfazerClick()
{
    data::undoLastRun(m_connection, QStringLiteral("GetUltimaExecTipoConta"), QStringLiteral("DesfazCadAutTipoConta"));
}

#include "page_tpcontrec.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

namespace ger02900 {

namespace {

using T = ColumnType;

// These names are compared with selectedColumn() and used to reach dataset fields, so they must
// stay identical to the literals in the column table below.
const QString kConta = QStringLiteral("CDCONTCTBL");
const QString kConciliador = QStringLiteral("CDCONTCTBLCNC");
const QString kRenegociacao = QStringLiteral("CDCONTCTBLRENEGO");
const QString kHist = QStringLiteral("CDHISTPADR");
const QString kLancamento = QStringLiteral("IDCTBLCTREC");
const QString kBaixa = QStringLiteral("IDCTBTPCNTBREC");
const QString kTipoOperBx = QStringLiteral("IDCTBTIPOOPERBX");

const ListPageDef kTpContRec{
    .caption = "Tipo de Conta a Receber", .dataset = "cdsTpContRec", .captionField = "DSTPCTRECEB",
    .tabControl = "pgcTpContRec", .tab = "tshTpContRec", .tabCaption = "Tipo de Conta a Receber",
    .grid = "dbgTpContRec",
    .columns = {
        {.field = "CDTPCTRECEB", .readOnly = true},
        {.field = "DSTPCTRECEB", .width = 257, .readOnly = true},
        {.field = "CDCONTCTBL", .type = T::Account, .width = 100},
        {.field = "CDCONTCTBLCNC", .type = T::Account},
        {.field = "CDCONTCTBLRENEGO", .type = T::Account},
        {.field = "IDCTBLCTREC", .type = T::Flag, .width = 137},
        {.field = "IDCTBTPCNTBREC", .type = T::Flag, .width = 111},
        {.field = "CDHISTPADR", .type = T::History, .width = 135},
        {.field = "IDCTBTIPOOPERBX", .type = T::Flag, .width = 151},
    },
    .alterColumn = "CDCONTCTBL", .searchable = true, .stage = Stage::AfterShared,
};

} // namespace

TPageTpContRec::TPageTpContRec(EditorContext &editor)
    : FinanceListPage(editor, kTpContRec, {kLancamento, kBaixa, kTipoOperBx})
{
}

void TPageTpContRec::build(QWidget *page)
{
    FinanceListPage::build(page);
    // The search of histories lists them through qryPesqHist.
    dtsPesqHist = new kit::DataSource(this);
    // The search dialog works on this source, so the row chosen there is the current row of
    // qryPesqHist when the dialog returns.
    dtsPesqHist->setObjectName(QStringLiteral("dtsPesqHist"));
    dtsPesqHist->setDataSet(ed.sharedLookups().qryPesqHist);
}

void TPageTpContRec::wire()
{
    FinanceListPage::wire();
    for (const QString &flag : {kLancamento, kBaixa, kTipoOperBx})
        flagSimNao(flag);
    // The history column shows the history's description; its editor, the code.
    field(kHist)->onGetText = [](const kit::Field &f, bool display) {
        const QString code = f.asString().trimmed();
        // An editor needs the raw code, hence the display test. An empty code returns early so
        // that a leftover description is not shown for it.
        if (!display || code.isEmpty())
            return code;
        return f.dataSet()->fieldByName(QStringLiteral("DSHISTPADR"))->asString();
    };
}

// These are the columns for which dbgTpContRecEditButtonClick opens a search; a column added here
// needs a branch there too.
QStringList TPageTpContRec::buttonColumns() const { return {kConta, kConciliador, kRenegociacao, kHist}; }

void TPageTpContRec::checkHistory()
{
    kit::Field *hist = field(kHist);
    const QString padded = kit::Ajusta(hist->asString(), 4);
    // Written only when padding changes the value, so a code already in form does not touch the
    // row.
    if (hist->asString() != padded)
        hist->setAsString(padded);
    kit::TADOIBQuery *q = ed.sharedLookups().qryPesqHist;
    q->Close();
    // Both parameters are set on each use because the search leaves its own values in the shared
    // query.
    q->ParamByName(QStringLiteral("P_CDHISTPADR")).setAsString(padded);
    q->ParamByName(QStringLiteral("P_TCDHISTPADR")).setAsString(QString());
    q->Open();
    if (q->IsEmpty())
        failAt(kHist, QStringLiteral("HISTORICO_INV"));
}

void TPageTpContRec::cdsTpContRecBeforePost()
{
    // An empty account is accepted at this point; whether the main one may stay empty depends on
    // the posting flags tested further down.
    if (!kit::EmptyString(value(kConta)))
        checkAccount(kConta, true);
    if (!kit::EmptyString(value(kRenegociacao)))
        checkAccount(kRenegociacao, false);
    if (!kit::EmptyString(value(kConciliador)))
        checkAccount(kConciliador, true);
    const bool noLancamento = value(kLancamento) == QLatin1String("S");
    const bool naBaixa = value(kBaixa) == QLatin1String("S");
    // With S in both flags the post fails on IDCTBTPCNTBREC. With S and N, an empty CDCONTCTBL
    // fails instead, and with N in both the account may stay empty.
    if (noLancamento && naBaixa)
        failAt(kBaixa, QStringLiteral("N_CONTABILIZA"));
    if ((noLancamento || naBaixa) && kit::EmptyString(value(kConta)))
        failAt(kConta, QStringLiteral("Conta_Infor"));
    if (value(kTipoOperBx).isEmpty())
        field(kTipoOperBx)->setAsString(QStringLiteral("N"));
    checkHistory();
}

void TPageTpContRec::dbgTpContRecColExit()
{
    // The history branch writes to the row, which must not happen while the user is merely moving
    // through the grid.
    if (!dataSet()->editing())
        return;
    const QString column = selectedColumn();
    if (column == kConta || column == kConciliador || column == kRenegociacao) {
        // The second argument is false for the renegotiation account alone, the same pairing as in
        // cdsTpContRecBeforePost; keep the two in step.
        if (!kit::EmptyString(value(column)))
            checkAccount(column, column != kRenegociacao);
    } else if (column == kHist) {
        checkHistory();
        // Reads the row that checkHistory has just left open, so code and description come from
        // the same record.
        kit::TADOIBQuery *q = ed.sharedLookups().qryPesqHist;
        field(kHist)->setAsString(q->fieldByName(QStringLiteral("CDHISTPADR"))->asString());
        field(QStringLiteral("DSHISTPADR"))->setAsString(q->fieldByName(QStringLiteral("DSHISTPADR"))->asString());
    }
}

void TPageTpContRec::dbgTpContRecEditButtonClick()
{
    data::SharedLookups &lk = ed.sharedLookups();
    const QString column = selectedColumn();
    if (column == kConta || column == kConciliador || column == kRenegociacao) {
        searchAccount(column);
    } else if (column == kHist) {
        lk.openAccountList(); // the account list is always reopened first
        kit::TADOIBQuery *q = lk.qryPesqHist;
        q->Close();
        q->ParamByName(QStringLiteral("P_CDHISTPADR")).setAsString(QString());
        q->ParamByName(QStringLiteral("P_TCDHISTPADR")).setAsString(QStringLiteral("T"));
        q->Open();
        const QString title = ed.messages().Msg(QStringLiteral("HISTORICO")) + u'|' +
                              ed.messages().Msg(QStringLiteral("HISTORICO_N_CAD"));
        // A cancelled search leaves before the dataset is put into edit, so the row stays as it
        // was.
        if (!kit::Pesquisar(dtsPesqHist, title))
            return;
        // The fields can be assigned only in an edit state, so this must precede the two writes.
        editWhenBrowsing();
        field(kHist)->setAsString(q->fieldByName(QStringLiteral("CDHISTPADR"))->asString());
        field(QStringLiteral("DSHISTPADR"))->setAsString(q->fieldByName(QStringLiteral("DSHISTPADR"))->asString());
    } else {
        lk.openAccountList();
    }
}

// The caption argument is ignored, as the page takes its caption from kTpContRec.
EditorPage *makePageTpContRec(EditorContext &editor, const QString &) { return new TPageTpContRec(editor); }

} // namespace ger02900

#include "page_tipobaixa.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

namespace ger02900 {

namespace {

using T = ColumnType;

const QString kHist = QStringLiteral("CDHISTPADR");

const QList<TipoBaixaVariant> &variants()
{
    static const QList<TipoBaixaVariant> list = {
        {.def = {.caption = "Tipo de Baixa a Pagar", .dataset = "cdsTipoBaixaPag", .captionField = "NMTPBAIXAPAG",
                 .tabControl = "pgcTpBaixaPag", .tab = "tshTpBaixaPag", .tabCaption = "Tipo de Baixa a Pagar",
                 .grid = "dbgTipoBaixaPag",
                 .columns = {{.field = "CDTPBAIXAPAG", .width = 41, .readOnly = true},
                             {.field = "NMTPBAIXAPAG", .readOnly = true},
                             {.field = "IDCTBLBXPAG", .type = T::Flag, .width = 58},
                             {.field = "CDHISTPADR", .type = T::History, .width = 83},
                             {.field = "CDREFLOTECTBTBP"},
                             {.field = "IDPARTIDABOLPAG", .type = T::Flag}},
                 .alterColumn = "IDCTBLBXPAG", .searchable = true, .stage = Stage::AfterShared},
         .contabiliza = "IDCTBLBXPAG", .lote = "CDREFLOTECTBTBP", .boleto = "IDPARTIDABOLPAG", .padHistory = true},
        {.def = {.caption = "Tipo de Baixa a Receber", .dataset = "cdsTipoBaixaRec", .captionField = "NMTPBAIXAREC",
                 .tabControl = "pgcTpBaixaRec", .tab = "tshTpBaixaRec", .tabCaption = "Tipo de Baixa a Receber",
                 .grid = "dbgTipoBaixaRec",
                 .columns = {{.field = "CDTPBAIXAREC", .width = 40, .readOnly = true},
                             {.field = "NMTPBAIXAREC", .readOnly = true},
                             {.field = "IDCTBLBXREC", .type = T::Flag, .width = 58},
                             {.field = "CDHISTPADR", .type = T::History},
                             {.field = "CDREFLOTECTBTBR"},
                             {.field = "IDPARTIDABOLREC", .type = T::Flag}},
                 .alterColumn = "IDCTBLBXREC", .searchable = true, .stage = Stage::AfterShared},
         .contabiliza = "IDCTBLBXREC", .lote = "CDREFLOTECTBTBR", .boleto = "IDPARTIDABOLREC", .padHistory = false},
    };
    return list;
}

} // namespace

// The variant is kept by reference, not copied, so callers must pass a row that lives at least as
// long as the page. Both flag fields are also handed to the base class.
TPageTipoBaixa::TPageTipoBaixa(EditorContext &editor, const TipoBaixaVariant &variant)
    : FinanceListPage(editor, variant.def, {variant.contabiliza, variant.boleto}), v(variant)
{
}

void TPageTipoBaixa::wire()
{
    // The base wiring goes first, so the handlers assigned below are the ones that stay in force
    // on these two fields.
    FinanceListPage::wire();
    kit::TMessages &msgs = ed.messages();
    kit::Field *contabiliza = field(v.contabiliza);
    // Empty counts as posted.
    contabiliza->onGetText = [&msgs](const kit::Field &f, bool) {
        const QString value = f.asString();
        if (value.isEmpty())
            return msgs.Msg(QStringLiteral("S"));
        // A value that starts with neither letter shows as blank.
        return value.startsWith(u'N') || value.startsWith(u'S') ? msgs.Msg(value) : QString();
    };
    // The field holds one letter: the word picked stores its first.
    contabiliza->onSetText = [](kit::Field &f, const QString &text) { f.setAsString(text.left(1)); };
    // The locks change only through this event. Moving to another row does not recompute them.
    contabiliza->onChange = [this](kit::Field &f) { cdsTipoBaixaContabilizaChange(f); };

    kit::Field *boleto = field(v.boleto);
    // Unlike the posting flag, an empty value has no default here and shows as blank.
    boleto->onGetText = [&msgs](const kit::Field &f, bool) {
        const QString value = f.asString();
        return value == QLatin1String("S") || value == QLatin1String("N") ? msgs.Msg(value) : QString();
    };
    // The whole word is compared with the one for 'S'; other text, an empty one included, is
    // stored as 'N'.
    boleto->onSetText = [&msgs](kit::Field &f, const QString &text) {
        f.setAsString(text == msgs.Msg(QStringLiteral("S")) ? QStringLiteral("S") : QStringLiteral("N"));
    };
}

QStringList TPageTipoBaixa::buttonColumns() const { return {kHist}; }

void TPageTipoBaixa::setColumnReadOnly(const QString &name, bool on)
{
    // A name that is not in the grid is passed over silently.
    if (int col = kit::IndiceCol(grid(), name); col >= 0)
        grid()->column(col).readOnly = on;
}

bool TPageTipoBaixa::columnReadOnly(const QString &name) const
{
    // A column that is not in the grid counts as editable.
    const int col = kit::IndiceCol(grid(), name);
    return col >= 0 && grid()->column(col).readOnly;
}

void TPageTipoBaixa::cdsTipoBaixaContabilizaChange(kit::Field &sender)
{
    // Just 'N' locks; an empty flag counts as posted and unlocks.
    const bool naoContabiliza = sender.asString() == QLatin1String("N");
    if (naoContabiliza) {
        // The values are lost for this edit: going from 'N' back to 'S' unlocks the columns but
        // leaves both fields empty.
        field(kHist)->setAsString(QString());
        field(v.lote)->setAsString(QString());
    }
    setColumnReadOnly(kHist, naoContabiliza);
    setColumnReadOnly(v.lote, naoContabiliza);
}

void TPageTipoBaixa::dbgTipoBaixaColExit()
{
    if (v.padHistory && dataSet()->editing()) {
        kit::Field *hist = field(kHist);
        const QString padded = kit::Ajusta(hist->asString(), 4);
        if (padded != hist->asString())
            hist->setAsString(padded);
    }
    if (selectedColumn() == kHist)
        checkHistory();
}

// The payables' code was padded as its column was left; the receivables' is
// looked up as it stands.
void TPageTipoBaixa::checkHistory()
{
    ed.sharedLookups().requireHistory(value(kHist), {grid(), kHist},
                                      v.padHistory ? data::CodeForm::Typed : data::CodeForm::Stored);
}

// A history typed and confirmed at once, its column never left, or changed
// since the row was read is checked as leaving its column checks it.
void TPageTipoBaixa::dbgTipoBaixaBeforePost()
{
    if (!dataSet()->editing())
        return;
    const kit::Field *hist = field(kHist);
    if (selectedColumn() != kHist && hist->asString() == hist->oldValue().toString())
        return;
    if (v.padHistory) {
        const QString padded = kit::Ajusta(hist->asString(), 4);
        if (padded != hist->asString())
            field(kHist)->setAsString(padded);
    }
    checkHistory();
}

void TPageTipoBaixa::dbgTipoBaixaEditButtonClick()
{
    if (selectedColumn() != kHist || columnReadOnly(kHist))
        return;
    data::SharedLookups &lk = ed.sharedLookups();
    const std::optional<data::History> chosen = lk.pesquisarHistorico(ed.messages());
    if (!chosen)
        return;
    editWhenBrowsing();
    field(kHist)->setAsString(chosen->code);
}

// The caption must match a row exactly; otherwise the result is null and the caller has to deal
// with it.
EditorPage *makePageTipoBaixa(EditorContext &editor, const QString &caption)
{
    for (const TipoBaixaVariant &v : variants())
        if (v.def.caption == caption)
            return new TPageTipoBaixa(editor, v);
    return nullptr;
}

} // namespace ger02900

#include "page_tipomovfin.h"

#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"

namespace ger02900 {

namespace {

using T = ColumnType;

const QString kConta = QStringLiteral("CDCONTCTBL");
const QString kHist = QStringLiteral("CDHISTPADR");

ListPageDef movFinDef(const char *caption, const char *name, const QList<ListColumn> &columns, const char *captionField)
{
    const QString n = QLatin1String(name);
    return {.caption = QString::fromUtf8(caption), .dataset = QStringLiteral("cds") + n,
            .captionField = QLatin1String(captionField), .tabControl = QStringLiteral("pgc") + n,
            .tab = QStringLiteral("tsh") + n, .tabCaption = QString::fromUtf8(caption),
            .grid = QStringLiteral("dbg") + n, .columns = columns, .alterColumn = kConta, .searchable = true,
            .stage = Stage::AfterShared};
}

const QList<MovFinVariant> &variants()
{
    // Static because the pages hold references into it. The two bank rows set no flag, which
    // leaves it empty and switches off everything that depends on it.
    static const QList<MovFinVariant> list = {
        {.def = movFinDef("Tipo de Ajuste de Conta a Pagar", "TpAjustContPag",
                          {{.field = "CDAJUCTPAG", .width = 40, .readOnly = true},
                           {.field = "DSAJUCTPAG", .width = 316, .readOnly = true},
                           {.field = "CDCONTCTBL", .type = T::Account, .width = 100},
                           {.field = "CDHISTPADR", .type = T::History, .width = 85},
                           {.field = "CDREFLOTECTBTAP", .width = 113},
                           {.field = "IDCTBAJCTPAG", .type = T::Flag, .width = 102}},
                          "DSAJUCTPAG"),
         .flag = "IDCTBAJCTPAG", .historyExitBrowsing = false},
        {.def = movFinDef("Tipo de Ajuste de Conta a Receber", "TpAjustContRec",
                          {{.field = "CDAJUCTREC", .width = 40, .readOnly = true},
                           {.field = "DSAJUCTREC", .width = 308, .readOnly = true},
                           {.field = "CDCONTCTBL", .type = T::Account, .width = 100},
                           {.field = "CDHISTPADR", .type = T::History, .width = 85},
                           {.field = "CDREFLOTECTBTAR"},
                           {.field = "IDCTBAJCTREC", .type = T::Flag}},
                          "DSAJUCTREC"),
         .flag = "IDCTBAJCTREC", .historyExitBrowsing = true},
        {.def = movFinDef("Tipo de Crédito Bancário", "TpCredBanc",
                          {{.field = "CDTPCREDBANC", .width = 40, .readOnly = true},
                           {.field = "DSTPCREDBANC", .width = 307, .readOnly = true},
                           {.field = "CDCONTCTBL", .type = T::Account, .width = 100},
                           {.field = "CDHISTPADR", .type = T::History, .width = 85},
                           {.field = "CDREFLOTECTBTCB"}},
                          "DSTPCREDBANC"),
         .historyExitBrowsing = true},
        {.def = movFinDef("Tipo de Débito Bancário", "TpDebBanc",
                          {{.field = "CDTPDEBIBANC", .width = 40, .readOnly = true},
                           {.field = "DSTPDEBIBANC", .title = "Descrição do Tipo de Débito Bancário", .width = 315,
                            .readOnly = true},
                           {.field = "CDCONTCTBL", .type = T::Account, .width = 100},
                           {.field = "CDHISTPADR", .type = T::History, .width = 102},
                           {.field = "CDREFLOTECTBTDB"}},
                          "DSTPDEBIBANC"),
         .historyExitBrowsing = true},
    };
    return list;
}

} // namespace

// An empty flag name becomes an empty list, not a list holding one empty name, so the base class
// is never given a field that does not exist.
TPageTipoMovFin::TPageTipoMovFin(EditorContext &editor, const MovFinVariant &variant)
    : FinanceListPage(editor, variant.def, variant.flag.isEmpty() ? QStringList() : QStringList{variant.flag}),
      v(variant)
{
}

void TPageTipoMovFin::wire()
{
    FinanceListPage::wire();
    // The bank pages have no such field, so the yes/no display is set up just for the two
    // adjustment pages.
    if (!v.flag.isEmpty())
        flagSimNao(v.flag);
}

QStringList TPageTipoMovFin::buttonColumns() const { return {kConta, kHist}; }

void TPageTipoMovFin::cdsTipoMovFinBeforePost()
{
    // An adjustment not posted at settlement may go without an account; an
    // empty flag counts as posted.
    const bool accountNeeded = v.flag.isEmpty() || value(v.flag) != QLatin1String("N");
    // With the flag at 'N' and no account the row moves on to the history check; with the flag
    // empty or 'S' it stops at "Conta_Infor".
    if (kit::EmptyString(value(kConta))) {
        if (accountNeeded)
            failAt(kConta, QStringLiteral("Conta_Infor"));
    } else {
        // An account that was filled in is checked even where none is required.
        checkAccount(kConta, true);
    }
    // The history is required whatever the flag says, so a row with 'N' and no account still needs
    // one.
    if (kit::EmptyString(value(kHist)))
        failAt(kHist, QStringLiteral("Hist_Infor"));
    // Repeats the lookup made on column exit, because a post can come while the cursor is still in
    // the history column.
    if (!historyExists(value(kHist)))
        failAt(kHist, QStringLiteral("Hist_NaoCad"));
}

void TPageTipoMovFin::dbgTipoMovFinColExit()
{
    // The grid still reports the column being left at this point, so it tells which check applies.
    const QString column = selectedColumn();
    const bool editing = dataSet()->editing();
    // A blank passes here so that the user can move about the row; the post decides whether it is
    // acceptable. Accounts are checked while editing only. An unknown history is also reported
    // while browsing on three of the pages, but not on the payable adjustments.
    if (column == kConta && editing && !kit::EmptyString(value(kConta)))
        checkAccount(kConta, true);
    else if (column == kHist && (editing || v.historyExitBrowsing) && !kit::EmptyString(value(kHist))
             && !historyExists(value(kHist)))
        failAt(kHist, QStringLiteral("Hist_NaoCad"));
}

void TPageTipoMovFin::dbgTipoMovFinEditButtonClick()
{
    // Columns other than these two have no search, so the call does nothing there.
    const QString column = selectedColumn();
    if (column == kConta)
        searchAccount(kConta);
    else if (column == kHist)
        searchHistory(kHist);
}

EditorPage *makePageTipoMovFin(EditorContext &editor, const QString &caption)
{
    // The comparison is exact, accents included. An unknown caption gives null, which the caller
    // must expect.
    for (const MovFinVariant &v : variants())
        if (v.def.caption == caption)
            return new TPageTipoMovFin(editor, v);
    return nullptr;
}

} // namespace ger02900

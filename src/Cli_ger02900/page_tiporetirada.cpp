#include "page_tiporetirada.h"


#include "kit/dataset.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

namespace ger02900 {

namespace {

const ListPageDef kTipoRetirada{
    .caption = "Tipo de Retirada", .dataset = "cdsTipoReti", .captionField = "NMTIPORETI",
    .tabControl = "pgcTipoReti", .tab = "tshTipoReti", .tabCaption = "Tipo de Retirada", .grid = "dbgTipoReti",
    .columns = {
        {.field = "CDTIPORETI", .width = 50, .readOnly = true},
        {.field = "NMTIPORETI", .width = 240, .readOnly = true},
        {.field = "CDCONTCTBL", .type = ColumnType::Account, .nameField = "NMCONTCTBL", .width = 120},
        {.field = "CDHISTPADR", .type = ColumnType::History, .nameField = "DSHISTPADR", .width = 100},
        {.field = "IDCONTABCMV", .type = ColumnType::Flag, .width = 61},
        {.field = "IDCONTABILIZA", .type = ColumnType::Flag, .title = "Contabiliza", .width = 66},
    },
    .alterColumn = "CDCONTCTBL", .searchable = true,
};

const char *const kFlags[] = {"IDCONTABCMV", "IDCONTABILIZA"};

} // namespace

TPageTipoRetirada::TPageTipoRetirada(EditorContext &editor) : ListPage(editor, kTipoRetirada) {}

void TPageTipoRetirada::build(QWidget *page)
{
    ListPage::build(page);
    // The pick list offers "Sim" first.
    const QStringList words{ed.messages().Msg(QStringLiteral("S")), ed.messages().Msg(QStringLiteral("N"))};
    // The pick lists go onto columns that the base class has already created, so the grid has to
    // apply its columns once more afterwards.
    for (const char *flag : kFlags)
        grid()->column(kit::IndiceCol(grid(), QLatin1String(flag))).pickList = words;
    grid()->applyColumns();
}

void TPageTipoRetirada::wire()
{
    // The base wiring comes first: run later, it could overwrite the handlers set here, such as
    // the cleared key handler.
    ListPage::wire();
    grid()->onColExit = [this] { dbgTipoRetiColExit(); };
    // Ctrl+Delete deletes the row after the grid's own confirmation.
    grid()->onKeyDown = nullptr;
    grid()->confirmDelete = true;
    dataSet()->beforePost = [this](kit::ClientDataSet &) { cdsTipoRetiBeforePost(); };
    for (const char *flag : kFlags)
        dataSet()->fieldByName(QLatin1String(flag))->onSetText = [this](kit::Field &f, const QString &text) {
            flagSetText(f, text);
        };
}

void TPageTipoRetirada::dbgTipoRetiColExit()
{
    const kit::Field *f = grid()->selectedField();
    const QString column = f ? f->fieldName() : QString();
    if (column == QLatin1String("CDCONTCTBL"))
        ed.Vd_ContCtbl();
    else if (column == QLatin1String("CDHISTPADR"))
        ed.Vd_HistPadr(dataSet());
}

// The checks are repeated here because a row can be posted while the cursor still stands in the
// account or history column.
void TPageTipoRetirada::cdsTipoRetiBeforePost()
{
    ed.Vd_ContCtbl();
    ed.Vd_HistPadr(dataSet());
    ed.IsNull(dataSet());
}

void TPageTipoRetirada::flagSetText(kit::Field &sender, const QString &text)
{
    // The word must match exactly, the letter in either case: "n" fails the pass for S and is
    // stored as "N", while "x" matches nothing and the flag keeps its value.
    for (const QString &letter : {QStringLiteral("S"), QStringLiteral("N")})
        if (text == ed.messages().Msg(letter) || text.compare(letter, Qt::CaseInsensitive) == 0) {
            sender.setAsString(letter);
            return;
        }
}

EditorPage *makePageTipoRetirada(EditorContext &editor, const QString &) { return new TPageTipoRetirada(editor); }

} // namespace ger02900

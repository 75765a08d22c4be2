#include "page_contcorrent.h"

#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/masks.h"

namespace ger02900 {

namespace {

using T = ColumnType;

const QString kConta = QStringLiteral("CDCONTCTBL");

const ListPageDef kContCorrent{
    .caption = "Conta Corrente", .dataset = "cdsContCorrent", .captionField = "dsNavigator",
    .tabControl = "pgcContCorrent", .tab = "tshContCorrent", .tabCaption = "Conta Corrente",
    .grid = "dbgContCorrent",
    .columns = {
        {.field = "CDBANCO", .readOnly = true},
        {.field = "CDAGENCIA"},
        {.field = "CDCONTCORR", .width = 340, .readOnly = true},
        {.field = "CDCONTCTBL", .type = T::Account, .width = 100},
    },
    .alterColumn = "CDCONTCTBL", .searchable = true, .stage = Stage::AfterShared,
};

QString rowText(const kit::ClientDataSet &ds)
{
    const auto v = [&](const char *name) { return ds.fieldByName(QLatin1String(name))->asString(); };
    return TPageContCorrent::accountText(v("CDCONTCORR"), v("DSCONTCORR"), v("CDPICTCONT"));
}

} // namespace

TPageContCorrent::TPageContCorrent(EditorContext &editor) : FinanceListPage(editor, kContCorrent) {}

QString TPageContCorrent::accountText(const QString &number, const QString &description, const QString &picture)
{
    if (number.isEmpty())
        return QString();
    // With number 123, description Caixa and no picture, the result is 123, two spaces, Caixa.
    const QString text = number + QStringLiteral("  ") + description;
    return picture.isEmpty() ? text : kit::applyMask(text, picture + QStringLiteral(";0; "));
}

void TPageContCorrent::wire()
{
    FinanceListPage::wire();
    dataSet()->onCalcFields = [this](kit::ClientDataSet &ds) { cdsContCorrentCalcFields(ds); };
    // Only the shown text is replaced, and it is built from the row the dataset stands on when the
    // text is asked for.
    field(QStringLiteral("CDCONTCORR"))->onGetText = [](const kit::Field &f, bool) { return rowText(*f.dataSet()); };
}

QStringList TPageContCorrent::buttonColumns() const { return {kConta}; }

void TPageContCorrent::cdsContCorrentCalcFields(kit::ClientDataSet &ds)
{
    ds.fieldByName(QStringLiteral("dsNavigator"))->setAsString(rowText(ds));
}

void TPageContCorrent::cdsContCorrentBeforePost()
{
    if (kit::EmptyString(value(kConta)))
        failAt(kConta, QStringLiteral("Conta_Infor"));
    checkAccount(kConta, true);
}

void TPageContCorrent::dbgContCorrentColExit()
{
    // A blank account passes here so the cursor can leave the column; cdsContCorrentBeforePost is
    // what refuses it.
    if (dataSet()->editing() && selectedColumn() == kConta && !kit::EmptyString(value(kConta)))
        checkAccount(kConta, true);
}

void TPageContCorrent::dbgContCorrentEditButtonClick()
{
    if (selectedColumn() == kConta)
        searchAccount(kConta);
}

void TPageContCorrent::gridKeyDown(int &key, Qt::KeyboardModifiers)
{
    // CDAGENCIA is not marked read-only in the column table, so it relies on this and on
    // gridKeyPress to stay unchanged: deletion is swallowed here, typed characters there.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && selectedColumn() != kConta)
        key = 0;
}

void TPageContCorrent::gridKeyPress(QChar &ch)
{
    if (selectedColumn() != kConta)
        ch = QChar();
}

EditorPage *makePageContCorrent(EditorContext &editor, const QString &) { return new TPageContCorrent(editor); }

} // namespace ger02900

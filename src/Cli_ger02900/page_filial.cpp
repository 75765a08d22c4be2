#include "page_filial.h"


#include "kit/dataset.h"

namespace ger02900 {

namespace {

const ListPageDef kFilial{
    .caption = "Filial", .dataset = "cdsFilialCtbl", .captionField = "NMFILIAL",
    .tabControl = "pgcFili", .tab = "tshFili", .tabCaption = "Filial", .grid = "dbgFilial",
    .columns = {
        {.field = "CDFILIAL", .width = 30, .readOnly = true},
        {.field = "NMFILIAL", .width = 213, .readOnly = true},
        {.field = "CDCONTCTBL", .type = ColumnType::Account, .nameField = "NMCONTCTBL", .width = 100, .button = true},
        {.field = "NMCONTCTBL", .width = 202, .readOnly = true},
        {.field = "CDCONTTRANSIT", .type = ColumnType::Account, .nameField = "NMCONTCTBLIT", .title = "Conta Transitória", .width = 100},
        {.field = "NMCONTCTBLIT", .title = "Descrição da Conta", .width = 202},
        {.field = "IDCONTTRANSIT", .type = ColumnType::Flag, .title = "Considera Ct.Transitória", .width = 145},
    },
    .alterColumn = "CDCONTCTBL", .navigatorNeedsRows = true, .searchable = true,
};

} // namespace

TPageFilial::TPageFilial(EditorContext &editor) : ListPage(editor, kFilial) {}

void TPageFilial::wire()
{
    ListPage::wire();
    kit::ClientDataSet *ds = dataSet();
    ds->fieldByName(QStringLiteral("CDCONTCTBL"))->onChange = [this](kit::Field &f) { cdsFilialCtblCDCONTCTBLChange(f); };
    ds->fieldByName(QStringLiteral("CDCONTTRANSIT"))->onChange = [this](kit::Field &f) { cdsFilialCtblCDCONTTRANSITChange(f); };
}

void TPageFilial::emptyNameOf(const QString &codeField)
{
    // Only Edit state counts, so values loaded while browsing leave the names alone, and so does a
    // change during an insert.
    if (dataSet()->state() != kit::DataSetState::Edit)
        return;
    // The column table gives the name field: a change of CDCONTTRANSIT empties NMCONTCTBLIT and
    // leaves NMCONTCTBL as it is. This page puts no change handler on the name fields, so the
    // write does not come back here.
    for (const ListColumn &c : def.columns)
        if (c.field == codeField)
            dataSet()->fieldByName(c.nameField)->setAsString(QString());
}

void TPageFilial::cdsFilialCtblCDCONTCTBLChange(kit::Field &sender) { emptyNameOf(sender.fieldName()); }
void TPageFilial::cdsFilialCtblCDCONTTRANSITChange(kit::Field &sender) { emptyNameOf(sender.fieldName()); }

EditorPage *makePageFilial(EditorContext &editor, const QString &) { return new TPageFilial(editor); }

} // namespace ger02900

// The editor's validators shared by several datasets.

#include "Cli_ger02900.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/newdbgrid.h"

namespace {

// The control that edits field of ds: its data-aware edit, else a grid over
// ds with that column.
data::FocusTarget fieldControl(const TfrmParamContabil &ed, kit::ClientDataSet *ds, const QString &field)
{
    const auto boundTo = [&](kit::DataSource *src) { return src && src->dataSet() == ds; };
    for (auto *edit : ed.findChildren<kit::TDBEdit *>())
        if (boundTo(edit->dataSource()) && edit->dataField() == field && edit->isVisible())
            return {edit};
    for (auto *grid : ed.findChildren<kit::TNewDBGrid *>())
        if (boundTo(grid->dataSource()) && grid->isVisible())
            return {grid, field};
    return {};
}

} // namespace

void TfrmParamContabil::Vd_HistPadr(kit::ClientDataSet *ds)
{
    if (!ds || !ds->editing())
        return;
    const QString fieldName = QStringLiteral("CDHISTPADR");
    kit::Field *code = ds->fieldByName(fieldName);
    const QString padded = kit::Ajusta(code->asString(), 4);
    if (padded.isEmpty())
        return;
    if (code->asString() != padded)
        code->setAsString(padded);
    if (const std::optional<data::History> found = lookups->requireHistory(padded, fieldControl(*this, ds, fieldName)))
        ds->fieldByName(QStringLiteral("DSHISTPADR"))->setAsString(found->description);
}

void TfrmParamContabil::Vd_ContCtbl()
{
    kit::ClientDataSet *ds = cds(QStringLiteral("cdsTipoReti"));
    const QString fieldName = QStringLiteral("CDCONTCTBL");
    if (!ds || !ds->editing() || kit::EmptyString(ds->fieldByName(fieldName)->asString()))
        return;
    const data::FocusTarget target = fieldControl(*this, ds, fieldName);
    kit::Field *code = ds->fieldByName(fieldName);
    QString bare = code->asString();
    // This column also wants the code to end on a level of the picture.
    data::focusOnFailure(target, [&] { kit::ValidEx(lookups->dtsContCtbl, 2, bare, {1, 3}, QString(), true); });
    if (const std::optional<data::Account> found = lookups->requireAccount(bare, target)) {
        if (code->asString() != found->code)
            code->setAsString(found->code);
        ds->fieldByName(QStringLiteral("NMCONTCTBL"))->setAsString(found->name);
    }
}

// Turns null text fields of the record being edited into empty strings; calculated fields and
// other types are left alone.
void TfrmParamContabil::IsNull(kit::ClientDataSet *ds)
{
    if (!ds || !ds->editing())
        return;
    for (int i = 0; i < ds->fieldCount(); ++i) {
        kit::Field *f = ds->field(i);
        if (!f->calculated() && f->dataType() == proto::FieldType::String && f->isNull())
            f->setAsString(QString());
    }
}

// Stores one blank, not an empty string as IsNull does.
void TfrmParamContabil::VerificaNull(kit::Field *f)
{
    if (f && f->isNull())
        f->setAsString(QStringLiteral(" "));
}

void TfrmParamContabil::VerificaData(kit::Field *f)
{
    if (f && f->isNull())
        f->setValue(kPlaceholderDate);
}

// The comparison is case-sensitive; -1 stands for both a null dataset and an unknown field.
int TfrmParamContabil::IndiceCDS(kit::ClientDataSet *ds, const QString &fieldName)
{
    if (!ds)
        return -1;
    for (int i = 0; i < ds->fieldCount(); ++i)
        if (ds->field(i)->fieldName() == fieldName)
            return i;
    return -1;
}

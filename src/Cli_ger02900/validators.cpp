// The editor's validators shared by several datasets.

#include "Cli_ger02900.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/newdbgrid.h"

namespace {

// Puts the focus on the control that edits field of ds: its data-aware edit,
// else a grid over ds with that column selected.
void focusFieldControl(const TfrmParamContabil &ed, kit::ClientDataSet *ds, const QString &field)
{
    // A control without a data source counts as not bound.
    const auto boundTo = [&](kit::DataSource *src) { return src && src->dataSet() == ds; };
    for (auto *edit : ed.findChildren<kit::TDBEdit *>())
        if (boundTo(edit->dataSource()) && edit->dataField() == field && edit->isVisible()) {
            edit->setFocus(Qt::OtherFocusReason);
            return;
        }
    // Reached when no visible edit shows the field. The first visible grid over ds takes the
    // focus, and its column stays as it was if IndiceCol finds none.
    for (auto *grid : ed.findChildren<kit::TNewDBGrid *>())
        if (boundTo(grid->dataSource()) && grid->isVisible()) {
            grid->setFocus(Qt::OtherFocusReason);
            const int col = kit::IndiceCol(grid, field);
            if (col >= 0)
                grid->setSelectedIndex(col);
            return;
        }
}

// Runs check; on any failure the control of field takes the focus and the
// failure goes on to the caller.
template <typename F> void focusOnFailure(const TfrmParamContabil &ed, kit::ClientDataSet *ds, const QString &field, F check)
{
    try {
        check();
    } catch (...) {
        focusFieldControl(ed, ds, field);
        throw;
    }
}

} // namespace

// Does nothing unless ds is being edited, because it writes the code and its description back into
// the record.
void TfrmParamContabil::Vd_HistPadr(kit::ClientDataSet *ds)
{
    if (!ds || !ds->editing())
        return;
    const QString fieldName = QStringLiteral("CDHISTPADR");
    focusOnFailure(*this, ds, fieldName, [&] {
        kit::Field *code = ds->fieldByName(fieldName);
        const QString padded = kit::Ajusta(code->asString(), 4);
        if (padded.isEmpty())
            return;
        // Writing only on a difference spares the field a needless change. It comes before the
        // lookup, so a code that is then refused stays in the field in its adjusted form.
        if (code->asString() != padded)
            code->setAsString(padded);
        if (!lookups->historicoExiste(padded))
            kit::MensErro(msgPadrao->Msg(QStringLiteral("Hist_NaoCad")));
        // The description comes from the lookup query, so this must follow historicoExiste.
        ds->fieldByName(QStringLiteral("DSHISTPADR"))
            ->setAsString(lookups->qryHistPadr->fieldByName(QStringLiteral("DSHISTPADR"))->asString());
    });
}

// Same pattern as Vd_HistPadr, but tied to cdsTipoReti, and the code is written back only after
// the account was found.
void TfrmParamContabil::Vd_ContCtbl()
{
    kit::ClientDataSet *ds = cds(QStringLiteral("cdsTipoReti"));
    const QString fieldName = QStringLiteral("CDCONTCTBL");
    if (!ds || !ds->editing() || kit::EmptyString(ds->fieldByName(fieldName)->asString()))
        return;
    focusOnFailure(*this, ds, fieldName, [&] {
        kit::Field *code = ds->fieldByName(fieldName);
        QString bare = code->asString();
        // Works on a local copy, so a failure here or in the lookup leaves the field as typed.
        kit::ValidEx(lookups->dtsContCtbl, 2, bare, {1, 3}, QString(), true);
        if (!lookups->contaExiste(bare))
            kit::MensErro(msgPadrao->Msg(QStringLiteral("Conta_cad")));
        if (code->asString() != bare)
            code->setAsString(bare);
        ds->fieldByName(QStringLiteral("NMCONTCTBL"))
            ->setAsString(lookups->qryContCtbl->fieldByName(QStringLiteral("NMCONTCTBL"))->asString());
    });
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

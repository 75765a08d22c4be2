#include "page_encargo.h"


#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

namespace ger02900 {

namespace {

const QString kEntrada = QStringLiteral("CDCTBLENTREN");
const QString kSaida = QStringLiteral("CDCTBLSAIDEN");

const ListPageDef kEncargo{
    .caption = "Encargo", .dataset = "cdsEncargo", .captionField = "NMENCARGO",
    .tabControl = "pgcEncargo", .tab = "tshEncargo", .tabCaption = "Encargo", .grid = "dbgEncargo",
    .columns = {
        {.field = "CDENCARGO", .title = "Código", .width = 50, .readOnly = true},
        {.field = "NMENCARGO", .width = 200, .readOnly = true},
        // No name column: the checks and the search fill only the code.
        {.field = "CDCTBLENTREN", .type = ColumnType::Account, .width = 150},
        {.field = "CDCTBLSAIDEN", .type = ColumnType::Account, .width = 150},
    },
    .alterColumn = "CDCTBLENTREN", .searchable = true, .nullsToEmpty = true,
};

} // namespace

TPageEncargo::TPageEncargo(EditorContext &editor) : ListPage(editor, kEncargo) {}

void TPageEncargo::wire()
{
    ListPage::wire();
    grid()->onColExit = [this] { dbgEncargoColExit(); };
    grid()->onEditButtonClick = [this] { dbgEncargoEditButtonClick(); };
    grid()->onDblClick = [this] { dbgEncargoEditButtonClick(); };
    dataSet()->beforePost = [this](kit::ClientDataSet &) { cdsEncargoBeforePost(); };
}

QString TPageEncargo::selectedAccountColumn() const
{
    const kit::Field *f = grid()->selectedField();
    // No selected field gives an empty name, which the callers treat like a column without an
    // account.
    const QString name = f ? f->fieldName() : QString();
    return name == kEntrada || name == kSaida ? name : QString();
}

void TPageEncargo::checkAccount(const QString &field) { ed.sharedLookups().requireAccount(grid()->GridText(), {grid(), field}); }

void TPageEncargo::dbgEncargoColExit()
{
    if (!dataSet()->editing())
        return;
    if (const QString field = selectedAccountColumn(); !field.isEmpty())
        checkAccount(field);
}

void TPageEncargo::cdsEncargoBeforePost()
{
    if (const QString field = selectedAccountColumn(); !field.isEmpty())
        checkAccount(field);
    requireChangedAccounts(grid(), {kEntrada, kSaida});
    ed.IsNull(dataSet());
}

void TPageEncargo::dbgEncargoEditButtonClick()
{
    data::SharedLookups &lk = ed.sharedLookups();
    lk.openAccountList();
    const QString field = selectedAccountColumn();
    if (field.isEmpty())
        return;
    kit::ClientDataSet *ds = dataSet();
    if (ds->isEmpty()) {
        grid()->setFocus(Qt::OtherFocusReason);
        kit::MensErro(ed.messages().Msg(QStringLiteral("Encargo_emp")));
    }
    // Before the list opens: a cancelled search leaves the row being edited.
    if (ds->state() == kit::DataSetState::Browse)
        ds->edit();
    if (const std::optional<data::Account> chosen = lk.pesquisarConta(ed.messages()))
        ds->fieldByName(field)->setAsString(chosen->code);
}

EditorPage *makePageEncargo(EditorContext &editor, const QString &) { return new TPageEncargo(editor); }

} // namespace ger02900

/*
 * Assembles a history dialog and fills it with one read. The constructor works from the data
 * outwards: fields from the catalogue, the data source over them, the grid bound to it, and last
 * the handlers that turn stored values into shown text. FormCreate then sends the record's dataset
 * name and key over the borrowed connection and loads the answer into cdsHistorico. The rows keep
 * the values received, since stamps and codes are converted only as text is asked for.
 */
#include "Cli_ger02904.h"

#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/masks.h"
#include "kit/messages.h"
#include "kit/netconnection.h"
#include "kit/newdbgrid.h"
#include "kit/shell.h"

#include "protocol/catalogue.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

// The message table lives in a resource of this static library; it must be
// registered by hand (from the global namespace, as the macro declares there).
static void initResources() { Q_INIT_RESOURCE(Cli_ger02904); }

namespace {

const QString kMessages = QStringLiteral(":/ger02904/Cli_ger02904.msg");

// One grid column; the table's order is the order on screen. NRMASCARA is not listed, yet the
// value handlers read it from the same row.
struct Column {
    const char *field;
    int width;
};
constexpr Column kColumns[] = {
    {"DTHORA", 150}, {"CDOPERADOR", 90}, {"DSOPERACAO", 75}, {"DSCAMPO", 190}, {"DSVALANT", 150}, {"DSVALNOV", 150},
};

// The audit's UTC stamp in the person's local time.
QString localStamp(const QString &utc)
{
    // The shift to local time relies on a zone mark in the text: at UTC-3,
    // 2024-03-05T12:00:00.000Z shows as 05/03/2024 09:00:00, while a text without the mark is
    // taken by Qt as local already. Text that does not parse is shown unchanged.
    const QDateTime t = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : utc;
}

// Hides the wait indicator however the read ends.
struct WaitShown {
    WaitShown(QWidget *form, const QString &text) { kit::ActiveShowAvi(form, 1, text); }
    ~WaitShown() { kit::DeactiveShowAvi(); }
    // A copy's destructor would hide the indicator a second time, perhaps while the read still
    // runs.
    WaitShown(const WaitShown &) = delete;
    WaitShown &operator=(const WaitShown &) = delete;
};

} // namespace

TfrmHistAlteracoes::TfrmHistAlteracoes(kit::TNetConnection &connection, HistoricoRegistro record, QWidget *parent)
    : kit::TfrmRotiGeral(parent), m_connection(connection), m_record(std::move(record))
{
    // Must come before load, because kMessages is a path inside that resource and the window title
    // and button text are taken from the loaded table.
    initResources();
    setObjectName(QStringLiteral("frmHistAlteracoes"));
    msgPadrao->load(kMessages);
    setWindowTitle(msgPadrao->Msg(QStringLiteral("Titulo")));
    resize(900, 420);

    namespace cat = proto::catalogue;
    cdsHistorico = new kit::ClientDataSet(this);
    cdsHistorico->setObjectName(QStringLiteral("cdsHistorico"));
    // FormCreate takes the read method from this same catalogue entry, so the fields and the rows
    // that fill them are described in one place.
    for (const cat::FieldSpec &f : cat::find(QStringLiteral("cdsHistorico"))->fields) {
        kit::Field *field = cdsHistorico->addField({f.name, f.type, f.size});
        field->setDisplayLabel(f.label);
        // A hidden field is still created, so code can read its value by name.
        field->setVisible(!f.has(cat::Hidden));
        field->setReadOnly(true);
    }
    dtsHistorico = new kit::DataSource(this);
    dtsHistorico->setObjectName(QStringLiteral("dtsHistorico"));
    dtsHistorico->setDataSet(cdsHistorico);

    auto *body = new QVBoxLayout(grbDadosRel);
    body->setContentsMargins(4, 4, 4, 4);
    lblRegistro = new QLabel(m_record.caption, grbDadosRel);
    lblRegistro->setObjectName(QStringLiteral("lblRegistro"));
    QFont bold = lblRegistro->font();
    bold.setBold(true);
    lblRegistro->setFont(bold);
    body->addWidget(lblRegistro);

    dbgHistorico = new kit::TNewDBGrid(grbDadosRel);
    dbgHistorico->setObjectName(QStringLiteral("dbgHistorico"));
    dbgHistorico->setAccessibleName(windowTitle());
    dbgHistorico->setEditing(false);
    dbgHistorico->setShowGrid(true);
    dbgHistorico->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgHistorico->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    dbgHistorico->horizontalHeader()->setStretchLastSection(true);
    dbgHistorico->setDataSource(dtsHistorico);
    for (const Column &c : kColumns)
        dbgHistorico->addColumn(QLatin1String(c.field), QString(), c.width).readOnly = true;
    dbgHistorico->applyColumns();
    lblRegistro->setBuddy(dbgHistorico);
    body->addWidget(dbgHistorico, 1);

    lblVazio = new QLabel(msgPadrao->Msg(QStringLiteral("Vazio")), grbDadosRel);
    lblVazio->setObjectName(QStringLiteral("lblVazio"));
    // Stays hidden until FormCreate knows whether the read brought rows.
    lblVazio->setVisible(false);
    body->addWidget(lblVazio);

    // Nothing to confirm here: the command bar offers Fechar.
    sbtConfirma->setVisible(false);
    sbtFechar = new kit::TButtonFlat(panMenu);
    sbtFechar->setup(QStringLiteral("sbtFechar"), msgPadrao->Msg(QStringLiteral("Fechar")));
    sbtFechar->onClick = [this] { kit::guard([this] { sbtFecharClick(); }); };
    // Index 0 puts the button first; if the panel's layout is not a box layout the cast gives null
    // and the button is not placed in it.
    if (auto *bar = qobject_cast<QBoxLayout *>(panMenu->layout()))
        bar->insertWidget(0, sbtFechar);

    cdsHistorico->fieldByName(QStringLiteral("DTHORA"))->onGetText = [](const kit::Field &f, bool) {
        return localStamp(f.asString());
    };
    // Codes go through the shell's picture of their kind, as in the editor.
    for (const char *name : {"DSVALANT", "DSVALNOV"})
        cdsHistorico->fieldByName(QLatin1String(name))->onGetText = [this](const kit::Field &f, bool) {
            // The picture number belongs to the dataset's current row, as the value does. With -1,
            // or with an empty value, the stored text is shown as it is; 0 already counts as a
            // picture.
            const qint64 type = cdsHistorico->fieldByName(QStringLiteral("NRMASCARA"))->asInteger();
            const QString value = f.asString();
            return type >= 0 && !value.isEmpty() ? kit::DBPictObj(int(type))->format(value) : value;
        };
}

TfrmHistAlteracoes::~TfrmHistAlteracoes() = default;

// Works without a dialog, so it registers the resource and loads a message table of its own.
QString TfrmHistAlteracoes::semRegistroText()
{
    initResources();
    kit::TMessages msgs;
    msgs.load(kMessages);
    return msgs.Msg(QStringLiteral("Sem_Registro"));
}

void TfrmHistAlteracoes::FormCreate()
{
    kit::ShellServices *shell = kit::shellOrNull();
    {
        // The inner block ends the wait before the result is looked at; an exception from the read
        // also ends it and skips the steps below.
        WaitShown wait(shell ? shell->mainForm() : this, msgPadrao->Msg(QStringLiteral("Carregando")));
        QVariantList args{m_record.dataset, QVariant::fromValue(m_record.key)};
        m_connection.LoadDataSet(*cdsHistorico, proto::catalogue::find(QStringLiteral("cdsHistorico"))->getMethod, args);
    }
    cdsHistorico->first();
    lblVazio->setVisible(cdsHistorico->isEmpty());
}

void TfrmHistAlteracoes::sbtFecharClick() { accept(); }

#include "Cli_ger02900.h"

#include "module.h"
#include "pages.h"
#include "tree.h"
#include "page.h"

#include "data/lookups.h"

#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/masks.h"
#include "kit/messages.h"
#include "kit/netconnection.h"
#include "kit/shell.h"
#include "protocol/catalogue.h"

#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

// The message table lives in a resource of this static library; it must be
// registered by hand (from the global namespace, as the macro declares there).
static void initResources() { Q_INIT_RESOURCE(Cli_ger02900); }

namespace {

// Hides the wait animation however start-up leaves.
struct WaitGuard {
    // Set by show() and cleared by hide(), so the explicit hide() in FormCreate followed by the
    // destructor's call stops the animation once, not twice.
    bool shown = false;
    void show(QWidget *form) { kit::ActiveShowAvi(form, 0); shown = true; }
    void hide() { if (shown) { kit::DeactiveShowAvi(); shown = false; } }
    ~WaitGuard() { hide(); }
};

} // namespace

TfrmParamContabil::TfrmParamContabil(QWidget *parent) : kit::TfrmPadrao(parent)
{
    initResources();
    setObjectName(QStringLiteral("frmParamContabil"));
    setWindowTitle(QStringLiteral("Parâmetros para Contabilização"));
    setCodTela(QStringLiteral("GER02900"));
    helpFile = QStringLiteral("GerHelp.hlp");
    helpContext = kHelpContext;
    msgPadrao->load(QStringLiteral(":/ger02900/Cli_ger02900.msg"));

    netParamContabil = new kit::TNetConnection(this);
    netParamContabil->setObjectName(QStringLiteral("netParamContabil"));
    netParamContabil->ServerName = proto::kModuleParamContabil;
    netParamContabil->ThrowException = false;
    netParamContabil->beforeConnect = [this](kit::TNetConnection &) { netParamContabilBeforeConnect(); };

    createDatasets();
    lookups = new data::SharedLookups(this, msgPadrao);
    createPages();
    createCommands();
    declareRules();
    wireFrame();
    for (ger02900::EditorPage *pg : std::as_const(m_pageList))
        pg->wire();
}

// Defined here because the header only forward-declares kit::TDBPicture, and the unique_ptr member
// needs the complete type to delete it.
TfrmParamContabil::~TfrmParamContabil() = default;

void TfrmParamContabil::createDatasets()
{
    namespace cat = proto::catalogue;
    for (const QString &name : cat::parameterDatasets()) {
        const cat::DatasetSpec *def = cat::find(name);
        auto *ds = new kit::ClientDataSet(this);
        ds->setObjectName(name);
        if (def) {
            for (const cat::FieldSpec &f : def->fields) {
                const proto::FieldDesc desc{f.name, f.type, f.size};
                kit::Field *field = f.has(cat::Calculated) ? ds->addCalculatedField(desc) : ds->addField(desc);
                field->setDisplayLabel(f.label);
                field->setEditMask(f.editMask);
                field->setVisible(!f.has(cat::Hidden));
                field->setReadOnly(f.has(cat::Info));
            }
        }
        // The global record is edited through the base form's data source.
        kit::DataSource *src = name == QLatin1String("cdsParamCtbl") ? dtsPadrao : new kit::DataSource(this);
        if (src != dtsPadrao)
            src->setObjectName(QStringLiteral("dts") + name.mid(3));
        src->setDataSet(ds);
        m_cds.insert(name, ds);
        m_dts.insert(name, src);
        m_datasetNames << name;
    }
    cdsParamCtbl = cds(QStringLiteral("cdsParamCtbl"));
    cdsGrupOper = cds(QStringLiteral("cdsGrupOper"));
    cdsParamEmpresa = cds(QStringLiteral("cdsParamEmpresa"));
    cdsParamFilial = cds(QStringLiteral("cdsParamFilial"));
    dtsParamEmpresa = dts(QStringLiteral("cdsParamEmpresa"));
    dtsParamFilial = dts(QStringLiteral("cdsParamFilial"));
}

void TfrmParamContabil::createPages()
{
    auto *split = new QHBoxLayout(clientArea());
    split->setContentsMargins(0, 0, 0, 0);

    treetipoMovi = new QTreeWidget(clientArea());
    treetipoMovi->setObjectName(QStringLiteral("treetipoMovi"));
    treetipoMovi->setAccessibleName(QStringLiteral("Tipos de movimento"));
    treetipoMovi->setHeaderHidden(true);
    treetipoMovi->setIndentation(30);
    treetipoMovi->setSelectionBehavior(QAbstractItemView::SelectRows);
    treetipoMovi->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ger02900::buildMovementTree(treetipoMovi);
    // 232 pixels, or wider where a node's text would be cut.
    int widest = 0;
    for (QTreeWidgetItemIterator it(treetipoMovi); *it; ++it) {
        int depth = 1;
        for (QTreeWidgetItem *up = (*it)->parent(); up; up = up->parent())
            ++depth;
        widest = std::max(widest, depth * treetipoMovi->indentation()
                                      + treetipoMovi->fontMetrics().horizontalAdvance((*it)->text(0)));
    }
    const int chrome = 2 * treetipoMovi->frameWidth() + treetipoMovi->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    treetipoMovi->setFixedWidth(std::max(232, widest + chrome));
    split->addWidget(treetipoMovi);
    connect(treetipoMovi, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) {
        kit::guard([&] { treetipoMoviChange(node); });
    });

    nbkParamContab = new kit::TNotebook(clientArea());
    nbkParamContab->setObjectName(QStringLiteral("nbkParamContab"));
    nbkParamContab->setAccessibleName(QStringLiteral("Páginas de parâmetros"));
    for (const ger02900::PageDef &p : ger02900::notebookPages()) {
        QWidget *pageWidget = nbkParamContab->addPage(p.objectName, p.caption);
        pageWidget->setAccessibleName(p.caption);
        if (p.factory) {
            ger02900::EditorPage *pg = p.factory(*this, p.caption);
            if (!pg) // a factory registered under a caption its source does not know
                qFatal("Página %s registrada, mas a fonte da página não a cria", qPrintable(p.caption));
            pg->setWidget(pageWidget);
            pg->build(pageWidget);
            m_pages.insert(p.caption, pg);
            m_pageList << pg;
        } else {
            addOpeningHint(pageWidget);
        }
    }
    split->addWidget(nbkParamContab, 1);
}

// "Abertura", shown before anything is chosen, says where to start.
void TfrmParamContabil::addOpeningHint(QWidget *page)
{
    auto *hint = new QLabel(msgPadrao->Msg(QStringLiteral("Abertura_Dica")), page);
    hint->setObjectName(QStringLiteral("lblAbertura"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(hint);
}

// The replication command and its menu twin; the base form's view commands
// are not offered in this editor.
void TfrmParamContabil::createCommands()
{
    btnCadAuto = new kit::TButtonFlat(panMenu);
    btnCadAuto->setup(QStringLiteral("btnCadAuto"), QStringLiteral("Cadastramento Automático"),
                      QStringLiteral("Cadastramento Automático"));
    btnCadAuto->setEnabled(false);
    btnCadAuto->onClick = [this] { btnCadAutoClick(); };
    auto *bar = qobject_cast<QBoxLayout *>(panMenu->layout()); // the base form's command bar
    if (!bar || !mnuRegistro) // the base form's command bar and menu
        qFatal("TfrmParamContabil: o formulário base não tem a barra de comandos ou o menu Registro");
    bar->insertWidget(bar->count() - 1, btnCadAuto);
    mnuCadAuto = new QAction(QStringLiteral("Ca&dastramento Automático"), this);
    mnuCadAuto->setObjectName(QStringLiteral("mnuCadAuto"));
    mnuCadAuto->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuCadAuto->setEnabled(false);
    connect(mnuCadAuto, &QAction::triggered, this, [this] { kit::guard([this] { btnCadAutoClick(); }); });
    mnuRegistro->addAction(mnuCadAuto);
    addAction(mnuCadAuto);
    mnuFolhaDados->setText(QStringLiteral("Integração Contábil"));
    mnuFolhaDados->setVisible(false);
    mnuFormulario->setText(QStringLiteral("&Fechar"));
    mnuFormulario->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    mnuFormulario->setVisible(false);
    pgcPadrao->setVisible(false);
    pgcPadrao->setEnabled(false);
    createHistoryCommand();
}

kit::ClientDataSet *TfrmParamContabil::cds(const QString &name) const
{
    kit::ClientDataSet *ds = m_cds.value(name);
    if (!ds && !name.isEmpty())
        ger02900::programmerError(QStringLiteral("conjunto de dados %1 inexistente no editor").arg(name));
    return ds;
}

kit::ClientDataSet *TfrmParamContabil::findCds(const QString &name) const { return m_cds.value(name); }
kit::DataSource *TfrmParamContabil::dts(const QString &datasetName) const
{
    kit::DataSource *src = m_dts.value(datasetName);
    if (!src && !datasetName.isEmpty())
        ger02900::programmerError(QStringLiteral("fonte de dados de %1 inexistente no editor").arg(datasetName));
    return src;
}

QString TfrmParamContabil::productLevels() const
{
    // The mask is created in FormCreate; until then the answer is "0".
    return QString::number(m_productMask ? m_productMask->GetTtNiveis() : 0);
}

QString TfrmParamContabil::activePageCaption() const { return nbkParamContab->activePageCaption(); }

QVariantList TfrmParamContabil::loadDataset(kit::ClientDataSet *ds, QVariantList args)
{
    const proto::catalogue::DatasetSpec *def = proto::catalogue::find(ds->objectName());
    // Rules' reads are checked when the editor is built; a page's own call is not.
    if (!def || def->getArgs.size() != args.size())
        ger02900::programmerError(QStringLiteral("%1 lido com %2 argumento(s), não os do catálogo")
                                      .arg(ds->objectName())
                                      .arg(args.size()));
    netParamContabil->LoadDataSet(*ds, def->getMethod, args);
    return args;
}

void TfrmParamContabil::FormCreate()
{
    kit::Trad(this);
    WaitGuard wait;
    wait.show(kit::shell().mainForm());
    netParamContabil->setConnected(true);
    loadDataset(cdsParamCtbl);
    wait.hide();
    dtsParamFilial->setEnabled(false);
    dtsParamEmpresa->setEnabled(false);
    dbnPadrao->setDataSource(nullptr);
    m_productMask = std::make_unique<kit::TDBPicture>(kit::DBPict(0));
    applyCodeMasks();
    lookups->applyMasks();
    for (ger02900::EditorPage *pg : std::as_const(m_pageList))
        pg->started();
    nbkParamContab->showPageByCaption(ger02900::kAbertura, false);
}

// Every account field edits through the ledger-account picture and every
// product tree code through the product picture; the mask is asked of the
// shell for each field so that a change of the settings reaches all of them.
void TfrmParamContabil::applyCodeMasks()
{
    namespace cat = proto::catalogue;
    for (const QString &name : m_datasetNames) {
        const cat::DatasetSpec *def = cat::find(name);
        if (!def)
            continue;
        for (const cat::FieldSpec &f : def->fields)
            if (const int type = f.pictureType(); type >= 0)
                cds(name)->fieldByName(f.name)->setEditMask(kit::DBPict(type));
    }
}

// The groups are fetched again on every activation, but not over marks the
// user has changed and not yet confirmed (the fetch would drop them unseen).
void TfrmParamContabil::FormActivate()
{
    repaint();
    if (cdsGrupOper->editing() || (cdsGrupOper->active() && cdsGrupOper->changeCount() > 0))
        return;
    loadDataset(cdsGrupOper);
}

QList<kit::ClientDataSet *> TfrmParamContabil::unsaved() const
{
    QList<kit::ClientDataSet *> out;
    for (const QString &name : std::as_const(m_datasetNames)) {
        kit::ClientDataSet *ds = cds(name);
        if (ds->editing() || (ds->active() && ds->changeCount() > 0))
            out << ds;
    }
    return out;
}

// With nothing unsaved, canClose keeps the value the caller passed in.
void TfrmParamContabil::FormCloseQuery(bool &canClose)
{
    if (unsaved().isEmpty())
        return;
    switch (msgPadrao->ShowMsg(QStringLiteral("Fechar_Alt"), kit::MsgType::Confirmation,
                               kit::mbYes | kit::mbNo | kit::mbCancel)) {
    case kit::mbYes:
        sbtConfirmarClick();
        // The list is taken afresh after confirming, because a refused save leaves its changes
        // pending and the form must then stay open.
        canClose = unsaved().isEmpty();
        break;
    case kit::mbNo:
        // unsaved() returns its own list, so the loop is not disturbed as datasets leave the
        // unsaved state. The open record is cancelled first, then the changes already posted are
        // dropped.
        for (kit::ClientDataSet *ds : unsaved()) {
            ds->cancel();
            ds->cancelUpdates();
        }
        break;
    // Covers Cancel and whatever else the message box may return, so an unexpected answer keeps
    // the editor open with its changes.
    default:
        canClose = false;
        break;
    }
}

void TfrmParamContabil::FormClose()
{
    netParamContabil->setConnected(false);
    ger02900::editorClosed(this);
    kit::TfrmPadrao::FormClose();
}

// Called through the beforeConnect hook, so host and port are read from the kit when a connection
// is about to open, not when the form is constructed.
void TfrmParamContabil::netParamContabilBeforeConnect()
{
    netParamContabil->SetHost(kit::WebURL());
    netParamContabil->SetPort(kit::WebPort());
}

// The editor's side of the change history: which record the shown page is on,
// and the command that opens "Histórico de Alterações" for it. It asks the
// shown page's rules like every frame command, and names no page.

#include "Cli_ger02900.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/dialogs.h"
#include "kit/errors.h"

#include "protocol/catalogue.h"

#include <QAction>
#include <QMenu>

using ger02900::EditorPage;

void TfrmParamContabil::createHistoryCommand()
{
    // Ctrl+H: free in the editor and its pages (Ctrl+A, Ctrl+F4, Ctrl+Delete,
    // F9 and F12 are taken), and the first letter of "Histórico".
    mnuHistorico = new QAction(QStringLiteral("&Histórico de Alterações"), this);
    mnuHistorico->setObjectName(QStringLiteral("mnuHistorico"));
    mnuHistorico->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    mnuHistorico->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(mnuHistorico, &QAction::triggered, this, [this] { kit::guard([this] { mnuHistoricoClick(); }); });
    if (mnuRegistro)
        mnuRegistro->addAction(mnuHistorico);
    addAction(mnuHistorico);
}

std::optional<HistoricoRegistro> TfrmParamContabil::historyRecord() const
{
    namespace cat = proto::catalogue;
    const EditorPage *p = shownPage();
    if (!p)
        return std::nullopt;
    QString name;
    if (const ger02900::TabRules *t = p->tabRules(); t && t->alter)
        name = t->alter->dataset;
    if (name.isEmpty() && p->declared().entry.load)
        name = p->declared().entry.load->dataset;
    const cat::DatasetSpec *def = cat::find(name);
    kit::ClientDataSet *ds = cds(name);
    if (!def || def->setMethod.isEmpty() || !ds || !ds->active() || ds->isEmpty())
        return std::nullopt;
    HistoricoRegistro r{name, {}, p->caption()};
    proto::Row key;
    for (const cat::FieldSpec &f : def->fields) {
        if (!f.has(cat::Key))
            continue;
        r.key.fields << proto::FieldDesc{f.name, f.type, f.type == proto::FieldType::String ? f.size : 0};
        key << ds->fieldByName(f.name)->value();
    }
    r.key.rows << key;
    if (const QString shown = dbtDescricao ? dbtDescricao->text().trimmed() : QString(); !shown.isEmpty())
        r.caption += QStringLiteral(": ") + shown;
    return r;
}

void TfrmParamContabil::mnuHistoricoClick()
{
    std::optional<HistoricoRegistro> record = historyRecord();
    if (!record) {
        kit::dialogs().message(TfrmHistAlteracoes::semRegistroText(), kit::MsgType::Information, kit::mbOK);
        return;
    }
    TfrmHistAlteracoes dialog(*netParamContabil, std::move(*record), this);
    dialog.initialize();
    dialog.exec();
}

#include "module.h"

#include "Cli_ger02900.h"

#include "kit/dialogs.h"
#include "kit/shell.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace {

// Unit initialisation leaves the flag false; it is true while an editor exists.
bool g_editorOpen = false;
QPointer<TfrmParamContabil> g_editor;

struct HourglassCursor {
    HourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourglassCursor() { QApplication::restoreOverrideCursor(); }
};

// Places a new editor as a child window of the shell's main window.
void host(TfrmParamContabil *editor)
{
    kit::ShellServices *shell = kit::shellOrNull();
    QMdiArea *area = shell ? shell->mdiArea() : nullptr;
    if (!area)
        return;
    QMdiSubWindow *sub = area->addSubWindow(editor);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(editor->windowTitle());
    sub->resize(1120, 700);
}

// A form of the module (the editor, the worklist) brought forward and restored.
void bringForward(QWidget *form)
{
    QWidget *window = form->parentWidget() ? form->parentWidget() : form;
    window->showNormal();
    window->raise();
    window->activateWindow();
    // Optional: without the shell's MDI area a form is a window of its own.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(window))
        if (QMdiArea *area = sub->mdiArea())
            area->setActiveSubWindow(sub);
}

} // namespace

namespace ger02900 {

void CriaDadosCTB()
{
    HourglassCursor cursor;
    if (!g_editorOpen) {
        // A start-up that fails leaves no half-made editor behind: the flag stays
        // false and the next call starts afresh.
        auto *editor = new TfrmParamContabil();
        try {
            editor->initialize();
        } catch (...) {
            delete editor;
            throw;
        }
        host(editor);
        g_editor = editor;
        g_editorOpen = true;
        // The editor may also go with its parent (the shell's main window closing):
        // the flag must not outlive it.
        QObject::connect(editor, &QObject::destroyed, [] { g_editorOpen = false; });
    }
    bringForward(g_editor);
}

void IniProc() { CriaDadosCTB(); }

void CriaHistoricoAlteracoes()
{
    if (TfrmParamContabil *editor = editorInstance()) {
        bringForward(editor);
        editor->mnuHistoricoClick();
        return;
    }
    kit::dialogs().message(TfrmHistAlteracoes::semRegistroText(), kit::MsgType::Information, kit::mbOK);
}

bool historicoDisponivel()
{
    const TfrmParamContabil *editor = editorInstance();
    return editor && editor->historyRecord().has_value();
}

bool editorOpen() { return g_editorOpen; }
TfrmParamContabil *editorInstance() { return g_editor; }

void editorClosed(TfrmParamContabil *editor)
{
    if (editor == g_editor) {
        g_editorOpen = false;
        g_editor = nullptr;
    }
}

} // namespace ger02900

#include "Cli_ger02901/Cli_ger02901.h"

#include <QLineEdit>

namespace ger02900 {

void CriaContaAutomatica(const QString &branchCode, const QString &branchName)
{
    if (TfrmContaAutomatica::created())
        return;
    kit::ShellServices *shell = kit::shellOrNull();
    TfrmContaAutomatica dialog(branchCode, branchName, shell ? shell->mainForm() : nullptr);
    {
        // The hourglass covers the creation (the connection); the person
        // works in the dialog with the normal cursor.
        HourglassCursor cursor;
        dialog.initialize();
    }
    dialog.exec();
}

void CriaContaAutomatica()
{
    // The dialog takes the branch as the editor shows it, when one is open.
    QString code, name;
    if (TfrmParamContabil *editor = editorInstance()) {
        const EditorPage *products = editor->page(QStringLiteral("Produto"));
        if (!products)
            programmerError(QStringLiteral("página Produto inexistente no editor"));
        code = products->editText(QStringLiteral("medCdProdFilial"));
        name = products->editText(QStringLiteral("edtNmProdFilial"));
    }
    CriaContaAutomatica(code, name);
}

} // namespace ger02900

#include "Cli_ger02903/Cli_ger02903.h"

namespace {

QPointer<TfrmPendencias> g_worklist;

} // namespace

namespace ger02900 {

void AbrePendencias()
{
    if (!g_worklist) {
        HourglassCursor cursor;
        auto *w = new TfrmPendencias();
        w->onOpenRecord = [](const QString &page, const QString &key, const QString &branch) {
            MostraRegistro(page, key, branch);
        };
        try {
            w->initialize();
        } catch (...) {
            delete w;
            throw;
        }
        kit::ShellServices *shell = kit::shellOrNull();
        if (QMdiArea *area = shell ? shell->mdiArea() : nullptr) {
            QMdiSubWindow *sub = area->addSubWindow(w);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            sub->setWindowTitle(w->windowTitle());
            sub->resize(900, 560);
            sub->move(24, 24); // wholly inside the area, in front of the editor
        } else {
            w->setAttribute(Qt::WA_DeleteOnClose);
        }
        g_worklist = w;
    }
    bringForward(g_worklist);
}

void MostraRegistro(const QString &page, const QString &key, const QString &branch)
{
    CriaDadosCTB();
    if (TfrmParamContabil *editor = editorInstance())
        editor->showRecord(page, key, branch);
}

} // namespace ger02900

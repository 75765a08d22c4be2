#include "notices.h"

#include "shell.h"

#include <QMainWindow>
#include <QStatusBar>

namespace kit {

Notices &Notices::instance()
{
    static Notices n;
    return n;
}

void showStatus(const QString &text)
{
    ShellServices *sh = shellOrNull();
    if (auto *main = qobject_cast<QMainWindow *>(sh ? sh->mainForm() : nullptr))
        main->statusBar()->showMessage(text);
}

void clearStatus(const QString &text)
{
    ShellServices *sh = shellOrNull();
    if (auto *main = qobject_cast<QMainWindow *>(sh ? sh->mainForm() : nullptr))
        if (main->statusBar()->currentMessage() == text)
            main->statusBar()->clearMessage();
}

} // namespace kit

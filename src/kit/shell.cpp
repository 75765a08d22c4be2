/*
 * Holds one process-wide pointer to the installed shell and forwards the free functions to it;
 * setShell() must run first, since shell() throws while the pointer is null.
 */
#include "shell.h"
#include "errors.h"

namespace kit {

namespace {
ShellServices *s_shell = nullptr;
}

void setShell(ShellServices *s) { s_shell = s; }
ShellServices *shellOrNull() { return s_shell; }

ShellServices &shell()
{
    if (!s_shell)
        throw Error(QStringLiteral("O módulo foi carregado sem o ambiente do sistema."));
    return *s_shell;
}

QString WebURL() { return shell().webUrl(); }
int WebPort() { return shell().webPort(); }
QString FiliProc() { return shell().filiProc(); }
bool ModuFili() { return shell().moduFili(); }
void AtualizaLocalCache(const QStringList &tables) { shell().atualizaLocalCache(tables); }

} // namespace kit

// The module's exported entry points, called by the shell after it loads the
// library. Each runs through the kit's guard: a failure shows its message and
// nothing escapes into the shell.

#include "Cli_ger02900/module.h"
#include "kit/errors.h"

#include <QString>

#define CTB_EXPORT extern "C" __attribute__((visibility("default")))

CTB_EXPORT void CriaDadosCTB()
{
    kit::guard([] { ger02900::CriaDadosCTB(); });
}

CTB_EXPORT void IniProc()
{
    kit::guard([] { ger02900::IniProc(); });
}

CTB_EXPORT void CriaContaAutomatica()
{
    kit::guard([] { ger02900::CriaContaAutomatica(); });
}

CTB_EXPORT void CriaHistoricoAlteracoes()
{
    kit::guard([] { ger02900::CriaHistoricoAlteracoes(); });
}

// Asked by the shell before it shows its menu: whether the history of a
// record can be opened now. Nothing escapes: a failure answers false.
CTB_EXPORT bool HistoricoDisponivel()
{
    bool available = false;
    kit::guard([&] { available = ger02900::historicoDisponivel(); });
    return available;
}

// The parameter worklist "Pendências de Parametrização".
CTB_EXPORT void AbrePendencias()
{
    kit::guard([] { ger02900::AbrePendencias(); });
}

// The editor on a page (the tree's node text) with a record current (its key
// values joined by "|"), both UTF-8: an open editor is brought forward.
CTB_EXPORT void MostraRegistroCTB(const char *page, const char *key)
{
    kit::guard([&] { ger02900::MostraRegistro(QString::fromUtf8(page), QString::fromUtf8(key)); });
}

// Package information: name and version of the module for the shell's about box.
CTB_EXPORT const char *PackageInfo()
{
    return "Pkg_ger02900 " CTB_MODULE_VERSION;
}

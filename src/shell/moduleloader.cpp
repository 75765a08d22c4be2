#include "moduleloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace shell {

namespace {

const char *const kEntries[] = {"CriaDadosCTB", "IniProc", "CriaContaAutomatica", "AbrePendencias",
                                 "CriaHistoricoAlteracoes"};

} // namespace

// Beside the program in the build tree; in an installed tree, in the
// installation's library folder, found relative to the program so that the
// tree runs wherever it was installed or moved.
QString ModuleLoader::defaultPath()
{
    const QString name = QStringLiteral("libPkg_ger02900.so");
    const QDir bin(QCoreApplication::applicationDirPath());
    if (bin.exists(name))
        return bin.filePath(name);
    return QDir::cleanPath(bin.filePath(QStringLiteral(CTB_MODULE_DIR_FROM_BIN "/") + name));
}

ModuleLoader::ModuleLoader(QString path) : m_path(std::move(path))
{
    m_lib.setFileName(m_path);
}

// The module's windows live in the shell's lifetime; the library stays mapped
// until the process ends, so nothing of it is left dangling at shutdown.
ModuleLoader::~ModuleLoader() = default;

bool ModuleLoader::load()
{
    if (m_loaded)
        return true;
    m_entries.clear();
    const QString name = QFileInfo(m_path).fileName();
    if (!m_lib.load()) {
        qWarning("módulo %s: %s", qPrintable(m_path), qPrintable(m_lib.errorString()));
        m_error = QStringLiteral("Não foi possível carregar o módulo de contabilidade (%1). "
                                 "Verifique a instalação do sistema.").arg(name);
        return false;
    }
    for (const char *e : kEntries) {
        auto fn = reinterpret_cast<Entry>(m_lib.resolve(e));
        if (!fn) {
            m_entries.clear();
            m_lib.unload();
            m_error = QStringLiteral("O módulo de contabilidade (%1) está incompleto: falta a função %2.")
                          .arg(name, QString::fromLatin1(e));
            return false;
        }
        m_entries.insert(QString::fromLatin1(e), fn);
    }
    m_loaded = true;
    m_error.clear();
    return true;
}

ModuleLoader::Entry ModuleLoader::entry(const QString &name)
{
    if (!load())
        return nullptr;
    const Entry fn = m_entries.value(name);
    if (!fn)
        m_error = QStringLiteral("O módulo de contabilidade não tem a função %1.").arg(name);
    return fn;
}

ModuleLoader::Query ModuleLoader::query(const char *name)
{
    return m_loaded ? reinterpret_cast<Query>(m_lib.resolve(name)) : nullptr;
}

} // namespace shell

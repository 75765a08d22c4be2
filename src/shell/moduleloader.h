#pragma once
// Loads the accounting module (libPkg_ger02900.so) and resolves its entry
// points. A missing library or entry point leaves a Portuguese text in
// errorText() and the shell goes on without the module.

#include <QHash>
#include <QLibrary>
#include <QString>

namespace shell {

class ModuleLoader {
public:
    using Entry = void (*)();
    using Query = bool (*)(); // asks the module a yes/no question about its state

    // The library next to the executable.
    static QString defaultPath();

    explicit ModuleLoader(QString path = defaultPath());
    ~ModuleLoader();

    const QString &path() const { return m_path; }
    // Loads the library and resolves CriaDadosCTB, IniProc, CriaContaAutomatica,
    // AbrePendencias and CriaHistoricoAlteracoes.
    // Loading again after a failure tries again; after success does nothing.
    bool load();
    bool loaded() const { return m_loaded; }
    // The entry point of that name, loading first; nullptr with errorText() set.
    Entry entry(const QString &name);
    QString errorText() const { return m_error; }
    // A query of the loaded module (HistoricoDisponivel); nullptr before the
    // module is loaded or when it has no such function. Never loads.
    Query query(const char *name);

private:
    QString m_path;
    QLibrary m_lib;
    QHash<QString, Entry> m_entries;
    bool m_loaded = false;
    QString m_error;
};

} // namespace shell

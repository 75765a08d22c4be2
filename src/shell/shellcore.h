#pragma once
// The client shell: settings, the lookup database, the login, the local cache,
// the module and the main window. Shell implements kit::ShellServices and
// installs itself while it lives, so the module loaded into it reads its
// settings through the kit.

#include "localcache.h"
#include "mainwindow.h"
#include "moduleloader.h"
#include "settings.h"

#include "kit/secret.h"
#include "kit/shell.h"
#include "protocol/modules.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <memory>

class QSettings;

namespace shell {

// The remote data module the login is checked on.
inline const QString &kLoginModule = proto::kModuleParamContabil;

class Shell : public kit::ShellServices {
public:
    explicit Shell(ShellSettings settings, const QString &modulePath = ModuleLoader::defaultPath());
    ~Shell() override;
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    const ShellSettings &settings() const { return m_settings; }
    LocalCache &localCache() { return m_cache; }
    ModuleLoader &module() { return m_module; }

    // Opens settings().dbUrl read-only. Throws kit::Error.
    void openLookupDatabase();
    // The same at the start: when the database cannot be opened, says why
    // once, and what it means (the shell still starts); the module's lookups
    // then leave "O banco de dados de consulta não está disponível." in the
    // status bar instead of a box each. False when not opened.
    bool openLookupDatabaseOrTell();
    // The lookup connection opened again (kit: closed, or its database
    // restarted under it); false, with the reason in the log, when it cannot
    // be. After a failure the next attempt waits pauseMs (an unreachable
    // server costs a connection timeout per attempt, and one window runs a
    // dozen lookups); 30 s unless set.
    bool reopenLookupDatabase() override;
    void setReopenPause(int pauseMs) { m_reopenPauseMs = pauseMs; }

    // Checks the operator with a hello to the server. Empty text when accepted
    // (the credentials are then kept in memory for the module's connections,
    // the password masked: kit::MaskedSecret); otherwise the reason, and no
    // credentials are kept.
    QString checkLogin(const QString &login, const QString &password);
    // The login dialog, until accepted (true) or cancelled (false).
    bool loginInteractive(const QString &suggestedLogin = {});

    // The logged-in operator's own password: AlteraSenha on the server (which
    // checks current and stores next). Empty text when changed: the shell then
    // keeps next for the connections it makes and remakes. Otherwise the reason.
    QString changePassword(const QString &current, const QString &next);
    // "Sistema › Alterar Senha": the dialog until changed (true, the status bar
    // says so) or cancelled (false).
    bool changePasswordInteractive();

    MainWindow &createMainWindow();
    MainWindow *mainWindow() const { return m_window; }

    // Calls an entry point of the module; a module that cannot be loaded, or
    // an entry that fails, shows its message. True when the entry ran through.
    bool runEntry(const QString &name);
    // True when the loaded module says the history of a record can be opened
    // now (an editor shows a page with a record); false without the module.
    bool historicoDisponivel();

    // kit::ShellServices
    QString webUrl() const override { return m_settings.host; }
    int webPort() const override { return m_settings.port; }
    QString dbPict(int type) const override { return m_settings.picture(type); }
    QString filiProc() const override { return m_settings.filiProc; }
    bool moduFili() const override { return m_settings.moduFili; }
    QString operatorLogin() const override { return m_login; }
    QString operatorPassword() const override { return m_password.revealText(); }
    QSqlDatabase lookupDatabase() const override;
    QVariant uiState(const QString &key) const override;
    void setUiState(const QString &key, const QVariant &value) override;
    QWidget *mainForm() const override;
    QMdiArea *mdiArea() const override;
    void atualizaLocalCache(const QStringList &tables) override { m_cache.refresh(tables); }

private:
    ShellSettings m_settings;
    QString m_connectionName;
    QElapsedTimer m_reopenFailed; // since the last failed opening of the lookup database
    int m_reopenPauseMs = 30000;
    LocalCache m_cache;
    ModuleLoader m_module;
    QString m_login;
    kit::MaskedSecret m_password;
    QPointer<MainWindow> m_window;
    mutable std::unique_ptr<QSettings> m_state; // where this user left the windows
    QSettings *stateFile() const;
};

// The command line of ctbshell.
struct CommandLine {
    QString settingsPath;       // --settings FILE (default ShellSettings::defaultPath())
    bool settingsGiven = false;
    QString login;              // --login USER
    QString passwordFile;       // --password-file FILE (with --login)
    bool openEditor = false;    // --open-editor
    QString modulePath;         // --module FILE; empty: ModuleLoader::defaultPath(), found once the application exists
    bool help = false;
    bool version = false;       // --version
    QString error;              // not empty: the arguments are wrong
};
CommandLine parseCommandLine(const QStringList &arguments);
QString usageText();

// Exit codes of ctbshell.
enum ShellExit { ShellOk = 0, ShellNoLogin = 1, ShellBadSetup = 2 };

// The whole run after QApplication exists: settings, lookup database, login,
// main window, module, event loop.
int runShell(const QStringList &arguments);

// Qt's own texts (edit context menus, standard buttons, the window menus) in
// Brazilian Portuguese, from Qt's translations; false when they are not
// installed (the texts then stay in English).
bool installQtTranslations();

} // namespace shell

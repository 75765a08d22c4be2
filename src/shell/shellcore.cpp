#include "shellcore.h"

#include <QLibraryInfo>
#include <QSettings>
#include <QLocale>
#include <QTranslator>

#include "lookupdb.h"
#include "logindialog.h"
#include "passworddialog.h"
#include "workspace.h"

#include "kit/adoibquery.h"
#include "kit/dialogs.h"
#include "kit/errors.h"
#include "kit/netconnection.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMdiArea>
#include <QStatusBar>
#include <QSqlDatabase>

#include <atomic>
#include <cstdio>

namespace shell {

namespace {

// Numbers the connections: the first Shell uses ctbshell-consulta-1 and the next
// ctbshell-consulta-2, so two in one process do not share a named Qt connection.
std::atomic<int> g_shells{0};

void tellUser(const QString &text)
{
    std::fprintf(stderr, "ctbshell: %s\n", text.toUtf8().constData());
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) // a terminal-only run has no windows
        kit::dialogs().message(text, kit::MsgType::Error, kit::mbOK);
}

} // namespace

// The cache gets a function rather than a connection, because the database is opened only later,
// by openLookupDatabase(). The network options reach the kit here, before checkLogin() makes its
// connection.
Shell::Shell(ShellSettings settings, const QString &modulePath)
    : m_settings(std::move(settings)),
      m_connectionName(QStringLiteral("ctbshell-consulta-%1").arg(++g_shells)),
      m_cache([this] { return lookupDatabase(); }),
      m_module(modulePath)
{
    kit::setNetOptions(m_settings.netOptions());
    kit::setShell(this);
}

// The window goes first, while the settings, cache and module it reaches through its Shell
// reference still exist. The kit's pointer is cleared only if it still names this object, so a
// Shell installed later stays registered.
Shell::~Shell()
{
    delete m_window.data();
    if (kit::shellOrNull() == this)
        kit::setShell(nullptr);
    // Qt wants no QSqlDatabase copy alive when a connection is removed; the temporary that closes
    // it is gone by the end of its own statement.
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

void Shell::openLookupDatabase()
{
    if (m_settings.dbUrl.isEmpty())
        throw kit::Error(m_settings.path.isEmpty()
                             ? QStringLiteral("O banco de dados de consulta não está configurado (banco/url).")
                             : QStringLiteral("O banco de dados de consulta não está configurado: informe banco/url "
                                              "na seção [banco] de %1.")
                                   .arg(m_settings.path));
    const LookupUrl url = LookupUrl::parse(m_settings.dbUrl);
    // Only PostgreSQL takes a password; an SQLite URL leaves it empty without looking at the
    // password file.
    const QString password = url.engine == LookupUrl::Engine::PostgreSQL ? lookupPassword(m_settings.dbPasswordFile) : QString();
    // The shell:: prefix picks the free function; without it the name would find this method.
    shell::openLookupDatabase(url, password, m_connectionName);
}

bool Shell::openLookupDatabaseOrTell()
{
    try {
        openLookupDatabase();
        return true;
    } catch (const kit::Error &e) {
        tellUser(e.text() + QStringLiteral("\nO sistema abre assim mesmo, mas sem esse banco os nomes, as pesquisas e a "
                                           "conferência de códigos não funcionam."));
        kit::causeTold(QString::fromLatin1(kit::kLookupCause));
        m_reopenFailed.start(); // the lookups that follow at once need not try again
        return false;
    }
}

bool Shell::reopenLookupDatabase()
{
    if (m_reopenFailed.isValid() && m_reopenFailed.elapsed() < m_reopenPauseMs)
        return false;
    try {
        openLookupDatabase();
        m_reopenFailed.invalidate();
        return true;
    } catch (const kit::Error &e) {
        qWarning("banco de consulta não reaberto: %s", qPrintable(e.text()));
        m_reopenFailed.start();
        return false;
    }
}

// One state file opened once: a form asks it for every grid it holds.
QSettings *Shell::stateFile() const
{
    if (!m_state && !m_settings.statePath.isEmpty())
        m_state = std::make_unique<QSettings>(m_settings.statePath, QSettings::IniFormat);
    // Null while statePath is empty; uiState() then gives an invalid QVariant and setUiState()
    // drops the value.
    return m_state.get();
}

QVariant Shell::uiState(const QString &key) const
{
    QSettings *s = stateFile();
    return s ? s->value(key) : QVariant();
}

void Shell::setUiState(const QString &key, const QVariant &value)
{
    if (QSettings *s = stateFile())
        s->setValue(key, value);
}

QSqlDatabase Shell::lookupDatabase() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QString Shell::checkLogin(const QString &login, const QString &password)
{
    // The probe below is given only the module name, host and port, so the credentials go into the
    // shell first, where operatorLogin() and operatorPassword() serve them. A refusal clears them,
    // including those of an earlier accepted login.
    m_login = login;
    m_password.set(password);
    kit::TNetConnection probe;
    probe.ServerName = kLoginModule;
    probe.SetHost(m_settings.host);
    probe.SetPort(m_settings.port);
    try {
        probe.setConnected(true);
        probe.setConnected(false);
    } catch (const kit::Error &e) {
        m_login.clear();
        m_password.clear();
        return e.text();
    }
    if (m_window)
        m_window->updateStatus();
    return {};
}

bool Shell::loginInteractive(const QString &suggestedLogin)
{
    LoginDialog dlg([this](const QString &l, const QString &p) { return checkLogin(l, p); }, m_window);
    dlg.setServer(QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port));
    if (!suggestedLogin.isEmpty())
        dlg.setLogin(suggestedLogin);
    return dlg.exec() == QDialog::Accepted;
}

QString Shell::changePassword(const QString &current, const QString &next)
{
    if (m_login.isEmpty())
        return QStringLiteral("Entre no sistema antes de alterar a senha.");
    kit::TNetConnection con;
    con.ServerName = kLoginModule;
    con.SetHost(m_settings.host);
    con.SetPort(m_settings.port);
    QVariantList args{current, next};
    kit::ServerResult r;
    try {
        con.setConnected(true);
        r = con.call(QStringLiteral("AlteraSenha"), args);
        con.setConnected(false);
    } catch (const kit::Error &e) {
        return e.text();
    }
    for (QVariant &a : args) { // the reply sends them back blank; the copies made here go
        QString text = a.toString();
        kit::wipe(text);
    }
    if (!r.ok)
        return r.error;
    m_password.set(next);
    return {};
}

bool Shell::changePasswordInteractive()
{
    PasswordDialog dlg([this](const QString &c, const QString &n) { return changePassword(c, n); }, m_window);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    if (m_window)
        m_window->statusBar()->showMessage(QStringLiteral("Senha alterada."), 10000);
    return true;
}

MainWindow &Shell::createMainWindow()
{
    if (!m_window)
        m_window = new MainWindow(*this);
    return *m_window;
}

QWidget *Shell::mainForm() const { return m_window; }

QMdiArea *Shell::mdiArea() const { return m_window ? m_window->mdiArea() : nullptr; }

bool Shell::runEntry(const QString &name)
{
    // entry() loads the module on demand, so a call after a failed load at start-up tries again.
    const ModuleLoader::Entry fn = m_module.entry(name);
    if (!fn) {
        kit::dialogs().message(m_module.errorText(), kit::MsgType::Error, kit::mbOK);
        return false;
    }
    return kit::guard([fn] { fn(); });
}

bool Shell::historicoDisponivel()
{
    // query() does not load the library, so the answer is false until something else has loaded
    // the module.
    const ModuleLoader::Query available = m_module.query("HistoricoDisponivel");
    return available && available();
}

QString usageText()
{
    return QStringLiteral(
        "Uso: ctbshell [--settings ARQUIVO] [--login OPERADOR --password-file ARQUIVO] [--open-editor] [--module ARQUIVO]\n"
        "  --settings ARQUIVO       configurações (padrão %1)\n"
        "  --login OPERADOR         entra sem o diálogo de acesso (exige --password-file)\n"
        "  --password-file ARQUIVO  arquivo cuja primeira linha é a senha do operador\n"
        "  --open-editor            abre \"Parâmetros para Contabilização\" após o acesso\n"
        "  --module ARQUIVO         biblioteca do módulo (padrão: libPkg_ger02900.so ao lado do programa\n"
        "                           ou na pasta de bibliotecas da instalação)\n"
        "  -h, --help               mostra esta ajuda\n"
        "  --version                mostra a versão\n")
        .arg(ShellSettings::defaultPath());
}

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine cl;
    QCommandLineParser p;
    const QCommandLineOption settings(QStringLiteral("settings"), {}, QStringLiteral("ARQUIVO"));
    const QCommandLineOption login(QStringLiteral("login"), {}, QStringLiteral("OPERADOR"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), {}, QStringLiteral("ARQUIVO"));
    const QCommandLineOption openEditor(QStringLiteral("open-editor"));
    const QCommandLineOption module(QStringLiteral("module"), {}, QStringLiteral("ARQUIVO"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    p.addOptions({settings, login, passwordFile, openEditor, module, help, version});
    // parse() reports errors through its result, where process() would print them and end the
    // program itself. Help and version are plain options here so that runShell() decides what they
    // do.
    if (!p.parse(arguments)) {
        cl.error = QStringLiteral("Argumentos inválidos: %1").arg(p.errorText());
        return cl;
    }
    cl.help = p.isSet(help);
    cl.version = p.isSet(version);
    cl.settingsGiven = p.isSet(settings);
    cl.settingsPath = cl.settingsGiven ? p.value(settings) : ShellSettings::defaultPath();
    cl.login = p.value(login).trimmed();
    cl.passwordFile = p.value(passwordFile);
    cl.openEditor = p.isSet(openEditor);
    cl.modulePath = p.value(module);
    // The first fault found wins. "--login op1" alone leaves passwordFile empty but not login, so
    // the two isEmpty() results differ and the pair check fires; a blank login name is caught one
    // step earlier through isSet().
    if (!p.positionalArguments().isEmpty())
        cl.error = QStringLiteral("Argumento inesperado: %1").arg(p.positionalArguments().first());
    else if (p.isSet(login) && cl.login.isEmpty())
        cl.error = QStringLiteral("--login precisa do nome do operador.");
    else if (cl.login.isEmpty() != cl.passwordFile.isEmpty())
        cl.error = QStringLiteral("--login e --password-file devem ser usados juntos.");
    return cl;
}

bool installQtTranslations()
{
    auto *qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    installMissingQtTexts(); // after: what the catalogue lacks (workspace.h)
    installProgramIcon();
    return true;
}

int runShell(const QStringList &arguments)
{
    const CommandLine cl = parseCommandLine(arguments);
    if (cl.help) {
        std::fputs(usageText().toUtf8().constData(), stdout);
        return ShellOk;
    }
    if (cl.version) {
        std::printf("ctbshell: versão %s\n", CTB_VERSION);
        return ShellOk;
    }
    if (!cl.error.isEmpty()) {
        std::fputs(usageText().toUtf8().constData(), stderr);
        tellUser(cl.error);
        return ShellBadSetup;
    }
    ShellSettings settings;
    try {
        settings = ShellSettings::load(cl.settingsPath, cl.settingsGiven);
    } catch (const kit::Error &e) {
        tellUser(e.text());
        return ShellBadSetup;
    }

    settings.statePath = ShellSettings::defaultStatePath();
    Shell sh(settings, cl.modulePath.isEmpty() ? ModuleLoader::defaultPath() : cl.modulePath);
    sh.openLookupDatabaseOrTell();

    if (!cl.login.isEmpty()) {
        QString password;
        try {
            password = readPasswordFile(cl.passwordFile);
        } catch (const kit::Error &e) {
            tellUser(e.text());
            return ShellBadSetup;
        }
        const QString refusal = sh.checkLogin(cl.login, password);
        kit::wipe(password); // the shell keeps it masked
        if (!refusal.isEmpty()) {
            tellUser(refusal);
            return ShellNoLogin;
        }
    } else if (!sh.loginInteractive()) {
        return ShellNoLogin;
    }

    MainWindow &w = sh.createMainWindow();
    w.updateStatus();
    w.show();
    if (!sh.module().load())
        tellUser(sh.module().errorText());
    else if (cl.openEditor)
        sh.runEntry(QStringLiteral("CriaDadosCTB"));
    return QApplication::exec();
}

} // namespace shell

#include "lookupdb.h"

#include "kit/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

// Never returns, which is why the cases in parse() that call it need no break.
[[noreturn]] void badUrl(const QString &url, const QString &why)
{
    throw kit::Error(QStringLiteral("Endereço do banco de dados inválido (banco/url) \"%1\": %2").arg(url, why));
}

// A file this account may not read is told as such, not as missing, and
// before it is opened: SQLite opens an unreadable file and fails only at the
// first lookup, and every lookup then fails on its own.
void requireReadable(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool found = ::stat(name.constData(), &st) == 0;
    if (!found && errno != EACCES)
        throw kit::Error(QStringLiteral("Banco de dados não encontrado: %1").arg(path));
    if (!found || ::access(name.constData(), R_OK) != 0)
        throw kit::Error(QStringLiteral("Sem permissão para ler o banco de dados %1: o usuário do sistema não tem acesso "
                                        "ao arquivo ou à pasta dele. Peça ao administrador acesso de leitura.").arg(path));
}

} // namespace

LookupUrl LookupUrl::parse(const QString &text)
{
    const proto::DbUrlParse r = proto::parseDbUrl(text);
    switch (r.refusal) {
    case proto::DbUrlRefusal::None:
        break;
    case proto::DbUrlRefusal::SqlitePathNotAbsolute:
        badUrl(r.shown, QStringLiteral("o caminho do arquivo deve ser absoluto (sqlite:///caminho/banco.db)."));
    case proto::DbUrlRefusal::UnknownScheme:
        badUrl(r.shown, QStringLiteral("use sqlite:///caminho/banco.db ou postgresql://usuário@servidor:porta/banco."));
    case proto::DbUrlRefusal::PasswordInUrl:
        badUrl(r.shown, QStringLiteral("a senha não pode constar do endereço; use CTB_DB_PASSWORD ou banco/arquivo_senha."));
    case proto::DbUrlRefusal::PostgresNoUserOrHost:
    case proto::DbUrlRefusal::PostgresNoDatabase:
        badUrl(r.shown, QStringLiteral("esperado postgresql://usuário@servidor:porta/banco."));
    }
    return LookupUrl{r.url};
}

QString readPasswordFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw kit::Error(QStringLiteral("Não foi possível ler o arquivo de senha %1.").arg(path));
    // Only the line end is cut: "abc \r\n" yields "abc " with its space kept. A blank first line
    // is an error even if text follows it.
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        throw kit::Error(QStringLiteral("O arquivo de senha %1 está vazio.").arg(path));
    return QString::fromUtf8(line);
}

QString lookupPassword(const QString &passwordFile)
{
    // A variable set to nothing counts as unset, so the password file is still consulted.
    const QByteArray env = qgetenv("CTB_DB_PASSWORD");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    return passwordFile.isEmpty() ? QString() : readPasswordFile(passwordFile);
}

QSqlDatabase openLookupDatabase(const LookupUrl &url, const QString &password, const QString &connectionName)
{
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    QSqlDatabase db;
    if (url.engine == LookupUrl::Engine::SQLite) {
        requireReadable(url.path);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(url.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setDatabaseName(url.dbname);
        db.setUserName(url.user);
        db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10;options='-c default_transaction_read_only=on'"));
    }
    if (!db.open()) {
        qWarning("banco de consulta %s: %s", qPrintable(url.display()), qPrintable(db.lastError().text()));
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw kit::Error(QStringLiteral("Não foi possível abrir o banco de dados %1.").arg(url.display()));
    }
    return db;
}

} // namespace shell

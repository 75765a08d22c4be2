#include "lookupdb.h"

#include "kit/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QUrl>

namespace shell {

namespace {

[[noreturn]] void badUrl(const QString &url, const QString &why)
{
    throw kit::Error(QStringLiteral("Endereço do banco de dados inválido (banco/url) \"%1\": %2").arg(url, why));
}

} // namespace

LookupUrl LookupUrl::parse(const QString &text)
{
    LookupUrl r;
    const QString sqlitePrefix = QStringLiteral("sqlite://");
    if (text.startsWith(sqlitePrefix)) {
        r.engine = Engine::SQLite;
        r.path = text.mid(sqlitePrefix.size());
        if (!QDir::isAbsolutePath(r.path))
            badUrl(text, QStringLiteral("o caminho do arquivo deve ser absoluto (sqlite:///caminho/banco.db)."));
        r.path = QDir::cleanPath(r.path);
        return r;
    }
    const QUrl u(text, QUrl::StrictMode);
    if (!u.isValid() || (u.scheme() != QLatin1String("postgresql") && u.scheme() != QLatin1String("postgres")))
        badUrl(text.section(u'@', -1), QStringLiteral("use sqlite:///caminho/banco.db ou postgresql://usuario@servidor:porta/banco."));
    if (!u.password().isEmpty())
        badUrl(u.toString(QUrl::RemovePassword),
               QStringLiteral("a senha não pode constar do endereço; use CTB_DB_PASSWORD ou banco/arquivo_senha."));
    r.engine = Engine::PostgreSQL;
    r.user = u.userName();
    r.host = u.host();
    r.port = u.port(5432);
    r.dbname = u.path().mid(1);
    if (r.user.isEmpty() || r.host.isEmpty() || r.dbname.isEmpty() || r.dbname.contains(u'/'))
        badUrl(text, QStringLiteral("esperado postgresql://usuario@servidor:porta/banco."));
    return r;
}

QString LookupUrl::display() const
{
    if (engine == Engine::SQLite)
        return QStringLiteral("sqlite://") + path;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(dbname);
}

QString readPasswordFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw kit::Error(QStringLiteral("Não foi possível ler o arquivo de senha %1.").arg(path));
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        throw kit::Error(QStringLiteral("O arquivo de senha %1 está vazio.").arg(path));
    return QString::fromUtf8(line);
}

QString lookupPassword(const QString &passwordFile)
{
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
        if (!QFileInfo::exists(url.path))
            throw kit::Error(QStringLiteral("Banco de dados não encontrado: %1").arg(url.path));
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

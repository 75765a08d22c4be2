#pragma once
// The shell's own read-only connection for the module's lookups.

#include <QSqlDatabase>
#include <QString>

namespace shell {

struct LookupUrl {
    enum class Engine { SQLite, PostgreSQL };
    Engine engine = Engine::SQLite;
    QString path;   // SQLite: absolute file path
    QString user;   // PostgreSQL
    QString host;
    int port = 5432;
    QString dbname;

    // "sqlite:///abs/path.db" or "postgresql://user@host[:port]/db". A password
    // inside the URL is refused. Throws kit::Error.
    static LookupUrl parse(const QString &url);
    QString display() const; // never holds a password
};

// The PostgreSQL password: $CTB_DB_PASSWORD, else the first line of
// passwordFile (when given), else empty. Throws kit::Error for an unreadable file.
QString lookupPassword(const QString &passwordFile);

// Opens url read-only under connectionName (SQLite: the file must exist and is
// opened read-only; PostgreSQL: read-only transactions). Throws kit::Error
// with a Portuguese text; the driver's text goes to the log.
QSqlDatabase openLookupDatabase(const LookupUrl &url, const QString &password, const QString &connectionName);

// Reads the first line of a password file, without the line end. Throws
// kit::Error "Não foi possível ler o arquivo de senha FILE." and for an empty one.
QString readPasswordFile(const QString &path);

} // namespace shell

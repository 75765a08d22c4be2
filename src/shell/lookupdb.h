#pragma once
// The shell's own read-only connection for the module's lookups.

#include "protocol/dburl.h"

#include <QSqlDatabase>
#include <QString>

namespace shell {

// The fields and display() are the shared proto::DbUrl.
struct LookupUrl : proto::DbUrl {
    using Engine = proto::DbEngine;

    // "sqlite:///abs/path.db" or "postgresql://user@host[:port]/db". A password
    // inside the URL is refused. Throws kit::Error.
    static LookupUrl parse(const QString &url);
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

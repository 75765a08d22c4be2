#pragma once
// The least right a desktop needs on PostgreSQL: a role that may only read
// the reference tables the shell's lookups and local cache read. The desktops
// connect as it (banco/url); the server's own role, which may write and reads
// the operators' password hashes, never leaves the server.

#include <QSqlDatabase>
#include <QStringList>

namespace srv::readerrole {

// Creates role (if it does not exist) able to log in, without a password of
// its own (set it with psql's \password, which never sends it in the clear),
// read-only by default, and grants it CONNECT, USAGE on the schema and SELECT
// on proto::desktopTables() alone. Throws ServerError for a name that is no plain
// identifier or for SQLite, which has no roles.
void create(QSqlDatabase &db, const QString &role);

} // namespace srv::readerrole

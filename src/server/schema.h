#pragma once
// The server's schema: a version table and numbered migrations applied in
// order, each in its own transaction. The same statements run on SQLite and
// PostgreSQL; the few engine-specific words are substituted per engine.

#include <QSqlDatabase>
#include <QStringList>

namespace srv::schema {

struct Migration {
    int version;
    const char *description;
    QStringList statements; // may hold {ID} (auto-numbered primary key); "{PG}"/"{SQLITE}" in front: that engine only
    // Work on the stored rows that SQL alone cannot do, after the statements
    // and in the same transaction; then the statements of `after`.
    void (*rows)(QSqlDatabase &) = nullptr;
    QStringList after = {};
};

const QList<Migration> &migrations();
int latestVersion();

// The version recorded in the database, 0 when the schema was never created.
int currentVersion(QSqlDatabase &db);
// Applies every migration above the current version, up to upTo. Throws ServerError.
void migrate(QSqlDatabase &db, int upTo = 1 << 30);
// True when the database already holds operators (a made database).
bool hasData(QSqlDatabase &db);
// Drops every table of the schema (for --init-demo --force on PostgreSQL).
void dropAll(QSqlDatabase &db);

} // namespace srv::schema

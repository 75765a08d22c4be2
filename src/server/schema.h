#pragma once
// The server's schema: a version table and numbered migrations applied in
// order, each in its own transaction. The same statements run on SQLite and
// PostgreSQL; the few engine-specific words are substituted per engine.

#include <QHash>
#include <QSqlDatabase>
#include <QStringList>

namespace proto::catalogue { struct DatasetSpec; }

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

// A stored column as the engine describes it (PRAGMA table_info on SQLite,
// information_schema on PostgreSQL): text or not, and a text's size.
struct StoredColumn {
    bool text = false;
    int size = 0;
};
// The columns of a table by upper-case name; empty when there is no such table.
QHash<QString, StoredColumn> storedColumns(QSqlDatabase &db, const QString &table);

// What the stored schema lacks for the datasets the server reads and saves
// (bindingOf): a table, a column, or a column of another type or size than
// the catalogue's field (a shorter one cuts or refuses what the editor lets a
// person type, a longer one stores what the editor cannot show). One line per
// problem, naming the page, the table and the column. compared, when given,
// gets every dataset whose stored columns were compared.
QStringList tableProblems(QSqlDatabase &db, const QList<proto::catalogue::DatasetSpec> &datasets,
                          QStringList *compared = nullptr);
// The server's start-up check after migrating: throws ServerError with every
// tableProblems() line of the catalogue, so the server does not start on a
// database its pages could not be read from or saved to.
void requireCatalogueTables(QSqlDatabase &db);

} // namespace srv::schema

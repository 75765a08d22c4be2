#pragma once

// Private to the database's own sources (database.cpp, sqlite_connection.cpp,
// postgres_connection.cpp, writer_queue.cpp): what one of them defines and
// another uses. The server's interface stays in database.h.

#include "database.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QVarLengthArray>

#include <memory>
#include <mutex>

#ifdef CTB_NATIVE_SQLITE
#include <sqlite3.h>
#endif
#ifdef CTB_NATIVE_PG
#include <libpq-fe.h>
#endif

namespace srv::detail {

// database.cpp: what every connection gets once open, and again once reopened.
void configure(QSqlDatabase &db);

// sqlite_connection.cpp
void createOwnerOnly(const QString &path); // a new database file, owner-only
extern qint64 g_sqliteMaxPages;           // limitSqlitePages; 0: no limit
#ifdef CTB_NATIVE_SQLITE
int walCommitted(void *queue, sqlite3 *con, const char *dbName, int pages); // SQLite's WAL hook
#endif
// The file a SQLite connection opened (device and inode), for checkSameFile.
void rememberFile(const QString &connection, const QString &path);
void forgetFile(const QString &connection);

// writer_queue.cpp: the writers' queue of db's file; nullptr where writers
// need none (PostgreSQL, or an SQLite database that is no file of its own).
WriterQueue *queueOf(QSqlDatabase &db);

// postgres_connection.cpp
// Names of the statements prepared on each PostgreSQL session, by connection
// name, so that a save asks PostgreSQL whether a text is prepared only the
// first time the session runs it (each save has a Prepared of its own). A
// session's names go when the connection opens again or closes: prepared
// statements live as long as the session.
struct SessionStatements {
    std::mutex mutex;
    QHash<QString, QSet<QByteArray>> byConnection;

    void forget(const QString &connection)
    {
        std::lock_guard lock(mutex);
        byConnection.remove(connection);
    }
};

SessionStatements &sessionStatements();

#ifdef CTB_NATIVE_PG
using PgResult = std::unique_ptr<PGresult, void (*)(PGresult *)>;

PgResult owned(PGresult *r);
// r, or ServerError with the fault and libpq's text when r is a failure.
PgResult checked(PGconn *con, PGresult *r, const QString &sql);
// The rows of r behind QtSql's query interface.
QSqlQuery asQuery(const QSqlDatabase &db, PgResult r);

// Values as PostgreSQL's text input, sent apart from the statement's text;
// their types come from the statement.
struct PgValues {
    QList<QByteArray> texts;
    QVarLengthArray<const char *, 16> data;
    QVarLengthArray<int, 16> lengths, formats;

    PgValues(const SqlValue *values, qsizetype count)
    {
        texts.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            const SqlValue &v = values[i];
            QByteArray t;
            switch (v.kind) {
            case SqlValue::Kind::Null: break;
            case SqlValue::Kind::Integer: t = QByteArray::number(v.integer); break; // flags are integer columns
            case SqlValue::Kind::Real: t = QByteArray::number(v.real, 'g', QLocale::FloatingPointShortest); break;
            case SqlValue::Kind::Text:
            case SqlValue::Kind::Blob: t = v.bytes.toByteArray(); break; // text input ends at a NUL: a copy has one
            }
            texts << t;
            data.append(v.kind == SqlValue::Kind::Null ? nullptr : texts.last().constData());
            lengths.append(int(t.size()));
            formats.append(v.kind == SqlValue::Kind::Blob ? 1 : 0); // bytes as they are
        }
    }
    int size() const { return int(data.size()); }
};
#endif

} // namespace srv::detail

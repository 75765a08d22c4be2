#include "bare.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

#ifdef CTB_BENCH_SQLITE
#include <sqlite3.h>
#endif
#ifdef CTB_BENCH_PG
#include <libpq-fe.h>
#endif

namespace bare {

namespace {

[[noreturn]] void die(const char *what, const char *detail)
{
    std::fprintf(stderr, "bench_server: %s: %s\n", what, detail);
    std::exit(1);
}

// Where the cells read end up, so that no read is left out.
volatile qint64 g_sink = 0;

bool isSqlite(const QString &url) { return url.startsWith(QLatin1String("sqlite://")); }

#ifdef CTB_BENCH_SQLITE
sqlite3 *openSqlite(const QString &url)
{
    sqlite3 *db = nullptr;
    const QByteArray path = url.mid(int(qstrlen("sqlite://"))).toUtf8();
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        die("sqlite3_open", sqlite3_errmsg(db));
    // The server's own connection settings.
    for (const char *p : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                          "PRAGMA busy_timeout=15000"})
        if (sqlite3_exec(db, p, nullptr, nullptr, nullptr) != SQLITE_OK)
            die(p, sqlite3_errmsg(db));
    return db;
}

void run(sqlite3 *db, const char *sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        die(sql, sqlite3_errmsg(db));
}
#endif

#ifdef CTB_BENCH_PG
PGconn *openPg(const QString &url)
{
    const QUrl u(url);
    // Named locals, because values holds pointers into them until the connection is made. The path
    // loses its leading slash: /bench gives the database name bench.
    const QByteArray host = u.host().toUtf8(), port = QByteArray::number(u.port(5432)), user = u.userName().toUtf8(),
                     dbname = u.path().mid(1).toUtf8();
    const char *keys[] = {"host", "port", "user", "dbname", nullptr};
    const char *values[] = {host.constData(), port.constData(), user.constData(), dbname.constData(), nullptr};
    PGconn *con = PQconnectdbParams(keys, values, 0);
    if (PQstatus(con) != CONNECTION_OK)
        die("PQconnectdbParams", PQerrorMessage(con));
    return con;
}

void run(PGconn *con, const char *sql)
{
    PGresult *r = PQexec(con, sql);
    // PGRES_COMMAND_OK is the status of a statement that returns no rows; a SELECT passed here
    // would end the program.
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        die(sql, PQerrorMessage(con));
    PQclear(r);
}
#endif

} // namespace

bool available(const QString &url)
{
#ifdef CTB_BENCH_SQLITE
    if (isSqlite(url))
        return true;
#endif
#ifdef CTB_BENCH_PG
    if (!isSqlite(url))
        return true;
#endif
    Q_UNUSED(url);
    return false;
}

double select(const QString &url, const char *sql, int *rows)
{
    QElapsedTimer t;
    qint64 bytes = 0;
    *rows = 0;
#ifdef CTB_BENCH_SQLITE
    if (isSqlite(url)) {
        sqlite3 *db = openSqlite(url);
        t.start();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            die("sqlite3_prepare_v2", sqlite3_errmsg(db));
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                const unsigned char *text = sqlite3_column_text(st, c);
                // A null pointer is an SQL NULL and adds nothing. The text is asked for before its
                // size, so that the size is that of the converted text.
                bytes += text ? sqlite3_column_bytes(st, c) : 0;
            }
            ++*rows;
        }
        sqlite3_finalize(st);
        const double seconds = t.nsecsElapsed() / 1e9;
        sqlite3_close(db);
        g_sink = bytes;
        return seconds;
    }
#endif
#ifdef CTB_BENCH_PG
    if (!isSqlite(url)) {
        PGconn *con = openPg(url);
        t.start();
        if (!PQsendQuery(con, sql))
            die("PQsendQuery", PQerrorMessage(con));
        // Single-row mode can only be chosen after the query is sent and before its first result
        // is fetched.
        PQsetSingleRowMode(con);
        // Each row comes as a result of its own, then an empty PGRES_TUPLES_OK closes the set: 3
        // rows make 4 results, and the last adds nothing to rows. A null result means the query is
        // finished.
        while (PGresult *r = PQgetResult(con)) {
            const ExecStatusType status = PQresultStatus(r);
            if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK)
                die("SELECT", PQresultErrorMessage(r));
            const int columns = PQnfields(r);
            for (int row = 0; row < PQntuples(r); ++row) {
                // The first byte is added to the length so that the value itself is read; an empty
                // value gives its terminating zero.
                for (int c = 0; c < columns; ++c)
                    bytes += PQgetisnull(r, row, c) ? 0 : PQgetlength(r, row, c) + PQgetvalue(r, row, c)[0];
                ++*rows;
            }
            PQclear(r);
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        PQfinish(con);
        g_sink = bytes;
        return seconds;
    }
#endif
    Q_UNUSED(sql);
    die("bare", "motor indisponível");
}

QList<double> saves(const QString &url, const char *table, const char *column, const char *key,
                    const QStringList &keys, const QStringList &values)
{
    QList<double> out;
    // Names cannot be bound as parameters, so they enter the text as they stand and must be valid
    // identifiers. SQLite takes $1 and $2 as names and numbers them by first appearance, so the
    // value must stay ahead of the key for indexes 1 and 2 to fit both engines.
    const QByteArray sql = QStringLiteral("UPDATE %1 SET %2 = $1 WHERE %3 = $2")
                               .arg(QLatin1String(table), QLatin1String(column), QLatin1String(key))
                               .toUtf8();
#ifdef CTB_BENCH_SQLITE
    if (isSqlite(url)) {
        sqlite3 *db = openSqlite(url);
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            die("sqlite3_prepare_v2", sqlite3_errmsg(db));
        // Keys and values pair up by index, so values needs at least as many entries as keys. No
        // keys gives an empty list.
        for (int i = 0; i < keys.size(); ++i) {
            const QByteArray k = keys.at(i).toUtf8(), v = values.at(i).toUtf8();
            QElapsedTimer t;
            t.start();
            run(db, "BEGIN IMMEDIATE");
            // SQLITE_STATIC makes no copy: k and v must stay alive and unchanged until the step is
            // done.
            sqlite3_bind_text(st, 1, v.constData(), int(v.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 2, k.constData(), int(k.size()), SQLITE_STATIC);
            if (sqlite3_step(st) != SQLITE_DONE)
                die("UPDATE", sqlite3_errmsg(db));
            // A statement that has been stepped must be reset before the next round can bind new
            // values to it.
            sqlite3_reset(st);
            run(db, "COMMIT");
            out << t.nsecsElapsed() / 1e9;
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
#endif
#ifdef CTB_BENCH_PG
    if (!isSqlite(url)) {
        PGconn *con = openPg(url);
        for (int i = 0; i < keys.size(); ++i) {
            const QByteArray k = keys.at(i).toUtf8(), v = values.at(i).toUtf8();
            const char *params[] = {v.constData(), k.constData()};
            QElapsedTimer t;
            t.start();
            run(con, "BEGIN");
            // Null types let the server infer them, and null lengths are fine because text
            // parameters end in a zero byte. The statement is sent whole each time, where the
            // SQLite branch reuses a prepared one.
            PGresult *r = PQexecParams(con, sql.constData(), 2, nullptr, params, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                die("UPDATE", PQerrorMessage(con));
            PQclear(r);
            run(con, "COMMIT");
            out << t.nsecsElapsed() / 1e9;
        }
        PQfinish(con);
        return out;
    }
#endif
    Q_UNUSED(keys);
    Q_UNUSED(values);
    die("bare", "motor indisponível");
}

} // namespace bare

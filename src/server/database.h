#pragma once
// Database access of the application server: the connection URL, opening a
// connection with the settings each engine needs, and the small helpers that
// keep SQL text identical on SQLite and PostgreSQL.

#include "protocol/dburl.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <stdexcept>

struct sqlite3;
struct pg_conn;
struct pg_result;

namespace srv {

using Engine = proto::DbEngine;

// A failure a person can read (Portuguese); what the log gets is in `detail`.
struct ServerError : std::runtime_error {
    explicit ServerError(const QString &text, const QString &detail = {})
        : std::runtime_error(text.toStdString()), message(text), detail(detail) {}
    QString message;
    QString detail;
};

// Text a client sent, as quoted back in a reply or the log: cut to a short
// length, so an error never carries a client's megabytes back to it.
QString shownText(const QString &text);
// A text a client chose (a login, say), made safe for one log line: control
// characters, quotes and backslashes written as escapes (a newline cannot
// start a forged line) and cut to `most` characters (64: a login).
QString loggedText(const QString &text, qsizetype most = 64);

// The fields and display() are the shared proto::DbUrl.
struct DbUrl : proto::DbUrl {
    // "sqlite:///abs/path.db" or "postgresql://user@host:port/dbname".
    // Throws ServerError for anything else (a password inside the URL included).
    static DbUrl parse(const QString &url);
};

// Process-wide settings of the database engines, before the first connection
// opens: SQLite keeps no memory statistics (they cost a lock around each of its
// allocations, for figures nothing here reads).
void prepareEngines();

// Opens a connection under a unique name (SQLite: WAL, synchronous=FULL,
// foreign keys, busy timeout, checkpoints off the commit: waitForCheckpoints). Throws ServerError "Não foi possível abrir o
// banco de dados ..." on failure.
// How a missing SQLite file is met: created (owner-only) by the commands that
// make databases, refused (the open fails) by the server's own connections,
// which never make an empty database where the real one was.
enum class IfMissing { Create, Refuse };
QSqlDatabase openConnection(const DbUrl &url, const QString &password, const QString &connectionName,
                            IfMissing ifMissing = IfMissing::Create);

// Before a write transaction on SQLite: throws ServerError (and logs it) when
// the path no longer names the file the connection opened (device and inode),
// the file removed or replaced under the server, so that a save is never
// confirmed into an unlinked file. Nothing for PostgreSQL.
void checkSameFile(QSqlDatabase &db);

// SQLite connections copy their WAL back into the database file on a thread
// of the process, not in the commit of the save that filled it. For tests:
// returns once every checkpoint asked for so far has run.
void waitForCheckpoints();

// Closes and forgets a connection opened by openConnection.
void closeConnection(const QString &connectionName);

Engine engineOf(const QSqlDatabase &db);

// A value already in UTF-8 that is bound as text: what a statement gets
// without a UTF-16 round trip (the JSON of the audit rows).
struct Utf8Text {
    QByteArray bytes;
};

// The engine's own handle behind one of Qt's connections, for the paths that
// bypass QtSql (large reads and saves); nullptr when db is not one of Qt's
// connections of that engine or the server was built without that engine's headers.
sqlite3 *sqliteHandle(const QSqlDatabase &db);
pg_conn *postgresHandle(const QSqlDatabase &db); // libpq's PGconn

// What a failed statement means for the person who asked: each kind has its
// own text (a full disk is no "error accessing the database").
enum class DbFault {
    Other,          // "Erro ao acessar o banco de dados."
    DiskFull,       // SQLite's SQLITE_FULL (a full disk or max_page_count), PostgreSQL's 53100
    ConnectionLost, // PostgreSQL went away (restarted, stopped, the network)
    ReadOnly,       // SQLite's SQLITE_READONLY, PostgreSQL's 25006: the database takes no writes
    CheckViolation, // SQLite's SQLITE_CONSTRAINT_CHECK, PostgreSQL's 23514: a CHECK of the table refused a value
};
// The fault behind an engine's own code: SQLite's result code; PostgreSQL's
// SQLSTATE (may be null) and whether the connection is broken since.
DbFault sqliteFault(int resultCode);
DbFault postgresFault(const char *sqlstate, bool connectionBroken);
// Throws the ServerError of a failed statement: the fault's text for the
// person, detail (the engine's text and the statement, never its values) for the log.
[[noreturn]] void failStatement(DbFault fault, const QString &detail);

// A PostgreSQL connection found broken (the database was restarted since the
// last call) is opened again, with the settings openConnection gives it, so
// the call about to run works without restarting ctbserver. Does nothing on
// SQLite or on a sound connection. Throws ServerError when it cannot reopen.
void reopenIfBroken(QSqlDatabase &db);

// PostgreSQL's numbered parameters ($1, $2, ...) in place of each "?" outside
// quoted literals and identifiers, as UTF-8 for libpq.
QByteArray numberedParameters(const QString &sql);

// For the fault tests only: every SQLite connection opened from now on may
// grow the database file to at most pages pages (PRAGMA max_page_count); a
// save beyond it fails as on a full disk.
void limitSqlitePages(qint64 pages);

// Prepares and runs one statement with positional values; throws ServerError
// with the fault's text for the person and the driver's text as detail. On
// PostgreSQL a statement with values goes through libpq, the values apart
// from the text (QtSql writes them into the text, and PostgreSQL's log quotes
// the text of a failed statement).
QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// A value bound without a QVariant, for the writes of a large save: null, an
// integer, a double, or UTF-8 text (or bytes) that stays alive until the
// statement it is bound to has run.
struct SqlValue {
    enum class Kind : quint8 { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArrayView bytes;

    static SqlValue null() { return {}; }
    static SqlValue of(qint64 v) { return {Kind::Integer, v, 0, {}}; }
    static SqlValue of(double v) { return {Kind::Real, 0, v, {}}; }
    static SqlValue text(QByteArrayView utf8) { return {Kind::Text, 0, 0, utf8}; }
};

// v as it is bound: numbers as numbers, texts as UTF-8 (converted into buffer
// unless v holds UTF-8 already), bytes as bytes. The view in the answer stays
// valid while v and buffer do.
SqlValue sqlValueOf(const QVariant &v, QByteArray &buffer);

// Statements prepared once and run many times (one save, one replication):
// a save of many rows prepares each distinct text only once.
class Prepared {
public:
    explicit Prepared(QSqlDatabase &db) : m_db(db) {}
    ~Prepared();
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;

    // Runs sql with positional values; the returned query stays valid until the
    // same text runs again. Throws ServerError as exec() does. On PostgreSQL
    // the values travel out of band, as with exec().
    QSqlQuery &run(const QString &sql, const QVariantList &values = {});
    // Runs an INSERT, UPDATE or DELETE and answers how many rows it changed.
    // On SQLite it goes through SQLite's own statements: QtSql's per-value
    // binding costs more than the write itself on large saves. On PostgreSQL
    // through libpq with the values out of band (QtSql writes them into an
    // EXECUTE text, which PostgreSQL's log then quotes with any failure).
    qint64 write(const QString &sql, const QVariantList &values);
    // The same with values bound as they are: no conversion, texts bound
    // without a copy on SQLite.
    qint64 write(const QString &sql, const SqlValue *values, qsizetype count);

private:
    void lookHandles();
    // PostgreSQL: runs sql as a statement prepared once per session, the
    // values out of band; the PGresult (the caller's to free) of a success.
    pg_result *runPostgres(const QString &sql, const SqlValue *values, qsizetype count);
    // The values of a QVariantList as SqlValues, texts converted into m_texts.
    void convert(const QVariantList &values);

    QSqlDatabase &m_db;
    QHash<QString, QSqlQuery> m_queries;
    QHash<QString, void *> m_native; // sqlite3_stmt *, finalized with the object
    QString m_lastSql;               // the text of the last write and its statement
    void *m_lastStatement = nullptr;
    QList<QByteArray> m_texts;       // UTF-8 of the texts bound to the statement being run
    QList<SqlValue> m_values;        // what convert() made of a QVariantList
    QHash<QString, QByteArray> m_pgNames; // texts prepared on the PostgreSQL session: their names
    sqlite3 *m_con = nullptr; // looked up on the first write
    pg_conn *m_pg = nullptr;
    bool m_conLooked = false;
};

// The turn of one writer on an SQLite file, in this process. Writers of one
// server queue here, in order of arrival, before BEGIN IMMEDIATE: the next one
// starts the moment the previous one commits or rolls back, instead of sleeping
// in SQLite's busy handler while the lock is free. Another process writing the
// same file is still waited for by the busy timeout. PostgreSQL takes no turn
// (its row locks let writers of different rows run at once).
struct WriterQueue;

class WriterTurn {
public:
    // Waits for the turn of db's file (up to writerWait()); throws ServerError
    // "O banco de dados está ocupado ..." when it does not come in that time,
    // and at once when this thread already holds that file's turn (a nested
    // write transaction would wait for itself).
    explicit WriterTurn(QSqlDatabase &db);
    // The same on a queue itself (null: no turn); the checkpoint thread's.
    explicit WriterTurn(WriterQueue *queue);
    ~WriterTurn(); // passes the turn to the next writer in the queue
    WriterTurn(const WriterTurn &) = delete;
    WriterTurn &operator=(const WriterTurn &) = delete;

private:
    WriterQueue *m_queue = nullptr; // null: no turn taken (PostgreSQL)
};

// How long a writer waits for its turn (default 15 s, the connections' busy
// timeout). For tests.
int writerWait();
void setWriterWait(int milliseconds);

// A write transaction: the writer's turn, then BEGIN (SQLite: IMMEDIATE, so the
// stale-row checks and the writes see the same data). Rolled back and the turn
// passed on when it ends without commit(), by an exception included.
class WriteTransaction {
public:
    explicit WriteTransaction(QSqlDatabase &db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;
    // Throws ServerError when COMMIT fails (the destructor then rolls back).
    void commit();

private:
    QSqlDatabase &m_db;
    WriterTurn m_turn;
    bool m_open = false;
    bool m_savepoint = false; // inside a batch of the file's writer: a SAVEPOINT, not BEGIN
};

// Group commit on SQLite. Each SQLite file has one writer connection, on a
// thread of its own, which runs the writes handed to it one after the other
// in one transaction, each in a SAVEPOINT of its own, and commits when no
// write is waiting any more (or after 128 writes or 20 ms of them, see
// setGroupBounds): one flush to disk for all of them.
// groupedWrite runs fn on that connection and returns fn's value once the
// COMMIT holding its write is on disk; when fn throws, its savepoint alone is
// rolled back (the others commit) and the exception is thrown here. A write
// transaction fn opens (WriteTransaction) is a savepoint inside its own.
// When the commit fails, every write of the batch fails with it and nothing
// of it is stored. On PostgreSQL, or an SQLite database that is no file, fn
// runs on db here, as before.
QVariant groupedWrite(QSqlDatabase &db, const std::function<QVariant(QSqlDatabase &)> &fn);

// For tests: writes handed to db's file's writer and not yet taken into a
// batch, and the batches it has committed or rolled back so far.
struct GroupWriteStats {
    int waiting = 0;
    qint64 batches = 0;
};
GroupWriteStats groupWriteStats(QSqlDatabase &db);
// The bounds of a batch: at most writes writes, and no write taken into it
// after ms milliseconds (0: no bound of time). For tests.
void setGroupBounds(int writes, int ms);

// For the fault tests only: every save that reaches its commit writes path
// and then waits there until the server is killed, so a test can kill it
// inside the transaction on any machine, however loaded.
void holdBeforeCommit(const QString &path);

// Runs fn in a write transaction; rolls back when it throws.
template <typename Fn> auto inWriteTransaction(QSqlDatabase &db, Fn &&fn)
{
    WriteTransaction t(db);
    if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        t.commit();
    } else {
        auto r = fn();
        t.commit();
        return r;
    }
}

} // namespace srv

Q_DECLARE_METATYPE(srv::Utf8Text)

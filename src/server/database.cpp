#include "database.h"
#include "log.h"
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVarLengthArray>
#include <QTextStream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#ifdef CTB_NATIVE_SQLITE
#include <sqlite3.h>
#endif
#ifdef CTB_NATIVE_PG
#include <libpq-fe.h>
#endif

#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace srv {

static const QString kOpenError = QStringLiteral("Não foi possível abrir o banco de dados %1.");

namespace {

struct FaultText {
    DbFault fault;
    const char *text;
};
const FaultText kFaultTexts[] = {
    {DbFault::Other, "Erro ao acessar o banco de dados."},
    {DbFault::DiskFull, "Não foi possível gravar: o disco do servidor está cheio. Libere espaço e tente novamente."},
    {DbFault::ConnectionLost, "A conexão do servidor de aplicação com o banco de dados foi interrompida. Tente novamente."},
    {DbFault::ReadOnly, "Não foi possível gravar: o banco de dados do servidor está somente para leitura. Nada foi gravado; "
                        "avise o administrador do sistema."},
    {DbFault::CheckViolation, "Não foi possível gravar: o banco de dados recusou um valor por uma regra da tabela. "
                              "Nada foi gravado; confira os valores alterados."},
};

// PostgreSQL's SQLSTATEs (or their class, two characters) and what they mean here.
struct StateFault {
    const char *state;
    DbFault fault;
};
const StateFault kPostgresStates[] = {
    {"53100", DbFault::DiskFull},       // disk_full
    {"25006", DbFault::ReadOnly},       // read_only_sql_transaction
    {"23514", DbFault::CheckViolation}, // check_violation
    {"08", DbFault::ConnectionLost},    // connection exceptions
    {"57P01", DbFault::ConnectionLost}, // admin_shutdown: the database is stopping or restarting
    {"57P02", DbFault::ConnectionLost}, // crash_shutdown
    {"57P03", DbFault::ConnectionLost}, // cannot_connect_now: still starting
};

} // namespace

DbFault sqliteFault(int resultCode)
{
    // SQLITE_FULL (13) and its extended codes: the disk, or max_page_count, is full;
    // SQLITE_READONLY (8) and its extended codes; SQLITE_CONSTRAINT_CHECK (275)
    // alone of the constraints (a trigger's refusal stays the general error).
    constexpr int kFull = 13, kReadOnly = 8, kConstraintCheck = 275;
    if (resultCode == kConstraintCheck)
        return DbFault::CheckViolation;
    switch (resultCode & 0xff) {
    case kFull:
        return DbFault::DiskFull;
    case kReadOnly:
        return DbFault::ReadOnly;
    default:
        return DbFault::Other;
    }
}

DbFault postgresFault(const char *sqlstate, bool connectionBroken)
{
    const QByteArrayView state(sqlstate ? sqlstate : "");
    for (const StateFault &s : kPostgresStates)
        if (state.startsWith(QByteArrayView(s.state)))
            return s.fault;
    return connectionBroken ? DbFault::ConnectionLost : DbFault::Other;
}

void failStatement(DbFault fault, const QString &detail)
{
    const char *text = kFaultTexts[0].text;
    for (const FaultText &f : kFaultTexts)
        if (f.fault == fault)
            text = f.text;
    throw ServerError(QString::fromUtf8(text), detail);
}

DbUrl DbUrl::parse(const QString &text)
{
    const proto::DbUrlParse r = proto::parseDbUrl(text);
    switch (r.refusal) {
    case proto::DbUrlRefusal::None:
        break;
    case proto::DbUrlRefusal::SqlitePathNotAbsolute:
        throw ServerError(QStringLiteral("Endereço de banco SQLite inválido: use sqlite:///caminho/absoluto.db"));
    case proto::DbUrlRefusal::UnknownScheme:
        throw ServerError(QStringLiteral("Endereço de banco inválido: %1 (use sqlite:///caminho.db ou postgresql://usuario@servidor:porta/banco)")
                              .arg(r.scheme.isEmpty() ? QStringLiteral("sem esquema") : r.scheme));
    case proto::DbUrlRefusal::PasswordInUrl:
        throw ServerError(QStringLiteral("A senha do banco não pode constar do endereço; use CTB_DB_PASSWORD ou --db-password-file."));
    case proto::DbUrlRefusal::PostgresNoUserOrHost:
        throw ServerError(QStringLiteral("Endereço PostgreSQL sem usuário ou servidor: postgresql://usuario@servidor:porta/banco"));
    case proto::DbUrlRefusal::PostgresNoDatabase:
        throw ServerError(QStringLiteral("Endereço PostgreSQL sem nome de banco: postgresql://usuario@servidor:porta/banco"));
    }
    return DbUrl{r.url};
}

namespace {

// The handle Qt's driver hands out, when its type is one of names.
void *driverHandle(const QSqlDatabase &db, std::initializer_list<const char *> names)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid())
        return nullptr;
    for (const char *name : names)
        if (qstrcmp(h.typeName(), name) == 0)
            return *static_cast<void *const *>(h.constData());
    return nullptr;
}

} // namespace

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
#ifdef CTB_NATIVE_SQLITE
    return static_cast<sqlite3 *>(driverHandle(db, {"sqlite3*"}));
#else
    Q_UNUSED(db);
    return nullptr;
#endif
}

pg_conn *postgresHandle(const QSqlDatabase &db)
{
    // Qt names the type after the struct behind libpq's PGconn.
    return static_cast<pg_conn *>(driverHandle(db, {"PGconn*", "pg_conn*"}));
}

void prepareEngines()
{
#ifdef CTB_NATIVE_SQLITE
    // Refused (harmlessly) once SQLite is initialised: call before any connection.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
#endif
}

QString shownText(const QString &text)
{
    constexpr qsizetype kShown = 200;
    return text.size() <= kShown ? text : text.left(kShown) + QChar(0x2026);
}

QString loggedText(const QString &text, qsizetype kLogged)
{
    QString out;
    const QString cut = text.left(kLogged);
    for (const QChar c : cut) {
        if (c == u'\\' || c == u'"')
            out += QLatin1Char('\\') + QString(c);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        // C0, DEL and C1 (U+0080 to U+009F: a terminal takes some of them as escapes).
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
                 || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return text.size() > kLogged ? out + QChar(0x2026) : out;
}

namespace {

// The file holds the operators' password hashes: made owner-only before SQLite
// opens it (SQLite gives its -wal and -shm files the same mode).
void createOwnerOnly(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

qint64 g_sqliteMaxPages = 0; // set once at start-up, before any connection thread

WriterQueue *queueOf(QSqlDatabase &db);

#ifdef CTB_NATIVE_SQLITE
// WAL pages after which a commit asks for a checkpoint: SQLite's own default.
constexpr int kCheckpointPages = 1000;

// Checkpoints of the server's SQLite files on a thread of their own. A commit
// that leaves the WAL beyond kCheckpointPages asks for one and goes on: its
// call answers without first copying the WAL back into the database file (a
// tenth of a large save). PASSIVE, as SQLite's own automatic checkpoint: it
// waits for no reader or writer and none waits for it; a commit is durable in
// the WAL before either runs.
class Checkpointer {
public:
    // Never destroyed: a connection thread may still commit while the process
    // ends, and a checkpoint cut short by the end of the process is harmless.
    static Checkpointer &instance()
    {
        static Checkpointer *c = new Checkpointer;
        return *c;
    }

    // path's writers queue on queue (null: none); the checkpoint takes its turn there.
    void request(const char *path, WriterQueue *queue)
    {
        std::lock_guard lock(m_mutex);
        if (std::find_if(m_pending.begin(), m_pending.end(), [&](const Request &r) { return r.path == path; }) != m_pending.end())
            return;
        m_pending.push_back({path, queue});
        if (!m_started) {
            std::thread([this] { run(); }).detach();
            m_started = true;
        }
        m_wake.notify_one();
    }

    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_pending.empty(); });
            const Request r = std::move(m_pending.front());
            m_pending.pop_front();
            m_busy = true;
            lock.unlock();
            // In the writers' queue, as a writer: no save appends to the WAL
            // while it is copied, so the copy is whole and the next writer
            // starts the WAL from its beginning again (a WAL that keeps
            // growing costs every writer). A wait that runs out skips it: the
            // next commit asks again.
            try {
                const WriterTurn turn(r.queue);
                checkpoint(r.path);
            } catch (const ServerError &) {
            }
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
        }
    }

    // Runs on the thread's connection to path, opened again when the file
    // there is another one (removed and made again) than the one it has open.
    void checkpoint(const std::string &path)
    {
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (m_con && (!exists || path != m_path || st.st_ino != m_inode || st.st_dev != m_device)) {
            sqlite3_close(m_con);
            m_con = nullptr;
        }
        if (!exists)
            return;
        if (!m_con) {
            // A read first: until it has read the file, a connection does not
            // know the file is in WAL mode and its checkpoint does nothing.
            if (sqlite3_open_v2(path.c_str(), &m_con, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
                || sqlite3_busy_timeout(m_con, 1000) != SQLITE_OK
                || sqlite3_exec(m_con, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close(m_con);
                m_con = nullptr;
                return;
            }
            m_path = path;
            m_inode = st.st_ino;
            m_device = st.st_dev;
        }
        sqlite3_wal_checkpoint_v2(m_con, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    struct Request {
        std::string path;
        WriterQueue *queue;
    };
    std::list<Request> m_pending;
    // The thread's own connection and the file it has open.
    sqlite3 *m_con = nullptr;
    std::string m_path;
    ino_t m_inode = 0;
    dev_t m_device = 0;
    bool m_busy = false;
    bool m_started = false;
};

// SQLite's commit hook of a WAL file (in place of its automatic checkpoint);
// queue: the WriterQueue of the connection's file, or null.
int walCommitted(void *queue, sqlite3 *con, const char *dbName, int pages)
{
    if (pages >= kCheckpointPages)
        if (const char *path = sqlite3_db_filename(con, dbName); path && *path)
            Checkpointer::instance().request(path, static_cast<WriterQueue *>(queue));
    return SQLITE_OK;
}
#endif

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

SessionStatements &sessionStatements()
{
    static SessionStatements s;
    return s;
}

// What every connection gets once open, and again once reopened.
void configure(QSqlDatabase &db)
{
    if (engineOf(db) == Engine::PostgreSQL) {
        sessionStatements().forget(db.connectionName()); // a new session
        // Notices ("relation ... already exists, skipping" on a repeated
        // migration) are not for the server's log; warnings and errors still are.
        exec(db, QStringLiteral("SET client_min_messages TO WARNING"));
        return;
    }
    // WAL lets readers run beside one writer; FULL makes a commit survive power loss.
    static const char *const pragmas[] = {
        "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
        "PRAGMA foreign_keys=ON", "PRAGMA busy_timeout=15000",
    };
    for (const char *p : pragmas)
        exec(db, QString::fromLatin1(p));
    if (g_sqliteMaxPages > 0)
        exec(db, QStringLiteral("PRAGMA max_page_count=%1").arg(g_sqliteMaxPages));
#ifdef CTB_NATIVE_SQLITE
    if (sqlite3 *con = sqliteHandle(db))
        sqlite3_wal_hook(con, walCommitted, queueOf(db));
#endif
}

} // namespace

void limitSqlitePages(qint64 pages) { g_sqliteMaxPages = pages; }

void waitForCheckpoints()
{
#ifdef CTB_NATIVE_SQLITE
    Checkpointer::instance().drain();
#endif
}

// ---- the file a SQLite connection opened -------------------------------------

namespace {

struct FileIdentity {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
};

std::mutex g_filesMutex;
std::unordered_map<std::string, FileIdentity> g_files; // by connection name

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{path, st.st_dev, st.st_ino};
}

// The file holds the operators' password hashes: one made before the server
// made its files owner-only (or copied with another mode) is brought to 0600,
// with its -wal and -shm, and the log says so.
void keepOwnerOnly(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QByteArray name = QFile::encodeName(path + QString::fromLatin1(suffix));
        struct stat st {};
        if (::stat(name.constData(), &st) != 0 || (st.st_mode & 077) == 0)
            continue;
        if (::chmod(name.constData(), st.st_mode & 0700) == 0)
            qCWarning(lcServer).noquote() << QStringLiteral("o arquivo %1 era legível por outros usuários (modo %2); agora só pelo dono (0600)")
                                                 .arg(log::reasonForLog(QFile::decodeName(name)))
                                                 .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    }
}

void rememberFile(const QString &connection, const QString &path)
{
    keepOwnerOnly(path);
    const std::optional<FileIdentity> id = identityOf(path);
    std::lock_guard lock(g_filesMutex);
    if (id)
        g_files[connection.toStdString()] = *id;
}

void forgetFile(const QString &connection)
{
    std::lock_guard lock(g_filesMutex);
    g_files.erase(connection.toStdString());
}

} // namespace

void checkSameFile(QSqlDatabase &db)
{
    if (engineOf(db) != Engine::SQLite)
        return;
    std::optional<FileIdentity> opened;
    {
        std::lock_guard lock(g_filesMutex);
        const auto it = g_files.find(db.connectionName().toStdString());
        if (it != g_files.end())
            opened = it->second;
    }
    if (!opened)
        return; // not a file of its own (":memory:")
    const std::optional<FileIdentity> now = identityOf(opened->path);
    if (now && now->device == opened->device && now->inode == opened->inode)
        return;
    const QString what = now ? QStringLiteral("substituído por outro") : QStringLiteral("removido");
    qCCritical(lcServer).noquote() << QStringLiteral("o arquivo do banco de dados %1 foi %2 depois de aberto; gravação recusada")
                                          .arg(log::reasonForLog(opened->path), what);
    throw ServerError(QStringLiteral("Não foi possível gravar: o arquivo do banco de dados do servidor foi %1 depois de aberto. "
                                     "Nada foi gravado; avise o administrador do sistema.").arg(what));
}

QSqlDatabase openConnection(const DbUrl &url, const QString &password, const QString &name, IfMissing ifMissing)
{
    const bool sqlite = url.engine == Engine::SQLite;
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(name);
        throw ServerError(kOpenError.arg(url.display()), QStringLiteral("driver Qt indisponível"));
    }
    if (sqlite) {
        if (!QFile::exists(url.path)) {
            if (ifMissing == IfMissing::Refuse) {
                QSqlDatabase::removeDatabase(name);
                throw ServerError(kOpenError.arg(url.display()), QStringLiteral("o arquivo %1 não existe").arg(url.path));
            }
            createOwnerOnly(url.path);
        }
        db.setDatabaseName(url.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    } else {
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setDatabaseName(url.dbname);
        db.setUserName(url.user);
        db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!db.open()) {
        const QString detail = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw ServerError(kOpenError.arg(url.display()), detail);
    }
    configure(db);
    if (sqlite)
        rememberFile(name, url.path);
    return db;
}

void reopenIfBroken(QSqlDatabase &db)
{
#ifdef CTB_NATIVE_PG
    if (engineOf(db) != Engine::PostgreSQL)
        return;
    // Closed: an earlier reopening found the database not yet back.
    PGconn *con = db.isOpen() ? postgresHandle(db) : nullptr;
    bool broken = !con;
    if (con) {
        // A restarted database closed its end while the connection was idle:
        // libpq takes in what is pending (the server's farewell) without
        // waiting, and a look at the socket finds its end of file.
        PQconsumeInput(con);
        broken = PQstatus(con) != CONNECTION_OK;
#ifdef Q_OS_UNIX
        char next;
        broken = broken || ::recv(PQsocket(con), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#endif
    }
    if (!broken)
        return;
    db.close();
    if (!db.open())
        throw ServerError(QStringLiteral("Banco de dados indisponível no servidor. Tente novamente mais tarde."),
                          QStringLiteral("reconexão ao PostgreSQL: ") + db.lastError().text());
    configure(db);
#else
    Q_UNUSED(db);
#endif
}

void closeConnection(const QString &name)
{
    forgetFile(name);
    sessionStatements().forget(name);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

Engine engineOf(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL") ? Engine::PostgreSQL : Engine::SQLite;
}

namespace {

// What QtSql binds for a value: Utf8Text as a QString.
QVariant forQtSql(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Utf8Text>())
        return QString::fromUtf8(static_cast<const Utf8Text *>(v.constData())->bytes);
    return v;
}

// s as UTF-8 in out, reusing out's storage: most bound texts are short ASCII codes.
void utf8Into(const QString &s, QByteArray &out)
{
    const qsizetype n = s.size();
    const QChar *u = s.constData();
    out.resize(n);
    char *dst = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i].unicode();
        if (c >= 0x80) {
            out = s.toUtf8();
            return;
        }
        dst[i] = char(c);
    }
}

} // namespace

SqlValue sqlValueOf(const QVariant &v, QByteArray &buffer)
{
    if (v.isNull())
        return SqlValue::null();
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: return SqlValue::of(qint64(v.toLongLong()));
    case QMetaType::ULongLong:
        buffer = QByteArray::number(v.toULongLong()); // beyond qint64: its digits
        return SqlValue::text(buffer);
    case QMetaType::Double:
    case QMetaType::Float: return SqlValue::of(v.toDouble());
    case QMetaType::QByteArray: {
        SqlValue b = SqlValue::text(*static_cast<const QByteArray *>(v.constData()));
        b.kind = SqlValue::Kind::Blob;
        return b;
    }
    default:
        if (v.metaType() == QMetaType::fromType<Utf8Text>())
            return SqlValue::text(static_cast<const Utf8Text *>(v.constData())->bytes);
        utf8Into(v.metaType() == QMetaType::fromType<QString>() ? *static_cast<const QString *>(v.constData()) : v.toString(),
                 buffer);
        return SqlValue::text(buffer);
    }
}

namespace {

// A list of values as SqlValues, texts converted into texts (one buffer per value).
void sqlValuesOf(const QVariantList &values, QList<QByteArray> &texts, QList<SqlValue> &out)
{
    if (texts.size() < values.size())
        texts.resize(values.size());
    out.resize(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        out[i] = sqlValueOf(values.at(i), texts[i]);
}

// The fault behind a failed QtSql query.
[[noreturn]] void failQuery(const QSqlDatabase &db, const QSqlError &e, const QString &sql)
{
    const QByteArray code = e.nativeErrorCode().toLatin1();
    DbFault fault;
    if (engineOf(db) == Engine::SQLite) {
        fault = sqliteFault(code.toInt());
    } else {
        bool broken = false;
#ifdef CTB_NATIVE_PG
        if (PGconn *con = postgresHandle(db))
            broken = PQstatus(con) != CONNECTION_OK;
#endif
        fault = postgresFault(code.constData(), broken);
    }
    failStatement(fault, e.text() + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]"));
}

} // namespace

#ifdef CTB_NATIVE_PG
namespace {

using PgResult = std::unique_ptr<PGresult, void (*)(PGresult *)>;

PgResult owned(PGresult *r) { return PgResult(r, PQclear); }

[[noreturn]] void failPostgres(PGconn *con, const PGresult *r, const QString &sql)
{
    const QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(con)).trimmed();
    failStatement(postgresFault(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr, PQstatus(con) != CONNECTION_OK),
                  text + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]"));
}

PgResult checked(PGconn *con, PGresult *r, const QString &sql)
{
    PgResult result = owned(r);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        failPostgres(con, r, sql);
    return result;
}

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

// The rows of a libpq result behind QtSql's query interface, converted as
// Qt's PostgreSQL driver converts them, so callers read them as before.
class LibpqRows : public QSqlResult {
public:
    LibpqRows(const QSqlDriver *driver, PgResult r) : QSqlResult(driver), m_r(std::move(r))
    {
        setSelect(PQresultStatus(m_r.get()) == PGRES_TUPLES_OK);
        setForwardOnly(true);
        setActive(true);
        setAt(QSql::BeforeFirstRow);
    }

protected:
    QVariant data(int i) override
    {
        if (PQgetisnull(m_r.get(), at(), i))
            return QVariant(QMetaType::fromType<QString>());
        const char *v = PQgetvalue(m_r.get(), at(), i);
        switch (PQftype(m_r.get(), i)) {
        case 16: return QVariant(*v == 't');                           // bool
        case 20: case 21: case 23: return QVariant(qlonglong(std::strtoll(v, nullptr, 10))); // int8, int2, int4
        case 700: case 701: case 1700: return QVariant(QByteArray(v).toDouble()); // float4, float8, numeric (not the process locale)
        default: return QVariant(QString::fromUtf8(v, PQgetlength(m_r.get(), at(), i)));
        }
    }
    bool isNull(int i) override { return PQgetisnull(m_r.get(), at(), i); }
    bool reset(const QString &) override { return false; }
    bool fetch(int i) override
    {
        if (i < 0 || i >= PQntuples(m_r.get()))
            return false;
        setAt(i);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(PQntuples(m_r.get()) - 1); }
    int size() override { return isSelect() ? PQntuples(m_r.get()) : -1; }
    int numRowsAffected() override { return QByteArray(PQcmdTuples(m_r.get())).toInt(); }
    QSqlRecord record() const override
    {
        QSqlRecord rec;
        for (int i = 0, n = PQnfields(m_r.get()); i < n; ++i)
            rec.append(QSqlField(QString::fromUtf8(PQfname(m_r.get(), i))));
        return rec;
    }

private:
    PgResult m_r;
};

QSqlQuery asQuery(const QSqlDatabase &db, PgResult r) { return QSqlQuery(new LibpqRows(db.driver(), std::move(r))); }

} // namespace
#endif

// Statements with values on PostgreSQL go through libpq with the values out
// of band: QtSql writes them into an EXECUTE text, which PostgreSQL then
// quotes in its log with any failure (or a FATAL, as on a restart).
QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
#ifdef CTB_NATIVE_PG
    if (PGconn *con = values.isEmpty() ? nullptr : postgresHandle(db)) {
        QList<QByteArray> texts;
        QList<SqlValue> bound;
        sqlValuesOf(values, texts, bound);
        const PgValues v(bound.constData(), bound.size());
        const QByteArray text = numberedParameters(sql);
        return asQuery(db, checked(con, PQexecParams(con, text.constData(), v.size(), nullptr, v.data.data(),
                                                     v.lengths.data(), v.formats.data(), 0), sql));
    }
#endif
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok;
    if (values.isEmpty()) {
        ok = q.exec(sql); // PostgreSQL cannot prepare DDL and transaction statements
    } else {
        ok = q.prepare(sql);
        for (int i = 0; ok && i < values.size(); ++i)
            q.bindValue(i, forQtSql(values.at(i)));
        ok = ok && q.exec();
    }
    if (!ok)
        failQuery(db, q.lastError(), sql);
    return q;
}

void Prepared::lookHandles()
{
    if (m_conLooked)
        return;
    m_conLooked = true;
    m_con = sqliteHandle(m_db);
    m_pg = postgresHandle(m_db);
}

#ifdef CTB_NATIVE_PG
pg_result *Prepared::runPostgres(const QString &sql, const SqlValue *values, qsizetype count)
{
    // Each text is prepared once per database session under a name drawn from
    // the text itself, so later saves on the same connection find it prepared.
    auto it = m_pgNames.find(sql);
    if (it == m_pgNames.end()) {
        const QByteArray text = numberedParameters(sql);
        const QByteArray name = "ctb_" + QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(32);
        SessionStatements &session = sessionStatements();
        const QString connection = m_db.connectionName();
        const auto seen = [&] {
            std::lock_guard lock(session.mutex);
            const auto names = session.byConnection.constFind(connection);
            return names != session.byConnection.constEnd() && names->contains(name);
        };
        if (!seen()) {
            // Asked first: preparing a name the session holds would fail, and
            // abort the save's transaction with it.
            const char *nameValue[] = {name.constData()};
            const PgResult known = checked(m_pg, PQexecParams(m_pg, "SELECT 1 FROM pg_prepared_statements WHERE name = $1", 1,
                                                              nullptr, nameValue, nullptr, nullptr, 0), sql);
            if (PQntuples(known.get()) == 0)
                checked(m_pg, PQprepare(m_pg, name.constData(), text.constData(), 0, nullptr), sql);
            std::lock_guard lock(session.mutex);
            session.byConnection[connection].insert(name);
        }
        it = m_pgNames.insert(sql, name);
    }
    const PgValues v(values, count);
    return checked(m_pg, PQexecPrepared(m_pg, it->constData(), v.size(), v.data.data(), v.lengths.data(), v.formats.data(), 0), sql)
        .release();
}
#endif

QSqlQuery &Prepared::run(const QString &sql, const QVariantList &values)
{
    lookHandles();
#ifdef CTB_NATIVE_PG
    if (m_pg) {
        convert(values);
        PgResult r = owned(runPostgres(sql, m_values.constData(), m_values.size()));
        return m_queries[sql] = asQuery(m_db, std::move(r));
    }
#endif
    auto it = m_queries.find(sql);
    if (it == m_queries.end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            failQuery(m_db, q.lastError(), sql);
        it = m_queries.insert(sql, std::move(q));
    }
    QSqlQuery &q = *it;
    q.finish();
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, forQtSql(values.at(i)));
    if (!q.exec())
        failQuery(m_db, q.lastError(), sql);
    return q;
}

Prepared::~Prepared()
{
#ifdef CTB_NATIVE_SQLITE
    for (void *st : std::as_const(m_native))
        sqlite3_finalize(static_cast<sqlite3_stmt *>(st));
#endif
}

void Prepared::convert(const QVariantList &values)
{
    sqlValuesOf(values, m_texts, m_values);
}

qint64 Prepared::write(const QString &sql, const QVariantList &values)
{
    lookHandles();
    if (!m_pg && !m_con)
        return run(sql, values).numRowsAffected();
    convert(values);
    return write(sql, m_values.constData(), m_values.size());
}

qint64 Prepared::write(const QString &sql, const SqlValue *values, qsizetype count)
{
    lookHandles();
#ifdef CTB_NATIVE_PG
    if (m_pg) {
        const PgResult r = owned(runPostgres(sql, values, count));
        return QByteArray(PQcmdTuples(r.get())).toLongLong();
    }
#endif
#ifdef CTB_NATIVE_SQLITE
    if (m_con) {
        sqlite3 *con = m_con;
        const auto failed = [&](sqlite3_stmt *st) {
            const QString detail = QString::fromUtf8(sqlite3_errmsg(con)) + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]");
            const int code = sqlite3_extended_errcode(con);
            if (st) {
                sqlite3_clear_bindings(st);
                sqlite3_reset(st);
            }
            failStatement(sqliteFault(code), detail);
        };
        // A save runs one text row after row: the same string as the last
        // time is its statement without hashing the text again (m_lastSql
        // holds the string, so its data cannot be another text's).
        sqlite3_stmt *st;
        if (sql.constData() == m_lastSql.constData() && sql.size() == m_lastSql.size() && m_lastStatement) {
            st = static_cast<sqlite3_stmt *>(m_lastStatement);
        } else {
            auto it = m_native.find(sql);
            if (it == m_native.end()) {
                const QByteArray text = sql.toUtf8();
                sqlite3_stmt *made = nullptr;
                if (sqlite3_prepare_v2(con, text.constData(), int(text.size()), &made, nullptr) != SQLITE_OK) {
                    sqlite3_finalize(made);
                    failed(nullptr);
                }
                it = m_native.insert(sql, made);
            }
            st = static_cast<sqlite3_stmt *>(*it);
            m_lastSql = sql;
            m_lastStatement = st;
        }
        // Bound as QtSql's SQLite driver binds them; the caller keeps texts
        // alive until the step, so none is copied.
        for (qsizetype i = 0; i < count; ++i) {
            const SqlValue &v = values[i];
            const int n = int(i + 1);
            int rc = SQLITE_OK;
            switch (v.kind) {
            case SqlValue::Kind::Null: rc = sqlite3_bind_null(st, n); break;
            case SqlValue::Kind::Integer: rc = sqlite3_bind_int64(st, n, v.integer); break;
            case SqlValue::Kind::Real: rc = sqlite3_bind_double(st, n, v.real); break;
            // A null pointer would bind NULL: an empty text stays an empty text.
            case SqlValue::Kind::Text: rc = sqlite3_bind_text(st, n, v.bytes.data() ? v.bytes.data() : "", int(v.bytes.size()), SQLITE_STATIC); break;
            case SqlValue::Kind::Blob: rc = sqlite3_bind_blob(st, n, v.bytes.data() ? v.bytes.data() : "", int(v.bytes.size()), SQLITE_STATIC); break;
            }
            if (rc != SQLITE_OK)
                failed(st);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            failed(st);
        const qint64 changed = sqlite3_changes64(con);
        sqlite3_clear_bindings(st);
        sqlite3_reset(st);
        return changed;
    }
#endif
    // Neither engine's own interface: through QtSql (no caller gets here with
    // values of its own: the server's connections are SQLite or PostgreSQL).
    QVariantList list;
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const SqlValue &v = values[i];
        switch (v.kind) {
        case SqlValue::Kind::Null: list << QVariant(); break;
        case SqlValue::Kind::Integer: list << QVariant(v.integer); break;
        case SqlValue::Kind::Real: list << QVariant(v.real); break;
        case SqlValue::Kind::Text: list << QVariant(QString::fromUtf8(v.bytes)); break;
        case SqlValue::Kind::Blob: list << QVariant(v.bytes.toByteArray()); break;
        }
    }
    return run(sql, list).numRowsAffected();
}

QByteArray numberedParameters(const QString &sql)
{
    QByteArray out;
    const QByteArray in = sql.toUtf8();
    out.reserve(in.size() + 16);
    char quote = 0;
    int n = 0;
    for (const char c : in) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out.append('$').append(QByteArray::number(++n));
            continue;
        }
        out.append(c);
    }
    return out;
}


// ---- writers ----

// The queue of one SQLite file: who holds the turn, and the writers waiting for
// it in order of arrival. A writer that gets the turn is handed it directly, so
// a newcomer never overtakes one that is waiting.
struct WriterQueue {
    struct Waiter {
        std::condition_variable wake;
        bool granted = false;
    };
    std::mutex mutex;
    bool held = false;
    std::thread::id holder;
    std::list<Waiter *> waiting;
};

namespace {

std::atomic<int> g_writerWait{15000};

// The queue of db's file; nullptr where writers need none (PostgreSQL, or an
// SQLite database that is no file of its own).
WriterQueue *queueOf(QSqlDatabase &db)
{
    if (engineOf(db) != Engine::SQLite)
        return nullptr;
    const QString name = db.databaseName();
    if (name.isEmpty() || name == QLatin1String(":memory:"))
        return nullptr;
    // One queue per file for the life of the process (a handful of files at most).
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::unique_ptr<WriterQueue>> registry;
    const std::string key = QFileInfo(name).absoluteFilePath().toStdString();
    std::lock_guard lock(registryMutex);
    std::unique_ptr<WriterQueue> &q = registry[key];
    if (!q)
        q = std::make_unique<WriterQueue>();
    return q.get();
}

} // namespace

int writerWait() { return g_writerWait.load(); }
void setWriterWait(int milliseconds) { g_writerWait.store(milliseconds); }

namespace {
// The connection name of the batch this thread's group writer is running, if any.
thread_local QString tl_batchConnection;

bool inGroupBatch(const QSqlDatabase &db)
{
    return !tl_batchConnection.isEmpty() && db.connectionName() == tl_batchConnection;
}
} // namespace

// Inside a batch the group writer holds the file's turn already.
WriterTurn::WriterTurn(QSqlDatabase &db) : WriterTurn(inGroupBatch(db) ? nullptr : queueOf(db)) {}

WriterTurn::WriterTurn(WriterQueue *q)
{
    if (!q)
        return;
    std::unique_lock lock(q->mutex);
    if (q->held && q->holder == std::this_thread::get_id())
        throw ServerError(QStringLiteral("Erro ao acessar o banco de dados."),
                          QStringLiteral("transação de escrita aninhada"));
    if (q->held || !q->waiting.empty()) {
        WriterQueue::Waiter me;
        const auto at = q->waiting.insert(q->waiting.end(), &me);
        if (!me.wake.wait_for(lock, std::chrono::milliseconds(writerWait()), [&] { return me.granted; })) {
            q->waiting.erase(at);
            throw ServerError(QStringLiteral("O banco de dados está ocupado com outra gravação. Tente novamente em instantes."),
                              QStringLiteral("vez de escrita não veio em %1 ms").arg(writerWait()));
        }
    }
    q->held = true;
    q->holder = std::this_thread::get_id();
    m_queue = q;
}

WriterTurn::~WriterTurn()
{
    if (!m_queue)
        return;
    std::lock_guard lock(m_queue->mutex);
    m_queue->holder = {};
    if (m_queue->waiting.empty()) {
        m_queue->held = false;
        return;
    }
    // Handed on under the mutex: the waiter cannot return (and free its
    // condition variable) before it is notified.
    WriterQueue::Waiter *next = m_queue->waiting.front();
    m_queue->waiting.pop_front();
    next->granted = true;
    next->wake.notify_one();
}

namespace {

QString g_commitHold;

void beginWrite(QSqlDatabase &db)
{
    // IMMEDIATE takes SQLite's write lock up front, so the stale-row check and the
    // write see the same data; PostgreSQL gets row locks from SELECT ... FOR UPDATE.
    exec(db, engineOf(db) == Engine::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

void holdIfAsked()
{
    if (!g_commitHold.isEmpty()) {
        QFile mark(g_commitHold);
        if (mark.open(QIODevice::WriteOnly))
            mark.close();
        for (;;)
            QThread::sleep(1);
    }
}

void commit(QSqlDatabase &db)
{
    holdIfAsked();
    exec(db, QStringLiteral("COMMIT"));
}

void rollback(QSqlDatabase &db) noexcept
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("ROLLBACK")))
        qCCritical(lcServer).noquote() << QStringLiteral("falha ao desfazer transação: %1").arg(log::detailForLog(q.lastError().text()));
}

} // namespace

void holdBeforeCommit(const QString &path) { g_commitHold = path; }

WriteTransaction::WriteTransaction(QSqlDatabase &db) : m_db(db), m_turn(db), m_savepoint(inGroupBatch(db))
{
    checkSameFile(m_db);
    if (m_savepoint)
        exec(m_db, QStringLiteral("SAVEPOINT ctb_write"));
    else
        beginWrite(m_db);
    m_open = true;
}

WriteTransaction::~WriteTransaction()
{
    if (!m_open)
        return;
    if (!m_savepoint) {
        rollback(m_db);
        return;
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("ROLLBACK TO ctb_write")) || !q.exec(QStringLiteral("RELEASE ctb_write")))
        qCCritical(lcServer).noquote() << QStringLiteral("falha ao desfazer gravação: %1").arg(log::detailForLog(q.lastError().text()));
}

void WriteTransaction::commit()
{
    if (m_savepoint)
        exec(m_db, QStringLiteral("RELEASE ctb_write")); // committed with the writer's batch
    else
        srv::commit(m_db);
    m_open = false;
}

// ---- group commit ----

namespace {

std::atomic<int> g_groupMostWrites{128};
std::atomic<int> g_groupMostMs{20}; // a batch of one-row saves takes a few ms; a large save closes its batch alone

// The writer of one SQLite file: its thread, its connection, the writes
// handed to it. Never destroyed (as the checkpoint thread): a connection
// thread may still hand it a write while the process ends.
class GroupWriter {
public:
    struct Job {
        const std::function<QVariant(QSqlDatabase &)> *fn;
        QVariant result;
        std::exception_ptr error;
        bool done = false;
    };

    GroupWriter(QString path, WriterQueue *queue, int number)
        : m_path(std::move(path)), m_queue(queue), m_name(QStringLiteral("ctb-gravador-%1").arg(number)) {}

    QVariant run(const std::function<QVariant(QSqlDatabase &)> &fn)
    {
        Job job{&fn};
        std::unique_lock lock(m_mutex);
        m_jobs.push_back(&job);
        if (!m_started) {
            std::thread([this] { loop(); }).detach();
            m_started = true;
        }
        m_wake.notify_one();
        m_done.wait(lock, [&] { return job.done; });
        lock.unlock();
        if (job.error)
            std::rethrow_exception(job.error);
        return job.result;
    }

    GroupWriteStats stats()
    {
        std::lock_guard lock(m_mutex);
        return {int(m_jobs.size()), m_batches};
    }

private:
    Job *take()
    {
        std::lock_guard lock(m_mutex);
        if (m_jobs.empty())
            return nullptr;
        Job *j = m_jobs.front();
        m_jobs.pop_front();
        return j;
    }

    void loop()
    {
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            }
            QList<Job *> batch{take()};
            runBatch(batch);
            std::lock_guard lock(m_mutex);
            for (Job *j : std::as_const(batch))
                j->done = true;
            ++m_batches;
            m_done.notify_all();
        }
    }

    // The connection, opened again when the file at the path is another one
    // than it has open (removed and made again).
    QSqlDatabase connection()
    {
        struct stat st {};
        const bool exists = ::stat(m_path.toLocal8Bit().constData(), &st) == 0;
        if (m_open && (!exists || st.st_ino != m_inode || st.st_dev != m_device)) {
            closeConnection(m_name);
            m_open = false;
        }
        if (!m_open) {
            DbUrl url;
            url.engine = Engine::SQLite;
            url.path = m_path;
            QSqlDatabase db = openConnection(url, {}, m_name, IfMissing::Refuse); // never an empty database in its place
            m_open = true;
            m_inode = st.st_ino;
            m_device = st.st_dev;
            return db;
        }
        return QSqlDatabase::database(m_name, false);
    }

    // One transaction: the first job, then every job waiting, each in its
    // savepoint, until none waits or the bounds are reached; then COMMIT.
    void runBatch(QList<Job *> &batch)
    {
        bool begun = false;
        QSqlDatabase db;
        try {
            db = connection();
            const WriterTurn turn(m_queue);
            beginWrite(db);
            begun = true;
            tl_batchConnection = m_name;
            QElapsedTimer t;
            t.start();
            for (qsizetype i = 0; i < batch.size(); ++i) {
                Job *j = batch.at(i);
                if (!runJob(db, *j)) {
                    // The engine ended the whole transaction (a full disk, an I/O
                    // error): the writes before this one went with it.
                    begun = false;
                    for (Job *before : std::as_const(batch))
                        if (!before->error)
                            before->error = j->error;
                    break;
                }
                const int mostMs = g_groupMostMs.load();
                if (batch.size() >= g_groupMostWrites.load() || (mostMs > 0 && t.elapsed() >= mostMs))
                    break;
                if (i == batch.size() - 1)
                    if (Job *next = take())
                        batch << next;
            }
            tl_batchConnection.clear();
            if (begun) {
                holdIfAsked();
                exec(db, QStringLiteral("COMMIT"));
            }
        } catch (...) {
            tl_batchConnection.clear();
            const std::exception_ptr failure = std::current_exception();
            if (begun)
                rollback(db);
            for (Job *j : std::as_const(batch))
                if (!j->error)
                    j->error = failure;
        }
    }

    // Runs one job in its savepoint; false when the transaction did not
    // survive its failure.
    bool runJob(QSqlDatabase &db, Job &j)
    {
        exec(db, QStringLiteral("SAVEPOINT ctb_save"));
        try {
            j.result = (*j.fn)(db);
            exec(db, QStringLiteral("RELEASE ctb_save"));
            return true;
        } catch (...) {
            j.error = std::current_exception();
        }
#ifdef CTB_NATIVE_SQLITE
        if (sqlite3 *con = sqliteHandle(db); con && sqlite3_get_autocommit(con))
            return false;
#endif
        exec(db, QStringLiteral("ROLLBACK TO ctb_save"));
        exec(db, QStringLiteral("RELEASE ctb_save"));
        return true;
    }

    const QString m_path;
    WriterQueue *const m_queue;
    const QString m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_done;
    std::deque<Job *> m_jobs;
    qint64 m_batches = 0;
    bool m_started = false;
    // Used by the writer's thread only.
    bool m_open = false;
    ino_t m_inode = 0;
    dev_t m_device = 0;
};

// The writer of db's file; nullptr where writes are not grouped.
GroupWriter *groupWriterOf(QSqlDatabase &db)
{
    WriterQueue *queue = queueOf(db);
    if (!queue || !sqliteHandle(db))
        return nullptr;
    static std::mutex registryMutex;
    static auto *registry = new std::unordered_map<std::string, GroupWriter *>;
    const QString path = QFileInfo(db.databaseName()).absoluteFilePath();
    std::lock_guard lock(registryMutex);
    GroupWriter *&w = (*registry)[path.toStdString()];
    if (!w)
        w = new GroupWriter(path, queue, int(registry->size()));
    return w;
}

} // namespace

QVariant groupedWrite(QSqlDatabase &db, const std::function<QVariant(QSqlDatabase &)> &fn)
{
    // The caller's file is the one its save is meant for: a file removed or
    // replaced since the caller's connection opened it is refused here,
    // before the file's writer (which follows the path) takes the save.
    checkSameFile(db);
    // A write already inside a batch (the writer's own thread) runs where it is.
    GroupWriter *w = inGroupBatch(db) ? nullptr : groupWriterOf(db);
    return w ? w->run(fn) : fn(db);
}

void setGroupBounds(int writes, int ms)
{
    g_groupMostWrites.store(qMax(1, writes));
    g_groupMostMs.store(qMax(0, ms));
}

GroupWriteStats groupWriteStats(QSqlDatabase &db)
{
    GroupWriter *w = groupWriterOf(db);
    return w ? w->stats() : GroupWriteStats{};
}

} // namespace srv

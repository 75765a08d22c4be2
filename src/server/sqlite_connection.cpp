// SQLite's own side of the server's connections: its result codes, its
// process-wide settings, database files made and kept owner-only, the
// identity of the file each connection opened, and the checkpoint thread.

#include "database_p.h"
#include "log.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace srv {

using namespace detail;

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

void prepareEngines()
{
#ifdef CTB_NATIVE_SQLITE
    // Refused (harmlessly) once SQLite is initialised: call before any connection.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
#endif
}

namespace detail {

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

} // namespace detail

#ifdef CTB_NATIVE_SQLITE
namespace {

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

} // namespace

namespace detail {

// SQLite's commit hook of a WAL file (in place of its automatic checkpoint);
// queue: the WriterQueue of the connection's file, or null.
int walCommitted(void *queue, sqlite3 *con, const char *dbName, int pages)
{
    if (pages >= kCheckpointPages)
        if (const char *path = sqlite3_db_filename(con, dbName); path && *path)
            Checkpointer::instance().request(path, static_cast<WriterQueue *>(queue));
    return SQLITE_OK;
}

} // namespace detail
#endif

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

} // namespace

namespace detail {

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

} // namespace detail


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

} // namespace srv

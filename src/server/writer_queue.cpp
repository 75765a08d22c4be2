// Writers of the server's SQLite files: the queue of each file's writers and
// their turns, the write transaction, and group commit (one writer thread
// per file committing the saves handed to it in batches).

#include "database_p.h"
#include "log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace srv {

using namespace detail;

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

} // namespace

namespace detail {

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

} // namespace detail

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

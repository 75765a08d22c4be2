// Writers of one SQLite file queue on the server's own turn: many at once lose
// no update even where SQLite would not wait at all, a write that fails hands
// the turn on, and a wait that runs out says so instead of hanging. Grouped
// writes share one commit: each is answered once it is stored, and one that
// fails takes only its own changes back.

#include "server/database.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

const QString kBusy = QStringLiteral("O banco de dados está ocupado com outra gravação. Tente novamente em instantes.");

int counter(QSqlDatabase &db)
{
    QSqlQuery q = srv::exec(db, QStringLiteral("SELECT N FROM CONTADOR"));
    return q.next() ? q.value(0).toInt() : -1;
}

void increment(QSqlDatabase &db)
{
    srv::inWriteTransaction(db, [&] {
        const int n = counter(db);
        srv::exec(db, QStringLiteral("UPDATE CONTADOR SET N = ?"), {n + 1});
    });
}

} // namespace

class TestWriterQueue : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    srv::DbUrl m_url;
    QSqlDatabase m_db;
    std::atomic<int> m_connections{0};

    // A connection of its own to the test's file, opened on the calling thread.
    // busyMs 0: SQLite gives up at once when another writer holds its lock.
    QSqlDatabase open(QString *name, int busyMs = 15000)
    {
        *name = QStringLiteral("w%1").arg(++m_connections);
        QSqlDatabase db = srv::openConnection(m_url, {}, *name);
        srv::exec(db, QStringLiteral("PRAGMA busy_timeout=%1").arg(busyMs));
        return db;
    }

    // Runs fn on a thread of its own with its own connection; rethrows nothing,
    // answers the error text ("" when it succeeded).
    QString onOtherThread(const std::function<void(QSqlDatabase &)> &fn)
    {
        QString error;
        std::thread t([&] {
            QString name;
            {
                QSqlDatabase db = open(&name);
                try {
                    fn(db);
                } catch (const srv::ServerError &e) {
                    error = e.message;
                }
            }
            srv::closeConnection(name);
        });
        t.join();
        return error;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_url = srv::DbUrl::parse(QStringLiteral("sqlite://") + m_dir.filePath(QStringLiteral("fila.db")));
        m_db = srv::openConnection(m_url, {}, QStringLiteral("main"));
        srv::exec(m_db, QStringLiteral("CREATE TABLE CONTADOR (N INTEGER NOT NULL)"));
        srv::exec(m_db, QStringLiteral("INSERT INTO CONTADOR (N) VALUES (0)"));
        srv::exec(m_db, QStringLiteral("CREATE TABLE PAI (ID INTEGER PRIMARY KEY)"));
        srv::exec(m_db, QStringLiteral("CREATE TABLE FILHO (ID INTEGER PRIMARY KEY,"
                                       " PAI INTEGER REFERENCES PAI (ID) DEFERRABLE INITIALLY DEFERRED)"));
    }
    void init()
    {
        srv::setWriterWait(15000);
        srv::exec(m_db, QStringLiteral("UPDATE CONTADOR SET N = 0"));
    }
    void cleanupTestCase()
    {
        m_db = QSqlDatabase();
        srv::closeConnection(QStringLiteral("main"));
    }

    // Sixteen writers read and increment one counter at once, on connections
    // whose SQLite would refuse at once a writer finding the lock taken: each
    // waits for its turn in the queue instead, and every increment counts.
    void concurrentWritersLoseNoUpdate()
    {
        constexpr int kWriters = 16, kRounds = 25;
        std::atomic<int> failures{0};
        QString firstError;
        std::mutex mutex;
        std::latch start(kWriters);
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&] {
                QString name;
                {
                    QSqlDatabase db = open(&name, 0);
                    start.arrive_and_wait();
                    for (int r = 0; r < kRounds; ++r) {
                        try {
                            increment(db);
                        } catch (const srv::ServerError &e) {
                            if (++failures == 1) {
                                std::lock_guard lock(mutex);
                                firstError = e.message + QStringLiteral(" / ") + e.detail;
                            }
                        }
                    }
                }
                srv::closeConnection(name);
            });
        for (std::thread &t : threads)
            t.join();
        QVERIFY2(failures == 0, qPrintable(firstError));
        QCOMPARE(counter(m_db), kWriters * kRounds);
    }

    // Eight writes handed to the file's writer while the first one runs go
    // into its transaction and commit with it, in one batch: each is answered
    // only once another connection sees it stored; the one that throws and
    // the one whose statement fails leave nothing, the others all commit.
    void groupedWritesCommitTogether()
    {
        constexpr int kWrites = 8;
        srv::setGroupBounds(128, 0); // no bound of time: the batch closes when none waits
        srv::exec(m_db, QStringLiteral("CREATE TABLE IF NOT EXISTS GRAVADO (ID INTEGER PRIMARY KEY)"));
        srv::exec(m_db, QStringLiteral("DELETE FROM GRAVADO"));
        const qint64 batches = srv::groupWriteStats(m_db).batches;
        std::atomic<bool> firstRunning{false};
        QStringList outcome(kWrites);
        std::vector<std::thread> threads;
        for (int w = 0; w < kWrites; ++w)
            threads.emplace_back([&, w] {
                QString name;
                {
                    QSqlDatabase db = open(&name);
                    while (w > 0 && !firstRunning)
                        std::this_thread::yield();
                    try {
                        srv::groupedWrite(db, [&](QSqlDatabase &writer) {
                            if (w == 0) {
                                firstRunning = true;
                                while (srv::groupWriteStats(writer).waiting < kWrites - 1)
                                    std::this_thread::yield();
                            }
                            srv::inWriteTransaction(writer, [&] {
                                // Write 5 repeats write 0's key: its statement fails.
                                srv::exec(writer, QStringLiteral("INSERT INTO GRAVADO (ID) VALUES (?)"), {w == 5 ? 0 : w});
                                if (w == 3)
                                    throw srv::ServerError(QStringLiteral("recusada"));
                            });
                            return QVariant(w);
                        });
                        // Answered: stored, as a reader of its own sees it.
                        QSqlQuery q = srv::exec(db, QStringLiteral("SELECT COUNT(*) FROM GRAVADO WHERE ID = ?"), {w});
                        outcome[w] = q.next() && q.value(0).toInt() == 1 ? QStringLiteral("gravada") : QStringLiteral("não vista");
                    } catch (const srv::ServerError &e) {
                        outcome[w] = e.message == QStringLiteral("recusada") ? e.message : QStringLiteral("erro");
                    }
                }
                srv::closeConnection(name);
            });
        for (std::thread &t : threads)
            t.join();
        srv::setGroupBounds(128, 20);
        QCOMPARE(outcome, QStringList({"gravada", "gravada", "gravada", "recusada", "gravada", "erro", "gravada", "gravada"}));
        QCOMPARE(srv::groupWriteStats(m_db).batches, batches + 1);
        QSqlQuery q = srv::exec(m_db, QStringLiteral("SELECT group_concat(ID) FROM (SELECT ID FROM GRAVADO ORDER BY ID)"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("0,1,2,4,6,7"));
    }

    // However a write transaction fails (a statement refused, a rule of the
    // page thrown, a commit refused by a deferred key), it is rolled back and
    // the next writer, on another thread and connection, gets the turn at once.
    void failingWriteHandsTheTurnOn_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("statement refused") << 0;
        QTest::newRow("other exception") << 1;
        QTest::newRow("commit refused") << 2;
    }
    void failingWriteHandsTheTurnOn()
    {
        QFETCH(int, failure);
        srv::setWriterWait(10000); // a turn left held makes the next writer fail, not hang the suite
        bool threw = false;
        try {
            srv::inWriteTransaction(m_db, [&] {
                srv::exec(m_db, QStringLiteral("UPDATE CONTADOR SET N = 99"));
                if (failure == 0)
                    srv::exec(m_db, QStringLiteral("INSERT INTO CONTADOR (N) VALUES (NULL)"));
                else if (failure == 1)
                    throw std::runtime_error("regra");
                else
                    srv::exec(m_db, QStringLiteral("INSERT INTO FILHO (ID, PAI) VALUES (1, 42)"));
            });
        } catch (const srv::ServerError &) {
            threw = failure != 1;
        } catch (const std::runtime_error &) {
            threw = failure == 1;
        }
        QVERIFY(threw);
        QCOMPARE(counter(m_db), 0); // nothing of the failed write stays
        QCOMPARE(onOtherThread([](QSqlDatabase &db) { increment(db); }), QString());
        QCOMPARE(counter(m_db), 1);
        increment(m_db); // and the thread that failed writes again
        QCOMPARE(counter(m_db), 2);
    }

    // A writer that waits longer than the wait allows gets a text for a person;
    // the writer holding the turn is not disturbed, and the one that gave up
    // leaves the queue (the turn is not handed to it afterwards).
    void waitThatRunsOutSaysBusy()
    {
        std::latch held(1), gaveUp(1);
        QString holderError;
        std::thread holder([&] {
            QString name;
            {
                QSqlDatabase db = open(&name);
                try {
                    srv::inWriteTransaction(db, [&] {
                        srv::exec(db, QStringLiteral("UPDATE CONTADOR SET N = N + 10"));
                        held.count_down();
                        gaveUp.wait();
                    });
                } catch (const srv::ServerError &e) {
                    holderError = e.message;
                }
            }
            srv::closeConnection(name);
        });
        held.wait();
        srv::setWriterWait(50);
        QString error;
        try {
            increment(m_db);
        } catch (const srv::ServerError &e) {
            error = e.message;
        }
        gaveUp.count_down();
        holder.join();
        QCOMPARE(error, kBusy);
        QCOMPARE(holderError, QString());
        QCOMPARE(counter(m_db), 10);
        srv::setWriterWait(10000);
        increment(m_db);
        QCOMPARE(counter(m_db), 11);
    }

    // A write transaction opened inside another on the same file and thread
    // would wait for itself: it is refused at once, and the outer one commits.
    void nestedWriteRefused()
    {
        QString name;
        QSqlDatabase other = open(&name);
        QString inner;
        srv::inWriteTransaction(m_db, [&] {
            srv::exec(m_db, QStringLiteral("UPDATE CONTADOR SET N = 5"));
            try {
                increment(other);
            } catch (const srv::ServerError &e) {
                inner = e.message;
            }
        });
        other = QSqlDatabase();
        srv::closeConnection(name);
        QCOMPARE(inner, QStringLiteral("Erro ao acessar o banco de dados."));
        QCOMPARE(counter(m_db), 5);
    }

    // A write that fills the WAL beyond SQLite's usual threshold is copied back
    // into the database file (by the server's checkpoint thread, once the
    // commit has answered): the WAL does not grow save after save.
    void largeCommitIsCheckpointed()
    {
        const QString file = m_dir.filePath(QStringLiteral("fila.db"));
        const qint64 before = QFileInfo(file).size();
        srv::exec(m_db, QStringLiteral("CREATE TABLE GRANDE (ID INTEGER PRIMARY KEY, DADOS BLOB)"));
        srv::inWriteTransaction(m_db, [&] {
            for (int i = 0; i < 1500; ++i) // 6 MB: about 1,500 pages of the WAL
                srv::exec(m_db, QStringLiteral("INSERT INTO GRANDE (DADOS) VALUES (zeroblob(4096))"));
        });
        srv::waitForCheckpoints();
        QVERIFY2(QFileInfo(file).size() >= before + 1500 * 4096, qPrintable(QString::number(QFileInfo(file).size())));
        srv::exec(m_db, QStringLiteral("DROP TABLE GRANDE"));
    }
};

QTEST_GUILESS_MAIN(TestWriterQueue)
#include "tst_writerqueue.moc"

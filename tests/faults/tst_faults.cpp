// Saves racing each other, several servers on one database, and a server
// killed in the middle of a large save. Runs on the engine of the test
// database: SQLite by default, PostgreSQL as tst_faults_pg.

#include "netshell/testshell.h"
#include "server/rawclient.h"
#include "support/serverfixture.h"

#include "kit/netconnection.h"
#include "protocol/codec.h"

#include <QSqlError>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/types.h>

using namespace proto;
using kit::ServerResult;

namespace {

const QString kStale = QStringLiteral("O registro foi alterado por outro usuário. Atualize os dados e tente novamente.");
const QString kLost = QStringLiteral("A conexão com o servidor de aplicação foi perdida.");
const QString kDiskFull = QStringLiteral("Não foi possível gravar: o disco do servidor está cheio. Libere espaço e tente novamente.");
const QString kCounter = QStringLiteral("CDREFLOTECTBL"); // a free-text parameter of the global row
constexpr int kSeededProducts = 20000;

// The packet's row `row` with `column` set to `value`, as a one-row delta.
Delta changed(const DataPacket &p, int row, const QString &column, const QVariant &value)
{
    Row now = p.rows.at(row);
    now[p.indexOf(column)] = value;
    return Delta{p.fields, {DeltaRow{RowStatus::Modified, p.rows.at(row), now}}};
}

struct Client {
    RawClient raw;
    bool ready = false;
    Client(const ServerFixture &fx, quint16 port)
    {
        ready = raw.connectTo(fx.host(), port) && RawClient::ok(raw.hello(fx.login(), fx.password()));
    }
    QCborMap get(const QString &method, const QCborArray &args = {}) { return raw.call(method, args); }
    DataPacket packet(const QString &method, const QCborArray &args = {})
    {
        return packetFromCbor(get(method, args).value(QStringLiteral("result")));
    }
    QCborMap set(const QString &method, const Delta &d) { return raw.call(method, QCborArray{deltaToCbor(d)}); }
};

QVariant storedValue(QSqlDatabase db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec() || !q.next())
        return QStringLiteral("<%1>").arg(q.lastError().text());
    return q.value(0);
}

// True while another connection holds the database's write lock or row locks
// on PRODUTO: the server is inside the transaction of a save.
bool saveUnderway(QSqlDatabase db, bool postgres)
{
    QSqlQuery q(db);
    if (postgres) {
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation"
                                     " WHERE c.relname = 'produto' AND l.mode = 'RowExclusiveLock'"
                                     " AND l.pid <> pg_backend_pid()"
                                     " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())"))
               && q.next() && q.value(0).toInt() > 0;
    }
    if (q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true; // busy: a writer is in its transaction
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

    // The server's ports the clients spread over: one server, or two on the same database.
    static QList<quint16> ports(ServerFixture &fx, bool twoServers)
    {
        QList<quint16> list{fx.port()};
        if (twoServers)
            list << fx.startAnother();
        return list;
    }

    static void servers_data()
    {
        QTest::addColumn<bool>("twoServers");
        QTest::newRow("one server") << false;
        QTest::newRow("two servers") << true;
    }

private slots:
    void databaseFileGone_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced by a copy") << true;
    }
    // The file the server opened is removed or replaced under it: a save is
    // refused (it went to the unlinked file, confirmed, before), no empty
    // database is made at the path, and a restart stops naming the file.
    void databaseFileGone()
    {
        QFETCH(bool, replaced);
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        if (fx.isPostgres())
            QSKIP("SQLite's file");
        Client client(fx, fx.port());
        QVERIFY(client.ready);
        const DataPacket seen = client.packet(QStringLiteral("GetParamCtbl"));
        const QString path = fx.databasePath();
        if (replaced) {
            QVERIFY(QFile::copy(path, path + QStringLiteral(".copia")));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(path + QStringLiteral(".copia"), path));
        } else {
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(path + QString::fromLatin1(suffix));
        }
        const QString what = replaced ? QStringLiteral("substituído por outro") : QStringLiteral("removido");
        const QCborMap r = client.set(QStringLiteral("SetParamCtbl"), changed(seen, 0, kCounter, QStringLiteral("perdido")));
        QCOMPARE(RawClient::error(r), QStringLiteral("Não foi possível gravar: o arquivo do banco de dados do servidor foi %1 "
                                                     "depois de aberto. Nada foi gravado; avise o administrador do sistema.").arg(what));
        QTRY_VERIFY(fx.serverStderr().contains(QStringLiteral("o arquivo do banco de dados %1 foi %2 depois de aberto; gravação recusada").arg(path, what)));
        // The connection serves on, and nobody else makes a database there.
        QVERIFY(RawClient::ok(client.get(QStringLiteral("GetParamCtbl"))));
        if (replaced)
            return;
        Client another(fx, fx.port());
        QVERIFY(!another.ready);
        QVERIFY(!QFile::exists(path));
        fx.stop();
        const ServerFixture::Result restarted = fx.runTool({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QCOMPARE(restarted.exitCode, 3);
        QVERIFY2(restarted.output.contains(path), qPrintable(restarted.output));
        QVERIFY(!QFile::exists(path));
    }

    void staleRowRefused_data() { servers_data(); }
    // Two operators edit the global row; the later save started from values that are gone.
    void staleRowRefused()
    {
        QFETCH(bool, twoServers);
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const QList<quint16> at = ports(fx, twoServers);
        QVERIFY2(!at.contains(0), qPrintable(fx.errorString()));
        Client first(fx, at.first()), second(fx, at.last());
        QVERIFY(first.ready && second.ready);

        const DataPacket seenByFirst = first.packet(QStringLiteral("GetParamCtbl"));
        const DataPacket seenBySecond = second.packet(QStringLiteral("GetParamCtbl"));
        QCOMPARE(seenByFirst, seenBySecond);
        const QCborMap saved = first.set(QStringLiteral("SetParamCtbl"), changed(seenByFirst, 0, kCounter, QStringLiteral("primeiro")));
        QVERIFY2(RawClient::ok(saved), qPrintable(RawClient::error(saved)));
        const QCborMap refused = second.set(QStringLiteral("SetParamCtbl"), changed(seenBySecond, 0, kCounter, QStringLiteral("segundo")));
        QCOMPARE(RawClient::error(refused), kStale);

        // The second sees the first one's save, through whichever server it talks to.
        const DataPacket now = second.packet(QStringLiteral("GetParamCtbl"));
        QCOMPARE(now.rows.at(0).at(now.indexOf(kCounter)).toString(), QStringLiteral("primeiro"));
        QCOMPARE(storedValue(fx.openDatabase(QStringLiteral("check")), QStringLiteral("SELECT CDREFLOTECTBL FROM PARAMCTBL")).toString(),
                 QStringLiteral("primeiro"));
    }

    void noLostUpdate_data() { servers_data(); }
    // Clients loop read-increment-save on one counter; every accepted save counts once.
    void noLostUpdate()
    {
        QFETCH(bool, twoServers);
        constexpr int kClients = 6, kRounds = 15;
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const QList<quint16> at = ports(fx, twoServers);
        QVERIFY2(!at.contains(0), qPrintable(fx.errorString()));

        std::atomic<int> accepted{0}, refused{0};
        QStringList errors; // other failures, guarded by the mutex
        QMutex mutex;
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([&, port = at.at(c % at.size())] {
                Client client(fx, port);
                QElapsedTimer clock;
                clock.start();
                for (int i = 0; client.ready && i < kRounds && clock.elapsed() < 60000; ++i) {
                    const DataPacket p = client.packet(QStringLiteral("GetParamCtbl"));
                    const int value = p.rows.value(0).value(p.indexOf(kCounter)).toString().trimmed().toInt();
                    const QCborMap r = client.set(QStringLiteral("SetParamCtbl"), changed(p, 0, kCounter, QString::number(value + 1)));
                    if (RawClient::ok(r)) {
                        ++accepted;
                    } else if (RawClient::error(r) == kStale) {
                        ++refused;
                    } else {
                        QMutexLocker lock(&mutex);
                        errors << RawClient::error(r);
                        return;
                    }
                }
                if (!client.ready) {
                    QMutexLocker lock(&mutex);
                    errors << QStringLiteral("client could not log in");
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QStringLiteral("; "))));
        QVERIFY(accepted > 0);
        QCOMPARE(accepted + refused, kClients * kRounds);
        const QVariant stored = storedValue(fx.openDatabase(QStringLiteral("check")), QStringLiteral("SELECT CDREFLOTECTBL FROM PARAMCTBL"));
        QCOMPARE(stored.toString().toInt(), accepted.load());
    }

    // A server whose parent went away (a crashed test) ends instead of serving forever.
    void serverEndsWithItsParent()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        QProcess server;
        server.start(ServerFixture::binary(), {QStringLiteral("--database"), fx.databaseUrl(), QStringLiteral("--listen"),
                                               QStringLiteral("127.0.0.1:0"), QStringLiteral("--exit-with-stdin")});
        QVERIFY(server.waitForReadyRead(30000));
        QVERIFY(server.readAllStandardOutput().contains("escutando em"));
        server.closeWriteChannel();
        QVERIFY2(server.waitForFinished(10000), "the server outlived its stdin");
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }

    // A save that needs more room than the disk has: refused with a message
    // that says so, nothing of it stored, the file sound, reads still served,
    // and the same save goes through once room is freed, without a restart.
    // SQLite's own size limit (max_page_count) fails exactly as a full disk.
    void diskFullSaveRefused()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        if (fx.isPostgres())
            QSKIP("SQLite's size limit; PostgreSQL's full disk maps to the same message (SQLSTATE 53100)");
        constexpr int kProducts = 2000;
        const ServerFixture::Result seeded = fx.seedProducts(kProducts);
        QVERIFY2(seeded.exitCode == 0, qPrintable(seeded.output));
        // Room the administrator frees later; the database may not grow past its size now.
        qint64 pages = 0;
        {
            QSqlDatabase db = fx.openDatabase(QStringLiteral("fill"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE ENCHIMENTO (X BLOB)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO ENCHIMENTO VALUES (zeroblob(8 * 1024 * 1024))")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA page_count")) && q.next());
            pages = q.value(0).toLongLong();
            q.finish();
            db.close();
        }
        fx.setServerArgs({QStringLiteral("--sqlite-max-pages"), QString::number(pages)});
        QVERIFY2(fx.start(), qPrintable(fx.errorString()));
        Client client(fx, fx.port());
        QVERIFY(client.ready);

        const DataPacket products = client.packet(QStringLiteral("GetProduto"), {QStringLiteral("3")});
        QVERIFY(products.rows.size() >= kProducts);
        const QString marker = storedValue(fx.openDatabase(QStringLiteral("check")),
                                           QStringLiteral("SELECT MAX(CDCONTCTBL) FROM CONTCTBL WHERE IDTIPOCONT = 'A'")).toString();
        const int column = products.indexOf(QStringLiteral("CDCTBLENTRPR"));
        Delta delta{products.fields, {}};
        for (const Row &r : products.rows) {
            Row now = r;
            now[column] = marker;
            delta.rows << DeltaRow{RowStatus::Modified, r, now};
        }
        const auto stored = [&](const QString &sql, const QVariantList &values = {}) {
            return storedValue(fx.openDatabase(QStringLiteral("check")), sql, values);
        };
        const QString markedSql = QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CDCTBLENTRPR = ?");
        const QString auditSql = QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA");
        const int markedBefore = stored(markedSql, {marker}).toInt(), auditBefore = stored(auditSql).toInt();
        QVERIFY(markedBefore < products.rows.size());

        const QCborMap refused = client.set(QStringLiteral("SetProduto"), delta);
        QCOMPARE(RawClient::error(refused), kDiskFull);
        QCOMPARE(stored(markedSql, {marker}).toInt(), markedBefore);
        QCOMPARE(stored(auditSql).toInt(), auditBefore);
        QCOMPARE(stored(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        // Reads go on as before, on the same connection.
        QCOMPARE(client.packet(QStringLiteral("GetProduto"), {QStringLiteral("3")}), products);
        QCOMPARE(client.packet(QStringLiteral("GetParamCtbl")).rows.size(), 1);

        QSqlQuery(fx.openDatabase(QStringLiteral("check"))).exec(QStringLiteral("DROP TABLE ENCHIMENTO"));
        const QCborMap saved = client.set(QStringLiteral("SetProduto"), delta);
        QVERIFY2(RawClient::ok(saved), qPrintable(RawClient::error(saved)));
        QCOMPARE(stored(markedSql, {marker}).toInt(), products.rows.size());
        QVERIFY(stored(auditSql).toInt() > auditBefore);
        QCOMPARE(stored(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }

    void killedMidSave_data()
    {
        QTest::addColumn<bool>("atCommit"); // killed once every row is written, before the commit
        QTest::newRow("as the transaction opens") << false;
        QTest::newRow("well into the transaction") << true;
    }
    // SIGKILL while the server is inside a large save: all of it or none of it
    // stays, the database is sound, the client kit says the connection was lost
    // and works again once a server is back. The server holds each save at its
    // commit, so the kill lands inside the transaction however loaded the machine.
    void killedMidSave()
    {
        QFETCH(bool, atCommit);
        QTemporaryDir gateDir;
        const QString gate = gateDir.filePath(QStringLiteral("commit"));
        ServerFixture::Options o;
        o.start = false;
        o.serverArgs = {QStringLiteral("--hold-before-commit"), gate};
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const ServerFixture::Result seeded = fx.seedProducts(kSeededProducts);
        QVERIFY2(seeded.exitCode == 0, qPrintable(seeded.output));
        QVERIFY2(fx.start(), qPrintable(fx.errorString()));

        TestShell shell;
        shell.port = fx.port();
        shell.login = fx.login();
        shell.password = fx.password();
        kit::TNetConnection net;
        net.ServerName = QStringLiteral("Ger02900.rdmParamContabil");
        net.beforeConnect = [&shell](kit::TNetConnection &n) {
            n.SetHost(shell.webUrl());
            n.SetPort(shell.webPort());
        };
        net.setConnected(true);
        QVariantList args{QStringLiteral("3")};
        const ServerResult got = net.call(QStringLiteral("GetProduto"), args);
        QVERIFY2(got.ok, qPrintable(got.error));
        const DataPacket products = got.value.value<DataPacket>();
        QVERIFY(products.rows.size() >= kSeededProducts);

        // Every product's inbound account set to one the seed never gives.
        const int column = products.indexOf(QStringLiteral("CDCTBLENTRPR"));
        const QString marker = storedValue(fx.openDatabase(QStringLiteral("check")),
                                           QStringLiteral("SELECT MAX(CDCONTCTBL) FROM CONTCTBL WHERE IDTIPOCONT = 'A'")).toString();
        Delta delta{products.fields, {}};
        for (const Row &r : products.rows) {
            Row now = r;
            now[column] = marker;
            delta.rows << DeltaRow{RowStatus::Modified, r, now};
        }
        const auto count = [&](const QString &sql, const QVariantList &values = {}) {
            return storedValue(fx.openDatabase(QStringLiteral("check")), sql, values).toInt();
        };
        const QString markedSql = QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CDCTBLENTRPR = ?");
        const QString auditSql = QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA WHERE NMTABELA = 'PRODUTO'");
        const int markedBefore = count(markedSql, {marker}), auditBefore = count(auditSql);
        QVERIFY(markedBefore < products.rows.size());

        // Watches from its own connection for the save's transaction, then kills the server.
        const qint64 pid = fx.serverPid();
        const bool postgres = fx.isPostgres();
        std::atomic<bool> callDone{false}, killedInside{false};
        std::thread killer([&] {
            {
                QSqlDatabase probe = fx.openDatabase(QStringLiteral("probe"));
                if (!postgres)
                    QSqlQuery(probe).exec(QStringLiteral("PRAGMA busy_timeout=0"));
                QElapsedTimer clock;
                clock.start();
                const auto reached = [&] { return atCommit ? QFileInfo::exists(gate) : saveUnderway(probe, postgres); };
                bool seen = false;
                while (!callDone && clock.elapsed() < 60000 && !(seen = reached()))
                    QThread::usleep(500);
                probe.close();
                killedInside = seen && !callDone;
            }
            ::kill(pid_t(pid), SIGKILL);
        });
        QVariantList saveArgs{QVariant::fromValue(delta)};
        const ServerResult saved = net.call(QStringLiteral("SetProduto"), saveArgs);
        callDone = true;
        killer.join();
        QVERIFY2(killedInside, "the save ended before the server was killed");
        QVERIFY(!saved.ok);
        QCOMPARE(saved.error, kLost);
        QVERIFY(!net.Connected());
        fx.stop();

        const int marked = count(markedSql, {marker}), audits = count(auditSql);
        const bool none = marked == markedBefore && audits == auditBefore;
        const bool all = marked == products.rows.size() && audits > auditBefore;
        QVERIFY2(none || all, qPrintable(QStringLiteral("partial save: %1 of %2 rows, %3 audit rows")
                                             .arg(marked).arg(products.rows.size()).arg(audits - auditBefore)));
        if (!postgres)
            QCOMPARE(storedValue(fx.openDatabase(QStringLiteral("check")), QStringLiteral("PRAGMA integrity_check")).toString(),
                     QStringLiteral("ok"));

        // A server back on the same database: the same connection object works again.
        QVERIFY2(fx.start(), qPrintable(fx.errorString()));
        shell.port = fx.port();
        net.setConnected(true);
        QVariantList again{QStringLiteral("3")};
        const ServerResult reread = net.call(QStringLiteral("GetProduto"), again);
        QVERIFY2(reread.ok, qPrintable(reread.error));
        QCOMPARE(reread.value.value<DataPacket>().rows.size(), products.rows.size());
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"

// PostgreSQL failing under a running ctbserver, on a cluster of this test's
// own (restarting the suite's shared cluster would cut every other test):
// restarted between two calls and during one, down at a call, and a failed write whose
// values must stay out of PostgreSQL's log.

#include "server/rawclient.h"
#include "support/pgcluster.h"
#include "support/serverfixture.h"

#include "protocol/codec.h"

#include <QFile>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace proto;

namespace {

const QString kDbLost = QStringLiteral("A conexão do servidor de aplicação com o banco de dados foi interrompida. Tente novamente.");
const QString kDbDown = QStringLiteral("Banco de dados indisponível no servidor. Tente novamente mais tarde.");
const QString kDbError = QStringLiteral("Erro ao acessar o banco de dados.");
const QString kCounter = QStringLiteral("CDREFLOTECTBL"); // a free-text parameter of the global row
const QString kDbName = QStringLiteral("pgfaults");

Delta changed(const DataPacket &p, const QString &value)
{
    Row now = p.rows.at(0);
    now[p.indexOf(kCounter)] = value;
    return Delta{p.fields, {DeltaRow{RowStatus::Modified, p.rows.at(0), now}}};
}

QCborMap callMessage(qint64 id, const QString &method, const QCborArray &args)
{
    QCborMap m;
    m.insert(QStringLiteral("op"), QStringLiteral("call"));
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("method"), method);
    m.insert(QStringLiteral("args"), args);
    return m;
}

struct Client {
    RawClient raw;
    bool ready = false;
    explicit Client(const ServerFixture &fx)
    {
        ready = raw.connectTo(fx.host(), fx.port()) && RawClient::ok(raw.hello(fx.login(), fx.password()));
    }
    // The global row as the server sends it (no rows when the call failed).
    DataPacket params()
    {
        const QCborMap got = raw.call(QStringLiteral("GetParamCtbl"));
        if (!RawClient::ok(got)) {
            qWarning("GetParamCtbl: %s", qPrintable(RawClient::error(got)));
            return {};
        }
        return packetFromCbor(got.value(QStringLiteral("result")));
    }
    QCborMap save(const QString &value)
    {
        const DataPacket seen = params();
        if (seen.rows.isEmpty())
            return {};
        return raw.call(QStringLiteral("SetParamCtbl"), QCborArray{deltaToCbor(changed(seen, value))});
    }
};

} // namespace

class TestPgFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<PgCluster> m_pg;

    // The counter as stored, read on a connection of its own.
    QString storedCounter()
    {
        QString value = QStringLiteral("<não lido>");
        {
            QSqlDatabase db = m_pg->open(QStringLiteral("check"), kDbName);
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT CDREFLOTECTBL FROM PARAMCTBL")) && q.next())
                value = q.value(0).toString();
            else
                value = QStringLiteral("<%1>").arg(q.lastError().text());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return value;
    }

private slots:
    void initTestCase()
    {
        m_pg = std::make_unique<PgCluster>(QStringList{QStringLiteral("max_prepared_transactions=2")}); // a lock that outlives a restart
        QVERIFY2(m_pg->isReady(), qPrintable(m_pg->errorString()));
        QVERIFY(m_pg->createDatabase(kDbName));
        qputenv("CTB_TEST_DATABASE_URL", m_pg->url(kDbName).toUtf8()); // the server fixture's database
    }

    void cleanupTestCase() { m_pg.reset(); }

    // Restarted while the server's connection is idle: the next call finds
    // it broken and opens it again, on the same client connection.
    void restartedBetweenCalls()
    {
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        Client client(fx);
        QVERIFY(client.ready);
        QVERIFY(RawClient::ok(client.save(QStringLiteral("antes"))));

        QVERIFY(m_pg->restart());
        const QCborMap saved = client.save(QStringLiteral("depois"));
        QVERIFY2(RawClient::ok(saved), qPrintable(RawClient::error(saved)));
        QCOMPARE(storedCounter(), QStringLiteral("depois"));
        Client another(fx);
        QVERIFY(another.ready);
        const DataPacket seen = another.params();
        QCOMPARE(seen.rows.size(), 1);
        QCOMPARE(seen.rows.at(0).at(seen.indexOf(kCounter)).toString(), QStringLiteral("depois"));
    }

    // Down when the next call comes: that call says the database is not
    // available, and once it is back the next one works, on the same client
    // connection.
    void downAtTheNextCall()
    {
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        Client client(fx);
        QVERIFY(client.ready);
        QVERIFY(RawClient::ok(client.save(QStringLiteral("antes"))));

        QVERIFY(m_pg->pause());
        const QCborMap down = client.raw.call(QStringLiteral("GetParamCtbl"));
        const bool resumed = m_pg->resume();
        QCOMPARE(RawClient::error(down), kDbDown);
        QVERIFY(resumed);
        const QCborMap saved = client.save(QStringLiteral("de volta"));
        QVERIFY2(RawClient::ok(saved), qPrintable(RawClient::error(saved)));
        QCOMPARE(storedCounter(), QStringLiteral("de volta"));
    }

    // Restarted while a save waits inside its transaction: that save gets a
    // clear error and nothing of it stays; the next call on the same client
    // connection works without restarting ctbserver.
    //
    // The row is held by a prepared transaction, which outlives the restart:
    // a session holding it would die in the same shutdown and could let the
    // waiting save through (and commit) before its own backend is stopped.
    void restartedDuringCall()
    {
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        Client client(fx);
        QVERIFY(client.ready);
        const DataPacket seen = client.params();
        QCOMPARE(seen.rows.size(), 1);
        const QString before = seen.rows.at(0).at(seen.indexOf(kCounter)).toString();

        QVERIFY(m_pg->psql(kDbName, QStringLiteral("BEGIN; SELECT * FROM PARAMCTBL FOR UPDATE; PREPARE TRANSACTION 'ctb_segura'")));
        auto release = qScopeGuard([this] { m_pg->psql(kDbName, QStringLiteral("ROLLBACK PREPARED 'ctb_segura'")); });
        client.raw.send(callMessage(900, QStringLiteral("SetParamCtbl"), {deltaToCbor(changed(seen, QStringLiteral("durante")))}));
        {
            QSqlDatabase watch = m_pg->open(QStringLiteral("watch"), kDbName);
            QSqlQuery waiting(watch);
            bool blocked = false;
            QElapsedTimer clock;
            clock.start();
            while (!blocked && clock.elapsed() < 120000) {
                blocked = waiting.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()"
                                                      " AND wait_event_type = 'Lock'"))
                          && waiting.next() && waiting.value(0).toInt() > 0;
                waiting.finish();
                if (!blocked)
                    QThread::msleep(20);
            }
            QVERIFY2(blocked, "the save never waited on the held row");
        }
        QSqlDatabase::removeDatabase(QStringLiteral("watch"));
        QVERIFY(m_pg->restart());

        const QCborMap cut = client.raw.receive(120000).toMap();
        QCOMPARE(RawClient::error(cut), kDbLost);
        QCOMPARE(storedCounter(), before);
        release.dismiss();
        QVERIFY(m_pg->psql(kDbName, QStringLiteral("ROLLBACK PREPARED 'ctb_segura'")));
        QCOMPARE(storedCounter(), before);
        const QCborMap saved = client.save(QStringLiteral("de novo"));
        QVERIFY2(RawClient::ok(saved), qPrintable(RawClient::error(saved)));
        QCOMPARE(storedCounter(), QStringLiteral("de novo"));
    }

    // PostgreSQL logs every failed statement; a write's values travel apart
    // from its text, so the log shows the statement, never what was saved.
    void valuesKeptOutOfLog()
    {
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        QVERIFY(m_pg->psql(kDbName, QStringLiteral("CREATE FUNCTION recusa_gravacao() RETURNS trigger LANGUAGE plpgsql AS"
                                                   " $$BEGIN RAISE EXCEPTION 'gravacao recusada pelo teste'; END$$;"
                                                   " CREATE TRIGGER recusa BEFORE UPDATE ON PARAMCTBL"
                                                   " FOR EACH ROW EXECUTE FUNCTION recusa_gravacao()")));
        Client client(fx);
        QVERIFY(client.ready);
        const QString marker = QStringLiteral("SIGILO-7431");
        QCOMPARE(RawClient::error(client.save(marker)), kDbError);

        QFile log(m_pg->logPath());
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        const QByteArray text = log.readAll();
        QVERIFY2(text.contains("gravacao recusada pelo teste"), "the failed statement is not in the log");
        QVERIFY2(!text.contains(marker.toUtf8()), "a saved value reached PostgreSQL's log");
        QVERIFY(m_pg->psql(kDbName, QStringLiteral("DROP TRIGGER recusa ON PARAMCTBL")));
    }

    // A database that takes no writes, or a CHECK of the table, is told as
    // such (both were the general "Erro ao acessar o banco de dados.").
    void refusalsTheDatabaseNames_data()
    {
        QTest::addColumn<QString>("make");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("error");
        QTest::newRow("read-only database")
            << QStringLiteral("ALTER DATABASE pgfaults SET default_transaction_read_only = on")
            << QStringLiteral("BEGIN READ WRITE; ALTER DATABASE pgfaults RESET default_transaction_read_only; COMMIT")
            << QStringLiteral("Não foi possível gravar: o banco de dados do servidor está somente para leitura. Nada foi "
                              "gravado; avise o administrador do sistema.");
        QTest::newRow("CHECK of the table")
            << QStringLiteral("ALTER TABLE PARAMCTBL ADD CONSTRAINT sem_proibido CHECK (CDREFLOTECTBL <> 'proibido')")
            << QStringLiteral("ALTER TABLE PARAMCTBL DROP CONSTRAINT sem_proibido")
            << QStringLiteral("Não foi possível gravar: o banco de dados recusou um valor por uma regra da tabela. Nada foi "
                              "gravado; confira os valores alterados.");
    }
    void refusalsTheDatabaseNames()
    {
        QFETCH(QString, make);
        QFETCH(QString, undo);
        QFETCH(QString, error);
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        QVERIFY(m_pg->psql(kDbName, make));
        {
            Client client(fx); // its database connection opens after the change
            QVERIFY(client.ready);
            QCOMPARE(RawClient::error(client.save(QStringLiteral("proibido"))), error);
        }
        QVERIFY(m_pg->psql(kDbName, undo));
        Client after(fx);
        QVERIFY(after.ready);
        QVERIFY(RawClient::ok(after.save(QStringLiteral("permitido"))));
    }
};

QTEST_MAIN(TestPgFaults)
#include "tst_pgfaults.moc"

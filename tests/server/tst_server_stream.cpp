// Results in parts on a connection driven without a socket (as the fuzz
// target drives it), against a real demo database: the parts a v2 connection
// hands its sender while it reads, none on v1, and a client that goes away
// in the middle, which stops the read, closes the connection and leaves no
// statement open on its database.

#include "server/auth.h"
#include "server/database.h"
#include "server/demo.h"
#include "server/login.h"
#include "server/registry.h"
#include "server/schema.h"
#include "server/server.h"

#include "protocol/messages.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

namespace {

const QString kPassword = QStringLiteral("senha-do-teste-0123");
const QByteArray kCall = proto::encodeCall(1, QStringLiteral("GetProduto"), {QStringLiteral("3")});

} // namespace

class TestServerStream : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    srv::ServerConfig m_cfg;
    std::unique_ptr<srv::login::Gate> m_gate;
    std::atomic<int> m_dbSessions{0};

    // A connection logged in with the version, its parts going to send; the
    // name of its own database connection in dbName.
    std::unique_ptr<srv::Connection> loggedIn(int version, srv::Connection::FrameSender send, QString *dbName = nullptr)
    {
        auto c = std::make_unique<srv::Connection>(-1, m_cfg, srv::Registry::standard(), srv::Shared{*m_gate, m_dbSessions, 8});
        c->setFrameSender(std::move(send));
        const QStringList before = QSqlDatabase::connectionNames();
        QByteArray reply;
        const QByteArray hello = QCborValue(proto::helloMessage(srv::kModuleParam, srv::demo::kAdminLogin, kPassword, version)).toCbor();
        if (!c->handle(hello, &reply) || !proto::decodeReply(reply).ok)
            return nullptr;
        for (const QString &name : QSqlDatabase::connectionNames())
            if (!before.contains(name) && dbName)
                *dbName = name;
        return c;
    }

    // The reply of a connection with no sender: the one frame of v1.
    proto::DataPacket whole()
    {
        const auto c = loggedIn(1, nullptr);
        QByteArray reply;
        c->handle(kCall, &reply);
        return proto::decodeReply(reply).result.value<proto::DataPacket>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        srv::auth::init();
        srv::prepareEngines();
        m_cfg.database = srv::DbUrl::parse(QStringLiteral("sqlite://") + m_dir.filePath(QStringLiteral("t.db")));
        m_cfg.replyChunkBytes = 1;
        {
            QSqlDatabase db = srv::openConnection(m_cfg.database, QString(), QStringLiteral("inicial"));
            srv::schema::migrate(db);
            srv::demo::populate(db, kPassword.toUtf8());
        }
        srv::closeConnection(QStringLiteral("inicial"));
        m_gate = std::make_unique<srv::login::Gate>(1, m_cfg.database, QString(), srv::login::ThrottleSettings::fromBase(0));
    }

    // v2 with chunks of one byte: the head and one part per row go to the
    // sender as they are read, the end is the reply; together they bring the
    // rows of the one-frame reply. v1 never uses the sender.
    void partsHandedOn()
    {
        QList<QByteArray> parts;
        const auto v2 = loggedIn(2, [&](const QByteArray &p) {
            parts << p;
            return true;
        });
        QVERIFY(v2);
        QByteArray last;
        QVERIFY(v2->handle(kCall, &last));
        proto::ReplyReader reader;
        for (const QByteArray &p : std::as_const(parts))
            QVERIFY(!reader.feed(p));
        QVERIFY(reader.feed(last));
        const proto::Reply r = reader.take();
        QVERIFY2(r.ok, qPrintable(r.error));
        const proto::DataPacket rows = r.result.value<proto::DataPacket>();
        QCOMPARE(rows, whole());
        QCOMPARE(parts.size(), rows.rows.size() + 1);

        bool used = false;
        const auto v1 = loggedIn(1, [&](const QByteArray &) { return used = true; });
        QVERIFY(v1);
        QVERIFY(v1->handle(kCall, &last));
        QVERIFY(!used);
        QCOMPARE(proto::decodeReply(last).result.value<proto::DataPacket>(), rows);
    }

    // The client gone at the head, at the first part, at the second: the
    // read stops there, no reply is left to send, the connection is to close,
    // and its database holds no statement still open.
    void clientGoneInTheMiddle_data()
    {
        QTest::addColumn<int>("goneAt"); // the frame the sender can no longer send, from 1 (the head)
        QTest::newRow("at the head") << 1;
        QTest::newRow("at the first part") << 2;
        QTest::newRow("at the second part") << 3;
    }
    void clientGoneInTheMiddle()
    {
        QFETCH(int, goneAt);
        int tried = 0;
        QString dbName;
        const auto c = loggedIn(2, [&](const QByteArray &) { return ++tried < goneAt; }, &dbName);
        QVERIFY(c);
        QVERIFY(!dbName.isEmpty());
        QByteArray reply;
        QVERIFY(!c->handle(kCall, &reply));
        QVERIFY(reply.isEmpty());
        QCOMPARE(tried, goneAt);
        sqlite3 *handle = srv::sqliteHandle(QSqlDatabase::database(dbName, false));
        QVERIFY(handle);
        QCOMPARE(sqlite3_next_stmt(handle, nullptr), nullptr);
    }
};

QTEST_GUILESS_MAIN(TestServerStream)
#include "tst_server_stream.moc"

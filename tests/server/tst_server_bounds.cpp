// What one connection may cost the server: frames before login are judged by
// their length and op alone, every wait has a deadline, and a client that
// reads nothing is dropped. Each deadline is set short for its own server;
// the tests wait on the outcome, never on a clock.

#include "rawclient.h"
#include "support/serverfixture.h"

#include <QtTest>
#include <memory>

namespace {

const QString kTooLarge = QStringLiteral("Mensagem excede o tamanho máximo permitido.");
const QString kNoHello = QStringLiteral("É preciso identificar-se (hello) antes de qualquer chamada.");
const QString kHelloLate = QStringLiteral("Tempo esgotado: a identificação (hello) não foi concluída em 1 s.");
const QString kFrameLate = QStringLiteral("Tempo esgotado: a mensagem não chegou inteira em 1 s.");
constexpr int kGenerousMs = 60000;

QByteArray lengthPrefix(quint32 n)
{
    QByteArray out(4, '\0');
    qToBigEndian(n, out.data());
    return out;
}

std::unique_ptr<ServerFixture> serverWith(const QStringList &args)
{
    ServerFixture::Options o;
    o.serverArgs = args;
    return std::make_unique<ServerFixture>(o);
}

// A client whose hello leaves with the connection itself (written before the
// connection is up), so no pause of the test's own can make it late.
bool loggedInAtOnce(RawClient &c, ServerFixture &fx)
{
    QCborMap hello{{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1},
                   {QStringLiteral("module"), QStringLiteral("Ger02900.rdmParamContabil")},
                   {QStringLiteral("user"), fx.login()}, {QStringLiteral("password"), fx.password()}};
    const QByteArray payload = QCborValue(hello).toCbor();
    c.socket().connectToHost(fx.host(), fx.port());
    c.socket().write(lengthPrefix(quint32(payload.size())) + payload);
    return c.socket().waitForConnected(kGenerousMs) && RawClient::ok(c.receive(kGenerousMs).toMap());
}

void verifyServes(ServerFixture &fx)
{
    RawClient c;
    QVERIFY(c.connectTo(fx.host(), fx.port()));
    QVERIFY(RawClient::ok(c.hello(fx.login(), fx.password())));
    const QCborMap r = c.call(QStringLiteral("GetParamCtbl"));
    QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
}

} // namespace

class TestServerBounds : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerFixture> m_fx; // default settings

private slots:
    void initTestCase()
    {
        m_fx = serverWith({});
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
    }
    void cleanupTestCase() { m_fx.reset(); }

    void preLoginFrameRefusedFromItsLength_data()
    {
        QTest::addColumn<quint32>("declared");
        QTest::newRow("just over 16 KiB") << quint32(16 * 1024 + 1);
        QTest::newRow("60 MiB") << quint32(60 * 1024 * 1024);
    }

    // Only the length and a few bytes are sent: the refusal comes without the
    // server waiting for, reading or setting aside the rest.
    void preLoginFrameRefusedFromItsLength()
    {
        QFETCH(quint32, declared);
        RawClient c;
        QVERIFY(c.connectTo(m_fx->host(), m_fx->port()));
        c.sendRaw(lengthPrefix(declared) + QByteArray("\xa5\x62op", 4));
        const QCborMap r = c.receive(kGenerousMs).toMap();
        QCOMPARE(RawClient::error(r), kTooLarge);
        QVERIFY(c.waitClosed());
        verifyServes(*m_fx);
    }

    // After login --max-frame holds again: a call of 100 KiB is answered.
    void largeFrameAfterLogin()
    {
        RawClient c;
        QVERIFY(c.connectTo(m_fx->host(), m_fx->port()));
        QVERIFY(RawClient::ok(c.hello(m_fx->login(), m_fx->password())));
        const QCborMap call{{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("id"), 1},
                            {QStringLiteral("method"), QStringLiteral("GetParamCtbl")}, {QStringLiteral("args"), QCborArray()},
                            {QStringLiteral("nota"), QString(100 * 1024, QLatin1Char('x'))}};
        c.send(call);
        const QCborMap r = c.receive(kGenerousMs).toMap();
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
    }

    // Before login a message whose op is not "hello" is refused for its op:
    // what follows, here a text said to be 4 GiB long, is never decoded.
    void nonHelloOpRefusedFirst()
    {
        RawClient c;
        QVERIFY(c.connectTo(m_fx->host(), m_fx->port()));
        const QByteArray op = QCborValue(QStringLiteral("call")).toCbor();
        c.sendBytes(QByteArray("\xa3\x62op", 4) + op + QByteArray("\x62id\x01\x61x\x7a\xff\xff\xff\xff", 11));
        const QCborMap r = c.receive(kGenerousMs).toMap();
        QCOMPARE(RawClient::error(r), kNoHello);
        QVERIFY(c.waitClosed());
    }

    // A connection that says nothing, or only part of its hello, is closed at
    // the hello deadline; one logged in at the same moment stays served.
    void helloDeadline_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("part of a hello") << lengthPrefix(80) + QByteArray("\xa5\x62op", 4);
    }

    void helloDeadline()
    {
        QFETCH(QByteArray, sent);
        auto fx = serverWith({QStringLiteral("--hello-timeout"), QStringLiteral("1")});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        RawClient loggedIn;
        QVERIFY(loggedInAtOnce(loggedIn, *fx));
        RawClient silent;
        QVERIFY(silent.connectTo(fx->host(), fx->port()));
        const quint16 port = silent.localPort();
        if (!sent.isEmpty())
            silent.sendRaw(sent);
        const QCborMap r = silent.receive(kGenerousMs).toMap();
        QCOMPARE(RawClient::error(r), kHelloLate);
        QVERIFY(silent.waitClosed());
        QVERIFY(RawClient::ok(loggedIn.call(QStringLiteral("GetParamCtbl"))));
        QTRY_VERIFY(fx->serverStderr().contains(QStringLiteral("ctb.server: conexão de 127.0.0.1:%1 encerrada: identificação (hello) "
                                                               "não concluída em 1 s").arg(port)));
    }

    // A frame begun must end within --frame-timeout, before login or after:
    // stalled, or trickling in a byte at a time (the deadline runs from its
    // first byte, so bytes arriving keep nothing alive).
    void frameDeadline_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<bool>("trickle");
        QTest::newRow("stalled after login") << true << false;
        QTest::newRow("trickling after login") << true << true;
        QTest::newRow("stalled before login") << false << false;
    }

    void frameDeadline()
    {
        QFETCH(bool, login);
        QFETCH(bool, trickle);
        auto fx = serverWith({QStringLiteral("--frame-timeout"), QStringLiteral("1")});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        RawClient c;
        QVERIFY(c.connectTo(fx->host(), fx->port()));
        if (login)
            QVERIFY(RawClient::ok(c.hello(fx->login(), fx->password())));
        c.sendRaw(lengthPrefix(10000) + QByteArray("\xa4\x62op", 4));
        QCborMap r;
        // Each round waits up to 250 ms for the reply before sending one byte
        // more: the 10,000 bytes could not arrive in under 40 minutes.
        const int rounds = trickle ? kGenerousMs / 250 : 1;
        for (int round = 0; round < rounds && r.isEmpty(); ++round) {
            r = c.receive(trickle ? 250 : kGenerousMs).toMap();
            if (trickle && r.isEmpty() && c.socket().state() == QAbstractSocket::ConnectedState)
                c.sendRaw(QByteArray("x"));
        }
        QCOMPARE(RawClient::error(r), kFrameLate);
        QVERIFY(c.waitClosed());
        QTRY_VERIFY_WITH_TIMEOUT(fx->serverStderr().contains(QStringLiteral("mensagem incompleta por mais de 1 s")), kGenerousMs);
        verifyServes(*fx);
    }

    // A logged-in connection without calls is closed at --idle-timeout, told
    // nothing (its next call finds it closed), and the log says so.
    void idleConnectionClosed()
    {
        auto fx = serverWith({QStringLiteral("--idle-timeout"), QStringLiteral("1")});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        RawClient c;
        QVERIFY(c.connectTo(fx->host(), fx->port()));
        QVERIFY(RawClient::ok(c.hello(fx->login(), fx->password())));
        QVERIFY(c.waitClosed(kGenerousMs));
        QVERIFY(!c.receive(0).isMap());
        QTRY_VERIFY_WITH_TIMEOUT(fx->serverStderr().contains(QStringLiteral("conexão ociosa do operador \"admin\" de 127.0.0.1:")),
                                 kGenerousMs);
        QVERIFY(fx->serverStderr().contains(QStringLiteral("encerrada após 1 s sem chamadas")));
        verifyServes(*fx);
    }

    // Large Get calls sent one after another with no reply read: past the
    // output bound the connection is read no further and is dropped once it
    // takes nothing; a client that reads gets the same large reply in full.
    void neverReadingClientDropped()
    {
        constexpr int kProducts = 5000;
        ServerFixture::Options o;
        o.start = false;
        o.serverArgs = {QStringLiteral("--max-output"), QStringLiteral("65536"), QStringLiteral("--write-timeout"), QStringLiteral("1")};
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const ServerFixture::Result seeded = fx.seedProducts(kProducts);
        QVERIFY2(seeded.exitCode == 0, qPrintable(seeded.output));
        QVERIFY2(fx.start(), qPrintable(fx.errorString()));

        RawClient deaf;
        QVERIFY(deaf.connectTo(fx.host(), fx.port()));
        QVERIFY(RawClient::ok(deaf.hello(fx.login(), fx.password())));
        const QByteArray call = QCborValue(QCborMap{{QStringLiteral("op"), QStringLiteral("call")},
                                                    {QStringLiteral("id"), 1},
                                                    {QStringLiteral("method"), QStringLiteral("GetProduto")},
                                                    {QStringLiteral("args"), QCborArray{QStringLiteral("3")}}})
                                    .toCbor();
        const QByteArray framed = lengthPrefix(quint32(call.size())) + call;
        // This side reads no more than its small buffer while the test waits
        // (the wait runs the event loop); the calls are written without
        // waiting, and once the server stops reading the rest stays here.
        deaf.socket().setReadBufferSize(4096);
        for (int i = 0; i < 100; ++i)
            deaf.socket().write(framed);
        deaf.socket().flush();
        QTRY_VERIFY_WITH_TIMEOUT(fx.serverStderr().contains(QStringLiteral("o cliente não lê as respostas")), kGenerousMs);

        RawClient reader;
        QVERIFY(reader.connectTo(fx.host(), fx.port()));
        QVERIFY(RawClient::ok(reader.hello(fx.login(), fx.password())));
        const QCborMap r = reader.call(QStringLiteral("GetProduto"), {QStringLiteral("3")});
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        QVERIFY(r.value(QStringLiteral("result")).toMap().value(QStringLiteral("rows")).toArray().size() >= kProducts); // the demo's own too
    }
};

QTEST_GUILESS_MAIN(TestServerBounds)
#include "tst_server_bounds.moc"

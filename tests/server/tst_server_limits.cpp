// Connections beyond what the server may serve at once, against a real
// ctbserver started under a low descriptor limit: the extra ones are refused
// with a clear reply and the server keeps serving.

#include "rawclient.h"
#include "support/serverfixture.h"

#include <QtTest>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

const QString kBusy = QStringLiteral("Servidor ocupado: o limite de conexões simultâneas foi atingido. Tente novamente mais tarde.");
const QString kNoHello = QStringLiteral("É preciso identificar-se (hello) antes de qualquer chamada.");

// The server inherits this process's limit; the test itself goes back to its
// own limit once the server runs.
class LowDescriptorLimit {
public:
    explicit LowDescriptorLimit(rlim_t soft)
    {
        m_ok = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        rlimit low = m_saved;
        low.rlim_cur = soft;
        m_ok = m_ok && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    }
    ~LowDescriptorLimit() { restore(); }
    void restore()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
        m_ok = false;
    }
    bool ok() const { return m_ok; }
    rlim_t saved() const { return m_saved.rlim_cur; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

private slots:
    void floodBeyondTheLimit_data()
    {
        QTest::addColumn<int>("cap"); // 0: the default, from the descriptor limit
        QTest::newRow("--max-connections 20") << 20;
        QTest::newRow("from the descriptor limit") << 0;
    }

    // 600 connections held open at once against 256 descriptors: before the
    // limit existed the server ran out of descriptors and aborted.
    void floodBeyondTheLimit()
    {
        QFETCH(int, cap);
        constexpr int kFlood = 600;
        std::unique_ptr<ServerFixture> fx;
        {
            LowDescriptorLimit low(256);
            QVERIFY(low.ok());
            if (low.saved() < kFlood + 128)
                QSKIP("the test process needs more descriptors than the flood");
            ServerFixture::Options o;
            // The flood stays silent for as long as the test runs: no hello deadline closes it.
            o.serverArgs = {QStringLiteral("--hello-timeout"), QStringLiteral("3600")};
            if (cap)
                o.serverArgs << QStringLiteral("--max-connections") << QString::number(cap);
            fx = std::make_unique<ServerFixture>(o);
        }
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));

        RawClient normal;
        QVERIFY(normal.connectTo(fx->host(), fx->port()));
        QVERIFY(RawClient::ok(normal.hello(fx->login(), fx->password())));

        // From many addresses (two or three connections each, within every
        // address's share), as many machines would.
        std::vector<std::unique_ptr<RawClient>> flood;
        for (int i = 0; i < kFlood; ++i) {
            flood.push_back(std::make_unique<RawClient>());
            QVERIFY2(flood.back()->connectFrom(QStringLiteral("127.0.0.%1").arg(2 + i % 250), fx->host(), fx->port()),
                     qPrintable(QString::number(i)));
        }
        // Beyond the cap each one is refused, or makes room by having the
        // silent connection waiting longest closed (a few at a time): the
        // server never holds more than the cap, whatever comes.
        // (One /24: near the cap it shares one address's bound, refused so too.)
        const QStringList refusals{kBusy, QStringLiteral("Servidor ocupado: conexões demais a partir deste endereço. Tente novamente mais tarde.")};
        QStringList otherReplies;
        const auto stillOpen = [&] {
            int open = 0;
            for (const auto &c : flood) {
                const QCborValue r = c->receive(1);
                if (r.isMap() && !refusals.contains(RawClient::error(r.toMap())))
                    otherReplies << RawClient::error(r.toMap());
                open += c->isOpen();
            }
            return open;
        };
        const int most = (cap ? cap : 28) - 1; // the normal client holds one; 28 under 256 descriptors
        QTRY_VERIFY_WITH_TIMEOUT(stillOpen() <= most, 30000);
        QCOMPARE(otherReplies, QStringList());
        // The silent ones were closed to make room before the logged-in one.
        QCOMPARE(RawClient::ok(normal.call(QStringLiteral("GetParamCtbl"))), true);
        for (const auto &c : flood)
            if (c->isOpen())
                QCOMPARE(RawClient::error(c->call(QStringLiteral("GetParamCtbl"))), kNoHello);
        // A new client is served at once: room is made for it if need be.
        RawClient fresh;
        QVERIFY(fresh.connectTo(fx->host(), fx->port()));
        QVERIFY(RawClient::ok(fresh.hello(fx->login(), fx->password())));
        QVERIFY(RawClient::ok(fresh.call(QStringLiteral("GetParamCtbl"))));
        QVERIFY(!fx->serverStderr().contains(QStringLiteral("Too many open files")));
    }

    // A cap above what the descriptors allow is brought down to it: the
    // server aborted (a connection's thread found no descriptor) instead.
    void capWithinTheDescriptors()
    {
        std::unique_ptr<ServerFixture> fx;
        {
            LowDescriptorLimit low(128);
            QVERIFY(low.ok());
            ServerFixture::Options o;
            o.serverArgs = {QStringLiteral("--max-connections"), QStringLiteral("200"), QStringLiteral("--hello-timeout"),
                            QStringLiteral("3600")};
            fx = std::make_unique<ServerFixture>(o);
        }
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        QTRY_VERIFY(fx->serverStderr().contains(QStringLiteral("--max-connections 200 excede o que o limite de descritores do "
                                                               "processo permite; atendidas até 12 conexões")));
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 100; ++i) { // more than the 128 descriptors hold
            held.push_back(std::make_unique<RawClient>());
            QVERIFY(held.back()->connectFrom(QStringLiteral("127.%1.0.1").arg(10 + i), fx->host(), fx->port()));
        }
        // Up, and serving (room is made a few connections at a time, so a try
        // right after the flood may still find the server full).
        std::unique_ptr<RawClient> normal;
        const auto served = [&] {
            normal = std::make_unique<RawClient>();
            return normal->connectFrom(QStringLiteral("127.200.0.1"), fx->host(), fx->port())
                   && RawClient::ok(normal->hello(fx->login(), fx->password()));
        };
        QTRY_VERIFY(served());
        QVERIFY(RawClient::ok(normal->call(QStringLiteral("GetParamCtbl"))));
        QVERIFY(!fx->serverStderr().contains(QStringLiteral("Too many open files")));
    }

    // The shares of four slots: one connection without a login per address,
    // two per operator, and a full server closes the connection waiting
    // longest (one without a login first) instead of refusing the new one.
    void sharesOfTheSlots()
    {
        ServerFixture::Options o;
        o.serverArgs = {QStringLiteral("--max-connections"), QStringLiteral("4"), QStringLiteral("--login-delay"), QStringLiteral("0")};
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const auto loggedIn = [&](RawClient &c, const char *from) {
            return c.connectFrom(QString::fromLatin1(from), fx.host(), fx.port()) && RawClient::ok(c.hello(fx.login(), fx.password()));
        };
        RawClient first, second, third;
        QVERIFY(loggedIn(first, "127.2.0.1"));
        QVERIFY(loggedIn(second, "127.3.0.1"));
        QVERIFY(RawClient::ok(second.call(QStringLiteral("GetParamCtbl"))));
        // A third login of the operator: its connection idle the longest goes.
        QVERIFY(loggedIn(third, "127.4.0.1"));
        QVERIFY(first.waitClosed());
        QVERIFY(RawClient::ok(second.call(QStringLiteral("GetParamCtbl"))));

        // One address, one connection before login (each client here on a
        // network of its own: near the cap a network shares an address's bound).
        RawClient silent, again;
        QVERIFY(silent.connectFrom(QStringLiteral("127.5.0.1"), fx.host(), fx.port()));
        QVERIFY(again.connectFrom(QStringLiteral("127.5.0.1"), fx.host(), fx.port()));
        QCOMPARE(RawClient::error(again.receive().toMap()),
                 QStringLiteral("Servidor ocupado: conexões demais a partir deste endereço. Tente novamente mais tarde."));
        QVERIFY(again.waitClosed());

        // Full (second, third, silent and one more): the silent one waiting
        // longest makes room for the next, the logged-in ones stay.
        RawClient fourth, fifth;
        QVERIFY(fourth.connectFrom(QStringLiteral("127.6.0.1"), fx.host(), fx.port()));
        QVERIFY(fifth.connectFrom(QStringLiteral("127.7.0.1"), fx.host(), fx.port()));
        QVERIFY(silent.waitClosed());
        QCOMPARE(RawClient::error(fifth.call(QStringLiteral("GetParamCtbl"))), kNoHello); // admitted: it is answered
        QVERIFY(RawClient::ok(second.call(QStringLiteral("GetParamCtbl"))));
        QVERIFY(RawClient::ok(third.call(QStringLiteral("GetParamCtbl"))));
        QTRY_VERIFY2(fx.serverStderr().contains(QStringLiteral("sem identificação de 127.5.0.1 encerrada: limite de conexões atingido")), qPrintable(fx.serverStderr()));
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"

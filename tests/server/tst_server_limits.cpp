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

        std::vector<std::unique_ptr<RawClient>> flood;
        for (int i = 0; i < kFlood; ++i) {
            flood.push_back(std::make_unique<RawClient>());
            QVERIFY2(flood.back()->connectTo(fx->host(), fx->port()), qPrintable(QString::number(i)));
        }
        // Accepted in the order they came: with a known cap the first cap - 1
        // (the normal client holds one) are served, every later one refused.
        // With the default only the last is known to be beyond it.
        const int from = cap ? cap - 1 : kFlood - 1;
        for (int i = from; i < kFlood; ++i) {
            const QCborMap r = flood[i]->receive().toMap();
            QCOMPARE(RawClient::error(r), kBusy);
            QVERIFY(flood[i]->waitClosed());
        }
        QCOMPARE(RawClient::ok(normal.call(QStringLiteral("GetParamCtbl"))), true);
        if (!cap)
            return;
        for (int i = 0; i < from; ++i) {
            QCOMPARE(RawClient::error(flood[i]->call(QStringLiteral("GetParamCtbl"))), kNoHello);
            QVERIFY(flood[i]->waitClosed());
        }
        // Their slots are free again once they are closed.
        RawClient fresh;
        QVERIFY(fresh.connectTo(fx->host(), fx->port()));
        QVERIFY(RawClient::ok(fresh.hello(fx->login(), fx->password())));
        QVERIFY(RawClient::ok(fresh.call(QStringLiteral("GetParamCtbl"))));
        QVERIFY(!fx->serverStderr().contains(QStringLiteral("Too many open files")));
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"

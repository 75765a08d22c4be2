// The login throttle on a clock of its own: how the delay after failed logins
// grows, is capped, is forgotten and is cleared, that parallel attempts from
// one address are spaced, and that no attacker can keep an operator out. And
// what of a database error reaches the log.

#include "server/log.h"
#include "server/login.h"

#include <QHostAddress>
#include <QtTest>

using srv::login::Throttle;
using srv::login::ThrottleSettings;

namespace {

// A throttle with the default settings (250 ms doubled up to 4 s, one failure
// forgotten per minute, a queue of 16 s per address) and a clock the test moves.
struct Fixture {
    qint64 now = 1'000'000;
    Throttle throttle{ThrottleSettings{}, [this] { return now; }};

    // One attempt that waits as told and fails; returns the wait it was given.
    qint64 failOnce(const QString &login, const QString &address, qint64 *nextDelay = nullptr)
    {
        const Throttle::Admission a = throttle.admit(login, address);
        if (a.refused)
            return -1;
        now += a.waitMs;
        const qint64 d = throttle.failed(login, address);
        if (nextDelay)
            *nextDelay = d;
        return a.waitMs;
    }
};

const QString kAna = QStringLiteral("ana");
const QString kHome = QStringLiteral("10.0.0.7");
const QString kAttacker = QStringLiteral("203.0.113.9");

} // namespace

class TestLoginThrottle : public QObject {
    Q_OBJECT

private slots:
    // One attempt after another, each as soon as it may: the wait doubles from
    // 250 ms and stops at 4 s.
    void delayDoublesUpToTheCap()
    {
        Fixture f;
        QList<qint64> waits, delays;
        for (int i = 0; i < 8; ++i) {
            qint64 d = 0;
            waits << f.failOnce(kAna, kHome, &d);
            delays << d;
        }
        QCOMPARE(waits, (QList<qint64>{0, 250, 500, 1000, 2000, 4000, 4000, 4000}));
        QCOMPARE(delays, (QList<qint64>{250, 500, 1000, 2000, 4000, 4000, 4000, 4000}));
    }

    // Time already passed since the failure counts towards the wait.
    void waitIsWhatIsLeftOfTheDelay()
    {
        Fixture f;
        f.failOnce(kAna, kHome);
        f.failOnce(kAna, kHome); // delay now 500 ms
        f.now += 300;
        QCOMPARE(f.throttle.admit(kAna, kHome).waitMs, qint64(200));
    }

    // Five failures (delay 4 s), then a pause: one failure is forgotten per
    // minute without another.
    void failuresForgottenOverTime_data()
    {
        QTest::addColumn<qint64>("pauseMs");
        QTest::addColumn<qint64>("nextDelay"); // after one more failure
        QTest::newRow("no pause: still capped") << qint64(0) << qint64(4000);
        QTest::newRow("59 s: nothing forgotten yet") << qint64(59'000) << qint64(4000);
        QTest::newRow("1 min: 4 left, a 5th") << qint64(60'000) << qint64(4000);
        QTest::newRow("2 min: 3 left, a 4th") << qint64(120'000) << qint64(2000);
        QTest::newRow("3 min 59 s: 2 left, a 3rd") << qint64(239'000) << qint64(1000);
        QTest::newRow("4 min: 1 left, a 2nd") << qint64(240'000) << qint64(500);
        QTest::newRow("5 min: all forgotten") << qint64(300'000) << qint64(250);
        QTest::newRow("an hour") << qint64(3'600'000) << qint64(250);
    }
    void failuresForgottenOverTime()
    {
        QFETCH(qint64, pauseMs);
        QFETCH(qint64, nextDelay);
        Fixture f;
        for (int i = 0; i < 5; ++i)
            f.failOnce(kAna, kHome);
        f.now += pauseMs;
        qint64 d = 0;
        f.failOnce(kAna, kHome, &d);
        QCOMPARE(d, nextDelay);
    }

    // A good password clears what the address and the login had gathered.
    void successClears()
    {
        Fixture f;
        for (int i = 0; i < 5; ++i)
            f.failOnce(kAna, kHome);
        f.now += f.throttle.admit(kAna, kHome).waitMs;
        f.throttle.succeeded(kAna, kHome);
        qint64 d = 0;
        QCOMPARE(f.failOnce(kAna, kHome, &d), qint64(0));
        QCOMPARE(d, qint64(250));
        // Another login from that address, and that login from elsewhere, start clean too.
        f.now += 250;
        f.throttle.succeeded(kAna, kHome);
        QCOMPARE(f.failOnce(QStringLiteral("bia"), kHome), qint64(0));
        QCOMPARE(f.failOnce(kAna, kAttacker), qint64(0));
    }

    // Failures count per login and per address: a new login from a guessing
    // address waits as that address does, a clean login from a clean address
    // does not wait at all.
    void countedPerLoginAndPerAddress()
    {
        Fixture f;
        for (int i = 0; i < 3; ++i)
            f.failOnce(kAna, kAttacker); // delay 1 s on both
        QCOMPARE(f.throttle.admit(QStringLiteral("bia"), kAttacker).waitMs, qint64(1000));
        QCOMPARE(f.throttle.admit(kAna, kHome).waitMs, qint64(1000));
        QCOMPARE(f.throttle.admit(QStringLiteral("bia"), kHome).waitMs, qint64(0));
    }

    // Many attempts from one address at the same moment are checked one per
    // delay; once they are booked 16 s ahead, more are refused unchecked and
    // book nothing.
    void parallelAttemptsFromOneAddressAreSpaced()
    {
        Fixture f;
        for (int i = 0; i < 5; ++i)
            f.failOnce(QStringLiteral("u%1").arg(i), kAttacker); // address delay 4 s
        QList<qint64> waits;
        for (int i = 0; i < 6; ++i) {
            const Throttle::Admission a = f.throttle.admit(QStringLiteral("v%1").arg(i), kAttacker);
            waits << (a.refused ? -1 : a.waitMs);
        }
        QCOMPARE(waits, (QList<qint64>{4000, 8000, 12000, 16000, -1, -1}));
        f.now += 4000;
        QCOMPARE(f.throttle.admit(QStringLiteral("w"), kAttacker).waitMs, qint64(16000));
    }

    // However many failures an attacker makes for an operator, from however
    // many parallel connections, the operator from an address of its own
    // waits at most the cap and is always checked: a slow-down, no lockout.
    void noLockoutOfTheOperator()
    {
        Fixture f;
        for (int i = 0; i < 200; ++i) {
            const QString from = QStringLiteral("198.51.100.%1").arg(i % 50);
            if (!f.throttle.admit(kAna, from).refused)
                f.throttle.failed(kAna, from);
            f.now += 10;
        }
        const Throttle::Admission real = f.throttle.admit(kAna, kHome);
        QVERIFY(!real.refused);
        QVERIFY2(real.waitMs <= 4000, qPrintable(QString::number(real.waitMs)));
        f.now += real.waitMs;
        f.throttle.succeeded(kAna, kHome);
        QCOMPARE(f.throttle.admit(kAna, kHome).waitMs, qint64(0));
    }

    // A delay of 0 turns the throttle off.
    void zeroBaseNeverWaits()
    {
        qint64 now = 0;
        Throttle t(ThrottleSettings::fromBase(0), [&now] { return now; });
        for (int i = 0; i < 10; ++i) {
            const Throttle::Admission a = t.admit(kAna, kHome);
            QVERIFY(!a.refused);
            QCOMPARE(a.waitMs, qint64(0));
            QCOMPARE(t.failed(kAna, kHome), qint64(0));
        }
    }

    // Memory stays bounded when every attempt names a new login: the oldest
    // are forgotten, the address still counts every failure.
    void manyLoginsKeepTheAddressCounted()
    {
        qint64 now = 0;
        ThrottleSettings s;
        s.maxTracked = 8;
        Throttle t(s, [&now] { return now; });
        for (int i = 0; i < 100; ++i) {
            const Throttle::Admission a = t.admit(QStringLiteral("x%1").arg(i), kAttacker);
            if (a.refused)
                break;
            now += a.waitMs;
            t.failed(QStringLiteral("x%1").arg(i), kAttacker);
        }
        QCOMPARE(t.admit(QStringLiteral("novo"), kAttacker).waitMs, qint64(4000));
    }

    // IPv6 clients count by their /64 (one subscriber holds all of it).
    void addressKeys_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::newRow("IPv4") << "192.0.2.1" << "192.0.2.1";
        QTest::newRow("IPv4 mapped in IPv6") << "::ffff:192.0.2.1" << "192.0.2.1";
        QTest::newRow("IPv6") << "2001:db8:1:2:aaaa:bbbb:cccc:dddd" << "2001:db8:1:2::/64";
        QTest::newRow("IPv6, same /64") << "2001:db8:1:2::1" << "2001:db8:1:2::/64";
        QTest::newRow("IPv6 loopback") << "::1" << "::/64";
    }
    void addressKeys()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QCOMPARE(srv::login::addressKey(QHostAddress(address)), key);
    }

    // A driver's error goes to the log on one line and without the values
    // PostgreSQL quotes from the row.
    void databaseDetailForTheLog_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("logged");
        QTest::newRow("SQLite") << "UNIQUE constraint failed: FORNECEDOR.CDFORNECEDOR Unable to fetch row [INSERT INTO FORNECEDOR ...]"
                                << "UNIQUE constraint failed: FORNECEDOR.CDFORNECEDOR Unable to fetch row [INSERT INTO FORNECEDOR ...]";
        QTest::newRow("PostgreSQL key") << "ERROR:  duplicate key value violates unique constraint \"fornecedor_pkey\"\n"
                                           "DETAIL:  Key (cdfornecedor)=(000123) already exists.\n"
                                           "(23505) QPSQL: Unable to create query [INSERT INTO FORNECEDOR ...]"
                                        << "ERROR: duplicate key value violates unique constraint \\\"fornecedor_pkey\\\" "
                                           "(23505) QPSQL: Unable to create query [INSERT INTO FORNECEDOR ...]";
        QTest::newRow("PostgreSQL row") << "ERROR:  new row violates check constraint \"ck\"\nDETAIL:  Failing row contains (1, segredo).\n(23514)"
                                        << "ERROR: new row violates check constraint \\\"ck\\\" (23514)";
        // A client's text quoted in the error cannot start a line of its own.
        QTest::newRow("control characters") << "no such column: a\u001bb\r\nctbserver: forjada"
                                            << "no such column: a\\u001bb ctbserver: forjada";
    }
    void databaseDetailForTheLog()
    {
        QFETCH(QString, detail);
        QFETCH(QString, logged);
        QCOMPARE(srv::log::detailForLog(detail), logged);
    }
};

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "tst_login_units.moc"

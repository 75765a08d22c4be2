// The login path of a real ctbserver: refused logins slow further ones down
// (the log says by how much), passwords are checked before a database
// connection is taken and the number of those is bounded, parallel logins
// through a single password worker all get their answer, and the log follows
// its pattern with address and operator on every login and save.

#include "rawclient.h"
#include "support/serverfixture.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <vector>

using namespace proto;

namespace {

const QString kBadLogin = QStringLiteral("Operador ou senha inválidos.");
const QString kDbBusy = QStringLiteral("Servidor ocupado: o limite de conexões com o banco de dados foi atingido. Tente novamente mais tarde.");

std::unique_ptr<ServerFixture> startServer(const QStringList &args)
{
    ServerFixture::Options o;
    o.serverArgs = args;
    return std::make_unique<ServerFixture>(o);
}

// The reply to one hello on a connection of its own.
QCborMap helloOnce(ServerFixture &fx, const QString &user, const QString &password)
{
    RawClient c;
    if (!c.connectTo(fx.host(), fx.port()))
        return {};
    return c.hello(user, password);
}

// Lines of the server's log that match re, each as its first capture.
QStringList logged(ServerFixture &fx, const QRegularExpression &re)
{
    QStringList out;
    for (const QString &line : fx.serverStderr().split(QLatin1Char('\n')))
        if (const auto m = re.match(line); m.hasMatch())
            out << m.captured(1);
    return out;
}

} // namespace

class TestServerLogin : public QObject {
    Q_OBJECT

private slots:
    // Each wrong password doubles the wait of the next attempt, up to 16
    // times the base; the refusal line carries the address and the new wait.
    // A good password from the address clears it.
    void refusalsDelayFurtherAttempts()
    {
        auto fx = startServer({QStringLiteral("--login-delay"), QStringLiteral("20")});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        const QRegularExpression refused(QStringLiteral(
            "ctb\\.login: acesso recusado para o operador \"admin\" de 127\\.0\\.0\\.1:\\d+: senha ou operador inválidos; "
            "novas tentativas aguardam (\\d+) ms$"));
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(RawClient::error(helloOnce(*fx, fx->login(), QStringLiteral("errada-%1").arg(i))), kBadLogin);
            QTRY_COMPARE(logged(*fx, refused).size(), i + 1);
        }
        QCOMPARE(logged(*fx, refused), (QStringList{"20", "40", "80", "160", "320", "320"}));

        QVERIFY(RawClient::ok(helloOnce(*fx, fx->login(), fx->password())));
        QTRY_COMPARE(logged(*fx, QRegularExpression(QStringLiteral(
                                  "ctb\\.login: (acesso concedido ao operador \"admin\" de 127\\.0\\.0\\.1:\\d+) \\(Ger02900\\.rdmParamContabil\\)$")))
                         .size(),
                     1);
        QCOMPARE(RawClient::error(helloOnce(*fx, fx->login(), QStringLiteral("errada"))), kBadLogin);
        QTRY_COMPARE(logged(*fx, refused).size(), 7);
        QCOMPARE(logged(*fx, refused).last(), QStringLiteral("20"));
    }

    // With room for one client's database connection (two in all, one for
    // the password worker): a second good password is refused as busy, a
    // wrong one is still told it is wrong, since the password is checked
    // before any database connection of its own is taken. The slot is free
    // again once the first client leaves.
    void databaseConnectionsBounded()
    {
        auto fx = startServer({QStringLiteral("--max-db-connections"), QStringLiteral("2"),
                               QStringLiteral("--max-logins-at-once"), QStringLiteral("1"),
                               QStringLiteral("--login-delay"), QStringLiteral("0")});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        auto first = std::make_unique<RawClient>();
        QVERIFY(first->connectTo(fx->host(), fx->port()));
        QVERIFY(RawClient::ok(first->hello(fx->login(), fx->password())));

        QCOMPARE(RawClient::error(helloOnce(*fx, fx->login(), fx->password())), kDbBusy);
        QCOMPARE(RawClient::error(helloOnce(*fx, fx->login(), QStringLiteral("errada"))), kBadLogin);
        QCOMPARE(RawClient::error(helloOnce(*fx, QStringLiteral("ninguem"), fx->password())), kBadLogin);
        QVERIFY(RawClient::ok(first->call(QStringLiteral("GetParamCtbl"))));
        QTRY_VERIFY(fx->serverStderr().contains(QStringLiteral(
            "limite de 2 conexões com o banco de dados atingido; acesso do operador \"admin\" de 127.0.0.1:")));

        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(RawClient::ok(helloOnce(*fx, fx->login(), fx->password())), 30000);
    }

    // One login guessed from many addresses at once: its passwords are
    // checked one at a time, each after the login's delay, so the attempts
    // beyond a few waiting are refused unchecked (they were all checked in
    // parallel, each address waiting only for itself).
    void oneLoginCheckedOneAtATime()
    {
        auto fx = startServer({QStringLiteral("--login-delay"), QStringLiteral("2000")});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        constexpr int kAddresses = 20;
        const auto from = [](int i) { return QStringLiteral("127.0.0.%1").arg(10 + i); };
        // Each address has failed once already (another login each: the
        // target login's own delay starts at nothing).
        for (int i = 0; i < kAddresses; ++i) {
            RawClient c;
            QVERIFY(c.connectFrom(from(i), fx->host(), fx->port()));
            QCOMPARE(RawClient::error(c.hello(QStringLiteral("x%1").arg(i), QStringLiteral("errada"))), kBadLogin);
        }
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < kAddresses; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            QVERIFY(clients.back()->connectFrom(from(i), fx->host(), fx->port()));
            QCborMap m;
            m.insert(QStringLiteral("op"), QStringLiteral("hello"));
            m.insert(QStringLiteral("v"), 1);
            m.insert(QStringLiteral("module"), QStringLiteral("Ger02900.rdmParamContabil"));
            m.insert(QStringLiteral("user"), fx->login());
            m.insert(QStringLiteral("password"), QStringLiteral("errada"));
            clients.back()->send(m);
        }
        QList<QString> answers(kAddresses);
        const auto refusedUnchecked = [&] {
            int n = 0;
            for (int i = 0; i < kAddresses; ++i) {
                if (answers[i].isEmpty()) {
                    const QCborValue r = clients[i]->receive(10);
                    if (r.isMap())
                        answers[i] = RawClient::error(r.toMap());
                }
                n += answers[i].startsWith(QStringLiteral("Muitas tentativas"));
            }
            return n;
        };
        // One in hand and eight in line at most: the other eleven refused.
        QTRY_VERIFY_WITH_TIMEOUT(refusedUnchecked() >= kAddresses - 9, 60000);
    }

    // A hello waiting for its login's turn holds a slot; once its client has
    // closed, the wait ends and the slot is free again, long before the
    // login's turn would come (a minute).
    void helloLeftWhileWaitingFreesItsSlot()
    {
        auto fx = startServer({QStringLiteral("--login-delay"), QStringLiteral("60000"), QStringLiteral("--max-connections"),
                               QStringLiteral("4")});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        // A wrong password makes the login's next check wait a minute.
        RawClient first;
        QVERIFY(first.connectFrom(QStringLiteral("127.9.0.1"), fx->host(), fx->port()));
        QCOMPARE(RawClient::error(first.hello(fx->login(), QStringLiteral("errada"))), kBadLogin);
        QVERIFY(first.waitClosed()); // its slot is released before the close
        // Every slot taken by a hello of that login, each from a network of
        // its own (a network's bound applies near the cap).
        std::vector<std::unique_ptr<RawClient>> waiting;
        for (int i = 0; i < 4; ++i) {
            waiting.push_back(std::make_unique<RawClient>());
            QVERIFY(waiting.back()->connectFrom(QStringLiteral("127.%1.0.1").arg(10 + i), fx->host(), fx->port()));
            QCborMap m;
            m.insert(QStringLiteral("op"), QStringLiteral("hello"));
            m.insert(QStringLiteral("v"), 1);
            m.insert(QStringLiteral("module"), QStringLiteral("Ger02900.rdmParamContabil"));
            m.insert(QStringLiteral("user"), fx->login());
            m.insert(QStringLiteral("password"), fx->password());
            waiting.back()->send(m);
        }
        for (auto &c : waiting)
            c->close();
        // Each wait ends, logged, where it used to last until the login's turn.
        const QRegularExpression left(QStringLiteral(
            "ctb\\.login: conexão de (127\\.1[0-3]\\.0\\.1):\\d+ encerrada: o cliente desconectou enquanto a identificação "
            "aguardava a vez do login$"));
        QTRY_COMPARE_WITH_TIMEOUT(logged(*fx, left).size(), 4, 30000);
        const QStringList from = logged(*fx, left);
        QCOMPARE(QSet<QString>(from.begin(), from.end()).size(), 4);
        // The slots are free: a new client is answered, not told the server
        // is full (each try a login and an address of its own, which no
        // failure delays).
        int next = 100;
        const auto freshReply = [&] {
            RawClient c;
            if (!c.connectFrom(QStringLiteral("127.%1.0.1").arg(next), fx->host(), fx->port()))
                return QString();
            return RawClient::error(c.hello(QStringLiteral("ninguem%1").arg(next++), QStringLiteral("x")));
        };
        QTRY_COMPARE(freshReply(), kBadLogin);
    }

    // Many logins at once through a single password worker: every one gets
    // its own answer, right or wrong.
    void parallelLoginsThroughOneWorker()
    {
        auto fx = startServer({QStringLiteral("--max-logins-at-once"), QStringLiteral("1"),
                               QStringLiteral("--login-delay"), QStringLiteral("0")});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        constexpr int kClients = 12;
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            QVERIFY(clients.back()->connectTo(fx->host(), fx->port()));
        }
        for (int i = 0; i < kClients; ++i) {
            QCborMap m;
            m.insert(QStringLiteral("op"), QStringLiteral("hello"));
            m.insert(QStringLiteral("v"), 1);
            m.insert(QStringLiteral("module"), QStringLiteral("Ger02900.rdmParamContabil"));
            m.insert(QStringLiteral("user"), fx->login());
            m.insert(QStringLiteral("password"), i % 2 ? fx->password() : QStringLiteral("errada"));
            clients[i]->send(m);
        }
        for (int i = 0; i < kClients; ++i) {
            const QCborMap r = clients[i]->receive().toMap();
            if (i % 2) {
                QVERIFY2(RawClient::ok(r), qPrintable(QString::number(i) + RawClient::error(r)));
                QVERIFY(RawClient::ok(clients[i]->call(QStringLiteral("GetParamCtbl"))));
            } else {
                QCOMPARE(RawClient::error(r), kBadLogin);
            }
        }
    }

    // Settings out of range stop the server before it listens, saying why.
    void badSettingsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no worker") << QStringList{"--max-logins-at-once", "0"}
                                   << "--max-logins-at-once deve ser um número entre 1 e 64.";
        QTest::newRow("negative delay") << QStringList{"--login-delay", "-1"} << "--login-delay deve ser um número entre 0 e 60000.";
        QTest::newRow("no room beside the workers")
            << QStringList{"--max-logins-at-once", "4", "--max-db-connections", "4"}
            << "--max-db-connections deve ser maior que o número de verificações de senha ao mesmo tempo (4), que têm conexões próprias.";
    }
    void badSettingsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const ServerFixture::Result r = fx.runTool(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.output.contains(message), qPrintable(r.output));
        QVERIFY(!r.output.contains(QStringLiteral("escutando em")));
    }

    // Every line follows the pattern (time, level, category); a login
    // accepted, a save and a save refused each name the operator and the
    // address; no password or hash reaches the log.
    void logFollowsThePattern()
    {
        auto fx = startServer({});
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        const QString clerk = QStringLiteral("faturista");
        const QString clerkPassword = QStringLiteral("senha-do-faturista-9");
        QVERIFY2(fx->addOperator(clerk, QStringLiteral("03"), false, clerkPassword), qPrintable(fx->errorString()));

        RawClient admin;
        QVERIFY(admin.connectTo(fx->host(), fx->port()));
        QVERIFY(RawClient::ok(admin.hello(fx->login(), fx->password())));
        const DataPacket p = packetFromCbor(admin.call(QStringLiteral("GetParamCtbl")).value(QStringLiteral("result")));
        QCOMPARE(p.rows.size(), 1);
        const Delta unchanged{p.fields, {DeltaRow{RowStatus::Modified, p.rows.at(0), p.rows.at(0)}}};
        const QCborMap saved = admin.call(QStringLiteral("SetParamCtbl"), QCborArray({deltaToCbor(unchanged)}));
        QVERIFY2(RawClient::ok(saved), qPrintable(RawClient::error(saved)));

        // A column name of the client's, quoted in the refusal, stays inside its line.
        Delta forging = unchanged;
        forging.fields << FieldDesc{QStringLiteral("X\nctbserver: forjada"), FieldType::String, 10};
        forging.rows[0].oldValues << QString();
        forging.rows[0].newValues << QStringLiteral("y");
        QVERIFY(!RawClient::ok(admin.call(QStringLiteral("SetParamCtbl"), QCborArray({deltaToCbor(forging)}))));

        RawClient other;
        QVERIFY(other.connectTo(fx->host(), fx->port()));
        QVERIFY(RawClient::ok(other.hello(clerk, clerkPassword)));
        QCOMPARE(RawClient::error(other.call(QStringLiteral("SetParamCtbl"), QCborArray({deltaToCbor(unchanged)}))),
                 QStringLiteral("Operador sem permissão para alterar a integração contábil."));
        QCOMPARE(RawClient::error(helloOnce(*fx, clerk, QStringLiteral("errada"))), kBadLogin);
        {
            RawClient c;
            QVERIFY(c.connectTo(fx->host(), fx->port()));
            c.send(QCborMap({{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1},
                             {QStringLiteral("module"), QStringLiteral("Ger02900.rdmParamContabil")},
                             {QStringLiteral("user"), 7}}));
            QCOMPARE(RawClient::error(c.receive().toMap()), kBadLogin);
        }

        const QString who = QStringLiteral("operador \"%1\" de 127\\.0\\.0\\.1:\\d+");
        const QStringList expected = {
            QStringLiteral("info ctb\\.login: acesso concedido ao ") + who.arg(fx->login()) + QStringLiteral(" \\(Ger02900\\.rdmParamContabil\\)"),
            QStringLiteral("info ctb\\.save: gravação SetParamCtbl pelo ") + who.arg(fx->login()) + QStringLiteral(": linhas recebidas: 1"),
            QStringLiteral("warning ctb\\.save: gravação SetParamCtbl recusada ao ") + who.arg(fx->login())
                + QStringLiteral(": .*X\\\\nctbserver: forjada.*"),
            QStringLiteral("warning ctb\\.save: gravação SetParamCtbl recusada ao ") + who.arg(clerk)
                + QStringLiteral(": Operador sem permissão para alterar a integração contábil\\."),
            QStringLiteral("warning ctb\\.login: acesso recusado para o ") + who.arg(clerk)
                + QStringLiteral(": senha ou operador inválidos; novas tentativas aguardam 250 ms"),
            QStringLiteral("warning ctb\\.login: acesso recusado para o ") + who.arg(QString())
                + QStringLiteral(": operador ou senha ausentes"),
        };
        const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\S+ ctbserver ");
        for (const QString &e : expected)
            QTRY_VERIFY2(fx->serverStderr().contains(QRegularExpression(stamp + e + QStringLiteral("$"),
                                                                        QRegularExpression::MultilineOption)),
                         qPrintable(e + QStringLiteral("\n") + fx->serverStderr()));
        const QString log = fx->serverStderr();
        const QRegularExpression line(stamp + QStringLiteral("(info|warning|critical) ctb\\.(server|login|save): \\S"));
        for (const QString &l : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
        QVERIFY(!log.contains(fx->password()));
        QVERIFY(!log.contains(clerkPassword));
        QVERIFY(!log.contains(QStringLiteral("$argon2")));
    }
};

QTEST_GUILESS_MAIN(TestServerLogin)
#include "tst_server_login.moc"

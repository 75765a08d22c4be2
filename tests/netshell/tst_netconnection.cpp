// The client connection against a real ctbserver (hello, refusals, calls,
// a server that goes away and comes back) and against a scripted peer for the
// failure paths a real server does not produce on demand (a reply lost, a
// server that never answers, a connection closed between calls), with the
// real wait indicator offscreen for abandoning a call.

#include "fakeserver.h"
#include "testshell.h"

#include "support/kiterror.h"
#include "support/serverfixture.h"
#include "support/zstdframes.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/dialogs.h"
#include "kit/forms.h"
#include "kit/netconnection.h"
#include "kit/secret.h"

#include <QCborArray>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSslSocket>
#include <QTcpServer>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <ctime>

using kit::ServerResult;
using kit::TNetConnection;

namespace {

const QString kModule = QStringLiteral("Ger02900.rdmParamContabil");
// Stands alone when a reply is lost in mid-call, and comes first in a longer text when connecting
// again fails too.
const QString kLost = QStringLiteral("A conexão com o servidor de aplicação foi perdida.");

const QString kRefusedReason = QStringLiteral("O servidor recusou a conexão; verifique se o servidor de aplicação está em execução.");

// Returns the text of the kit::Error raised while connecting, or an empty string when the
// connection is made.
QString connectError(TNetConnection &c)
{
    return fx::kitErrorOf([&] { c.setConnected(true); });
}

// Sets the address directly, without the beforeConnect hook, so the shell's host and port play no
// part. The login and password still come from the shell when the connection opens.
void usePeer(TNetConnection &c, const FakeServer &peer)
{
    c.ServerName = kModule;
    c.SetHost(QStringLiteral("127.0.0.1"));
    c.SetPort(peer.port());
}

// Keeps the order of arrival and any repeats, so one comparison shows which calls reached the peer
// and that none was sent twice.
QStringList methodsOf(const QList<QCborMap> &calls)
{
    QStringList out;
    for (const QCborMap &m : calls)
        out << m.value(QStringLiteral("method")).toString();
    return out;
}

// Counts activations in place of doing any work, so a test can tell when the form's activation
// ran.
struct ActivatedForm : kit::TfrmPadrao {
    int activations = 0;
    void FormActivate() override { ++activations; }
};

// Times are in milliseconds. With a call timeout of 300 the default indicator delay of 1000 is
// never reached, so no indicator shows; tests that want it pass 0.
kit::NetOptions options(int callTimeoutMs, int waitIndicatorMs = 1000)
{
    kit::NetOptions o;
    o.connectTimeoutMs = 5000;
    o.callTimeoutMs = callTimeoutMs;
    o.waitIndicatorMs = waitIndicatorMs;
    return o;
}

} // namespace

// What happens to the rows between a load and its reload.
enum class Change { None, InDatabase, SavedByAnother };

class TstNetConnection : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> m_fx;
    TestShell m_shell;

    // Makes c ready for the shared server but does not connect it. A test may still change the
    // module or the shell's login before it calls setConnected(true).
    void useServer(TNetConnection &c)
    {
        c.ServerName = kModule;
        // The address is read from the shell when the hook runs, which is why the port can be
        // filled in below, after the hook is set.
        c.beforeConnect = [this](TNetConnection &n) {
            n.SetHost(m_shell.webUrl());
            n.SetPort(m_shell.webPort());
        };
        m_shell.port = m_fx->port();
        m_shell.login = m_fx->login();
        m_shell.password = m_fx->password();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_fx = std::make_unique<ServerFixture>();
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
    }
    // Runs before every test and every data row. The observer set in helloAndCalls refers to that
    // test's local variables, so it must be gone before the next test makes a call; short timeouts
    // must not carry over either.
    void init()
    {
        kit::setNetOptions({});
        TNetConnection::setCallObserver(nullptr);
    }

    // Hello accepted, a read call answered with a packet, the calls logged in
    // order, an unknown method refused without closing the connection.
    void helloAndCalls()
    {
        TNetConnection c;
        useServer(c);
        QStringList calls;
        // This hook belongs to the one connection, while the observer below is static and is told
        // which connection made the call. Both must see the same calls.
        c.onCall = [&](const QString &m, const QVariantList &) { calls << m; };
        QStringList observed;
        TNetConnection::setCallObserver([&](const TNetConnection &conn, const QString &m, const QVariantList &) {
            QCOMPARE(&conn, &c);
            observed << m;
        });
        c.setConnected(true);
        QVERIFY(c.Connected());
        QCOMPARE(c.host(), QStringLiteral("127.0.0.1"));

        const QVariant v = c.AppServer(QStringLiteral("GetParamCtbl"));
        QVERIFY(v.canConvert<proto::DataPacket>());
        QVERIFY(v.value<proto::DataPacket>().indexOf(QStringLiteral("CDCONTFORN")) >= 0);

        QVariantList args{QStringLiteral("demais")};
        // A refusal by the server comes back in the result and does not throw; CheckResultServ
        // turns it into a kit::Error when asked to raise.
        const ServerResult bad = c.call(QStringLiteral("MetodoQueNaoExiste"), args);
        QVERIFY(!bad.ok);
        QVERIFY(!bad.error.isEmpty());
        QVERIFY_THROWS_EXCEPTION(kit::Error, kit::CheckResultServ(bad, true, 0));
        QVERIFY(c.Connected());
        QVERIFY(c.call(QStringLiteral("GetGrupOper")).ok);

        // The refused method is in the list too: the hooks report the calls made, whether or not
        // they succeed.
        const QStringList expected{"GetParamCtbl", "MetodoQueNaoExiste", "GetGrupOper"};
        QCOMPARE(calls, expected);
        QCOMPARE(observed, expected);
        c.setConnected(false);
        QVERIFY(!c.Connected());
        // After a deliberate disconnect a call does not open the connection again, and reports
        // this in its result without throwing.
        const ServerResult closed = c.call(QStringLiteral("GetGrupOper"));
        QCOMPARE(closed.error, QStringLiteral("Não há conexão com o servidor de aplicação."));
    }

    // Refusals carry the server's own text and leave the connection closed.
    void refused_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong password") << kModule << "admin" << false << "Operador ou senha inválidos.";
        // The password is right here and the operator is not, yet the text equals that of a wrong
        // password, so the answer does not tell which of the two was at fault.
        QTest::newRow("unknown operator") << kModule << "ninguem" << true << "Operador ou senha inválidos.";
        QTest::newRow("unknown module") << "Ger09999.rdmNada" << "admin" << true << "Módulo desconhecido: Ger09999.rdmNada";
    }
    void refused()
    {
        QFETCH(QString, module);
        QFETCH(QString, login);
        QFETCH(bool, rightPassword);
        QFETCH(QString, error);
        TNetConnection c;
        useServer(c);
        // Replaces the module and login that useServer() has just filled in, so this must come
        // after it.
        c.ServerName = module;
        m_shell.login = login;
        // The right password plus one character is certain to be wrong, whatever password the
        // fixture has.
        m_shell.password = rightPassword ? m_fx->password() : m_fx->password() + QStringLiteral("x");
        QCOMPARE(connectError(c), error);
        QVERIFY(!c.Connected());
    }

    // Nothing listening, a peer that never answers the hello, no address.
    void unreachable()
    {
        // Listening on port 0 makes the system pick a free port. Once the probe is closed nobody
        // listens there, and connecting to it is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 freePort = probe.serverPort();
        probe.close();

        TNetConnection c;
        c.ServerName = kModule;
        c.SetHost(QStringLiteral("127.0.0.1"));
        c.SetPort(freePort);
        QCOMPARE(connectError(c), QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1. "
                                                 "O servidor recusou a conexão; verifique se o servidor de aplicação está em execução.")
                                      .arg(freePort));

        // options(300) shortens the call timeout but allows 5000 ms for connecting. The copy read
        // back lowers that as well, so both limits are 300 ms while the peer keeps silent.
        kit::setNetOptions(options(300));
        kit::NetOptions o = kit::netOptions();
        o.connectTimeoutMs = 300;
        kit::setNetOptions(o);
        // This peer accepts the socket and reads the hello but never answers, so connecting has to
        // fail at the hello and not at the TCP level.
        FakeServer mute([](const QCborMap &) { return FakeServer::silence(); });
        c.SetPort(mute.port());
        QCOMPARE(connectError(c), QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1. "
                                                 "O servidor não respondeu a tempo.").arg(mute.port()));

        // Neither host nor port was set, so the message shows an empty host and port 0, hence
        // ":0".
        TNetConnection none;
        QVERIFY(connectError(none).startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação em :0.")));
    }

    // By-reference arguments come back as the server left them; the
    // connection's hook sees the arguments as they were sent.
    void byReferenceArgs()
    {
        // The script echoes the arguments with the second one replaced: sent as "0001", "E", null,
        // they return as "0001", "S", null.
        FakeServer peer([](const QCborMap &m) {
            if (m.value(QStringLiteral("op")).toString() == QLatin1String("hello"))
                return FakeServer::reply(FakeServer::helloOk());
            QCborArray args = m.value(QStringLiteral("args")).toArray();
            args[1] = QStringLiteral("S");
            return FakeServer::reply(QCborMap{{QStringLiteral("id"), m.value(QStringLiteral("id"))},
                                              {QStringLiteral("ok"), true},
                                              {QStringLiteral("result"), true},
                                              {QStringLiteral("args"), args}});
        });
        TNetConnection c;
        c.ServerName = kModule;
        c.SetHost(QStringLiteral("127.0.0.1"));
        c.SetPort(peer.port());
        c.setConnected(true);
        QVariantList sent;
        // Keeps a copy of the arguments as the hook gets them. It must still hold "E" after the
        // reply has changed the caller's list.
        c.onCall = [&](const QString &, const QVariantList &a) { sent = a; };
        QVariantList args{QStringLiteral("0001"), QStringLiteral("E"), QVariant()};
        const ServerResult r = c.call(QStringLiteral("GetImpFilial"), args);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.value, QVariant(true));
        // The caller's own list was updated in place, and the null third argument made the trip
        // both ways as null.
        QCOMPARE(args, (QVariantList{QStringLiteral("0001"), QStringLiteral("S"), QVariant()}));
        QCOMPARE(sent.at(1), QVariant(QStringLiteral("E")));
    }

    // A Get method loaded straight into a dataset: the rows equal loadPacket
    // of the same packet and by-reference arguments come back; a failed call
    // or an unreadable packet throws and leaves the dataset as it was.
    void loadDataSet_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("error"); // empty: loads
        QTest::newRow("packet") << "packet" << QString();
        QTest::newRow("server refuses") << "refuse" << "Sem permissão.";
        // The question mark stands for some error whose wording is not checked.
        QTest::newRow("unreadable packet") << "narrow" << QString("?");
    }
    void loadDataSet()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        proto::DataPacket p;
        p.fields = {{"CODE", proto::FieldType::String, 4}, {"VAL", proto::FieldType::Integer, 0}};
        // Includes a null, a negative number and accented text, so the load is compared on more
        // than plain values.
        p.rows = {{QString("0001"), qint64(5)}, {QString("0002"), QVariant()}, {QString("ação"), qint64(-1)}};
        // Runs in the server's thread and reads p and answer by reference. Both are declared
        // before the peer, whose destructor waits for the thread, so they outlive every use.
        FakeServer peer([&](const QCborMap &m) {
            if (m.value(QStringLiteral("op")).toString() == QLatin1String("hello"))
                return FakeServer::reply(FakeServer::helloOk());
            const QCborValue id = m.value(QStringLiteral("id"));
            if (answer == QLatin1String("refuse"))
                return FakeServer::reply(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), false},
                                                  {QStringLiteral("error"), QStringLiteral("Sem permissão.")}});
            QCborMap packet = proto::packetToCbor(p).toMap();
            if (answer == QLatin1String("narrow")) {
                QCborArray rows = packet.value(QStringLiteral("rows")).toArray();
                // The second row gets one cell where the packet declares two fields, which makes
                // the packet unreadable although the reply itself says ok.
                rows[1] = QCborArray{QStringLiteral("0002")};
                packet.insert(QStringLiteral("rows"), rows);
            }
            QCborArray args = m.value(QStringLiteral("args")).toArray();
            // Also sent with the unreadable packet. There the caller's argument must still be "3",
            // so the arguments may be handed back only once the rows have loaded.
            args[0] = QStringLiteral("4");
            return FakeServer::reply(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                                              {QStringLiteral("result"), packet}, {QStringLiteral("args"), args}});
        });
        TNetConnection c;
        c.ServerName = kModule;
        c.SetHost(QStringLiteral("127.0.0.1"));
        c.SetPort(peer.port());
        c.setConnected(true);

        // Both datasets declare the fields in another order than the packet, with smaller sizes
        // and VAL as text. One is filled through the connection and the other by loadPacket, so
        // the test need not spell out the conversions.
        kit::ClientDataSet ds, expected;
        ds.addField({"VAL", proto::FieldType::String, 3});
        ds.addField({"CODE", proto::FieldType::String, 2});
        expected.addField({"VAL", proto::FieldType::String, 3});
        expected.addField({"CODE", proto::FieldType::String, 2});
        // A row that differs from anything the peer sends, so a dataset cleared or partly loaded
        // by a failure would be noticed.
        const proto::DataPacket before{ds.fieldDescs(), {{QString("x"), QString("y")}}};
        ds.loadPacket(before);
        expected.loadPacket(p);

        QVariantList args{QStringLiteral("3")};
        QString thrown;
        try {
            c.LoadDataSet(ds, QStringLiteral("GetProduto"), args);
        } catch (const kit::Error &e) {
            thrown = e.text();
        }
        if (error.isEmpty()) {
            QCOMPARE(thrown, QString());
            QCOMPARE(ds.packet(), expected.packet());
            QCOMPARE(ds.recNo(), 0);
            QCOMPARE(args, QVariantList{QStringLiteral("4")});
        } else {
            QVERIFY(!thrown.isEmpty());
            if (error != QLatin1String("?"))
                QCOMPARE(thrown, error);
            QCOMPARE(ds.packet(), before);
            QCOMPARE(args, QVariantList{QStringLiteral("3")});
        }
    }

    // A save whose peer closes before replying, stays silent or answers
    // another call: the save fails with a plain text, the connection is
    // closed and the save is not sent again; the next call connects again
    // and goes through.
    void lostConnection_data()
    {
        // 0 closes without a reply, 1 stays silent, 2 replies with the id of another call. This
        // applies to the first call only.
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("error");
        QTest::newRow("reply lost") << 0 << kLost;
        // The 300 ms of options(300) are shown in seconds with a decimal comma: 0,3.
        QTest::newRow("no reply in time") << 1 << "O servidor de aplicação não respondeu em 0,3 segundos; a conexão foi encerrada.";
        QTest::newRow("reply to another call") << 2 << "O servidor de aplicação enviou uma resposta inválida.";
    }
    void lostConnection()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, error);
        std::atomic<int> calls{0};
        FakeServer peer([&](const QCborMap &m) {
            if (FakeServer::isHello(m))
                return FakeServer::reply(FakeServer::helloOk());
            // Every later call succeeds. If the save were sent again it would be answered, and the
            // repeat would show in the list of methods received.
            if (++calls > 1)
                return FakeServer::reply(FakeServer::ok(m));
            if (behaviour == 0)
                return FakeServer::close();
            if (behaviour == 1)
                return FakeServer::silence();
            // The id 999 does not belong to the call under way, so the reply must be rejected even
            // though it says ok.
            return FakeServer::reply(QCborMap{{QStringLiteral("id"), 999}, {QStringLiteral("ok"), true}});
        });
        kit::setNetOptions(options(300));
        TNetConnection c;
        usePeer(c, peer);
        c.setConnected(true);
        proto::DataPacket p;
        p.fields = {{"CDREFLOTECTBL", proto::FieldType::String, 10}};
        // One modified row, enough to make this a real save.
        QVariantList save{QVariant::fromValue(proto::Delta{p.fields, {{proto::RowStatus::Modified, {QString("1")}, {QString("2")}}}})};
        const ServerResult r = c.call(QStringLiteral("SetParamCtbl"), save);
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        // Closed even after the wrong id, where the socket still works: a late or stray reply
        // could otherwise be taken for the answer to the next call.
        QVERIFY(!c.Connected());
        // Sent exactly once. The server may have carried out the save before the reply was lost,
        // so repeating it could do the work twice.
        QCOMPARE(methodsOf(peer.received(QStringLiteral("call"))), QStringList{"SetParamCtbl"});

        // No setConnected() in between: the call itself connects again, which the second hello
        // below confirms.
        const ServerResult next = c.call(QStringLiteral("GetParamCtbl"));
        QVERIFY2(next.ok, qPrintable(next.error));
        QCOMPARE(methodsOf(peer.received(QStringLiteral("call"))), (QStringList{"SetParamCtbl", "GetParamCtbl"}));
        QCOMPARE(peer.received(QStringLiteral("hello")).size(), 2);
    }

    // The server closed the connection between two calls (after the reply,
    // or with a last message first, as a server dropping an idle connection
    // may): the next call connects again, logs in with the login and password
    // the connection was given (not what the shell holds now) and goes
    // through, sent once.
    void reconnectsWhenClosedBetweenCalls_data()
    {
        QTest::addColumn<bool>("lastMessage");
        QTest::newRow("closed after the reply") << false;
        QTest::newRow("a last message, then closed") << true;
    }
    void reconnectsWhenClosedBetweenCalls()
    {
        QFETCH(bool, lastMessage);
        const QCborMap last = lastMessage ? QCborMap{{QStringLiteral("ok"), false},
                                                     {QStringLiteral("error"), QStringLiteral("Conexão encerrada por inatividade.")}}
                                          : QCborMap{};
        std::atomic<int> calls{0};
        FakeServer peer([&](const QCborMap &m) {
            if (FakeServer::isHello(m))
                return FakeServer::reply(FakeServer::helloOk());
            if (++calls == 1)
                return FakeServer::replyAndClose(FakeServer::ok(m, QStringLiteral("primeira")), last);
            return FakeServer::reply(FakeServer::ok(m, QStringLiteral("segunda")));
        });
        TNetConnection c;
        usePeer(c, peer);
        m_shell.login = QStringLiteral("ana");
        m_shell.password = QStringLiteral("senha çom acento");
        c.setConnected(true);
        QCOMPARE(c.call(QStringLiteral("GetParamCtbl")).value, QVariant(QStringLiteral("primeira")));
        QTRY_COMPARE(peer.closed(), 1);
        m_shell.login = QStringLiteral("outro");
        m_shell.password = QStringLiteral("outra");

        const ServerResult r = c.call(QStringLiteral("GetGrupOper"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.value, QVariant(QStringLiteral("segunda")));
        QVERIFY(c.Connected());
        QCOMPARE(methodsOf(peer.received(QStringLiteral("call"))), (QStringList{"GetParamCtbl", "GetGrupOper"}));
        const QList<QCborMap> hellos = peer.received(QStringLiteral("hello"));
        QCOMPARE(hellos.size(), 2);
        for (const QCborMap &h : hellos) {
            QCOMPARE(h.value(QStringLiteral("user")).toString(), QStringLiteral("ana"));
            QCOMPARE(h.value(QStringLiteral("password")).toString(), QStringLiteral("senha çom acento"));
            QCOMPARE(h.value(QStringLiteral("module")).toString(), kModule);
            QCOMPARE(h.value(QStringLiteral("v")).toInteger(), 2);
        }

        // Disconnected on purpose, the connection forgets the login: no reconnecting.
        c.setConnected(false);
        QCOMPARE(c.call(QStringLiteral("GetGrupOper")).error, QStringLiteral("Não há conexão com o servidor de aplicação."));
        QCOMPARE(peer.received(QStringLiteral("hello")).size(), 2);
    }

    // A result in parts goes into the dataset part by part and is loaded at
    // its good end, equal to the whole packet (and call() without a dataset
    // assembles the same packet). The read failing after some parts, the
    // connection lost between two, an end whose count is not the rows sent,
    // a part of another call, a peer silent after a part: the dataset stays
    // as it was and the text is that of the case; only the failure the
    // server reported leaves the connection open.
    void resultInParts_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("error"); // empty: loads
        QTest::newRow("good end") << "end" << QString();
        QTest::newRow("read failed after the head") << "error" << "Banco de dados indisponível no servidor. Tente novamente mais tarde.";
        QTest::newRow("lost after the 2nd part") << "close" << kLost;
        QTest::newRow("end counts another number") << "count" << "O servidor de aplicação enviou uma resposta inválida.";
        QTest::newRow("part of another call") << "other id" << "O servidor de aplicação enviou uma resposta inválida.";
        QTest::newRow("silent after the 2nd part") << "silent" << "O servidor de aplicação não respondeu em 0,3 segundos; a conexão foi encerrada.";
    }
    void resultInParts()
    {
        QFETCH(QString, ending);
        QFETCH(QString, error);
        proto::DataPacket p;
        p.fields = {{"CODE", proto::FieldType::String, 4}, {"VAL", proto::FieldType::Integer, 0}};
        p.rows = {{QString("0001"), qint64(5)}, {QString("0002"), QVariant()}, {QString("ação"), qint64(-1)}};
        const QCborMap packet = proto::packetToCbor(p).toMap();
        const QCborArray rows = packet.value(QStringLiteral("rows")).toArray();
        std::atomic<int> calls{0};
        FakeServer peer([&](const QCborMap &m) {
            if (FakeServer::isHello(m))
                return FakeServer::reply(FakeServer::helloOk());
            const QCborValue id = m.value(QStringLiteral("id"));
            if (++calls > 2)
                return FakeServer::reply(FakeServer::ok(m, true));
            const auto part = [](const QCborValue &of, const QCborArray &r) {
                return QCborMap{{QStringLiteral("id"), of}, {QStringLiteral("rows"), r}};
            };
            QList<QCborMap> f{QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                                       {QStringLiteral("stream"), QCborMap{{QStringLiteral("fields"), packet.value(QStringLiteral("fields"))}}}},
                              part(id, QCborArray{rows.at(0)})};
            f << part(ending == QLatin1String("other id") ? QCborValue(id.toInteger() + 1) : id, QCborArray{rows.at(1), rows.at(2)});
            if (ending == QLatin1String("close") || ending == QLatin1String("silent"))
                return FakeServer::frames(f, ending == QLatin1String("close") ? FakeServer::Answer::Close : FakeServer::Answer::Silence);
            QCborArray args = m.value(QStringLiteral("args")).toArray();
            if (!args.isEmpty())
                args[0] = QStringLiteral("4");
            if (ending == QLatin1String("error"))
                f << QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
            else
                f << QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                              {QStringLiteral("end"), ending == QLatin1String("count") ? 4 : 3}, {QStringLiteral("args"), args}};
            return FakeServer::frames(f);
        });
        kit::setNetOptions(options(300));
        TNetConnection c;
        usePeer(c, peer);
        c.setConnected(true);

        kit::ClientDataSet ds, expected;
        const proto::DataPacket before{p.fields, {{QString("x"), qint64(1)}}};
        ds.loadPacket(before);
        expected.loadPacket(p);
        QVariantList args{QStringLiteral("3")};
        const QString thrown = fx::kitErrorOf([&] { c.LoadDataSet(ds, QStringLiteral("GetProduto"), args); });
        QCOMPARE(thrown, error);
        if (error.isEmpty()) {
            QCOMPARE(ds.packet(), expected.packet());
            QCOMPARE(args, QVariantList{QStringLiteral("4")});
            const ServerResult whole = c.call(QStringLiteral("GetProduto"));
            QVERIFY2(whole.ok, qPrintable(whole.error));
            QCOMPARE(whole.value.value<proto::DataPacket>(), p);
        } else {
            QCOMPARE(ds.packet(), before);
            QCOMPARE(args, QVariantList{QStringLiteral("3")});
            QCOMPARE(c.Connected(), ending == QLatin1String("error"));
        }
        // The next call goes through, on the same connection when it stayed open.
        calls = 2;
        QVERIFY(c.call(QStringLiteral("GetGrupOper")).ok);
        QCOMPARE(peer.received(QStringLiteral("hello")).size(), error.isEmpty() || ending == QLatin1String("error") ? 1 : 2);
    }

    // Against the real server with chunks of one byte, every row a part of
    // its own: the dataset loads as it does from the one-frame reply.
    void resultInPartsFromTheServer()
    {
        m_fx->setServerArgs({QStringLiteral("--reply-chunk-bytes"), QStringLiteral("1")});
        const quint16 port = m_fx->startAnother();
        m_fx->setServerArgs({});
        QVERIFY2(port, qPrintable(m_fx->errorString()));
        TNetConnection whole, parts;
        useServer(whole);
        parts.ServerName = kModule;
        parts.SetHost(m_fx->host());
        parts.SetPort(port);
        whole.setConnected(true);
        parts.setConnected(true);
        kit::ClientDataSet fromWhole, fromParts;
        QVariantList args{QStringLiteral("3")};
        whole.LoadDataSet(fromWhole, QStringLiteral("GetProduto"), args);
        parts.LoadDataSet(fromParts, QStringLiteral("GetProduto"), args);
        QVERIFY(fromWhole.recordCount() > 2);
        QCOMPARE(fromParts.packet(), fromWhole.packet());
        QCOMPARE(parts.AppServer(QStringLiteral("GetProduto"), args).value<proto::DataPacket>(), fromWhole.packet());
    }

    // A reload of a dataset whose rows the server still has as they were
    // loaded costs no rows: the server answers "unchanged" to the dataset's
    // tag. Either way the dataset ends as a load through today's protocol
    // leaves it: the rows of the database (one changed in it directly, behind
    // the server's back, or saved by another client through the server,
    // comes), an edit and the change log dropped, the cursor on the first row.
    void conditionalReload_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("pendingEdits");
        QTest::newRow("unchanged") << Change::None << false;
        QTest::newRow("unchanged, with pending edits") << Change::None << true;
        QTest::newRow("a row changed in the database") << Change::InDatabase << false;
        QTest::newRow("a row changed, with pending edits") << Change::InDatabase << true;
        QTest::newRow("a row saved by another client") << Change::SavedByAnother << false;
    }
    void conditionalReload()
    {
        QFETCH(Change, change);
        QFETCH(bool, pendingEdits);
        const bool changedInDatabase = change != Change::None;
        const QString method = QStringLiteral("GetFornecedor");
        TNetConnection c;
        useServer(c);
        c.setConnected(true);
        kit::ClientDataSet ds;
        const qint64 atStart = c.bytesReceived();
        c.LoadDataSet(ds, method);
        const qint64 firstLoad = c.bytesReceived() - atStart;
        const QString tag = ds.contentTag();
        QCOMPARE(tag.size(), 64);
        QVERIFY(ds.recordCount() > 1);
        if (pendingEdits) {
            ds.setRecNo(1);
            ds.edit();
            ds.fieldByName(QStringLiteral("CDCONTCTBL"))->setAsString(QStringLiteral("999"));
            ds.post();
            ds.last();
            ds.edit(); // left in edit
            ds.fieldByName(QStringLiteral("CDCONTCTBL"))->setAsString(QStringLiteral("998"));
            QCOMPARE(ds.changeCount(), 1);
            QCOMPARE(ds.contentTag(), tag); // logged changes lie on top of the loaded rows
        }
        if (change == Change::SavedByAnother) {
            TNetConnection other;
            useServer(other);
            other.setConnected(true);
            kit::ClientDataSet theirs;
            other.LoadDataSet(theirs, method);
            kit::Field *account = theirs.fieldByName(QStringLiteral("CDCONTCTBL"));
            theirs.edit();
            account->setAsString(account->asString() == QStringLiteral("211010001") ? QStringLiteral("211010002")
                                                                                    : QStringLiteral("211010001"));
            theirs.post();
            QVariantList delta{QVariant::fromValue(theirs.delta())};
            const kit::ServerResult saved = other.call(QStringLiteral("SetFornecedor"), delta);
            QVERIFY2(saved.ok, qPrintable(saved.error));
        }
        if (change == Change::InDatabase) {
            QSqlDatabase db = m_fx->openDatabase(QStringLiteral("behind"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = CASE WHEN CDCONTCTBL = '211010009' THEN "
                                          "'211010008' ELSE '211010009' END WHERE NRINSJURFORN = "
                                          "(SELECT MIN(NRINSJURFORN) FROM FORNECEDOR)")));
            QCOMPARE(q.numRowsAffected(), 1);
        }
        const qint64 before = c.bytesReceived();
        c.LoadDataSet(ds, method);
        const qint64 reload = c.bytesReceived() - before;

        kit::NetOptions today;
        today.features = {};
        kit::setNetOptions(today);
        TNetConnection reference;
        useServer(reference);
        reference.setConnected(true);
        kit::ClientDataSet expected;
        reference.LoadDataSet(expected, method);
        QVERIFY(expected.contentTag().isEmpty());

        QCOMPARE(ds.packet(), expected.packet());
        QCOMPARE(ds.changeCount(), 0);
        QCOMPARE(ds.state(), kit::DataSetState::Browse);
        QCOMPARE(ds.recNo(), 0);
        if (changedInDatabase) {
            QVERIFY(reload > firstLoad / 2);
            QVERIFY(ds.contentTag() != tag && ds.contentTag().size() == 64);
        } else {
            QVERIFY2(reload < 200, qPrintable(QString::number(reload)));
            QCOMPARE(ds.contentTag(), tag);
        }
    }

    // A compressed reply that declares more than the client takes (a few
    // bytes announcing 1 GiB) is refused before it is inflated: the call
    // fails as for any unreadable reply and the connection is closed.
    void compressionBombRefused()
    {
        const QByteArray bomb = zstdframes::compressedFrame(
            zstdframes::declaring(zstdframes::zstdOf(QByteArray(8 * 1024 * 1024, '\0')), 1u << 30));
        FakeServer peer([&](const QCborMap &m) {
            if (FakeServer::isHello(m))
                return FakeServer::reply({{QStringLiteral("ok"), true}, {QStringLiteral("v"), 2},
                                          {QStringLiteral("features"), QCborArray{QStringLiteral("zstd")}}});
            FakeServer::Answer a;
            a.raw = bomb;
            return a;
        });
        QVERIFY(bomb.size() < 2000);
        kit::NetOptions o;
        o.compressOnLoopback = true; // the peer is on the loopback
        kit::setNetOptions(o);
        TNetConnection c;
        usePeer(c, peer);
        c.setConnected(true);
        const QCborMap hello = peer.received(QStringLiteral("hello")).value(0);
        QCOMPARE(hello.value(QStringLiteral("features")).toArray(), (QCborArray{QStringLiteral("zstd"), QStringLiteral("tag")}));
        const ServerResult r = c.call(QStringLiteral("GetFornecedor"));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("O servidor de aplicação enviou uma resposta inválida."));
        QVERIFY(!c.Connected());
        QTRY_COMPARE(peer.closed(), peer.connections());
    }

    // A server older than v2 refuses the version and closes: the client says
    // hello again in v1 on a new connection, and keeps to v1 when it
    // reconnects; with the wait indicator up from the start, it stays one
    // wait that ends with the call.
    void olderServer_data()
    {
        QTest::addColumn<int>("waitIndicatorMs");
        QTest::newRow("no indicator") << -1;
        QTest::newRow("indicator at once") << 0;
    }
    void olderServer()
    {
        QFETCH(int, waitIndicatorMs);
        kit::setNetOptions(options(60000, waitIndicatorMs));
        kit::ScriptedDialogs scripted;
        FakeServer peer([](const QCborMap &m) {
            if (!FakeServer::isHello(m))
                return FakeServer::replyAndClose(FakeServer::ok(m, QStringLiteral("v1")));
            if (m.value(QStringLiteral("v")).toInteger() != 1)
                return FakeServer::replyAndClose(
                    QCborMap{{QStringLiteral("ok"), false},
                             {QStringLiteral("error"), QStringLiteral("Versão de protocolo não suportada: o servidor atende a versão 1.")}});
            return FakeServer::reply(FakeServer::helloOk());
        });
        TNetConnection c;
        usePeer(c, peer);
        c.setConnected(true);
        QCOMPARE(c.call(QStringLiteral("GetParamCtbl")).value, QVariant(QStringLiteral("v1")));
        // Both connections closed (an attempt given up as the indicator showed is one more).
        QTRY_VERIFY(peer.closed() >= 2 && peer.closed() == peer.connections());
        QCOMPARE(c.call(QStringLiteral("GetGrupOper")).value, QVariant(QStringLiteral("v1")));
        QList<qint64> versions;
        for (const QCborMap &h : peer.received(QStringLiteral("hello")))
            versions << h.value(QStringLiteral("v")).toInteger();
        QCOMPARE(versions, (QList<qint64>{2, 1, 1}));
        QCOMPARE(scripted.callWaitDepth(), 0);
        QVERIFY(!kit::callWaiting());
    }

    // The real server stops under an open connection: the next call cannot
    // connect again and says so. Restarted on the same port, it is reached
    // again by the next call, and a restart between two calls goes unnoticed.
    void serverRestarts()
    {
        // A server of its own, because stopping the shared one would disturb the other tests.
        ServerFixture own;
        QVERIFY2(own.isReady(), qPrintable(own.errorString()));
        TNetConnection c;
        c.ServerName = kModule;
        c.SetHost(own.host());
        c.SetPort(own.port());
        m_shell.login = own.login();
        m_shell.password = own.password();
        c.setConnected(true);
        QVERIFY(c.call(QStringLiteral("GetParamCtbl")).ok);
        // Noted while the server runs, for the message expected after it stops and for the check
        // that it comes back on the same port.
        const quint16 port = own.port();

        own.stop();
        const ServerResult r = c.call(QStringLiteral("GetParamCtbl"));
        // The text has three parts: the connection was lost, connecting to this address failed,
        // and the reason.
        QCOMPARE(r.error, kLost + QStringLiteral(" Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1. ").arg(port) +
                              kRefusedReason);
        QVERIFY(!c.Connected());

        QVERIFY2(own.restart(), qPrintable(own.errorString()));
        QCOMPARE(own.port(), port);
        // The failed attempt before did not use up the login: the connection keeps it and tries
        // again on each call until it is closed on purpose.
        ServerResult again = c.call(QStringLiteral("GetParamCtbl"));
        QVERIFY2(again.ok, qPrintable(again.error));
        QVERIFY(again.value.value<proto::DataPacket>().indexOf(QStringLiteral("CDCONTFORN")) >= 0);

        // No call is made while the server is down, so the old socket is dead without the caller
        // knowing. The next call must notice this, connect again and return no error.
        QVERIFY2(own.restart(), qPrintable(own.errorString()));
        again = c.call(QStringLiteral("GetGrupOper"));
        QVERIFY2(again.ok, qPrintable(again.error));
        QVERIFY(c.Connected());
    }

    // A call still unanswered shows the wait indicator over the main form,
    // inside a wait already up. Its "Cancelar" abandons the call, or the call
    // timeout ends it: the dataset stays as it was, the connection is
    // closed, the outer wait is back and the next call connects again.
    // While it waits, clicks elsewhere go nowhere and another call on the
    // same connection is refused.
    void abandonedOrTimedOut_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("inDialog"); // a modal dialog is up: the wait shows over it
        QTest::addColumn<QString>("error");
        const QString abandoned = QStringLiteral("Operação abandonada; a conexão com o servidor de aplicação foi encerrada.");
        QTest::newRow("Cancelar") << true << false << abandoned;
        QTest::newRow("Cancelar over a modal dialog") << true << true << abandoned;
        QTest::newRow("no reply in time") << false << false
                                          << "O servidor de aplicação não respondeu em 0,3 segundos; a conexão foi encerrada.";
    }
    void abandonedOrTimedOut()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, inDialog);
        QFETCH(QString, error);
        proto::DataPacket p;
        p.fields = {{"CODE", proto::FieldType::String, 4}};
        p.rows = {{QString("0001")}};
        std::atomic<int> calls{0};
        // The first call gets no answer, so only Cancelar or the timeout can end it. From the
        // second on, the peer returns the packet.
        FakeServer peer([&](const QCborMap &m) {
            if (FakeServer::isHello(m))
                return FakeServer::reply(FakeServer::helloOk());
            if (++calls == 1)
                return FakeServer::silence();
            return FakeServer::reply(FakeServer::ok(m, proto::packetToCbor(p)));
        });
        QWidget main;
        main.resize(600, 400);
        auto *other = new QPushButton(QStringLiteral("Outro"), &main);
        int otherClicks = 0;
        connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The wait indicator asks the shell for the main form, so this must be set before
        // showWait().
        m_shell.main = &main;
        QDialog dialog(&main);
        if (inDialog) {
            dialog.setModal(true);
            dialog.resize(300, 200);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        }
        // The widget the indicator should cover: the modal dialog when one is up, because it would
        // otherwise hide the wait and keep clicks from its button.
        QWidget *host = inDialog ? static_cast<QWidget *>(&dialog) : &main;
        // With Cancelar the limit is 60 s, so only the button can end the call; without it, 300 ms
        // end it. The indicator delay of 0 shows it at once.
        kit::setNetOptions(options(cancel ? 60000 : 300, 0));

        TNetConnection c;
        usePeer(c, peer);
        c.setConnected(true);
        kit::ClientDataSet ds;
        ds.addField({"CODE", proto::FieldType::String, 4});
        const proto::DataPacket before{ds.fieldDescs(), {{QString("x")}}};
        ds.loadPacket(before);

        // The outer wait, as a module puts it up around its own work. It has no button yet, since
        // there is no call to abandon.
        kit::dialogs().showWait(1, QStringLiteral("Atualizando dados..."));
        // The dialog is a child of main and findChild searches at every depth, so this finds the
        // overlay in either place.
        QWidget *overlay = main.findChild<QWidget *>(QStringLiteral("frmAguarde"));
        QVERIFY(overlay);
        QCOMPARE(overlay->parentWidget(), host);
        auto *label = overlay->findChild<QLabel *>(QStringLiteral("lblAguarde"));
        auto *button = overlay->findChild<QPushButton *>(QStringLiteral("btnCancelar"));
        QVERIFY(label && button && !button->isVisible());

        QString shown, nested;
        QTimer poll;
        poll.setInterval(0);
        // LoadDataSet does not return until the call ends, but events are handled while it waits.
        // This timer fires there and acts as the user once the button is visible.
        connect(&poll, &QTimer::timeout, [&] {
            if (!button->isVisible())
                return;
            // Stopped first, so that events handled during the steps below cannot run them a
            // second time.
            poll.stop();
            shown = label->text();
            QTest::mouseClick(other, Qt::LeftButton);
            // Must return at once with an error. A second request on the same connection would mix
            // its reply with the one still awaited.
            nested = c.call(QStringLiteral("GetGrupOper")).error;
            if (cancel)
                QTest::mouseClick(button, Qt::LeftButton);
        });
        poll.start();
        const QString thrown = fx::kitErrorOf([&] { c.LoadDataSet(ds, QStringLiteral("GetProduto")); });
        // The form is local to this test, so the shell lets go of it before the checks below, any
        // of which may end the function.
        m_shell.main = nullptr;

        QCOMPARE(thrown, error);
        QCOMPARE(shown, QStringLiteral("Aguardando o servidor de aplicação..."));
        QCOMPARE(otherClicks, 0);
        QCOMPARE(nested, QStringLiteral("Aguarde o fim da chamada em andamento ao servidor de aplicação."));
        QCOMPARE(ds.packet(), before);
        QVERIFY(!c.Connected());
        // The outer wait is shown again with its own text and without the button, as it was before
        // the call.
        QCOMPARE(label->text(), QStringLiteral("Atualizando dados..."));
        QVERIFY(!button->isVisible());
        kit::dialogs().hideWait();
        QVERIFY(!main.findChild<QWidget *>(QStringLiteral("frmAguarde")));
        // A modal dialog blocks input to the main form, so it must be hidden before the click
        // below can tell whether the wait has released the form.
        dialog.hide();
        QTest::mouseClick(other, Qt::LeftButton);
        QCOMPARE(otherClicks, 1);

        c.LoadDataSet(ds, QStringLiteral("GetProduto"));
        QCOMPARE(ds.packet(), p);
        // GetGrupOper, tried during the wait, is not in the list: it was refused before anything
        // was sent.
        QCOMPARE(methodsOf(peer.received(QStringLiteral("call"))), (QStringList{"GetProduto", "GetProduto"}));
        QCOMPARE(peer.received(QStringLiteral("hello")).size(), 2);
    }

    // A server that accepts the connection and never answers the hello (or
    // the TLS handshake), on the first connect or on reconnecting after a
    // restart (the connection closed between two calls): the wait indicator
    // shows, its "Cancelar" ends the wait with the abandoned text, the
    // dataset stays as it was, the call is never sent, and the next try
    // against the server, now answering, goes through.
    void abandonedConnecting_data()
    {
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<bool>("tls");
        QTest::newRow("first connect") << false << false;
        QTest::newRow("reconnecting after a restart") << true << false;
        QTest::newRow("TLS handshake never answered") << false << true;
    }
    void abandonedConnecting()
    {
        QFETCH(bool, reconnect);
        QFETCH(bool, tls);
        if (tls && !QSslSocket::supportsSsl())
            QSKIP("TLS indisponível neste computador");
        const QString abandoned = QStringLiteral("Operação abandonada; a conexão com o servidor de aplicação foi encerrada.");
        proto::DataPacket p;
        p.fields = {{"CODE", proto::FieldType::String, 4}};
        p.rows = {{QString("0001")}};
        const int muteHello = tls ? 0 : reconnect ? 2 : 1;
        std::atomic<int> hellos{0};
        FakeServer peer([&](const QCborMap &m) {
            if (FakeServer::isHello(m))
                return ++hellos == muteHello ? FakeServer::silence() : FakeServer::reply(FakeServer::helloOk());
            if (m.value(QStringLiteral("method")).toString() == QLatin1String("GetParamCtbl"))
                return FakeServer::replyAndClose(FakeServer::ok(m)); // then the server restarts
            return FakeServer::reply(FakeServer::ok(m, proto::packetToCbor(p)));
        });
        QWidget main;
        main.resize(600, 400);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        m_shell.main = &main;
        kit::setNetOptions(options(60000, 0));
        kit::NetOptions o = kit::netOptions();
        o.connectTimeoutMs = 60000;
        o.tls = tls; // the peer takes the TLS hello for the head of a frame and waits for the rest
        kit::setNetOptions(o);

        TNetConnection c;
        usePeer(c, peer);
        kit::ClientDataSet ds;
        ds.addField({"CODE", proto::FieldType::String, 4});
        const proto::DataPacket before{ds.fieldDescs(), {{QString("x")}}};
        ds.loadPacket(before);

        QString shown;
        QTimer poll;
        poll.setInterval(0);
        connect(&poll, &QTimer::timeout, [&] {
            auto *overlay = main.findChild<QWidget *>(QStringLiteral("frmAguarde"));
            auto *button = overlay ? overlay->findChild<QPushButton *>(QStringLiteral("btnCancelar")) : nullptr;
            if (!button || !button->isVisible() || peer.connections() < 1 ||
                peer.received(QStringLiteral("hello")).size() < muteHello)
                return;
            poll.stop();
            shown = overlay->findChild<QLabel *>(QStringLiteral("lblAguarde"))->text();
            QTest::mouseClick(button, Qt::LeftButton);
        });
        QString thrown;
        if (reconnect) {
            c.setConnected(true);
            QVERIFY(c.call(QStringLiteral("GetParamCtbl")).ok);
            // Every connection closed (an attempt given up as the indicator showed is one more).
            QTRY_VERIFY(peer.connections() >= 1 && peer.closed() == peer.connections());
            poll.start();
            thrown = fx::kitErrorOf([&] { c.LoadDataSet(ds, QStringLiteral("GetProduto")); });
        } else {
            poll.start();
            thrown = connectError(c);
            QVERIFY(!c.Connected());
            o.tls = false;
            kit::setNetOptions(o);
            c.setConnected(true);
        }
        QCOMPARE(thrown, abandoned);
        QCOMPARE(shown, QStringLiteral("Aguardando o servidor de aplicação..."));
        QCOMPARE(ds.packet(), before);
        QVERIFY(!main.findChild<QWidget *>(QStringLiteral("frmAguarde")));
        QVERIFY(!kit::callWaiting());

        c.LoadDataSet(ds, QStringLiteral("GetProduto"));
        m_shell.main = nullptr;
        QCOMPARE(ds.packet(), p);
        QVERIFY(c.Connected());
        QCOMPARE(methodsOf(peer.received(QStringLiteral("call"))),
                 reconnect ? (QStringList{"GetParamCtbl", "GetProduto"}) : QStringList{"GetProduto"});
        QCOMPARE(peer.received(QStringLiteral("hello")).size(), muteHello + 1);
    }

    // A form activated while a call waits (the window manager may switch
    // windows) runs its activation once the call has ended, not in the
    // middle of it, as when calls blocked.
    void activationWaitsForTheCall()
    {
        FakeServer peer(FakeServer::mute);
        kit::setNetOptions(options(300, 0));
        kit::ScriptedDialogs scripted;
        ActivatedForm form;
        TNetConnection c;
        usePeer(c, peer);
        c.setConnected(true);
        // Tells "never checked" (-1) from "checked, and not activated" (0), so the comparison
        // below cannot pass if the timer did not fire.
        int during = -1;
        bool waiting = false;
        QTimer poll;
        poll.setInterval(0);
        // The timer first gets its turn inside the call, as no events are handled between its
        // start and the call. It fires once.
        connect(&poll, &QTimer::timeout, [&] {
            poll.stop();
            waiting = kit::callWaiting();
            // Sent straight to the form, so the result does not depend on a window manager or on
            // real focus.
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(&form, &activate);
            during = form.activations;
        });
        poll.start();
        // The peer never answers, so the call ends by its 300 ms timeout; how it ends does not
        // matter here.
        QVERIFY(!c.call(QStringLiteral("GetParamCtbl")).ok);
        QVERIFY(waiting);
        QCOMPARE(during, 0);
        QVERIFY(!kit::callWaiting());
        // The delayed activation comes from the event loop after the call has returned, so the
        // test has to let events run. It must happen once and not be lost.
        QTRY_COMPARE(form.activations, 1);
    }

    // The scripted dialogs count a call's wait apart from the recorded
    // events, and can abandon it as it shows.
    void scriptedAbandon()
    {
        FakeServer peer(FakeServer::mute);
        kit::setNetOptions(options(60000, 0));
        kit::ScriptedDialogs scripted;
        TNetConnection c;
        usePeer(c, peer);
        c.setConnected(true);
        QCOMPARE(scripted.callWaits(), 1); // connecting waits as a call does
        scripted.abandonNextCallWait();
        QCOMPARE(c.call(QStringLiteral("GetParamCtbl")).error,
                 QStringLiteral("Operação abandonada; a conexão com o servidor de aplicação foi encerrada."));
        QCOMPARE(scripted.callWaits(), 2);
        QCOMPARE(scripted.callWaitDepth(), 0);
        QVERIFY(scripted.events().isEmpty());
    }

    // What a date editor leaves in its field is what the server receives,
    // never NaN: an impossible date typed is refused by the editor's check
    // and the field keeps its date; an emptied date and a NaN written by code
    // travel as null; a day whose local midnight a clock change skips
    // (daylight saving began at 00:00 in São Paulo on 04/11/2018) travels as
    // that day instead of being cleared.
    void noNaNDateOnTheWire_data()
    {
        QTest::addColumn<QVariant>("before"); // the date stored
        QTest::addColumn<QString>("typed");   // "" empties the editor, "NaN" writes NaN by code
        QTest::addColumn<QByteArray>("timeZone");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QVariant>("sent"); // the date cell on the wire
        // Dates are counted in days from 30/12/1899, with the time as the fraction, so 45000.0 is
        // midnight of this day.
        const QVariant kept(45000.0);       // 15/03/2023
        // 31 February cannot be a date: the check refuses it, and the value sent is the one stored
        // before.
        QTest::newRow("impossible date") << kept << "31022020" << QByteArray() << true << kept;
        QTest::newRow("year zero") << kept << "01010000" << QByteArray() << true << kept;
        QTest::newRow("emptied") << kept << "" << QByteArray() << false << QVariant();
        QTest::newRow("NaN by code over a date") << kept << "NaN" << QByteArray() << false << QVariant();
        QTest::newRow("NaN by code over no date") << QVariant() << "NaN" << QByteArray() << false << QVariant();
        // 45356 is 05/03/2024, which is 356 days after 15/03/2023.
        QTest::newRow("valid date") << QVariant() << "05032024" << QByteArray() << false << QVariant(45356.0);
        // 43408 is 04/11/2018. That day has no 00:00 in this zone, so a conversion through local
        // midnight would find no valid time.
        QTest::newRow("midnight skipped by daylight saving")
            << kept << "04112018" << QByteArray("America/Sao_Paulo") << false << QVariant(43408.0);
    }
    void noNaNDateOnTheWire()
    {
        QFETCH(QVariant, before);
        QFETCH(QString, typed);
        QFETCH(QByteArray, timeZone);
        QFETCH(bool, refused);
        QFETCH(QVariant, sent);
        const QByteArray zoneBefore = qgetenv("TZ");
        // An empty zone removes the variable, which brings back the system's default. tzset() is
        // needed because the C library does not have to look at TZ again by itself.
        const auto setZone = [](const QByteArray &z) {
            if (z.isEmpty())
                qunsetenv("TZ");
            else
                qputenv("TZ", z);
            tzset();
        };
        setZone(timeZone);
        // A failed check returns from the function, so the zone is put back by a guard and not by
        // a last line. Otherwise the following tests would run in São Paulo time.
        const auto restore = qScopeGuard([&] { setZone(zoneBefore); });

        FakeServer peer([](const QCborMap &m) {
            return FakeServer::reply(FakeServer::isHello(m) ? FakeServer::helloOk() : FakeServer::ok(m));
        });
        kit::ClientDataSet ds;
        ds.addField({"CDEMPRESA", proto::FieldType::String, 4});
        ds.addField({"DTINIBCO", proto::FieldType::DateTime, 0});
        ds.loadPacket(proto::DataPacket{ds.fieldDescs(), {{QString("01"), before}}});
        kit::DataSource src;
        src.setDataSet(&ds);
        QWidget w;
        auto *editor = new kit::TDBDateEditPlus(&w);
        editor->setDataSource(&src);
        editor->setDataField(QStringLiteral("DTINIBCO"));
        w.show();
        // Focus and typed keys need an active window, and the editor must really have the focus
        // for its text to be handled as the user's.
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));

        ds.edit();
        // Changes a field other than the date, so the delta holds a modified row even when the
        // date ends up as it was, as in the refused rows.
        ds.fieldByName(QStringLiteral("CDEMPRESA"))->setAsString(QStringLiteral("02"));
        editor->setFocus();
        editor->selectAll();
        // Three ways in: NaN set on the field behind the editor's back, the selected text deleted,
        // or the digits typed over it.
        if (typed == QLatin1String("NaN"))
            ds.fieldByName(QStringLiteral("DTINIBCO"))->setValue(std::nan(""));
        else if (typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, typed);
        // CheckValidDate raises the error for an impossible date. An empty editor passes, because
        // no date is a valid value.
        QCOMPARE(fx::kitErrorOf([&] { editor->CheckValidDate(); }), refused ? QStringLiteral("Data inválida.") : QString());
        ds.post();

        TNetConnection c;
        usePeer(c, peer);
        c.setConnected(true);
        QVariantList args{QVariant::fromValue(ds.delta())};
        QVERIFY(c.call(QStringLiteral("SetParamCtbl"), args).ok);
        const QList<QCborMap> calls = peer.received(QStringLiteral("call"));
        QCOMPARE(calls.size(), 1);
        // Follows the wire format down to one cell: first argument (the delta), its first row, the
        // new values, and index 1, since DTINIBCO is the second field declared.
        const QCborValue cell = calls[0].value(QStringLiteral("args")).toArray().at(0).toMap()
                                    .value(QStringLiteral("rows")).toArray().at(0).toMap()
                                    .value(QStringLiteral("new")).toArray().at(1);
        if (sent.isNull()) {
            QVERIFY2(cell.isNull(), qPrintable(cell.toDiagnosticNotation()));
        } else {
            // NaN is also a double in CBOR, so the type alone proves nothing and the value is
            // tested too. On failure the cell is printed as it travelled.
            QVERIFY2(cell.isDouble() && !std::isnan(cell.toDouble()), qPrintable(cell.toDiagnosticNotation()));
            QCOMPARE(cell.toDouble(), sent.toDouble());
        }
    }

    // The password kept masked gives back exactly what was set, a copy
    // stands on its own, and clearing forgets it.
    void maskedSecret_data()
    {
        QTest::addColumn<QString>("clear");
        QTest::newRow("plain") << "segredo-de-teste";
        QTest::newRow("accents and symbols") << "çãé ü€ \"'|";
        QTest::newRow("empty") << "";
    }
    void maskedSecret()
    {
        QFETCH(QString, clear);
        kit::MaskedSecret s(clear);
        QCOMPARE(s.revealText(), clear);
        QCOMPARE(s.isEmpty(), clear.isEmpty());
        // The bytes are the text in UTF-8, so with accents there are more bytes than characters.
        const kit::ClearBytes bytes = s.reveal();
        QCOMPARE(QByteArray(bytes.data(), qsizetype(bytes.size())), clear.toUtf8());
        kit::MaskedSecret copy = s;
        // Changing the original after the copy shows that the two do not share their content.
        s.set(QStringLiteral("outra"));
        QCOMPARE(copy.revealText(), clear);
        copy.clear();
        QVERIFY(copy.isEmpty());
        QCOMPARE(copy.revealText(), QString());
        // The added character gives the "empty" row something to wipe as well.
        QString wiped = clear + QStringLiteral("x");
        kit::wipe(wiped);
        QVERIFY(wiped.isEmpty());
    }

    void checkResultServ_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("raise");
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("ok") << true << "" << true << "" << QVariant(true);
        QTest::newRow("failure raises the server's text") << false << "Sem permissão." << true << "Sem permissão." << QVariant();
        // A failed result without a text must not raise an empty message, so a general one takes
        // its place.
        QTest::newRow("failure without text") << false << "" << true << "O servidor de aplicação não concluiu a operação."
                                              << QVariant();
        // With raise false the failure is swallowed: nothing is thrown and the caller gets a null
        // value.
        QTest::newRow("failure, not raising") << false << "Sem permissão." << false << "" << QVariant();
    }
    void checkResultServ()
    {
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(bool, raise);
        QFETCH(QString, thrown);
        QFETCH(QVariant, value);
        // A failed result is given a value on purpose, so handing it on in place of null would be
        // caught.
        const ServerResult r{ok, error, ok ? value : QVariant(QStringLiteral("ignorado"))};
        try {
            // Either the value comes back and no text was expected, or the exception carries the
            // expected text. A missing exception is caught by the check that thrown is empty.
            QCOMPARE(kit::CheckResultServ(r, raise, 0), value);
            QVERIFY(thrown.isEmpty());
        } catch (const kit::Error &e) {
            QCOMPARE(e.text(), thrown);
        }
    }
};

// The wait indicator and the date editor are widgets, so this test needs a full QApplication.
QTEST_MAIN(TstNetConnection)
#include "tst_netconnection.moc"

// The client connection against a real ctbserver (hello, refusals, calls,
// a server that goes away) and against a scripted peer for the failure paths
// a real server does not produce on demand.

#include "fakeserver.h"
#include "testshell.h"

#include "support/kiterror.h"
#include "support/serverfixture.h"

#include "kit/dataset.h"
#include "kit/netconnection.h"

#include <QCborArray>
#include <QTcpServer>
#include <QtTest>

using kit::ServerResult;
using kit::TNetConnection;

namespace {

const QString kModule = QStringLiteral("Ger02900.rdmParamContabil");
const QString kLost = QStringLiteral("A conexão com o servidor de aplicação foi perdida.");

QString connectError(TNetConnection &c)
{
    return fx::kitErrorOf([&] { c.setConnected(true); });
}

} // namespace

class TstNetConnection : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> m_fx;
    TestShell m_shell;

    void useServer(TNetConnection &c)
    {
        c.ServerName = kModule;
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
        const ServerResult bad = c.call(QStringLiteral("MetodoQueNaoExiste"), args);
        QVERIFY(!bad.ok);
        QVERIFY(!bad.error.isEmpty());
        QVERIFY_THROWS_EXCEPTION(kit::Error, kit::CheckResultServ(bad, true, 0));
        QVERIFY(c.Connected());
        QVERIFY(c.call(QStringLiteral("GetGrupOper")).ok);

        const QStringList expected{"GetParamCtbl", "MetodoQueNaoExiste", "GetGrupOper"};
        QCOMPARE(calls, expected);
        QCOMPARE(observed, expected);
        c.setConnected(false);
        QVERIFY(!c.Connected());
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
        c.ServerName = module;
        m_shell.login = login;
        m_shell.password = rightPassword ? m_fx->password() : m_fx->password() + QStringLiteral("x");
        QCOMPARE(connectError(c), error);
        QVERIFY(!c.Connected());
    }

    // Nothing listening, a peer that never answers the hello, no address.
    void unreachable()
    {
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

        kit::setNetOptions({300, 300, false, {}});
        FakeServer mute([](const QCborMap &) { return FakeServer::silence(); });
        c.SetPort(mute.port());
        QCOMPARE(connectError(c), QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1. "
                                                 "O servidor não respondeu a tempo.").arg(mute.port()));

        TNetConnection none;
        QVERIFY(connectError(none).startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação em :0.")));
    }

    // By-reference arguments come back as the server left them; the
    // connection's hook sees the arguments as they were sent.
    void byReferenceArgs()
    {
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
        c.onCall = [&](const QString &, const QVariantList &a) { sent = a; };
        QVariantList args{QStringLiteral("0001"), QStringLiteral("E"), QVariant()};
        const ServerResult r = c.call(QStringLiteral("GetImpFilial"), args);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.value, QVariant(true));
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
        QTest::newRow("unreadable packet") << "narrow" << QString("?");
    }
    void loadDataSet()
    {
        QFETCH(QString, answer);
        QFETCH(QString, error);
        proto::DataPacket p;
        p.fields = {{"CODE", proto::FieldType::String, 4}, {"VAL", proto::FieldType::Integer, 0}};
        p.rows = {{QString("0001"), qint64(5)}, {QString("0002"), QVariant()}, {QString("ação"), qint64(-1)}};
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
                rows[1] = QCborArray{QStringLiteral("0002")};
                packet.insert(QStringLiteral("rows"), rows);
            }
            QCborArray args = m.value(QStringLiteral("args")).toArray();
            args[0] = QStringLiteral("4");
            return FakeServer::reply(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                                              {QStringLiteral("result"), packet}, {QStringLiteral("args"), args}});
        });
        TNetConnection c;
        c.ServerName = kModule;
        c.SetHost(QStringLiteral("127.0.0.1"));
        c.SetPort(peer.port());
        c.setConnected(true);

        kit::ClientDataSet ds, expected;
        ds.addField({"VAL", proto::FieldType::String, 3});
        ds.addField({"CODE", proto::FieldType::String, 2});
        expected.addField({"VAL", proto::FieldType::String, 3});
        expected.addField({"CODE", proto::FieldType::String, 2});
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

    // A peer that closes, stays silent or answers another call: the call
    // fails, the connection is closed, nothing is retried.
    void lostConnection_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("error");
        QTest::newRow("closed") << 0 << kLost;
        QTest::newRow("no reply in time") << 1 << kLost;
        QTest::newRow("reply to another call") << 2 << "O servidor de aplicação enviou uma resposta inválida.";
    }
    void lostConnection()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, error);
        std::atomic<int> calls{0};
        FakeServer peer([&](const QCborMap &m) {
            if (m.value(QStringLiteral("op")).toString() == QLatin1String("hello"))
                return FakeServer::reply(FakeServer::helloOk());
            ++calls;
            if (behaviour == 0)
                return FakeServer::close();
            if (behaviour == 1)
                return FakeServer::silence();
            return FakeServer::reply(QCborMap{{QStringLiteral("id"), 999}, {QStringLiteral("ok"), true}});
        });
        kit::setNetOptions({2000, 300, false, {}});
        TNetConnection c;
        c.ServerName = kModule;
        c.SetHost(QStringLiteral("127.0.0.1"));
        c.SetPort(peer.port());
        c.setConnected(true);
        const ServerResult r = c.call(QStringLiteral("GetParamCtbl"));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        QVERIFY(!c.Connected());
        QCOMPARE(calls.load(), 1);
        c.ThrowException = true;
        QVERIFY_THROWS_EXCEPTION(kit::Error, c.call(QStringLiteral("GetParamCtbl")));
    }

    // The real server goes away under an open connection.
    void serverStops()
    {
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
        own.stop();
        const ServerResult r = c.call(QStringLiteral("GetParamCtbl"));
        QCOMPARE(r.error, kLost);
        QVERIFY(!c.Connected());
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
        QTest::newRow("failure without text") << false << "" << true << "O servidor de aplicação não concluiu a operação."
                                              << QVariant();
        QTest::newRow("failure, not raising") << false << "Sem permissão." << false << "" << QVariant();
    }
    void checkResultServ()
    {
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(bool, raise);
        QFETCH(QString, thrown);
        QFETCH(QVariant, value);
        const ServerResult r{ok, error, ok ? value : QVariant(QStringLiteral("ignorado"))};
        try {
            QCOMPARE(kit::CheckResultServ(r, raise, 0), value);
            QVERIFY(thrown.isEmpty());
        } catch (const kit::Error &e) {
            QCOMPARE(e.text(), thrown);
        }
    }
};

QTEST_GUILESS_MAIN(TstNetConnection)
#include "tst_netconnection.moc"

// TLS between the client connection and a real ctbserver: a throwaway CA and
// server certificates (for 127.0.0.1/localhost, and for another name) are made
// with the openssl command line. Clients that trust the CA log in and read;
// clients without it, against a certificate for another name, or without TLS
// are refused at once with a text a person can read, and the server goes on
// serving.

#include "netshell/testshell.h"
#include "support/kiterror.h"
#include "support/serverfixture.h"

#include "kit/netconnection.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>

using kit::TNetConnection;

namespace {

const QString kModule = QStringLiteral("Ger02900.rdmParamContabil");

// Connects; the refusal's text, empty when connected.
QString connectError(TNetConnection &c)
{
    const QString error = fx::kitErrorOf([&] { c.setConnected(true); });
    return !error.isEmpty() || c.Connected() ? error : QStringLiteral("not connected");
}

// Extensions of a CA and of two server certificates: one for this machine,
// one for another name.
const char kOpensslConfig[] =
    "[req]\n"
    "distinguished_name = dn\n"
    "prompt = no\n"
    "[dn]\n"
    "CN = ctb\n"
    "[ca_ext]\n"
    "basicConstraints = critical,CA:TRUE\n"
    "keyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\n"
    "[local_ext]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = critical,digitalSignature,keyEncipherment\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectAltName = IP:127.0.0.1,DNS:localhost\n"
    "[other_ext]\n"
    "basicConstraints = CA:FALSE\n"
    "keyUsage = critical,digitalSignature,keyEncipherment\n"
    "extendedKeyUsage = serverAuth\n"
    "subjectAltName = DNS:outro.exemplo\n";

} // namespace

class TstServerTls : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<ServerFixture> m_fx;
    TestShell m_shell;
    QString m_error; // of the last openssl run
    int m_serial = 1;
    QString m_served; // certificate the server runs with

    QString file(const QString &name) const { return m_dir.filePath(name); }

    bool openssl(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QStringLiteral("openssl %1: %2 %3").arg(args.join(u' '), p.errorString(), QString::fromUtf8(p.readAll()));
            return false;
        }
        return true;
    }

    QStringList newKey(const QString &keyFile) const
    {
        return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyFile};
    }

    // A self-signed CA: NAME.pem and NAME.key.
    bool makeCa(const QString &name, const QString &subject)
    {
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), file(QStringLiteral("openssl.cnf")),
                                   QStringLiteral("-extensions"), QStringLiteral("ca_ext"), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), subject, QStringLiteral("-out"), file(name + QStringLiteral(".pem"))} +
                       newKey(file(name + QStringLiteral(".key"))));
    }

    // NAME.pem / NAME.key, signed by the CA "ca", with the extensions of section ext.
    bool makeServerCertificate(const QString &name, const QString &subject, const QString &ext)
    {
        const QString csr = file(name + QStringLiteral(".csr"));
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), file(QStringLiteral("openssl.cnf")),
                                   QStringLiteral("-subj"), subject, QStringLiteral("-out"), csr} +
                       newKey(file(name + QStringLiteral(".key")))) &&
               openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"), file(QStringLiteral("ca.pem")),
                        QStringLiteral("-CAkey"), file(QStringLiteral("ca.key")), QStringLiteral("-set_serial"), QStringLiteral("%1").arg(++m_serial),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), file(QStringLiteral("openssl.cnf")),
                        QStringLiteral("-extensions"), ext, QStringLiteral("-out"), file(name + QStringLiteral(".pem"))});
    }

    // The serving process again, with the certificate and key NAME.pem / NAME.key.
    bool restartWith(const QString &name)
    {
        m_fx->stop();
        for (const QString &suffix : {QStringLiteral(".pem"), QStringLiteral(".key")}) {
            QFile::remove(file(QStringLiteral("served") + suffix));
            if (!QFile::copy(file(name + suffix), file(QStringLiteral("served") + suffix)))
                return false;
        }
        m_served = name;
        return m_fx->start();
    }

    void useOptions(bool tls, const QString &caFile)
    {
        kit::NetOptions o;
        o.connectTimeoutMs = 20000; // far above every expected answer: a refusal must not be a timeout
        o.tls = tls;
        o.caFile = caFile;
        kit::setNetOptions(o);
    }

    void prepare(TNetConnection &c, const QString &host) const
    {
        c.ServerName = kModule;
        c.SetHost(host);
        c.SetPort(m_fx->port());
    }

    // A client that trusts the CA logs in and reads a dataset.
    void goodClientReads(const QString &host)
    {
        useOptions(true, file(QStringLiteral("ca.pem")));
        TNetConnection c;
        prepare(c, host);
        const QString error = connectError(c);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Idle for longer than the server's poll interval: the TLS
        // connection must still be there for the next call.
        QThread::msleep(1200);
        const kit::ServerResult r = c.call(QStringLiteral("GetFornecedor"));
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.value.canConvert<proto::DataPacket>());
        const proto::DataPacket p = r.value.value<proto::DataPacket>();
        const int name = p.indexOf(QStringLiteral("NMRAZSOCFORN"));
        QVERIFY(name >= 0);
        QCOMPARE(p.rows.size(), 7); // the demo suppliers
        QVERIFY(std::any_of(p.rows.cbegin(), p.rows.cend(), [name](const proto::Row &r) {
            return r.value(name).toString() == QStringLiteral("Papelaria Central Comércio Ltda");
        }));
        c.setConnected(false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile cnf(file(QStringLiteral("openssl.cnf")));
        QVERIFY(cnf.open(QIODevice::WriteOnly));
        cnf.write(kOpensslConfig);
        cnf.close();
        QVERIFY2(makeCa(QStringLiteral("ca"), QStringLiteral("/CN=CTB Teste CA")), qPrintable(m_error));
        QVERIFY2(makeCa(QStringLiteral("outra"), QStringLiteral("/CN=Outra CA")), qPrintable(m_error));
        QVERIFY2(makeServerCertificate(QStringLiteral("local"), QStringLiteral("/CN=localhost"), QStringLiteral("local_ext")), qPrintable(m_error));
        QVERIFY2(makeServerCertificate(QStringLiteral("other"), QStringLiteral("/CN=outro.exemplo"), QStringLiteral("other_ext")), qPrintable(m_error));

        // The server reads served.pem / served.key; restartWith() swaps them.
        ServerFixture::Options o;
        o.start = false;
        o.serverArgs = {QStringLiteral("--tls-cert"), file(QStringLiteral("served.pem")), QStringLiteral("--tls-key"),
                        file(QStringLiteral("served.key"))};
        m_fx = std::make_unique<ServerFixture>(o);
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
        QVERIFY2(restartWith(QStringLiteral("local")), qPrintable(m_fx->errorString()));
        m_shell.login = m_fx->login();
        m_shell.password = m_fx->password();
    }
    void cleanup() { kit::setNetOptions({}); }

    void trustedClient_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("by address") << "127.0.0.1";
        QTest::newRow("by name") << "localhost";
    }
    void trustedClient()
    {
        QFETCH(QString, host);
        goodClientReads(host);
    }

    // Clients that cannot check the server, or do not speak TLS, are refused
    // at once, with a text saying what failed; the same server then serves the
    // next good client. The client checks whom it talks to, not only who signed.
    void refusedClient_data()
    {
        QTest::addColumn<QString>("served"); // certificate of the server
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("reason");
        const QString notAccepted = QStringLiteral("A negociação segura (TLS) falhou; o certificado do servidor não foi aceito.");
        QTest::newRow("system CAs only") << "local" << true << "" << notAccepted;
        QTest::newRow("another CA") << "local" << true << "outra.pem" << notAccepted;
        QTest::newRow("plain client") << "local" << false << ""
            << "O servidor de aplicação exige conexão segura (TLS): ative \"tls\" na seção [servidor] da configuração do sistema.";
        QTest::newRow("certificate for another name") << "other" << true << "ca.pem" << notAccepted;
    }
    void refusedClient()
    {
        QFETCH(QString, served);
        QFETCH(bool, tls);
        QFETCH(QString, caFile);
        QFETCH(QString, reason);
        if (served != m_served)
            QVERIFY2(restartWith(served), qPrintable(m_fx->errorString()));
        useOptions(tls, caFile.isEmpty() ? QString() : file(caFile));
        TNetConnection c;
        prepare(c, m_fx->host());
        QElapsedTimer t;
        t.start();
        const QString error = connectError(c);
        QVERIFY2(t.elapsed() < 10000, "the refusal waited for a timeout");
        // A refusal in TLS is the client's own text; a plain client reads the server's.
        if (tls)
            QCOMPARE(error, QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1:%2. %3")
                                .arg(m_fx->host()).arg(m_fx->port()).arg(reason));
        else
            QCOMPARE(error, reason);
        QVERIFY(!c.Connected());

        if (served != QLatin1String("local"))
            QVERIFY2(restartWith(QStringLiteral("local")), qPrintable(m_fx->errorString()));
        goodClientReads(m_fx->host());
    }
};

QTEST_GUILESS_MAIN(TstServerTls)
#include "tst_server_tls.moc"

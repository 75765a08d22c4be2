// The ctbserver command line: the demo database and its password file, exit
// codes and messages for bad arguments, missing databases and busy ports.

#include "support/serverfixture.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

namespace {

struct Run {
    int code;
    QString out;
};

Run ctbserver(const QStringList &args, int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(ServerFixture::binary(), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("still running")};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

} // namespace

class TestServerCli : public QObject {
    Q_OBJECT

private slots:
    void initDemoWritesOwnerOnlyPasswordFile()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(fx.passwordFilePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-Za-z]{16}$")).match(fx.password()).hasMatch());

        // A made database is kept, and the password file with it.
        const QString pw = fx.password();
        QFile::remove(fx.passwordFilePath());
        ServerFixture::Result again = fx.runTool({QStringLiteral("--init-demo"), QStringLiteral("--password-file"), fx.passwordFilePath()});
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.output.contains(QStringLiteral("já contém dados; use --force")), qPrintable(again.output));
        QVERIFY(!QFile::exists(fx.passwordFilePath()));

        again = fx.runTool({QStringLiteral("--init-demo"), QStringLiteral("--force"), QStringLiteral("--password-file"),
                            fx.passwordFilePath()});
        QCOMPARE(again.exitCode, 0);
        QFile f(fx.passwordFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString newPw = QString::fromUtf8(f.readAll()).trimmed();
        QVERIFY(newPw != pw);
        QVERIFY2(!again.output.contains(newPw), "the password is printed");
    }

    // The database holds the operators' password hashes: only its owner reads it.
    void initDemoWritesOwnerOnlyDatabase()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        if (qEnvironmentVariableIsSet("CTB_TEST_DATABASE_URL"))
            QSKIP("PostgreSQL: the server makes no database file");
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString path = fx.databasePath() + QString::fromLatin1(suffix);
            struct stat st {};
            if (*suffix && !QFile::exists(path))
                continue;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, mode_t(0600));
        }
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString db = QStringLiteral("sqlite:///tmp/ctb-cli-inexistente/x.db");
        QTest::newRow("no database") << QStringList{} << 2 << "Informe o banco de dados com --database URL";
        QTest::newRow("unknown option") << QStringList{"--database", db, "--porta", "1"} << 2 << "Opção desconhecida: porta";
        QTest::newRow("relative sqlite path") << QStringList{"--database", "sqlite://t.db"} << 2 << "Endereço de banco SQLite inválido";
        QTest::newRow("password in the URL") << QStringList{"--database", "postgresql://u:segredo@127.0.0.1:5432/ctb"} << 2
                                             << "A senha do banco não pode constar do endereço";
        QTest::newRow("other scheme") << QStringList{"--database", "mysql://u@h/x"} << 2 << "Endereço de banco inválido: mysql";
        QTest::newRow("bad listen") << QStringList{"--database", db, "--listen", "127.0.0.1"} << 2 << "Endereço de escuta inválido";
        QTest::newRow("not loopback without TLS") << QStringList{"--database", db, "--listen", "0.0.0.0:7420"} << 2
                                                  << "O endereço 0.0.0.0 não é local; para escutar nele informe --tls-cert e --tls-key.";
        QTest::newRow("init-demo without password file") << QStringList{"--database", db, "--init-demo"} << 2
                                                         << "--init-demo exige --password-file ARQ.";
        QTest::newRow("add-operator without group") << QStringList{"--database", db, "--add-operator", "x", "--password-file", "/dev/null"}
                                                    << 2 << "--add-operator exige --group CODIGO";
        // Numbers out of range are refused before the database is looked at.
        QTest::newRow("zero hello timeout") << QStringList{"--database", db, "--hello-timeout", "0"} << 2
                                            << "--hello-timeout deve ser um número de segundos entre 1 e 3600.";
        QTest::newRow("frame timeout not a number") << QStringList{"--database", db, "--frame-timeout", "30s"} << 2
                                                    << "--frame-timeout deve ser um número de segundos entre 1 e 3600.";
        QTest::newRow("negative idle timeout") << QStringList{"--database", db, "--idle-timeout", "-1"} << 2
                                               << "--idle-timeout deve ser um número de segundos entre 0 e 604800.";
        QTest::newRow("tiny output bound") << QStringList{"--database", db, "--max-output", "100"} << 2
                                           << "--max-output deve ser um número de bytes entre 4096 e 4294967295.";
        QTest::newRow("long write timeout") << QStringList{"--database", db, "--write-timeout", "3601"} << 2
                                            << "--write-timeout deve ser um número de segundos entre 1 e 3600.";
        QTest::newRow("missing database file") << QStringList{"--database", db, "--listen", "127.0.0.1:0"} << 3
                                               << "O banco de dados sqlite:///tmp/ctb-cli-inexistente/x.db não existe";
        QTest::newRow("database cannot be opened") << QStringList{"--database", db, "--init-demo", "--password-file", "/tmp/ctb-cli-x.pw"}
                                                   << 3 << "Não foi possível abrir o banco de dados";
    }

    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const Run r = ctbserver(args);
        QVERIFY2(r.out.contains(message), qPrintable(r.out));
        QCOMPARE(r.code, code);
        QFile::remove(QStringLiteral("/tmp/ctb-cli-x.pw"));
    }

    void help()
    {
        const Run r = ctbserver({QStringLiteral("--help")});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.contains(QStringLiteral("--init-demo --password-file ARQ")));
    }

    void portInUse()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        QTcpServer busy;
        QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
        const Run r = ctbserver({QStringLiteral("--database"), fx.databaseUrl(), QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:%1").arg(busy.serverPort())});
        QCOMPARE(r.code, 4);
        QVERIFY2(r.out.contains(QStringLiteral("a porta já está em uso")), qPrintable(r.out));
    }

    // Asked to stop by the system (TERM from a service manager, INT from
    // Ctrl+C), the server says so, stops and exits 0; a hang-up leaves it serving.
    void stopSignals_data()
    {
        QTest::addColumn<int>("sig");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    }
    void stopSignals()
    {
        QFETCH(int, sig);
        QFETCH(QString, name);
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        QProcess p;
        p.start(ServerFixture::binary(), {QStringLiteral("--database"), fx.databaseUrl(), QStringLiteral("--listen"),
                                          QStringLiteral("127.0.0.1:0")});
        QVERIFY(p.waitForStarted());
        QString listening;
        while (!listening.contains(QLatin1Char('\n')) && p.waitForReadyRead(30000))
            listening += QString::fromUtf8(p.readAllStandardOutput());
        const qsizetype colon = listening.lastIndexOf(QLatin1Char(':'));
        QVERIFY2(listening.contains(QStringLiteral("escutando em 127.0.0.1:")), qPrintable(listening));
        const quint16 port = quint16(listening.mid(colon + 1).trimmed().toUInt());

        ::kill(pid_t(p.processId()), SIGHUP);
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(probe.waitForConnected(30000)); // still serving after the hang-up
        probe.abort();
        QCOMPARE(p.state(), QProcess::Running);

        ::kill(pid_t(p.processId()), sig);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString log = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(log.contains(QStringLiteral("encerrando a pedido do sistema (%1)").arg(name)), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("servidor encerrado")), qPrintable(log));
    }

    // An operator's password file readable by others is refused before it is
    // read, and so is a password shorter than 12 characters; nothing is added.
    void operatorPasswordFileChecked_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("othersRead");
        QTest::addColumn<QString>("message");
        QTest::newRow("readable by others") << "senha-bem-comprida-1" << true << "pode ser lido por outros usuários";
        QTest::newRow("too short") << "curta-11ch" << false << "A senha do operador deve ter ao menos 12 caracteres.";
    }
    void operatorPasswordFileChecked()
    {
        QFETCH(QString, password);
        QFETCH(bool, othersRead);
        QFETCH(QString, message);
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const QString file = fx.tempPath(QStringLiteral("novo.pw"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(password.toUtf8() + '\n');
        f.close();
        QVERIFY(f.setPermissions(othersRead ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                            : QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const Run r = ctbserver({QStringLiteral("--database"), fx.databaseUrl(), QStringLiteral("--add-operator"),
                                 QStringLiteral("novo"), QStringLiteral("--group"), QStringLiteral("02"),
                                 QStringLiteral("--password-file"), file});
        QVERIFY(r.code != 0);
        QVERIFY2(r.out.contains(message), qPrintable(r.out));
        QSqlQuery q(fx.openDatabase(QStringLiteral("cli")));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR = 'novo'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void version()
    {
        const Run r = ctbserver({QStringLiteral("--version")});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.startsWith(QStringLiteral("ctbserver: versão ")), qPrintable(r.out));
    }

    void addOperatorChecksGroupAndLogin()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        QVERIFY(!fx.addOperator(QStringLiteral("novo"), QStringLiteral("99"), false, QStringLiteral("s3nha-do-novo-7")));
        QVERIFY2(fx.errorString().contains(QStringLiteral("Grupo de operadores não cadastrado: 99")), qPrintable(fx.errorString()));
        QVERIFY(fx.addOperator(QStringLiteral("novo"), QStringLiteral("02"), false, QStringLiteral("s3nha-do-novo-7")));
        QVERIFY(!fx.addOperator(QStringLiteral("novo"), QStringLiteral("02"), false, QStringLiteral("s3nha-do-novo-7")));
        QVERIFY2(fx.errorString().contains(QStringLiteral("Operador já cadastrado: novo")), qPrintable(fx.errorString()));
        QSqlDatabase db = fx.openDatabase(QStringLiteral("cli"));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR WHERE CDOPERADOR = 'novo'")) && q.next());
        QVERIFY2(q.value(0).toString().startsWith(QStringLiteral("$argon2id$")), "stored as an argon2id hash");
    }
};

QTEST_GUILESS_MAIN(TestServerCli)
#include "tst_server_cli.moc"

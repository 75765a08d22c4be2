// The ctbserver command line: the demo database and its password file, a
// fresh database and its first administrator, operator management, exit
// codes and messages for bad arguments, missing databases and busy ports.

#include "rawclient.h"
#include "support/serverfixture.h"

#include "protocol/codec.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <QUrl>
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

// Writes password + newline to path, readable by its owner only unless told.
bool writePassword(const QString &path, const QString &password, bool othersRead = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(password.toUtf8() + '\n');
    f.close();
    return f.setPermissions(othersRead ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                       : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A real hello to the fixture's server: "" when it is accepted, else the refusal.
QString hello(const ServerFixture &fx, const QString &login, const QString &password)
{
    RawClient c;
    if (!c.connectTo(fx.host(), fx.port()))
        return QStringLiteral("no connection");
    const QCborMap reply = c.hello(login, password);
    return RawClient::ok(reply) ? QString() : RawClient::error(reply);
}

// Logins and password hashes of every operator, with their state: what a
// refused command must leave as it was.
QString operatorRows(ServerFixture &fx)
{
    QSqlQuery q(fx.openDatabase(QStringLiteral("cli")));
    if (!q.exec(QStringLiteral("SELECT CDOPERADOR, DSHASHSENHA, IDATIVO FROM OPERADOR ORDER BY CDOPERADOR")))
        return q.lastError().text();
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString();
    return out.join(QLatin1Char('\n'));
}

QString one(ServerFixture &fx, const QString &sql)
{
    QSqlQuery q(fx.openDatabase(QStringLiteral("cli")));
    return q.exec(sql) && q.next() ? q.value(0).toString() : q.lastError().text();
}

} // namespace

class TestServerCli : public QObject {
    Q_OBJECT

private slots:
    // The desktops' role reads the lookup tables and nothing else: not the
    // operators' hashes, and no write, even with read-only switched off.
    void readerRoleReadsOnlyLookups()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const ServerFixture::Result r = fx.runTool({QStringLiteral("--create-reader-role"), QStringLiteral("leitor_ctb")});
        if (!fx.isPostgres()) {
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(r.output.contains(QStringLiteral("vale só para PostgreSQL")), qPrintable(r.output));
            return;
        }
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        // Again: the role exists, the grants are the same.
        QCOMPARE(fx.runTool({QStringLiteral("--create-reader-role"), QStringLiteral("leitor_ctb")}).exitCode, 0);
        QCOMPARE(fx.runTool({QStringLiteral("--create-reader-role"), QStringLiteral("x; DROP TABLE FILIAL")}).exitCode, 1);
        {
            const QUrl u(fx.databaseUrl());
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("leitor"));
            db.setHostName(u.host());
            db.setPort(u.port(5432));
            db.setUserName(QStringLiteral("leitor_ctb"));
            db.setDatabaseName(u.path().mid(1));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("SELECT COUNT(*) FROM CONTCTBL")) && q.next() && q.value(0).toInt() > 0,
                     qPrintable(q.lastError().text()));
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")));
            QVERIFY(!q.exec(QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR")));
            QVERIFY(q.exec(QStringLiteral("SET default_transaction_read_only = off")));
            QVERIFY(!q.exec(QStringLiteral("UPDATE CONTCTBL SET NMCONTCTBL = 'x'")));
            QVERIFY(!q.exec(QStringLiteral("UPDATE OPERADOR SET IDADMIN = 'S'")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("leitor"));
    }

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
    // A database made readable by others (copied, or made before the server
    // made its files owner-only) is brought back to the owner alone.
    void existingDatabaseMadeOwnerOnly()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        if (fx.isPostgres())
            QSKIP("PostgreSQL: the server makes no database file");
        const QByteArray path = QFile::encodeName(fx.databasePath());
        QCOMPARE(::chmod(path.constData(), 0644), 0);
        QVERIFY2(fx.start(), qPrintable(fx.errorString()));
        struct stat st {};
        QCOMPARE(::stat(path.constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QTRY_VERIFY(fx.serverStderr().contains(QStringLiteral("o arquivo %1 era legível por outros usuários (modo 0644); agora só pelo dono (0600)")
                                                   .arg(fx.databasePath())));
    }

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
        // The options of the fault tests are parsed but not offered.
        QVERIFY2(!r.out.contains(QStringLiteral("hold-before-commit")) && !r.out.contains(QStringLiteral("sqlite-max-pages")),
                 qPrintable(r.out));
    }

    // Groups and operators changed after they were made, each change seen by
    // the stored rows and the next login: a group's right and description,
    // an operator's group, administrator flag and name, and removal, refused
    // once the operator has written anything (the audit names it).
    void operatorChanges()
    {
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        ServerFixture::Result r = fx.runTool({QStringLiteral("--set-group"), QStringLiteral("03"), QStringLiteral("--maintenance"),
                                              QStringLiteral("yes"), QStringLiteral("--name"), QStringLiteral(" Faturamento e Vendas ")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.output.contains(QStringLiteral("grupo 03 alterado: pode manter a integração contábil; descrição \"Faturamento e Vendas\".")),
                 qPrintable(r.output));
        QCOMPARE(one(fx, QStringLiteral("SELECT DSGRUPOPER || '|' || IDALTERAINTCTB FROM GRUPOPER WHERE CDGRUPOPER = '03'")),
                 QStringLiteral("Faturamento e Vendas|S"));
        QCOMPARE(fx.runTool({QStringLiteral("--set-group"), QStringLiteral("03"), QStringLiteral("--maintenance"), QStringLiteral("no")}).exitCode, 0);
        QCOMPARE(one(fx, QStringLiteral("SELECT DSGRUPOPER || '|' || IDALTERAINTCTB FROM GRUPOPER WHERE CDGRUPOPER = '03'")),
                 QStringLiteral("Faturamento e Vendas|N"));
        // The Portuguese words say the same, accented or not.
        for (const char *word : {"sim", "SIM", "não", "nao", "Não"}) {
            const bool yes = QString::fromUtf8(word).startsWith(u's', Qt::CaseInsensitive);
            r = fx.runTool({QStringLiteral("--set-group"), QStringLiteral("03"), QStringLiteral("--maintenance"), QString::fromUtf8(word)});
            QVERIFY2(r.exitCode == 0, qPrintable(r.output));
            QCOMPARE(one(fx, QStringLiteral("SELECT IDALTERAINTCTB FROM GRUPOPER WHERE CDGRUPOPER = '03'")),
                     yes ? QStringLiteral("S") : QStringLiteral("N"));
        }

        const QString pw = QStringLiteral("senha-da-ana-comprida");
        QVERIFY2(fx.addOperator(QStringLiteral("ana"), QStringLiteral("03"), false, pw), qPrintable(fx.errorString()));
        RawClient before;
        QVERIFY(before.connectTo(fx.host(), fx.port()));
        QVERIFY(RawClient::ok(before.hello(QStringLiteral("ana"), pw)));
        const QCborMap params = before.call(QStringLiteral("GetParamCtbl"));
        const proto::DataPacket p = proto::packetFromCbor(params.value(QStringLiteral("result")));
        proto::DeltaRow changed{proto::RowStatus::Modified, p.rows.at(0), p.rows.at(0)};
        const int column = p.indexOf(QStringLiteral("IDCALCSALINT"));
        QVERIFY(column >= 0);
        changed.newValues[column] = changed.newValues[column].toString() == QLatin1String("S") ? QStringLiteral("N") : QStringLiteral("S");
        const QCborArray save{proto::deltaToCbor(proto::Delta{p.fields, {changed}})};
        QCOMPARE(RawClient::error(before.call(QStringLiteral("SetParamCtbl"), save)),
                 QStringLiteral("Operador sem permissão para alterar a integração contábil."));

        // Made an administrator, the same connection may save: the right is read on every write.
        r = fx.runTool({QStringLiteral("--set-operator"), QStringLiteral("ana"), QStringLiteral("--admin"), QStringLiteral("yes"),
                        QStringLiteral("--name"), QStringLiteral("Ana Souza"), QStringLiteral("--group"), QStringLiteral("04")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.output.contains(QStringLiteral("operador ana alterado: grupo 04; administrador; nome \"Ana Souza\".")), qPrintable(r.output));
        QCOMPARE(one(fx, QStringLiteral("SELECT NMOPERADOR || '|' || CDGRUPOPER || '|' || IDADMIN FROM OPERADOR WHERE CDOPERADOR = 'ana'")),
                 QStringLiteral("Ana Souza|04|S"));
        QVERIFY2(RawClient::ok(before.call(QStringLiteral("SetParamCtbl"), save)), "an administrator saves");
        QCOMPARE(fx.runTool({QStringLiteral("--set-operator"), QStringLiteral("ana"), QStringLiteral("--admin"), QStringLiteral("no")}).exitCode, 0);
        QCOMPARE(one(fx, QStringLiteral("SELECT IDADMIN FROM OPERADOR WHERE CDOPERADOR = 'ana'")), QStringLiteral("N"));

        // Ana wrote a change: her rows in the audit keep her, so she is disabled, not removed.
        const QString before_ = operatorRows(fx);
        r = fx.runTool({QStringLiteral("--remove-operator"), QStringLiteral("ana")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(QStringLiteral("O operador ana tem alterações registradas na auditoria e não pode ser removido; "
                                                  "desative-o com --disable-operator ana.")),
                 qPrintable(r.output));
        QCOMPARE(operatorRows(fx), before_);

        // One that never wrote is removed, and its login refused from then on.
        QVERIFY2(fx.addOperator(QStringLiteral("bia"), QStringLiteral("02"), false, pw), qPrintable(fx.errorString()));
        r = fx.runTool({QStringLiteral("--remove-operator"), QStringLiteral("bia")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.output.contains(QStringLiteral("operador bia removido.")), qPrintable(r.output));
        QCOMPARE(one(fx, QStringLiteral("SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR = 'bia'")), QStringLiteral("0"));
        QCOMPARE(hello(fx, QStringLiteral("bia"), pw), QStringLiteral("Operador ou senha inválidos."));
    }

    // An operator changes its own password through the server (AlteraSenha),
    // without the maintenance right: refused with the current password wrong,
    // a new one too short or the same, each leaving the hash as it was.
    void ownPasswordChangeRefused_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong current password") << "nao-e-a-senha-dela" << "nova-senha-bem-longa" << "A senha atual não confere.";
        QTest::newRow("new one too short") << "senha-da-caixa-1234" << "curta-11ch!" << "A nova senha deve ter ao menos 12 caracteres.";
        QTest::newRow("the same again") << "senha-da-caixa-1234" << "senha-da-caixa-1234" << "A nova senha deve ser diferente da atual.";
    }
    void ownPasswordChangeRefused()
    {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, message);
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        QVERIFY2(fx.addOperator(QStringLiteral("caixa"), QStringLiteral("03"), false, QStringLiteral("senha-da-caixa-1234")),
                 qPrintable(fx.errorString()));
        const QString before = operatorRows(fx);
        RawClient c;
        QVERIFY(c.connectTo(fx.host(), fx.port()));
        QVERIFY(RawClient::ok(c.hello(QStringLiteral("caixa"), QStringLiteral("senha-da-caixa-1234"))));
        QCOMPARE(RawClient::error(c.call(QStringLiteral("AlteraSenha"), {current, next})), message);
        QCOMPARE(operatorRows(fx), before);
        QCOMPARE(one(fx, QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")), QStringLiteral("0"));
    }

    void ownPasswordChange()
    {
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const QString old = QStringLiteral("senha-da-caixa-1234"), next = QStringLiteral("outra senha da caixa");
        QVERIFY2(fx.addOperator(QStringLiteral("caixa"), QStringLiteral("03"), false, old), qPrintable(fx.errorString()));
        RawClient c;
        QVERIFY(c.connectTo(fx.host(), fx.port()));
        QVERIFY(RawClient::ok(c.hello(QStringLiteral("caixa"), old)));
        const QCborMap reply = c.call(QStringLiteral("AlteraSenha"), {old, next});
        QVERIFY2(RawClient::ok(reply), qPrintable(RawClient::error(reply)));
        // Neither password comes back in the reply.
        const QByteArray bytes = reply.toCborValue().toCbor();
        QVERIFY(!bytes.contains(old.toUtf8()) && !bytes.contains(next.toUtf8()));
        QCOMPARE(hello(fx, QStringLiteral("caixa"), old), QStringLiteral("Operador ou senha inválidos."));
        QCOMPARE(hello(fx, QStringLiteral("caixa"), next), QString());
        QCOMPARE(one(fx, QStringLiteral("SELECT CDOPERADOR || '|' || NMTABELA || '|' || IDOPERACAO || '|' || DSCHAVE || '|' || DSVALNOV"
                                        " FROM CTBAUDITORIA")),
                 QStringLiteral("caixa|OPERADOR|A|{\"CDOPERADOR\":\"caixa\"}|{\"SENHA\":\"alterada pelo próprio operador\"}"));
        // The line is written before the reply; the wait is for its bytes to be read here.
        QTRY_VERIFY_WITH_TIMEOUT(fx.serverStderr().contains(QStringLiteral("senha trocada pelo próprio operador caixa")), 30000);
        QVERIFY(!fx.serverStderr().contains(old) && !fx.serverStderr().contains(next));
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

    // A database whose table lacks a column the catalogue reads (an older or
    // hand-altered schema) is refused at start, naming page, table and
    // column, before anyone could log in and fail on every read of the page.
    void refusesATableUnlikeTheCatalogue()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        {
            QSqlQuery q(fx.openDatabase(QStringLiteral("cli")));
            QVERIFY2(q.exec(QStringLiteral("ALTER TABLE ENCARGO DROP COLUMN CDCTBLENTREN")), qPrintable(q.lastError().text()));
        }
        const Run r = ctbserver({QStringLiteral("--database"), fx.databaseUrl(), QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:0")});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("o servidor não foi iniciado")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Encargo (cdsEncargo): coluna CDCTBLENTREN da tabela ENCARGO "
                                               "inexistente no banco de dados")),
                 qPrintable(r.out));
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

    // Every command that takes an operator's password refuses a password file
    // readable by others (before reading it) and a password shorter than 12
    // characters; the operators stay as they were and the database too.
    void operatorPasswordFileChecked_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("othersRead");
        QTest::addColumn<QString>("message");
        const QStringList add{"--add-operator", "novo", "--group", "02"};
        const QStringList reset{"--reset-password", "admin"};
        const QStringList init{"--init", "--force"};
        const QString readable = QStringLiteral("pode ser lido por outros usuários");
        const QString shortText = QStringLiteral("A senha do operador deve ter ao menos 12 caracteres.");
        for (const auto &[name, args] : {std::pair{"add-operator", add}, {"reset-password", reset}, {"init", init}}) {
            QTest::addRow("%s, readable by others", name) << args << "senha-bem-comprida-1" << true << readable;
            QTest::addRow("%s, too short", name) << args << "curta-11ch" << false << shortText;
        }
    }
    void operatorPasswordFileChecked()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, password);
        QFETCH(bool, othersRead);
        QFETCH(QString, message);
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const QString before = operatorRows(fx);
        const QString file = fx.tempPath(QStringLiteral("novo.pw"));
        QVERIFY(writePassword(file, password, othersRead));
        const ServerFixture::Result r = fx.runTool(command + QStringList{QStringLiteral("--password-file"), file});
        QVERIFY(r.exitCode != 0);
        QVERIFY2(r.output.contains(message), qPrintable(r.output));
        QCOMPARE(operatorRows(fx), before);
        QVERIFY(one(fx, QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR")).toInt() > 0); // the demo data stays
    }

    // --init makes a database for real use: the schema, no demo data, and the
    // first administrator in a group of its own holding the maintenance right,
    // who logs in with the password of the file. A database that already has
    // a schema is refused unless --force.
    void initMakesAFreshDatabase()
    {
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const QString file = fx.tempPath(QStringLiteral("chefe.pw"));
        const QString password = QStringLiteral("uma senha longa o bastante");
        QVERIFY(writePassword(file, password));
        const QStringList init{QStringLiteral("--init"), QStringLiteral("--login"), QStringLiteral("chefe"),
                               QStringLiteral("--name"), QStringLiteral("Chefe da Contabilidade"),
                               QStringLiteral("--password-file"), file};
        ServerFixture::Result r = fx.runTool(init);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(QStringLiteral("já tem um esquema; use --force para recriá-lo.")), qPrintable(r.output));
        QVERIFY(one(fx, QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR")).toInt() > 0);

        QSqlDatabase::database(QStringLiteral("cli"), false).close(); // the file is made anew
        r = fx.runTool(init + QStringList{QStringLiteral("--force")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.output.contains(QStringLiteral("administrador chefe no grupo 01 Administradores.")), qPrintable(r.output));
        QVERIFY2(!r.output.contains(password), "the password is printed");
        QCOMPARE(one(fx, QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR")), QStringLiteral("0"));
        QCOMPARE(one(fx, QStringLiteral("SELECT COUNT(*) FROM CONTCTBL")), QStringLiteral("0"));
        QCOMPARE(one(fx, QStringLiteral("SELECT CDGRUPOPER || ' ' || DSGRUPOPER || ' ' || IDALTERAINTCTB FROM GRUPOPER")),
                 QStringLiteral("01 Administradores S"));
        QCOMPARE(one(fx, QStringLiteral("SELECT COUNT(*) FROM GRUPOPER")), QStringLiteral("1"));
        QCOMPARE(one(fx, QStringLiteral("SELECT CDOPERADOR || ' ' || NMOPERADOR || ' ' || CDGRUPOPER || ' ' || IDADMIN"
                                        " FROM OPERADOR")),
                 QStringLiteral("chefe Chefe da Contabilidade 01 S"));

        QVERIFY2(fx.start(), qPrintable(fx.errorString()));
        QCOMPARE(hello(fx, QStringLiteral("chefe"), password), QString());
        QCOMPARE(hello(fx, QStringLiteral("admin"), fx.password()), QStringLiteral("Operador ou senha inválidos."));
        // Entered, the administrator may write: the groups' right is saved.
        RawClient c;
        QVERIFY(c.connectTo(fx.host(), fx.port()));
        QVERIFY(RawClient::ok(c.hello(QStringLiteral("chefe"), password)));
        const QCborMap groups = c.call(QStringLiteral("GetGrupOper"));
        QVERIFY2(RawClient::ok(groups), qPrintable(RawClient::error(groups)));
        QCOMPARE(groups.value(QStringLiteral("result")).toMap().value(QStringLiteral("rows")).toArray().size(), 1);
    }

    // Groups and operators managed on the command line, each change seen by
    // the next login: a group without the right, an operator in it, the list,
    // a password reset, an operator disabled (refused even with its password)
    // and enabled again.
    void operatorManagement()
    {
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        ServerFixture::Result r = fx.runTool({QStringLiteral("--add-group"), QStringLiteral("05"), QStringLiteral("--name"),
                                              QStringLiteral("Auditoria")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.output.contains(QStringLiteral("grupo 05 criado, sem o direito de manter a integração contábil.")),
                 qPrintable(r.output));
        QCOMPARE(one(fx, QStringLiteral("SELECT DSGRUPOPER || ' ' || IDALTERAINTCTB FROM GRUPOPER WHERE CDGRUPOPER = '05'")),
                 QStringLiteral("Auditoria N"));
        const QString first = QStringLiteral("primeira-senha-da-ana"), second = QStringLiteral("segunda-senha-da-ana");
        QVERIFY2(fx.addOperator(QStringLiteral("ana"), QStringLiteral("05"), false, first), qPrintable(fx.errorString()));

        r = fx.runTool({QStringLiteral("--list-operators")});
        QCOMPARE(r.exitCode, 0);
        const QStringList lines = r.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("Operador")) && lines.value(0).contains(QStringLiteral("Situação")),
                 qPrintable(r.output));
        const QRegularExpression ana(QStringLiteral("^ana +ana +05 Auditoria +não +não +ativo$"));
        const QRegularExpression admin(QStringLiteral("^admin +.+ +01 Administradores +sim +sim +ativo$"));
        QVERIFY2(!lines.filter(ana).isEmpty() && !lines.filter(admin).isEmpty(), qPrintable(r.output));

        const QString file = fx.tempPath(QStringLiteral("ana.pw"));
        QVERIFY(writePassword(file, second));
        r = fx.runTool({QStringLiteral("--reset-password"), QStringLiteral("ana"), QStringLiteral("--password-file"), file});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.output.contains(QStringLiteral("senha do operador ana trocada.")), qPrintable(r.output));
        QCOMPARE(hello(fx, QStringLiteral("ana"), first), QStringLiteral("Operador ou senha inválidos."));
        QCOMPARE(hello(fx, QStringLiteral("ana"), second), QString());

        // A login made before the operator is disabled is refused at its next
        // hello, and its connection saves nothing from the moment it is disabled.
        const QString chief = QStringLiteral("senha-do-chefe-de-contas");
        QVERIFY2(fx.addOperator(QStringLiteral("bia"), QStringLiteral("01"), false, chief), qPrintable(fx.errorString()));
        RawClient before;
        QVERIFY(before.connectTo(fx.host(), fx.port()));
        QVERIFY(RawClient::ok(before.hello(QStringLiteral("bia"), chief)));
        const proto::DataPacket p = proto::packetFromCbor(before.call(QStringLiteral("GetParamCtbl")).value(QStringLiteral("result")));
        QCOMPARE(p.rows.size(), 1);
        const proto::Delta unchanged{p.fields, {proto::DeltaRow{proto::RowStatus::Modified, p.rows.at(0), p.rows.at(0)}}};
        const QCborArray save{proto::deltaToCbor(unchanged)};
        QVERIFY(RawClient::ok(before.call(QStringLiteral("SetParamCtbl"), save)));
        QVERIFY(fx.runTool({QStringLiteral("--disable-operator"), QStringLiteral("bia")}).exitCode == 0);
        QCOMPARE(RawClient::error(before.call(QStringLiteral("SetParamCtbl"), save)),
                 QStringLiteral("Operador desativado: nada foi gravado. Entre com um operador ativo."));
        QVERIFY(RawClient::ok(before.call(QStringLiteral("GetParamCtbl"))));
        r = fx.runTool({QStringLiteral("--disable-operator"), QStringLiteral("ana")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.output.contains(QStringLiteral("operador ana desativado")), qPrintable(r.output));
        QCOMPARE(hello(fx, QStringLiteral("ana"), second), QStringLiteral("Operador ou senha inválidos."));
        QVERIFY(fx.runTool({QStringLiteral("--list-operators")}).output.contains(QRegularExpression(QStringLiteral("\nana .* desativado\n"))));
        QCOMPARE(hello(fx, QStringLiteral("admin"), fx.password()), QString());

        r = fx.runTool({QStringLiteral("--enable-operator"), QStringLiteral("ana")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(hello(fx, QStringLiteral("ana"), second), QString());
    }

    // Refusals of the operator commands: clear texts, exit codes, nothing changed.
    void operatorCommandsRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown operator reset") << QStringList{"--reset-password", "zeca", "--password-file", "@pw"} << 1
                                                << "Operador não cadastrado: zeca";
        QTest::newRow("unknown operator disabled") << QStringList{"--disable-operator", "zeca"} << 1 << "Operador não cadastrado: zeca";
        QTest::newRow("reset without password file") << QStringList{"--reset-password", "admin"} << 2
                                                     << "--reset-password exige --password-file ARQ.";
        QTest::newRow("group taken") << QStringList{"--add-group", "01", "--name", "Outro"} << 1
                                     << "Grupo de operadores já cadastrado: 01";
        QTest::newRow("group code too long") << QStringList{"--add-group", "123", "--name", "Outro"} << 1
                                             << "Código de grupo inválido: 123";
        QTest::newRow("group without description") << QStringList{"--add-group", "07"} << 2 << "--add-group exige --name DESCRICAO.";
        QTest::newRow("init without password file") << QStringList{"--init", "--force"} << 2
                                                    << "--init exige --password-file ARQ";
        QTest::newRow("two commands") << QStringList{"--init", "--list-operators"} << 2
                                      << "--init e --list-operators não podem ser usados juntos.";
        QTest::newRow("set-operator, nothing to change") << QStringList{"--set-operator", "admin"} << 2
                                                         << "--set-operator exige --group CODIGO, --admin yes|no ou --name NOME.";
        QTest::newRow("set-operator, unknown group") << QStringList{"--set-operator", "admin", "--group", "99"} << 1
                                                     << "Grupo de operadores não cadastrado: 99";
        QTest::newRow("set-operator, unknown operator") << QStringList{"--set-operator", "zeca", "--admin", "no"} << 1
                                                        << "Operador não cadastrado: zeca";
        QTest::newRow("set-operator, admin neither yes nor no") << QStringList{"--set-operator", "admin", "--admin=talvez"} << 2
                                                                << "--admin aceita yes ou no, não \"talvez\".";
        QTest::newRow("set-group, unknown group") << QStringList{"--set-group", "99", "--maintenance", "yes"} << 1
                                                  << "Grupo de operadores não cadastrado: 99";
        QTest::newRow("set-group, description too long") << QStringList{"--set-group", "03", "--name", QString(31, u'x')} << 1
                                                         << "Descrição do grupo inválida (1 a 30 caracteres).";
        QTest::newRow("remove-operator, unknown") << QStringList{"--remove-operator", "zeca"} << 1 << "Operador não cadastrado: zeca";
    }
    void operatorCommandsRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        ServerFixture::Options o;
        o.start = false;
        ServerFixture fx(o);
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const QString file = fx.tempPath(QStringLiteral("ok.pw"));
        QVERIFY(writePassword(file, QStringLiteral("senha-comprida-certa")));
        args.replaceInStrings(QStringLiteral("@pw"), file);
        const QString before = operatorRows(fx);
        const QString groups = one(fx, QStringLiteral("SELECT COUNT(*) FROM GRUPOPER"));
        const ServerFixture::Result r = fx.runTool(args);
        QVERIFY2(r.output.contains(message), qPrintable(r.output));
        QCOMPARE(r.exitCode, code);
        QCOMPARE(operatorRows(fx), before);
        QCOMPARE(one(fx, QStringLiteral("SELECT COUNT(*) FROM GRUPOPER")), groups);
    }

    // Every option of the table is in the help, with a description beside it.
    void helpDescribesEveryOption()
    {
        const Run r = ctbserver({QStringLiteral("-h")});
        QCOMPARE(r.code, 0);
        const QString options = QStringLiteral("\n") + r.out.section(QStringLiteral("\nOpções:\n"), 1);
        QVERIFY2(options.size() > 1, qPrintable(r.out));
        for (const char *o : {"--database URL", "--init ", "--add-group CODIGO", "--list-operators", "--reset-password LOGIN",
                              "--disable-operator LOGIN", "--enable-operator LOGIN", "--maintenance", "-h, --help", "--version"})
            QVERIFY2(options.contains(QRegularExpression(QStringLiteral("\n  %1( +\\S|\n {26}\\S)").arg(QRegularExpression::escape(QString::fromLatin1(o))))),
                     qPrintable(QStringLiteral("%1 undescribed in:\n%2").arg(QString::fromLatin1(o), options)));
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

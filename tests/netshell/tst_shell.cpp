// The client shell: settings, command line, lookup database, local cache,
// login against a real server, module loading failures, main window.

#include "pgcluster.h"

#include "support/kiterror.h"
#include "support/serverfixture.h"

#include "kit/adoibquery.h"
#include "kit/dialogs.h"
#include "kit/newdbgrid.h"
#include "kit/forms.h"
#include "kit/netconnection.h"
#include "shell/logindialog.h"
#include "shell/passworddialog.h"
#include "shell/lookupdb.h"
#include "shell/shellcore.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTcpServer>
#include <QTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <unistd.h>

using namespace shell;

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &text)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

} // namespace

class TstShell : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    std::unique_ptr<ServerFixture> m_fx;

    ShellSettings settingsFor(const ServerFixture &fx) const
    {
        ShellSettings s;
        s.port = fx.port();
        s.dbUrl = QStringLiteral("sqlite://") + fx.databasePath();
        s.connectTimeoutMs = 5000;
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        shell::installQtTranslations(); // as ctbshell's main does: Qt's own texts in Portuguese
        m_fx = std::make_unique<ServerFixture>();
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
    }

    // Qt's own texts, such as the context menu of every edit and the
    // standard buttons, read in Brazilian Portuguese.
    void qtTextsInPortuguese()
    {
        QVERIFY(shell::installQtTranslations());
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Desfazer"));
        QCOMPARE(QCoreApplication::translate("QLineEdit", "&Paste"), QStringLiteral("C&olar"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    }

    void settingsRead()
    {
        const QString path = writeFile(m_dir, QStringLiteral("full.ini"),
                                       "[servidor]\nhost=10.0.0.5\nporta=7500\ntempo_conexao=3\ntempo_resposta=30\n"
                                       "[banco]\nurl=sqlite:///var/lib/ctb/ctb.db\n"
                                       "[mascaras]\nproduto=99.99.999\nconta=9.9.99.999\n"
                                       "[filial]\natual=12\nvinculada=true\n");
        const ShellSettings s = ShellSettings::load(path, true);
        QCOMPARE(s.host, QStringLiteral("10.0.0.5"));
        QCOMPARE(s.port, 7500);
        QCOMPARE(s.connectTimeoutMs, 3000);
        QCOMPARE(s.netOptions().callTimeoutMs, 30000);
        QCOMPARE(s.dbUrl, QStringLiteral("sqlite:///var/lib/ctb/ctb.db"));
        QCOMPARE(s.picture(0), QStringLiteral("99.99.999"));
        QCOMPARE(s.picture(2), QStringLiteral("9.9.99.999"));
        QCOMPARE(s.filiProc, QStringLiteral("0012"));
        QVERIFY(s.moduFili);

        const ShellSettings d = ShellSettings::load(m_dir.filePath(QStringLiteral("nenhum.ini")), false);
        QCOMPARE(d.picture(0), QStringLiteral("99.999.99999"));
        QCOMPARE(d.picture(2), QStringLiteral("9.9.9.99.9999"));
        QCOMPARE(d.filiProc, QStringLiteral("0001"));
        QVERIFY(!d.moduFili);
    }

    void settingsRefused_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("error");
        QTest::newRow("port") << QByteArray("[servidor]\nporta=70000\n")
                              << "Valor inválido para servidor/porta no arquivo de configuração: \"70000\".";
        QTest::newRow("flag") << QByteArray("[filial]\nvinculada=talvez\n")
                              << "Valor inválido para filial/vinculada no arquivo de configuração: \"talvez\".";
        QTest::newRow("branch") << QByteArray("[filial]\natual=01A\n")
                                << "Valor inválido para filial/atual no arquivo de configuração: \"01A\".";
    }
    void settingsRefused()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, error);
        const QString path = writeFile(m_dir, QStringLiteral("bad.ini"), ini);
        QCOMPARE(fx::kitErrorOf([&] { ShellSettings::load(path, true); }), error);
        const QString missing = m_dir.filePath(QStringLiteral("falta.ini"));
        QCOMPARE(fx::kitErrorOf([&] { ShellSettings::load(missing, true); }),
                 QStringLiteral("Arquivo de configuração não encontrado: ") + missing);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("openEditor");
        QTest::newRow("all") << QStringList{"ctbshell", "--settings", "/x.ini", "--login", "admin", "--password-file", "/p", "--open-editor"}
                             << "" << "admin" << true;
        QTest::newRow("dialog") << QStringList{"ctbshell"} << "" << "" << false;
        QTest::newRow("login without file") << QStringList{"ctbshell", "--login", "admin"}
                                            << "--login e --password-file devem ser usados juntos." << "admin" << false;
        QTest::newRow("unknown option") << QStringList{"ctbshell", "--senha", "x"} << "Argumentos inválidos: Opção desconhecida 'senha'."
                                        << "" << false;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QFETCH(QString, login);
        QFETCH(bool, openEditor);
        const CommandLine cl = parseCommandLine(args);
        QCOMPARE(cl.error, error);
        if (error.isEmpty()) {
            QCOMPARE(cl.login, login);
            QCOMPARE(cl.openEditor, openEditor);
            QCOMPARE(cl.settingsGiven, args.contains(QStringLiteral("--settings")));
        }
    }

    void lookupUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("refusal"); // how the message ends; empty: accepted
        QTest::newRow("sqlite") << "sqlite:///srv/ctb/../ctb/demo.db" << "sqlite:///srv/ctb/demo.db" << "";
        QTest::newRow("sqlite relative") << "sqlite://demo.db" << ""
                                         << "o caminho do arquivo deve ser absoluto (sqlite:///caminho/banco.db).";
        QTest::newRow("postgresql") << "postgresql://ctb@db.local/contab" << "postgresql://ctb@db.local:5432/contab" << "";
        QTest::newRow("password in url") << "postgresql://ctb:segredo@db.local:5432/contab" << ""
                                         << "a senha não pode constar do endereço; use CTB_DB_PASSWORD ou banco/arquivo_senha.";
        QTest::newRow("other engine") << "mysql://ctb@db.local/contab" << ""
                                      << "use sqlite:///caminho/banco.db ou postgresql://usuário@servidor:porta/banco.";
        QTest::newRow("postgresql without a user") << "postgresql://db.local/contab" << ""
                                                   << "esperado postgresql://usuário@servidor:porta/banco.";
    }
    void lookupUrls()
    {
        QFETCH(QString, url);
        QFETCH(QString, display);
        QFETCH(QString, refusal);
        const QString error = fx::kitErrorOf([&] { QCOMPARE(LookupUrl::parse(url).display(), display); });
        QVERIFY2(refusal.isEmpty() ? error.isEmpty() : error.endsWith(refusal), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("segredo")));
    }

    // The shell installs itself for the module, opens the lookup database
    // read-only and reads its pictures and branch from the settings.
    void servicesAndLookup()
    {
        ShellSettings s = settingsFor(*m_fx);
        s.pictures[0] = QStringLiteral("99.99");
        Shell sh(s);
        QCOMPARE(kit::shellOrNull(), &sh);
        QCOMPARE(kit::WebPort(), int(m_fx->port()));
        QCOMPARE(kit::shell().dbPict(0), QStringLiteral("99.99"));
        QCOMPARE(kit::FiliProc(), QStringLiteral("0001"));
        sh.openLookupDatabase();

        kit::TADOIBQuery q;
        q.SQL = QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE ((CDFILIAL = :P_FILIAL) OR (:P_TFILIAL = 'T'))");
        q.ParamByName(QStringLiteral("P_TFILIAL")).setAsString(QStringLiteral("T"));
        q.Open();
        QVERIFY(q.GetRecordCount() > 0);

        QSqlDatabase db = sh.lookupDatabase();
        QSqlQuery w(db);
        QVERIFY(!w.exec(QStringLiteral("DELETE FROM FILIAL")));
    }

    // A database file this account may not read is told as such, once, at
    // the opening (it was "not found", then every lookup failed on its own).
    void unreadableLookupDatabase()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fechado.db"));
        QVERIFY(QFile::copy(m_fx->databasePath(), path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        ShellSettings s = settingsFor(*m_fx);
        s.dbUrl = QStringLiteral("sqlite://") + path;
        Shell sh(s);
        QCOMPARE(fx::kitErrorOf([&] { sh.openLookupDatabase(); }),
                 QStringLiteral("Sem permissão para ler o banco de dados %1: o usuário do sistema não tem acesso ao arquivo ou à "
                                "pasta dele. Peça ao administrador acesso de leitura.").arg(path));
        s.dbUrl = QStringLiteral("sqlite://") + dir.filePath(QStringLiteral("nenhum.db"));
        Shell missing(s);
        QCOMPARE(fx::kitErrorOf([&] { missing.openLookupDatabase(); }),
                 QStringLiteral("Banco de dados não encontrado: %1").arg(dir.filePath(QStringLiteral("nenhum.db"))));
    }

    // Refreshes read the named tables again, in order; names outside the
    // fixed list (or made to change the statement) are refused.
    void localCache()
    {
        Shell sh(settingsFor(*m_fx));
        sh.openLookupDatabase();
        kit::AtualizaLocalCache({QStringLiteral("FORNECEDOR")});
        kit::AtualizaLocalCache({QStringLiteral("produto"), QStringLiteral("OPERADOR"),
                                 QStringLiteral("FILIAL; DROP TABLE FILIAL"), QStringLiteral("AUTGRUPOP")});
        QCOMPARE(sh.localCache().refreshLog(), (QStringList{"FORNECEDOR", "PRODUTO", "AUTGRUPOP"}));
        QVERIFY(!sh.localCache().contains(QStringLiteral("OPERADOR")));

        QSqlDatabase db = m_fx->openDatabase(QStringLiteral("check"));
        QSqlQuery count(db);
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM FORNECEDOR")) && count.next());
        const proto::DataPacket p = sh.localCache().table(QStringLiteral("FORNECEDOR"));
        QCOMPARE(p.rows.size(), count.value(0).toInt());
        QVERIFY(p.indexOf(QStringLiteral("CDCONTCTBL")) >= 0);

        // A later refresh sees what was written meanwhile.
        QSqlQuery upd(db);
        QVERIFY(upd.exec(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = '2110001'")));
        sh.localCache().refresh({QStringLiteral("FORNECEDOR")});
        const proto::DataPacket after = sh.localCache().table(QStringLiteral("FORNECEDOR"));
        QVERIFY(!after.rows.isEmpty());
        QCOMPARE(after.rows.first().at(after.indexOf(QStringLiteral("CDCONTCTBL"))).toString(), QStringLiteral("2110001"));
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")) && count.next() && count.value(0).toInt() > 0);
    }

    // Login through the server; a refusal keeps no credentials and the
    // dialog stays open showing the server's text.
    void login()
    {
        Shell sh(settingsFor(*m_fx));
        QCOMPARE(sh.checkLogin(m_fx->login(), m_fx->password() + QStringLiteral("x")), QStringLiteral("Operador ou senha inválidos."));
        QVERIFY(sh.operatorLogin().isEmpty());
        QVERIFY(sh.operatorPassword().isEmpty());
        QCOMPARE(sh.checkLogin(m_fx->login(), m_fx->password()), QString());
        QCOMPARE(sh.operatorLogin(), m_fx->login());

        QStringList tried;
        LoginDialog dlg([&](const QString &l, const QString &p) {
            tried << l;
            return sh.checkLogin(l, p);
        });
        dlg.show();
        dlg.findChild<QLineEdit *>(QStringLiteral("edtOperador"))->setText(m_fx->login());
        auto *pw = dlg.findChild<QLineEdit *>(QStringLiteral("edtSenha"));
        QCOMPARE(pw->echoMode(), QLineEdit::Password);
        pw->setText(QStringLiteral("errada"));
        dlg.tryLogin();
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.errorText(), QStringLiteral("Operador ou senha inválidos."));
        QVERIFY(pw->text().isEmpty());
        pw->setText(m_fx->password());
        dlg.tryLogin();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(tried.size(), 2);
    }

    // The login dialog names the server it checks on, and a refusal longer
    // than the dialog is shown whole (the dialog grows to hold it).
    void loginDialogShowsServerAndWholeRefusal()
    {
        const QString reason = QStringLiteral("Não foi possível conectar ao servidor de aplicação em 10.0.0.1:7420. "
                                              "Verifique se o servidor está em execução e se o endereço e a porta "
                                              "na configuração do sistema estão corretos.");
        LoginDialog dlg([&](const QString &, const QString &) { return reason; });
        dlg.setServer(QStringLiteral("10.0.0.1:7420"));
        dlg.show();
        QCOMPARE(dlg.serverText(), QStringLiteral("Servidor: 10.0.0.1:7420"));
        dlg.setLogin(QStringLiteral("admin"));
        dlg.tryLogin();
        QCOMPARE(dlg.errorText(), reason);
        auto *label = dlg.findChild<QLabel *>(QStringLiteral("lblMensagem"));
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
    }

    // The main window and a child form open where this user left them, and
    // a grid's columns keep the widths they were given, across sessions.
    void windowsAndColumnsKeptAcrossSessions()
    {
        ShellSettings s = settingsFor(*m_fx);
        s.statePath = m_dir.filePath(QStringLiteral("janelas.ini"));
        struct Form : kit::TfrmPadrao {
            kit::TNewDBGrid *grid = new kit::TNewDBGrid(clientArea());
            Form()
            {
                setObjectName(QStringLiteral("frmTeste"));
                grid->setObjectName(QStringLiteral("dbgTeste"));
                grid->addColumn(QStringLiteral("A"), QStringLiteral("A"), 80);
                grid->addColumn(QStringLiteral("B"), QStringLiteral("B"), 80);
                grid->applyColumns();
            }
        };
        const QRect mainGeometry(40, 30, 900, 640);
        QRect childGeometry;
        {
            Shell sh(s);
            MainWindow &w = sh.createMainWindow();
            w.setGeometry(mainGeometry);
            w.show();
            auto *form = new Form;
            QMdiSubWindow *sub = w.mdiArea()->addSubWindow(form);
            sub->setAttribute(Qt::WA_DeleteOnClose);
            sub->show();
            sub->setGeometry(10, 20, 500, 300);
            childGeometry = sub->geometry();
            form->grid->setColumnWidth(1, 210);
            w.close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        Shell sh(s);
        MainWindow &w = sh.createMainWindow();
        w.show();
        QCOMPARE(w.geometry().size(), mainGeometry.size());
        auto *form = new Form;
        QMdiSubWindow *sub = w.mdiArea()->addSubWindow(form);
        sub->show();
        QCOMPARE(sub->geometry(), childGeometry);
        QCOMPARE(form->grid->columnWidth(0), 80);
        QCOMPARE(form->grid->columnWidth(1), 210);
        sub->close();
        w.close();
    }

    // ctbshell's help and its command-line errors print in the terminal, in
    // Portuguese, without a display (none is set for the run).
    void commandLineWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Uso: ctbshell";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "ctbshell: versão ";
        QTest::newRow("unknown option") << QStringList{"--senha", "x"} << 2 << "Opção desconhecida 'senha'";
        QTest::newRow("login without file") << QStringList{"--login", "admin"} << 2
                                            << "--login e --password-file devem ser usados juntos.";
    }
    void commandLineWithoutDisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, text);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(v));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QDir(qEnvironmentVariable("CTB_BIN_DIR")).filePath(QStringLiteral("ctbshell")), args);
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAll());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), code);
        QVERIFY2(out.contains(text), qPrintable(out));
    }

    // Without banco/url the message says which settings file to complete.
    void missingLookupDatabaseNamesTheFile()
    {
        ShellSettings s = settingsFor(*m_fx);
        s.dbUrl.clear();
        s.path = QStringLiteral("/etc/ctb/ctbshell.ini");
        Shell sh(s);
        try {
            sh.openLookupDatabase();
            QFAIL("opened without banco/url");
        } catch (const kit::Error &e) {
            QCOMPARE(e.text(), QStringLiteral("O banco de dados de consulta não está configurado: informe banco/url "
                                              "na seção [banco] de /etc/ctb/ctbshell.ini."));
        }
    }

    void loginServerDown()
    {
        ShellSettings s = settingsFor(*m_fx);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        s.port = probe.serverPort();
        probe.close();
        Shell sh(s);
        QVERIFY(sh.checkLogin(QStringLiteral("admin"), QStringLiteral("x"))
                    .startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação em 127.0.0.1:%1.").arg(s.port)));
    }

    // The module's library missing or incomplete: a message, and the shell
    // goes on.
    void moduleLoadFailure_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("libPkg_ger02900.so"))
                                 << "Não foi possível carregar o módulo de contabilidade (libPkg_ger02900.so). "
                                    "Verifique a instalação do sistema.";
        QTest::newRow("without entry points") << QDir(qEnvironmentVariable("CTB_BIN_DIR")).filePath(QStringLiteral("libctbkit.so"))
                                              << "O módulo de contabilidade (libctbkit.so) está incompleto: falta a função CriaDadosCTB.";
    }
    void moduleLoadFailure()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        kit::ScriptedDialogs dialogs;
        Shell sh(ShellSettings{}, path);
        MainWindow &w = sh.createMainWindow();
        QVERIFY(!sh.runEntry(QStringLiteral("CriaDadosCTB")));
        QCOMPARE(dialogs.messages(), QStringList{message});
        w.contaAutomaticaAction()->trigger();
        QCOMPARE(dialogs.messages(), (QStringList{message, message}));
        QVERIFY(!sh.module().loaded());
    }

    // On PostgreSQL: the lookup connection is read-only, unquoted names come
    // back as the module writes them, and null or typed-as-text parameters
    // bind as on SQLite.
    void postgresqlLookup()
    {
        PgCluster pg;
        if (!pg.isReady())
            QSKIP(qPrintable(pg.errorString()));
        {
            QSqlDatabase rw = pg.open(QStringLiteral("pg-rw"));
            QSqlQuery q(rw);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE CONTCTBL (CDCONTCTBL VARCHAR(20) PRIMARY KEY,"
                                          " CDNVCONTCTBL VARCHAR(1) NOT NULL, NMCONTCTBL VARCHAR(40) NOT NULL)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO CONTCTBL VALUES ('1', '1', 'Ativo'), ('1110001', '5', 'Caixa'),"
                                          " ('2110001', '5', 'Fornecedores')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg-rw"));

        ShellSettings s;
        s.dbUrl = QStringLiteral("postgresql://ctb@127.0.0.1:%1/postgres").arg(pg.port());
        Shell sh(s);
        sh.openLookupDatabase();
        const auto lookup = [](const QVariant &code, const QString &todos) {
            kit::TADOIBQuery q;
            q.SQL = QStringLiteral("SELECT CDCONTCTBL, CDNVCONTCTBL, NMCONTCTBL FROM CONTCTBL WHERE (CDNVCONTCTBL = :P_CDNVCONTCTBL)"
                                   " AND ((CDCONTCTBL = :P_CDCONTCTBL) OR (:P_TODOS = 'T')) ORDER BY CDCONTCTBL");
            q.ParamByName(QStringLiteral("P_CDNVCONTCTBL")).setAsString(QStringLiteral("5"));
            q.ParamByName(QStringLiteral("P_CDCONTCTBL")).setValue(code);
            q.ParamByName(QStringLiteral("P_TODOS")).setAsString(todos);
            q.Open();
            QStringList out;
            for (q.first(); !q.eof(); q.next())
                out << q.fieldByName(QStringLiteral("CDCONTCTBL"))->asString();
            return out;
        };
        QCOMPARE(lookup(QStringLiteral("2110001"), QString()), QStringList{"2110001"});
        QCOMPARE(lookup(QVariant(), QStringLiteral("T")), (QStringList{"1110001", "2110001"}));
        QCOMPARE(lookup(QStringLiteral("1' OR '1'='1"), QString()), QStringList{});

        QSqlQuery w(sh.lookupDatabase());
        QVERIFY(!w.exec(QStringLiteral("DELETE FROM CONTCTBL")));
    }

    // The lookup database (PostgreSQL) restarted during the session: the
    // next lookup opens the connection again and answers, without a message
    // (every lookup failed until the shell was restarted). Down for a while,
    // it is said once, and the lookups answer again once it is back.
    void postgresqlLookupAfterRestart()
    {
        PgCluster pg;
        if (!pg.isReady())
            QSKIP(qPrintable(pg.errorString()));
        {
            QSqlDatabase rw = pg.open(QStringLiteral("pg-rw"));
            QSqlQuery q(rw);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO FILIAL VALUES ('0001', 'Matriz')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pg-rw"));
        kit::ScriptedDialogs dialogs;
        ShellSettings s;
        s.dbUrl = QStringLiteral("postgresql://ctb@127.0.0.1:%1/postgres").arg(pg.port());
        Shell sh(s);
        sh.openLookupDatabase();
        const auto branchName = [] {
            QString name;
            kit::guard([&] {
                kit::TADOIBQuery q;
                q.SQL = QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL");
                q.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0001"));
                q.Open();
                name = q.fieldByName(QStringLiteral("NMFILIAL"))->asString();
            });
            return name;
        };
        QCOMPARE(branchName(), QStringLiteral("Matriz"));
        QVERIFY(pg.restart());
        QCOMPARE(branchName(), QStringLiteral("Matriz"));
        QCOMPARE(dialogs.messages(), QStringList());
        // Down for a while: said once; back, the lookups answer again.
        sh.setReopenPause(0);
        QVERIFY(pg.pause());
        QCOMPARE(branchName(), QString());
        QCOMPARE(branchName(), QString());
        const bool resumed = pg.resume();
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("O banco de dados de consulta não está disponível.")});
        QVERIFY(resumed);
        QCOMPARE(branchName(), QStringLiteral("Matriz"));
        QCOMPARE(dialogs.messages().size(), 1);
        // Still read-only after opening again.
        QSqlQuery w(sh.lookupDatabase());
        QVERIFY(!w.exec(QStringLiteral("DELETE FROM FILIAL")));
    }

    // The real module opens its editor as a child of the main window, once.
    void moduleOpensEditor()
    {
        kit::ScriptedDialogs dialogs;
        Shell sh(settingsFor(*m_fx), QDir(qEnvironmentVariable("CTB_BIN_DIR")).filePath(QStringLiteral("libPkg_ger02900.so")));
        sh.openLookupDatabase();
        QCOMPARE(sh.checkLogin(m_fx->login(), m_fx->password()), QString());
        MainWindow &w = sh.createMainWindow();
        w.show();
        QVERIFY2(sh.module().load(), qPrintable(sh.module().errorText()));
        QVERIFY(sh.runEntry(QStringLiteral("CriaDadosCTB")));
        QVERIFY(sh.runEntry(QStringLiteral("IniProc")));
        QCOMPARE(dialogs.messages(), QStringList{});
        QCOMPARE(w.mdiArea()->subWindowList().size(), 1);

        // The history of a record is offered while the editor shows one:
        // not on the first page, but on the supplier list.
        QMenu *ctb = w.findChild<QMenu *>(QStringLiteral("mnuContabilidade"));
        emit ctb->aboutToShow();
        QVERIFY(!w.historicoAction()->isEnabled());
        auto *tree = w.mdiArea()->findChild<QTreeWidget *>(QStringLiteral("treetipoMovi"));
        QVERIFY(tree);
        const QList<QTreeWidgetItem *> nodes = tree->findItems(QStringLiteral("Fornecedor"), Qt::MatchExactly | Qt::MatchRecursive);
        QVERIFY(!nodes.isEmpty());
        tree->setFocus();
        tree->setCurrentItem(nodes.first());
        emit ctb->aboutToShow();
        QVERIFY(w.historicoAction()->isEnabled());
        QCOMPARE(dialogs.messages(), QStringList{});
    }

    // The editor opened while the lookup database cannot be opened: the start
    // says why once; its page's dozen account names, the pages the person
    // visits and a pending edit then leave the lookups' text in the status
    // bar (one box for each was a dozen at the start), and the editor works.
    void lookupDatabaseMissingToldOnce()
    {
        kit::ScriptedDialogs dialogs;
        ShellSettings s = settingsFor(*m_fx);
        const QString missing = m_dir.filePath(QStringLiteral("sem-banco.db"));
        s.dbUrl = QStringLiteral("sqlite://") + missing;
        Shell sh(s, QDir(qEnvironmentVariable("CTB_BIN_DIR")).filePath(QStringLiteral("libPkg_ger02900.so")));
        const auto cleanup = qScopeGuard([] { kit::causeGone(QString::fromLatin1(kit::kLookupCause)); });
        QVERIFY(!sh.openLookupDatabaseOrTell());
        const QStringList told{QStringLiteral("Banco de dados não encontrado: %1\nO sistema abre assim mesmo, mas sem esse "
                                              "banco os nomes, as pesquisas e a conferência de códigos não funcionam.")
                                   .arg(missing)};
        QCOMPARE(dialogs.messages(), told);
        QCOMPARE(sh.checkLogin(m_fx->login(), m_fx->password()), QString());
        MainWindow &w = sh.createMainWindow();
        w.show();
        QVERIFY2(sh.module().load(), qPrintable(sh.module().errorText()));
        QVERIFY(sh.runEntry(QStringLiteral("CriaDadosCTB")));
        QCOMPARE(dialogs.messages(), told);
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("O banco de dados de consulta não está disponível."));

        auto *tree = w.mdiArea()->findChild<QTreeWidget *>(QStringLiteral("treetipoMovi"));
        QVERIFY(tree);
        for (const QString &page : {QStringLiteral("Padrão"), QStringLiteral("Fornecedor")}) {
            const QList<QTreeWidgetItem *> nodes = tree->findItems(page, Qt::MatchExactly | Qt::MatchRecursive);
            QVERIFY2(!nodes.isEmpty(), qPrintable(page));
            tree->setFocus();
            tree->setCurrentItem(nodes.first());
        }
        auto *ed = w.mdiArea()->findChild<kit::TfrmPadrao *>();
        QVERIFY(ed);
        QVERIFY(ed->sbtAlterar->isEnabled());
        ed->sbtAlterar->click();
        QVERIFY(!tree->isEnabled()); // editing: the page is left through Confirmar or Cancelar
        QVERIFY(ed->sbtCancelar->isEnabled());
        dialogs.answer(kit::mbYes);
        ed->sbtCancelar->click();
        QVERIFY(tree->isEnabled());
        QCOMPARE(dialogs.messages(), told + QStringList{QStringLiteral("Deseja cancelar as alterações?")});

        // The worklist comes from the server: it opens, with the general
        // parameters only (the branches are read from the lookup database).
        QVERIFY(sh.runEntry(QStringLiteral("AbrePendencias")));
        auto *worklist = w.mdiArea()->findChild<QWidget *>(QStringLiteral("frmPendencias"));
        QVERIFY(worklist && worklist->isVisible());
        auto *branches = worklist->findChild<QComboBox *>(QStringLiteral("cboFilial"));
        QVERIFY(branches);
        QCOMPARE(branches->count(), 1);
        QVERIFY(worklist->findChild<QTreeView *>(QStringLiteral("trvPendencias"))->model()->rowCount() > 0);
        // So does the automatic registration, which reads its names only as codes are typed.
        QString shown;
        QTimer::singleShot(0, qApp, [&] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                shown = d->objectName();
                d->reject();
            }
        });
        QVERIFY(sh.runEntry(QStringLiteral("CriaContaAutomatica")));
        QCOMPARE(shown, QStringLiteral("frmContaAutomatica"));
        QCOMPARE(dialogs.messages(), told + QStringList{QStringLiteral("Deseja cancelar as alterações?")});
    }

    // Lost during the session (not told at the start): the first lookup that
    // meets it says so in a box, the next ones in the status bar; once the
    // database is back the next lookup opens it again by itself and runs,
    // the status bar stops saying it is gone, and losing it again is said
    // again.
    void lookupDatabaseLostSaidOncePerLoss()
    {
        kit::ScriptedDialogs dialogs;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("consulta.db")), away = path + QStringLiteral(".fora");
        QVERIFY(QFile::copy(m_fx->databasePath(), path));
        ShellSettings s = settingsFor(*m_fx);
        s.dbUrl = QStringLiteral("sqlite://") + path;
        Shell sh(s);
        sh.setReopenPause(0); // every lookup may try again
        sh.openLookupDatabase();
        MainWindow &w = sh.createMainWindow();
        w.show();
        kit::TADOIBQuery q;
        q.SQL = QStringLiteral("SELECT CDCONTCTBL FROM CONTCTBL");
        const auto lookup = [&] { return kit::guard([&] { q.Open(); }); };
        const QString gone = QStringLiteral("O banco de dados de consulta não está disponível.");
        QVERIFY(lookup());
        for (int loss = 1; loss <= 2; ++loss) {
            QVERIFY(QFile::rename(path, away)); // the file server went away
            sh.lookupDatabase().close();
            for (int i = 0; i < 3; ++i)
                QVERIFY(!lookup());
            QCOMPARE(dialogs.messages().size(), loss);
            QCOMPARE(dialogs.messages().last(), gone);
            QCOMPARE(w.statusBar()->currentMessage(), gone);
            QVERIFY(QFile::rename(away, path));
            QVERIFY(lookup());
            QCOMPARE(w.statusBar()->currentMessage(), QString()); // no longer says it is gone
        }
        QCOMPARE(dialogs.messages().size(), 2);
    }

    // "Sistema › Alterar Senha": the dialog refuses new passwords that do not
    // agree or are short without asking the server, shows the server's
    // refusal of a wrong current one, and once changed the shell keeps the
    // new one: a connection of the module made before, cut by a restart of
    // the server, connects again with it.
    void changeOwnPassword()
    {
        ServerFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        const QString old = QStringLiteral("senha-antiga-da-caixa"), next = QStringLiteral("senha nova da caixa!");
        QVERIFY2(fx.addOperator(QStringLiteral("caixa"), QStringLiteral("03"), false, old), qPrintable(fx.errorString()));
        Shell sh(settingsFor(fx));
        QCOMPARE(sh.checkLogin(QStringLiteral("caixa"), old), QString());
        kit::TNetConnection module;
        module.ServerName = kLoginModule;
        module.SetHost(fx.host());
        module.SetPort(fx.port());
        module.setConnected(true);
        QVERIFY(module.call(QStringLiteral("GetParamCtbl")).ok);

        MainWindow &w = sh.createMainWindow();
        auto *item = w.findChild<QAction *>(QStringLiteral("mnuAlterarSenha"));
        QVERIFY(item);
        QCOMPARE(item->text().remove(u'&'), QStringLiteral("Alterar Senha"));
        QVERIFY(w.findChild<QMenu *>(QStringLiteral("mnuSistema"))->actions().contains(item));
        // The item opens the dialog (closed here as soon as it is up).
        QString opened;
        QTimer::singleShot(0, this, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                opened = modal->objectName();
                qobject_cast<QDialog *>(modal)->reject();
            }
        });
        item->trigger();
        QCOMPARE(opened, QStringLiteral("dlgAlterarSenha"));

        QStringList asked;
        PasswordDialog dlg([&](const QString &c, const QString &n) {
            asked << c;
            return sh.changePassword(c, n);
        });
        dlg.show();
        auto *current = dlg.findChild<QLineEdit *>(QStringLiteral("edtSenhaAtual"));
        auto *fresh = dlg.findChild<QLineEdit *>(QStringLiteral("edtNovaSenha"));
        auto *again = dlg.findChild<QLineEdit *>(QStringLiteral("edtConfirmacao"));
        QVERIFY(current && fresh && again);
        for (QLineEdit *e : {current, fresh, again})
            QCOMPARE(e->echoMode(), QLineEdit::Password);
        const struct { QString current, fresh, again, shown; } refused[] = {
            {old, next, next + QStringLiteral("x"), QStringLiteral("A confirmação não confere com a nova senha.")},
            {old, QStringLiteral("curta-11ch!"), QStringLiteral("curta-11ch!"), QStringLiteral("A nova senha deve ter ao menos 12 caracteres.")},
            {QStringLiteral("nao-e-a-senha-dela"), next, next, QStringLiteral("A senha atual não confere.")},
        };
        for (const auto &r : refused) {
            current->setText(r.current);
            fresh->setText(r.fresh);
            again->setText(r.again);
            dlg.tryChange();
            QVERIFY(dlg.isVisible());
            QCOMPARE(dlg.errorText(), r.shown);
            QVERIFY(fresh->text().isEmpty() && again->text().isEmpty());
        }
        // A wrong current password is the one to type again: emptied, with the focus.
        QVERIFY(current->text().isEmpty());
        QCOMPARE(dlg.focusWidget(), current);
        QCOMPARE(asked, QStringList{QStringLiteral("nao-e-a-senha-dela")}); // only the last reached the server
        current->setText(old);
        fresh->setText(next);
        again->setText(next);
        dlg.tryChange();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(sh.operatorPassword(), next);
        QVERIFY(current->text().isEmpty());

        QVERIFY2(fx.restart(), qPrintable(fx.errorString()));
        const kit::ServerResult after = module.call(QStringLiteral("GetParamCtbl"));
        QVERIFY2(after.ok, qPrintable(after.error));
        QCOMPARE(sh.checkLogin(QStringLiteral("caixa"), old), QStringLiteral("Operador ou senha inválidos."));
    }

    void mainWindow()
    {
        Shell sh(settingsFor(*m_fx));
        MainWindow &w = sh.createMainWindow();
        QCOMPARE(sh.mainForm(), &w);
        QCOMPARE(sh.mdiArea(), w.findChild<QMdiArea *>(QStringLiteral("mdiArea")));
        QVERIFY(w.windowTitle().startsWith(QStringLiteral("Sistema de Gestão")));
        QMenu *ctb = w.findChild<QMenu *>(QStringLiteral("mnuContabilidade"));
        QVERIFY(ctb);
        QStringList texts;
        for (QAction *a : ctb->actions())
            texts << a->text().remove(u'&');
        QCOMPARE(texts, (QStringList{"Parâmetros para Contabilização", "Cadastramento Automático", "Pendências de Parametrização",
                                     "Histórico de Alterações"}));
        QVERIFY(!w.historicoAction()->isEnabled()); // no module loaded, no editor
    }
};

QTEST_MAIN(TstShell)
#include "tst_shell.moc"

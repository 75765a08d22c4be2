#pragma once
// A real ctbserver for tests: a temporary SQLite demo database made with
// --init-demo, and a server listening on a free loopback port. The server is
// killed and the files removed when the fixture goes away; should the test
// process die first, the server sees its stdin close and ends too.
//
//     ServerFixture fx;
//     QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
//     connect to fx.host():fx.port() as fx.login() / fx.password()
//
// The binary is $CTB_BIN_DIR/ctbserver (ctb_add_test sets CTB_BIN_DIR).
// With $CTB_TEST_DATABASE_URL set (postgresql://user@host:port/db of a
// throwaway cluster) the fixture remakes that database instead of a SQLite file.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

class ServerFixture {
public:
    struct Options {
        bool start = true;       // false: only make the database (call start() later)
        QStringList serverArgs;  // extra arguments of the serving process
        int timeoutMs = 60000;   // for making the database and for the listening line
    };

    ServerFixture() : ServerFixture(Options{}) {}
    explicit ServerFixture(const Options &o) : m_opt(o)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        m_dbPath = m_dir.filePath(QStringLiteral("t.db"));
        m_pwPath = m_dir.filePath(QStringLiteral("admin.pw"));
        m_url = qEnvironmentVariable("CTB_TEST_DATABASE_URL");
        if (m_url.isEmpty())
            m_url = QStringLiteral("sqlite://") + m_dbPath;
        const Result r = runTool({QStringLiteral("--init-demo"), QStringLiteral("--force"), QStringLiteral("--password-file"), m_pwPath});
        if (r.exitCode != 0) {
            m_error = QStringLiteral("--init-demo failed (%1): %2").arg(r.exitCode).arg(r.output);
            return;
        }
        QFile pw(m_pwPath);
        if (!pw.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("no password file");
            return;
        }
        m_password = QString::fromUtf8(pw.readLine()).trimmed();
        m_made = true;
        if (o.start)
            start();
    }

    ~ServerFixture()
    {
        stop();
        for (QProcess *p : std::as_const(m_others))
            finish(p);
        for (const QString &name : std::as_const(m_connections))
            QSqlDatabase::removeDatabase(name);
    }

    ServerFixture(const ServerFixture &) = delete;
    ServerFixture &operator=(const ServerFixture &) = delete;

    // Starts the serving process (once made); true when it printed its port.
    bool start()
    {
        if (!m_made || m_server)
            return m_server != nullptr;
        m_server = launch(&m_port);
        return m_server != nullptr;
    }

    // The extra arguments of serving processes started from now on.
    void setServerArgs(const QStringList &args) { m_opt.serverArgs = args; }
    // Kills the serving process (when running) and starts it again on the
    // port it last listened on, as an administrator restarts the server; true
    // when it listens there again.
    bool restart()
    {
        const quint16 was = m_port ? m_port : m_lastPort;
        stop();
        if (!m_made || was == 0)
            return false;
        m_server = launch(&m_port, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(was)});
        return m_server != nullptr;
    }

    // Kills the serving process.
    void stop()
    {
        finish(m_server);
        m_server = nullptr;
        if (m_port)
            m_lastPort = m_port;
        m_port = 0;
    }

    // One more serving process on the same database, as several servers share
    // one PostgreSQL; it is killed with the fixture. Returns its port, 0 on failure.
    quint16 startAnother()
    {
        quint16 port = 0;
        if (QProcess *p = m_made ? launch(&port) : nullptr)
            m_others << p;
        return port;
    }

    // Process id of the serving process (0 when none), for killing it from another thread.
    qint64 serverPid() const { return m_server ? m_server->processId() : 0; }

    bool isReady() const { return m_made && (!m_opt.start || m_port != 0); }
    QString errorString() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    QString login() const { return QStringLiteral("admin"); }
    QString password() const { return m_password; }
    QString databasePath() const { return m_dbPath; } // SQLite only
    QString databaseUrl() const { return m_url; }
    bool isPostgres() const { return m_url.startsWith(QStringLiteral("postgres")); }
    QString passwordFilePath() const { return m_pwPath; }
    QString tempPath(const QString &name) const { return m_dir.filePath(name); }
    // What the server wrote to stderr so far (its log).
    QString serverStderr()
    {
        if (m_server)
            m_stderr += m_server->readAllStandardError();
        return QString::fromUtf8(m_stderr);
    }

    static QString binary()
    {
        const QString dir = qEnvironmentVariable("CTB_BIN_DIR", QStringLiteral("."));
        return QDir(dir).filePath(QStringLiteral("ctbserver"));
    }

    // A direct connection to the test database, for assertions on stored rows.
    // Removed by the fixture's destructor; let every QSqlDatabase copy go first.
    QSqlDatabase openDatabase(const QString &name)
    {
        const QString driver = isPostgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name)
                                                       : QSqlDatabase::addDatabase(driver, name);
        if (!m_connections.contains(name))
            m_connections << name;
        if (isPostgres()) {
            const QUrl u(m_url);
            db.setHostName(u.host());
            db.setPort(u.port(5432));
            db.setUserName(u.userName());
            db.setDatabaseName(u.path().mid(1));
            db.setPassword(qEnvironmentVariable("CTB_DB_PASSWORD"));
        } else {
            db.setDatabaseName(m_dbPath);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        }
        db.open();
        return db;
    }

    // Creates an operator through ctbserver --add-operator; true on success.
    bool addOperator(const QString &login, const QString &group, bool admin, const QString &password)
    {
        const QString file = m_dir.filePath(QStringLiteral("op-%1.pw").arg(login));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(password.toUtf8() + '\n');
        f.close();
        QStringList args{QStringLiteral("--add-operator"), login, QStringLiteral("--group"), group,
                         QStringLiteral("--password-file"), file};
        if (admin)
            args << QStringLiteral("--admin");
        const Result r = runTool(args);
        QFile::remove(file);
        if (r.exitCode != 0)
            m_error = r.output;
        return r.exitCode == 0;
    }

    struct Result {
        int exitCode = -1;
        QString output; // stdout and stderr together
    };
    // Runs ctbserver once with --database set to the test database and waits for it.
    Result runTool(const QStringList &args) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(binary(), QStringList{QStringLiteral("--database"), databaseUrl()} + args);
        Result r;
        if (!p.waitForFinished(m_opt.timeoutMs)) {
            p.kill();
            p.waitForFinished();
            r.output = QStringLiteral("timeout or not started: ") + p.errorString();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.output = QString::fromUtf8(p.readAll());
        return r;
    }

    // Adds the benchmark's products (and no suppliers, customers or
    // branches) to the demo database.
    Result seedProducts(int products) const
    {
        return runTool({QStringLiteral("--seed-bench"), QStringLiteral("--products"), QString::number(products),
                        QStringLiteral("--suppliers"), QStringLiteral("0"), QStringLiteral("--customers"),
                        QStringLiteral("0"), QStringLiteral("--branches"), QStringLiteral("0")});
    }

private:
    // A serving process that printed its port, or nullptr (m_error says why).
    // extra comes last (a later --listen wins).
    QProcess *launch(quint16 *port, const QStringList &extra = {})
    {
        auto *server = new QProcess;
        server->setProgram(binary());
        server->setArguments(QStringList{QStringLiteral("--database"), databaseUrl(), QStringLiteral("--listen"),
                                         QStringLiteral("127.0.0.1:0"), QStringLiteral("--exit-with-stdin")} +
                             m_opt.serverArgs + extra);
        server->setProcessChannelMode(QProcess::SeparateChannels);
        server->start();
        static const QRegularExpression line(QStringLiteral("escutando em 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < m_opt.timeoutMs && server->state() != QProcess::NotRunning) {
            server->waitForReadyRead(200);
            out += server->readAllStandardOutput();
            const auto m = line.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                *port = quint16(m.captured(1).toUInt());
                return server;
            }
        }
        finish(server);
        m_error = QStringLiteral("server did not start: %1 %2").arg(QString::fromUtf8(out), QString::fromUtf8(m_stderr));
        return nullptr;
    }

    void finish(QProcess *server)
    {
        if (!server)
            return;
        m_stderr += server->readAllStandardError();
        server->kill();
        server->waitForFinished(10000);
        m_stderr += server->readAllStandardError();
        delete server;
    }

    Options m_opt;
    QTemporaryDir m_dir;
    QString m_dbPath, m_pwPath, m_password, m_error, m_url;
    QProcess *m_server = nullptr;
    QList<QProcess *> m_others; // startAnother()
    quint16 m_port = 0;
    quint16 m_lastPort = 0; // restart() listens there again
    bool m_made = false;
    QByteArray m_stderr;
    QStringList m_connections;
};

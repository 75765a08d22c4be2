#pragma once
// A throwaway PostgreSQL cluster for tests: initdb in a temporary folder, a
// server on a free loopback port, trust authentication for the user "ctb".
// initdb refuses to run as root, so as root it runs as the postgres user.
// isReady() is false (and the test skips) where PostgreSQL is not installed.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

class PgCluster {
public:
    PgCluster()
    {
        const QStringList paths{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/lib/postgresql/15/bin")};
        const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"), paths);
        const QString postgres = QStandardPaths::findExecutable(QStringLiteral("postgres"), paths);
        if (initdb.isEmpty() || postgres.isEmpty() || !m_dir.isValid()) {
            m_error = QStringLiteral("PostgreSQL not installed");
            return;
        }
        const bool root = ::geteuid() == 0;
        if (root && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres"), m_dir.path()}) != 0) {
            m_error = QStringLiteral("chown failed");
            return;
        }
        const QString data = m_dir.filePath(QStringLiteral("data"));
        if (run(root, initdb, {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("ctb"),
                               QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8")}) != 0) {
            m_error = QStringLiteral("initdb failed");
            return;
        }
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        QStringList args{QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-k"),
                         m_dir.path(), QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1")};
        if (root) {
            args.prepend(postgres);
            args = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + args;
            m_server.start(QStringLiteral("runuser"), args);
        } else {
            m_server.start(postgres, args);
        }
        for (int i = 0; i < 100 && m_server.state() != QProcess::NotRunning; ++i) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pgcluster-probe"));
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(m_port);
            db.setUserName(QStringLiteral("ctb"));
            db.setDatabaseName(QStringLiteral("postgres"));
            const bool up = db.open();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("pgcluster-probe"));
            if (up) {
                m_ready = true;
                return;
            }
            QThread::msleep(100);
        }
        m_error = QStringLiteral("postgres did not start: ") + QString::fromUtf8(m_server.readAllStandardError());
    }
    ~PgCluster()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000))
                m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }

    // A connection to the database "postgres" as "ctb".
    QSqlDatabase open(const QString &name) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(QStringLiteral("ctb"));
        db.setDatabaseName(QStringLiteral("postgres"));
        db.open();
        return db;
    }

private:
    static int run(bool root, const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (root)
            p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
        else
            p.start(program, args);
        if (!p.waitForFinished(120000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    QProcess m_server;
    quint16 m_port = 0;
    bool m_ready = false;
    QString m_error;
};

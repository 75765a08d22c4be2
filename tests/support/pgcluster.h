#pragma once
// A throwaway PostgreSQL cluster owned by one test: scripts/pgtest.sh starts it
// (initdb in a temporary folder, as the postgres user when running as root,
// a server on a free loopback port, trust authentication for the user "ctb")
// and stops and removes it when the object goes away.
//
//     PgCluster pg;
//     if (!pg.isReady()) QSKIP(qPrintable(pg.errorString()));
//     QSqlDatabase db = pg.open("name");          // database "postgres" as "ctb"
//     pg.url("mydb")                              // after createDatabase("mydb")
//     PgCluster pg({"max_prepared_transactions=2"}); // server settings of this cluster
//
// The script is $CTB_SOURCE_DIR/scripts/pgtest.sh (ctb_add_test sets CTB_SOURCE_DIR).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

class PgCluster {
public:
    explicit PgCluster(const QStringList &settings = {})
    {
        if (!m_state.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        QStringList args{QStringLiteral("start"), m_state.path()};
        for (const QString &s : settings)
            args << QStringLiteral("-c") << s;
        const Run r = script(args);
        if (r.code != 0) {
            m_error = QStringLiteral("PostgreSQL cluster not started: ") + r.output;
            return;
        }
        QFile f(m_state.filePath(QStringLiteral("port")));
        if (f.open(QIODevice::ReadOnly))
            m_port = quint16(f.readAll().trimmed().toUInt());
        m_ready = m_port != 0;
        if (!m_ready)
            m_error = QStringLiteral("pgtest.sh wrote no port");
    }
    ~PgCluster()
    {
        if (QFile::exists(m_state.filePath(QStringLiteral("dir"))))
            script({QStringLiteral("stop"), m_state.path()});
    }
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    QString url(const QString &dbname) const
    {
        return QStringLiteral("postgresql://ctb@127.0.0.1:%1/%2").arg(m_port).arg(dbname);
    }

    // A connection to database dbname (default "postgres") as "ctb".
    QSqlDatabase open(const QString &name, const QString &dbname = QStringLiteral("postgres")) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(QStringLiteral("ctb"));
        db.setDatabaseName(dbname);
        db.open();
        return db;
    }

    // Drops and creates an empty database (lower-case letters, digits and _).
    bool createDatabase(const QString &dbname) const
    {
        return script({QStringLiteral("psql"), m_state.path(), QStringLiteral("postgres"), QStringLiteral("-c"),
                       QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbname), QStringLiteral("-c"),
                       QStringLiteral("CREATE DATABASE %1").arg(dbname)})
                   .code == 0;
    }

    // Stops the cluster (every connection to it is cut) and starts it again on
    // the same port; true once it accepts connections again.
    bool restart() const { return script({QStringLiteral("restart"), m_state.path()}).code == 0; }

    // Stops the cluster (keeping its data and port) and starts it again.
    bool pause() const { return script({QStringLiteral("pause"), m_state.path()}).code == 0; }
    bool resume() const { return script({QStringLiteral("resume"), m_state.path()}).code == 0; }

    // The cluster's own log (what PostgreSQL writes about failed statements).
    QString logPath() const { return m_state.isValid() ? script({QStringLiteral("log"), m_state.path()}).output : QString(); }

    // Runs SQL through psql on database dbname; true on success.
    bool psql(const QString &dbname, const QString &sql) const
    {
        return script({QStringLiteral("psql"), m_state.path(), dbname, QStringLiteral("-c"), sql}).code == 0;
    }

    static QString scriptPath()
    {
        return QDir(qEnvironmentVariable("CTB_SOURCE_DIR", QStringLiteral("."))).filePath(QStringLiteral("scripts/pgtest.sh"));
    }

private:
    struct Run {
        int code = -1;
        QString output;
    };
    static Run script(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), QStringList{scriptPath()} + args);
        Run r;
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished();
            r.output = QStringLiteral("pgtest.sh did not finish");
            return r;
        }
        r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.output = QString::fromUtf8(p.readAll()).trimmed();
        return r;
    }

    QTemporaryDir m_state;
    quint16 m_port = 0;
    bool m_ready = false;
    QString m_error;
};

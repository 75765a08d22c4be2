// The database URL shared by the server and the shell: the forms accepted,
// the reason of each refusal, and that no password reaches a message.

#include "protocol/dburl.h"

#include <QTest>

using proto::DbUrlRefusal;

class TestDbUrl : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TestDbUrl::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("display"); // accepted: the full form; refused: what a message may quote
    const int ok = int(DbUrlRefusal::None);

    QTest::newRow("sqlite") << "sqlite:///srv/ctb/demo.db" << ok << "sqlite:///srv/ctb/demo.db";
    QTest::newRow("sqlite cleaned") << "sqlite:///srv/ctb/../ctb/./demo.db" << ok << "sqlite:///srv/ctb/demo.db";
    QTest::newRow("sqlite relative") << "sqlite://demo.db" << int(DbUrlRefusal::SqlitePathNotAbsolute) << "sqlite://demo.db";
    QTest::newRow("sqlite root only") << "sqlite:///" << int(DbUrlRefusal::SqlitePathNotAbsolute) << "sqlite:///";
    QTest::newRow("sqlite resource path") << "sqlite://:/demo.db" << int(DbUrlRefusal::SqlitePathNotAbsolute) << "sqlite://:/demo.db";

    QTest::newRow("postgresql default port") << "postgresql://ctb@db.local/contab" << ok << "postgresql://ctb@db.local:5432/contab";
    QTest::newRow("postgresql with port") << "postgresql://ctb@127.0.0.1:5433/ctb" << ok << "postgresql://ctb@127.0.0.1:5433/ctb";
    QTest::newRow("postgres alias") << "postgres://ctb@db.local:6000/contab" << ok << "postgresql://ctb@db.local:6000/contab";

    QTest::newRow("password") << "postgresql://ctb:segredo@db.local:5432/contab" << int(DbUrlRefusal::PasswordInUrl)
                              << "postgresql://ctb@db.local:5432/contab";
    QTest::newRow("other engine") << "mysql://ctb@db.local/contab" << int(DbUrlRefusal::UnknownScheme) << "db.local/contab";
    QTest::newRow("other engine with password") << "mysql://ctb:segredo@db.local/contab" << int(DbUrlRefusal::UnknownScheme)
                                                << "db.local/contab";
    QTest::newRow("no scheme") << "/srv/ctb/demo.db" << int(DbUrlRefusal::UnknownScheme) << "/srv/ctb/demo.db";
    QTest::newRow("port out of range") << "postgresql://ctb@db.local:70000/contab" << int(DbUrlRefusal::UnknownScheme)
                                       << "db.local:70000/contab";
    QTest::newRow("no user") << "postgresql://db.local/contab" << int(DbUrlRefusal::PostgresNoUserOrHost)
                             << "postgresql://db.local/contab";
    QTest::newRow("no host") << "postgresql:///contab" << int(DbUrlRefusal::PostgresNoUserOrHost) << "postgresql:///contab";
    QTest::newRow("no database") << "postgresql://ctb@db.local:5432/" << int(DbUrlRefusal::PostgresNoDatabase)
                                 << "postgresql://ctb@db.local:5432/";
    QTest::newRow("path below the database") << "postgresql://ctb@db.local/contab/x" << int(DbUrlRefusal::PostgresNoDatabase)
                                             << "postgresql://ctb@db.local/contab/x";
}

void TestDbUrl::parse()
{
    QFETCH(QString, text);
    QFETCH(int, refusal);
    QFETCH(QString, display);
    const proto::DbUrlParse r = proto::parseDbUrl(text);
    QCOMPARE(int(r.refusal), refusal);
    QCOMPARE(r.ok() ? r.url.display() : r.shown, display);
    QVERIFY(!r.shown.contains(QStringLiteral("segredo")));
}

QTEST_GUILESS_MAIN(TestDbUrl)
#include "tst_dburl.moc"

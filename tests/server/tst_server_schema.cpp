// The schema and the method catalogue without a socket: a database of the
// previous schema version upgrades in place and keeps its rows; every dataset
// of the field catalogue is served by its module and its read query runs.
// On SQLite by default; on the database of $CTB_TEST_DATABASE_URL (a throwaway
// PostgreSQL cluster) when it is set, which each test empties first.

#include "server/database.h"
#include "server/registry.h"
#include "server/resolver.h"
#include "server/schema.h"

#include "protocol/catalogue.h"

#include <QTemporaryDir>
#include <QtTest>

namespace cat = proto::catalogue;

class TestSchema : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QSqlDatabase open(const QString &name)
    {
        const QString pg = qEnvironmentVariable("CTB_TEST_DATABASE_URL");
        if (pg.isEmpty()) {
            srv::DbUrl url;
            url.path = m_dir.filePath(name + QStringLiteral(".db"));
            return srv::openConnection(url, {}, name);
        }
        QSqlDatabase db = srv::openConnection(srv::DbUrl::parse(pg), {}, name);
        srv::schema::dropAll(db);
        return db;
    }

    static QString one(QSqlDatabase &db, const QString &sql)
    {
        QSqlQuery q = srv::exec(db, sql);
        return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

private slots:
    void upgradeKeepsRows()
    {
        {
            QSqlDatabase db = open(QStringLiteral("upgrade"));
            srv::schema::migrate(db, 1);
            QCOMPARE(srv::schema::currentVersion(db), 1);
            srv::exec(db, QStringLiteral("INSERT INTO CLIENTE (NRINSJURCLIE, NMRAZSOCCLIE, IDTPIJURCLIE, CDCONTCTBL)"
                                         " VALUES ('12345678000195', 'Comércio Antigo Ltda', 'J', '112010001')"));
            srv::exec(db, QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO)"
                                         " VALUES ('0000000001', '0100100001', 'Chapa', '3')"));
            srv::exec(db, QStringLiteral("INSERT INTO GRUPOPER (CDGRUPOPER, DSGRUPOPER, IDALTERAINTCTB) VALUES ('01', 'Contabilidade', 'S')"));
            srv::exec(db, QStringLiteral("INSERT INTO CTBAUDITORIA (DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALNOV)"
                                         " VALUES ('2024-01-02T03:04:05.000Z', 'admin', 'CLIENTE', 'A', '{\"NRINSJURCLIE\":\"1\"}', '{}')"));
            srv::schema::migrate(db);
            QCOMPARE(srv::schema::currentVersion(db), srv::schema::latestVersion());
            QCOMPARE(one(db, QStringLiteral("SELECT NMRAZSOCCLIE || '|' || CDCONTCTBL FROM CLIENTE")),
                     QStringLiteral("Comércio Antigo Ltda|112010001"));
            // Names now fit the client's 50 characters; parameter columns exist and start empty.
            srv::exec(db, QStringLiteral("UPDATE CLIENTE SET NMRAZSOCCLIE = ?"), {QString(50, QLatin1Char('N'))});
            QCOMPARE(one(db, QStringLiteral("SELECT COALESCE(CDCTBLENTRPR, 'vazio') FROM PRODUTO")), QStringLiteral("vazio"));
            QCOMPARE(one(db, QStringLiteral("SELECT DSGRUPOPER FROM AUTGRUPOP")), QStringLiteral("Contabilidade"));
            // An audit row of before the history's number keeps its values and has none.
            QCOMPARE(one(db, QStringLiteral("SELECT DSCHAVE || '|' || COALESCE(NRCHAVEBUSCA, -1) FROM CTBAUDITORIA")),
                     QStringLiteral("{\"NRINSJURCLIE\":\"1\"}|-1"));
            // The audit keeps only the history's index (the one by table and time went in version 5).
            const bool sqlite = srv::engineOf(db) == srv::Engine::SQLite;
            QCOMPARE(one(db, sqlite ? QStringLiteral("SELECT group_concat(name) FROM sqlite_master WHERE type = 'index'"
                                                     " AND tbl_name = 'CTBAUDITORIA' AND sql IS NOT NULL")
                                    : QStringLiteral("SELECT string_agg(upper(indexname), ',') FROM pg_indexes"
                                                     " WHERE tablename = 'ctbauditoria' AND indexname NOT LIKE '%pkey'")),
                     QStringLiteral("IX_CTBAUDITORIA_CHAVE"));
            srv::schema::migrate(db); // a second run changes nothing
            QCOMPARE(one(db, QStringLiteral("SELECT COUNT(*) FROM CTBVERSAO")), QString::number(srv::schema::latestVersion()));
            srv::schema::dropAll(db);
            QStringList left = db.tables();
            left.removeAll(QStringLiteral("sqlite_sequence")); // the engine's own
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(','))));
        }
        srv::closeConnection(QStringLiteral("upgrade"));
    }

    void everyDatasetIsServed()
    {
        const srv::Registry &r = srv::Registry::standard();
        for (const cat::DatasetSpec &d : cat::all()) {
            if (!d.getMethod.isEmpty())
                QVERIFY2(r.find(d.module, d.getMethod), qPrintable(d.getMethod));
            if (!d.setMethod.isEmpty()) {
                const srv::MethodSpec *m = r.find(d.module, d.setMethod);
                QVERIFY2(m && m->writes, qPrintable(d.setMethod));
            }
        }
        for (const char *name : {"SetGrupOper", "SetCadAutTipoConta"})
            QVERIFY(r.find(srv::kModuleParam, QString::fromLatin1(name))->writes);
        for (const char *name : {"SetProdFiliOriDest", "AlteraContasFilial", "UpDateProdFili"})
            QVERIFY(r.find(srv::kModuleContaAuto, QString::fromLatin1(name))->writes);
        QCOMPARE(r.find(srv::kModuleContaAuto, QStringLiteral("AlteraContasFilial"))->args.size(), 18);
        QCOMPARE(r.find(srv::kModuleContaAuto, QStringLiteral("UpDateProdFili"))->args.size(), 11);
    }

    // Each read query runs on an empty schema and gives the catalogue's columns.
    void readQueriesRun()
    {
        {
            QSqlDatabase db = open(QStringLiteral("reads"));
            srv::schema::migrate(db);
            for (const cat::DatasetSpec &d : cat::all()) {
                const srv::resolver::Binding *b = srv::bindingFor(d.name);
                if (!b)
                    continue;
                const proto::DataPacket p = srv::resolver::read(db, *b, {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")});
                QCOMPARE(p.fields, d.packetFields());
            }
        }
        srv::closeConnection(QStringLiteral("reads"));
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_server_schema.moc"

// The schema and the method catalogue without a socket: a database of the
// previous schema version upgrades in place and keeps its rows; every dataset
// of the field catalogue is served by its module and its read query runs.
// On SQLite by default; on the database of $CTB_TEST_DATABASE_URL (a throwaway
// PostgreSQL cluster) when it is set, which each test empties first.

#include "server/audit.h"
#include "server/database.h"
#include "server/registry.h"
#include "server/resolver.h"
#include "server/schema.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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

    static QString all(QSqlDatabase &db, const QString &sql)
    {
        QSqlQuery q = srv::exec(db, sql);
        QStringList rows;
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c).toString();
            rows << row.join(QLatin1Char('|'));
        }
        return rows.join(QLatin1Char('\n'));
    }

    // NRCHAVEBUSCA as version 5 wrote it: FNV-1a over the table, a NUL and
    // the key with its members sorted by name.
    static qint64 version5Number(const QString &table, const QByteArray &key)
    {
        srv::KeyMembers members;
        const QJsonObject o = QJsonDocument::fromJson(key).object();
        for (auto it = o.begin(); it != o.end(); ++it)
            members.append({it.key(), it.value().toVariant()});
        quint64 h = 14695981039346656037ull;
        for (const char c : table.toUtf8() + QByteArray(1, '\0') + srv::sortedAuditKey(members))
            h = (h ^ uchar(c)) * 1099511628211ull;
        return qint64(h);
    }

    // The account of supplier 11222333000181 changed by admin, audited as a save audits it.
    static void saveSupplierAccount(QSqlDatabase &db, const QString &from, const QString &to)
    {
        srv::resolver::inAuditedTransaction(db, QStringLiteral("admin"), [&](srv::resolver::AuditLog &log) {
            srv::AuditKey key;
            srv::JsonText was, now;
            key.add(QStringLiteral("NRINSJURFORN"), QStringLiteral("11222333000181"));
            was.add(QStringLiteral("CDCONTCTBL"), from);
            now.add(QStringLiteral("CDCONTCTBL"), to);
            log.add(QStringLiteral("FORNECEDOR"), "A", key, was, now);
        });
    }

    // GetHistorico of one record, as the server answers it.
    static proto::DataPacket history(QSqlDatabase &db, const QString &dataset, const QList<proto::FieldDesc> &fields,
                                     const proto::Row &key)
    {
        const srv::MethodSpec *m = srv::Registry::standard().find(srv::kModuleParam, QStringLiteral("GetHistorico"));
        srv::CallContext ctx{db, QStringLiteral("admin"), srv::kModuleParam};
        QVariantList args{dataset, QVariant::fromValue(proto::DataPacket{fields, {key}})};
        return proto::decodePacket(m->handler(ctx, args).value<proto::EncodedPacket>().bytes());
    }

    // Operator, operation and the values of each history row, newest first.
    static QStringList changes(const proto::DataPacket &h)
    {
        QStringList out;
        for (const proto::Row &r : h.rows) {
            QStringList row;
            for (const char *name : {"CDOPERADOR", "DSOPERACAO", "DSVALANT", "DSVALNOV"})
                row << r.at(h.indexOf(QLatin1String(name))).toString();
            out << row.join(QLatin1Char('|'));
        }
        return out;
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
            // An audit row of before the history's number keeps its values and gets its record's number.
            QCOMPARE(one(db, QStringLiteral("SELECT DSCHAVE || '|' || COALESCE(NRCHAVEBUSCA, -1) FROM CTBAUDITORIA")),
                     QStringLiteral("{\"NRINSJURCLIE\":\"1\"}|%1")
                         .arg(srv::auditSearchNumber(QStringLiteral("CLIENTE"), srv::KeyMembers{{QStringLiteral("NRINSJURCLIE"), QStringLiteral("1")}})));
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

    // A database of version 5 (hashed history numbers, and rows of before
    // there was a number) renumbered in place: every row gets the number its
    // writer now gives, nothing else in the audit changes, and a record's
    // history reads its old rows as before, beside a row written since.
    void historyAcrossRenumbering()
    {
        {
            QSqlDatabase db = open(QStringLiteral("renumber"));
            srv::schema::migrate(db, 5);
            struct Stored { const char *table, *op, *login, *key, *before, *after; bool numbered; };
            // As version 5 wrote them: a supplier changed twice (once before the
            // number existed), another supplier, and a per-branch row audited
            // with its members in the replication's order.
            const Stored rows[] = {
                {"FORNECEDOR", "A", "ana", "{\"NRINSJURFORN\":\"11222333000181\"}", "{\"CDCONTCTBL\":\"211010001\"}",
                 "{\"CDCONTCTBL\":\"211010002\"}", false},
                {"FORNECEDOR", "A", "bruno", "{\"NRINSJURFORN\":\"11222333000181\"}", "{\"CDCONTCTBL\":\"211010002\"}",
                 "{\"CDCONTCTBL\":\"211010003\"}", true},
                {"FORNECEDOR", "A", "ana", "{\"NRINSJURFORN\":\"99888777000166\"}", "{\"CDCONTCTBL\":\"211010001\"}",
                 "{\"CDCONTCTBL\":\"211010009\"}", true},
                {"PRODFILI", "I", "carla", "{\"CDFILIAL\":\"0007\",\"CDPRODUTO\":\"0000000042\"}", nullptr,
                 "{\"CDCTBLENTRPF\":\"113010003\"}", true},
            };
            for (const Stored &r : rows) {
                const auto text = [](const char *v) { return v ? QVariant(QString::fromUtf8(v)) : QVariant(QMetaType::fromType<QString>()); };
                srv::exec(db, QStringLiteral("INSERT INTO CTBAUDITORIA (DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT,"
                                             " DSVALNOV, NRCHAVEBUSCA) VALUES ('2025-05-06T07:08:09.000Z', ?, ?, ?, ?, ?, ?, ?)"),
                          {text(r.login), text(r.table), text(r.op), text(r.key), text(r.before), text(r.after),
                           r.numbered ? QVariant(version5Number(QString::fromLatin1(r.table), QByteArray(r.key))) : QVariant()});
            }
            const QString rest = QStringLiteral("SELECT NRAUDITORIA, DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE,"
                                                " COALESCE(DSVALANT, '-'), DSVALNOV FROM CTBAUDITORIA ORDER BY NRAUDITORIA");
            const QString before = all(db, rest);
            srv::schema::migrate(db);
            QCOMPARE(all(db, rest), before);
            QSqlQuery q = srv::exec(db, QStringLiteral("SELECT NMTABELA, DSCHAVE, NRCHAVEBUSCA FROM CTBAUDITORIA"));
            while (q.next())
                QCOMPARE(q.value(2).toLongLong(), srv::auditSearchNumber(q.value(0).toString(), q.value(1).toString().toUtf8()));
            QCOMPARE(one(db, QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA WHERE NRCHAVEBUSCA IS NULL")), QStringLiteral("0"));

            // A change saved since, through the writers' own key.
            saveSupplierAccount(db, QStringLiteral("211010003"), QStringLiteral("211010004"));
            const proto::DataPacket supplier = history(db, QStringLiteral("cdsFornecedor"),
                                                       {{QStringLiteral("NRINSJURFORN"), proto::FieldType::String, 20}},
                                                       {QStringLiteral("11222333000181")});
            QCOMPARE(changes(supplier), QStringList({QStringLiteral("admin|Alteração|211010003|211010004"),
                                                     QStringLiteral("bruno|Alteração|211010002|211010003"),
                                                     QStringLiteral("ana|Alteração|211010001|211010002")}));
            // Keys "0042" and "42" share a number (digits read as a value):
            // each record's history still holds its own rows alone.
            srv::resolver::inAuditedTransaction(db, QStringLiteral("carla"), [](srv::resolver::AuditLog &log) {
                for (const char *code : {"0042", "42"}) {
                    srv::AuditKey key;
                    srv::JsonText none, now;
                    key.add(QStringLiteral("NRINSJURFORN"), QString::fromLatin1(code));
                    now.add(QStringLiteral("CDCONTCTBL"), QStringLiteral("21101%1").arg(QString::fromLatin1(code)));
                    log.add(QStringLiteral("FORNECEDOR"), "I", key, none, now);
                }
            });
            QCOMPARE(srv::auditSearchNumber(QStringLiteral("FORNECEDOR"), srv::KeyMembers{{QStringLiteral("NRINSJURFORN"), QStringLiteral("0042")}}),
                     srv::auditSearchNumber(QStringLiteral("FORNECEDOR"), srv::KeyMembers{{QStringLiteral("NRINSJURFORN"), QStringLiteral("42")}}));
            QCOMPARE(changes(history(db, QStringLiteral("cdsFornecedor"), {{QStringLiteral("NRINSJURFORN"), proto::FieldType::String, 20}},
                                     {QStringLiteral("0042")})),
                     QStringList({QStringLiteral("carla|Inclusão||211010042")}));
            const proto::DataPacket branch = history(db, QStringLiteral("cdsProdFili"),
                                                     {{QStringLiteral("CDPRODUTO"), proto::FieldType::String, 10},
                                                      {QStringLiteral("CDFILIAL"), proto::FieldType::String, 4}},
                                                     {QStringLiteral("0000000042"), QStringLiteral("0007")});
            QCOMPARE(changes(branch), QStringList({QStringLiteral("carla|Inclusão||113010003")}));
        }
        srv::closeConnection(QStringLiteral("renumber"));
    }

    // The history's index goes by generations of audit rows: a record's
    // rows in the first, a later and the newest generation (none in between),
    // and a row saved after them, are all its history, newest first.
    void historyAcrossGenerations()
    {
        {
            QSqlDatabase db = open(QStringLiteral("generations"));
            srv::schema::migrate(db);
            const QString supplier = QStringLiteral("{\"NRINSJURFORN\":\"11222333000181\"}");
            const qint64 number = srv::auditSearchNumber(QStringLiteral("FORNECEDOR"), supplier.toUtf8());
            const qint64 g = srv::kAuditGenerationRows;
            const struct { qint64 id; const char *login, *key, *before, *after; } rows[] = {
                {1, "ana", "{\"NRINSJURFORN\":\"11222333000181\"}", "211010001", "211010002"},
                {g - 1, "bruno", "{\"NRINSJURFORN\":\"99888777000166\"}", "211010001", "211010009"},
                {g + 5, "bruno", "{\"NRINSJURFORN\":\"11222333000181\"}", "211010002", "211010003"},
                {3 * g, "carla", "{\"NRINSJURFORN\":\"11222333000181\"}", "211010003", "211010004"},
            };
            for (const auto &r : rows) {
                const QString key = QString::fromUtf8(r.key);
                srv::exec(db, QStringLiteral("INSERT INTO CTBAUDITORIA (NRAUDITORIA, DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE,"
                                             " DSVALANT, DSVALNOV, NRCHAVEBUSCA) VALUES (?, '2026-01-02T03:04:05.000Z', ?, 'FORNECEDOR',"
                                             " 'A', ?, ?, ?, ?)"),
                          {r.id, QString::fromLatin1(r.login), key,
                           QStringLiteral("{\"CDCONTCTBL\":\"%1\"}").arg(QString::fromLatin1(r.before)),
                           QStringLiteral("{\"CDCONTCTBL\":\"%1\"}").arg(QString::fromLatin1(r.after)),
                           srv::auditSearchNumber(QStringLiteral("FORNECEDOR"), key.toUtf8())});
            }
            if (srv::engineOf(db) == srv::Engine::PostgreSQL) // rows numbered by hand: the sequence goes on after them
                srv::exec(db, QStringLiteral("SELECT setval(pg_get_serial_sequence('ctbauditoria', 'nrauditoria'), %1)").arg(3 * g));
            saveSupplierAccount(db, QStringLiteral("211010004"), QStringLiteral("211010005"));
            QCOMPARE(one(db, QStringLiteral("SELECT NRCHAVEBUSCA FROM CTBAUDITORIA WHERE NRAUDITORIA = %1").arg(3 * g + 1)),
                     QString::number(number));
            QCOMPARE(changes(history(db, QStringLiteral("cdsFornecedor"), {{QStringLiteral("NRINSJURFORN"), proto::FieldType::String, 20}},
                                     {QStringLiteral("11222333000181")})),
                     QStringList({QStringLiteral("admin|Alteração|211010004|211010005"),
                                  QStringLiteral("carla|Alteração|211010003|211010004"),
                                  QStringLiteral("bruno|Alteração|211010002|211010003"),
                                  QStringLiteral("ana|Alteração|211010001|211010002")}));
        }
        srv::closeConnection(QStringLiteral("generations"));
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

    // The stored tables hold every column the catalogue reads from them, of
    // the catalogue's type and size: a column shorter than its field cuts or
    // refuses what the editor lets a person type, a longer one stores what
    // the editor cannot show. Columns come from the engine's own description
    // of the migrated schema (PRAGMA table_info, information_schema).
    void storedColumnsMatchTheCatalogue()
    {
        {
            QSqlDatabase db = open(QStringLiteral("columns"));
            srv::schema::migrate(db);
            QStringList bound, checked; // datasets with a binding, datasets whose columns were compared
            for (const cat::DatasetSpec &d : cat::all())
                if (srv::bindingFor(d.name))
                    bound << d.name;
            const QStringList problems = srv::schema::tableProblems(db, cat::all(), &checked);
            QCOMPARE(problems, QStringList());
            QCOMPARE(checked, bound); // every dataset the server stores was compared

            // A column of the wrong size is caught (the comparison is not blind).
            QSqlQuery create(db);
            QVERIFY2(create.exec(QStringLiteral("CREATE TABLE SIZECHECK (CDCONTCTBL VARCHAR(12))")),
                     qPrintable(create.lastError().text()));
            QCOMPARE(srv::schema::storedColumns(db, QStringLiteral("SIZECHECK")).value(QStringLiteral("CDCONTCTBL")).size, 12);
        }
        srv::closeConnection(QStringLiteral("columns"));
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_server_schema.moc"

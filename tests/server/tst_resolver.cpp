// The generic delta resolver against a small dataset of its own: what a delta
// may change, and that a refused row leaves the whole delta unwritten.

#include "server/audit.h"
#include "server/database.h"
#include "server/resolver.h"
#include "server/schema.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace proto;
using srv::resolver::Binding;
using proto::catalogue::InsertRule;
namespace cat = proto::catalogue;

namespace {

// Runs srv::resolver::apply() on a SQLite file in a temporary folder, with a table of two rows,
// and checks what is stored, refused and audited. Deltas take their columns from makeSpec(), and
// refusal tests change a copy of the dataset and expect a ServerError with the exact text. The
// slots share one database and their order matters: the refusal tests count on untouched rows and
// an empty audit table, which appliedRowsAreAudited() fills at the end. The two tests of the
// audit's JSON and key numbers do not touch the database.
cat::DatasetSpec makeSpec()
{
    cat::DatasetSpec s;
    s.name = QStringLiteral("cdsTeste");
    s.table = QStringLiteral("TESTE");
    s.fields = {
        {QStringLiteral("CDTESTE"), FieldType::String, 2, {}, cat::Key},
        {QStringLiteral("NMTESTE"), FieldType::String, 20, {}, cat::Info},
        {QStringLiteral("CDCONTA"), FieldType::String, 5, {}, cat::Param},
        {QStringLiteral("DTINICIO"), FieldType::DateTime, 0, {}, cat::Param},
    };
    return s;
}

// Columns follow the order of the dataset, so a cell's index in a row is also its column's index
// in `fields`. Tests rely on this when they spoil a single cell or column by number.
Delta delta(const QList<DeltaRow> &rows)
{
    Delta d;
    for (const cat::FieldSpec &f : makeSpec().fields)
        d.fields << FieldDesc{f.name, f.type, f.size};
    d.rows = rows;
    return d;
}

// Both rows are complete; a change is a cell that differs between them.
DeltaRow modified(const Row &oldRow, const Row &newRow) { return {RowStatus::Modified, oldRow, newRow}; }

// These two rows must equal, cell by cell, what initTestCase() inserts. They serve as the old
// values of the deltas, and an old row that differs from the table is refused as stale.
const Row kRow01{QStringLiteral("01"), QStringLiteral("Um"), QStringLiteral("11101"), 45292.0};
const Row kRow02{QStringLiteral("02"), QStringLiteral("Dois"), QVariant(), QVariant()};

} // namespace

class TestResolver : public QObject {
    Q_OBJECT
    cat::DatasetSpec m_dataset = makeSpec();
    // Holds a pointer to the dataset, not a copy, so a test that changes a rule must copy both and
    // point its binding to the copied dataset.
    Binding m_binding;
    QTemporaryDir m_dir;
    QSqlDatabase m_db;

    // Reads the first column of the first row; -1 when the query gives no row, which matches none
    // of the counts expected here.
    int count(const QString &sql)
    {
        QSqlQuery q = srv::exec(m_db, sql);
        return q.next() ? q.value(0).toInt() : -1;
    }

private slots:
    // The audit's JSON, written straight to UTF-8: each kind of cell, and texts
    // that need escaping, in the order the members were added.
    void jsonText_data()
    {
        // The second member, B, is the same in each row: it shows that the comma and what follows
        // come out right whatever kind of value A holds.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("null") << QVariant() << QByteArray("{\"A\":null,\"B\":1}");
        QTest::newRow("texto") << QVariant(QStringLiteral("111010001")) << QByteArray("{\"A\":\"111010001\",\"B\":1}");
        QTest::newRow("acentos") << QVariant(QStringLiteral("Ação €")) << QString::fromUtf8("{\"A\":\"Ação €\",\"B\":1}").toUtf8();
        QTest::newRow("aspas e barra") << QVariant(QStringLiteral("a\"b\\c")) << QByteArray("{\"A\":\"a\\\"b\\\\c\",\"B\":1}");
        QTest::newRow("controle") << QVariant(QStringLiteral("l1\nl2\t\x01")) << QByteArray("{\"A\":\"l1\\nl2\\t\\u0001\",\"B\":1}");
        QTest::newRow("inteiro") << QVariant(qint64(-42)) << QByteArray("{\"A\":-42,\"B\":1}");
        // All 17 digits must appear, so that reading the text gives back the same double.
        QTest::newRow("data") << QVariant(0.0020898641588296763) << QByteArray("{\"A\":0.0020898641588296763,\"B\":1}");
        // JSON has no infinity, so null is written instead; otherwise the text would not parse.
        QTest::newRow("infinito") << QVariant(qInf()) << QByteArray("{\"A\":null,\"B\":1}");
        QTest::newRow("booleano") << QVariant(true) << QByteArray("{\"A\":true,\"B\":1}");
    }
    void jsonText()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, json);
        srv::JsonText t;
        QVERIFY(t.isEmpty());
        t.add(QStringLiteral("A"), value);
        t.add(QStringLiteral("B"), qint64(1));
        // take() closes the object and leaves the writer empty for the next one. Taking again,
        // with nothing added, gives no bytes at all rather than "{}".
        const QByteArray text = t.take();
        QCOMPARE(text, json);
        QVERIFY(QJsonDocument::fromJson(text).isObject());
        QVERIFY(t.isEmpty());
        QCOMPARE(t.take(), QByteArray());
    }

    // A key audited in two column orders (a save and a replication of one
    // per-branch row) keeps each writer's DSCHAVE but gets one number; another
    // record, or the same key of another table, gets another.
    void auditKeyNumber()
    {
        // Adds the members in the order given, returns the key's text and stores its number
        // through the pointer.
        const auto take = [](const QString &table, const srv::KeyMembers &members, qint64 *number) {
            srv::AuditKey k;
            for (const auto &[name, value] : members)
                k.add(name, value);
            return k.take(table, number);
        };
        qint64 save = 0, replication = 0, other = 0, otherTable = 0;
        const QString produto = QStringLiteral("CDPRODUTO"), filial = QStringLiteral("CDFILIAL");
        QCOMPARE(take(QStringLiteral("PRODFILI"), {{produto, QStringLiteral("0000000042")}, {filial, QStringLiteral("0007")}}, &save),
                 QByteArray("{\"CDPRODUTO\":\"0000000042\",\"CDFILIAL\":\"0007\"}"));
        QCOMPARE(take(QStringLiteral("PRODFILI"), {{filial, QStringLiteral("0007")}, {produto, QStringLiteral("0000000042")}}, &replication),
                 QByteArray("{\"CDFILIAL\":\"0007\",\"CDPRODUTO\":\"0000000042\"}"));
        // One digit of the product differs here, and in the next line only the table does; each
        // must change the number.
        take(QStringLiteral("PRODFILI"), {{filial, QStringLiteral("0007")}, {produto, QStringLiteral("0000000043")}}, &other);
        take(QStringLiteral("CTBPRDTPOPER"), {{filial, QStringLiteral("0007")}, {produto, QStringLiteral("0000000042")}}, &otherTable);
        QCOMPARE(save, replication);
        // The number can also be computed from the members alone, once sorted. It must equal the
        // one stored while writing, or a search by key would miss the record.
        QCOMPARE(srv::auditSearchNumber(QStringLiteral("PRODFILI"),
                                        srv::sortedAuditKey({{produto, QStringLiteral("0000000042")}, {filial, QStringLiteral("0007")}})),
                 save);
        QVERIFY(other != save);
        QVERIFY(otherTable != save);
    }

    // QtTest calls this before the other tests, wherever it is declared.
    void initTestCase()
    {
        m_binding.dataset = &m_dataset;
        // Inserts are allowed by default, so the tests about inserts are refused for the reason
        // they name and not by this rule.
        m_dataset.rows.stored = InsertRule::Always;
        m_binding.fixedKey = {};
        QVERIFY(m_dir.isValid());
        srv::DbUrl url = srv::DbUrl::parse(QStringLiteral("sqlite://") + m_dir.filePath(QStringLiteral("r.db")));
        m_db = srv::openConnection(url, {}, QStringLiteral("resolver"));
        // The audit table that the tests query is not created by hand below, where only the tests'
        // own table is added.
        srv::schema::migrate(m_db);
        srv::exec(m_db, QStringLiteral("CREATE TABLE TESTE (CDTESTE VARCHAR(2) PRIMARY KEY, NMTESTE VARCHAR(20),"
                                       " CDCONTA VARCHAR(5), DTINICIO DOUBLE PRECISION)"));
        srv::exec(m_db, QStringLiteral("INSERT INTO TESTE VALUES ('01', 'Um', '11101', 45292), ('02', 'Dois', NULL, NULL)"));
    }

    void cleanupTestCase()
    {
        // Qt requires that no QSqlDatabase handle still refers to a connection when it is removed,
        // so the member gives up its handle first.
        m_db = QSqlDatabase();
        srv::closeConnection(QStringLiteral("resolver"));
    }

    void refused_data()
    {
        QTest::addColumn<Delta>("d");
        QTest::addColumn<bool>("deleteAllowed");
        QTest::addColumn<QString>("message");

        // Each starts as the valid stored row and gets one wrong cell, so only that cell can cause
        // the refusal. The long account has 7 characters against a limit of 5, and the "empty" key
        // is a blank: blanks alone do not make a key.
        Row key = kRow01, info = kRow01, big = kRow01, emptyKey = kRow01;
        key[0] = QStringLiteral("09");
        info[1] = QStringLiteral("Outro nome");
        big[2] = QStringLiteral("1110100");
        emptyKey[0] = QStringLiteral(" ");
        // The row itself changes nothing, so the refusal comes from the column's description.
        Delta unknown = delta({modified(kRow01, kRow01)});
        unknown.fields[2].name = QStringLiteral("CDCONTAX");
        Delta wrongType = delta({modified(kRow01, kRow01)});
        wrongType.fields[3].type = FieldType::Float;
        // This delta has no rows: its columns are checked even when there is nothing to apply.
        Delta noKey = delta({});
        noKey.fields.removeFirst();

        QTest::newRow("changed key") << delta({modified(kRow01, key)}) << false
                                     << "Não é permitido alterar a chave do registro (CDTESTE).";
        // The column is marked cat::Info. Columns marked cat::Param may change, as
        // appliedRowsAreAudited() shows.
        QTest::newRow("changed info column") << delta({modified(kRow01, info)}) << false
                                             << "A coluna NMTESTE não pode ser alterada.";
        QTest::newRow("value too long") << delta({modified(kRow01, big)}) << false
                                        << "Valor grande demais para a coluna CDCONTA (máximo de 5 caracteres).";
        QTest::newRow("unknown column") << unknown << false << "Coluna desconhecida em cdsTeste: CDCONTAX.";
        QTest::newRow("wrong type") << wrongType << false << "Tipo inválido para a coluna DTINICIO: esperado datetime.";
        QTest::newRow("no key column") << noKey << false << "O delta de cdsTeste não traz a coluna chave CDTESTE.";
        QTest::newRow("delete not allowed") << delta({{RowStatus::Deleted, kRow01, {}}}) << false
                                            << "Não é permitido excluir registros de TESTE.";
        QTest::newRow("insert with empty key") << delta({{RowStatus::Inserted, {}, emptyKey}}) << true
                                               << "A chave do registro não pode ser vazia (CDTESTE).";
        // Three cells against four columns.
        QTest::newRow("short row") << delta({modified(kRow01, kRow01.mid(0, 3))}) << false
                                   << "Linha do delta de cdsTeste com número de colunas inválido.";
    }

    void refused()
    {
        QFETCH(Delta, d);
        QFETCH(bool, deleteAllowed);
        QFETCH(QString, message);
        // Copied for this row only, so the changed rule does not reach later tests. The copy must
        // outlive the binding that points to it.
        cat::DatasetSpec dataset = m_dataset;
        dataset.rows.storedDeletes = deleteAllowed;
        Binding b = m_binding;
        b.dataset = &dataset;
        try {
            srv::resolver::apply(m_db, b, d, QStringLiteral("tester"));
            // Reached only when apply() returned without throwing.
            QFAIL("accepted");
        } catch (const srv::ServerError &e) {
            QCOMPARE(e.message, message);
        }
        // Zero is the right count only while no earlier test has applied a delta, so a test that
        // writes successfully must come after this one.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")), 0);
    }

    void insertRules_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("message");
        QTest::newRow("never") << int(InsertRule::Never) << "Não é permitido incluir registros em TESTE.";
        // The table already holds two rows, so the insert is refused with the message for stale
        // data: what the client assumed about the table no longer holds.
        QTest::newRow("only into an empty table") << int(InsertRule::WhenTableEmpty)
                                                  << srv::resolver::staleRowMessage();
    }

    void insertRules()
    {
        QFETCH(int, rule);
        QFETCH(QString, message);
        cat::DatasetSpec dataset = m_dataset;
        dataset.rows.stored = InsertRule(rule);
        Binding b = m_binding;
        b.dataset = &dataset;
        // Key 03 is not in the table, so a duplicate key cannot be the cause of the refusal.
        const Row fresh{QStringLiteral("03"), QString(), QStringLiteral("1"), QVariant()};
        try {
            srv::resolver::apply(m_db, b, delta({{RowStatus::Inserted, {}, fresh}}), QStringLiteral("tester"));
            QFAIL("accepted");
        } catch (const srv::ServerError &e) {
            QCOMPARE(e.message, message);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TESTE")), 2);
    }

    // The second row is stale: the first, valid on its own, must not be written either.
    void staleRowRollsBackWholeDelta()
    {
        Row new01 = kRow01, stale02 = kRow02, new02 = kRow02;
        new01[2] = QStringLiteral("22222");
        stale02[2] = QStringLiteral("99999"); // the client believes this was stored
        new02[2] = QStringLiteral("33333");
        try {
            // The order matters: the valid row comes first, so it has had its turn when the second
            // fails. The other way round, the test would not show that earlier work is undone. The
            // second row claims an old account of 99999 where the table has NULL.
            srv::resolver::apply(m_db, m_binding, delta({modified(kRow01, new01), modified(stale02, new02)}),
                                 QStringLiteral("tester"));
            QFAIL("accepted");
        } catch (const srv::ServerError &e) {
            QCOMPARE(e.message, srv::resolver::staleRowMessage());
        }
        // Account 11101 is still there, so the change to 22222 was not kept.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM TESTE WHERE CDCONTA = '11101'")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")), 0);
    }

    void appliedRowsAreAudited()
    {
        Row new02 = kRow02;
        new02[2] = QStringLiteral("44444");
        new02[3] = 0.0020898641588296763;
        // The second row has equal old and new values: it is accepted, but changes nothing.
        srv::resolver::apply(m_db, m_binding, delta({modified(kRow02, new02), modified(kRow01, kRow01)}),
                             QStringLiteral("tester"));
        const DataPacket p = srv::resolver::read(m_db, m_binding);
        QCOMPARE(p.rows.size(), 2);
        QCOMPARE(p.rows.at(1), new02); // the date comes back exactly
        QSqlQuery q = srv::exec(m_db, QStringLiteral("SELECT CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT, DSVALNOV FROM CTBAUDITORIA"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("tester"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("TESTE"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("A"));
        QCOMPARE(q.value(3).toString(), QStringLiteral("{\"CDTESTE\":\"02\"}"));
        // Only the changed columns are recorded. NMTESTE is "Dois" before and after, so it does
        // not appear.
        QCOMPARE(q.value(4).toString(), QStringLiteral("{\"CDCONTA\":null,\"DTINICIO\":null}"));
        QVERIFY(q.value(5).toString().contains(QStringLiteral("\"CDCONTA\":\"44444\"")));
        // One audit row in all, for record 02. This also relies on the refused deltas of the
        // earlier tests having left none.
        QVERIFY2(!q.next(), "an unchanged row is not audited");
    }
};

QTEST_GUILESS_MAIN(TestResolver)
#include "tst_resolver.moc"

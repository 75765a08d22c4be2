// The generic delta resolver against a small dataset of its own: what a delta
// may change, and that a refused row leaves the whole delta unwritten.

#include "server/audit.h"
#include "server/database.h"
#include "server/resolver.h"
#include "server/schema.h"

#include <QCryptographicHash>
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


// A table of every cell kind under a key of two columns, for the audit of large saves.
cat::DatasetSpec makeKindsSpec()
{
    cat::DatasetSpec s;
    s.name = QStringLiteral("cdsTiposTeste");
    s.table = QStringLiteral("TIPOSTESTE");
    s.fields = {
        {QStringLiteral("CDGRUPO"), FieldType::String, 4, {}, cat::Key},
        {QStringLiteral("NRITEM"), FieldType::Integer, 0, {}, cat::Key},
        {QStringLiteral("NMITEM"), FieldType::String, 30, {}, cat::Info},
        {QStringLiteral("CDCONTA"), FieldType::String, 20, {}, cat::Param},
        {QStringLiteral("VLTAXA"), FieldType::Float, 0, {}, cat::Param},
        {QStringLiteral("NRDIAS"), FieldType::Integer, 0, {}, cat::Param},
        {QStringLiteral("IDATIVO"), FieldType::Boolean, 0, {}, cat::Param},
        {QStringLiteral("DTINICIO"), FieldType::DateTime, 0, {}, cat::Param},
    };
    s.rows.stored = cat::InsertRule::Always;
    s.rows.storedDeletes = true;
    return s;
}

// Row i of that table as stored before the save: texts that need escaping,
// non-ASCII texts, nulls of every kind and the editor's placeholder date.
Row kindsRow(int i)
{
    const QString texts[] = {QStringLiteral("111010001"), QStringLiteral("Ação \"já\" paga\\"), QStringLiteral("l1\nl2\t\x01")};
    return {QStringLiteral("G%1").arg(i % 7), qint64(i), QStringLiteral("Item %1").arg(i),
            i % 4 == 0 ? QVariant() : QVariant(texts[i % 3]), i % 5 == 0 ? QVariant() : QVariant(i * 0.1 + 0.05),
            i % 6 == 0 ? QVariant() : QVariant(qint64(i) * -1000003), i % 3 == 0 ? QVariant() : QVariant(i % 2 == 0),
            i % 8 == 0 ? QVariant(0.0020898641588296763) : QVariant(45292.0 + i / 3.0)};
}

// Row i as the save leaves it: each row changes other columns, some to null.
Row kindsChanged(int i)
{
    Row r = kindsRow(i);
    r[3 + i % 5] = QVariant();
    if (i % 2)
        r[3] = QStringLiteral("€ %1").arg(i);
    r[4] = i % 3 ? QVariant(1.0 / (i + 3)) : r[4];
    r[5] = i % 4 ? QVariant(qint64(i) << 33) : r[5];
    r[6] = QVariant(i % 3 != 1);
    return r;
}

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

    // Numbers keep the order of the keys within a table, for codes of digits,
    // codes of letters and keys of several columns alike, so that one save's
    // audit rows are neighbours in the index; never negative; a DSCHAVE as
    // stored, its members in another order, gives its record's number.
    void auditKeyOrder_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<srv::KeyMembers>("lower");
        QTest::addColumn<srv::KeyMembers>("higher");
        const auto text = [](const char *name, const char *v) { return std::pair{QString::fromLatin1(name), QVariant(QString::fromUtf8(v))}; };
        const QString produto = QStringLiteral("PRODUTO");
        QTest::newRow("digits") << produto << srv::KeyMembers{text("CDPRODUTO", "9000000041")}
                                << srv::KeyMembers{text("CDPRODUTO", "9000000042")};
        QTest::newRow("digits, the last of a range") << produto << srv::KeyMembers{text("CDPRODUTO", "8999999999")}
                                                     << srv::KeyMembers{text("CDPRODUTO", "9000000000")};
        QTest::newRow("letters, case folded") << QStringLiteral("IMPOSTO") << srv::KeyMembers{text("CDIMPOSTO", "ab")}
                                              << srv::KeyMembers{text("CDIMPOSTO", "AC")};
        QTest::newRow("a code before its longer ones") << QStringLiteral("CONTCTBL") << srv::KeyMembers{text("CDCONTCTBL", "1.1")}
                                                       << srv::KeyMembers{text("CDCONTCTBL", "1.1.01")};
        QTest::newRow("two columns of digits") << QStringLiteral("PRODFILI")
                                               << srv::KeyMembers{text("CDPRODUTO", "0000000042"), text("CDFILIAL", "0007")}
                                               << srv::KeyMembers{text("CDFILIAL", "0007"), text("CDPRODUTO", "0000000043")};
        QTest::newRow("three columns, letters and digits") << QStringLiteral("IMPTIPOOPER")
                                                           << srv::KeyMembers{text("IDENTRSAIDOP", "E"), text("CDTIPOOPER", "01"), text("CDIMPOSTO", "01")}
                                                           << srv::KeyMembers{text("IDENTRSAIDOP", "E"), text("CDTIPOOPER", "02"), text("CDIMPOSTO", "01")};
        QTest::newRow("integer and text") << QStringLiteral("TIPOSTESTE")
                                          << srv::KeyMembers{text("CDGRUPO", "G1"), {QStringLiteral("NRITEM"), qint64(1)}}
                                          << srv::KeyMembers{text("CDGRUPO", "G2"), {QStringLiteral("NRITEM"), qint64(1)}};
        QTest::newRow("a text beyond 14 digits, beyond 8 characters") << QStringLiteral("FORNECEDOR")
                                                                       << srv::KeyMembers{text("NRINSJURFORN", "123456789012345")}
                                                                       << srv::KeyMembers{text("NRINSJURFORN", "123456799012345")};
    }
    void auditKeyOrder()
    {
        QFETCH(QString, table);
        QFETCH(srv::KeyMembers, lower);
        QFETCH(srv::KeyMembers, higher);
        const qint64 a = srv::auditSearchNumber(table, lower), b = srv::auditSearchNumber(table, higher);
        QVERIFY2(a >= 0 && a < b, qPrintable(QStringLiteral("%1 %2").arg(a).arg(b)));
        // The table's bits are the same, and another table's differ.
        QCOMPARE(a >> 48, b >> 48);
        QVERIFY(srv::auditSearchNumber(table + QStringLiteral("X"), lower) >> 48 != a >> 48);
        // What a writer stores, read back from DSCHAVE (numbers as JSON doubles).
        srv::AuditKey key;
        for (auto it = lower.crbegin(); it != lower.crend(); ++it)
            key.add(it->first, it->second);
        qint64 written = 0;
        const QByteArray stored = key.take(table, &written);
        QCOMPARE(written, a);
        QCOMPARE(srv::auditSearchNumber(table, QByteArrayView(stored)), a);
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

    // A save of hundreds of rows (more than one audit INSERT) inserting,
    // changing and deleting rows of every cell kind stores these audit rows,
    // byte for byte: the digest pins every row as the server wrote it before
    // the audit was built without QVariants, and a few are spelled out.
    void largeSaveAuditsEveryKind()
    {
        cat::DatasetSpec dataset = makeKindsSpec();
        Binding b;
        b.dataset = &dataset;
        srv::exec(m_db, QStringLiteral("CREATE TABLE TIPOSTESTE (CDGRUPO VARCHAR(4) NOT NULL, NRITEM INTEGER NOT NULL,"
                                       " NMITEM VARCHAR(30), CDCONTA VARCHAR(20), VLTAXA DOUBLE PRECISION, NRDIAS BIGINT,"
                                       " IDATIVO INTEGER, DTINICIO DOUBLE PRECISION, PRIMARY KEY (CDGRUPO, NRITEM))"));
        constexpr int kStored = 200, kDeleted = 20, kInserted = 60;
        for (int i = 0; i < kStored; ++i) {
            Row r = kindsRow(i);
            if (!r[6].isNull())
                r[6] = r[6].toBool() ? 1 : 0;
            srv::exec(m_db, QStringLiteral("INSERT INTO TIPOSTESTE VALUES (?, ?, ?, ?, ?, ?, ?, ?)"), r);
        }
        Delta d;
        for (const cat::FieldSpec &f : dataset.fields)
            d.fields << FieldDesc{f.name, f.type, f.size};
        for (int i = 0; i < kStored - kDeleted; ++i)
            d.rows << modified(kindsRow(i), kindsChanged(i));
        for (int i = kStored - kDeleted; i < kStored; ++i)
            d.rows << DeltaRow{RowStatus::Deleted, kindsRow(i), {}};
        for (int i = kStored; i < kStored + kInserted; ++i)
            d.rows << DeltaRow{RowStatus::Inserted, {}, kindsRow(i)};
        srv::resolver::apply(m_db, b, d, QStringLiteral("tester"));

        QSqlQuery q = srv::exec(m_db, QStringLiteral("SELECT CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT, DSVALNOV,"
                                                     " NRCHAVEBUSCA, DTHORA FROM CTBAUDITORIA WHERE NMTABELA = 'TIPOSTESTE'"
                                                     " ORDER BY NRAUDITORIA"));
        QCryptographicHash all(QCryptographicHash::Sha256);
        QStringList rows;
        QSet<QString> stamps;
        while (q.next()) {
            QString row;
            for (int c = 0; c < 7; ++c)
                row += (q.isNull(c) ? QStringLiteral("<null>") : q.value(c).toString()) + QLatin1Char('|');
            rows << row;
            all.addData(row.toUtf8());
            stamps << q.value(7).toString();
        }
        QCOMPARE(rows.size(), kStored + kInserted);
        QCOMPARE(stamps.size(), 1); // one time stamp per save
        // Only the changed columns of a change; null where a value went; numbers as numbers.
        QCOMPARE(rows.at(1), QString::fromUtf8("tester|TIPOSTESTE|A|{\"CDGRUPO\":\"G1\",\"NRITEM\":1}|"
                                               "{\"CDCONTA\":\"Ação \\\"já\\\" paga\\\\\",\"VLTAXA\":0.15000000000000002,\"NRDIAS\":-1000003}|"
                                               "{\"CDCONTA\":\"€ 1\",\"VLTAXA\":0.25,\"NRDIAS\":8589934592}|2743180281104701485|"));
        QCOMPARE(rows.at(2), QStringLiteral("tester|TIPOSTESTE|A|{\"CDGRUPO\":\"G2\",\"NRITEM\":2}|{\"VLTAXA\":0.25,\"NRDIAS\":-2000006}|"
                                            "{\"VLTAXA\":0.2,\"NRDIAS\":17179869184}|2743180357151581505|"));
        QCOMPARE(rows.at(kStored - kDeleted),
                 QStringLiteral("tester|TIPOSTESTE|E|{\"CDGRUPO\":\"G5\",\"NRITEM\":180}|{\"CDCONTA\":null,\"VLTAXA\":null,"
                                "\"NRDIAS\":null,\"IDATIVO\":null,\"DTINICIO\":45352}|<null>|2743180585125842953|"));
        QCOMPARE(rows.at(kStored), QStringLiteral("tester|TIPOSTESTE|I|{\"CDGRUPO\":\"G4\",\"NRITEM\":200}|<null>|{\"CDGRUPO\":\"G4\","
                                                  "\"NRITEM\":200,\"CDCONTA\":null,\"VLTAXA\":null,\"NRDIAS\":-200000600,"
                                                  "\"IDATIVO\":true,\"DTINICIO\":0.0020898641588296763}|2743180509160565379|"));
        QCOMPARE(all.result().toHex(), QByteArray("2d4d85b120b0b8516aa9555c1dd80e7e652970d52423badef13111b7339b6bbc"));
        // The stored rows are the delta's new rows.
        const DataPacket stored = srv::resolver::read(m_db, b);
        QCOMPARE(stored.rows.size(), kStored - kDeleted + kInserted);
        QMap<QPair<QString, qint64>, Row> expected;
        for (int i = 0; i < kStored - kDeleted; ++i)
            expected.insert({kindsRow(i).at(0).toString(), i}, kindsChanged(i));
        for (int i = kStored; i < kStored + kInserted; ++i) {
            Row r = kindsRow(i);
            r[2] = QVariant(); // names beside the parameters are not stored
            expected.insert({r.at(0).toString(), i}, r);
        }
        QCOMPARE(stored.rows, expected.values());
    }

    // The refusals above, for the same deltas read from their bytes into cells.
    void refusedFromCells_data() { refused_data(); }
    void refusedFromCells()
    {
        QFETCH(Delta, d);
        QFETCH(bool, deleteAllowed);
        QFETCH(QString, message);
        bool encodable = true;
        for (const DeltaRow &r : std::as_const(d.rows))
            encodable = encodable && (r.oldValues.isEmpty() || r.oldValues.size() == d.fields.size())
                        && (r.newValues.isEmpty() || r.newValues.size() == d.fields.size());
        if (!encodable || d.rows.isEmpty())
            QSKIP("no such delta travels: the encoder refuses a row of the wrong width, and a delta without rows is read as before");
        cat::DatasetSpec dataset = m_dataset;
        dataset.rows.storedDeletes = deleteAllowed;
        Binding b = m_binding;
        b.dataset = &dataset;
        const DeltaCells cells = decodeDeltaCells(encodeDelta(d), kMaxDepth);
        const int audited = count(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA"));
        for (int pass = 0; pass < 2; ++pass) {
            try {
                if (pass == 0)
                    srv::resolver::validate(b, cells);
                else
                    srv::resolver::apply(m_db, b, cells, QStringLiteral("tester"));
                QFAIL("accepted");
            } catch (const srv::ServerError &e) {
                QCOMPARE(e.message, message);
            }
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")), audited);
    }

    // The save of every cell kind above, once from QVariant rows and once
    // from the same delta's bytes read into cells, each into a database of
    // its own: the same rows stored and the same audit rows, byte for byte.
    void cellsSaveAsDelta()
    {
        cat::DatasetSpec dataset = makeKindsSpec();
        Binding b;
        b.dataset = &dataset;
        Delta d;
        for (const cat::FieldSpec &f : dataset.fields)
            d.fields << FieldDesc{f.name, f.type, f.size};
        constexpr int kStored = 150;
        for (int i = 0; i < kStored - 30; ++i)
            d.rows << modified(kindsRow(i), kindsChanged(i)) << modified(kindsRow(i + 1000), kindsRow(i + 1000));
        for (int i = kStored - 30; i < kStored; ++i)
            d.rows << DeltaRow{RowStatus::Deleted, kindsRow(i), {}};
        for (int i = kStored; i < kStored + 40; ++i)
            d.rows << DeltaRow{RowStatus::Inserted, {}, kindsRow(i)};
        for (int i = 0; i < 10; ++i) { // keys beyond ASCII, for the audit's key text and number
            Row r = kindsRow(i);
            r[0] = QStringLiteral("Çé%1").arg(i);
            d.rows << DeltaRow{RowStatus::Inserted, {}, r};
        }
        const QByteArray bytes = encodeDelta(d);
        QStringList written[2];
        for (int pass = 0; pass < 2; ++pass) {
            const QString name = QStringLiteral("cells%1").arg(pass);
            {
                QSqlDatabase db = srv::openConnection(
                    srv::DbUrl::parse(QStringLiteral("sqlite://") + m_dir.filePath(name + QStringLiteral(".db"))), {}, name);
                srv::schema::migrate(db);
                srv::exec(db, QStringLiteral("CREATE TABLE TIPOSTESTE (CDGRUPO VARCHAR(4) NOT NULL, NRITEM INTEGER NOT NULL,"
                                             " NMITEM VARCHAR(30), CDCONTA VARCHAR(20), VLTAXA DOUBLE PRECISION, NRDIAS BIGINT,"
                                             " IDATIVO INTEGER, DTINICIO DOUBLE PRECISION, PRIMARY KEY (CDGRUPO, NRITEM))"));
                for (int i = 0; i < kStored; ++i)
                    for (const int at : {i, i + 1000}) {
                        Row r = kindsRow(at);
                        if (!r[6].isNull())
                            r[6] = r[6].toBool() ? 1 : 0;
                        srv::exec(db, QStringLiteral("INSERT INTO TIPOSTESTE VALUES (?, ?, ?, ?, ?, ?, ?, ?)"), r);
                    }
                if (pass == 0)
                    srv::resolver::apply(db, b, d, QStringLiteral("tester"));
                else
                    srv::resolver::apply(db, b, decodeDeltaCells(bytes, kMaxDepth), QStringLiteral("tester"));
                QSqlQuery q = srv::exec(db, QStringLiteral("SELECT NRAUDITORIA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT,"
                                                           " DSVALNOV, NRCHAVEBUSCA FROM CTBAUDITORIA ORDER BY NRAUDITORIA"));
                while (q.next()) {
                    QString row;
                    for (int c = 0; c < 8; ++c)
                        row += (q.isNull(c) ? QStringLiteral("<null>") : q.value(c).toString()) + QLatin1Char('|');
                    written[pass] << row;
                }
                const DataPacket stored = srv::resolver::read(db, b);
                for (const Row &r : stored.rows)
                    written[pass] << QString::fromLatin1(encodeArg(QVariant::fromValue(DataPacket{stored.fields, {r}})).toHex());
            }
            srv::closeConnection(name);
        }
        QCOMPARE(written[0].size(), (kStored - 30) + 30 + 50 + (2 * kStored - 30 + 50)); // audit rows, then stored rows
        QVERIFY(written[1].join(QLatin1Char('\n')).contains(QString::fromUtf8("{\"CDGRUPO\":\"Çé3\",\"NRITEM\":3}")));
        QCOMPARE(written[1], written[0]);
    }
};

QTEST_GUILESS_MAIN(TestResolver)
#include "tst_resolver.moc"

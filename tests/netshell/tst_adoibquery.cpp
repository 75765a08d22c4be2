// The lookup query: parameters bound (never spliced), the "all rows" switch,
// the dialect variant of the engine, persistent fields and read-only rows.

#include "testshell.h"

#include "kit/adoibquery.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using kit::TADOIBQuery;

namespace {

// The account lookup as the module writes it.
const QString kContCtbl = QStringLiteral(
    "SELECT\n   CDCONTCTBL,\n   CDNVCONTCTBL,\n   NMCONTCTBL\nFROM\n   CONTCTBL\nWHERE\n"
    "   (CDNVCONTCTBL = :P_CDNVCONTCTBL) AND\n   ((CDCONTCTBL = :P_CDCONTCTBL) OR (:P_TODOS = 'T'))\n"
    "ORDER BY\n   CDCONTCTBL");

// Reads the column from the first row to the end, so the query is left at eof and checks made
// afterwards see it there. The order of the result is kept, which lets the tests compare against
// ordered lists.
QStringList column(TADOIBQuery &q, const QString &field)
{
    QStringList out;
    for (q.first(); !q.eof(); q.next())
        out << q.fieldByName(field)->asString();
    return out;
}

} // namespace

// The tests share one SQLite file, filled once and only read from then on, so the row counts they
// expect are fixed numbers.
class TstAdoIbQuery : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Its constructor registers it as the kit's shell. The queries below are given no connection
    // of their own: they run on the database that lookupConnection names.
    TestShell m_shell;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lookup"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("lookup.db")));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE CONTCTBL (CDCONTCTBL VARCHAR(20) PRIMARY KEY, CDNVCONTCTBL VARCHAR(1),"
                                      " NMCONTCTBL VARCHAR(40), NRORDEM INTEGER)")));
        // The tests count on these six rows: three at level 5, one at level 1, and a code that is
        // itself a piece of SQL, at level 4. A new row changes the totals of 6 and perhaps the
        // lists expected below.
        const QList<QStringList> rows = {
            {"1", "1", "Ativo"},
            {"11", "2", "Ativo Circulante"},
            {"1110001", "5", "Caixa Geral"},
            {"1110002", "5", "Banco Conta Movimento"},
            {"2110001", "5", "Fornecedores Nacionais"},
            {"x' OR '1'='1", "4", "Conta com apóstrofo"},
        };
        // Incremented before it is bound, so NRORDEM runs from 1 to 6 in the order of the list;
        // fields() expects 1 in its first row.
        int order = 0;
        for (const QStringList &r : rows) {
            q.prepare(QStringLiteral("INSERT INTO CONTCTBL VALUES (?, ?, ?, ?)"));
            q.addBindValue(r[0]);
            q.addBindValue(r[1]);
            q.addBindValue(r[2]);
            q.addBindValue(++order);
            QVERIFY(q.exec());
        }
        m_shell.lookupConnection = QStringLiteral("lookup");
    }

    // Code lookup with the switch empty, whole list with "T", and texts that
    // would change the statement if they were spliced into it.
    void allRowsSwitch_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("todos");
        QTest::addColumn<QStringList>("expected");
        // In the text order of CDCONTCTBL, since the statement ends in ORDER BY CDCONTCTBL.
        const QStringList level5 = {"1110001", "1110002", "2110001"};
        QTest::newRow("by code") << "5" << QVariant("1110002") << "" << QStringList{"1110002"};
        // Code 11 exists, but at level 2; the level condition is joined with AND, so the code
        // alone does not bring it in.
        QTest::newRow("code of another level") << "5" << QVariant("11") << "" << QStringList{};
        // With a null code the comparison is never true, and only the P_TODOS half of the OR lets
        // rows through.
        QTest::newRow("all, code cleared") << "5" << QVariant() << "T" << level5;
        QTest::newRow("all wins over a code") << "5" << QVariant("1110001") << "T" << level5;
        // SQLite compares text with = case by case, so 't' is not 'T'; with the code null as well,
        // nothing matches.
        QTest::newRow("lower-case t is not all") << "5" << QVariant() << "t" << QStringList{};
        // Spliced in, this text would add an OR that holds for every row. Bound, it is just a
        // code, and the row that has it is at level 4, not 5.
        QTest::newRow("quote injection") << "5" << QVariant("x' OR '1'='1") << "" << QStringList{};
        // The counterpart of the row above: at level 4 the same text finds its record, so the
        // value arrives whole, quotes included.
        QTest::newRow("quote text found as data") << "4" << QVariant("x' OR '1'='1") << "" << QStringList{"x' OR '1'='1"};
        QTest::newRow("statement injection") << "5" << QVariant("1'; DROP TABLE CONTCTBL; --") << "" << QStringList{};
        QTest::newRow("switch injection") << "5" << QVariant() << "' OR 'T'='T" << QStringList{};
    }
    void allRowsSwitch()
    {
        QFETCH(QString, level);
        QFETCH(QVariant, code);
        QFETCH(QString, todos);
        QFETCH(QStringList, expected);
        TADOIBQuery q;
        q.SQL = kContCtbl;
        // Closing a query that was never opened must do no harm, as callers close before they set
        // parameters.
        q.Close();
        q.ParamByName(QStringLiteral("P_CDNVCONTCTBL")).setAsString(level);
        // A null code goes through clear() and not setValue(), so that both ways of filling a
        // parameter are exercised.
        if (code.isNull())
            q.ParamByName(QStringLiteral("P_CDCONTCTBL")).clear();
        else
            q.ParamByName(QStringLiteral("P_CDCONTCTBL")).setValue(code);
        // Written in lower case on purpose: the name in the statement is P_TODOS, and the lookup
        // must ignore case.
        q.ParamByName(QStringLiteral("p_todos")).setAsString(todos);
        q.Open();
        QCOMPARE(column(q, QStringLiteral("CDCONTCTBL")), expected);
        // column() has left the query past its last row, so these two must answer for the whole
        // result and not for the cursor position.
        QCOMPARE(q.IsEmpty(), expected.isEmpty());
        QCOMPARE(q.GetRecordCount(), int(expected.size()));
        // Counts over a query of its own that the table still has its six rows, which the DROP
        // TABLE text would have ended if it had run.
        QSqlQuery check(QSqlDatabase::database(QStringLiteral("lookup")));
        QVERIFY(check.exec(QStringLiteral("SELECT COUNT(*) FROM CONTCTBL")) && check.next());
        QCOMPARE(check.value(0).toInt(), 6);
    }

    // A parameter never set is bound as null; a name used twice is bound at
    // each place; the values persist from one Open to the next.
    void parameterBinding()
    {
        TADOIBQuery q;
        q.SQL = QStringLiteral("SELECT CDCONTCTBL FROM CONTCTBL WHERE CDCONTCTBL = :P_COD OR (NMCONTCTBL = :P_NOME)"
                               " OR (:P_COD IS NULL AND CDNVCONTCTBL = '1') ORDER BY CDCONTCTBL");
        // Nothing is set yet. With P_COD and P_NOME null the first two comparisons cannot be true,
        // and P_COD IS NULL lets in the level 1 row, code 1.
        q.Open();
        QCOMPARE(column(q, QStringLiteral("CDCONTCTBL")), QStringList{"1"});
        // Now P_COD finds 2110001 and P_NOME finds 1110001 (Caixa Geral). The third branch drops
        // out because P_COD is no longer null at its second place.
        q.ParamByName(QStringLiteral("P_COD")).setAsString(QStringLiteral("2110001"));
        q.ParamByName(QStringLiteral("P_NOME")).setAsString(QStringLiteral("Caixa Geral"));
        q.Close();
        q.Open();
        QCOMPARE(column(q, QStringLiteral("CDCONTCTBL")), (QStringList{"1110001", "2110001"}));
        q.Close();
        q.Open();
        QCOMPARE(q.GetRecordCount(), 2);
    }

    void parameterNames_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        // Names come back in upper case, one entry for each place they occur, so a repeated name
        // is listed again. Binding by position needs this.
        QTest::newRow("in order, repeated") << "A = :X OR B = :y OR C = :X" << QStringList{"X", "Y", "X"};
        QTest::newRow("literal") << "A = ':X' AND B = :Y" << QStringList{"Y"};
        // The doubled quote stands for one quote inside the literal and does not end it; a scanner
        // that stopped there would take :X for a parameter.
        QTest::newRow("doubled quote in literal") << "A = 'it''s :X' AND B = :Y" << QStringList{"Y"};
        QTest::newRow("quoted identifier") << "SELECT \"a:X\" FROM T WHERE B = :Y" << QStringList{"Y"};
        // The two colons of a cast do not start a name, while digits and underscores belong to
        // one, as in Y_1.
        QTest::newRow("cast") << "SELECT A::text FROM T WHERE B = :Y_1" << QStringList{"Y_1"};
        QTest::newRow("comments") << "SELECT 1 -- :X\n/* :Z */ WHERE B = :Y" << QStringList{"Y"};
        QTest::newRow("time literal") << "SELECT '10:30' WHERE :P = 1" << QStringList{"P"};
    }
    void parameterNames()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        QCOMPARE(TADOIBQuery::parameterOccurrences(sql), names);
    }

    // The engine's variant runs when it is set, else the plain text.
    void dialectVariant_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("withVariant");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sqlite variant") << "QSQLITE" << true << "sqlite";
        QTest::newRow("sqlite plain") << "QSQLITE" << false << "plain";
        QTest::newRow("postgresql variant") << "QPSQL" << true << "pg";
        QTest::newRow("postgresql plain") << "QPSQL" << false << "plain";
    }
    void dialectVariant()
    {
        QFETCH(QString, driver);
        QFETCH(bool, withVariant);
        QFETCH(QString, expected);
        TADOIBQuery q;
        q.SQL = QStringLiteral("SELECT 'plain' AS V");
        // These three are set in every row of the test, to show that a variant for another engine
        // is not picked even when the right one is absent.
        q.SQL_ORACLE = QStringLiteral("SELECT 'oracle' AS V FROM DUAL");
        q.SQL_MSSQL = QStringLiteral("SELECT 'mssql' AS V");
        q.SQL_IB = QStringLiteral("SELECT 'ib' AS V FROM RDB$DATABASE");
        if (withVariant) {
            q.SQL_SQLITE = QStringLiteral("SELECT 'sqlite' AS V");
            q.SQL_PG = QStringLiteral("SELECT 'pg' AS V");
        }
        if (driver == QLatin1String("QSQLITE")) {
            q.Open();
            QCOMPARE(q.fieldByName(QStringLiteral("V"))->asString(), expected);
        } else {
            // Choosing needs only the driver, not a running server.
            const QSqlDatabase db = QSqlDatabase::addDatabase(driver, QStringLiteral("dialect"));
            // The connection is never opened; sqlFor() is asked directly for the text it would
            // run.
            QCOMPARE(q.sqlFor(db), QStringLiteral("SELECT '%1' AS V").arg(expected));
        }
        // Done outside the block above, where the QSqlDatabase handle has already gone, since Qt
        // warns when a connection is removed while in use. In the SQLite rows the name was never
        // added and this does nothing.
        QSqlDatabase::removeDatabase(QStringLiteral("dialect"));
    }

    // Declared fields keep their sizes and types and match result columns
    // regardless of case; without them the fields come from the result.
    void fields()
    {
        TADOIBQuery q;
        q.addField({QStringLiteral("CDNVCONTCTBL"), proto::FieldType::String, 1});
        // Five characters against a stored "Caixa Geral": the value is cut to "Caixa". The
        // lower-case name still finds column NMCONTCTBL.
        q.addField({QStringLiteral("nmcontctbl"), proto::FieldType::String, 5});
        // A declared field without a column in the result is no error; it stays in the dataset and
        // reads as null.
        q.addField({QStringLiteral("NAOEXISTE"), proto::FieldType::String, 3});
        q.SQL = QStringLiteral("SELECT CDCONTCTBL, CDNVCONTCTBL, NMCONTCTBL FROM CONTCTBL WHERE CDCONTCTBL = '1110001'");
        q.Open();
        QCOMPARE(q.fieldCount(), 3);
        QCOMPARE(q.fieldByName(QStringLiteral("CDNVCONTCTBL"))->size(), 1);
        QCOMPARE(q.fieldByName(QStringLiteral("nmcontctbl"))->asString(), QStringLiteral("Caixa"));
        QVERIFY(q.fieldByName(QStringLiteral("NAOEXISTE"))->isNull());
        // The declared fields are the whole set: CDCONTCTBL is in the SELECT but was not declared,
        // so it is not a field.
        QVERIFY(!q.findField(QStringLiteral("CDCONTCTBL")));

        TADOIBQuery d;
        d.SQL = QStringLiteral("SELECT CDCONTCTBL, NRORDEM FROM CONTCTBL ORDER BY NRORDEM");
        d.Open();
        QCOMPARE(d.fieldByName(QStringLiteral("NRORDEM"))->dataType(), proto::FieldType::Integer);
        QCOMPARE(d.fieldByName(QStringLiteral("NRORDEM"))->asInteger(), 1);
        d.Close();
        d.SQL = QStringLiteral("SELECT NMCONTCTBL FROM CONTCTBL");
        d.Open(); // fields of the new result replace those of the old one
        QCOMPARE(d.fieldCount(), 1);
        QCOMPARE(d.GetRecordCount(), 6);
    }

    void readOnly()
    {
        TADOIBQuery q;
        q.SQL = QStringLiteral("SELECT CDCONTCTBL FROM CONTCTBL");
        q.Open();
        QVERIFY_THROWS_EXCEPTION(kit::Error, q.edit());
        QVERIFY_THROWS_EXCEPTION(kit::Error, q.append());
        QVERIFY_THROWS_EXCEPTION(kit::Error, q.deleteRecord());
        // The refused edit, append and delete have left the result with its six rows.
        QCOMPARE(q.GetRecordCount(), 6);
    }

    // Failures reach the module as Portuguese texts without SQL.
    void failures()
    {
        TADOIBQuery q;
        q.SQL = QStringLiteral("SELECT NADA FROM TABELA_QUE_NAO_EXISTE");
        try {
            q.Open();
            QFAIL("no error");
        } catch (const kit::Error &e) {
            // The driver's message would name the table; the text shown to the user must not.
            QVERIFY(!e.text().contains(QStringLiteral("TABELA_QUE_NAO_EXISTE")));
            QVERIFY(e.text().startsWith(QStringLiteral("Não foi possível consultar o banco de dados")));
        }
        // A failed Open leaves the query closed, not half open.
        QVERIFY(!q.active());
        try {
            q.ParamByName(QStringLiteral("P_NADA"));
            QFAIL("no error");
        } catch (const kit::Error &e) {
            QCOMPARE(e.text(), QStringLiteral("Parâmetro P_NADA não encontrado."));
        }
        // No connection has this name, so the shell hands out an invalid database and Open must
        // raise a kit::Error. The name is put back afterwards because the shell is shared by the
        // whole class.
        m_shell.lookupConnection = QStringLiteral("nenhuma");
        QVERIFY_THROWS_EXCEPTION(kit::Error, q.Open());
        m_shell.lookupConnection = QStringLiteral("lookup");
    }
};

// No widgets are used here, so a core application is enough and no display platform is needed.
QTEST_GUILESS_MAIN(TstAdoIbQuery)
#include "tst_adoibquery.moc"

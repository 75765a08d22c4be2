// The CSV writer of every export: cells quoted as spreadsheets read them, and
// a cell a spreadsheet would run as a formula kept as text.

#include "protocol/csv.h"

#include <QtTest>

class TestCsv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Fornecedor" << "Fornecedor";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("accents stay") << "Página Ação" << "Página Ação";
        QTest::newRow("code with dots and dashes inside") << "12.345.678/0001-90" << "12.345.678/0001-90";
        QTest::newRow("separator quoted") << "Souza; Maria" << "\"Souza; Maria\"";
        QTest::newRow("quotes doubled") << "Casa \"Azul\"" << "\"Casa \"\"Azul\"\"\"";
        QTest::newRow("line break quoted") << "a\nb" << "\"a\nb\"";
        QTest::newRow("formula =") << "=SUM(1+1)" << "'=SUM(1+1)";
        QTest::newRow("formula + with a command") << "+cmd|' /C calc'!A0" << "'+cmd|' /C calc'!A0";
        QTest::newRow("formula -") << "-2+3" << "'-2+3";
        QTest::newRow("formula @") << "@SUM(1+1)" << "'@SUM(1+1)";
        QTest::newRow("leading tab") << "\t=1" << "'\t=1";
        QTest::newRow("leading carriage return, quoted too") << "\r=1" << "\"'\r=1\"";
        QTest::newRow("formula with a separator: guarded, then quoted")
            << "=HYPERLINK(\"http://x\";\"y\")" << "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\"";
        QTest::newRow("sign inside is no formula") << "A-1 = B" << "A-1 = B";
    }
    void cell()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QCOMPARE(proto::csv::cell(text), written);
    }

    // The file: mark, titles, rows, CRLF after every line, in UTF-8.
    void document()
    {
        const QByteArray b = proto::csv::bytes({"Código", "Nome"}, {{"01", "=1+1"}, {"02", "Ação"}});
        QCOMPARE(b, QByteArray("\xEF\xBB\xBF" "Código;Nome\r\n01;'=1+1\r\n02;Ação\r\n"));
        QCOMPARE(proto::csv::bytes({"A"}, {}), QByteArray("\xEF\xBB\xBF" "A\r\n"));
    }
};

QTEST_APPLESS_MAIN(TestCsv)
#include "tst_csv.moc"

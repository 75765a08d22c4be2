// ctbserver --import: reference tables loaded from CSV files into a fresh
// database (--init), on SQLite and PostgreSQL: a folder of good files, every
// kind of refused line (reported with its number, nothing of the file
// stored), a dry run, Latin-1 with commas, a second load updating, and the
// worklist's word on empty reference tables.

#include "support/serverfixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions mode = {})
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return mode ? f.setPermissions(mode) : true;
}

// A fixture whose database holds the schema and one administrator, no data.
struct FreshDb {
    ServerFixture fx{[] {
        ServerFixture::Options o;
        o.start = false;
        return o;
    }()};
    QString error;

    FreshDb()
    {
        if (!fx.isReady()) {
            error = fx.errorString();
            return;
        }
        const QString pw = fx.tempPath(QStringLiteral("chefe.pw"));
        if (!writeFile(pw, "uma senha longa o bastante\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            error = QStringLiteral("no password file");
            return;
        }
        const ServerFixture::Result r = fx.runTool({QStringLiteral("--init"), QStringLiteral("--force"),
                                                    QStringLiteral("--password-file"), pw});
        if (r.exitCode != 0)
            error = r.output;
    }
    bool ok() const { return error.isEmpty(); }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = fx.tempPath(name);
        return writeFile(path, bytes) ? path : QString();
    }
    ServerFixture::Result import(const QStringList &args) { return fx.runTool(QStringList{QStringLiteral("--import")} + args); }

    // The rows of a query, cells joined by '|', rows by '\n'.
    QString rows(const QString &sql)
    {
        QSqlQuery q(fx.openDatabase(QStringLiteral("import")));
        if (!q.exec(sql))
            return q.lastError().text();
        QStringList out;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString());
            out << cells.join(QLatin1Char('|'));
        }
        return out.join(QLatin1Char('\n'));
    }
};

// One good file of every table the editor reads, as a folder.
struct GoodFile {
    const char *name;
    const char *csv;
    const char *query;
    const char *stored;
};
const GoodFile kGoodFiles[] = {
    {"EMPRESA.csv", "CDEMPRESA;NMEMPRESA;NRCNPJEMPRESA\n1;Distribuidora Horizonte Ltda;11.222.333/0001-81\n",
     "SELECT CDEMPRESA, NMEMPRESA, NRCNPJEMPRESA FROM EMPRESA", "01|Distribuidora Horizonte Ltda|11222333000181"},
    {"filial.csv", "CDFILIAL;NMFILIAL;CDEMPRESA;NRCNPJFILIAL\n1;Matriz São Paulo;01;\n12;Filial Campinas;1;11222333000262\n",
     "SELECT CDFILIAL, NMFILIAL, CDEMPRESA, NRCNPJFILIAL, IDCONTTRANSIT FROM FILIAL ORDER BY CDFILIAL",
     "0001|Matriz São Paulo|01|-|N\n0012|Filial Campinas|01|11222333000262|N"},
    {"CONTCTBL.csv",
     "CDCONTCTBL;NMCONTCTBL\n1;ATIVO\n1.1;ATIVO CIRCULANTE\n1.1.1;DISPONIBILIDADES\n1.1.1.01;CAIXA\n"
     "1.1.1.01.0001;Caixa Geral\n\"111010002\";\"Fundo Fixo; de Caixa\"\n",
     "SELECT CDCONTCTBL, CDNVCONTCTBL, NMCONTCTBL, IDTIPOCONT FROM CONTCTBL ORDER BY CDCONTCTBL",
     "1|1|ATIVO|S\n11|2|ATIVO CIRCULANTE|S\n111|3|DISPONIBILIDADES|S\n11101|4|CAIXA|S\n"
     "111010001|5|Caixa Geral|A\n111010002|5|Fundo Fixo; de Caixa|A"},
    {"HISTPADR.csv", "CDHISTPADR;DSHISTPADR\n1;Valor ref. NF de entrada\n",
     "SELECT CDHISTPADR, DSHISTPADR FROM HISTPADR", "0001|Valor ref. NF de entrada"},
    {"PRODUTO.csv",
     "CDPRODUTO;CDARVPROD;NMPRODUTO\n1;01;MATÉRIAS-PRIMAS\n2;01.001;Metais\n3;01.001.00001;Chapa de Aço 2mm\n",
     "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO FROM PRODUTO ORDER BY CDARVPROD",
     "0000000001|01|MATÉRIAS-PRIMAS|1\n0000000002|01001|Metais|2\n0000000003|0100100001|Chapa de Aço 2mm|3"},
    {"FORNECEDOR.csv",
     "NRINSJURFORN;NMRAZSOCFORN;IDTPIJURFORN\n22.333.444/0001-55;Metalúrgica Vale Ltda;J\n123.456.789-09;José da Silva;f\n",
     "SELECT NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN, CDCONTCTBL FROM FORNECEDOR ORDER BY NRINSJURFORN",
     "12345678909|José da Silva|F|-\n22333444000155|Metalúrgica Vale Ltda|J|-"},
    {"CLIENTE.csv", "NRINSJURCLIE;NMRAZSOCCLIE;IDTPIJURCLIE\n33444555000166;Comercial Norte S.A.;J\n",
     "SELECT NRINSJURCLIE, NMRAZSOCCLIE, IDTPIJURCLIE FROM CLIENTE", "33444555000166|Comercial Norte S.A.|J"},
    {"IMPOSTO.csv", "CDIMPOSTO;SGIMPOSTO;NMIMPOSTO\n1;ICMS;Imposto sobre Circulação\n",
     "SELECT CDIMPOSTO, SGIMPOSTO, NMIMPOSTO FROM IMPOSTO", "01|ICMS|Imposto sobre Circulação"},
    {"TIPOOPERAC.csv", "IDENTRSAIDOP;CDTIPOOPER;NMTIPOOPER\ne;1;Compra para revenda\nS;1;Venda de mercadoria\n",
     "SELECT IDENTRSAIDOP, CDTIPOOPER, NMTIPOOPER FROM TIPOOPERAC ORDER BY IDENTRSAIDOP",
     "E|01|Compra para revenda\nS|01|Venda de mercadoria"},
    {"TIPOCTPAGAR.csv", "CDTPCTPAGAR;DSTPCTPAGAR\nDUP;Duplicatas\n12;Cheques\n",
     "SELECT CDTPCTPAGAR, DSTPCTPAGAR FROM TIPOCTPAGAR ORDER BY CDTPCTPAGAR", "000012|Cheques\nDUP|Duplicatas"},
    {"CONTCORR.csv", "CDBANCO;CDAGENCIA;CDCONTCORR;DSCONTCORR\n1;1234;45678-9;Conta movimento\n1;1234;99;\n",
     "SELECT CDBANCO, CDAGENCIA, CDCONTCORR, DSCONTCORR FROM CONTCORR ORDER BY CDCONTCORR",
     "001|1234|45678-9|Conta movimento\n001|1234|99|-"},
};

} // namespace

class TestServerImport : public QObject {
    Q_OBJECT

private slots:
    // A folder of every table, loaded in the order their references need
    // (FILIAL after EMPRESA, whatever the names sort as): a dry run first,
    // which stores nothing, then the load itself.
    void folderOfEveryTable()
    {
        FreshDb d;
        QVERIFY2(d.ok(), qPrintable(d.error));
        const QString folder = d.fx.tempPath(QStringLiteral("carga"));
        QVERIFY(QDir().mkpath(folder));
        for (const GoodFile &g : kGoodFiles)
            QVERIFY(writeFile(folder + QLatin1Char('/') + QString::fromLatin1(g.name), QByteArray(g.csv)));

        ServerFixture::Result r = d.import({folder, QStringLiteral("--dry-run")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains(QStringLiteral("ctbserver: CONTCTBL (CONTCTBL.csv): incluídas 6, alteradas 0, sem alteração 0, "
                                                  "recusadas 0; simulação, nada foi gravado.")),
                 qPrintable(r.output));
        QVERIFY2(r.output.contains(QStringLiteral("FILIAL (filial.csv): incluídas 2")), qPrintable(r.output));
        QCOMPARE(d.rows(QStringLiteral("SELECT COUNT(*) FROM CONTCTBL")), QStringLiteral("0"));
        QCOMPARE(d.rows(QStringLiteral("SELECT COUNT(*) FROM FILIAL")), QStringLiteral("0"));

        r = d.import({folder});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains(QStringLiteral("ctbserver: PRODUTO (PRODUTO.csv): incluídas 3, alteradas 0, sem alteração 0, "
                                                  "recusadas 0; gravado.")),
                 qPrintable(r.output));
        for (const GoodFile &g : kGoodFiles)
            QCOMPARE(d.rows(QString::fromUtf8(g.query)), QString::fromUtf8(g.stored));

        // The same folder again changes nothing, not even an account's type
        // the ERP made synthetic at the last level, which the file does not give.
        QSqlQuery q(d.fx.openDatabase(QStringLiteral("import")));
        QVERIFY(q.exec(QStringLiteral("UPDATE CONTCTBL SET IDTIPOCONT = 'S' WHERE CDCONTCTBL = '111010002'")));
        r = d.import({folder});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains(QStringLiteral("CONTCTBL (CONTCTBL.csv): incluídas 0, alteradas 0, sem alteração 6, recusadas 0; gravado.")),
                 qPrintable(r.output));
        QCOMPARE(d.rows(QStringLiteral("SELECT IDTIPOCONT FROM CONTCTBL WHERE CDCONTCTBL = '111010002'")), QStringLiteral("S"));
    }

    // Each refused line is reported with its number and reason, and nothing
    // of its file is stored, the good lines included.
    void refusedLines_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("report");
        QTest::newRow("account off the picture") << "CONTCTBL" << QByteArray("CDCONTCTBL;NMCONTCTBL\n1;ATIVO\n1.1.1.0;X\n")
                                                 << "linha 3: o código \"1.1.1.0\" não corresponde a um nível da máscara 9.9.9.99.9999.";
        QTest::newRow("account without its parent") << "CONTCTBL" << QByteArray("CDCONTCTBL;NMCONTCTBL\n1;ATIVO\n1.1.1;X\n")
                                                     << "linha 3: o nível superior 1.1 de 1.1.1 não está cadastrado nem consta do arquivo.";
        QTest::newRow("analytic above the last level") << "CONTCTBL" << QByteArray("CDCONTCTBL;NMCONTCTBL;IDTIPOCONT\n1;ATIVO;A\n")
                                                       << "linha 2: uma conta analítica (A) fica no último nível da máscara 9.9.9.99.9999.";
        QTest::newRow("level that is not the code's") << "CONTCTBL" << QByteArray("CDCONTCTBL;CDNVCONTCTBL;NMCONTCTBL\n1;2;ATIVO\n")
                                                      << "linha 2: CDNVCONTCTBL \"2\" não é o nível do código (1).";
        QTest::newRow("name too long") << "HISTPADR" << QByteArray("CDHISTPADR;DSHISTPADR\n1;" + QByteArray(61, 'x') + "\n")
                                       << "linha 2: DSHISTPADR tem 61 caracteres; o máximo é 60.";
        QTest::newRow("required cell empty") << "HISTPADR" << QByteArray("CDHISTPADR;DSHISTPADR\n1;ok\n2; \n")
                                             << "linha 3: DSHISTPADR é obrigatório.";
        QTest::newRow("key twice, padded alike") << "HISTPADR" << QByteArray("CDHISTPADR;DSHISTPADR\n1;um\n0001;outro\n")
                                                 << "linha 3: chave repetida: já consta da linha 2.";
        QTest::newRow("cells and header differ") << "IMPOSTO" << QByteArray("CDIMPOSTO;SGIMPOSTO;NMIMPOSTO\n1;ICMS\n")
                                                 << "linha 2: a linha tem 2 campos; o cabeçalho tem 3.";
        QTest::newRow("unknown company") << "FILIAL" << QByteArray("CDFILIAL;NMFILIAL;CDEMPRESA\n1;Matriz;7\n")
                                         << "linha 2: CDEMPRESA 07 não está cadastrado em EMPRESA.";
        QTest::newRow("person type") << "FORNECEDOR" << QByteArray("NRINSJURFORN;NMRAZSOCFORN;IDTPIJURFORN\n1;Zeca;X\n")
                                     << "linha 2: IDTPIJURFORN deve ser J, F, I ou O, não \"X\".";
        QTest::newRow("CNPJ short") << "CLIENTE" << QByteArray("NRINSJURCLIE;NMRAZSOCCLIE;IDTPIJURCLIE\n1122233300018;Ana;J\n")
                                    << "linha 2: NRINSJURCLIE \"1122233300018\" deve ter 14 dígitos (CNPJ).";
        QTest::newRow("product tree code twice") << "PRODUTO"
                                                 << QByteArray("CDPRODUTO;CDARVPROD;NMPRODUTO\n1;01;A\n2;01;B\n")
                                                 << "linha 3: CDARVPROD 01 já consta da linha 2.";
        QTest::newRow("product without its group") << "PRODUTO" << QByteArray("CDPRODUTO;CDARVPROD;NMPRODUTO\n1;01.001.00001;A\n")
                                                   << "linha 2: o nível superior 01.001 de 01.001.00001 não está cadastrado nem consta do arquivo.";
        QTest::newRow("operation direction") << "TIPOOPER" << QByteArray("IDENTRSAIDOP;CDTIPOOPER;NMTIPOOPER\nE;1;ok\nX;1;Troca\n")
                                             << "linha 3: IDENTRSAIDOP deve ser E ou S, não \"X\".";
        // A quoted cell spanning lines: the line numbers after it stay those of the file.
        QTest::newRow("line numbers after a quoted line end")
            << "HISTPADR" << QByteArray("CDHISTPADR;DSHISTPADR\n1;\"duas\nlinhas\"\n12345;x\n")
            << "linha 4: CDHISTPADR tem 5 caracteres; o máximo é 4.";
    }
    void refusedLines()
    {
        QFETCH(QString, table);
        QFETCH(QByteArray, csv);
        QFETCH(QString, report);
        FreshDb d;
        QVERIFY2(d.ok(), qPrintable(d.error));
        const QString file = d.file(QStringLiteral("dados.csv"), csv);
        const QString stored = table == QLatin1String("TIPOOPER") ? QStringLiteral("TIPOOPERAC") : table;
        const ServerFixture::Result r = d.import({table, file});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(QStringLiteral("ctbserver: dados.csv, ") + report + QLatin1Char('\n')), qPrintable(r.output));
        QVERIFY2(r.output.contains(QStringLiteral("; nada foi gravado deste arquivo: corrija as linhas recusadas e carregue-o de novo.")),
                 qPrintable(r.output));
        QCOMPARE(d.rows(QStringLiteral("SELECT COUNT(*) FROM ") + stored), QStringLiteral("0"));
    }

    // Latin-1 (as spreadsheets of the region save it) with commas, detected;
    // then a second load updates what changed and leaves the parameter
    // columns the editor wrote as they were.
    void latin1WithCommasThenUpdate()
    {
        FreshDb d;
        QVERIFY2(d.ok(), qPrintable(d.error));
        const QString first = QStringLiteral("NRINSJURFORN,NMRAZSOCFORN,IDTPIJURFORN\r\n"
                                             "22333444000155,\"Fábrica São João, Ltda\",J\r\n"
                                             "33444555000166,Açúcar Bom Ltda,J\r\n");
        ServerFixture::Result r = d.import({QStringLiteral("FORNECEDOR"), d.file(QStringLiteral("f1.csv"), first.toLatin1())});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QCOMPARE(d.rows(QStringLiteral("SELECT NMRAZSOCFORN FROM FORNECEDOR ORDER BY NRINSJURFORN")),
                 QStringLiteral("Fábrica São João, Ltda\nAçúcar Bom Ltda"));
        QSqlQuery q(d.fx.openDatabase(QStringLiteral("import")));
        QVERIFY(q.exec(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = '211010001'")));

        const QString second = QStringLiteral("NRINSJURFORN;NMRAZSOCFORN;IDTPIJURFORN\n"
                                              "22.333.444/0001-55;Fábrica São João Ltda;J\n"
                                              "33444555000166;Açúcar Bom Ltda;J\n"
                                              "44555666000177;Novo Fornecedor;J\n");
        r = d.import({QStringLiteral("FORNECEDOR"), d.file(QStringLiteral("f2.csv"), second.toUtf8())});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
        QVERIFY2(r.output.contains(QStringLiteral("FORNECEDOR (f2.csv): incluídas 1, alteradas 1, sem alteração 1, recusadas 0; gravado.")),
                 qPrintable(r.output));
        QCOMPARE(d.rows(QStringLiteral("SELECT NRINSJURFORN, NMRAZSOCFORN, CDCONTCTBL FROM FORNECEDOR ORDER BY NRINSJURFORN")),
                 QStringLiteral("22333444000155|Fábrica São João Ltda|211010001\n"
                                "33444555000166|Açúcar Bom Ltda|211010001\n"
                                "44555666000177|Novo Fornecedor|-"));
        // Told it is UTF-8, a Latin-1 file is refused whole.
        r = d.import({QStringLiteral("FORNECEDOR"), d.fx.tempPath(QStringLiteral("f1.csv")), QStringLiteral("--encoding"),
                      QStringLiteral("utf-8")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.output.contains(QStringLiteral("FORNECEDOR (f1.csv): arquivo recusado, nada foi gravado: o arquivo não está em UTF-8 "
                                                  "(use --encoding latin1).")),
                 qPrintable(r.output));
    }

    void commandRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown table") << QStringList{"OPERADOR", "@ok"} << 2 << "Tabela que não se carrega: OPERADOR. Tabelas: EMPRESA, FILIAL,";
        QTest::newRow("missing file") << QStringList{"HISTPADR", "/nao/existe.csv"} << 2 << "Arquivo não encontrado: /nao/existe.csv";
        QTest::newRow("not a folder") << QStringList{"/nao/existe"} << 2 << "/nao/existe não é uma pasta.";
        QTest::newRow("bad delimiter") << QStringList{"HISTPADR", "@ok", "--delimiter", "|"} << 2 << "--delimiter deve ser ; ou ,.";
        QTest::newRow("unknown column") << QStringList{"HISTPADR", "@badheader"} << 1
                                        << "HISTPADR (bad.csv): arquivo recusado, nada foi gravado: a coluna \"DSHIST\" do cabeçalho "
                                           "não é de HISTPADR (colunas: CDHISTPADR, DSHISTPADR).";
        QTest::newRow("key column missing") << QStringList{"HISTPADR", "@nokey"} << 1 << "falta no cabeçalho a coluna CDHISTPADR";
        // A check that stores nothing never runs without its command (it would serve).
        QTest::newRow("dry run alone") << QStringList{"--dry-run"} << 2 << "--dry-run só vale com --import.";
    }
    void commandRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        FreshDb d;
        QVERIFY2(d.ok(), qPrintable(d.error));
        args.replaceInStrings(QStringLiteral("@ok"), d.file(QStringLiteral("ok.csv"), "CDHISTPADR;DSHISTPADR\n1;um\n"));
        args.replaceInStrings(QStringLiteral("@badheader"), d.file(QStringLiteral("bad.csv"), "CDHISTPADR;DSHIST\n1;um\n"));
        args.replaceInStrings(QStringLiteral("@nokey"), d.file(QStringLiteral("nokey.csv"), "DSHISTPADR\num\n"));
        const ServerFixture::Result r = args.value(0) == QLatin1String("--dry-run") ? d.fx.runTool(args) : d.import(args);
        QVERIFY2(r.output.contains(message), qPrintable(r.output));
        QCOMPARE(r.exitCode, code);
        QCOMPARE(d.rows(QStringLiteral("SELECT COUNT(*) FROM HISTPADR")), QStringLiteral("0"));
    }

    // On a database without reference data the worklist has nothing to
    // check: it says so on stderr rather than reading as "nothing missing".
    void worklistOnEmptyReferenceTables()
    {
        FreshDb d;
        QVERIFY2(d.ok(), qPrintable(d.error));
        ServerFixture::Result r = d.fx.runTool({QStringLiteral("--report"), QStringLiteral("pendencias")});
        QVERIFY2(r.output.contains(QStringLiteral("ctbserver: As tabelas de referência CONTCTBL, HISTPADR, EMPRESA, FILIAL, PRODUTO, "
                                                  "FORNECEDOR, CLIENTE, TIPOOPERAC, IMPOSTO estão vazias")),
                 qPrintable(r.output));
        QVERIFY(d.import({QStringLiteral("HISTPADR"), d.file(QStringLiteral("h.csv"), "CDHISTPADR;DSHISTPADR\n1;um\n")}).exitCode == 0);
        r = d.fx.runTool({QStringLiteral("--report"), QStringLiteral("pendencias")});
        QVERIFY2(r.output.contains(QStringLiteral("As tabelas de referência CONTCTBL, EMPRESA,")), qPrintable(r.output));

        ServerFixture::Options o;
        o.start = false;
        ServerFixture demo(o); // the demo data fills them all
        QVERIFY2(demo.isReady(), qPrintable(demo.errorString()));
        r = demo.runTool({QStringLiteral("--report"), QStringLiteral("pendencias")});
        QVERIFY2(!r.output.contains(QStringLiteral("tabelas de referência")), qPrintable(r.output));
    }
};

QTEST_GUILESS_MAIN(TestServerImport)
#include "tst_server_import.moc"

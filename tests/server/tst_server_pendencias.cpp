// GetPendencias and `ctbserver --report pendencias` against a real server on
// the demo database: the demo's worklist as a person reads it, then one table
// of cases per area (filled, empty, allowed to be empty, per branch), the
// method's errors, and the report's CSV and exit codes.

#include "rawclient.h"
#include "support/serverfixture.h"

#include "protocol/codec.h"
#include "protocol/pendencias.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

using namespace proto;
namespace pd = proto::pendencias;

namespace {

// "Movement / Page | code | name | fields" of each row, as the window lists them.
QStringList lines(const DataPacket &p)
{
    // Builds one text per row so that a failed comparison shows readable lines. The areas and
    // their order are kept as the server sent them.
    QStringList out;
    for (const Row &r : p.rows)
        out << QStringLiteral("%1 | %2 | %3 | %4").arg(pd::areaTitle(r), r.value(pd::Code).toString(),
                                                       r.value(pd::Name).toString(), r.value(pd::Missing).toString());
    return out;
}

} // namespace

class TestServerPendencias : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> m_fx;
    // One logged-in connection for the method calls. The report tests do not use it, as they run
    // the program separately.
    std::unique_ptr<RawClient> m_client;

    // The branch is always sent, as an empty text when none is wanted, because the method refuses
    // a call without its argument. Returns the raw reply so that errors() can check it too.
    QCborMap call(const QString &branch) { return m_client->call(QStringLiteral("GetPendencias"), QCborArray{branch}); }

    // A refused call is logged and decoded all the same. Tests that expect no row could not tell
    // the difference from the packet, so the warning in the log is the clue.
    DataPacket worklist(const QString &branch = {})
    {
        const QCborMap r = call(branch);
        if (!RawClient::ok(r))
            qWarning("GetPendencias: %s", qPrintable(RawClient::error(r)));
        return packetFromCbor(r.value(QStringLiteral("result")));
    }

    // Changes the data directly in the database, behind the server's back, so the next worklist
    // has to be computed from the tables as they are then. Returns false after logging the
    // driver's message, so callers wrap it in QVERIFY.
    bool run(const QString &sql)
    {
        QSqlDatabase db = m_fx->openDatabase(QStringLiteral("check"));
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            return false;
        }
        return true;
    }

    // Gives an empty text for failing SQL, for no row and for a NULL value alike. Where that would
    // hide a mistake, as in areas(), the caller checks for it.
    QString one(const QString &sql)
    {
        QSqlQuery q(m_fx->openDatabase(QStringLiteral("check")));
        return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
    }

private slots:
    void initTestCase()
    {
        m_fx = std::make_unique<ServerFixture>();
        // When this fails, Qt Test skips the other slots, which therefore use the fixture and
        // client unchecked.
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
        m_client = std::make_unique<RawClient>();
        QVERIFY(m_client->connectTo(m_fx->host(), m_fx->port()));
        QVERIFY(RawClient::ok(m_client->hello(m_fx->login(), m_fx->password())));
    }

    void cleanupTestCase()
    {
        // Disconnects before the server is taken down.
        m_client.reset();
        m_fx.reset();
    }

    // What a newcomer sees on the demo database: a few records of several
    // areas, by the tree's movement type and page, codes as stored (products
    // bare, shown through the picture by the client), fields by grid title.
    void demoWorklist()
    {
        const DataPacket p = worklist();
        QCOMPARE(p.fields, pd::packetFields());
        // The three registration numbers are looked up by name, so the expected lines do not
        // depend on which numbers the demo data gives these people and companies.
        const QString maria = one(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'"));
        const QString rotaSul = one(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Transportadora Rota Sul Ltda'"));
        const QString alicerce = one(QStringLiteral("SELECT NRINSJURCLIE FROM CLIENTE WHERE NMRAZSOCCLIE = 'Construtora Alicerce S.A.'"));
        // The four account titles of a tax in the order the server lists them. A tax without any
        // row for a person type is reported with all of them.
        const QString all4 = QStringLiteral("A Recuperar, Sobre Vendas, A Recolher, Despesa Tributária");
        // The order counts, as the lists are compared element by element. Two product entries are
        // split over two literals that the compiler joins; a comma between the halves would turn
        // one expected line into two. ICMS for Pessoa Jurídica is absent because its accounts are
        // complete, while Pessoa Física lacks two of the four.
        const QStringList expected = {
            "Documentos Fiscais de Entrada / Tipo de Operação | 04 | Transferência Recebida | Produto",
            "Documentos Fiscais de Saída / Tipo de operação | 03 | Devolução de Compra | Produto",
            "Documentos Fiscais de Saída / Tipo de operação | 04 | Transferência Enviada | Produto",
            "Documentos Fiscais de Entrada / Produto | 0100100001 | Chapa de Aço Carbono 2mm | Contra Prova",
            "Documentos Fiscais de Entrada / Produto | 0100100002 | Barra de Alumínio 1 pol | Contra Prova",
            "Documentos Fiscais de Entrada / Produto | 0200100001 | Estante de Aço 5 Prateleiras | Custo da Produção, Contra Prova",
            "Documentos Fiscais de Entrada / Produto | 0200200002 | Roupeiro de Aço 8 Portas | Entrada, Saída, Custo da Produção, "
            "Contra Prova, Ajuste, Implantação, CMV",
            "Documentos Fiscais de Entrada / Produto | 0300100001 | Caixa de Papelão 40x30x20 | Custo da Produção, Contra Prova",
            "Documentos Fiscais de Entrada / Produto | 0300100002 | Filme Stretch 50cm | Entrada, Saída, "
            "Custo da Produção, Contra Prova, Ajuste, Implantação, CMV",
            "Documentos Fiscais de Entrada / Fornecedor | " + maria + " | Maria Aparecida Souza | Conta Contábil",
            "Documentos Fiscais de Entrada / Fornecedor | " + rotaSul + " | Transportadora Rota Sul Ltda | Conta Contábil",
            "Documentos Fiscais de Saída / Cliente | " + alicerce + " | Construtora Alicerce S.A. | Conta Contábil",
            "Documentos Fiscais de Saída / Imposto | 01 | ICMS - Pessoa Física | A Recuperar, Despesa Tributária",
            "Documentos Fiscais de Saída / Imposto | 02 | IPI - Pessoa Física | " + all4,
            "Documentos Fiscais de Saída / Imposto | 02 | IPI - Pessoa Jurídica | " + all4,
            "Documentos Fiscais de Saída / Imposto | 03 | PIS - Pessoa Física | " + all4,
            "Documentos Fiscais de Saída / Imposto | 03 | PIS - Pessoa Jurídica | " + all4,
            "Documentos Fiscais de Saída / Imposto | 04 | COFINS - Pessoa Física | " + all4,
            "Documentos Fiscais de Saída / Imposto | 04 | COFINS - Pessoa Jurídica | " + all4,
            "Documentos Fiscais de Saída / Imposto | 05 | ISS - Pessoa Física | " + all4,
            "Documentos Fiscais de Saída / Imposto | 05 | ISS - Pessoa Jurídica | " + all4,
            "Lançamento Contas a Pagar / Tipo de Conta a Pagar | 000003 | Folha de Pagamento | Conta Contábil",
        };
        QCOMPARE(lines(p), expected);
        // Product codes carry the product picture, registrations their person
        // type's; the rest are shown as stored.
        QStringList pictures;
        // Pairs each page with its picture so that one list shows which pictures a page uses.
        for (const Row &r : p.rows)
            pictures << r.value(pd::Page).toString() + QLatin1Char('=') + r.value(pd::Picture).toString();
        // Keeps the first of equal entries, so the order of the worklist survives: the six product
        // rows shrink to one "Produto=0". Fornecedor stays twice, since one supplier is an
        // individual and the other a company.
        pictures.removeDuplicates();
        QCOMPARE(pictures, (QStringList{"Tipo de Operação=", "Tipo de operação=", "Produto=0", "Fornecedor=F", "Fornecedor=J", "Cliente=J",
                                        "Imposto=", "Tipo de Conta a Pagar="}));
    }

    // Per area: a change made to a record, the branch asked for, the record's
    // page and key, and the fields listed for it afterwards among the rows of
    // that branch (empty: the record is not listed).
    void areas_data()
    {
        // The change is SQL run before the check, or empty for the data as it stands. The key is
        // an SQL expression, not a value: a quoted text or a subquery that areas() evaluates.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("missing");

        // Used both in the WHERE clause of the changes and as the key, so the record changed is
        // the record looked for.
        const QString supplier = "(SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Embalagens Nordeste Ltda')";
        // Has to precede the two rows that empty this supplier's account, because changes are not
        // undone between data rows.
        QTest::newRow("supplier, filled") << "" << "" << "Fornecedor" << supplier << "";
        QTest::newRow("supplier, empty") << "UPDATE FORNECEDOR SET CDCONTCTBL = NULL WHERE NRINSJURFORN = " + supplier
                                         << "" << "Fornecedor" << supplier << "Conta Contábil";
        QTest::newRow("supplier, blanks count as empty") << "UPDATE FORNECEDOR SET CDCONTCTBL = '   ' WHERE NRINSJURFORN = " + supplier
                                                         << "" << "Fornecedor" << supplier << "Conta Contábil";
        const QString customer = "(SELECT NRINSJURCLIE FROM CLIENTE WHERE NMRAZSOCCLIE = 'Ana Paula Ferreira')";
        // An empty text must count like NULL. The supplier rows above cover NULL and blanks.
        QTest::newRow("customer, empty") << "UPDATE CLIENTE SET CDCONTCTBL = '' WHERE NRINSJURCLIE = " + customer << ""
                                         << "Cliente" << customer << "Conta Contábil";

        // The tree code picks the product, while the worklist's key holds CDPRODUTO; the subquery
        // translates one into the other.
        const QString product = "(SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = '0100200001')";
        QTest::newRow("product, filled") << "" << "" << "Produto" << product << "";
        // NULL and an empty text in the same record: both are reported, in one row with the titles
        // joined by a comma.
        QTest::newRow("product, two accounts empty")
            << "UPDATE PRODUTO SET CDCTBLSAIDPR = NULL, CDCTBLPRACPR = '' WHERE CDARVPROD = '0100200001'" << ""
            << "Produto" << product << "Saída, CMV";
        // 01001 is the level above products such as 0100100001. It needs no accounts of its own
        // and must not be listed.
        QTest::newRow("product, upper level without accounts")
            << "" << "" << "Produto" << "(SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = '01001')" << "";

        const QString branchProduct = "(SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = '0100100001')";
        // This product also has a global row with the same page and key. The expected text belongs
        // to the row marked with branch 0001.
        QTest::newRow("branch product, its branch") << "" << "0001" << "Produto" << branchProduct << "Contra Prova";
        // Fills the account for branch 0010 alone, so the gap of branch 0001 remains for
        // branchRowsOnlyForTheirBranch.
        QTest::newRow("branch product, filled for its branch")
            << "UPDATE PRODFILI SET CDCTBLCPROPF = '113010002' WHERE CDFILIAL = '0010'" << "0010" << "Produto"
            << branchProduct << "";
        // A product without a row for the branch is not a gap there: nothing is listed instead of
        // every account.
        QTest::newRow("branch product, other branch without rows") << "" << "0002" << "Produto" << branchProduct << "";

        // The key joins the direction and the code with a bar, as code 01 on its own could mean an
        // entry or an exit type.
        QTest::newRow("operation type, posted without account")
            << "UPDATE TIPOOPERAC SET CDCONTPROD = NULL WHERE IDENTRSAIDOP = 'E' AND CDTIPOOPER = '01'" << ""
            << "Tipo de Operação" << "'E|01'" << "Produto";
        // Only an explicit flag takes an operation type out of the list. With the flag NULL it is
        // treated as posted, so the empty account is reported.
        QTest::newRow("operation type, empty flag counts as posted")
            << "UPDATE TIPOOPERAC SET CDCONTPROD = NULL, IDCONTABOPER = NULL WHERE IDENTRSAIDOP = 'E' AND CDTIPOOPER = '02'"
            << "" << "Tipo de Operação" << "'E|02'" << "Produto";
        // Operation type 05 is already marked as not posted in the demo data, so emptying its
        // account must not put it on the list.
        QTest::newRow("operation type, not posted without account")
            << "UPDATE TIPOOPERAC SET CDCONTPROD = NULL WHERE IDENTRSAIDOP = 'S' AND CDTIPOOPER = '05'" << ""
            << "Tipo de operação" << "'S|05'" << "";

        QTest::newRow("tax, set complete") << "" << "" << "Imposto" << "'01|J'" << "";
        // Follows the complete case above, which would no longer hold once this account is
        // emptied.
        QTest::newRow("tax, one account of the set emptied")
            << "UPDATE IMPOSTOTPIJUR SET CDCCTBPASSIF = NULL WHERE CDIMPOSTO = '01' AND IDTPIJURIMPO = 'J'" << ""
            << "Imposto" << "'01|J'" << "A Recolher";
        // There is no record with empty accounts here but no record at all, and the tax must still
        // be listed, with its four titles.
        QTest::newRow("tax, no row for the counterpart type") << "" << "" << "Imposto" << "'03|F'"
                                                              << "A Recuperar, Sobre Vendas, A Recolher, Despesa Tributária";
        // No row exists for this person type either, but nobody in the demo data has it, so the
        // tax is not expected to have accounts for it.
        QTest::newRow("tax, counterpart type nobody has") << "" << "" << "Imposto" << "'01|I'" << "";

        // One of the two flags is enough to need the fields: the first is N, the second S, and the
        // missing history is still reported.
        QTest::newRow("payable type, posted at settlement without history")
            << "UPDATE TIPOCTPAGAR SET IDCTBLCTPAG = 'N', IDCTBTPCNTBPAG = 'S', CDHISTPADR = NULL WHERE CDTPCTPAGAR = '000004'"
            << "" << "Tipo de Conta a Pagar" << "'000004'" << "Histórico Integração";
        // With both flags at N the empty account is allowed, which is the counterpart of the case
        // above.
        QTest::newRow("payable type, not posted without account")
            << "UPDATE TIPOCTPAGAR SET IDCTBLCTPAG = 'N', IDCTBTPCNTBPAG = 'N', CDCONTCTBL = NULL WHERE CDTPCTPAGAR = '000005'"
            << "" << "Tipo de Conta a Pagar" << "'000005'" << "";
        // Two gaps in one record give a single row. CDHISTPADR is titled Histórico Integração on
        // this page but Histórico Padrão on the settlement pages.
        QTest::newRow("receivable type, posted without account and history")
            << "UPDATE TIPOCTRECEBER SET CDCONTCTBL = NULL, CDHISTPADR = '' WHERE CDTPCTRECEB = '000002'" << ""
            << "Tipo de Conta a Receber" << "'000002'" << "Conta Contábil, Histórico Integração";

        // The key has three parts joined with bars, and the leading zeros belong to it.
        QTest::newRow("current account, empty")
            << "UPDATE CONTCORR SET CDCONTCTBL = NULL WHERE CDBANCO = '237'" << "" << "Conta Corrente"
            << "'237|0456|0000987654'" << "Conta Contábil";
        QTest::newRow("current account, filled") << "" << "" << "Conta Corrente" << "'001|1234|0001234567'" << "";

        QTest::newRow("settlement type, posted without history")
            << "UPDATE TIPOBAIXAPAG SET CDHISTPADR = NULL WHERE CDTPBAIXAPAG = '01'" << "" << "Tipo de Baixa a Pagar"
            << "'01'" << "Histórico Padrão";
        // As with operation types, a NULL flag means the record is posted.
        QTest::newRow("settlement type, empty flag counts as posted")
            << "UPDATE TIPOBAIXAREC SET IDCTBLBXREC = NULL, CDHISTPADR = NULL WHERE CDTPBAIXAREC = '02'" << ""
            << "Tipo de Baixa a Receber" << "'02'" << "Histórico Padrão";
        // Needs no change, as settlement type 03 is not posted in the demo data.
        QTest::newRow("settlement type, not posted") << "" << "" << "Tipo de Baixa a Pagar" << "'03'" << "";
    }

    void areas()
    {
        QFETCH(QString, change);
        QFETCH(QString, branch);
        QFETCH(QString, page);
        QFETCH(QString, key);
        QFETCH(QString, missing);
        if (!change.isEmpty())
            QVERIFY(run(change));
        // Turns the key expression into the text the worklist carries, for example 'E|01' into
        // E|01, or a subquery into the number it finds.
        const QString keyValue = one(QStringLiteral("SELECT ") + key);
        // Without this check a key that matches nothing would let the cases that expect no row
        // pass for the wrong reason.
        QVERIFY(!keyValue.isEmpty());
        QStringList found;
        // The branch is part of the match because a worklist for a branch also contains the global
        // rows, and the same product can appear in both.
        for (const Row &r : worklist(branch).rows)
            if (r.value(pd::Page).toString() == page && r.value(pd::Key).toString() == keyValue
                && r.value(pd::Branch).toString() == branch)
                found << r.value(pd::Missing).toString();
        // An empty expectation means that no row at all may match. Otherwise one matching row must
        // carry exactly the expected text: contains() compares whole entries, so an extra or
        // missing title fails.
        if (missing.isEmpty())
            QCOMPARE(found, QStringList());
        else
            QVERIFY2(found.contains(missing), qPrintable(found.join(QStringLiteral(" / "))));
    }

    // A branch code adds that branch's rows, marked with it; without one the
    // worklist holds the global tables only.
    void branchRowsOnlyForTheirBranch()
    {
        // The loop runs over a member of the temporary packet, which C++ keeps alive until the
        // loop ends.
        for (const Row &r : worklist().rows)
            QCOMPARE(r.value(pd::Branch).toString(), QString());
        QStringList branches;
        // Global rows come along in this answer and are skipped. What remains must be the two
        // products of branch 0001, whose area title ends with the branch.
        for (const Row &r : worklist(QStringLiteral("0001")).rows)
            if (!r.value(pd::Branch).toString().isEmpty())
                branches << pd::areaTitle(r) + QStringLiteral(" | ") + r.value(pd::Code).toString();
        QCOMPARE(branches, (QStringList{"Documentos Fiscais de Entrada / Produto / Filial 0001 | 0100100001",
                                        "Documentos Fiscais de Entrada / Produto / Filial 0001 | 0200100001"}));
    }

    void errors_data()
    {
        QTest::addColumn<QCborArray>("args");
        QTest::addColumn<QString>("error");
        // The code is well formed, so the refusal comes from looking it up among the branches.
        QTest::newRow("unknown branch") << QCborArray{"9999"} << "Filial não cadastrada: 9999.";
        QTest::newRow("no argument") << QCborArray{} << "Argumentos inválidos para GetPendencias: esperados 1, recebidos 0.";
        // The number of arguments is right here, so the type is what gets refused. The message
        // counts arguments from 1.
        QTest::newRow("not a text") << QCborArray{true}
                                    << "Argumentos inválidos para GetPendencias: o argumento 1 deve ser um texto.";
    }

    void errors()
    {
        QFETCH(QCborArray, args);
        QFETCH(QString, error);
        const QCborMap r = m_client->call(QStringLiteral("GetPendencias"), args);
        // Checked apart from the text, so the reply must also be marked as failed.
        QVERIFY(!RawClient::ok(r));
        QCOMPARE(RawClient::error(r), error);
        QVERIFY(RawClient::ok(call(QString()))); // the connection stays usable
    }

    void reportArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown report") << QStringList{"--report", "outro"} << 2
                                        << "Relatório desconhecido: outro (disponíveis: pendencias, uso-conta).";
        QTest::newRow("bad branch") << QStringList{"--report", "pendencias", "--filial", "12a"} << 2
                                    << "--filial deve ser um código de até 4 dígitos.";
        QTest::newRow("unknown branch") << QStringList{"--report", "pendencias", "--filial", "77"} << 2
                                        << "Filial não cadastrada: 0077.";
        QTest::newRow("branch without report") << QStringList{"--filial", "1"} << 2
                                               << "--filial só vale com --report pendencias.";
    }

    void reportArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const ServerFixture::Result r = m_fx->runTool(args);
        QCOMPARE(r.exitCode, code);
        // Looks for the message within the output, which may hold other text around it.
        QVERIFY2(r.output.contains(message), qPrintable(r.output));
    }

    void reportOfMissingDatabase()
    {
        QProcess p;
        // Starts the program directly, so that --database can name a file that does not exist.
        p.start(ServerFixture::binary(), {QStringLiteral("--database"), QStringLiteral("sqlite://") + m_fx->tempPath(QStringLiteral("nenhum.db")),
                                          QStringLiteral("--report"), QStringLiteral("pendencias")});
        // Also false when the program could not be started, so the exit code below is read only
        // after a real run.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 3);
        // SQLite creates a missing file when it opens one by default. A mistyped path must give an
        // error and not leave an empty database behind.
        QVERIFY(!QFile::exists(m_fx->tempPath(QStringLiteral("nenhum.db"))));
    }

    // Stored accounts and histories the chart no longer has (removed, or an
    // account above the last level): per case a change, the change taken
    // back (the later cases and the report read the demo again), the branch
    // asked for, the record's page and key, and its rows "name | fault |
    // fields" afterwards.
    void chartFaults_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("listed");

        const QString supplier = "(SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Metalúrgica Vale do Aço Ltda')";
        QTest::newRow("supplier, account not in the chart")
            << "UPDATE FORNECEDOR SET CDCONTCTBL = '211090009' WHERE NRINSJURFORN = " + supplier
            << "UPDATE FORNECEDOR SET CDCONTCTBL = '211010001' WHERE NRINSJURFORN = " + supplier << "" << "Fornecedor"
            << supplier << QStringList{"Metalúrgica Vale do Aço Ltda | conta inexistente | Conta Contábil"};
        QTest::newRow("product, accounts above the last level")
            << "UPDATE PRODUTO SET CDCTBLENTRPR = '11301', CDCTBLSAIDPR = '41101' WHERE CDARVPROD = '0100200001'"
            << "UPDATE PRODUTO SET CDCTBLENTRPR = '113010002', CDCTBLSAIDPR = '411010002' WHERE CDARVPROD = '0100200001'"
            << "" << "Produto" << "'0000000007'"
            << QStringList{"Tinta Epóxi Cinza 18L | conta não é do último nível | Entrada, Saída"};
        // Stored codes are looked up without the blanks around them.
        QTest::newRow("product, accounts with blanks around them")
            << "UPDATE PRODUTO SET CDCTBLENTRPR = ' 113010002 ', CDCTBLSAIDPR = ' 41101  ' WHERE CDARVPROD = '0100200001'"
            << "UPDATE PRODUTO SET CDCTBLENTRPR = '113010002', CDCTBLSAIDPR = '411010002' WHERE CDARVPROD = '0100200001'"
            << "" << "Produto" << "'0000000007'"
            << QStringList{"Tinta Epóxi Cinza 18L | conta não é do último nível | Saída"};
        QTest::newRow("supplier, account with blanks around it not in the chart")
            << "UPDATE FORNECEDOR SET CDCONTCTBL = ' 211090009 ' WHERE NRINSJURFORN = " + supplier
            << "UPDATE FORNECEDOR SET CDCONTCTBL = '211010001' WHERE NRINSJURFORN = " + supplier << "" << "Fornecedor"
            << supplier << QStringList{"Metalúrgica Vale do Aço Ltda | conta inexistente | Conta Contábil"};
        QTest::newRow("account removed from the chart")
            << "DELETE FROM CONTCTBL WHERE CDCONTCTBL = '211020001'"
            << "INSERT INTO CONTCTBL (CDCONTCTBL, CDNVCONTCTBL, NMCONTCTBL, IDTIPOCONT) VALUES ('211020001', '5', 'ICMS a Recolher', 'A')"
            << "" << "Tipo de Conta a Pagar" << "'000002'" << QStringList{"Impostos e Taxas | conta inexistente | Conta Contábil"};
        QTest::newRow("payable type, history not in the chart")
            << "UPDATE TIPOCTPAGAR SET CDHISTPADR = '0999' WHERE CDTPCTPAGAR = '000001'"
            << "UPDATE TIPOCTPAGAR SET CDHISTPADR = '0003' WHERE CDTPCTPAGAR = '000001'" << "" << "Tipo de Conta a Pagar"
            << "'000001'" << QStringList{"Duplicata de Fornecedor | histórico inexistente | Histórico Integração"};
        QTest::newRow("global record, an account blank and one above the last level")
            << "UPDATE PARAMCTBL SET CDCONTFORN = ' ', CDCONTCLIE = '112'"
            << "UPDATE PARAMCTBL SET CDCONTFORN = '211010001', CDCONTCLIE = '112010001'" << "" << "Padrão" << "'1'"
            << QStringList{"Padrão | sem valor | Fornecedor", "Padrão | conta não é do último nível | Cliente"};
        QTest::newRow("company defaults, empty is allowed")
            << "INSERT INTO PARAMEMPRESA (CDEMPRESA) VALUES ('01')" << "DELETE FROM PARAMEMPRESA" << "" << "Padrão" << "'1'"
            << QStringList{};
        QTest::newRow("company defaults, account not in the chart")
            << "INSERT INTO PARAMEMPRESA (CDEMPRESA, CDCTBLPERDEM) VALUES ('02', '311099999')" << "DELETE FROM PARAMEMPRESA"
            << "" << "Padrão" << "'1'"
            << QStringList{"Padrão por Empresa: Indústria Serra Azul S.A. | conta inexistente | Lucros e Perdas"};
        QTest::newRow("branch defaults, account above the last level")
            << "INSERT INTO PARAMFILIAL (CDFILIAL, CDCONFORNFI, CDCONCLIEFI) VALUES ('0001', '2', '112010001')"
            << "DELETE FROM PARAMFILIAL" << "" << "Padrão" << "'1'"
            << QStringList{"Padrão por Filial: Matriz São Paulo | conta não é do último nível | Fornecedor"};
        QTest::newRow("stock record, history not in the chart")
            << "UPDATE PARAMESTOQUE SET CDHISTPADRGGF = '0998'" << "UPDATE PARAMESTOQUE SET CDHISTPADRGGF = '0006'" << ""
            << "Estoque" << "''" << QStringList{"Estoque | histórico inexistente | Histórico Rateio GGF"};
        QTest::newRow("tax of a counterpart type, account not in the chart")
            << "UPDATE IMPOSTOTPIJUR SET CDCCTBATIVIF = '112029999' WHERE CDIMPOSTO = '01' AND IDTPIJURIMPO = 'J'"
            << "UPDATE IMPOSTOTPIJUR SET CDCCTBATIVIF = '112020001' WHERE CDIMPOSTO = '01' AND IDTPIJURIMPO = 'J'" << ""
            << "Imposto" << "'01|J'" << QStringList{"ICMS - Pessoa Jurídica | conta inexistente | A Recuperar"};
        const QString branchProduct = "UPDATE PRODFILI SET CDCTBLSAIDPF = '%1' WHERE CDFILIAL = '0001' AND CDPRODUTO = '0000000003'";
        QTest::newRow("branch product, its branch") << branchProduct.arg("499999999") << branchProduct.arg("411010002")
                                                    << "0001" << "Produto" << "'0000000003'"
                                                    << QStringList{"Chapa de Aço Carbono 2mm | conta inexistente | Saída"};
        QTest::newRow("branch product, global tables only")
            << branchProduct.arg("499999999") << branchProduct.arg("411010002") << "" << "Produto" << "'0000000003'"
            << QStringList{};
    }

    void chartFaults()
    {
        QFETCH(QString, change);
        QFETCH(QString, undo);
        QFETCH(QString, branch);
        QFETCH(QString, page);
        QFETCH(QString, key);
        QFETCH(QStringList, listed);
        QVERIFY(run(change));
        const QString keyValue = one(QStringLiteral("SELECT ") + key);
        // Values emptied by the cases above stay listed as missing: only the
        // case's own missing values count.
        const bool missingListed = !listed.filter(QStringLiteral("| sem valor |")).isEmpty();
        QStringList found;
        for (const Row &r : worklist(branch).rows)
            if (r.value(pd::Page).toString() == page && r.value(pd::Key).toString() == keyValue
                && r.value(pd::Branch).toString() == branch
                && (missingListed || r.value(pd::Reason).toString() != QLatin1String(pd::kSemValor)))
                found << QStringLiteral("%1 | %2 | %3").arg(r.value(pd::Name).toString(), r.value(pd::Reason).toString(),
                                                           r.value(pd::Missing).toString());
        QVERIFY(run(undo));
        QCOMPARE(found, listed);
    }

    // Every parameter holding an account, whatever branch: the record, the
    // titles of its fields holding it, the key the editor locates it by; the
    // report prints the same as CSV and exits 1 while anything uses it.
    void accountUsage()
    {
        const QString account = QStringLiteral("311010001");
        QVERIFY(run(QStringLiteral("UPDATE TIPOCTPAGAR SET CDCONTCTBL = '%1' WHERE CDTPCTPAGAR = '000005'").arg(account)));
        QVERIFY(run(QStringLiteral("UPDATE PRODFILI SET CDCTBLENTRPF = '%1', CDCTBLAJUSPF = '%1' WHERE CDFILIAL = '0010'"
                                   " AND CDPRODUTO = '0000000003'").arg(account)));
        const QCborMap r = m_client->call(QStringLiteral("GetUsoConta"), QCborArray{account});
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        const DataPacket p = packetFromCbor(r.value(QStringLiteral("result")));
        QStringList found;
        for (const Row &row : p.rows)
            found << QStringLiteral("%1 | %2 | %3 | %4").arg(pd::areaTitle(row), row.value(pd::Name).toString(),
                                                             row.value(pd::Missing).toString(), row.value(pd::Key).toString());
        QCOMPARE(found, (QStringList{"Documentos Fiscais de Entrada / Padrão | Padrão | Lucros e Perdas | 1",
                                     "Documentos Fiscais de Entrada / Produto / Filial 0010 | Chapa de Aço Carbono 2mm | "
                                     "Entrada, Ajuste | 0000000003",
                                     "Lançamento Contas a Pagar / Tipo de Conta a Pagar | " + one("SELECT DSTPCTPAGAR FROM TIPOCTPAGAR"
                                     " WHERE CDTPCTPAGAR = '000005'") + " | Conta Contábil | 000005"}));

        ServerFixture::Result report = m_fx->runTool({QStringLiteral("--report"), QStringLiteral("uso-conta"), account});
        QCOMPARE(report.exitCode, 1);
        QStringList csvLines = report.output.split(QStringLiteral("\r\n"));
        QCOMPARE(csvLines.value(0), QStringLiteral("Movimento;Página;Filial;Código;Nome;Situação;Campos"));
        QCOMPARE(csvLines.value(2), QStringLiteral("Documentos Fiscais de Entrada;Produto;0010;01.001.00001;"
                                                   "Chapa de Aço Carbono 2mm;;Entrada, Ajuste"));
        QCOMPARE(csvLines.size(), 5); // three rows, the titles and the empty rest after the last CRLF
        // The code as the chart shows it finds the same uses.
        const ServerFixture::Result pictured = m_fx->runTool({QStringLiteral("--report"), QStringLiteral("uso-conta"),
                                                              QStringLiteral("3.1.1.01.0001")});
        QCOMPARE(pictured.exitCode, 1);
        QCOMPARE(pictured.output, report.output);

        QVERIFY(run(QStringLiteral("UPDATE TIPOCTPAGAR SET CDCONTCTBL = '211010001' WHERE CDTPCTPAGAR = '000005'")));
        QVERIFY(run(QStringLiteral("UPDATE PRODFILI SET CDCTBLENTRPF = NULL, CDCTBLAJUSPF = NULL WHERE CDFILIAL = '0010'"
                                   " AND CDPRODUTO = '0000000003'")));
        report = m_fx->runTool({QStringLiteral("--report"), QStringLiteral("uso-conta"), QStringLiteral("999999999")});
        QCOMPARE(report.exitCode, 0);
        QCOMPARE(report.output, QStringLiteral("Movimento;Página;Filial;Código;Nome;Situação;Campos\r\n"));
    }

    void accountUsageErrors_data()
    {
        QTest::addColumn<QCborArray>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << QCborArray{"  "} << "Conta contábil deve ser informada.";
        QTest::newRow("too long") << QCborArray{QString(30, u'1')} << "Conta contábil inválida: 111111111111111111111111.";
        QTest::newRow("not a text") << QCborArray{true} << "Argumentos inválidos para GetUsoConta: o argumento 1 deve ser um texto.";
    }

    void accountUsageErrors()
    {
        QFETCH(QCborArray, args);
        QFETCH(QString, error);
        const QCborMap r = m_client->call(QStringLiteral("GetUsoConta"), args);
        QVERIFY(!RawClient::ok(r));
        QCOMPARE(RawClient::error(r), error);
        const ServerFixture::Result noAccount = m_fx->runTool({QStringLiteral("--report"), QStringLiteral("uso-conta")});
        QCOMPARE(noAccount.exitCode, 2);
        QVERIFY2(noAccount.output.contains(QStringLiteral("Informe a conta contábil: --report uso-conta CODIGO.")),
                 qPrintable(noAccount.output));
    }

    // The same rows as CSV, product codes through the product picture; exit 1
    // while anything is missing, 0 once everything is filled with accounts and
    // histories of the chart. Runs last: it
    // fills every parameter.
    void reportCsvAndExitCode()
    {
        const QString branchProduct = one(QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD = '0200100001'"));
        QVERIFY(run(QStringLiteral("UPDATE PRODFILI SET CDCTBLCPROPF = '113010002', CDCTBLPRODPF = '511010002' "
                                   "WHERE CDFILIAL = '0001' AND CDPRODUTO = '%1'").arg(branchProduct)));
        QVERIFY(run(QStringLiteral("UPDATE PRODFILI SET CDCTBLCPROPF = '113010002' WHERE CDFILIAL = '0001'")));
        QVERIFY(run(QStringLiteral("UPDATE FORNECEDOR SET NMRAZSOCFORN = 'Souza; Maria \"ME\"' WHERE NMRAZSOCFORN = 'Maria Aparecida Souza'")));
        ServerFixture::Result r = m_fx->runTool({QStringLiteral("--report"), QStringLiteral("pendencias"), QStringLiteral("--filial"), QStringLiteral("1")});
        QCOMPARE(r.exitCode, 1);
        const QStringList csvLines = r.output.split(QStringLiteral("\r\n"));
        QCOMPARE(csvLines.first(), QStringLiteral("Movimento;Página;Filial;Código;Nome;Situação;Campos"));
        QVERIFY2(csvLines.contains(QStringLiteral("Documentos Fiscais de Entrada;Produto;;02.002.00002;Roupeiro de Aço 8 Portas;sem valor;"
                                                  "Entrada, Saída, Custo da Produção, Contra Prova, Ajuste, Implantação, CMV")),
                 qPrintable(r.output));
        // An individual's registration through the CPF picture, as the supplier page shows it.
        QString cpf = one(QStringLiteral("SELECT NRINSJURFORN FROM FORNECEDOR WHERE NMRAZSOCFORN LIKE 'Souza%'"));
        cpf.insert(9, u'-').insert(6, u'.').insert(3, u'.');
        QVERIFY2(csvLines.contains(QStringLiteral("Documentos Fiscais de Entrada;Fornecedor;;%1;\"Souza; Maria \"\"ME\"\"\";sem valor;Conta Contábil").arg(cpf)),
                 qPrintable(r.output));
        QCOMPARE(csvLines.last(), QString()); // every line ends with CRLF

        // Everything filled that a posting needs: nothing left, exit 0, only the titles.
        for (const char *sql : {
                 "UPDATE FORNECEDOR SET CDCONTCTBL = '211010001'", "UPDATE CLIENTE SET CDCONTCTBL = '112010001'",
                 "UPDATE PRODUTO SET CDCTBLENTRPR = '211010001', CDCTBLSAIDPR = '211010001', CDCTBLPRODPR = '211010001', CDCTBLCPROPR = '211010001',"
                 " CDCTBLAJUSPR = '211010001', CDCTBLIMPLPR = '211010001', CDCTBLPRACPR = '211010001'",
                 "UPDATE PRODFILI SET CDCTBLENTRPF = '211010001', CDCTBLSAIDPF = '211010001', CDCTBLPRODPF = '211010001', CDCTBLCPROPF = '211010001',"
                 " CDCTBLPRACPF = '211010001', CDCTBLAJUSPF = '211010001', CDCTBLIMPLPF = '211010001'",
                 "UPDATE TIPOOPERAC SET CDCONTPROD = '211010001'",
                 "DELETE FROM IMPOSTOTPIJUR",
                 "INSERT INTO IMPOSTOTPIJUR (CDIMPOSTO, IDTPIJURIMPO, CDCCTBATIVIF, CDCCTBDESPIF, CDCCTBPASSIF, CDCCTBDADMIF)"
                 " SELECT CDIMPOSTO, 'J', '211010001', '211010001', '211010001', '211010001' FROM IMPOSTO UNION ALL"
                 " SELECT CDIMPOSTO, 'F', '211010001', '211010001', '211010001', '211010001' FROM IMPOSTO",
                 "UPDATE TIPOCTPAGAR SET CDCONTCTBL = '211010001', CDHISTPADR = '0001'",
                 "UPDATE TIPOCTRECEBER SET CDCONTCTBL = '211010001', CDHISTPADR = '0001'",
                 "UPDATE CONTCORR SET CDCONTCTBL = '211010001'",
                 "UPDATE TIPOBAIXAPAG SET CDHISTPADR = '0001'", "UPDATE TIPOBAIXAREC SET CDHISTPADR = '0001'"})
            QVERIFY(run(QString::fromUtf8(sql)));
        r = m_fx->runTool({QStringLiteral("--report"), QStringLiteral("pendencias"), QStringLiteral("--filial"), QStringLiteral("0001")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.output, QStringLiteral("Movimento;Página;Filial;Código;Nome;Situação;Campos\r\n"));
        QCOMPARE(worklist(QStringLiteral("0001")).rows.size(), 0);
    }
};

// Uses an application object without a GUI, which is enough for the client connection and the
// started processes.
QTEST_GUILESS_MAIN(TestServerPendencias)
#include "tst_server_pendencias.moc"

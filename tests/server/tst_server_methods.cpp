// Every Get/Set of both remote data modules against a real server on the demo
// database: packet layouts and rows, round trips with stored-row checks, the
// rows each page may create or delete, crafted deltas refused without a trace,
// and the replication methods' effects.

#include "rawclient.h"
#include "support/serverfixture.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

using namespace proto;

namespace {

// Module names are sent with the hello and settle what a connection may call: the tests send the
// calls for kAuto over a connection of its own, and getMethods picks the connection by comparing
// with this second name.
const QString kParam = QStringLiteral("Ger02900.rdmParamContabil");
const QString kAuto = QStringLiteral("Ger02901.rdmContaAutomatica");
// The refusal texts are compared whole, accents and full stop included, so a change of wording on
// the server has to be repeated here.
const QString kNoRight = QStringLiteral("Operador sem permissão para alterar a integração contábil.");
const QString kStale = QStringLiteral("O registro foi alterado por outro usuário. Atualize os dados e tente novamente.");

// Builds the argument array of a call with one CBOR text per entry. An empty string stays in as an
// argument, so texts({"", "a"}) has two entries; the tests of argument counts depend on that.
QCborArray texts(const QStringList &args)
{
    QCborArray a;
    for (const QString &s : args)
        a << s;
    return a;
}

// Row values are matched to columns by position, so the delta takes its field list from the packet
// the rows came from. Without rows it is an empty delta for the caller to append to, as
// craftedDeltasRefused does.
Delta deltaOf(const DataPacket &p, QList<DeltaRow> rows = {}) { return Delta{p.fields, std::move(rows)}; }

// Works on a copy, so the packet keeps the values as they were read and can still supply the old
// side of a delta. Each name in changes must be a column of p, because its index is used
// unchecked.
Row changed(const DataPacket &p, int row, const QVariantMap &changes)
{
    Row now = p.rows.at(row);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        now[p.indexOf(it.key())] = it.value();
    return now;
}

// Gives the first matching row, or -1 when there is none. roundTrip checks for -1 before it
// indexes, so a missing demo row fails there with a plain message.
int rowWhere(const DataPacket &p, const QString &field, const QVariant &value)
{
    for (int i = 0; i < p.rows.size(); ++i)
        if (p.rows.at(i).at(p.indexOf(field)) == value)
            return i;
    return -1;
}

} // namespace

class TestServerMethods : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> m_fx;
    // One lasting connection per module, both under the fixture's own operator. They are declared
    // after m_fx, so they are also destroyed before the server they talk to.
    std::unique_ptr<RawClient> m_param, m_auto;

    // Returns null both when the connection fails and when the hello is refused; the hello is not
    // tried without a connection. Callers must check the pointer before they use it.
    std::unique_ptr<RawClient> login(const QString &user, const QString &password, const QString &module)
    {
        auto c = std::make_unique<RawClient>();
        if (!c->connectTo(m_fx->host(), m_fx->port()) || !RawClient::ok(c->hello(user, password, module)))
            return nullptr;
        return c;
    }

    // Reads through m_param unless another client is given, which writesNeedTheRight uses to read
    // as a different operator. A refusal does not end the test here, since QVERIFY cannot return
    // from a function with a result; it is printed with the method's name so that the failed check
    // which follows can be understood.
    DataPacket get(const QString &method, const QStringList &args = {}, RawClient *c = nullptr)
    {
        const QCborMap r = (c ? c : m_param.get())->call(method, texts(args));
        if (!RawClient::ok(r))
            qWarning("%s: %s", qPrintable(method), qPrintable(RawClient::error(r)));
        return packetFromCbor(r.value(QStringLiteral("result")));
    }

    // Goes through m_param and hence with that operator's rights. The reply is handed back
    // undecoded, because some callers expect success and others a certain error text.
    QCborMap set(const QString &method, const Delta &d) { return m_param->call(method, QCborArray({deltaToCbor(d)})); }

    // A way to the database that bypasses the server, used for the checks on what was really
    // stored.
    QSqlDatabase db() { return m_fx->openDatabase(QStringLiteral("check")); }

    // First column of the first row, with values bound to the ? marks in order.
    QVariant stored(const QString &sql, const QVariantList &values = {})
    {
        QSqlDatabase d = db();
        QSqlQuery q(d);
        q.prepare(sql);
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        // A query that fails and one that finds nothing give the same marker. It differs from a
        // null column, which comes back as a null value, and it cannot equal an account code a
        // test expects.
        if (!q.exec() || !q.next())
            return QStringLiteral("<no row>");
        return q.value(0);
    }

    // Every row of a table, for "nothing changed" checks.
    QString snapshot(const QString &table)
    {
        QSqlDatabase d = db();
        QSqlQuery q(d);
        // A table name cannot be a bound parameter, so it is joined into the text; the names come
        // from the test tables in this class.
        q.exec(QStringLiteral("SELECT * FROM ") + table);
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            // Null gets a mark of its own, otherwise a column going from null to an empty string
            // would look unchanged.
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << cells.join(QLatin1Char('|'));
        }
        // SQL promises no row order without ORDER BY. Sorting makes two snapshots equal whenever
        // the rows are, whatever order they were returned in.
        rows.sort();
        return rows.join(QLatin1Char('\n'));
    }

private slots:
    // A failure here makes Qt Test skip the test slots, so they can use m_fx and both connections
    // without checking them again.
    void initTestCase()
    {
        m_fx = std::make_unique<ServerFixture>();
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
        m_param = login(m_fx->login(), m_fx->password(), kParam);
        m_auto = login(m_fx->login(), m_fx->password(), kAuto);
        QVERIFY(m_param && m_auto);
    }

    // Clients leave before the fixture goes, so no connection outlives the server it was opened
    // to.
    void cleanupTestCase()
    {
        m_param.reset();
        m_auto.reset();
        m_fx.reset();
    }

    // Runs first (alphabetical slots are not guaranteed: keep the demo counts here).
    void getMethods_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<int>("rows");
        // The tag is made of method and arguments, such as "GetProduto 3" and "GetProduto 2", so
        // that a failure tells which call of a repeated method went wrong.
        const auto row = [](const QString &module, const char *method, const QStringList &args, const char *dataset, int rows) {
            QTest::addRow("%s %s", method, qPrintable(args.join(QLatin1Char(',')))) << module << QString::fromLatin1(method) << args
                                                                                   << QString::fromLatin1(dataset) << rows;
        };
        row(kParam, "GetParamCtbl", {}, "cdsParamCtbl", 1);
        row(kParam, "GetGrupOper", {}, "cdsGrupOper", 4);
        row(kParam, "GetParamEmpresa", {"01"}, "cdsParamEmpresa", 0);
        // No row yet for company 02: rowsCreatedAndRemovedWherePagesAllow inserts one later and
        // expects to read back exactly one.
        row(kParam, "GetParamEmpresa", {"02"}, "cdsParamEmpresa", 0);
        row(kParam, "GetParamFilial", {"0001"}, "cdsParamFilial", 0);
        // An empty text still counts as the one argument: the call succeeds with an empty packet,
        // unlike a call with the argument left out.
        row(kParam, "GetParamFilial", {""}, "cdsParamFilial", 0);
        row(kParam, "GetFornecedor", {}, "cdsFornecedor", 7);
        row(kParam, "GetCliente", {}, "cdsCliente", 7);
        row(kParam, "GetFilialCtbl", {}, "cdsFilialCtbl", 6);
        row(kParam, "GetProduto", {"3"}, "cdsProduto", 12);
        // The argument selects the level of the product tree: 12 products at level 3, 5 at level
        // 2.
        row(kParam, "GetProduto", {"2"}, "cdsProduto", 5);
        row(kParam, "GetProdFili", {"0001"}, "cdsProdFili", 2);
        row(kParam, "GetTipoOper", {}, "cdsTipoOper", 9);
        // As many rows as GetProduto gives for level 3. Products with no stored row for the
        // operation type are listed as well, which is what lets a first account be typed in for
        // them.
        row(kParam, "GetCtbPrdTpOper", {"S", "01", "3"}, "cdsCtbPrdTpOper", 12);
        row(kParam, "GetEncargo", {}, "cdsEncargo", 5);
        row(kParam, "GetImposto", {}, "cdsImposto", 5);
        row(kParam, "GetPessJuridica", {"01"}, "cdsPessJuridica", 1);
        row(kParam, "GetPessFisica", {"01"}, "cdsPessFisica", 1);
        row(kParam, "GetInscJuridica", {"01"}, "cdsInscJuridica", 0);
        row(kParam, "GetOutros", {"02"}, "cdsOutros", 0);
        row(kParam, "GetImpAliqContab", {"01"}, "cdsImpAliqContab", 3);
        row(kParam, "GetImpTipoOper", {"02", "S"}, "cdsImpTipoOper", 5);
        // Five rows, as for GetImposto, since taxes without a stored row for the branch are listed
        // too. The dataset is named cdsImpFil and not after the method, which is why it has a
        // column of its own in this table.
        row(kParam, "GetImpFilial", {"0001", "S", "02"}, "cdsImpFil", 5);
        row(kParam, "GetTipoReti", {}, "cdsTipoReti", 4);
        row(kParam, "GetParamEstoque", {}, "cdsParamEstoque", 1);
        row(kParam, "GetTpConPag", {}, "cdsTpConPag", 5);
        // Matches the five types of GetTpConPag; types the branch has no row for come with a null
        // CDFILIAL.
        row(kParam, "GetTpContPagFil", {"0001"}, "cdsTpConPagFil", 5);
        row(kParam, "GetTpContRec", {}, "cdsTpContRec", 4);
        row(kParam, "GetTpAjustContPag", {}, "cdsTpAjustContPag", 3);
        row(kParam, "GetTpAjustContRec", {}, "cdsTpAjustContRec", 2);
        row(kParam, "GetContCorrent", {}, "cdsContCorrent", 3);
        row(kParam, "GetTpCredBanc", {}, "cdsTpCredBanc", 3);
        row(kParam, "GetTpDebBanc", {}, "cdsTpDebBanc", 3);
        row(kParam, "GetTipoBaixaPag", {}, "cdsTipoBaixaPag", 3);
        row(kParam, "GetTipoBaixaRec", {}, "cdsTipoBaixaRec", 3);
        row(kAuto, "getFilialDestino", {"0001"}, "cdsFilialDestino", 5);
        // The same method name takes three arguments in this module: first product, last product
        // and branch. Both rows of branch 0001 lie within this range, but starting at 0300000000,
        // as the next entry does, leaves none, so they belong to products below that code.
        row(kAuto, "GetProdFili", {"0100100001", "0399999999", "0001"}, "cdsOrigProdFili", 2);
        row(kAuto, "GetProdFili", {"0300000000", "0399999999", "0001"}, "cdsOrigProdFili", 0);
    }

    void getMethods()
    {
        QFETCH(QString, module);
        QFETCH(QString, method);
        QFETCH(QStringList, args);
        QFETCH(QString, dataset);
        QFETCH(int, rows);
        // Both modules know a GetProdFili, with different arguments and datasets, so the call must
        // go out on the connection of the right module.
        const QCborMap r = (module == kAuto ? m_auto : m_param)->call(method, texts(args));
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        const DataPacket p = packetFromCbor(r.value(QStringLiteral("result")));
        // Compares the complete field list with the catalogue, which client and server must agree
        // on. It holds for packets without rows too. The dataset has to be one the catalogue
        // knows, as the result of find() is used at once.
        QCOMPARE(p.fields, catalogue::find(dataset)->packetFields());
        QCOMPARE(p.rows.size(), rows);
    }

    void storedTextsReadBackExactly_data()
    {
        QTest::addColumn<QString>("name");
        // Texts that text forms of rows escape (tabs, line breaks, backslashes,
        // \N for NULL) or that the packet checks (UTF-8) come back as stored.
        QTest::newRow("tab and line break") << QStringLiteral("Loja\tCentral\nFilial\r2");
        QTest::newRow("backslashes") << QStringLiteral("C:\\dados\\ e \\\\ fim\\");
        QTest::newRow("the null marker as text") << QStringLiteral("\\N");
        QTest::newRow("escaped letters") << QStringLiteral("\\n\\t\\b \b\f\v\x01");
        QTest::newRow("accents and symbols") << QStringLiteral("Comércio Ação \u20ac \U0001F600");
        QTest::newRow("empty") << QString();
    }

    void storedTextsReadBackExactly()
    {
        QFETCH(QString, name);
        const DataPacket listed = get(QStringLiteral("GetFornecedor"));
        QVERIFY(!listed.rows.isEmpty());
        const QString key = listed.rows.at(0).at(listed.indexOf(QStringLiteral("NRINSJURFORN"))).toString();
        const QVariant before = stored(QStringLiteral("SELECT NMRAZSOCFORN FROM FORNECEDOR WHERE NRINSJURFORN = ?"), {key});
        const auto write = [&](const QVariant &v, const QVariant &account) {
            QSqlDatabase d = db();
            QSqlQuery q(d);
            q.prepare(QStringLiteral("UPDATE FORNECEDOR SET NMRAZSOCFORN = ?, CDCONTCTBL = ? WHERE NRINSJURFORN = ?"));
            q.addBindValue(v);
            q.addBindValue(account);
            q.addBindValue(key);
            return q.exec() && q.numRowsAffected() == 1;
        };
        const QVariant account = stored(QStringLiteral("SELECT CDCONTCTBL FROM FORNECEDOR WHERE NRINSJURFORN = ?"), {key});
        QVERIFY(write(name.isNull() ? QStringLiteral("") : name, QVariant(QMetaType::fromType<QString>())));
        const DataPacket p = get(QStringLiteral("GetFornecedor"));
        QVERIFY(write(before, account));
        const int row = rowWhere(p, QStringLiteral("NRINSJURFORN"), key);
        QVERIFY(row >= 0);
        const QVariant shown = p.rows.at(row).at(p.indexOf(QStringLiteral("NMRAZSOCFORN")));
        QVERIFY(!shown.isNull()); // an empty text is no NULL
        QCOMPARE(shown.toString(), name.isNull() ? QStringLiteral("") : name);
        // A NULL code, and the name looked up for it, stay NULL.
        QVERIFY(p.rows.at(row).at(p.indexOf(QStringLiteral("CDCONTCTBL"))).isNull());
        QVERIFY(p.rows.at(row).at(p.indexOf(QStringLiteral("NMCONTCTBL"))).isNull());
        QCOMPARE(p.rows.size(), 7);
    }

    // Reads without writing, but depends on demo rows that roundTrip and later slots change, so it
    // has to stay ahead of them.
    void getFillsNamesKeysAndGaps()
    {
        // Names beside codes come from the reference tables.
        const DataPacket prod = get(QStringLiteral("GetProduto"), {QStringLiteral("3")});
        QCOMPARE(prod.rows.at(0).at(prod.indexOf(QStringLiteral("DSHISTPADR"))).toString(), QStringLiteral("Baixa de estoque por requisição"));
        const DataPacket est = get(QStringLiteral("GetParamEstoque"));
        QCOMPARE(est.rows.at(0).at(est.indexOf(QStringLiteral("DSHISTPADRAJIMP"))).toString(), QStringLiteral("Ajuste de inventário"));
        // Per-branch payable rows: null branch where the branch has none yet.
        const DataPacket pag = get(QStringLiteral("GetTpContPagFil"), {QStringLiteral("0001")});
        const int c = pag.indexOf(QStringLiteral("CDFILIAL"));
        QCOMPARE(pag.rows.at(rowWhere(pag, QStringLiteral("CDTPCTPAGAR"), QStringLiteral("000001"))).at(c).toString(), QStringLiteral("0001"));
        // Type 000003 is listed although branch 0001 has no row for it. roundTrip later creates
        // that row by filling in the null CDFILIAL.
        QVERIFY(pag.rows.at(rowWhere(pag, QStringLiteral("CDTPCTPAGAR"), QStringLiteral("000003"))).at(c).isNull());
        // Tax rows of a filter carry the filter's keys, stored accounts or not.
        const DataPacket fil = get(QStringLiteral("GetImpFilial"), {QStringLiteral("0001"), QStringLiteral("S"), QStringLiteral("02")});
        // The keys must be present even in rows with nothing stored: a client sends back just the
        // delta, not the filter it read with, so the server learns from these columns where a new
        // row belongs.
        for (const Row &r : fil.rows) {
            QCOMPARE(r.at(fil.indexOf(QStringLiteral("CDFILIAL"))).toString(), QStringLiteral("0001"));
            QCOMPARE(r.at(fil.indexOf(QStringLiteral("IDENTRSAIDOP"))).toString(), QStringLiteral("S"));
        }
        QCOMPARE(fil.rows.at(0).at(fil.indexOf(QStringLiteral("CDCONTPASSIVO"))).toString(), QStringLiteral("211020001"));
        // Row 1 passed the key checks above and yet has no account, so it shows the filter's keys
        // being filled in beside empty values.
        QVERIFY(fil.rows.at(1).at(fil.indexOf(QStringLiteral("CDCONTPASSIVO"))).isNull());
    }

    void wrongArguments_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborArray>("args");
        // The entries cover an argument left out, two given where three are needed, a text in
        // place of a delta, and one of two texts.
        QTest::newRow("GetProduto without level") << "GetProduto" << QCborArray();
        QTest::newRow("GetImpFilial two args") << "GetImpFilial" << texts({"0001", "S"});
        QTest::newRow("SetFornecedor text") << "SetFornecedor" << texts({"x"});
        QTest::newRow("SetCadAutTipoConta one arg") << "SetCadAutTipoConta" << texts({"0001"});
    }

    void wrongArguments()
    {
        QFETCH(QString, method);
        QFETCH(QCborArray, args);
        const QCborMap r = m_param->call(method, args);
        QVERIFY(!RawClient::ok(r));
        // Just the start of the message is compared, up to the method's name; what follows it
        // differs between methods.
        QVERIFY2(RawClient::error(r).startsWith(QStringLiteral("Argumentos inválidos para ") + method), qPrintable(RawClient::error(r)));
        // A refused call must not cost the client its connection, on which the remaining slots
        // also depend.
        QVERIFY(RawClient::ok(m_param->call(QStringLiteral("GetGrupOper")))); // still usable
    }

    void contaAutomaticaArgumentCounts()
    {
        QCborArray altera = texts({"T", "0001", "0100100001", "0100100001"});
        // Four leading texts and seven pairs of account code and action letter make 4 + 7 * 2 = 18
        // arguments. Dropping the last one leaves 17, a final account without its action.
        for (int i = 0; i < 7; ++i)
            altera << QString() << QStringLiteral("R");
        QCborArray short17 = altera;
        short17.removeLast();
        QVERIFY(!RawClient::ok(m_auto->call(QStringLiteral("AlteraContasFilial"), short17)));
        // Ten arguments. The calls accepted in productAccountReplication have eleven, the last
        // being "produto".
        QVERIFY(!RawClient::ok(m_auto->call(QStringLiteral("UpDateProdFili"), texts({"", "", "", "", "0001", "a", "b", "", "", ""}))));
    }

    // A change round trip: the stored column, the packet read back, an audit row.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("getMethod");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setMethod");
        // The key picks the row to edit out of the packet. With an empty keyField, as for the
        // single stock record, row 0 is taken.
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("key");
        // Has to name each column that will read back differently, because roundTrip compares the
        // whole row afterwards.
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QString>("check");  // SQL giving the stored value
        QTest::addColumn<QVariant>("expected");
        // The name beside the account is sent along with the code. It must be the one the
        // reference table holds for 211010002, or the row read back would differ from the row
        // sent.
        QTest::newRow("supplier account and its name") << "GetFornecedor" << QStringList() << "SetFornecedor" << "NMRAZSOCFORN"
            << "Papelaria Central Comércio Ltda"
            << QVariantMap{{"CDCONTCTBL", "211010002"}, {"NMCONTCTBL", "Fornecedores Estrangeiros"}}
            << "SELECT CDCONTCTBL FROM FORNECEDOR WHERE NMRAZSOCFORN = 'Papelaria Central Comércio Ltda'" << QVariant("211010002");
        // Two stored columns are checked in one query by joining them: "0002" and "411010001" give
        // "0002411010001".
        QTest::newRow("product history") << "GetProduto" << QStringList{"3"} << "SetProduto" << "CDARVPROD" << "0300100002"
            << QVariantMap{{"CDHISTPADR", "0002"}, {"DSHISTPADR", "Valor ref. NF de saída"}, {"CDCTBLSAIDPR", "411010001"}}
            << "SELECT CDHISTPADR || CDCTBLSAIDPR FROM PRODUTO WHERE CDARVPROD = '0300100002'" << QVariant("0002411010001");
        // Sent as a modified row although the table has none: CDFILIAL goes from null to 0001, and
        // the save has to create the row.
        QTest::newRow("payable type of a branch without row") << "GetTpContPagFil" << QStringList{"0001"} << "SetTpConPagFil"
            << "CDTPCTPAGAR" << "000003" << QVariantMap{{"CDFILIAL", "0001"}, {"CDCONTCTBL", "211010002"}}
            << "SELECT CDCONTCTBL FROM TIPOCTPAGARFIL WHERE CDFILIAL = '0001' AND CDTPCTPAGAR = '000003'" << QVariant("211010002");
        // The packet shows CDARVPROD while the table is keyed by CDPRODUTO, hence the join in the
        // check. S and 02 are not among the changes; they reach the server in the key columns the
        // Get had filled in.
        QTest::newRow("product of an operation type without row") << "GetCtbPrdTpOper" << QStringList{"S", "02", "3"}
            << "SetCtbPrdTpOper" << "CDARVPROD" << "0300100001" << QVariantMap{{"CDCTBLPRODTO", "411010001"}}
            << "SELECT T.CDCTBLPRODTO FROM CTBPRDTPOPER T JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO"
               " WHERE T.IDENTRSAIDOP = 'S' AND T.CDTIPOOPER = '02' AND P.CDARVPROD = '0300100001'" << QVariant("411010001");
        // Here too the row is created by a modified row, but just the account is changed, since
        // tax, operation type and direction already came with the packet.
        QTest::newRow("tax of an operation type without row") << "GetImpTipoOper" << QStringList{"02", "S"} << "SetImpTipoOper"
            << "CDIMPOSTO" << "03" << QVariantMap{{"CDCCTBPASSTO", "211020003"}}
            << "SELECT CDCCTBPASSTO FROM IMPTIPOOPER WHERE CDIMPOSTO = '03' AND CDTIPOOPER = '02' AND IDENTRSAIDOP = 'S'"
            << QVariant("211020003");
        QTest::newRow("tax of a branch with row") << "GetImpFilial" << QStringList{"0001", "S", "02"} << "SetImpFil"
            << "CDIMPOSTO" << "01" << QVariantMap{{"CDCONTATIVO", "112020001"}}
            << "SELECT CDCONTATIVO FROM IMPFILIAL WHERE CDFILIAL = '0001' AND CDIMPOSTO = '01'" << QVariant("112020001");
        // No key is needed for a table with one record. The joined check reads "LOTE-9" followed
        // by "0007", thus "LOTE-90007".
        QTest::newRow("stock record") << "GetParamEstoque" << QStringList() << "SetParamEstoque" << "" << ""
            << QVariantMap{{"CDREFLOTECTBSAI", "LOTE-9"}, {"CDHISTPADRGGF", "0007"}, {"DSHISTPADRAGGF", "Ajuste de inventário"}}
            << "SELECT CDREFLOTECTBSAI || CDHISTPADRGGF FROM PARAMESTOQUE" << QVariant("LOTE-90007");
        QTest::newRow("tax catalogue DIF account") << "GetImposto" << QStringList() << "SetImposto" << "CDIMPOSTO" << "02"
            << QVariantMap{{"CDCCTBLPASSDEST", "211020007"}}
            << "SELECT CDCCTBLPASSDEST FROM IMPOSTO WHERE CDIMPOSTO = '02'" << QVariant("211020007");
        QTest::newRow("settlement type") << "GetTipoBaixaRec" << QStringList() << "SetTipoBaixaRec" << "CDTPBAIXAREC" << "03"
            << QVariantMap{{"IDCTBLBXREC", "N"}} << "SELECT IDCTBLBXREC FROM TIPOBAIXAREC WHERE CDTPBAIXAREC = '03'" << QVariant("N");
    }

    void roundTrip()
    {
        QFETCH(QString, getMethod);
        QFETCH(QStringList, args);
        QFETCH(QString, setMethod);
        QFETCH(QString, keyField);
        QFETCH(QString, key);
        QFETCH(QVariantMap, changes);
        QFETCH(QString, check);
        QFETCH(QVariant, expected);
        const DataPacket before = get(getMethod, args);
        const int row = keyField.isEmpty() ? 0 : rowWhere(before, keyField, key);
        QVERIFY(row >= 0);
        // Counted before the save because earlier entries have left audit rows of their own; the
        // test looks at the difference.
        const int audits = stored(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")).toInt();
        const Row now = changed(before, row, changes);
        // The old values travel with the new ones so that the server can compare them with the
        // stored row before it writes.
        const QCborMap r = set(setMethod, deltaOf(before, {{RowStatus::Modified, before.rows.at(row), now}}));
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        QCOMPARE(stored(check).toString(), expected.toString());
        const DataPacket after = get(getMethod, args);
        // The comparison covers untouched columns as well, so a save that disturbed one of them
        // would fail here. It also needs the edit to leave the row at the same position in the
        // packet.
        QCOMPARE(after.rows.at(row), now);
        // One audit row for one saved row, even where several columns changed.
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")).toInt(), audits + 1);
        // Saving the same row again from the stale copy is refused.
        const QCborMap again = set(setMethod, deltaOf(before, {{RowStatus::Modified, before.rows.at(row), now}}));
        // The old values sent no longer match what is stored, so the save is refused even though
        // the new values are the stored ones. For the entries that started without a row, the row
        // now exists.
        QCOMPARE(RawClient::error(again), kStale);
    }

    void rowsCreatedAndRemovedWherePagesAllow()
    {
        // Company default row created on first edit.
        DataPacket emp = get(QStringLiteral("GetParamEmpresa"), {QStringLiteral("02")});
        // An inserted row has no old values, and its new ones are given by position for all five
        // columns. The packet it is built on has no rows but still brings the field list.
        QVERIFY(RawClient::ok(set(QStringLiteral("SetParamEmpresa"),
                                  deltaOf(emp, {{RowStatus::Inserted, {}, {"02", "211010001", QVariant(), QVariant(), QVariant()}}}))));
        QCOMPARE(get(QStringLiteral("GetParamEmpresa"), {QStringLiteral("02")}).rows.size(), 1);
        // Counterpart tax row created, rate rows added and removed.
        DataPacket insc = get(QStringLiteral("GetInscJuridica"), {QStringLiteral("02")});
        // Starts with a null for each column; the two key columns and one account are then filled
        // in, leaving the other accounts null.
        Row r(insc.fields.size());
        r[0] = QStringLiteral("02");
        r[1] = QStringLiteral("I");
        r[insc.indexOf(QStringLiteral("CDCCTBATIVIF"))] = QStringLiteral("112020002");
        QVERIFY(RawClient::ok(set(QStringLiteral("SetInscJuridica"), deltaOf(insc, {{RowStatus::Inserted, {}, r}}))));
        QCOMPARE(get(QStringLiteral("GetInscJuridica"), {QStringLiteral("02")}).rows.size(), 1);
        DataPacket aliq = get(QStringLiteral("GetImpAliqContab"), {QStringLiteral("01")});
        Row rate(aliq.fields.size());
        rate[aliq.indexOf(QStringLiteral("VRALIQUOTA"))] = 4.0;
        rate[aliq.indexOf(QStringLiteral("CDIMPOSTO"))] = QStringLiteral("01");
        // Insert and delete travel in the same delta. Three rates plus one minus one leave three
        // again, so the count alone would not show that anything happened.
        QVERIFY(RawClient::ok(set(QStringLiteral("SetImpAliqContab"),
                                  deltaOf(aliq, {{RowStatus::Inserted, {}, rate}, {RowStatus::Deleted, aliq.rows.at(0), {}}}))));
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM IMPALIQCONTAB WHERE CDIMPOSTO = '01'")).toInt(), 3);
        // A minimum of 4.0 shows that the new rate was stored and that no lower one remains.
        QCOMPARE(stored(QStringLiteral("SELECT MIN(VRALIQUOTA) FROM IMPALIQCONTAB WHERE CDIMPOSTO = '01'")).toDouble(), 4.0);
        // Withdrawal type deleted; tax row of the branch grid removed; product of a branch removed.
        DataPacket reti = get(QStringLiteral("GetTipoReti"));
        // getMethods counted four withdrawal types, so three must be left.
        QVERIFY(RawClient::ok(set(QStringLiteral("SetTipoReti"), deltaOf(reti, {{RowStatus::Deleted, reti.rows.last(), {}}}))));
        QCOMPARE(get(QStringLiteral("GetTipoReti")).rows.size(), 3);
        DataPacket fil = get(QStringLiteral("GetImpFilial"), {QStringLiteral("0001"), QStringLiteral("S"), QStringLiteral("02")});
        // The grid lists five taxes, but removing rows 0 and 2 must leave nothing stored for the
        // branch: the other three rows are filled in by the Get and have no record behind them.
        QVERIFY(RawClient::ok(set(QStringLiteral("SetImpFil"), deltaOf(fil, {{RowStatus::Deleted, fil.rows.at(0), {}},
                                                                            {RowStatus::Deleted, fil.rows.at(2), {}}}))));
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM IMPFILIAL WHERE CDFILIAL = '0001'")).toInt(), 0);
        DataPacket pf = get(QStringLiteral("GetProdFili"), {QStringLiteral("0001")});
        QVERIFY(RawClient::ok(set(QStringLiteral("SetProdFili"), deltaOf(pf, {{RowStatus::Deleted, pf.rows.at(0), {}}}))));
        // Branch 0001 began with two products. They are deleted through the module whose
        // GetProdFili takes just the branch.
        QCOMPARE(get(QStringLiteral("GetProdFili"), {QStringLiteral("0001")}).rows.size(), 1);
    }

    void craftedDeltasRefused_data()
    {
        QTest::addColumn<QString>("getMethod");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setMethod");
        QTest::addColumn<QString>("table");
        // Decides which sides the delta row gets: old and new for "modified", new for "inserted",
        // old for "deleted".
        QTest::addColumn<QString>("status");
        QTest::addColumn<QVariantMap>("changes"); // applied to row 0 (new row for "inserted")
        QTest::addColumn<QString>("error");
        // Each entry breaks one rule, and the exact text shows that this rule and not some other
        // check stopped the save.
        QTest::newRow("supplier key") << "GetFornecedor" << QStringList() << "SetFornecedor" << "FORNECEDOR" << "modified"
            << QVariantMap{{"NRINSJURFORN", "00000000000000"}} << "Não é permitido alterar a chave do registro (NRINSJURFORN).";
        QTest::newRow("supplier name") << "GetFornecedor" << QStringList() << "SetFornecedor" << "FORNECEDOR" << "modified"
            << QVariantMap{{"NMRAZSOCFORN", "Outro Nome"}} << "A coluna NMRAZSOCFORN não pode ser alterada.";
        QTest::newRow("supplier insert") << "GetFornecedor" << QStringList() << "SetFornecedor" << "FORNECEDOR" << "inserted"
            << QVariantMap{{"NRINSJURFORN", "99"}} << "Não é permitido incluir registros em FORNECEDOR.";
        QTest::newRow("product delete") << "GetProduto" << QStringList{"3"} << "SetProduto" << "PRODUTO" << "deleted"
            << QVariantMap() << "Não é permitido excluir registros de PRODUTO.";
        // 21 characters against a limit of 20, so one past the longest account code that fits.
        QTest::newRow("oversized account") << "GetEncargo" << QStringList() << "SetEncargo" << "ENCARGO" << "modified"
            << QVariantMap{{"CDCTBLENTREN", QString(21, QLatin1Char('1'))}}
            << "Valor grande demais para a coluna CDCTBLENTREN (máximo de 20 caracteres).";
        // The double makes craftedDeltasRefused declare the column as Float in the delta. The
        // delta then agrees with itself and is refused because the server's own column is a
        // string.
        QTest::newRow("wrong type") << "GetTipoReti" << QStringList() << "SetTipoReti" << "TIPORETI" << "modified"
            << QVariantMap{{"IDCONTABCMV", 1.5}} << "Tipo inválido para a coluna IDCONTABCMV: esperado string.";
        // The text has 12 characters and the column takes 6, so it is refused by its length before
        // its content matters.
        QTest::newRow("SQL in a key") << "GetTpConPag" << QStringList() << "SetTpConPag" << "TIPOCTPAGAR" << "modified"
            << QVariantMap{{"CDTPCTPAGAR", "1' OR '1'='1"}} << "Valor grande demais para a coluna CDTPCTPAGAR (máximo de 6 caracteres).";
        // Once the branch is set it is part of the key: 0001 to 0002 is refused, whereas roundTrip
        // may go from null to 0001.
        QTest::newRow("branch of a stored payable row") << "GetTpContPagFil" << QStringList{"0001"} << "SetTpConPagFil"
            << "TIPOCTPAGARFIL" << "modified" << QVariantMap{{"CDFILIAL", "0002"}}
            << "Não é permitido alterar a chave do registro (CDFILIAL).";
        // Rows read with one method are sent to the Set of the other. Both use IMPOSTOTPIJUR, so
        // the server has to check the key column that tells the two kinds apart.
        QTest::newRow("other counterpart type") << "GetPessJuridica" << QStringList{"01"} << "SetPessFisica" << "IMPOSTOTPIJUR"
            << "modified" << QVariantMap{{"CDCCTBATIVIF", "112020002"}} << "Valor de chave inválido para IDTPIJURIMPO: deve ser F.";
        // Company 01 has no stored row, so the packet is empty and the inserted row consists of
        // nulls apart from CDEMPRESA.
        QTest::newRow("company row of no company") << "GetParamEmpresa" << QStringList{"01"} << "SetParamEmpresa" << "PARAMEMPRESA"
            << "inserted" << QVariantMap{{"CDEMPRESA", "99"}} << "Empresa não cadastrada: 99.";
        // The Get lists the taxes even for operation type 77, which does not exist, so it falls to
        // the Set to refuse a row under that key.
        QTest::newRow("tax row of an unknown operation type") << "GetImpTipoOper" << QStringList{"77", "S"} << "SetImpTipoOper"
            << "IMPTIPOOPER" << "modified" << QVariantMap{{"CDCCTBATIVTO", "112020001"}} << "Tipo de operação não cadastrado: S/77.";
        QTest::newRow("rate of zero") << "GetImpAliqContab" << QStringList{"01"} << "SetImpAliqContab" << "IMPALIQCONTAB"
            << "inserted" << QVariantMap{{"CDIMPOSTO", "01"}, {"VRALIQUOTA", 0.0}}
            << "Valor fora do intervalo permitido para VRALIQUOTA: deve ser maior que 0 e no máximo 100.";
        // The upper limit itself is allowed: 100 would pass, 100.5 does not. At the lower end 0 is
        // already refused, as the entry above shows.
        QTest::newRow("rate above 100") << "GetImpAliqContab" << QStringList{"01"} << "SetImpAliqContab" << "IMPALIQCONTAB"
            << "inserted" << QVariantMap{{"CDIMPOSTO", "01"}, {"VRALIQUOTA", 100.5}}
            << "Valor fora do intervalo permitido para VRALIQUOTA: deve ser maior que 0 e no máximo 100.";
        // Inserts a copy of the record that is already there. The answer is the same as for a
        // record someone else has changed meanwhile.
        QTest::newRow("stock record inserted twice") << "GetParamEstoque" << QStringList() << "SetParamEstoque" << "PARAMESTOQUE"
            << "inserted" << QVariantMap() << kStale;
    }

    void craftedDeltasRefused()
    {
        QFETCH(QString, getMethod);
        QFETCH(QStringList, args);
        QFETCH(QString, setMethod);
        QFETCH(QString, table);
        QFETCH(QString, status);
        QFETCH(QVariantMap, changes);
        QFETCH(QString, error);
        DataPacket p = get(getMethod, args);
        // A modified or deleted row needs row 0 to start from; an inserted one may be built from
        // nothing.
        QVERIFY(!p.rows.isEmpty() || status == QLatin1String("inserted"));
        Delta d = deltaOf(p);
        // For an empty packet both sides start as nulls, one per column, so that the changes below
        // have a place to go.
        Row old = p.rows.isEmpty() ? Row(p.fields.size()) : p.rows.at(0), now = old;
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            const int i = p.indexOf(it.key());
            now[i] = it.value();
            // The column is declared Float and the old value replaced as well, so that both sides
            // of the row fit the type the delta states.
            if (it.value().metaType() == QMetaType::fromType<double>()) { // a column of another type
                d.fields[i].type = FieldType::Float;
                old[i] = it.value();
            }
        }
        RowStatus s;
        // Fails on a status name that is not known, which would otherwise leave s without a value.
        QVERIFY(rowStatusFromName(status, &s));
        d.rows << DeltaRow{s, s == RowStatus::Inserted ? Row() : old, s == RowStatus::Deleted ? Row() : now};
        // Taken right before the call, after the read, so any difference later comes from the
        // refused save.
        const QString before = snapshot(table), audit = snapshot(QStringLiteral("CTBAUDITORIA"));
        const QCborMap r = set(setMethod, d);
        QVERIFY(!RawClient::ok(r));
        if (!error.isEmpty())
            QCOMPARE(RawClient::error(r), error);
        QCOMPARE(snapshot(table), before);
        // A refused save must leave no audit row either; the audit table would otherwise report a
        // change that never took place.
        QCOMPARE(snapshot(QStringLiteral("CTBAUDITORIA")), audit);
    }

    void payableReplication_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("changed"); // branches that end equal to the origin
        QTest::newRow("marked list") << "0001" << "0003,0004" << QStringList{"0003", "0004"};
        // Codes of fewer than four digits are filled up with zeros: 3 stands for 0003 and 10 for
        // 0010.
        QTest::newRow("short codes padded") << "0002" << "3,10" << QStringList{"0003", "0010"};
        // T stands for all branches but the origin: five of the six that GetFilialCtbl lists.
        QTest::newRow("all branches") << "0001" << "T" << QStringList{"0002", "0003", "0004", "0010", "0011"};
    }

    void payableReplication()
    {
        QFETCH(QString, origin);
        QFETCH(QString, list);
        QFETCH(QStringList, changed);
        const QCborMap r = m_param->call(QStringLiteral("SetCadAutTipoConta"), texts({origin, list}));
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        // Collects the accounts in packet order. The types a branch has no row for are listed as
        // well and give an empty text, so the lists of two branches can be compared position by
        // position.
        const auto accounts = [&](const QString &branch) {
            QStringList out;
            const DataPacket p = get(QStringLiteral("GetTpContPagFil"), {branch});
            for (const Row &row : p.rows)
                out << row.at(p.indexOf(QStringLiteral("CDCONTCTBL"))).toString();
            return out;
        };
        for (const QString &b : changed)
            QCOMPARE(accounts(b), accounts(origin));
        // The answer itself is not checked, just that the first destination gives the same one as
        // the origin it was copied from.
        QCOMPARE(m_param->call(QStringLiteral("GetTpContaFil"), texts({changed.first()})).value(QStringLiteral("result")).toBool(),
                 m_param->call(QStringLiteral("GetTpContaFil"), texts({origin})).value(QStringLiteral("result")).toBool());
    }

    void destinationListsRefused_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("error");
        const QString form = QStringLiteral("Lista de filiais de destino inválida: use \"T\" ou os códigos separados por vírgula, como 0001,0003.");
        // An empty list has a message of its own; the malformed ones share the text that explains
        // the form.
        QTest::newRow("empty") << "" << "Filial de destino deve ser informada.";
        QTest::newRow("blank after comma") << "0001, 0003" << form;
        QTest::newRow("semicolon") << "0001;0003" << form;
        // Short codes are padded, but longer ones are not cut: 00001 is refused and not read as
        // 0001.
        QTest::newRow("five digits") << "00001" << form;
        QTest::newRow("SQL") << "0001') OR ('1'='1" << form;
        QTest::newRow("trailing comma") << "0003," << form;
        // Well formed, so it gets as far as the lookup of the branches. One unknown code refuses
        // the whole list, including 0003 before it.
        QTest::newRow("unknown branch") << "0003,9999" << "Filial não cadastrada: 9999.";
    }

    void destinationListsRefused()
    {
        QFETCH(QString, list);
        QFETCH(QString, error);
        const QString before = snapshot(QStringLiteral("TIPOCTPAGARFIL"));
        // The origin is a branch that exists, so the error can come from the list alone.
        const QCborMap r = m_param->call(QStringLiteral("SetCadAutTipoConta"), texts({QStringLiteral("0001"), list}));
        QCOMPARE(RawClient::error(r), error);
        QCOMPARE(snapshot(QStringLiteral("TIPOCTPAGARFIL")), before);
    }

    // A chain in which each step uses the result of the last: branch 0002 is filled, copied to
    // 0003, used as origin for 0004 and then cleared.
    void productAccountReplication()
    {
        const QString first = QStringLiteral("0100100001"), last = QStringLiteral("0100100003");
        // Shows two accounts of one product as "a|b", with "-" for one that is null. Without
        // COALESCE a single null would make the joined text null and hide the other account. A
        // product the branch has no row for gives the marker of stored().
        const auto accounts = [&](const QString &branch, const QString &arv) {
            return stored(QStringLiteral("SELECT COALESCE(T.CDCTBLENTRPF, '-') || '|' || COALESCE(T.CDCTBLPRACPF, '-') FROM PRODFILI T"
                                         " JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO WHERE T.CDFILIAL = ? AND P.CDARVPROD = ?"),
                          {branch, arv}).toString();
        };
        // Product mode: the seven accounts of the range written to the editor's branch.
        QCborMap r = m_auto->call(QStringLiteral("UpDateProdFili"),
                                  texts({"113010001", "", "", "", "0002", first, last, "511010001", "", "", "produto"}));
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        // Looks at the last product of the range, so the range includes its end. The first
        // argument is the first account and the eighth, after branch and range, is the fifth.
        QCOMPARE(accounts(QStringLiteral("0002"), QStringLiteral("0100100003")), QStringLiteral("113010001|511010001"));
        // Replicate the whole origin (as read by GetProdFili) to a marked branch.
        const QCborMap orig = m_auto->call(QStringLiteral("GetProdFili"), texts({first, last, QStringLiteral("0002")}));
        // The packet is passed on just as GetProdFili returned it, undecoded, after the
        // destination and an empty text.
        r = m_auto->call(QStringLiteral("SetProdFiliOriDest"), QCborArray{QStringLiteral("0003"), QString(), orig.value(QStringLiteral("result"))});
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        // Branch 0003 now has the origin's three products, 0100100001 to 0100100003.
        QCOMPARE(get(QStringLiteral("GetProdFili"), {QStringLiteral("0003")}).rows.size(), 3);
        // Per-account: CMV changed to a typed code, the rest replicated from the origin.
        QCborArray altera = texts({"0004", "0002", first, last});
        // The fifth pair carries a typed code with the letter A; the other six have R and an empty
        // code, so their accounts are taken from the origin.
        for (int i = 0; i < 7; ++i)
            altera << (i == 4 ? QStringLiteral("511010003") : QString()) << (i == 4 ? QStringLiteral("A") : QStringLiteral("R"));
        r = m_auto->call(QStringLiteral("AlteraContasFilial"), altera);
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        // The first half comes from branch 0002 and the second is the typed code, so the same row
        // shows both actions at work.
        QCOMPARE(accounts(QStringLiteral("0004"), QStringLiteral("0100100002")), QStringLiteral("113010001|511010003"));
        // Clearing every account removes the rows of the range.
        r = m_auto->call(QStringLiteral("UpDateProdFili"), texts({"", "", "", "", "0002", first, last, "", "", "", "produto"}));
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        // Rows whose accounts are all empty are deleted and not kept as rows of nulls.
        QCOMPARE(get(QStringLiteral("GetProdFili"), {QStringLiteral("0002")}).rows.size(), 0);
        // A bad action letter changes nothing.
        const QString before = snapshot(QStringLiteral("PRODFILI"));
        // Four leading texts and the first code come before it, so index 5 is the first action
        // letter, replacing an R. The rest of the call is as it was accepted above.
        altera[5] = QStringLiteral("X");
        QVERIFY(RawClient::error(m_auto->call(QStringLiteral("AlteraContasFilial"), altera)).startsWith(QStringLiteral("Ação inválida")));
        QCOMPARE(snapshot(QStringLiteral("PRODFILI")), before);
    }

    void writesNeedTheRight()
    {
        // A second operator is needed because the fixture's own may write. It has to exist before
        // the logins that follow.
        QVERIFY2(m_fx->addOperator(QStringLiteral("compras"), QStringLiteral("04"), false, QStringLiteral("Senha-Compras-7")),
                 qPrintable(m_fx->errorString()));
        auto param = login(QStringLiteral("compras"), QStringLiteral("Senha-Compras-7"), kParam);
        auto autoc = login(QStringLiteral("compras"), QStringLiteral("Senha-Compras-7"), kAuto);
        // The missing right does not keep the operator from logging in to either module; it is the
        // writes that are refused.
        QVERIFY(param && autoc);
        QCOMPARE(get(QStringLiteral("GetFornecedor"), {}, param.get()).rows.size(), 7); // reads are allowed
        // The arguments of this and the next calls are complete and well formed, so the refusal is
        // about the right and not about the arguments.
        QCOMPARE(RawClient::error(param->call(QStringLiteral("SetCadAutTipoConta"), texts({"0001", "T"}))), kNoRight);
        QCOMPARE(RawClient::error(autoc->call(QStringLiteral("UpDateProdFili"),
                                              texts({"", "", "", "", "0001", "0", "9", "", "", "", "produto"}))), kNoRight);
        // The delta is built from a fresh read by the same operator and changes one account, so
        // neither stale values nor a bad column could explain the refusal.
        const DataPacket enc = get(QStringLiteral("GetEncargo"), {}, param.get());
        const Delta d = deltaOf(enc, {{RowStatus::Modified, enc.rows.at(0), changed(enc, 0, {{"CDCTBLSAIDEN", "411010002"}})}});
        QCOMPARE(RawClient::error(param->call(QStringLiteral("SetEncargo"), QCborArray({deltaToCbor(d)}))), kNoRight);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it has
// to stay, because a Q_OBJECT class defined in a .cpp file gets its meta-object code that way.
QTEST_GUILESS_MAIN(TestServerMethods)
#include "tst_server_methods.moc"

// GetHistorico against a real server: the history of a record after saves by
// two operators, newest first; titles and values as the editor shows them;
// audit rows written before the searchable key; refused requests; who may read.

#include "rawclient.h"
#include "support/serverfixture.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

using namespace proto;
namespace cat = proto::catalogue;

namespace {

// Both operators are created and logged in with this one password, so initTestCase and the later
// logins have to share it.
const QString kPassword = QStringLiteral("senha-de-teste-longa-1");

// One history row as a person reads it.
struct Change {
    // changeAt fills these by position, and the five strings share one type, so a changed order
    // here would still compile and silently swap values.
    QString login, operation, title, before, after;
    qint64 picture;
};

// The row must exist, because it is reached with at(); callers check the row count or emptiness
// first. Cells are found by column name, so the order of columns in the packet does not matter
// here.
Change changeAt(const DataPacket &h, int row)
{
    const Row &r = h.rows.at(row);
    const auto cell = [&](const char *name) { return r.at(h.indexOf(QLatin1String(name))); };
    return {cell("CDOPERADOR").toString(), cell("DSOPERACAO").toString(), cell("DSCAMPO").toString(),
            cell("DSVALANT").toString(), cell("DSVALNOV").toString(), cell("NRMASCARA").toLongLong()};
}

// The key fields of one row of a packet, as the client sends them.
DataPacket keyOf(const QString &dataset, const DataPacket &p, int row)
{
    // The columns follow the catalogue's field order. Their specs are copied from the packet
    // together with the values, so type and size agree with what the server sent.
    DataPacket key;
    Row values;
    for (const cat::FieldSpec &f : cat::find(dataset)->fields)
        if (f.has(cat::Key)) {
            // The packet must carry the key columns of the dataset: the index goes into at()
            // without a check.
            const int i = p.indexOf(f.name);
            key.fields << p.fields.at(i);
            values << p.rows.at(row).at(i);
        }
    key.rows << values;
    return key;
}

// Midnight at the start of the day in local time, as the day number used for date fields;
// day(2026, 1, 15) is the value the history later shows as 15/01/2026.
double day(int y, int m, int d) { return toDays(QDateTime(QDate(y, m, d), QTime(0, 0))); }

} // namespace

class TestServerHistorico : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> m_fx;
    // Declared after the fixture so that it is also destroyed before it: the connection must not
    // outlive its server.
    std::unique_ptr<RawClient> m_admin;

    // Gives null when either the connection or the hello fails, so callers verify the pointer
    // before using it. The default module is one that serves GetHistorico; whoMayRead passes
    // another to see it refused.
    std::unique_ptr<RawClient> login(const QString &user, const QString &password,
                                     const QString &module = QStringLiteral("Ger02900.rdmParamContabil"))
    {
        auto c = std::make_unique<RawClient>();
        if (!c->connectTo(m_fx->host(), m_fx->port()) || !RawClient::ok(c->hello(user, password, module)))
            return nullptr;
        return c;
    }

    // A refused call leaves a warning in the test log and decoding still goes on, so the failure
    // itself shows up in the caller's checks.
    static DataPacket get(RawClient &c, const QString &method, const QStringList &args = {})
    {
        QCborArray a;
        for (const QString &x : args)
            a << x;
        const QCborMap r = c.call(method, a);
        if (!RawClient::ok(r))
            qWarning("%s: %s", qPrintable(method), qPrintable(RawClient::error(r)));
        return packetFromCbor(r.value(QStringLiteral("result")));
    }

    // Reads the dataset's rows and saves one field of row `row`; the error text, empty on success.
    static QString save(RawClient &c, const QString &dataset, int row, const QString &field, const QVariant &value,
                        const QStringList &args = {})
    {
        // The dataset must be in the catalogue, since the result of find is dereferenced at once.
        const cat::DatasetSpec &d = *cat::find(dataset);
        // Read anew for each save, so the before image sent below is the record as the server
        // holds it now, including earlier saves of the same test.
        const DataPacket p = get(c, d.getMethod, args);
        // A copy, because the untouched row is still needed as the before image of the delta.
        Row now = p.rows.at(row);
        now[p.indexOf(field)] = value;
        // The delta holds a single modified row, with its before and after values under the same
        // field list.
        const QCborMap r = c.call(d.setMethod, QCborArray({deltaToCbor({p.fields, {{RowStatus::Modified, p.rows.at(row), now}}})}));
        return RawClient::ok(r) ? QString() : RawClient::error(r);
    }

    // Returns the raw reply, not the packet, so that callers can check a refusal as well as a
    // result.
    static QCborMap history(RawClient &c, const QString &dataset, const DataPacket &key)
    {
        return c.call(QStringLiteral("GetHistorico"), QCborArray({dataset, packetToCbor(key)}));
    }

    // The row is a position in a new read of the dataset. It means the record that save changed
    // only if the same args are passed and the server lists the rows in the same order.
    static DataPacket historyOf(RawClient &c, const QString &dataset, int row, const QStringList &args = {})
    {
        const QCborMap r = history(c, dataset, keyOf(dataset, get(c, cat::find(dataset)->getMethod, args), row));
        if (!RawClient::ok(r))
            qWarning("GetHistorico: %s", qPrintable(RawClient::error(r)));
        return packetFromCbor(r.value(QStringLiteral("result")));
    }

    // Row count and highest audit number as one text, such as 12/12, to compare before and after a
    // read. An empty table gives 0/ because MAX is then null, and a failed query gives an empty
    // text.
    QString snapshotAudit()
    {
        QSqlDatabase db = m_fx->openDatabase(QStringLiteral("check"));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT COUNT(*), MAX(NRAUDITORIA) FROM CTBAUDITORIA"));
        return q.next() ? q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() : QString();
    }

private slots:
    void initTestCase()
    {
        m_fx = std::make_unique<ServerFixture>();
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
        // The groups matter: ana's in 02 lets her save suppliers, while bruno's in 03 has his save
        // refused in whoMayRead.
        QVERIFY2(m_fx->addOperator(QStringLiteral("ana"), QStringLiteral("02"), false, kPassword), qPrintable(m_fx->errorString()));
        QVERIFY2(m_fx->addOperator(QStringLiteral("bruno"), QStringLiteral("03"), false, kPassword), qPrintable(m_fx->errorString()));
        m_admin = login(m_fx->login(), m_fx->password());
        QVERIFY(m_admin);
    }

    void cleanupTestCase()
    {
        // The client goes first, while the server it is connected to still runs.
        m_admin.reset();
        m_fx.reset();
    }

    // Two saves by two operators: both changes, the later one first, and only
    // this record's (another supplier's change stays out).
    void historyAfterTwoSaves()
    {
        auto ana = login(QStringLiteral("ana"), kPassword);
        QVERIFY(ana);
        // Codes no demo row holds, so that each save is a change.
        QCOMPARE(save(*m_admin, QStringLiteral("cdsFornecedor"), 1, QStringLiteral("CDCONTCTBL"), QStringLiteral("211010002")), QString());
        QCOMPARE(save(*ana, QStringLiteral("cdsFornecedor"), 1, QStringLiteral("CDCONTCTBL"), QStringLiteral("211020001")), QString());
        QCOMPARE(save(*ana, QStringLiteral("cdsFornecedor"), 2, QStringLiteral("CDCONTCTBL"), QStringLiteral("211020001")), QString());

        const DataPacket h = historyOf(*m_admin, QStringLiteral("cdsFornecedor"), 1);
        QCOMPARE(h.fields, cat::find(QStringLiteral("cdsHistorico"))->packetFields());
        QCOMPARE(h.rows.size(), 2);
        const Change newest = changeAt(h, 0), older = changeAt(h, 1);
        QCOMPARE(newest.login, QStringLiteral("ana"));
        QCOMPARE(newest.operation, QStringLiteral("Alteração"));
        QCOMPARE(newest.title, QStringLiteral("Conta Contábil"));
        QCOMPARE(newest.before, QStringLiteral("211010002"));
        QCOMPARE(newest.after, QStringLiteral("211020001"));
        QCOMPARE(newest.picture, 2);
        QCOMPARE(older.login, QStringLiteral("admin"));
        QCOMPARE(older.after, QStringLiteral("211010002"));
        const int stamp = h.indexOf(QStringLiteral("DTHORA"));
        const QDateTime t0 = QDateTime::fromString(h.rows.at(0).at(stamp).toString(), Qt::ISODateWithMs);
        const QDateTime t1 = QDateTime::fromString(h.rows.at(1).at(stamp).toString(), Qt::ISODateWithMs);
        QVERIFY(t0.isValid() && t1.isValid() && t0 >= t1);
    }

    // Each kind of value as the editor's grids show it: the change from the
    // first value to the second is the newest history row.
    void valuesAsShown_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("field");
        // The two saved values are variants because their type differs by row: a day number for
        // dates, text for flags and codes, and an invalid variant to clear a field.
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("second");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<qint64>("picture");
        const QStringList none;
        QTest::newRow("date") << "cdsParamCtbl" << none << "DTINTCTBBCO" << QVariant(day(2026, 1, 15))
                              << QVariant(day(2026, 2, 1)) << "Controle Bancário" << "15/01/2026" << "01/02/2026" << qint64(-1);
        // Clearing is a change too: the after text is empty while the before text keeps the
        // formatted date.
        QTest::newRow("date cleared") << "cdsParamCtbl" << none << "DTINTCTBPAG" << QVariant(day(2025, 12, 31))
                                      << QVariant() << "Contas a Pagar" << "31/12/2025" << "" << qint64(-1);
        QTest::newRow("flag") << "cdsTpConPag" << none << "IDCTBLCTPAG" << QVariant("S") << QVariant("N")
                              << "Contabiliza no Lançamento" << "Sim" << "Não" << qint64(-1);
        QTest::newRow("choice") << "cdsTipoOper" << none << "IDDTCONTAB" << QVariant("M") << QVariant("E")
                                << "Data Contabilização" << "Movimentação" << "Emissão" << qint64(-1);
        // The product read takes an argument, which has to reach both the saves and the history
        // read so that row 0 is the same record.
        QTest::newRow("account") << "cdsProduto" << QStringList{"3"} << "CDCTBLENTRPR" << QVariant("113010001")
                                 << QVariant("113010002") << "Entrada" << "113010001" << "113010002" << qint64(2);
        QTest::newRow("history code") << "cdsTpConPag" << none << "CDHISTPADR" << QVariant("0001") << QVariant("0002")
                                      << "Histórico Integração" << "0001" << "0002" << qint64(-1);
    }
    void valuesAsShown()
    {
        QFETCH(QString, dataset);
        QFETCH(QStringList, args);
        QFETCH(QString, field);
        QFETCH(QVariant, first);
        QFETCH(QVariant, second);
        QFETCH(QString, title);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(qint64, picture);
        // Sets a known starting value, so the before text does not depend on what the demo row
        // held.
        QCOMPARE(save(*m_admin, dataset, 0, field, first, args), QString());
        QCOMPARE(save(*m_admin, dataset, 0, field, second, args), QString());
        const DataPacket h = historyOf(*m_admin, dataset, 0, args);
        QVERIFY(!h.rows.isEmpty());
        // Just the newest row is compared; older ones may come from the first save or from other
        // data rows that use the same record.
        const Change c = changeAt(h, 0);
        QCOMPARE(c.title, title);
        QCOMPARE(c.before, before);
        QCOMPARE(c.after, after);
        QCOMPARE(c.picture, picture);
        QCOMPARE(c.operation, QStringLiteral("Alteração"));
    }

    // A row audited before the searchable key existed, its key members in
    // another order (as the replication writes PRODFILI), is still this
    // record's history; reading changes no audit row.
    void olderAuditRowsRead()
    {
        {
            // The inner block ends the query and the handle before snapshotAudit opens a
            // connection under the same name.
            QSqlDatabase db = m_fx->openDatabase(QStringLiteral("check"));
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO CTBAUDITORIA (DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE,"
                                             " DSVALANT, DSVALNOV) VALUES (?, ?, ?, ?, ?, ?, ?)")));
            // The values stand in the order of the column list above, as they are bound by
            // position. The before image is a null string, as this row records an insertion, and
            // the key text names CDFILIAL first while the request below sends CDPRODUTO first.
            const QVariantList values{QStringLiteral("2025-03-04T12:00:00.000Z"), QStringLiteral("carla"),
                                      QStringLiteral("PRODFILI"), QStringLiteral("I"),
                                      QStringLiteral("{\"CDFILIAL\":\"0007\",\"CDPRODUTO\":\"0000000042\"}"),
                                      QVariant(QMetaType::fromType<QString>()),
                                      QStringLiteral("{\"CDCTBLENTRPF\":\"113010003\",\"CDCTBLSAIDPF\":null}")};
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // Taken after the insert and before the request, so a difference at the end can come only
        // from reading the history.
        const QString audit = snapshotAudit();
        DataPacket key{{{QStringLiteral("CDPRODUTO"), FieldType::String, 10}, {QStringLiteral("CDFILIAL"), FieldType::String, 4}},
                       {{QStringLiteral("0000000042"), QStringLiteral("0007")}}};
        const QCborMap r = history(*m_admin, QStringLiteral("cdsProdFili"), key);
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        const DataPacket h = packetFromCbor(r.value(QStringLiteral("result")));
        // The after image has two members, but CDCTBLSAIDPF is null and had no earlier value,
        // which leaves the one row for CDCTBLENTRPF.
        QCOMPARE(h.rows.size(), 1); // the empty account was no change
        const Change c = changeAt(h, 0);
        QCOMPARE(c.login, QStringLiteral("carla"));
        QCOMPARE(c.operation, QStringLiteral("Inclusão"));
        QCOMPARE(c.title, QStringLiteral("Entrada"));
        QCOMPARE(c.before, QString());
        QCOMPARE(c.after, QStringLiteral("113010003"));
        QCOMPARE(c.picture, 2);
        QCOMPARE(snapshotAudit(), audit);
    }

    // Requests the server refuses, each with its text; the connection stays usable.
    void refused_data()
    {
        QTest::addColumn<QCborArray>("args");
        QTest::addColumn<QString>("error");
        const QCborValue supplier = packetToCbor({{{QStringLiteral("NRINSJURFORN"), FieldType::String, 20}},
                                                  {{QStringLiteral("12345678000195")}}});
        QTest::newRow("unknown dataset") << QCborArray({"cdsNaoExiste", supplier})
                                         << "Conjunto de dados sem histórico de alterações: cdsNaoExiste.";
        QTest::newRow("dataset never saved") << QCborArray({"cdsFilialDestino", supplier})
                                             << "Conjunto de dados sem histórico de alterações: cdsFilialDestino.";
        QTest::newRow("the history itself") << QCborArray({"cdsHistorico", supplier})
                                            << "Conjunto de dados sem histórico de alterações: cdsHistorico.";
        QTest::newRow("key column missing")
            << QCborArray({"cdsFornecedor", packetToCbor({{{QStringLiteral("NMRAZSOCFORN"), FieldType::String, 40}}, {{QStringLiteral("x")}}})})
            << "A chave do registro de cdsFornecedor não traz a coluna NRINSJURFORN.";
        QTest::newRow("key of another type")
            << QCborArray({"cdsFornecedor", packetToCbor({{{QStringLiteral("NRINSJURFORN"), FieldType::Integer, 0}}, {{qint64(1)}}})})
            << "Tipo inválido para a coluna NRINSJURFORN: esperado string.";
        QTest::newRow("two rows")
            << QCborArray({"cdsFornecedor", packetToCbor({{{QStringLiteral("NRINSJURFORN"), FieldType::String, 20}},
                                                           {{QStringLiteral("1")}, {QStringLiteral("2")}}})})
            << "A chave do registro deve vir em uma única linha.";
        QTest::newRow("text for the key") << QCborArray({"cdsFornecedor", "12345678000195"})
                                          << "Argumentos inválidos para GetHistorico: o argumento 2 deve ser um pacote de dados.";
        // 16 bytes of cell for each 2-byte row: beyond 3 times the frame.
        DataPacket nulls{{{QStringLiteral("NRINSJURFORN"), FieldType::String, 20}}, {}};
        nulls.rows.fill(Row{QVariant()}, 100'000);
        QTest::newRow("a key of 100,000 rows of one null") << QCborArray({"cdsFornecedor", packetToCbor(nulls)})
                                                           << "Argumentos inválidos para GetHistorico: os dados recebidos ocupariam "
                                                              "memória demais no servidor para o tamanho da mensagem; envie-os em "
                                                              "partes menores.";
    }
    void refused()
    {
        QFETCH(QCborArray, args);
        QFETCH(QString, error);
        const QCborMap r = m_admin->call(QStringLiteral("GetHistorico"), args);
        QVERIFY(!RawClient::ok(r));
        QCOMPARE(RawClient::error(r), error);
        QVERIFY(RawClient::ok(m_admin->call(QStringLiteral("GetParamCtbl"))));
    }

    // Reading needs no maintenance right, only a login to the parameters'
    // module: an operator of a group without the right reads it; the module of
    // the replication dialog does not serve it.
    void whoMayRead()
    {
        auto bruno = login(QStringLiteral("bruno"), kPassword);
        QVERIFY(bruno);
        // The save must be refused; the history read next then shows that it left no row.
        QVERIFY(!save(*bruno, QStringLiteral("cdsFornecedor"), 1, QStringLiteral("CDCONTCTBL"), QStringLiteral("211010001")).isEmpty());
        const DataPacket h = historyOf(*bruno, QStringLiteral("cdsFornecedor"), 1);
        // These rows come from historyAfterTwoSaves. The newest is still ana's, not bruno's.
        QVERIFY(h.rows.size() >= 2);
        QCOMPARE(changeAt(h, 0).login, QStringLiteral("ana"));

        // The same account as m_admin with another module, so the refusal below is due to the
        // module and not to the user's rights.
        auto other = login(m_fx->login(), m_fx->password(), QStringLiteral("Ger02901.rdmContaAutomatica"));
        QVERIFY(other);
        // The key is read through m_admin, so that after its hello the other connection is asked
        // for nothing but the history.
        const QCborMap r = history(*other, QStringLiteral("cdsFornecedor"), keyOf(QStringLiteral("cdsFornecedor"), get(*m_admin, QStringLiteral("GetFornecedor")), 1));
        QCOMPARE(RawClient::error(r), QStringLiteral("Método desconhecido: GetHistorico"));
    }
};

// Runs on a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestServerHistorico)
#include "tst_server_historico.moc"

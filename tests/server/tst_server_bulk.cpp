// The bulk tools' preview, confirmed write and undo against a real server on
// the demo database: the preview writes nothing and shows per row what the
// run would do; the confirmed write stores exactly that, or nothing when
// another connection changed a row meanwhile; every run is recorded with its
// audit rows, and the operator's last run of a tool is undone from them, the
// rows byte-equal to before, the undo audited, refused when a row changed since.

#include "rawclient.h"
#include "support/serverfixture.h"

#include "protocol/codec.h"
#include "protocol/simulacao.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

using namespace proto;
namespace sim = proto::simulacao;

namespace {

const QString kParam = QStringLiteral("Ger02900.rdmParamContabil");
const QString kAuto = QStringLiteral("Ger02901.rdmContaAutomatica");
const QString kStale = QStringLiteral("Os registros mudaram desde a simulação: nada foi gravado. Simule novamente"
                                      " para ver o que a execução fará agora.");
const QString kFirst = QStringLiteral("0100100001"), kLast = QStringLiteral("0100100003");

QCborArray texts(const QStringList &args)
{
    QCborArray a;
    for (const QString &s : args)
        a << s;
    return a;
}

// AlteraContasFilial's arguments: CMV typed, the other six replicated from the origin.
QCborArray altera(const QString &dest, const QString &origin, const QString &cmv)
{
    QCborArray a = texts({dest, origin, kFirst, kLast});
    for (int i = 0; i < 7; ++i)
        a << (i == 4 ? cmv : QString()) << (i == 4 ? QStringLiteral("A") : QStringLiteral("R"));
    return a;
}

QCborArray upDate(const QString &branch, const QString &entrada, const QString &cmv)
{
    return texts({entrada, "", "", "", branch, kFirst, kLast, cmv, "", "", "produto"});
}

} // namespace

class TestServerBulk : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> m_fx;
    std::unique_ptr<RawClient> m_param, m_auto;

    std::unique_ptr<RawClient> login(const QString &user, const QString &password, const QString &module)
    {
        auto c = std::make_unique<RawClient>();
        if (!c->connectTo(m_fx->host(), m_fx->port()) || !RawClient::ok(c->hello(user, password, module)))
            return nullptr;
        return c;
    }

    bool run(const QString &sql)
    {
        QSqlDatabase d = m_fx->openDatabase(QStringLiteral("other"));
        QSqlQuery q(d);
        return q.exec(sql);
    }

    QString one(const QString &sql)
    {
        QSqlDatabase d = m_fx->openDatabase(QStringLiteral("other"));
        QSqlQuery q(d);
        return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

    // Every row of a table as text, for "byte-equal" and "nothing changed" checks.
    QString snapshot(const QString &table)
    {
        QSqlDatabase d = m_fx->openDatabase(QStringLiteral("other"));
        QSqlQuery q(d);
        q.exec(QStringLiteral("SELECT * FROM ") + table);
        QStringList rows;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
            rows << cells.join(QLatin1Char('|'));
        }
        rows.sort();
        return rows.join(QLatin1Char('\n'));
    }

    int audits() { return one(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")).toInt(); }
    int runs() { return one(QStringLiteral("SELECT COUNT(*) FROM CTBEXECUCAO")).toInt(); }

    // The preview's rows as "branch | code | name | outcome | changes", and its fingerprint.
    QStringList preview(RawClient &c, const QString &method, QCborArray args, QString *fingerprint)
    {
        args << QString();
        const QCborMap r = c.call(QStringLiteral("Simula") + method, args);
        if (!RawClient::ok(r))
            return {QStringLiteral("erro: ") + RawClient::error(r)};
        *fingerprint = r.value(QStringLiteral("args")).toArray().last().toString();
        QStringList out;
        for (const Row &row : packetFromCbor(r.value(QStringLiteral("result"))).rows)
            out << QStringLiteral("%1 | %2 | %3 | %4 | %5").arg(row.value(sim::Branch).toString(), row.value(sim::Code).toString(),
                                                                row.value(sim::Name).toString(), row.value(sim::Outcome).toString(),
                                                                row.value(sim::Changes).toString());
        return out;
    }

    QCborMap confirm(RawClient &c, const QString &method, QCborArray args, const QString &fingerprint)
    {
        args << fingerprint;
        return c.call(QStringLiteral("Confirma") + method, args);
    }

private slots:
    void initTestCase()
    {
        m_fx = std::make_unique<ServerFixture>();
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
        m_param = login(m_fx->login(), m_fx->password(), kParam);
        m_auto = login(m_fx->login(), m_fx->password(), kAuto);
        QVERIFY(m_param && m_auto);
    }

    void cleanupTestCase()
    {
        m_param.reset();
        m_auto.reset();
        m_fx.reset();
    }

    // The preview reads only; it shows each row of the run with its accounts
    // before and after, and the counts per branch; confirming stores exactly
    // that as one run, after which the same preview finds nothing to change.
    void previewThenConfirm()
    {
        const QString before = snapshot(QStringLiteral("PRODFILI"));
        const int auditsBefore = audits(), runsBefore = runs();
        QString fp;
        const QStringList shown = preview(*m_auto, QStringLiteral("AlteraContasFilial"), altera("0002,0010", "0001", "511010009"), &fp);
        QCOMPARE(shown, (QStringList{
            "0002 | 0100100001 | Chapa de Aço Carbono 2mm | novo | Entrada: (vazio) → 1.1.3.01.0002; Saída: (vazio) → 4.1.1.01.0002;"
            " Custo Produção: (vazio) → 5.1.1.01.0002; CMV: (vazio) → 5.1.1.01.0009; Ajuste: (vazio) → 5.1.1.01.0003;"
            " Implantação: (vazio) → 5.1.1.01.0004",
            "0002 | 0100100002 | Barra de Alumínio 1 pol | novo | CMV: (vazio) → 5.1.1.01.0009",
            "0002 | 0100100003 | " + one("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = '0100100003'")
                + " | novo | CMV: (vazio) → 5.1.1.01.0009",
            "0010 | 0100100001 | Chapa de Aço Carbono 2mm | alterado | CMV: 5.1.1.01.0001 → 5.1.1.01.0009",
            "0010 | 0100100002 | Barra de Alumínio 1 pol | novo | CMV: (vazio) → 5.1.1.01.0009",
            "0010 | 0100100003 | " + one("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = '0100100003'")
                + " | novo | CMV: (vazio) → 5.1.1.01.0009"}));
        QCOMPARE(fp.size(), 64);
        QCOMPARE(snapshot(QStringLiteral("PRODFILI")), before);
        QCOMPARE(audits(), auditsBefore);

        const QCborMap r = m_auto->call(QStringLiteral("SimulaAlteraContasFilial"), [&] {
            QCborArray a = altera("0002,0010", "0001", "511010009");
            a << QString();
            return a;
        }());
        QCOMPARE(sim::countsPerBranch(packetFromCbor(r.value(QStringLiteral("result")))),
                 (QStringList{"Filial 0002: 3 novo(s), 0 alterado(s), 0 sem alteração, 0 removido(s)",
                              "Filial 0010: 2 novo(s), 1 alterado(s), 0 sem alteração, 0 removido(s)"}));

        const QCborMap w = confirm(*m_auto, QStringLiteral("AlteraContasFilial"), altera("0002,0010", "0001", "511010009"), fp);
        QVERIFY2(RawClient::ok(w), qPrintable(RawClient::error(w)));
        QCOMPARE(one("SELECT CDCTBLPRACPF FROM PRODFILI WHERE CDFILIAL = '0010' AND CDPRODUTO = '0000000003'"),
                 QStringLiteral("511010009"));
        QCOMPARE(one("SELECT CDCTBLENTRPF FROM PRODFILI WHERE CDFILIAL = '0002' AND CDPRODUTO = '0000000003'"),
                 QStringLiteral("113010002"));
        // One run, its six audit rows under one number range, time and operator.
        QCOMPARE(audits(), auditsBefore + 6);
        QCOMPARE(runs(), runsBefore + 1);
        QCOMPARE(one("SELECT NMFERRAMENTA || '|' || CDOPERADOR || '|' || QTREGISTROS || '|' || IDDESFEITA FROM CTBEXECUCAO"
                     " ORDER BY NREXECUCAO DESC LIMIT 1"),
                 QStringLiteral("CADASTRAMENTO|%1|6|N").arg(m_fx->login()));
        QCOMPARE(one("SELECT COUNT(*) FROM CTBAUDITORIA A JOIN CTBEXECUCAO E ON A.NRAUDITORIA BETWEEN E.NRAUDITINI AND"
                     " E.NRAUDITFIM AND A.DTHORA = E.DTHORA WHERE E.NREXECUCAO = (SELECT MAX(NREXECUCAO) FROM CTBEXECUCAO)"),
                 QStringLiteral("6"));

        QString again;
        const QStringList after = preview(*m_auto, QStringLiteral("AlteraContasFilial"), altera("0002,0010", "0001", "511010009"), &again);
        QCOMPARE(after.size(), 6);
        QCOMPARE(after.filter(QStringLiteral("| sem alteração |")).size(), 6);
    }

    // A row changed by another connection after the preview: the confirmed
    // write is refused, nothing is stored and no run is recorded; a new
    // preview shows the change and confirms.
    void staleConfirmRefused_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborArray>("args");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("change");
        QTest::newRow("product mode, a target row changed")
            << kAuto << "UpDateProdFili" << upDate("0001", "113010001", "511010001") << "PRODFILI"
            << "UPDATE PRODFILI SET CDCTBLSAIDPF = '411010001' WHERE CDFILIAL = '0001' AND CDPRODUTO = '0000000003'";
        QTest::newRow("per account, the origin changed")
            << kAuto << "AlteraContasFilial" << altera("0011", "0001", "511010002") << "PRODFILI"
            << "UPDATE PRODFILI SET CDCTBLENTRPF = '113010003' WHERE CDFILIAL = '0001' AND CDPRODUTO = '0000000003'";
        QTest::newRow("payable types, a destination row added")
            << kParam << "SetCadAutTipoConta" << texts({"0001", "0003"}) << "TIPOCTPAGARFIL"
            << "INSERT INTO TIPOCTPAGARFIL (CDFILIAL, CDTPCTPAGAR, CDCONTCTBL) VALUES ('0003', '000004', '521020002')";
    }

    void staleConfirmRefused()
    {
        QFETCH(QString, module);
        QFETCH(QString, method);
        QFETCH(QCborArray, args);
        QFETCH(QString, table);
        QFETCH(QString, change);
        RawClient &c = module == kAuto ? *m_auto : *m_param;
        QString fp;
        const QStringList shown = preview(c, method, args, &fp);
        QVERIFY2(!shown.isEmpty() && !shown.first().startsWith(QStringLiteral("erro")), qPrintable(shown.join('\n')));
        QVERIFY(run(change));
        const QString before = snapshot(table);
        const int auditsBefore = audits(), runsBefore = runs();
        const QCborMap r = confirm(c, method, args, fp);
        QCOMPARE(RawClient::error(r), kStale);
        QCOMPARE(snapshot(table), before);
        QCOMPARE(audits(), auditsBefore);
        QCOMPARE(runs(), runsBefore);
        QVERIFY(preview(c, method, args, &fp) != shown);
        const QCborMap ok = confirm(c, method, args, fp);
        QVERIFY2(RawClient::ok(ok), qPrintable(RawClient::error(ok)));
    }

    // The last run of each tool is undone from its audit rows: inserted rows
    // removed, changed values and removed rows restored, byte-equal; the undo
    // is a run of its own with its audit rows; a second undo is refused.
    void undoLastRun_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QCborArray>("args");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("caption");
        // Inserts for 0003, changes and removes for 0010 (the origin has no row for two products).
        QTest::newRow("automatic registration") << kAuto << "AlteraContasFilial" << altera("0003,0010", "0002", "511010004")
                                                << "PRODFILI" << "GetUltimaExecucao" << "DesfazUltimaExecucao"
                                                << "cadastramento automático";
        QTest::newRow("clearing a range") << kAuto << "UpDateProdFili" << upDate("0010", "", "") << "PRODFILI"
                                          << "GetUltimaExecucao" << "DesfazUltimaExecucao" << "cadastramento automático";
        QTest::newRow("payable types") << kParam << "SetCadAutTipoConta" << texts({"0002", "T"}) << "TIPOCTPAGARFIL"
                                       << "GetUltimaExecTipoConta" << "DesfazCadAutTipoConta"
                                       << "replicação de tipo de conta a pagar";
    }

    void undoLastRun()
    {
        QFETCH(QString, module);
        QFETCH(QString, method);
        QFETCH(QCborArray, args);
        QFETCH(QString, table);
        QFETCH(QString, last);
        QFETCH(QString, undo);
        QFETCH(QString, caption);
        RawClient &c = module == kAuto ? *m_auto : *m_param;
        const QString before = snapshot(table);
        QCborMap r = c.call(method, args);
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        QVERIFY(snapshot(table) != before);
        const QString number = one("SELECT MAX(NREXECUCAO) FROM CTBEXECUCAO");
        const QString rows = one("SELECT QTREGISTROS FROM CTBEXECUCAO WHERE NREXECUCAO = " + number);
        const QString lastText = c.call(last).value(QStringLiteral("result")).toString();
        QVERIFY2(lastText.startsWith(QStringLiteral("Execução nº %1 de ").arg(number))
                     && lastText.endsWith(QStringLiteral(" (UTC), %1 registro(s)").arg(rows)),
                 qPrintable(lastText));
        const int auditsBefore = audits();

        r = c.call(undo);
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        QCOMPARE(r.value(QStringLiteral("result")).toString(),
                 QStringLiteral("Execução nº %1 desfeita: %2 registro(s) restaurado(s).").arg(number, rows));
        QCOMPARE(snapshot(table), before);
        QCOMPARE(audits(), auditsBefore + rows.toInt());
        QCOMPARE(one("SELECT IDDESFEITA FROM CTBEXECUCAO WHERE NREXECUCAO = " + number), QStringLiteral("S"));
        QCOMPARE(one("SELECT QTREGISTROS || '|' || CDOPERADOR FROM CTBEXECUCAO WHERE NREXECDESFEITA = " + number),
                 rows + QLatin1Char('|') + m_fx->login());
        QCOMPARE(c.call(last).value(QStringLiteral("result")).toString(), QString());
        QCOMPARE(RawClient::error(c.call(undo)),
                 QStringLiteral("A última execução de %1 (nº %2) já foi desfeita.").arg(caption, number));
        QCOMPARE(snapshot(table), before);
    }

    // A row of the run changed by another connection since: the undo is
    // refused with the rows listed, and nothing is written.
    void undoRefusedWhenRowsChanged()
    {
        QCborMap r = m_auto->call(QStringLiteral("UpDateProdFili"), upDate("0004", "113010003", ""));
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        const QString number = one("SELECT MAX(NREXECUCAO) FROM CTBEXECUCAO");
        QVERIFY(run("UPDATE PRODFILI SET CDCTBLENTRPF = '113010001' WHERE CDFILIAL = '0004' AND CDPRODUTO = '0000000004'"));
        const QString before = snapshot(QStringLiteral("PRODFILI"));
        const int auditsBefore = audits(), runsBefore = runs();
        r = m_auto->call(QStringLiteral("DesfazUltimaExecucao"));
        QCOMPARE(RawClient::error(r), QStringLiteral("A execução nº %1 não foi desfeita: 1 registro(s) mudaram depois dela"
                                                     " (Filial 0004 / Produto 0000000004). Nada foi alterado.").arg(number));
        QCOMPARE(snapshot(QStringLiteral("PRODFILI")), before);
        QCOMPARE(audits(), auditsBefore);
        QCOMPARE(runs(), runsBefore);
    }

    // Another operator's run is not this one's to undo, and undoing needs the right.
    void undoIsTheOperatorsOwn()
    {
        QVERIFY2(m_fx->addOperator(QStringLiteral("contabil2"), QStringLiteral("01"), false, QStringLiteral("Senha-Contabil-2")),
                 qPrintable(m_fx->errorString()));
        auto other = login(QStringLiteral("contabil2"), QStringLiteral("Senha-Contabil-2"), kParam);
        QVERIFY(other);
        QCOMPARE(RawClient::error(other->call(QStringLiteral("DesfazCadAutTipoConta"))),
                 QStringLiteral("Não há execução de replicação de tipo de conta a pagar sua para desfazer."));
        QVERIFY2(m_fx->addOperator(QStringLiteral("compras"), QStringLiteral("04"), false, QStringLiteral("Senha-Compras-7")),
                 qPrintable(m_fx->errorString()));
        auto buyer = login(QStringLiteral("compras"), QStringLiteral("Senha-Compras-7"), kParam);
        QVERIFY(buyer);
        QCOMPARE(RawClient::error(buyer->call(QStringLiteral("DesfazCadAutTipoConta"))),
                 QStringLiteral("Operador sem permissão para alterar a integração contábil."));
    }
};

QTEST_MAIN(TestServerBulk)
#include "tst_server_bulk.moc"

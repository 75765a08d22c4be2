// GetParamCtbl/SetParamCtbl and GetGrupOper/SetGrupOper against a real server:
// stored rows, audit rows, stale rows, refused columns and the right to write.

#include "rawclient.h"
#include "support/serverfixture.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/shownvalue.h"

#include <QSqlQuery>
#include <QtTest>
#include <limits>
#include <memory>

using namespace proto;

namespace {

// Compared as a whole with the server's reply, so a change of wording on the server breaks the
// tests that expect it. It answers both a save from outdated values and a repeated insert of the
// global row.
const QString kStale = QStringLiteral("O registro foi alterado por outro usuário. Atualize os dados e tente novamente.");
const QString kNoRight = QStringLiteral("Operador sem permissão para alterar a integração contábil.");
// Used as an ordinary accepted value of DTINTCTBFAI: setParamCtblRoundTrip saves it and
// refusedDeltas lists it among the values that must be stored.
constexpr double kPlaceholderDate = 0.0020898641588296763;

// A delta changing the given columns of one row of a packet.
Delta modify(const DataPacket &p, int row, const QVariantMap &changes)
{
    // The delta takes over the packet's field list, so the positions in its rows mean the same
    // columns as in the packet.
    Delta d{p.fields, {}};
    // Starts as a copy of the row read, so a column not named in changes has the same old and new
    // value.
    Row now = p.rows.at(row);
    // Each key must be a column of the packet, because the position found for it is used without a
    // check.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        now[p.indexOf(it.key())] = it.value();
    // The old values are the row as the client read it. The stale row test depends on this: the
    // packet may be outdated by the time the delta is sent.
    d.rows << DeltaRow{RowStatus::Modified, p.rows.at(row), now};
    return d;
}

} // namespace

class TestServerParams : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> m_fx;
    // The administrator's connection, opened once and shared by the tests. It is declared after
    // the fixture, so it is also destroyed before it.
    std::unique_ptr<RawClient> m_admin;

    // Returns null when either the connection or the hello fails, and does not send the hello
    // without a connection. Callers have to check the result before using it.
    std::unique_ptr<RawClient> login(const QString &user, const QString &password)
    {
        auto c = std::make_unique<RawClient>();
        if (!c->connectTo(m_fx->host(), m_fx->port()) || !RawClient::ok(c->hello(user, password)))
            return nullptr;
        return c;
    }

    // Reads a packet through the server. A refused call does not fail the test here: it is logged,
    // and the packet is decoded from a reply that reports an error, so the caller's own checks
    // have to catch it.
    DataPacket get(RawClient &c, const QString &method)
    {
        const QCborMap r = c.call(method);
        if (!RawClient::ok(r))
            qWarning("%s: %s", qPrintable(method), qPrintable(RawClient::error(r)));
        return packetFromCbor(r.value(QStringLiteral("result")));
    }

    // Returns the raw reply instead of checking it, because some tests expect success and others
    // an exact error text.
    QCborMap set(RawClient &c, const QString &method, const Delta &d)
    {
        // The delta is the method's one argument, hence the array of one element.
        return c.call(method, QCborArray({deltaToCbor(d)}));
    }

    // Reads the first column of the first row straight from the database, so a saved value is
    // checked without trusting what the server reads back. With ORDER BY NRAUDITORIA DESC that is
    // the newest audit row.
    QVariant stored(const QString &sql)
    {
        QSqlDatabase db = m_fx->openDatabase(QStringLiteral("check"));
        QSqlQuery q(db);
        // Failed SQL and an empty result give the same marker text, which shows up in the failure
        // message of a text comparison but turns into 0 in toInt().
        if (!q.exec(sql) || !q.next())
            return QStringLiteral("<no row>");
        return q.value(0);
    }

    // Tests compare this count before and after a call, since earlier tests leave audit rows of
    // their own. A failing query also counts as 0.
    int auditCount() { return stored(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")).toInt(); }

private slots:
    void initTestCase()
    {
        m_fx = std::make_unique<ServerFixture>();
        // A failure in initTestCase makes Qt Test skip the test slots, so they can use m_fx and
        // m_admin without a null check.
        QVERIFY2(m_fx->isReady(), qPrintable(m_fx->errorString()));
        m_admin = login(m_fx->login(), m_fx->password());
        QVERIFY(m_admin);
    }

    void cleanupTestCase()
    {
        // The client goes first, while the server it is connected to still exists.
        m_admin.reset();
        m_fx.reset();
    }

    void getParamCtblFollowsCatalogue()
    {
        const DataPacket p = get(*m_admin, QStringLiteral("GetParamCtbl"));
        // Compares the full field list, so a column in a different order fails as well as a
        // missing one.
        QCOMPARE(p.fields, catalogue::find(QStringLiteral("cdsParamCtbl"))->packetFields());
        QCOMPARE(p.rows.size(), 1);
        QCOMPARE(p.rows.at(0).at(p.indexOf(QStringLiteral("NRPARAMCTBL"))).toString(), QStringLiteral("1"));
        // This is the value the database starts with. The test has to run before
        // setParamCtblRoundTrip, which replaces it with 211010002.
        QCOMPARE(p.rows.at(0).at(p.indexOf(QStringLiteral("CDCONTFORN"))).toString(), QStringLiteral("211010001"));
    }

    void setParamCtblRoundTrip()
    {
        const DataPacket before = get(*m_admin, QStringLiteral("GetParamCtbl"));
        const int audits = auditCount();
        // Three kinds of value in one save: a plain account, a single space that must be neither
        // trimmed nor turned into NULL, and a fractional date number.
        const Delta d = modify(before, 0, {{QStringLiteral("CDCONTFORN"), QStringLiteral("211010002")},
                                           {QStringLiteral("CDCONTCLIE"), QStringLiteral(" ")},
                                           {QStringLiteral("DTINTCTBFAI"), kPlaceholderDate}});
        const QCborMap r = set(*m_admin, QStringLiteral("SetParamCtbl"), d);
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        // A successful save answers with a null result, so the client has to read the row again to
        // see what was stored.
        QVERIFY(r.value(QStringLiteral("result")).isNull());

        QCOMPARE(stored(QStringLiteral("SELECT CDCONTFORN FROM PARAMCTBL")).toString(), QStringLiteral("211010002"));
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTCLIE FROM PARAMCTBL")).toString(), QStringLiteral(" "));
        QCOMPARE(stored(QStringLiteral("SELECT DTINTCTBFAI FROM PARAMCTBL")).toDouble(), kPlaceholderDate);
        const DataPacket after = get(*m_admin, QStringLiteral("GetParamCtbl"));
        // Compares the whole row, which also proves that the columns left out of the change kept
        // their values.
        QCOMPARE(after.rows.at(0), d.rows.at(0).newValues);

        // One changed row gives one audit row, even though three columns changed.
        QCOMPARE(auditCount(), audits + 1);
        // The four audit columns are joined into one text to check them together: operator, table,
        // operation and the key as JSON. A modified row is recorded with the letter A.
        QCOMPARE(stored(QStringLiteral("SELECT CDOPERADOR || '|' || NMTABELA || '|' || IDOPERACAO || '|' || DSCHAVE"
                                       " FROM CTBAUDITORIA ORDER BY NRAUDITORIA DESC")).toString(),
                 QStringLiteral("admin|PARAMCTBL|A|{\"NRPARAMCTBL\":\"1\"}"));
        const QString oldValues = stored(QStringLiteral("SELECT DSVALANT FROM CTBAUDITORIA ORDER BY NRAUDITORIA DESC")).toString();
        // The audit row keeps the value from before the save, 211010001, and not the new
        // 211010002.
        QVERIFY2(oldValues.contains(QStringLiteral("\"CDCONTFORN\":\"211010001\"")), qPrintable(oldValues));
        QVERIFY2(!oldValues.contains(QStringLiteral("DTINTCTBBCO")), "unchanged columns are not audited");
    }

    // Two clients read the row; the second save starts from values that are gone.
    void staleRowRefused()
    {
        // A second connection with the same login, so the refusal has to come from the changed
        // values and not from a difference between operators.
        auto other = login(m_fx->login(), m_fx->password());
        QVERIFY(other);
        // Both packets must be read before either save; otherwise the second one would already
        // hold the new value and nothing would be stale.
        const DataPacket seen = get(*m_admin, QStringLiteral("GetParamCtbl"));
        const DataPacket seenByOther = get(*other, QStringLiteral("GetParamCtbl"));
        QVERIFY(RawClient::ok(set(*other, QStringLiteral("SetParamCtbl"),
                                  modify(seenByOther, 0, {{QStringLiteral("CDCONTDIFE"), QStringLiteral("411010003")}}))));
        // Counted after the other client's save, which writes an audit row itself. Counted
        // earlier, the final comparison would be off by one.
        const int audits = auditCount();
        // One column conflicts with the other client's save and the other, CDCONTDITEN, was not
        // touched by it. The row has to be refused as a whole.
        const QCborMap r = set(*m_admin, QStringLiteral("SetParamCtbl"),
                               modify(seen, 0, {{QStringLiteral("CDCONTDIFE"), QStringLiteral("411010001")},
                                                {QStringLiteral("CDCONTDITEN"), QStringLiteral("411010001")}}));
        QCOMPARE(RawClient::error(r), kStale);
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTDIFE FROM PARAMCTBL")).toString(), QStringLiteral("411010003"));
        // The column without a conflict must keep its old value too, which rules out a partial
        // save.
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTDITEN FROM PARAMCTBL")).toString(), QStringLiteral("411020002"));
        QCOMPARE(auditCount(), audits);
    }

    void refusedDeltas_data()
    {
        QTest::addColumn<QString>("getMethod");
        QTest::addColumn<QString>("setMethod");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("global row key") << "GetParamCtbl" << "SetParamCtbl" << "NRPARAMCTBL" << QVariant(QStringLiteral("2"))
                                        << "Não é permitido alterar a chave do registro (NRPARAMCTBL).";
        QTest::newRow("group description") << "GetGrupOper" << "SetGrupOper" << "DSGRUPOPER"
                                           << QVariant(QStringLiteral("Outro nome"))
                                           << "A coluna DSGRUPOPER não pode ser alterada.";
        QTest::newRow("group code") << "GetGrupOper" << "SetGrupOper" << "CDGRUPOPER" << QVariant(QStringLiteral("99"))
                                    << "Não é permitido alterar a chave do registro (CDGRUPOPER).";
        QTest::newRow("account too long") << "GetParamCtbl" << "SetParamCtbl" << "CDCONTFORN"
                                          << QVariant(QStringLiteral("1234567890123456789012"))
                                          << "Valor grande demais para a coluna CDCONTFORN (máximo de 20 caracteres).";
        QTest::newRow("SQL text in a value is only a value") << "GetParamCtbl" << "SetParamCtbl" << "CDREFLOTECTBL"
                                                             << QVariant(QStringLiteral("'; DROP TABLE X;--")) << QString();
        // What the editor's checks refuse as a value is typed, refused again
        // by the server for a client that speaks the protocol on its own.
        QTest::newRow("account not in the chart") << "GetParamCtbl" << "SetParamCtbl" << "CDCONTFORN"
                                                  << QVariant(QStringLiteral("999999999"))
                                                  << "Conta contábil não cadastrada no último nível: \"999999999\" "
                                                     "(campo \"Fornecedor\", linha 1 de \"Padrão\"). Nada foi gravado.";
        QTest::newRow("account not of the last level") << "GetParamCtbl" << "SetParamCtbl" << "CDCONTFORN"
                                                       << QVariant(QStringLiteral("21101"))
                                                       << "Conta contábil não cadastrada no último nível: \"21101\" "
                                                          "(campo \"Fornecedor\", linha 1 de \"Padrão\"). Nada foi gravado.";
        QTest::newRow("account of the last level") << "GetParamCtbl" << "SetParamCtbl" << "CDCONTFORN"
                                                   << QVariant(QStringLiteral("211010002")) << QString();
        QTest::newRow("account left blank") << "GetParamCtbl" << "SetParamCtbl" << "CDCONTFORN" << QVariant(QStringLiteral(" "))
                                            << QString();
        QTest::newRow("flag of another letter") << "GetParamCtbl" << "SetParamCtbl" << "IDTPGERACAOCONT"
                                                << QVariant(QStringLiteral("Z"))
                                                << "Valor inválido \"Z\" (campo \"Contabilização\", linha 1 de \"Padrão\"): "
                                                   "deve ser uma das letras O, L. Nada foi gravado.";
        QTest::newRow("flag S or N") << "GetTipoOper" << "SetTipoOper" << "IDCONTABOPER" << QVariant(QStringLiteral("s"))
                                     << "Valor inválido \"s\" (campo \"Contabilizar\", linha 1 de \"Tipo de Operação\"): "
                                        "deve ser uma das letras S, N. Nada foi gravado.";
        QTest::newRow("history not registered") << "GetTipoOper" << "SetTipoOper" << "CDHISTPADR"
                                                << QVariant(QStringLiteral("9999"))
                                                << "Histórico padrão não cadastrado: \"9999\" (campo \"Histórico Padrão\", "
                                                   "linha 1 de \"Tipo de Operação\"). Nada foi gravado.";
        // Numbers one engine stores and the other reads back as 0 or NULL, and
        // dates no calendar of the system shows: refused, the row untouched.
        const QString notFinite = QStringLiteral("Valor inválido para a coluna DTINTCTBFAI: o número não é finito.");
        const QString outOfRange = QStringLiteral("Data fora do intervalo permitido para a coluna DTINTCTBFAI: "
                                                  "deve estar entre 01/01/1800 e 31/12/9999.");
        QTest::newRow("date NaN") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI"
                                  << QVariant(std::numeric_limits<double>::quiet_NaN()) << notFinite;
        QTest::newRow("date +infinity") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI"
                                        << QVariant(std::numeric_limits<double>::infinity()) << notFinite;
        QTest::newRow("date -infinity") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI"
                                        << QVariant(-std::numeric_limits<double>::infinity()) << notFinite;
        QTest::newRow("date in 1799") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI" << QVariant(-36523.5) << outOfRange;
        QTest::newRow("date in 10000") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI" << QVariant(2958466.0) << outOfRange;
        QTest::newRow("date 1e300") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI" << QVariant(1e300) << outOfRange;
        QTest::newRow("date 1800-01-01 noon") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI" << QVariant(-36522.5) << QString();
        QTest::newRow("date 9999-12-31 noon") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI" << QVariant(2958465.5) << QString();
        QTest::newRow("placeholder date") << "GetParamCtbl" << "SetParamCtbl" << "DTINTCTBFAI" << QVariant(kPlaceholderDate)
                                          << QString();
    }

    void refusedDeltas()
    {
        QFETCH(QString, getMethod);
        QFETCH(QString, setMethod);
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        const DataPacket p = get(*m_admin, getMethod);
        QVERIFY(!p.rows.isEmpty());
        QVERIFY2(p.indexOf(column) >= 0, qPrintable(column));
        const int audits = auditCount();
        const QCborMap r = set(*m_admin, setMethod, modify(p, 0, {{column, value}}));
        if (error.isEmpty()) {
            QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
            QCOMPARE(get(*m_admin, getMethod).rows.at(0).at(p.indexOf(column)), value);
            return;
        }
        QCOMPARE(RawClient::error(r), error);
        QCOMPARE(get(*m_admin, getMethod), p);
        QCOMPARE(auditCount(), audits);
    }

    // The tax FECP and DIF accounts, the settlement types' history and the
    // stock record's overhead and movement histories are checked as every
    // other account and history: a delta whose last row holds an
    // unregistered code is refused whole (an earlier row's good change is not
    // stored either), the column and the row named. An inserted row has
    // every value checked.
    void accountsAndHistoriesOfEveryDataset_data()
    {
        QTest::addColumn<QString>("getMethod");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setMethod");
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("good");
        QTest::addColumn<bool>("insert"); // the packet has no row: one is inserted
        const QString account = QStringLiteral("112020001");
        const QString history = QStringLiteral("0004");
        QTest::newRow("tax FECP") << "GetImposto" << QStringList() << "SetImposto" << "cdsImposto" << "CDCCTBLATIVFECP"
                                  << account << false;
        QTest::newRow("tax DIF") << "GetImposto" << QStringList() << "SetImposto" << "cdsImposto" << "CDCCTBLPASSDEST"
                                 << account << false;
        QTest::newRow("legal person FECP") << "GetPessJuridica" << QStringList{"01"} << "SetPessJuridica"
                                           << "cdsPessJuridica" << "CDCCTBATIVIFFECP" << account << false;
        QTest::newRow("natural person DIF") << "GetPessFisica" << QStringList{"01"} << "SetPessFisica" << "cdsPessFisica"
                                            << "CDCCTBDESPIFDEST" << account << false;
        QTest::newRow("registration FECP, inserted") << "GetInscJuridica" << QStringList{"02"} << "SetInscJuridica"
                                                     << "cdsInscJuridica" << "CDCCTBPASSIFFECP" << account << true;
        QTest::newRow("others DIF, inserted") << "GetOutros" << QStringList{"02"} << "SetOutros" << "cdsOutros"
                                              << "CDCCTBPASSIFDEST" << account << true;
        QTest::newRow("operation type DIF") << "GetImpTipoOper" << QStringList{"01", "E"} << "SetImpTipoOper"
                                            << "cdsImpTipoOper" << "CDCCTBATIVTODEST" << account << false;
        QTest::newRow("settlement payables") << "GetTipoBaixaPag" << QStringList() << "SetTipoBaixaPag"
                                             << "cdsTipoBaixaPag" << "CDHISTPADR" << history << false;
        QTest::newRow("settlement receivables") << "GetTipoBaixaRec" << QStringList() << "SetTipoBaixaRec"
                                                << "cdsTipoBaixaRec" << "CDHISTPADR" << history << false;
        QTest::newRow("stock overhead") << "GetParamEstoque" << QStringList() << "SetParamEstoque" << "cdsParamEstoque"
                                        << "CDHISTPADRGGF" << history << false;
        QTest::newRow("stock overhead transfer") << "GetParamEstoque" << QStringList() << "SetParamEstoque"
                                                 << "cdsParamEstoque" << "CDHISTPADRTRANSGGF" << history << false;
        for (const char *column : {"CDHISTPADRETEST", "CDHISTPADRETPRO", "CDHISTPADSAIEST", "CDHISTPADRAJIMP"})
            QTest::newRow(column) << "GetParamEstoque" << QStringList() << "SetParamEstoque" << "cdsParamEstoque"
                                  << QString::fromLatin1(column) << history << false;
    }
    void accountsAndHistoriesOfEveryDataset()
    {
        QFETCH(QString, getMethod);
        QFETCH(QStringList, args);
        QFETCH(QString, setMethod);
        QFETCH(QString, dataset);
        QFETCH(QString, column);
        QFETCH(QString, good);
        QFETCH(bool, insert);
        QCborArray callArgs;
        for (const QString &a : args)
            callArgs << a;
        const QCborMap read = m_admin->call(getMethod, callArgs);
        QVERIFY2(RawClient::ok(read), qPrintable(RawClient::error(read)));
        const DataPacket p = packetFromCbor(read.value(QStringLiteral("result")));
        QVERIFY2(p.indexOf(column) >= 0, qPrintable(column));
        const bool history = good.size() == 4;
        const QString bad = history ? QStringLiteral("9876") : QStringLiteral("299999999");
        Delta d{p.fields, {}};
        if (insert) {
            QVERIFY(p.rows.isEmpty());
            Row fresh(p.fields.size());
            fresh[p.indexOf(QStringLiteral("CDIMPOSTO"))] = args.at(0);
            fresh[p.indexOf(QStringLiteral("IDTPIJURIMPO"))] = dataset == QLatin1String("cdsOutros") ? QStringLiteral("O")
                                                                                                      : QStringLiteral("I");
            fresh[p.indexOf(column)] = bad;
            d.rows << DeltaRow{RowStatus::Inserted, {}, fresh};
        } else {
            QVERIFY(!p.rows.isEmpty());
            const int last = int(p.rows.size()) - 1;
            for (int r = 0; r < last; ++r)
                d.rows << modify(p, r, {{column, good}}).rows;
            d.rows << modify(p, last, {{column, bad}}).rows;
        }
        // Named as the person knows them: the field's title, the page's caption.
        const catalogue::DatasetSpec *def = catalogue::find(dataset);
        QVERIFY(def && def->field(column));
        const catalogue::FieldSpec &f = *def->field(column);
        const QString where = QStringLiteral("(campo \"%1\", linha %2 de \"%3\")")
                                  .arg(f.label.isEmpty() ? catalogue::fieldTitle(f) : f.label)
                                  .arg(d.rows.size())
                                  .arg(def->page.isEmpty() ? def->name : def->page);
        const QString error = history ? QStringLiteral("Histórico padrão não cadastrado: \"%1\" %2. Nada foi gravado.").arg(bad, where)
                                      : QStringLiteral("Conta contábil não cadastrada no último nível: \"%1\" %2. Nada foi gravado.")
                                            .arg(bad, where);
        const int audits = auditCount();
        QCOMPARE(RawClient::error(set(*m_admin, setMethod, d)), error);
        QCOMPARE(packetFromCbor(m_admin->call(getMethod, callArgs).value(QStringLiteral("result"))), p);
        QCOMPARE(auditCount(), audits);
    }

    void unknownColumnRefused()
    {
        const DataPacket p = get(*m_admin, QStringLiteral("GetParamCtbl"));
        // Old and new values are equal here, so the refusal can come only from the field list
        // changed on the next line.
        Delta d = modify(p, 0, {});
        // Renames the second column in the delta's own field list; the values stay in place. The
        // server must look at the names it receives and not rely on positions.
        d.fields[1].name = QStringLiteral("CDSENHA");
        QCOMPARE(RawClient::error(set(*m_admin, QStringLiteral("SetParamCtbl"), d)),
                 QStringLiteral("Coluna desconhecida em cdsParamCtbl: CDSENHA."));
    }

    void rowsThePageMayNotCreateOrDelete()
    {
        const DataPacket groups = get(*m_admin, QStringLiteral("GetGrupOper"));
        Row fresh = groups.rows.at(0);
        // A code other than the copied row's makes this a new group and not a repeat of an
        // existing one.
        fresh[groups.indexOf(QStringLiteral("CDGRUPOPER"))] = QStringLiteral("77");
        // An inserted row has no old values and a deleted one, further down, no new values; the
        // empty braces stand for the missing side.
        QCOMPARE(RawClient::error(set(*m_admin, QStringLiteral("SetGrupOper"),
                                      Delta{groups.fields, {{RowStatus::Inserted, {}, fresh}}})),
                 QStringLiteral("Não é permitido incluir registros em GRUPOPER."));
        const DataPacket global = get(*m_admin, QStringLiteral("GetParamCtbl"));
        QCOMPARE(RawClient::error(set(*m_admin, QStringLiteral("SetParamCtbl"),
                                      Delta{global.fields, {{RowStatus::Deleted, global.rows.at(0), {}}}})),
                 QStringLiteral("Não é permitido excluir registros de PARAMCTBL."));
        // The refused delete must leave the row in the table; its error text alone would not show
        // that.
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM PARAMCTBL")).toInt(), 1);
    }

    void setGrupOperChangesTheRight()
    {
        const DataPacket p = get(*m_admin, QStringLiteral("GetGrupOper"));
        QCOMPARE(p.fields, catalogue::find(QStringLiteral("cdsGrupOper"))->packetFields());
        const int code = p.indexOf(QStringLiteral("CDGRUPOPER"));
        // Stays -1 when group 04 is not in the packet, which the check after the loop catches
        // before the index reaches modify.
        int row = -1;
        for (int i = 0; i < p.rows.size(); ++i)
            if (p.rows.at(i).at(code).toString() == QLatin1String("04"))
                row = i;
        QVERIFY(row >= 0);
        const QCborMap r = set(*m_admin, QStringLiteral("SetGrupOper"), modify(p, row, {{QStringLiteral("IDALTERAINTCTB"), QStringLiteral("S")}}));
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        QCOMPARE(stored(QStringLiteral("SELECT IDALTERAINTCTB FROM GRUPOPER WHERE CDGRUPOPER = '04'")).toString(), QStringLiteral("S"));
    }

    // An operator of a group without the right reads but cannot write, until an
    // administrator grants the right to the group.
    void writeNeedsTheRight()
    {
        QVERIFY2(m_fx->addOperator(QStringLiteral("fatura"), QStringLiteral("03"), false, QStringLiteral("Senha-Fatura-9")),
                 qPrintable(m_fx->errorString()));
        auto c = login(QStringLiteral("fatura"), QStringLiteral("Senha-Fatura-9"));
        QVERIFY(c);
        const DataPacket p = get(*c, QStringLiteral("GetParamCtbl"));
        QCOMPARE(p.rows.size(), 1);
        // Kept for a second attempt after the right is granted. It stays usable because nothing
        // writes to PARAMCTBL in between; otherwise the answer would be kStale.
        const Delta d = modify(p, 0, {{QStringLiteral("CDCONTFORN"), QStringLiteral("211010001")}});
        QCOMPARE(RawClient::error(set(*c, QStringLiteral("SetParamCtbl"), d)), kNoRight);
        const DataPacket groups = get(*c, QStringLiteral("GetGrupOper"));
        // Without the right an operator cannot change the groups either, so it cannot grant the
        // right to its own group.
        QCOMPARE(RawClient::error(set(*c, QStringLiteral("SetGrupOper"),
                                      modify(groups, 2, {{QStringLiteral("IDALTERAINTCTB"), QStringLiteral("S")}}))),
                 kNoRight);

        const DataPacket adminGroups = get(*m_admin, QStringLiteral("GetGrupOper"));
        // The group is addressed by its position in the packet, so this makes sure that row 2
        // really is 03, the operator's group.
        QCOMPARE(adminGroups.rows.at(2).at(adminGroups.indexOf(QStringLiteral("CDGRUPOPER"))).toString(), QStringLiteral("03"));
        QVERIFY(RawClient::ok(set(*m_admin, QStringLiteral("SetGrupOper"),
                                  modify(adminGroups, 2, {{QStringLiteral("IDALTERAINTCTB"), QStringLiteral("S")}}))));
        // The same delta over the same connection, without a new login: the server has to look up
        // the right at the time of the call and not keep what it was at login.
        const QCborMap r = set(*c, QStringLiteral("SetParamCtbl"), d);
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
    }

    // Without a global row the first save creates it, once.
    void globalRowInsertedWhenMissing()
    {
        {
            // The inner block drops the database handle before the server is asked to work on the
            // same table.
            QSqlDatabase db = m_fx->openDatabase(QStringLiteral("check"));
            // Deleted directly in the database, because SetParamCtbl refuses to delete this row.
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM PARAMCTBL")));
        }
        const DataPacket empty = get(*m_admin, QStringLiteral("GetParamCtbl"));
        QCOMPARE(empty.rows.size(), 0);
        // An empty packet still carries its field list, which gives the new row its size and
        // column positions. Columns not set below stay null.
        Row fresh(empty.fields.size());
        fresh[empty.indexOf(QStringLiteral("NRPARAMCTBL"))] = QStringLiteral("1");
        fresh[empty.indexOf(QStringLiteral("CDCONTFORN"))] = QStringLiteral("211010001");
        const Delta insert{empty.fields, {{RowStatus::Inserted, {}, fresh}}};
        const QCborMap r = set(*m_admin, QStringLiteral("SetParamCtbl"), insert);
        QVERIFY2(RawClient::ok(r), qPrintable(RawClient::error(r)));
        // The server returns exactly the row that was sent, with the unset columns still null.
        QCOMPARE(get(*m_admin, QStringLiteral("GetParamCtbl")).rows, QList<Row>{fresh});
        // Sending the insert again is answered as a stale row, since the client's view that there
        // is no global row is now outdated.
        QCOMPARE(RawClient::error(set(*m_admin, QStringLiteral("SetParamCtbl"), insert)), kStale);
        Row second = fresh;
        second[empty.indexOf(QStringLiteral("NRPARAMCTBL"))] = QStringLiteral("2");
        // A key other than 1 gets its own message even though the global row already exists, so
        // the key value is what this answer reports.
        QCOMPARE(RawClient::error(set(*m_admin, QStringLiteral("SetParamCtbl"), Delta{empty.fields, {{RowStatus::Inserted, {}, second}}})),
                 QStringLiteral("Valor de chave inválido para NRPARAMCTBL: deve ser 1."));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file included below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestServerParams)
#include "tst_server_params.moc"

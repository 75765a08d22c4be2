// The field catalogue against the lists the editor and the server rely on:
// the datasets of the tree lock, the fields that take a code mask at start-up,
// the read and write method of every dataset, and which rows the page and the
// server may add or remove.

#include "protocol/catalogue.h"
#include "protocol/shownvalue.h"

#include <QDateTime>

#include <QSet>
#include <QtTest>

using namespace proto;
namespace cat = proto::catalogue;

namespace {

// The datasets whose editing locks the movement-type tree, in that order.
const QStringList kTreeLock = {
    "cdsParamCtbl", "cdsParamEmpresa", "cdsParamFilial", "cdsFornecedor", "cdsCliente", "cdsTipoBaixaPag",
    "cdsTipoBaixaRec", "cdsFilialCtbl", "cdsGrupOper", "cdsProduto", "cdsImposto", "cdsPessJuridica",
    "cdsPessFisica", "cdsInscJuridica", "cdsOutros", "cdsCtbPrdTpOper", "cdsEncargo", "cdsTipoOper",
    "cdsTpConPag", "cdsTpAjustContPag", "cdsTpContRec", "cdsTpAjustContRec", "cdsContCorrent", "cdsTpCredBanc",
    "cdsTpDebBanc", "cdsProdFili", "cdsTipoReti", "cdsImpTipoOper", "cdsParamEstoque", "cdsImpFil",
    "cdsTpConPagFil", "cdsImpAliqContab",
};

// Fields that receive the ledger-account mask and the product mask when the
// editor starts. Every other field of every dataset has no code mask.
struct MaskRow {
    // Datasets with the same masked fields share one row; the order of fields inside it is free,
    // because codeMasks() sorts both sides.
    QStringList datasets;
    QStringList account;
    QStringList product;
};
// codeMasks() takes the last row that lists a dataset and does not merge rows, so a dataset
// belongs in one row only. One that is in no row, such as cdsGrupOper or cdsOrigProdFili, is
// expected to have no masked field at all.
const QList<MaskRow> kMasks = {
    {{"cdsFornecedor", "cdsCliente", "cdsTipoReti", "cdsTpConPag", "cdsTpConPagFil", "cdsTpAjustContPag",
      "cdsTpAjustContRec", "cdsContCorrent", "cdsTpCredBanc", "cdsTpDebBanc"},
     {"CDCONTCTBL"}, {}},
    {{"cdsFilialCtbl"}, {"CDCONTCTBL", "CDCONTTRANSIT"}, {}},
    {{"cdsProduto"},
     {"CDCTBLENTRPR", "CDCTBLSAIDPR", "CDCTBLPRODPR", "CDCTBLCPROPR", "CDCTBLPRACPR", "CDCTBLAJUSPR", "CDCTBLIMPLPR"},
     {"CDARVPROD"}},
    {{"cdsProdFili"},
     {"CDCTBLENTRPF", "CDCTBLSAIDPF", "CDCTBLPRODPF", "CDCTBLCPROPF", "CDCTBLPRACPF", "CDCTBLAJUSPF", "CDCTBLIMPLPF"},
     {"CDARVPROD"}},
    {{"cdsCtbPrdTpOper"}, {"CDCTBLPRODTO", "CDCTBPRTPOPECMV"}, {"CDARVPROD"}},
    {{"cdsTipoOper"}, {"CDCONTFORCLI", "CDCONTPROD", "CDCTBLTPOPERCMV"}, {}},
    {{"cdsEncargo"}, {"CDCTBLENTREN", "CDCTBLSAIDEN"}, {}},
    {{"cdsTpContRec"}, {"CDCONTCTBL", "CDCONTCTBLCNC", "CDCONTCTBLRENEGO"}, {}},
    {{"cdsParamCtbl"}, {"CDCONTFORN", "CDCONTCLIE", "CDCONTDIFE", "CDCTBLPERDPA", "CDCONTDITEN", "CDCONTDITSA"}, {}},
    {{"cdsParamEmpresa"}, {"CDCONFORNEM", "CDCONCLIEEM", "CDCONTDIFEEM", "CDCTBLPERDEM"}, {}},
    {{"cdsParamFilial"}, {"CDCONFORNFI", "CDCONCLIEFI", "CDCONTDIFEFI", "CDCTBLPERDFI"}, {}},
    {{"cdsImposto"},
     {"CDCCTBLATIV", "CDCCTBLPASS", "CDCCTBLDESP", "CDCCTBLDADM", "CDCCTBLATIVFECP", "CDCCTBLPASSFECP",
      "CDCCTBLDESPFECP", "CDCCTBLATIVDEST", "CDCCTBLDESPDEST", "CDCCTBLPASSDEST"},
     {}},
    {{"cdsImpAliqContab"},
     {"CDCCTBLATIV", "CDCCTBLPASS", "CDCCTBLDESP", "CDCCTBLDADM", "CDCCTBLATIVFECP", "CDCCTBLPASSFECP",
      "CDCCTBLDESPFECP", "CDCCTBLATIVPARTDEST", "CDCCTBLDESPPARTDEST", "CDCCTBLPASSPARTDEST"},
     {}},
    {{"cdsImpTipoOper"},
     {"CDCCTBATIVTO", "CDCCTBPASSTO", "CDCCTBDESPTO", "CDCCTBDADMTO", "CDCCTBATIVTOFECP", "CDCCTBPASSTOFECP",
      "CDCCTBDESPTOFECP", "CDCCTBATIVTODEST", "CDCCTBDESPTODEST", "CDCCTBPASSTODEST"},
     {}},
    {{"cdsPessJuridica", "cdsPessFisica", "cdsInscJuridica", "cdsOutros"},
     {"CDCCTBATIVIF", "CDCCTBDADMIF", "CDCCTBPASSIF", "CDCCTBDESPIF", "CDCCTBATIVIFFECP", "CDCCTBPASSIFFECP",
      "CDCCTBDESPIFFECP", "CDCCTBATIVIFDEST", "CDCCTBPASSIFDEST", "CDCCTBDESPIFDEST"},
     {}},
    {{"cdsImpFil"},
     {"CDCONTATIVO", "CDCONTDESPTRIB", "CDCONTPASSIVO", "CDCONTDESPESA", "CDCONTATIVOFECP", "CDCONTPASSIVOFECP",
      "CDCONTDESPESAFECP", "CDCONTDESPESADEST", "CDCONTPASSIVODEST", "CDCONTATIVODEST"},
     {}},
};

// Read and write method of every dataset, with the module serving them.
struct MethodRow { const char *dataset, *get, *set, *module; };
constexpr const char *kEditor = "Ger02900.rdmParamContabil";
constexpr const char *kAuto = "Ger02901.rdmContaAutomatica";
// The method names cannot be derived from the dataset: cdsImpFil reads with GetImpFilial but
// writes with SetImpFil, cdsTpConPagFil reads with GetTpContPagFil, and getFilialDestino starts in
// lower case. cdsProdFili and cdsOrigProdFili use the same read method name in different modules.
// An empty write method marks a dataset that is only read, as the last three are; the 32 others
// are the datasets of kTreeLock.
const MethodRow kMethods[] = {
    {"cdsParamCtbl", "GetParamCtbl", "SetParamCtbl", kEditor},
    {"cdsGrupOper", "GetGrupOper", "SetGrupOper", kEditor},
    {"cdsParamEmpresa", "GetParamEmpresa", "SetParamEmpresa", kEditor},
    {"cdsParamFilial", "GetParamFilial", "SetParamFilial", kEditor},
    {"cdsFornecedor", "GetFornecedor", "SetFornecedor", kEditor},
    {"cdsCliente", "GetCliente", "SetCliente", kEditor},
    {"cdsFilialCtbl", "GetFilialCtbl", "SetFilialCtbl", kEditor},
    {"cdsProduto", "GetProduto", "SetProduto", kEditor},
    {"cdsProdFili", "GetProdFili", "SetProdFili", kEditor},
    {"cdsTipoOper", "GetTipoOper", "SetTipoOper", kEditor},
    {"cdsCtbPrdTpOper", "GetCtbPrdTpOper", "SetCtbPrdTpOper", kEditor},
    {"cdsEncargo", "GetEncargo", "SetEncargo", kEditor},
    {"cdsImposto", "GetImposto", "SetImposto", kEditor},
    {"cdsPessJuridica", "GetPessJuridica", "SetPessJuridica", kEditor},
    {"cdsPessFisica", "GetPessFisica", "SetPessFisica", kEditor},
    {"cdsInscJuridica", "GetInscJuridica", "SetInscJuridica", kEditor},
    {"cdsOutros", "GetOutros", "SetOutros", kEditor},
    {"cdsImpAliqContab", "GetImpAliqContab", "SetImpAliqContab", kEditor},
    {"cdsImpTipoOper", "GetImpTipoOper", "SetImpTipoOper", kEditor},
    {"cdsImpFil", "GetImpFilial", "SetImpFil", kEditor},
    {"cdsTipoReti", "GetTipoReti", "SetTipoReti", kEditor},
    {"cdsParamEstoque", "GetParamEstoque", "SetParamEstoque", kEditor},
    {"cdsTpConPag", "GetTpConPag", "SetTpConPag", kEditor},
    {"cdsTpConPagFil", "GetTpContPagFil", "SetTpConPagFil", kEditor},
    {"cdsTpContRec", "GetTpContRec", "SetTpContRec", kEditor},
    {"cdsTpAjustContPag", "GetTpAjustContPag", "SetTpAjustContPag", kEditor},
    {"cdsTpAjustContRec", "GetTpAjustContRec", "SetTpAjustContRec", kEditor},
    {"cdsContCorrent", "GetContCorrent", "SetContCorrent", kEditor},
    {"cdsTpCredBanc", "GetTpCredBanc", "SetTpCredBanc", kEditor},
    {"cdsTpDebBanc", "GetTpDebBanc", "SetTpDebBanc", kEditor},
    {"cdsTipoBaixaPag", "GetTipoBaixaPag", "SetTipoBaixaPag", kEditor},
    {"cdsTipoBaixaRec", "GetTipoBaixaRec", "SetTipoBaixaRec", kEditor},
    {"cdsFilialDestino", "getFilialDestino", "", kAuto},
    {"cdsOrigProdFili", "GetProdFili", "", kAuto},
    {"cdsHistorico", "GetHistorico", "", kEditor},
};

// Sorted, so that the comparison with a mask row does not depend on the order in which the
// catalogue declares its fields.
QStringList flagged(const cat::DatasetSpec &d, cat::FieldFlag flag)
{
    QStringList out;
    for (const cat::FieldSpec &f : d.fields)
        if (f.has(flag))
            out << f.name;
    out.sort();
    return out;
}

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Feeds a _data slot with one row per catalogue dataset, so a new dataset is covered by the tests
// that use it without a change here, and a failure names the dataset. The tests fed this way
// dereference find() unchecked, since the names come from all().
void datasetRows()
{
    QTest::addColumn<QString>("name");
    for (const cat::DatasetSpec &d : cat::all())
        QTest::newRow(qPrintable(d.name)) << d.name;
}

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT

private slots:
    void parameterDatasetsInTreeLockOrder()
    {
        QCOMPARE(cat::parameterDatasets(), kTreeLock);
        QSet<QString> names;
        for (const cat::DatasetSpec &d : cat::all()) {
            QVERIFY2(!names.contains(d.name), qPrintable(d.name));
            names.insert(d.name);
            // Compares addresses: find() has to return the catalogue's own entry, not a copy or
            // another dataset of the same name.
            QCOMPARE(cat::find(d.name), &d);
        }
        for (const QString &name : kTreeLock)
            QVERIFY2(names.contains(name), qPrintable(name));
        QCOMPARE(cat::find(QStringLiteral("cdsfornecedor")), nullptr);
        QCOMPARE(cat::find(QString()), nullptr);
    }

    void codeMasks_data() { datasetRows(); }
    void codeMasks()
    {
        QFETCH(QString, name);
        const cat::DatasetSpec &d = *cat::find(name);
        QStringList account, product;
        for (const MaskRow &r : kMasks)
            if (r.datasets.contains(name)) {
                account = r.account;
                product = r.product;
            }
        for (const QString &f : account + product)
            QVERIFY2(d.field(f), qPrintable(f));
        // Equality works both ways: a listed field without the flag fails, and so does a flagged
        // field that is not listed.
        QCOMPARE(flagged(d, cat::AccountMask), sorted(account));
        QCOMPARE(flagged(d, cat::ProductMask), sorted(product));
    }

    // The edit masks the pages give their fields, each declared once with the
    // field; no other field has one (accounts and products take the shell's
    // pictures instead).
    void editMasks()
    {
        struct Masked { const char *dataset, *field, *mask; };
        static const Masked masked[] = {
            {"cdsTipoOper", "CDHISTPADR", "9999;0; "},     {"cdsTipoOper", "IDDTCONTAB", ">a;0; "},
            {"cdsTipoReti", "CDHISTPADR", "9999;0; "},     {"cdsTipoReti", "CDTIPORETI", "99;0; "},
            {"cdsTpAjustContPag", "CDAJUCTPAG", "9999;0; "}, {"cdsTpCredBanc", "CDTPCREDBANC", "9999;0; "},
            {"cdsTpDebBanc", "CDTPDEBIBANC", "9999;0; "},
        };
        QHash<QString, QString> expected;
        for (const Masked &m : masked)
            expected.insert(QLatin1String(m.dataset) + u'.' + QLatin1String(m.field), QLatin1String(m.mask));
        for (const cat::DatasetSpec &d : cat::all())
            for (const cat::FieldSpec &f : d.fields) {
                const QString key = d.name + u'.' + f.name;
                QVERIFY2(f.editMask == expected.value(key), qPrintable(key));
                QVERIFY2(f.editMask.isEmpty() || f.pictureType() < 0, qPrintable(key));
                expected.remove(key);
            }
        QCOMPARE(expected.keys(), QStringList());
    }

    void methods_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("get");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("module");
        for (const MethodRow &m : kMethods)
            QTest::newRow(m.dataset) << m.dataset << m.get << m.set << m.module;
    }
    void methods()
    {
        QFETCH(QString, name);
        QFETCH(QString, get);
        QFETCH(QString, set);
        QFETCH(QString, module);
        // The names come from kMethods here, not from the catalogue, so find() may return null and
        // is checked before use.
        const cat::DatasetSpec *d = cat::find(name);
        QVERIFY(d);
        QCOMPARE(d->getMethod, get);
        QCOMPARE(d->setMethod, set);
        QCOMPARE(d->module, module);
    }

    void everyDatasetHasItsMethods()
    {
        // methods() shows that each row of kMethods has its dataset; as no name is repeated in the
        // table, equal counts, 35 on both sides, then show that no dataset is missing from it.
        QCOMPARE(cat::all().size(), qsizetype(std::size(kMethods)));
    }

    // What the client and the server read from each field: one role at most,
    // masks only on parameters and read-only codes, sizes only on strings.
    void fieldsWellFormed_data() { datasetRows(); }
    void fieldsWellFormed()
    {
        QFETCH(QString, name);
        const cat::DatasetSpec &d = *cat::find(name);
        QVERIFY(!d.table.isEmpty());
        QVERIFY(!d.fields.isEmpty());
        QSet<QString> seen;
        bool calculatedSeen = false;
        for (const cat::FieldSpec &f : d.fields) {
            // Keeps the UTF-8 bytes alive for the whole turn of the loop, since field points into
            // them and serves as the failure message.
            const QByteArray nameBytes = f.name.toUtf8();
            const char *field = nameBytes.constData();
            QVERIFY2(!seen.contains(f.name), field);
            seen.insert(f.name);
            QCOMPARE(d.field(f.name), &f);
            // Clearing the lowest set bit leaves zero exactly when at most one role is set. With
            // one bit, 4 & 3 is 0; with two, 5 & 4 is 4 and the check fails. No role at all gives
            // 0 and passes. The masks are left out of the set because they accompany a role, as
            // the two checks below require.
            const unsigned roles = f.flags & (cat::Key | cat::Param | cat::Info | cat::Lookup | cat::Calculated);
            QVERIFY2((roles & (roles - 1)) == 0, field);
            QVERIFY2(!f.has(cat::AccountMask) || f.has(cat::Param), field);
            QVERIFY2(!f.has(cat::ProductMask) || f.has(cat::Info), field);
            QVERIFY2(f.type == FieldType::String ? f.size > 0 : f.size == 0, field);
            // The flag is updated after the check, so the first calculated field passes and a
            // stored field after it fails. With the calculated ones at the end, the fields of
            // packetFields() keep the same positions as in the full list.
            QVERIFY2(!calculatedSeen || f.has(cat::Calculated), "calculated fields come last");
            calculatedSeen = calculatedSeen || f.has(cat::Calculated);
        }
        QCOMPARE(d.field(QStringLiteral("NAOEXISTE")), nullptr);
    }

    void packetFieldsLeaveOutCalculated_data() { datasetRows(); }
    void packetFieldsLeaveOutCalculated()
    {
        QFETCH(QString, name);
        const cat::DatasetSpec &d = *cat::find(name);
        QList<FieldDesc> expected;
        for (const cat::FieldSpec &f : d.fields)
            if (!f.has(cat::Calculated))
                expected << FieldDesc{f.name, f.type, f.size};
        QCOMPARE(d.packetFields(), expected);
    }

    // What the page may do with rows against what the server stores. A row the
    // page removes and saves at once that the server refuses fails every such
    // save; rows the server would take that the page never makes are a way in
    // for other clients.
    void rowRulesAgree_data() { datasetRows(); }
    void rowRulesAgree()
    {
        QFETCH(QString, name);
        const cat::DatasetSpec &d = *cat::find(name);
        const cat::RowRules &r = d.rows;
        // The stock record is a single row the page never adds but the server
        // takes while its table is still empty.
        if (!r.pageInserts)
            QCOMPARE(r.stored, name == QLatin1String("cdsParamEstoque") ? cat::InsertRule::WhenTableEmpty
                                                                        : cat::InsertRule::Never);
        // This rule runs one way: the page may remove rows that the server does not delete, unless
        // the removal is saved at once, which the next check covers.
        if (r.storedDeletes)
            QVERIFY2(r.pageDeletes, "the server removes rows the page cannot remove");
        if (d.saving.onDelete && r.pageDeletes)
            QVERIFY2(r.storedDeletes, "a deletion saved at once would be refused");
        // Single-row records are created once and never removed.
        if (r.stored == cat::InsertRule::WhenTableEmpty)
            QVERIFY(!r.storedDeletes);
        // Nothing is stored without a write method.
        if (d.setMethod.isEmpty()) {
            // Applies to cdsFilialDestino, cdsOrigProdFili and cdsHistorico. The page's own delete
            // flag is not restricted here, only what the server stores and whether a deletion is
            // saved at once.
            QCOMPARE(r.stored, cat::InsertRule::Never);
            QVERIFY(!r.storedDeletes);
            QVERIFY(!d.saving.onDelete);
        }
    }

    // A stored value as the change history shows it, and the picture a code
    // takes there (the shell's, applied by the client).
    void shownValues_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        // The code picture type: 0 for a product, 2 for an account, and -1 for a field that takes
        // none.
        QTest::addColumn<int>("picture");
        const QVariant null;
        // A date is stored as a count of days in a double, the time being the fraction: day + 0.75
        // is 18:00 on the same day. The expected text stays 09/03/2026, so the fraction must be
        // cut off, not rounded up to the 10th.
        const double day = toDays(QDateTime(QDate(2026, 3, 9), QTime(0, 0)));
        QTest::newRow("date") << "cdsParamCtbl" << "DTINTCTBBCO" << QVariant(day) << "09/03/2026" << -1;
        QTest::newRow("date with a time") << "cdsParamCtbl" << "DTINTCTBBCO" << QVariant(day + 0.75) << "09/03/2026" << -1;
        QTest::newRow("no date") << "cdsParamCtbl" << "DTINTCTBBCO" << null << "" << -1;
        QTest::newRow("flag yes") << "cdsTpConPag" << "IDCTBLCTPAG" << QVariant("S") << "Sim" << -1;
        QTest::newRow("flag no") << "cdsTipoReti" << "IDCONTABCMV" << QVariant("N") << "Não" << -1;
        QTest::newRow("flag, other letter") << "cdsTipoReti" << "IDCONTABCMV" << QVariant("X") << "X" << -1;
        QTest::newRow("posting date") << "cdsTipoOper" << "IDDTCONTAB" << QVariant("E") << "Emissão" << -1;
        QTest::newRow("posting mode") << "cdsParamCtbl" << "IDTPGERACAOCONT" << QVariant("L") << "Lote" << -1;
        // An empty settlement flag counts as yes, unlike the null date above, which shows as empty
        // text.
        QTest::newRow("settlement posted when empty") << "cdsTipoBaixaRec" << "IDCTBLBXREC" << QVariant("") << "Sim" << -1;
        QTest::newRow("settlement flag no") << "cdsTipoBaixaPag" << "IDCTBLBXPAG" << QVariant("N") << "Não" << -1;
        // The text stays without separators although the field has a picture; shownValue() leaves
        // the formatting to whoever applies picture type 2.
        QTest::newRow("account stays bare") << "cdsFornecedor" << "CDCONTCTBL" << QVariant("211010001") << "211010001" << 2;
        QTest::newRow("product code") << "cdsProduto" << "CDARVPROD" << QVariant("0100100001") << "0100100001" << 0;
        QTest::newRow("history code") << "cdsTpConPag" << "CDHISTPADR" << QVariant("0001") << "0001" << -1;
        // A one-character value is not enough to make a field a flag: the key's 1 comes back
        // unchanged.
        QTest::newRow("one-letter key is no flag") << "cdsParamCtbl" << "NRPARAMCTBL" << QVariant("1") << "1" << -1;
    }
    void shownValues()
    {
        QFETCH(QString, dataset);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QFETCH(int, picture);
        const cat::FieldSpec *f = cat::find(dataset)->field(field);
        QVERIFY(f);
        QCOMPARE(cat::shownValue(*f, value), shown);
        QCOMPARE(f->pictureType(), picture);
    }

    void fieldTitles()
    {
        const cat::DatasetSpec &d = *cat::find(QStringLiteral("cdsParamCtbl"));
        QCOMPARE(cat::fieldTitle(*d.field(QStringLiteral("CDCONTFORN"))), QStringLiteral("Fornecedor"));
        // A field no page shows has a title of its own.
        QCOMPARE(cat::fieldTitle(*d.field(QStringLiteral("DTINTCTBFAI"))), QStringLiteral("Início Integração Faturamento"));
        QCOMPARE(cat::fieldTitle(*cat::find(QStringLiteral("cdsTipoOper"))->field(QStringLiteral("CDTIPOOPER"))),
                 QStringLiteral("Cód.")); // as the operation types' grid titles it
        QCOMPARE(cat::fieldTitle(*cat::find(QStringLiteral("cdsTipoOper"))->field(QStringLiteral("CDCONTFORCLI"))),
                 QStringLiteral("Forn./Cliente (Conta)"));
        QCOMPARE(cat::fieldTitle(*cat::find(QStringLiteral("cdsTipoReti"))->field(QStringLiteral("IDCONTABCMV"))),
                 QStringLiteral("CMV"));
        QCOMPARE(cat::fieldTitle(*cat::find(QStringLiteral("cdsEncargo"))->field(QStringLiteral("CDENCARGO"))),
                 QStringLiteral("Código"));
    }

    void currentAccountNavigatorIsClientOnly()
    {
        const cat::DatasetSpec &d = *cat::find(QStringLiteral("cdsContCorrent"));
        QVERIFY(d.field(QStringLiteral("dsNavigator"))->has(cat::Calculated));
        QStringList names;
        for (const FieldDesc &f : d.packetFields())
            names << f.name;
        // The full list in order: a stored field added to cdsContCorrent has to be added here too.
        QCOMPARE(names, QStringList({"CDREDUCONT", "CDBANCO", "CDAGENCIA", "CDCONTCORR", "CDCONTCTBL", "CDPICTCONT",
                                     "DSCONTCORR"}));
    }
};

// The tests need no application object, since they only read the catalogue. The moc file is
// included below because the class with Q_OBJECT is defined in this source file.
QTEST_APPLESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"

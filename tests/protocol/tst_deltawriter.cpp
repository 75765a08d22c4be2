// The delta writer: the bytes encodeDelta writes, cell by cell; as a call
// argument, the call encodeCall writes for the same Delta.

#include "protocol/codec.h"
#include "protocol/deltawriter.h"
#include "protocol/messages.h"

#include <QDate>
#include <QTest>

#include <functional>
#include <limits>

using namespace proto;

namespace {

const QList<FieldDesc> kFields = {{QStringLiteral("COD"), FieldType::String, 4},
                                  {QStringLiteral("QTD"), FieldType::Integer, 0},
                                  {QStringLiteral("VALOR"), FieldType::Float, 0},
                                  {QStringLiteral("ATIVO"), FieldType::Boolean, 0},
                                  {QStringLiteral("DTALTER"), FieldType::DateTime, 0}};

// Writes d's rows with value() for every cell: the general path the typed
// calls must agree with.
EncodedDelta writtenByValue(const Delta &d)
{
    DeltaWriter w(d.fields, d.rows.size());
    for (const DeltaRow &r : d.rows) {
        w.row(r.status);
        for (const QVariant &v : r.oldValues)
            w.value(v);
        for (const QVariant &v : r.newValues)
            w.value(v);
    }
    return w.finish();
}

} // namespace

class TstDeltaWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Cells of the kinds a Delta may hold beside the exact ones (int for
    // "integer", a QDate for "datetime", a number for "boolean", ...) are
    // converted as encodeDelta converts them; exact cells written by the
    // typed calls give the same bytes.
    void valueConvertsAsEncodeDelta_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("cell");
        QTest::newRow("text") << 0 << QVariant(QStringLiteral("ação"));
        QTest::newRow("empty text") << 0 << QVariant(QString(""));
        QTest::newRow("integer as text") << 0 << QVariant(qint64(12));
        QTest::newRow("null") << 1 << QVariant();
        QTest::newRow("int") << 1 << QVariant(int(-7));
        QTest::newRow("largest integer") << 1 << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("text as integer") << 1 << QVariant(QStringLiteral("42"));
        QTest::newRow("decimal") << 2 << QVariant(0.1);
        QTest::newRow("integer as float") << 2 << QVariant(qint64(3));
        QTest::newRow("-0.0") << 2 << QVariant(-0.0);
        QTest::newRow("NaN") << 2 << QVariant(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("boolean") << 3 << QVariant(true);
        QTest::newRow("integer as boolean") << 3 << QVariant(int(2));
        QTest::newRow("date in days") << 4 << QVariant(45292.5);
        QTest::newRow("QDate") << 4 << QVariant(QDate(2024, 1, 1));
        QTest::newRow("placeholder date") << 4 << QVariant(0.0);
    }
    void valueConvertsAsEncodeDelta()
    {
        QFETCH(int, field);
        QFETCH(QVariant, cell);
        Row row(kFields.size());
        row[field] = cell;
        const Delta d{kFields, {{RowStatus::Modified, Row(kFields.size()), row}, {RowStatus::Inserted, {}, row},
                                {RowStatus::Deleted, row, {}}}};
        QCOMPARE(writtenByValue(d).bytes.toHex(), encodeDelta(d).toHex());
    }

    // A cell that cannot take its field's form is refused as encodeDelta
    // refuses it; so are rows and cells other than those announced.
    void refusals_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a list for a boolean") << "list";
        QTest::newRow("a cell short") << "short";
        QTest::newRow("a cell more") << "more";
        QTest::newRow("a row short") << "row short";
        QTest::newRow("a row more") << "row more";
    }
    void refusals()
    {
        QFETCH(QString, what);
        const QList<FieldDesc> two = kFields.mid(2, 2);
        const std::map<QString, std::function<void()>> cases = {
            {"list", [&] {
                 const Delta d{two, {{RowStatus::Inserted, {}, {1.0, QVariant(QStringList{"x"})}}}};
                 QVERIFY_THROWS_EXCEPTION(EncodeError, encodeDelta(d));
                 writtenByValue(d);
             }},
            {"short", [&] {
                 DeltaWriter w(two, 1);
                 w.row(RowStatus::Modified);
                 w.real(1);
                 w.boolean(true);
                 w.real(2);
                 w.finish();
             }},
            {"more", [&] {
                 DeltaWriter w(two, 1);
                 w.row(RowStatus::Inserted);
                 w.real(1);
                 w.boolean(true);
                 w.null();
             }},
            {"row short", [&] { DeltaWriter(two, 1).finish(); }},
            {"row more", [&] {
                 DeltaWriter w(two, 0);
                 w.row(RowStatus::Deleted);
             }},
        };
        QVERIFY_THROWS_EXCEPTION(EncodeError, cases.at(what)());
    }

    // Without fields or rows the bytes are still encodeDelta's.
    void emptyShapes()
    {
        const Delta none{kFields, {}};
        QCOMPARE(DeltaWriter(kFields, 0).finish().bytes, encodeDelta(none));
        const Delta noFields{{}, {{RowStatus::Modified, {}, {}}, {RowStatus::Deleted, {}, {}}}};
        DeltaWriter w({}, 2);
        w.row(RowStatus::Modified);
        w.row(RowStatus::Deleted);
        QCOMPARE(w.finish().bytes, encodeDelta(noFields));
    }

    // As an argument of a call: the call's bytes, and where its "args"
    // begin, are those of the same call with the Delta.
    void asCallArgument()
    {
        const Delta d{kFields, {{RowStatus::Modified,
                                 {QStringLiteral("0001"), qint64(1), 1.5, true, 45292.0},
                                 {QStringLiteral("0001"), qint64(2), QVariant(), false, 45292.25}}}};
        qsizetype atDelta = 0, atEncoded = 0;
        const QByteArray withDelta = encodeCall(3, QStringLiteral("SetProduto"), {QVariant::fromValue(d)}, &atDelta);
        const QByteArray withEncoded =
            encodeCall(3, QStringLiteral("SetProduto"), {QVariant::fromValue(writtenByValue(d))}, &atEncoded);
        QCOMPARE(withEncoded.toHex(), withDelta.toHex());
        QCOMPARE(atEncoded, atDelta);
    }
};

QTEST_GUILESS_MAIN(TstDeltaWriter)
#include "tst_deltawriter.moc"

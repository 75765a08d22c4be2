// CBOR codec: packets, deltas, arguments, date-times and the limits of the
// checked reader.

#include "protocol/codec.h"
#include "protocol/deltacells.h"
#include "protocol/messages.h"
#include "protocol/packetcells.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <ctime>
#include <cstring>
#include <limits>
#include <utility>

using namespace proto;
using namespace Qt::StringLiterals;

namespace {

// About 180,564.26 ms expressed in days, so it does not fall on a whole millisecond. A trip
// through QDateTime would change it, which is why the tests compare it as a double, bit by bit.
const double kPlaceholder = 0.0020898641588296763;

// One column of each type, in the order string, integer, float, boolean, datetime. The rows and
// encoder calls below fill cells by position, so a change of order or count here must be made in
// all of them.
QList<FieldDesc> everyType()
{
    return {{QStringLiteral("CDFILIAL"), FieldType::String, 4},
            {QStringLiteral("NRSEQ"), FieldType::Integer, 0},
            {QStringLiteral("VRALIQ"), FieldType::Float, 0},
            {QStringLiteral("IDATIVO"), FieldType::Boolean, 0},
            {QStringLiteral("DTALTER"), FieldType::DateTime, 0}};
}

// Equality of the stored bytes, which differs from == in two cases: a NaN equals an identical NaN,
// and 0.0 differs from -0.0.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Describes a column in its wire form, with the type as free text so that a test can name one that
// does not exist, such as "money". The size is 0 even for strings.
QCborMap fieldMap(const char *name, const char *type)
{
    QCborMap f;
    f.insert(QStringLiteral("name"), QString::fromLatin1(name));
    f.insert(QStringLiteral("type"), QString::fromLatin1(type));
    f.insert(QStringLiteral("size"), 0);
    return f;
}

// {"fields":[{"name":"A","type":type}],"rows":rows}
QByteArray table(const char *type, std::initializer_list<QCborValue> rows)
{
    // Qt's own CBOR classes write the message, not the codec's encoder, so cells that the encoder
    // would refuse can still reach the decoders. "rows" goes in last and therefore ends the bytes;
    // the many-keys cases in rejects_data cut and extend the message at that point.
    QCborMap m;
    m.insert(QStringLiteral("fields"), QCborArray{fieldMap("A", type)});
    m.insert(QStringLiteral("rows"), QCborArray(rows));
    return m.toCborValue().toCbor();
}

// Nothing checks that the status agrees with the rows given, so contradictory rows can be built on
// purpose, such as "inserted" with an "old".
QCborMap deltaRow(const char *status, const QCborValue &old, const QCborValue &now)
{
    QCborMap r;
    r.insert(QStringLiteral("status"), QString::fromLatin1(status));
    // An undefined value, which is also what {} gives, leaves the key out altogether.
    // deltaRow("inserted", {}, ["a"]) thus makes two pairs, "status" and "new".
    if (!old.isUndefined())
        r.insert(QStringLiteral("old"), old);
    if (!now.isUndefined())
        r.insert(QStringLiteral("new"), now);
    return r;
}

// A map of firstCount pairs already encoded (firstPairs), then `extra` keys
// "k0", "k1", ... each with 0, then, when given, the key `repeated` once more:
// built byte by byte, as a tree would search its keys on every insertion.
QByteArray manyKeys(const QByteArray &firstPairs, quint32 firstCount, quint32 extra, const char *repeated = nullptr)
{
    // 0x60 plus the length is the header of a CBOR text of up to 23 bytes; longer keys would need
    // another header. "k79999" has six bytes and starts with 0x66.
    const auto key = [](const QByteArray &k) { return char(0x60 + k.size()) + k; };
    QByteArray out(5, '\0');
    // 0xba opens a map whose pair count follows in four bytes.
    out[0] = char(0xba);
    // The count must match the pairs that follow, so firstCount has to be the true number of pairs
    // in firstPairs. With 2 first pairs, 80,000 extra keys and a repeated one it is 80,003,
    // written as 00 01 38 83.
    qToBigEndian(firstCount + extra + (repeated ? 1 : 0), out.data() + 1);
    out += firstPairs;
    for (quint32 i = 0; i < extra; ++i)
        out += key("k" + QByteArray::number(i)) + char(0);
    if (repeated)
        out += key(repeated) + char(0);
    return out;
}

// depth arrays, each holding the next; the innermost is empty.
QByteArray nested(int depth)
{
    // 0x81 is an array of one element and 0x80 an empty one, so nested(4) is 81 81 81 80. The
    // depth must be at least 1.
    return QByteArray(depth - 1, '\x81') + QByteArray(1, '\x80');
}

// depth maps {"k": {"k": ... {}}}.
QByteArray nestedMaps(int depth)
{
    // a1 is a map of one pair and 61 a text of one byte, the k, so nestedMaps(2) is a1 61 6b a0.
    // The letter after \x61 must not be a hexadecimal digit, or the escape would take it in.
    return QByteArray("\xa1\x61k").repeated(depth - 1) + QByteArray(1, '\xa0');
}

// Which reader a row of rejects_data goes through. Cbor stops at the generic tree, while Arg
// builds that tree and then interprets it as an argument.
enum class Decoder { Cbor, Packet, Delta, Arg };

// Writes a packet's cells one at a time, as the server does from its query;
// texts as QStrings or, as the server reads them, as UTF-8 bytes, one call a
// cell or a whole row at once.
enum class Writing { QStrings, Utf8, Rows };
EncodedPacket encodeCells(const DataPacket &p, Writing how = Writing::QStrings)
{
    PacketEncoder e(p.fields);
    for (const Row &row : p.rows) {
        if (how == Writing::Rows) {
            QList<QByteArray> texts;
            QList<PacketEncoder::Cell> cells;
            for (const QVariant &v : row) {
                using C = PacketEncoder::Cell;
                if (v.isNull())
                    cells << C{};
                else if (v.typeId() == QMetaType::QString)
                    texts << v.toString().toUtf8(), cells << C{.kind = C::Text, .text = QByteArrayView(texts.last())};
                else if (v.typeId() == QMetaType::LongLong)
                    cells << C{.kind = C::Integer, .integer = v.toLongLong()};
                else if (v.typeId() == QMetaType::Bool)
                    cells << C{.kind = C::Bool, .integer = v.toBool()};
                else
                    cells << C{.kind = C::Real, .real = v.toDouble()};
            }
            e.addRow(cells.constData(), cells.size());
            continue;
        }
        for (qsizetype c = 0; c < row.size(); ++c) {
            const QVariant &v = row[c];
            if (v.isNull())
                e.addNull();
            else if (v.typeId() == QMetaType::QString && how == Writing::Utf8)
                e.addText(QByteArrayView(v.toString().toUtf8()));
            else if (v.typeId() == QMetaType::QString)
                e.addText(v.toString());
            else if (v.typeId() == QMetaType::LongLong)
                e.addInteger(v.toLongLong());
            else if (v.typeId() == QMetaType::Bool)
                e.addBool(v.toBool());
            else
                e.addDouble(v.toDouble());
        }
        e.endRow();
    }
    return e.finish();
}

// Rebuilds a packet from what a PacketSink is handed.
struct CollectingSink : PacketSink {
    // Column numbers are ignored and cells are simply appended, so the comparison with the source
    // packet also shows that they arrive in column order.
    DataPacket p;
    Row row;
    void begin(const QList<FieldDesc> &fields, qint64) override { p.fields = fields; }
    void null(int) override { row << QVariant(); }
    // fromUtf8() makes a string of its own, so the collected row does not depend on the bytes
    // behind the view after the call.
    void text(int, QByteArrayView utf8) override { row << QString::fromUtf8(utf8); }
    void integer(int, qint64 v) override { row << v; }
    void real(int, double v) override { row << v; }
    void boolean(int, bool v) override { row << v; }
    // Moves the finished row into the packet and leaves an empty one for the next row; without the
    // reset each row would also hold the cells of those before it.
    void endRow() override { p.rows << std::exchange(row, Row()); }
};

// The decoded values are dropped, since the callers care only whether the bytes are accepted or an
// exception comes out.
void decodeWith(Decoder d, const QByteArray &bytes)
{
    switch (d) {
    case Decoder::Cbor: decodeCbor(bytes); break;
    case Decoder::Packet: decodePacket(bytes); break;
    case Decoder::Delta: decodeDelta(bytes); break;
    case Decoder::Arg: argFromCbor(decodeCbor(bytes)); break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Decoder)

class TestCodec : public QObject {
    Q_OBJECT
private slots:
    void packetRoundTrip_data();
    void packetRoundTrip();
    void deltaRoundTrip();
    void placeholderTravelsExactly();
    void everyNaNReadsAlike();
    void days_data();
    void days();
    void daysRoundTripMilliseconds();
    void wallClockInDaylightGap();
    void wireIntegersInFloatColumns();
    void encoderTakesConvertibleCells();
    void encoderRefusesBadRows();
    void packetEncoderRefusesBadCells();
    void textBytesTravelAsValidText_data();
    void textBytesTravelAsValidText();
    void arguments_data();
    void arguments();
    void argumentKindsRefused();
    void keysInAnyOrderAndUnknownKeysSkipped();
    void rejects_data();
    void rejects();
    void deltaCellsReadAsArguments_data();
    void deltaCellsReadAsArguments();
    void deltaCellsHoldDecodedCells_data();
    void deltaCellsHoldDecodedCells();
    void depthLimitFollowsSetting();
    void packetCellsHoldDecodedCells_data() { packetRoundTrip_data(); }
    void packetCellsHoldDecodedCells();
};

void TestCodec::packetRoundTrip_data()
{
    QTest::addColumn<DataPacket>("packet");
    const QList<FieldDesc> f = everyType();
    const qint64 lo = std::numeric_limits<qint64>::min();
    const qint64 hi = std::numeric_limits<qint64>::max();
    QTest::newRow("every type") << DataPacket{f, {{QStringLiteral("0001"), qint64(7), 17.5, true, 45000.75},
                                                 {QStringLiteral("0002"), qint64(-1), -0.25, false, -1.25}}};
    QTest::newRow("nulls in every column") << DataPacket{f, {{QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}}};
    QTest::newRow("integer extremes") << DataPacket{f, {{QString(), lo, 0.0, false, 0.0}, {QStringLiteral("x"), hi, 1e300, true, 2958465.5}}};
    QTest::newRow("text outside Latin-1") << DataPacket{f, {{QStringLiteral("Saída \u20ac \U0001F600"), qint64(0), 0.1, true, 1.0}}};
    // Texts and integers whose lengths and values cross the sizes of an item's head.
    DataPacket heads{f, {}};
    const qint64 edges[] = {23, 24, 255, 256, 65535, 65536, 0xffffffffLL, 0x100000000LL};
    for (const qint64 n : edges) {
        const QString text(n < 70000 ? n : 3, QLatin1Char('a'));
        heads.rows << Row{text, n, 0.0, false, 0.0} << Row{text + QStringLiteral("ç"), -n, 0.0, false, 0.0}
                   << Row{text, -n - 1, 0.0, false, 0.0};
    }
    QTest::newRow("sizes of heads") << heads;
    QTest::newRow("no rows") << DataPacket{f, {}};
    QTest::newRow("no fields") << DataPacket{};
}

void TestCodec::packetRoundTrip()
{
    QFETCH(DataPacket, packet);
    const QByteArray bytes = encodePacket(packet);
    QCOMPARE(decodePacket(bytes), packet);
    // The tree forms agree with the byte forms.
    QCOMPARE(packetToCbor(packet).toCbor(), bytes);
    QCOMPARE(packetFromCbor(decodeCbor(bytes)), packet);
    // Written cell by cell or row by row, the packet has the same bytes, and
    // a reply carrying it hands a sink the same cells.
    const EncodedPacket cells = encodeCells(packet);
    QCOMPARE(cells.bytes(), bytes);
    QCOMPARE(encodeCells(packet, Writing::Utf8).bytes(), bytes);
    if (!packet.fields.isEmpty())
        QCOMPARE(encodeCells(packet, Writing::Rows).bytes(), bytes);
    QCOMPARE(cells.rowCount, packet.rows.size());
    CollectingSink sink;
    const Reply reply = decodeReply(encodeReplyOk(QCborValue(1), QVariant::fromValue(cells), {}), kMaxDepth, &sink);
    QVERIFY(reply.ok);
    QVERIFY(reply.streamed);
    QVERIFY(reply.result.isNull());
    QCOMPARE(sink.p, packet);
    // Decoded cells hold exactly the documented types.
    for (const Row &row : decodePacket(bytes).rows)
        for (qsizetype c = 0; c < row.size(); ++c)
            if (!row[c].isNull()) {
                static const int kStored[] = {QMetaType::QString, QMetaType::LongLong, QMetaType::Double,
                                              QMetaType::Bool, QMetaType::Double};
                QCOMPARE(row[c].typeId(), kStored[int(packet.fields[c].type)]);
            }
}

void TestCodec::deltaRoundTrip()
{
    // Covers the three row states, with a null cell and a changed boolean between the old and new
    // rows of the modified one.
    const QList<FieldDesc> f = everyType();
    const Row a{QStringLiteral("0001"), qint64(1), 1.5, true, kPlaceholder};
    const Row b{QStringLiteral("0001"), qint64(1), QVariant(), false, 45000.5};
    const Delta d{f,
                  {{RowStatus::Modified, a, b},
                   {RowStatus::Inserted, {}, b},
                   {RowStatus::Deleted, a, {}}}};
    const QByteArray bytes = encodeDelta(d);
    QCOMPARE(decodeDelta(bytes), d);
    QCOMPARE(deltaFromCbor(deltaToCbor(d)), d);

    // Reads the bytes as a plain tree to check the layout itself. A round trip alone would still
    // pass if the encoder and decoder shared the same mistake about key names or about which rows
    // are present.
    const QCborArray rows = decodeCbor(bytes).toMap().value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.size(), 3);
    const char *const status[] = {"modified", "inserted", "deleted"};
    // A modified row carries both versions, an inserted one just "new" and a deleted one just
    // "old". The absent side is left out as a key, not sent as null.
    const bool hasOld[] = {true, false, true};
    const bool hasNew[] = {true, true, false};
    for (int i = 0; i < 3; ++i) {
        const QCborMap r = rows.at(i).toMap();
        QCOMPARE(r.value(QStringLiteral("status")).toString(), QString::fromLatin1(status[i]));
        QCOMPARE(r.contains(QStringLiteral("old")), hasOld[i]);
        QCOMPARE(r.contains(QStringLiteral("new")), hasNew[i]);
    }
}

void TestCodec::placeholderTravelsExactly()
{
    const DataPacket p{{{QStringLiteral("DTALTER"), FieldType::DateTime, 0}}, {{kPlaceholder}}};
    const QByteArray bytes = encodePacket(p);
    // float64 on the wire: 0xfb and the eight bytes of the double, big-endian.
    quint64 bits;
    // Copies the bits of the double into an integer, so that qToBigEndian() reorders them without
    // any numeric conversion.
    std::memcpy(&bits, &kPlaceholder, sizeof bits);
    // All nine bytes start as 0xfb and the last eight are then overwritten, which leaves the
    // float64 header in front of the value.
    QByteArray wire(9, '\xfb');
    qToBigEndian(bits, wire.data() + 1);
    QVERIFY(bytes.contains(wire));
    // Three ways back to the packet: straight from the bytes, through the generic tree, and as a
    // call argument. Each must keep every bit of the double.
    for (const DataPacket &back : {decodePacket(bytes), packetFromCbor(decodeCbor(bytes)),
                                   argFromCbor(argToCbor(QVariant::fromValue(p))).value<DataPacket>()})
        QVERIFY(sameBits(back.rows.at(0).at(0).toDouble(), kPlaceholder));
    // 0.00208986... of a day is about 180,564.26 ms, which gives 3 min 0.564 s after midnight. The
    // remaining quarter of a millisecond is lost here, so this form cannot replace the double.
    QCOMPARE(fromDays(kPlaceholder), QDateTime(QDate(1899, 12, 30), QTime(0, 3, 0, 564)));
}

// A NaN with a sign and a payload (as a fuzzer wrote one) reads as the one
// quiet NaN on both readers, so the packet is written again the same way
// whichever reader took it.
void TestCodec::everyNaNReadsAlike()
{
    // The 0.0 is a marker: it is encoded as fb and eight zero bytes, a pattern that can be found
    // and swapped. The column size of 0 is an integer and does not match it.
    const DataPacket p{{{QStringLiteral("VRALIQ"), FieldType::Float, 0}}, {{0.0}}};
    QByteArray bytes = encodePacket(p);
    const QByteArray zero = QByteArray::fromHex("fb0000000000000000");
    const qsizetype at = bytes.indexOf(zero);
    QVERIFY(at >= 0);
    // The replacement has the same nine bytes in length, so the rest of the message stays valid.
    // Its sign bit and all its exponent bits are set and its mantissa is not zero, which makes it
    // a negative NaN with a payload.
    bytes.replace(at, zero.size(), QByteArray::fromHex("fbffffff1f00000000"));
    const DataPacket direct = decodePacket(bytes);
    const DataPacket tree = packetFromCbor(decodeCbor(bytes));
    QVERIFY(std::isnan(direct.rows.at(0).at(0).toDouble()));
    // == would fail here even for identical values, as a NaN is not equal to itself.
    QVERIFY(sameBits(direct.rows.at(0).at(0).toDouble(), tree.rows.at(0).at(0).toDouble()));
    QCOMPARE(encodePacket(direct), encodePacket(tree));
}

void TestCodec::days_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QDateTime>("dateTime");
    QTest::newRow("origin") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QTest::newRow("noon next day") << 1.5 << QDateTime(QDate(1899, 12, 31), QTime(12, 0));
    // The whole part counts days from the origin and the fraction is always a time forward within
    // that day. -1.25 is thus day -1, 1899-12-29, at 06:00, and not 30 hours before the origin.
    QTest::newRow("before origin, time positive") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    QTest::newRow("modern") << 45000.75 << QDateTime(QDate(2023, 3, 15), QTime(18, 0));
    // 1e-10 of a day is 8.64 microseconds, nearer to midnight than to the millisecond before it.
    // Rounding must then carry into the date and give day 2, 1900-01-01, not a time of 24:00 on
    // day 1.
    QTest::newRow("last instant rounds to midnight") << (2.0 - 1e-10) << QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}

void TestCodec::days()
{
    QFETCH(double, days);
    QFETCH(QDateTime, dateTime);
    QCOMPARE(fromDays(days), dateTime);
    // Only quarter days are compared on the way back, as binary fractions hold them exactly. 2 -
    // 1e-10 is skipped: it rounds to 2.0, so its date-time cannot give the original number back.
    if (days == std::round(days * 4) / 4)
        QCOMPARE(toDays(dateTime), days);
}

void TestCodec::daysRoundTripMilliseconds()
{
    // The samples sit on both sides of the origin and at far dates. 1899-12-29 23:59:59.999 is
    // close to -1.99999999, since the time counts forward from day -1. In the year 9999
    // neighbouring doubles are still about 0.04 ms apart, enough to keep a millisecond.
    const QList<QDateTime> samples{QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0, 1)),
                                   QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59, 999)),
                                   QDateTime(QDate(1753, 1, 1), QTime(13, 14, 15, 16)),
                                   QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999)),
                                   QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999))};
    for (const QDateTime &dt : samples)
        QCOMPARE(fromDays(toDays(dt)), dt);
    // What cannot be a date gives an invalid QDateTime instead of an arbitrary one: 1e12 days
    // would be 8.64e19 ms, more than a qint64 holds. In the other direction, an invalid date-time
    // becomes NaN.
    QVERIFY(!fromDays(std::nan("")).isValid());
    QVERIFY(!fromDays(1e12).isValid());
    QVERIFY(std::isnan(toDays(QDateTime())));
}

void TestCodec::wallClockInDaylightGap()
{
    // 2018-11-04 00:00 did not exist in São Paulo (clocks went to 01:00); a
    // date stored at midnight must still read back as that date and time.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "America/Sao_Paulo");
    // Makes the C library read TZ again; changing the variable alone may leave the previous zone
    // in use.
    tzset();
    // Both conversions run while the zone is set, and the checks wait until it is restored. A
    // failed QCOMPARE leaves the function, so checking earlier could leave São Paulo time on for
    // the tests that follow.
    const QDateTime dt = fromDays(43408.0);
    const QDateTime ordinary = fromDays(43410.5);
    // A null value means that TZ was not set at all, so it is removed again instead of being left
    // as an empty string.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
    QCOMPARE(dt.date(), QDate(2018, 11, 4));
    QCOMPARE(dt.time(), QTime(0, 0));
    QCOMPARE(toDays(dt), 43408.0);
    // Noon two days later exists on the local clock, so it must stay an ordinary local time.
    // Whatever keeps midnight intact in the gap must not spread to other dates.
    QCOMPARE(ordinary.timeSpec(), Qt::LocalTime);
}

void TestCodec::wireIntegersInFloatColumns()
{
    for (const char *type : {"float", "datetime"}) {
        const DataPacket p = decodePacket(table(type, {QCborArray{3}}));
        QCOMPARE(p.rows.at(0).at(0).typeId(), int(QMetaType::Double));
        QCOMPARE(p.rows.at(0).at(0).toDouble(), 3.0);
    }
}

void TestCodec::encoderTakesConvertibleCells()
{
    const QList<FieldDesc> f = everyType();
    const QDateTime dt(QDate(2023, 3, 15), QTime(18, 0));
    // None of these cells but the texts of the first column and the false has the type that
    // decoding returns. Numbers and numeric text are converted to the column's type, int 1 becomes
    // true, and a QDate counts as its midnight, 45000.0.
    const DataPacket in{f, {{QStringLiteral("1"), int(5), int(2), int(1), dt},
                            {QStringLiteral("2"), QStringLiteral("12"), QStringLiteral("2.5"), false, QDate(2023, 3, 15)}}};
    const DataPacket out = decodePacket(encodePacket(in));
    QCOMPARE(out.rows.at(0), (Row{QStringLiteral("1"), qint64(5), 2.0, true, 45000.75}));
    QCOMPARE(out.rows.at(1), (Row{QStringLiteral("2"), qint64(12), 2.5, false, 45000.0}));
}

void TestCodec::encoderRefusesBadRows()
{
    const QList<FieldDesc> f = everyType();
    // In turn: a row with one cell for five columns, text that is not a number in an integer
    // column, a modified row without either version, and an int, which is not among the argument
    // kinds.
    QVERIFY_THROWS_EXCEPTION(EncodeError, encodePacket(DataPacket{f, {{QStringLiteral("1")}}}));
    QVERIFY_THROWS_EXCEPTION(EncodeError, encodePacket(DataPacket{f, {{QStringLiteral("1"), QStringLiteral("x"), 0.0, true, 0.0}}}));
    QVERIFY_THROWS_EXCEPTION(EncodeError, encodeDelta(Delta{f, {{RowStatus::Modified, {}, {}}}}));
    QVERIFY_THROWS_EXCEPTION(EncodeError, encodeArg(QVariant(42)));
}

void TestCodec::packetEncoderRefusesBadCells()
{
    const QList<FieldDesc> f = everyType(); // string, integer, float, boolean, datetime
    const auto wrongKind = [&] { PacketEncoder e(f); e.addInteger(1); };
    const auto shortRow = [&] { PacketEncoder e(f); e.addText(QStringLiteral("1")); e.endRow(); };
    const auto longRow = [&] { PacketEncoder e(f); e.addText(QStringLiteral("1")); e.addInteger(1); e.addDouble(1);
                                e.addBool(true); e.addDouble(1); e.addNull(); };
    const auto unfinished = [&] { PacketEncoder e(f); e.addNull(); e.finish(); };
    QVERIFY_THROWS_EXCEPTION(EncodeError, wrongKind());
    QVERIFY_THROWS_EXCEPTION(EncodeError, shortRow());
    QVERIFY_THROWS_EXCEPTION(EncodeError, longRow());
    QVERIFY_THROWS_EXCEPTION(EncodeError, unfinished());
    // A whole row is refused as its cells would be.
    using C = PacketEncoder::Cell;
    const C good[] = {{.kind = C::Text, .text = "1"}, {.kind = C::Integer}, {.kind = C::Real}, {.kind = C::Bool}, {}};
    const auto rowWrongKind = [&] { C bad[5]; std::copy(good, good + 5, bad); bad[2].kind = C::Text; PacketEncoder e(f); e.addRow(bad, 5); };
    const auto rowShort = [&] { PacketEncoder e(f); e.addRow(good, 4); };
    const auto rowAfterCell = [&] { PacketEncoder e(f); e.addNull(); e.addRow(good, 5); };
    QVERIFY_THROWS_EXCEPTION(EncodeError, rowWrongKind());
    QVERIFY_THROWS_EXCEPTION(EncodeError, rowShort());
    QVERIFY_THROWS_EXCEPTION(EncodeError, rowAfterCell());
    PacketEncoder e(f);
    e.addRow(good, 5);
    QCOMPARE(e.finish().rowCount, 1);
}

void TestCodec::textBytesTravelAsValidText_data()
{
    QTest::addColumn<QByteArray>("stored");
    // Where the first byte that is not ASCII falls against the eight-byte steps
    // of the ASCII check: before, on and after a step's end.
    for (const int at : {0, 1, 7, 8, 9, 15, 16, 17}) {
        const QByteArray ascii(at, 'x');
        QTest::addRow("invalid byte at %d", at) << ascii + "\xff" + "yz";
        QTest::addRow("cut sequence at %d", at) << ascii + "\xc3";
        QTest::addRow("surrogate at %d", at) << ascii + "\xed\xa0\x80" + "tail";
        QTest::addRow("valid two bytes at %d", at) << ascii + "\xc3\xa7" + "abcdefghij";
        QTest::addRow("valid four bytes at %d", at) << ascii + "\xf0\x9f\x98\x80";
    }
    QTest::newRow("ASCII of 16") << QByteArray("0123456789abcdef");
}

void TestCodec::textBytesTravelAsValidText()
{
    // SQLite gives back whatever bytes a text holds: the packet stays valid
    // CBOR, with replacement characters for bytes that are not UTF-8.
    QFETCH(QByteArray, stored);
    PacketEncoder e({{QStringLiteral("A"), FieldType::String, 0}});
    e.addText(QByteArrayView(stored));
    e.endRow();
    const QByteArray bytes = e.finish().bytes();
    // A whole row takes the same path for its texts.
    const PacketEncoder::Cell cell{.kind = PacketEncoder::Cell::Text, .text = QByteArrayView(stored)};
    PacketEncoder rows({{QStringLiteral("A"), FieldType::String, 0}});
    rows.addRow(&cell, 1);
    QCOMPARE(rows.finish().bytes(), bytes);
    QCOMPARE(decodePacket(bytes).rows.at(0).at(0).toString(), QString::fromUtf8(stored));
    QCOMPARE(decodeCbor(bytes).toMap().value(QStringLiteral("rows")).toArray().at(0).toArray().at(0).toString(),
             QString::fromUtf8(stored));
}

void TestCodec::arguments_data()
{
    QTest::addColumn<QVariant>("arg");
    const QList<FieldDesc> f{{QStringLiteral("CDFILIAL"), FieldType::String, 4}};
    QTest::newRow("text") << QVariant(QStringLiteral("0001"));
    // Empty text must come back as text and not as the null argument, which has its own row below.
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("false") << QVariant(false);
    QTest::newRow("null") << QVariant();
    QTest::newRow("packet") << QVariant::fromValue(DataPacket{f, {{QStringLiteral("0001")}}});
    QTest::newRow("packet without rows") << QVariant::fromValue(DataPacket{f, {}});
    QTest::newRow("delta") << QVariant::fromValue(Delta{f, {{RowStatus::Inserted, {}, {QStringLiteral("0002")}}}});
}

void TestCodec::arguments()
{
    QFETCH(QVariant, arg);
    const QVariant back = argFromCbor(decodeCbor(argToCbor(arg).toCbor()));
    // Types are compared apart from values, as QVariant can call values of different types equal
    // after converting them.
    QCOMPARE(back.metaType(), arg.metaType());
    QCOMPARE(back, arg);
    QCOMPARE(argToCbor(arg).toCbor(), encodeArg(arg));
}

void TestCodec::argumentKindsRefused()
{
    // The last value is undefined, which is not the same as null: null is a valid argument,
    // undefined is not. Numbers are refused as arguments although packet cells may hold them.
    for (const QCborValue &v : {QCborValue(1), QCborValue(1.5), QCborValue(QCborArray{}), QCborValue()})
        QVERIFY_THROWS_EXCEPTION(DecodeError, argFromCbor(v));
}

void TestCodec::keysInAnyOrderAndUnknownKeysSkipped()
{
    // rows before fields, an extra key, integer for a float cell.
    QCborArray rows;
    // This row precedes the field list, so the reader meets the cells before it can know their
    // types. The integer 1 must still end as 1.0 and be checked against column A.
    rows.append(QCborArray{1, QStringLiteral("x")});
    QCborMap m;
    m.insert(QStringLiteral("rows"), rows);
    // The unknown key holds a map with an array inside, so skipping it means passing over a whole
    // nested value, not a single item.
    m.insert(QStringLiteral("comment"), QCborMap{{QStringLiteral("any"), QCborArray{1, 2}}});
    QCborMap f = fieldMap("B", "string");
    f.insert(QStringLiteral("label"), QStringLiteral("Conta"));
    m.insert(QStringLiteral("fields"), QCborArray{fieldMap("A", "float"), f});
    const DataPacket p = decodePacket(m.toCborValue().toCbor());
    QCOMPARE(p.indexOf(QStringLiteral("B")), 1);
    QCOMPARE(p.rows.at(0), (Row{1.0, QStringLiteral("x")}));
}

// The message is a fragment that the error must contain, in any letter case. An empty message
// means that the bytes must be accepted.
void TestCodec::rejects_data()
{
    QTest::addColumn<Decoder>("decoder");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    const auto hex = [](const char *h) { return QByteArray::fromHex(h); };

    // Generic reader.
    QTest::newRow("empty") << Decoder::Cbor << QByteArray() << u"Mensagem vazia."_s;
    QTest::newRow("depth 32 accepted") << Decoder::Cbor << nested(32) << u""_s;
    QTest::newRow("depth 33 refused") << Decoder::Cbor << nested(33) << u"Aninhamento excede o limite de 32 níveis."_s;
    QTest::newRow("map depth 32 accepted") << Decoder::Cbor << nestedMaps(32) << u""_s;
    QTest::newRow("map depth 33 refused") << Decoder::Cbor << nestedMaps(33) << u"Aninhamento"_s;
    // The text announces 4,294,967,295 bytes and two follow. The error must name the declared
    // length, not just missing data.
    QTest::newRow("text longer than input") << Decoder::Cbor << hex("7affffffff6162") << u"Comprimento declarado excede os dados recebidos."_s;
    QTest::newRow("array count beyond input") << Decoder::Cbor << hex("9b00000000ffffffff00") << u"Comprimento declarado"_s;
    // Three pairs need at least six bytes and three are left, so the count is refused at the
    // header. Counting one byte per pair would let it through.
    QTest::newRow("map count beyond input") << Decoder::Cbor << hex("a3616101") << u"Comprimento declarado"_s;
    QTest::newRow("trailing bytes") << Decoder::Cbor << hex("f6f6") << u"bytes a mais"_s;
    QTest::newRow("integer key") << Decoder::Cbor << hex("a10102") << u"Chave de mapa não é texto."_s;
    QTest::newRow("duplicate key") << Decoder::Cbor << hex("a2616101616102") << u"Chave repetida no mapa: \"a\"."_s;
    QTest::newRow("indefinite array") << Decoder::Cbor << hex("9f01ff") << u"comprimento indefinido"_s;
    QTest::newRow("indefinite text") << Decoder::Cbor << hex("7f6161ff") << u"comprimento indefinido"_s;
    QTest::newRow("stray break") << Decoder::Cbor << hex("ff") << u"Codificação CBOR inválida."_s;
    // 0x1c is an integer header with a length code that CBOR reserves, so no size can be read from
    // it.
    QTest::newRow("reserved length") << Decoder::Cbor << hex("1c") << u"Codificação CBOR inválida."_s;
    QTest::newRow("tag") << Decoder::Cbor << hex("c11a514b67b0") << u"Etiquetas"_s;
    QTest::newRow("byte string") << Decoder::Cbor << hex("4100") << u"Cadeias de bytes"_s;
    QTest::newRow("undefined") << Decoder::Cbor << hex("f7") << u"Valor simples não aceito"_s;
    QTest::newRow("one-byte simple") << Decoder::Cbor << hex("f820") << u"Valor simples não aceito"_s;
    // This is 2^63, one more than the largest qint64.
    QTest::newRow("integer beyond int64") << Decoder::Cbor << hex("1b8000000000000000") << u"fora do intervalo"_s;
    // A negative integer is stored as n and means -1 - n. With n = 2^63 that is one below the
    // smallest qint64.
    QTest::newRow("negative beyond int64") << Decoder::Cbor << hex("3b8000000000000000") << u"fora do intervalo"_s;
    // c3 starts a sequence of two bytes, but 28 cannot continue one.
    QTest::newRow("bad utf-8") << Decoder::Cbor << hex("62c328") << u"UTF-8"_s;
    QTest::newRow("bad utf-8 key") << Decoder::Cbor << hex("a162c32801") << u"UTF-8"_s;
    QTest::newRow("truncated integer") << Decoder::Cbor << hex("1901") << u"Dados incompletos"_s;

    // Packets.
    QTest::newRow("text in integer") << Decoder::Packet << table("integer", {QCborArray{QStringLiteral("1")}})
                                     << u"valor de tipo inválido na linha 1, campo \"A\" (esperado integer)."_s;
    // 1.0 is refused although it is whole: an integer is accepted in a float column, but a float
    // is not accepted in an integer column.
    QTest::newRow("float in integer") << Decoder::Packet << table("integer", {QCborArray{1.0}}) << u"esperado integer"_s;
    QTest::newRow("integer in string") << Decoder::Packet << table("string", {QCborArray{1}}) << u"esperado string"_s;
    QTest::newRow("integer in boolean") << Decoder::Packet << table("boolean", {QCborArray{1}}) << u"esperado boolean"_s;
    QTest::newRow("text in datetime") << Decoder::Packet << table("datetime", {QCborArray{QStringLiteral("2020-01-01")}}) << u"esperado datetime"_s;
    // Both rows are wrong and the error must name the first. Rows are counted from 1 in messages.
    QTest::newRow("bool in float") << Decoder::Packet << table("float", {QCborArray{true}, QCborArray{false}}) << u"linha 1"_s;
    QTest::newRow("short row") << Decoder::Packet << table("string", {QCborArray{}}) << u"a linha 1 tem 0 valores; esperados 1."_s;
    QTest::newRow("long row") << Decoder::Packet << table("string", {QCborArray{QStringLiteral("a")}, QCborArray{QStringLiteral("a"), QStringLiteral("b")}})
                              << u"a linha 2 tem 2 valores; esperados 1."_s;
    // The inner array is appended with <<, because braces around a single QCborArray can be taken
    // as a copy of it. That would give an empty row and the "0 valores" error instead.
    QTest::newRow("array in cell") << Decoder::Packet << table("string", {QCborArray{} << QCborArray{}}) << u"vetor ou mapa no lugar de um valor"_s;
    QTest::newRow("unknown type") << Decoder::Packet << table("money", {}) << u"tipo \"money\" desconhecido no campo 1."_s;
    QTest::newRow("no fields") << Decoder::Packet << QCborMap{{QStringLiteral("rows"), QCborArray{}}}.toCborValue().toCbor() << u"falta a lista de campos"_s;
    QTest::newRow("no rows") << Decoder::Packet << QCborMap{{QStringLiteral("fields"), QCborArray{}}}.toCborValue().toCbor() << u"falta a lista de linhas"_s;
    QTest::newRow("not a map") << Decoder::Packet << hex("80") << u"Pacote de dados inválido: esperado um mapa"_s;
    QTest::newRow("duplicate field")
        << Decoder::Packet
        << QCborMap{{QStringLiteral("fields"), QCborArray{fieldMap("A", "string"), fieldMap("A", "integer")}},
                    {QStringLiteral("rows"), QCborArray{}}}.toCborValue().toCbor()
        << u"o campo \"A\" aparece mais de uma vez."_s;
    QTest::newRow("field without name")
        << Decoder::Packet
        << QCborMap{{QStringLiteral("fields"), QCborArray{QCborMap{{QStringLiteral("type"), QStringLiteral("string")}}}},
                    {QStringLiteral("rows"), QCborArray{}}}.toCborValue().toCbor()
        << u"o campo 1 não tem nome."_s;
    QTest::newRow("negative size")
        << Decoder::Packet
        << QCborMap{{QStringLiteral("fields"), QCborArray{QCborMap{{QStringLiteral("name"), QStringLiteral("A")},
                                                                   {QStringLiteral("type"), QStringLiteral("string")},
                                                                   {QStringLiteral("size"), -1}}}},
                    {QStringLiteral("rows"), QCborArray{}}}.toCborValue().toCbor()
        << u"inteiro não negativo"_s;
    QTest::newRow("delta rows in packet") << Decoder::Packet << table("string", {deltaRow("inserted", {}, QCborArray{QStringLiteral("a")})})
                                          << u"as linhas devem ser vetores"_s;

    // Deltas.
    const QCborArray one{QStringLiteral("a")};
    const QCborValue none(QCborSimpleType::Undefined);
    // A row of 80,000 unknown keys is read in linear time; one key twice is refused.
    {
        // The message ends with the empty row map, a single byte a0. Once that is cut off, the
        // rows array still expects one element, and manyKeys() supplies it.
        QByteArray prefix = table("string", {QCborMap()});
        prefix.chop(1); // the empty row map
        // mid(1) drops the one-byte map header and keeps the two pairs "status" and "new", hence
        // the first count of 2 passed below.
        const QByteArray pairs = deltaRow("inserted", none, one).toCborValue().toCbor().mid(1);
        QTest::newRow("row of many keys") << Decoder::Delta << prefix + manyKeys(pairs, 2, 80000) << u""_s;
        // The two "k0" keys stand 80,000 pairs apart, so comparing neighbouring keys would not
        // find them. The next case repeats a key the decoder uses itself.
        QTest::newRow("row of many keys, one twice") << Decoder::Delta << prefix + manyKeys(pairs, 2, 80000, "k0")
                                                     << u"Chave repetida no mapa: \"k0\"."_s;
        QTest::newRow("row of many keys, status twice") << Decoder::Delta << prefix + manyKeys(pairs, 2, 80000, "status")
                                                        << u"Chave repetida no mapa: \"status\"."_s;
    }
    QTest::newRow("inserted with old") << Decoder::Delta << table("string", {deltaRow("inserted", one, one)})
                                       << u"Delta inválido: a linha 1 (inserted) não pode trazer \"old\"."_s;
    QTest::newRow("deleted with new") << Decoder::Delta << table("string", {deltaRow("deleted", one, one)}) << u"(deleted) não pode trazer \"new\""_s;
    QTest::newRow("modified without old") << Decoder::Delta << table("string", {deltaRow("modified", none, one)}) << u"(modified) não traz \"old\""_s;
    QTest::newRow("deleted without old") << Decoder::Delta << table("string", {deltaRow("deleted", none, none)}) << u"(deleted) não traz \"old\""_s;
    QTest::newRow("unknown status") << Decoder::Delta << table("string", {deltaRow("changed", one, one)}) << u"situação \"changed\" desconhecida na linha 1."_s;
    QTest::newRow("no status") << Decoder::Delta << table("string", {QCborMap{{QStringLiteral("new"), one}}}) << u"não tem \"status\""_s;
    QTest::newRow("wrong type in old") << Decoder::Delta << table("string", {deltaRow("modified", QCborArray{1}, one)})
                                       << u"linha 1 (\"old\"), campo \"A\""_s;
    QTest::newRow("short new") << Decoder::Delta << table("string", {deltaRow("inserted", none, QCborArray{})}) << u"linha 1 (\"new\") tem 0 valores"_s;
    QTest::newRow("packet rows in delta") << Decoder::Delta << table("string", {one}) << u"as linhas devem ser mapas"_s;
    // Apart from the shape of its rows, this message has nothing to tell a packet from a delta. An
    // array first and a map second fit neither, so the second row is named.
    QTest::newRow("mixed rows") << Decoder::Arg << table("string", {one, deltaRow("inserted", none, one)}) << u"a linha 2 tem forma diferente"_s;

    // Arguments.
    QTest::newRow("integer argument") << Decoder::Arg << hex("01") << u"Argumento de tipo não aceito"_s;
}

void TestCodec::rejects()
{
    QFETCH(Decoder, decoder);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    try {
        decodeWith(decoder, bytes);
        // Reached only if decoding did not throw, which is right just for the rows without a
        // message.
        QVERIFY2(message.isEmpty(), "accepted");
    } catch (const std::exception &any) {
        // Handlers that catch any std::exception read the same text.
        const auto *e = dynamic_cast<const DecodeError *>(&any);
        // Catching the base class first proves that the error can be handled as a std::exception.
        // The cast then fails for any other kind, such as std::bad_alloc, and reports its text.
        QVERIFY2(e, any.what());
        QVERIFY2(!message.isEmpty() && e->message.contains(message, Qt::CaseInsensitive), qPrintable(e->message));
        QCOMPARE(QString::fromUtf8(any.what()), e->message);
    }
    // The tree forms refuse the same inputs with the same words.
    if (!message.isEmpty() && (decoder == Decoder::Packet || decoder == Decoder::Delta)) {
        // Qt's own parser builds this tree, so the tree forms cannot rely on decodeCbor() having
        // checked it and must find the repeated keys and bad rows themselves.
        const QCborValue tree = QCborValue::fromCbor(bytes);
        try {
            // The casts to void give both branches of the conditional the same type, as a packet
            // and a delta have none in common.
            decoder == Decoder::Packet ? void(packetFromCbor(tree)) : void(deltaFromCbor(tree));
            QFAIL("tree form accepted");
        } catch (const DecodeError &e) {
            QVERIFY2(e.message.contains(message, Qt::CaseInsensitive), qPrintable(e.message));
        }
    }
}

namespace {

// What reading a call's arguments gives: each argument (cells as the Delta
// they hold), or the text of the refusal.
QString readArgs(const QByteArray &args, bool cells)
{
    try {
        const QVariantList list = cells ? decodeArgsWithDeltaCells(args, kMaxDepth, {0}) : decodeArgs(args);
        QStringList out;
        for (const QVariant &a : list) {
            if (a.metaType() == QMetaType::fromType<DeltaCells>())
                out << u"delta "_s + QString::fromLatin1(encodeDelta(a.value<DeltaCells>().toDelta()).toHex());
            else if (a.metaType() == QMetaType::fromType<Delta>())
                out << u"delta "_s + QString::fromLatin1(encodeDelta(a.value<Delta>()).toHex());
            else
                out << QString::fromLatin1(encodeArg(a).toHex());
        }
        return out.join(u',');
    } catch (const DecodeError &e) {
        return u"refused: "_s + e.message;
    }
}

} // namespace

// Every input of rejects() and more, as the one argument of a call that takes
// a delta: read into cells or not, the server gets the same values and the
// same refusals, word for word.
void TestCodec::deltaCellsReadAsArguments_data()
{
    rejects_data();
    const QCborValue none(QCborSimpleType::Undefined);
    const QCborArray one{QStringLiteral("a")};
    QTest::newRow("delta without rows") << Decoder::Arg << table("string", {}) << u""_s;
    QTest::newRow("packet") << Decoder::Arg << table("string", {one}) << u""_s;
    QTest::newRow("text") << Decoder::Arg << QCborValue(u"x"_s).toCbor() << u""_s;
    // Wide rows of nulls: each cell one byte, far more as values than the
    // bytes' allowance grants a call.
    {
        QCborArray fields, nulls, rows;
        for (int c = 0; c < 500; ++c) {
            fields.append(QCborMap{{u"name"_s, u"C%1"_s.arg(c)}, {u"type"_s, u"string"_s}});
            nulls.append(QCborValue(nullptr));
        }
        for (int r = 0; r < 2000; ++r)
            rows.append(deltaRow("inserted", none, nulls));
        QTest::newRow("nulls beyond the allowance") << Decoder::Arg
                                                    << QCborMap{{u"fields"_s, fields}, {u"rows"_s, rows}}.toCborValue().toCbor()
                                                    << u"memória demais"_s;
    }
    QTest::newRow("rows before fields") << Decoder::Arg
                                        << QCborMap{{u"rows"_s, QCborArray{deltaRow("inserted", none, one)}},
                                                    {u"fields"_s, QCborArray{fieldMap("A", "string")}}}.toCborValue().toCbor()
                                        << u""_s;
}

void TestCodec::deltaCellsReadAsArguments()
{
    QFETCH(Decoder, decoder);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QByteArray args = QByteArray(1, char(0x81)) + bytes; // [bytes]
    const QString read = readArgs(args, true);
    QCOMPARE(read, readArgs(args, false));
    if (decoder == Decoder::Arg && !message.isEmpty()) // refused as an argument, with these words
        QVERIFY2(read.startsWith(u"refused: "_s) && read.contains(message, Qt::CaseInsensitive), qPrintable(read));
    // Two arguments: not a save's call, read as always.
    const QByteArray two = QByteArray(1, char(0x82)) + bytes + bytes;
    QCOMPARE(readArgs(two, true), readArgs(two, false));
}

void TestCodec::deltaCellsHoldDecodedCells_data()
{
    QTest::addColumn<Delta>("delta");
    const QList<FieldDesc> f = everyType();
    const Row a{QStringLiteral("0001"), qint64(1), 1.5, true, kPlaceholder};
    const Row b{QStringLiteral("0001"), std::numeric_limits<qint64>::min(), QVariant(), false, 45000.5};
    const Row texts{QStringLiteral("Saída \u20ac \U0001F600"), qint64(-1), -0.0, QVariant(), QVariant()};
    const Row empty{QString(), QVariant(), std::numeric_limits<double>::infinity(), false, -1.25};
    QTest::newRow("every kind and status") << Delta{f, {{RowStatus::Modified, a, b}, {RowStatus::Inserted, {}, b}, {RowStatus::Deleted, a, {}}}};
    QTest::newRow("texts, nulls, extremes") << Delta{f, {{RowStatus::Modified, texts, empty}, {RowStatus::Modified, empty, texts}}};
    Delta many{f, {}};
    for (int i = 0; i < 500; ++i)
        many.rows << DeltaRow{RowStatus::Modified, a, Row{QString::number(i), qint64(i), i / 7.0, i % 2 == 0, 45000.0 + i}};
    QTest::newRow("many rows") << many;
    // Cells are kept in blocks a row never straddles: rows of every status
    // whose sides fill blocks unevenly, and rows wider than a block.
    Delta mixed{f, {}};
    for (int i = 0; i < 3000; ++i) {
        const Row now{QString::number(i), qint64(i), QVariant(), i % 3 == 0, 1.0 * i};
        const RowStatus st = RowStatus(i % 3);
        mixed.rows << DeltaRow{st, st == RowStatus::Inserted ? Row() : a, st == RowStatus::Deleted ? Row() : now};
    }
    QTest::newRow("rows of every status over many blocks") << mixed;
    // (Codes of eight digits: cells of small integers would take more than
    // the allowance gives a delta of their bytes.)
    QList<FieldDesc> wideFields;
    Row wide;
    for (int c = 0; c < 5000; ++c) {
        wideFields.append({u"C%1"_s.arg(c), FieldType::String, 8});
        wide.append(u"%1"_s.arg(c, 8, 10, QLatin1Char('0')));
    }
    Row wider = wide;
    wider[4999] = u"99999999"_s;
    QTest::newRow("rows wider than a block")
        << Delta{wideFields, {{RowStatus::Modified, wide, wider}, {RowStatus::Inserted, {}, wider}, {RowStatus::Deleted, wide, {}}}};
}

void TestCodec::deltaCellsHoldDecodedCells()
{
    QFETCH(Delta, delta);
    const QByteArray bytes = encodeDelta(delta);
    const DeltaCells cells = decodeDeltaCells(bytes, kMaxDepth);
    QCOMPARE(cells.rowCount(), delta.rows.size());
    const Delta decoded = decodeDelta(bytes);
    QCOMPARE(cells.toDelta(), decoded);
    // Each cell answers what its QVariant answers, texts pointing into the bytes.
    for (qsizetype r = 0; r < cells.rowCount(); ++r) {
        const DeltaCells::Row row = cells.row(r);
        QCOMPARE(row.status, decoded.rows.at(r).status);
        const Row &now = decoded.rows.at(r).newValues;
        QCOMPARE(row.newValues.size(), now.size());
        for (qsizetype c = 0; c < now.size(); ++c) {
            const DeltaCells::Cell &cell = row.newValues.at(c);
            QCOMPARE(cell.isNull(), now.at(c).isNull());
            QCOMPARE(cell.toString(), now.at(c).toString());
            QVERIFY(sameBits(cell.toDouble(), now.at(c).toDouble()) || (std::isnan(cell.toDouble()) && std::isnan(now.at(c).toDouble())));
            if (cell.kind == DeltaCells::Cell::Text)
                QVERIFY(cell.text().data() >= bytes.constData() && cell.text().data() + cell.text().size() <= bytes.constData() + bytes.size());
        }
    }
}

// A packet argument read as cells holds what decodePacket gives, texts
// pointing into the bytes, and goes back in a reply as the same bytes.
void TestCodec::packetCellsHoldDecodedCells()
{
    QFETCH(DataPacket, packet);
    const QByteArray bytes = encodePacket(packet);
    const PacketCells cells = decodePacketCells(bytes);
    const DataPacket decoded = decodePacket(bytes);
    QCOMPARE(cells.rowCount(), decoded.rows.size());
    QCOMPARE(cells.toPacket(), decoded);
    QCOMPARE(encodeArg(QVariant::fromValue(cells)), bytes);
    QCOMPARE(encodeArg(QVariant::fromValue(PacketCells::of(packet))), bytes);
    for (qsizetype r = 0; r < cells.rowCount(); ++r)
        for (qsizetype c = 0; c < cells.fields().size(); ++c)
            if (const PacketCells::Cell &cell = cells.row(r).at(c); cell.kind == PacketCells::Cell::Text)
                QVERIFY(cell.text().data() >= bytes.constData() && cell.text().data() + cell.text().size() <= bytes.constData() + bytes.size());
    for (const FieldDesc &f : decoded.fields)
        QCOMPARE(cells.indexOf(f.name), decoded.indexOf(f.name));
    QCOMPARE(cells.indexOf(u"NENHUM"_s), -1);
}

void TestCodec::depthLimitFollowsSetting()
{
    // The limit is inclusive: four levels pass with a limit of 4 and five do not. The outermost
    // array holds one element, the next array.
    QCOMPARE(decodeCbor(nested(4), 4).toArray().size(), 1);
    QVERIFY_THROWS_EXCEPTION(DecodeError, decodeCbor(nested(5), 4));
    // A packet sits three levels deep (map, rows, row).
    const DataPacket p{{{QStringLiteral("A"), FieldType::String, 0}}, {{QStringLiteral("x")}}};
    QCOMPARE(decodePacket(encodePacket(p), 3), p);
    QVERIFY_THROWS_EXCEPTION(DecodeError, decodePacket(encodePacket(p), 2));
}

// Provides a main() without a GUI application, so the tests need no display. The .moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"

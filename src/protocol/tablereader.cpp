// Reading packets, deltas and call arguments from CBOR bytes: the field
// list, each row's cells checked against their fields, the cells kept as the
// QVariants of packet.h (or handed to a caller's PacketSink), and what the
// decoded values are counted to take against a reader's allowance.

#include "codec.h"

#include "cborstream.h"

#include <algorithm>
#include <functional>
#include <array>
#include <limits>

namespace proto {

using detail::CborReader;
using detail::kMaxReserve;
using detail::reserveCounted;
using detail::Expect;
using detail::fail;

namespace {

const QString kPacketPrefix = QStringLiteral("Pacote de dados inválido: ");
const QString kDeltaPrefix = QStringLiteral("Delta inválido: ");

// What a decoded cell of each field type holds; "float" and "datetime" also take
// wire integers, stored as doubles.
struct CellRule {
    FieldType type;
    int stored;
    bool integerAsDouble;
};
constexpr std::array<CellRule, 5> kCellRules{{
    {FieldType::String, QMetaType::QString, false},
    {FieldType::Integer, QMetaType::LongLong, false},
    {FieldType::Float, QMetaType::Double, true},
    {FieldType::Boolean, QMetaType::Bool, false},
    {FieldType::DateTime, QMetaType::Double, true},
}};
constexpr bool rulesInEnumOrder()
{
    for (size_t i = 0; i < kCellRules.size(); ++i)
        if (int(kCellRules[i].type) != int(i))
            return false;
    return true;
}
static_assert(rulesInEnumOrder(), "kCellRules is indexed by FieldType");

// ---- what decoded values take ---------------------------------------------
// Checked against the reader's allowance (CborReader::spend) before they are
// allocated, when the reader has one: the server's reading of a call's
// arguments. Counted generously: a heap block's header and the allocator's own.
constexpr qint64 kHeapBlock = 32;

// A QString made from utf8 (UTF-16 takes at most two bytes per UTF-8 byte).
qint64 textCost(qsizetype utf8Bytes)
{
    return kHeapBlock + 2 * qint64(utf8Bytes);
}

// The cells of one row of width values.
qint64 rowCost(qint64 width)
{
    return width > 0 ? kHeapBlock + width * qint64(sizeof(QVariant)) : 0;
}

QString shown(const QString &s)
{
    constexpr int kShown = 40;
    return s.size() > kShown ? s.left(kShown) + QChar(0x2026) : s;
}

// ---- reading ---------------------------------------------------------------

QList<FieldDesc> readFields(CborReader &r, const QString &pfx)
{
    if (r.peekMajor() != CborReader::Array)
        fail(pfx + QStringLiteral("\"fields\" deve ser um vetor."));
    const qint64 n = r.enterArray();
    QList<FieldDesc> fields;
    reserveCounted(r, fields, n);
    if (r.bounded())
        r.spend(n * kHeapBlock); // the set of names seen
    QSet<QString> names;
    for (qint64 i = 1; i <= n; ++i) {
        if (r.peekMajor() != CborReader::Map)
            fail(pfx + QStringLiteral("o campo %1 deve ser um mapa.").arg(i));
        const qint64 keys = r.enterMap();
        QSet<QString> seen;
        FieldDesc f;
        bool hasName = false;
        bool hasType = false;
        for (qint64 k = 0; k < keys; ++k) {
            const QString key = r.readKey(seen);
            if (key == QLatin1String("name")) {
                if (r.peekMajor() != CborReader::Text)
                    fail(pfx + QStringLiteral("o nome do campo %1 deve ser texto.").arg(i));
                f.name = r.readText();
                if (r.bounded())
                    r.spend(textCost(f.name.size()));
                hasName = true;
            } else if (key == QLatin1String("type")) {
                if (r.peekMajor() != CborReader::Text)
                    fail(pfx + QStringLiteral("o tipo do campo %1 deve ser texto.").arg(i));
                const QString type = r.readText();
                if (!fieldTypeFromName(type, &f.type))
                    fail(pfx + QStringLiteral("tipo \"%1\" desconhecido no campo %2.").arg(shown(type)).arg(i));
                hasType = true;
            } else if (key == QLatin1String("size")) {
                if (r.peekMajor() != CborReader::Unsigned)
                    fail(pfx + QStringLiteral("o tamanho do campo %1 deve ser um inteiro não negativo.").arg(i));
                const qint64 size = r.readScalar().toLongLong();
                if (size > std::numeric_limits<int>::max())
                    fail(pfx + QStringLiteral("o tamanho do campo %1 é grande demais.").arg(i));
                f.size = int(size);
            } else {
                r.skipValue(); // later versions may describe fields further
            }
        }
        r.leave();
        if (!hasName || f.name.isEmpty())
            fail(pfx + QStringLiteral("o campo %1 não tem nome.").arg(i));
        if (!hasType)
            fail(pfx + QStringLiteral("o campo \"%1\" não tem tipo.").arg(shown(f.name)));
        if (names.contains(f.name))
            fail(pfx + QStringLiteral("o campo \"%1\" aparece mais de uma vez.").arg(shown(f.name)));
        names.insert(f.name);
        fields.append(std::move(f));
    }
    r.leave();
    return fields;
}

// Checks each cell against its field and hands it on: to the caller's sink, or
// to a RowBuilder that keeps it as a QVariant. Unless paid (the caller paid
// for the row in the form it keeps it), the row is paid for as QVariants.
void readCells(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, const QString &pfx, qint64 rowNo,
               const QString &part, bool paid = false)
{
    const qint64 n = r.enterArray();
    if (n != fields.size())
        fail(pfx + QStringLiteral("a linha %1%2 tem %3 valores; esperados %4.").arg(rowNo).arg(part).arg(n).arg(fields.size()));
    if (r.bounded() && !paid)
        r.spend(rowCost(n));
    for (int c = 0; c < int(n); ++c) {
        if (r.nextIsContainer())
            fail(pfx + QStringLiteral("a linha %1 tem um vetor ou mapa no lugar de um valor.").arg(rowNo));
        const CborReader::Scalar v = r.readRaw();
        const FieldType type = fields[c].type;
        const CellRule &rule = kCellRules[size_t(type)];
        bool ok = true;
        switch (v.kind) {
        case CborReader::Scalar::Null: sink.null(c); break;
        case CborReader::Scalar::Text:
            if ((ok = rule.stored == QMetaType::QString))
                sink.text(c, v.text);
            break;
        case CborReader::Scalar::Integer:
            if (rule.stored == QMetaType::LongLong)
                sink.integer(c, v.integer);
            else if ((ok = rule.integerAsDouble))
                sink.real(c, double(v.integer));
            break;
        case CborReader::Scalar::Float:
            if ((ok = rule.stored == QMetaType::Double))
                sink.real(c, v.real);
            break;
        case CborReader::Scalar::Bool:
            if ((ok = rule.stored == QMetaType::Bool))
                sink.boolean(c, v.integer != 0);
            break;
        }
        if (!ok)
            fail(pfx + QStringLiteral("valor de tipo inválido na linha %1%2, campo \"%3\" (esperado %4).")
                           .arg(rowNo).arg(part, shown(fields[c].name), fieldTypeName(type)));
    }
    r.leave();
    sink.endRow();
}

// Short texts already decoded, by their bytes in the input: the account and
// history codes of a large delta repeat from row to row and are then one
// shared string each. Bounded, so columns of distinct values cost little; a
// column whose texts seldom repeat (codes and names of the rows themselves)
// stops being looked up after a while.
class TextPool {
public:
    // *made: false when the text is one already decoded (shared, no new string).
    QString text(int column, QByteArrayView utf8, bool *made)
    {
        *made = true;
        if (utf8.size() > kLongest)
            return QString::fromUtf8(utf8);
        Column *col = column < kColumns ? &m_columns[column] : nullptr;
        if (col && col->misses >= kTrial && col->hits * 4 < col->misses)
            return QString::fromUtf8(utf8); // distinct values: hashing them only costs
        const auto it = m_texts.constFind(utf8);
        if (it != m_texts.constEnd()) {
            if (col)
                ++col->hits;
            *made = false;
            return *it;
        }
        if (col)
            ++col->misses;
        QString s = QString::fromUtf8(utf8);
        if (m_texts.size() < kMost)
            m_texts.insert(utf8, s);
        return s;
    }

private:
    static constexpr qsizetype kLongest = 40;
    static constexpr qsizetype kMost = 4096;
    static constexpr int kColumns = 64; // columns beyond are always looked up
    static constexpr int kTrial = 256;  // lookups before a column may be left out
    struct Column {
        int hits = 0;
        int misses = 0;
    };
    QHash<QByteArrayView, QString> m_texts; // the views point into the bytes being read
    Column m_columns[kColumns];
};

// Keeps checked cells as the QVariants of packet.h, one row at a time.
class RowBuilder : public PacketSink {
public:
    Row row;
    void begin(const QList<FieldDesc> &fields, qint64) override { m_width = fields.size(); }
    void null(int) override { put(QVariant()); }
    void text(int c, QByteArrayView utf8) override
    {
        // Made from the QString itself: copying the QVariant would go through
        // its type's copy function.
        if (m_other && c < m_other->size() && sameText(m_other->at(c), utf8)) {
            put(QVariant(*static_cast<const QString *>(m_other->at(c).constData()))); // shares the other row's string
            return;
        }
        // Paid for before it is made; a text the pool already holds is shared
        // and costs nothing (paid for, it cannot be refused, so it is looked
        // up first).
        bool made = true;
        QString s = m_pool ? m_pool->text(c, utf8, &made) : QString();
        if (made && m_spendOn)
            m_spendOn->spend(textCost(utf8.size()));
        put(QVariant(m_pool ? std::move(s) : QString::fromUtf8(utf8)));
    }
    void integer(int, qint64 v) override { put(QVariant(v)); }
    void real(int, double v) override { put(QVariant(v)); }
    void boolean(int, bool v) override { put(QVariant(v)); }
    void endRow() override {}
    // Texts equal to the same cell of other are shared with it instead of
    // decoded again: most cells of a modified delta row are the same in "old"
    // and "new". nullptr: none.
    void shareFrom(const Row *other) { m_other = other; }
    void usePool(TextPool *pool) { m_pool = pool; }
    // The reader whose allowance pays for the texts made (a bounded one); nullptr: none.
    void spendOn(const CborReader *r) { m_spendOn = r->bounded() ? r : nullptr; }
    // The next row starts empty.
    Row take()
    {
        Row out = std::move(row);
        row = Row();
        return out;
    }

private:
    void put(QVariant v)
    {
        if (row.isEmpty())
            row.reserve(m_width);
        row.append(std::move(v));
    }
    // True when v is a QString holding exactly the ASCII text utf8 (other texts are not compared).
    static bool sameText(const QVariant &v, QByteArrayView utf8)
    {
        if (v.metaType() != QMetaType::fromType<QString>())
            return false;
        const QString &s = *static_cast<const QString *>(v.constData());
        if (s.size() != utf8.size())
            return false;
        const QChar *u = s.constData();
        for (qsizetype i = 0; i < utf8.size(); ++i)
            if (uchar(utf8[i]) >= 0x80 || u[i].unicode() != uchar(utf8[i]))
                return false;
        return true;
    }
    qsizetype m_width = 0;
    const Row *m_other = nullptr;
    TextPool *m_pool = nullptr;
    const CborReader *m_spendOn = nullptr;
};

// The rows of a DataPacket.
class PacketBuilder : public RowBuilder {
public:
    QList<Row> rows;
    void begin(const QList<FieldDesc> &fields, qint64 rowCount) override
    {
        RowBuilder::begin(fields, rowCount);
        // A bounded reader has paid for every row already (readRows).
        rows.reserve(qsizetype(m_exact ? rowCount : std::min(rowCount, kMaxReserve)));
    }
    void reserveExactly(bool exact) { m_exact = exact; }
    void endRow() override { rows.append(take()); }

private:
    bool m_exact = false;
};

DeltaRow readDeltaRow(CborReader &r, const QList<FieldDesc> &fields, const QString &pfx, qint64 rowNo, TextPool &pool)
{
    const qint64 keys = r.enterMap();
    CborReader::KeyViews seen;
    DeltaRow d;
    bool hasStatus = false;
    bool hasOld = false;
    bool hasNew = false;
    RowBuilder cells;
    cells.begin(fields, 1);
    cells.usePool(&pool);
    cells.spendOn(&r);
    for (qint64 k = 0; k < keys; ++k) {
        const QByteArrayView key = r.readKeyView(seen);
        const bool isOld = key == QByteArrayView("old");
        if (key == QByteArrayView("status")) {
            if (r.peekMajor() != CborReader::Text)
                fail(pfx + QStringLiteral("a situação da linha %1 deve ser texto.").arg(rowNo));
            const QByteArrayView status = r.readRaw().text;
            if (!rowStatusFromUtf8(status, &d.status))
                fail(pfx + QStringLiteral("situação \"%1\" desconhecida na linha %2.").arg(shown(QString::fromUtf8(status))).arg(rowNo));
            hasStatus = true;
        } else if (isOld || key == QByteArrayView("new")) {
            if (r.peekMajor() != CborReader::Array)
                fail(pfx + QStringLiteral("\"%1\" da linha %2 deve ser um vetor.").arg(QString::fromUtf8(key)).arg(rowNo));
            cells.shareFrom(isOld ? (hasNew ? &d.newValues : nullptr) : (hasOld ? &d.oldValues : nullptr));
            readCells(r, fields, cells, pfx, rowNo, isOld ? QStringLiteral(" (\"old\")") : QStringLiteral(" (\"new\")"));
            (isOld ? d.oldValues : d.newValues) = cells.take();
            (isOld ? hasOld : hasNew) = true;
        } else {
            r.skipValue();
        }
    }
    r.leave();
    if (!hasStatus)
        fail(pfx + QStringLiteral("a linha %1 não tem \"status\".").arg(rowNo));
    const bool needOld = d.status != RowStatus::Inserted;
    const bool needNew = d.status != RowStatus::Deleted;
    const QString status = rowStatusName(d.status);
    if (hasOld != needOld)
        fail(pfx + (needOld ? QStringLiteral("a linha %1 (%2) não traz \"old\".")
                            : QStringLiteral("a linha %1 (%2) não pode trazer \"old\".")).arg(rowNo).arg(status));
    if (hasNew != needNew)
        fail(pfx + (needNew ? QStringLiteral("a linha %1 (%2) não traz \"new\".")
                            : QStringLiteral("a linha %1 (%2) não pode trazer \"new\".")).arg(rowNo).arg(status));
    return d;
}

// What the rows of a table turned out to be.
enum class Kind { Unknown, Arrays, Maps };

// Reads "rows" once the fields are known: packet rows go to sink (begun here,
// when the rows are seen to be a packet's), delta rows to deltaRows.
Kind readRows(CborReader &r, const QList<FieldDesc> &fields, Expect expect, QString &pfx, PacketSink &sink,
              QList<DeltaRow> &deltaRows)
{
    if (r.peekMajor() != CborReader::Array)
        fail(pfx + QStringLiteral("\"rows\" deve ser um vetor."));
    const qint64 n = r.enterArray();
    Kind kind = Kind::Unknown;
    TextPool pool;
    for (qint64 i = 1; i <= n; ++i) {
        const int major = r.peekMajor();
        const Kind k = major == CborReader::Array ? Kind::Arrays : major == CborReader::Map ? Kind::Maps : Kind::Unknown;
        if (k == Kind::Unknown)
            fail(pfx + QStringLiteral("a linha %1 deve ser um vetor ou um mapa.").arg(i));
        if (expect == Expect::Packet && k == Kind::Maps)
            fail(pfx + QStringLiteral("as linhas devem ser vetores de valores."));
        if (expect == Expect::Delta && k == Kind::Arrays)
            fail(pfx + QStringLiteral("as linhas devem ser mapas com \"status\"."));
        if (kind == Kind::Unknown) {
            kind = k;
            pfx = k == Kind::Maps ? kDeltaPrefix : kPacketPrefix;
            if (k == Kind::Arrays) {
                if (r.bounded())
                    r.spend(n * qint64(sizeof(Row))); // the packet's row list, reserved whole by its builder
                sink.begin(fields, n);
            } else {
                reserveCounted(r, deltaRows, n);
            }
        } else if (kind != k) {
            fail(pfx + QStringLiteral("a linha %1 tem forma diferente das anteriores.").arg(i));
        }
        if (k == Kind::Arrays)
            readCells(r, fields, sink, pfx, i, QString());
        else
            deltaRows.append(readDeltaRow(r, fields, pfx, i, pool));
    }
    r.leave();
    return kind;
}

} // namespace

namespace detail {

void readTableMap(CborReader &r, QString &pfx, QList<FieldDesc> &fields, const std::function<void(CborReader &)> &rows)
{
    if (r.peekMajor() != CborReader::Map)
        fail(pfx + QStringLiteral("esperado um mapa com \"fields\" e \"rows\"."));
    const qint64 keys = r.enterMap();
    QSet<QString> seen;
    bool hasFields = false;
    bool hasRows = false;
    const uchar *rowsFrom = nullptr; // "rows" met before "fields"
    const uchar *rowsTo = nullptr;
    for (qint64 k = 0; k < keys; ++k) {
        const QString key = r.readKey(seen);
        if (key == QLatin1String("fields")) {
            fields = readFields(r, pfx);
            hasFields = true;
        } else if (key == QLatin1String("rows") && hasFields) {
            rows(r);
            hasRows = true;
        } else if (key == QLatin1String("rows")) {
            // Keys may come in any order: these rows are read once the fields are known.
            rowsFrom = r.position();
            r.skipValue();
            rowsTo = r.position();
            hasRows = true;
        } else {
            r.skipValue();
        }
    }
    if (!hasFields)
        fail(pfx + QStringLiteral("falta a lista de campos (\"fields\")."));
    if (!hasRows)
        fail(pfx + QStringLiteral("falta a lista de linhas (\"rows\")."));
    if (rowsFrom) {
        CborReader span = r.span(rowsFrom, rowsTo);
        rows(span);
    }
    r.leave();
}

QVariant readTable(CborReader &r, Expect expect, PacketSink *sink, bool *streamed)
{
    QString pfx = expect == Expect::Delta ? kDeltaPrefix : kPacketPrefix;
    QList<FieldDesc> fields;
    PacketBuilder built;
    built.reserveExactly(r.bounded());
    built.spendOn(&r);
    PacketSink &rowSink = sink ? *sink : built;
    QList<DeltaRow> deltaRows;
    Kind kind = Kind::Unknown;
    readTableMap(r, pfx, fields, [&](CborReader &rows) { kind = readRows(rows, fields, expect, pfx, rowSink, deltaRows); });

    const bool isDelta = kind == Kind::Maps || (kind == Kind::Unknown && expect == Expect::Delta);
    if (isDelta)
        return QVariant::fromValue(Delta{std::move(fields), std::move(deltaRows)});
    if (kind == Kind::Unknown)
        rowSink.begin(fields, 0); // a packet without rows
    if (sink) {
        if (streamed)
            *streamed = true;
        return QVariant();
    }
    return QVariant::fromValue(DataPacket{std::move(fields), std::move(built.rows)});
}

QList<FieldDesc> readPacketFields(CborReader &r)
{
    return readFields(r, kPacketPrefix);
}



void readDeltaCells(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, qint64 rowNo, bool old)
{
    // Kept in blocks of cells, which deltacells.cpp pays for as it reserves them.
    readCells(r, fields, sink, kDeltaPrefix, rowNo, old ? QStringLiteral(" (\"old\")") : QStringLiteral(" (\"new\")"), true);
}

void readPacketRow(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, qint64 rowNo, bool paid)
{
    if (r.peekMajor() != CborReader::Array)
        fail(kPacketPrefix + QStringLiteral("a linha %1 deve ser um vetor de valores.").arg(rowNo));
    readCells(r, fields, sink, kPacketPrefix, rowNo, QString(), paid);
}

qint64 readPacketRows(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, qint64 rowsBefore)
{
    if (r.peekMajor() != CborReader::Array)
        fail(kPacketPrefix + QStringLiteral("\"rows\" deve ser um vetor."));
    const qint64 n = r.enterArray();
    for (qint64 i = 1; i <= n; ++i)
        readPacketRow(r, fields, sink, rowsBefore + i, false);
    r.leave();
    return n;
}

PacketCollector::PacketCollector() : m_rows(std::make_unique<PacketBuilder>()) {}
PacketCollector::~PacketCollector() = default;
void PacketCollector::begin(const QList<FieldDesc> &fields, qint64 rowCount)
{
    m_fields = fields;
    m_rows->begin(fields, rowCount);
}
void PacketCollector::null(int col) { m_rows->null(col); }
void PacketCollector::text(int col, QByteArrayView utf8) { m_rows->text(col, utf8); }
void PacketCollector::integer(int col, qint64 v) { m_rows->integer(col, v); }
void PacketCollector::real(int col, double v) { m_rows->real(col, v); }
void PacketCollector::boolean(int col, bool v) { m_rows->boolean(col, v); }
void PacketCollector::endRow() { m_rows->endRow(); }
DataPacket PacketCollector::take()
{
    return DataPacket{std::exchange(m_fields, {}), std::exchange(static_cast<PacketBuilder &>(*m_rows).rows, {})};
}

QVariant readArg(CborReader &r, PacketSink *sink, bool *streamed)
{
    switch (r.peekMajor()) {
    case CborReader::Text: {
        // Paid for from its bytes before its string is made (as UTF-16 it may
        // take twice as many).
        const QByteArrayView utf8 = r.readRaw().text;
        if (r.bounded())
            r.spend(textCost(utf8.size()));
        return QString::fromUtf8(utf8);
    }
    case CborReader::Map:
        return readTable(r, Expect::Either, sink, streamed);
    case CborReader::Simple: {
        QVariant v = r.readScalar();
        if (v.isNull() || v.typeId() == QMetaType::Bool)
            return v;
        break;
    }
    default:
        break;
    }
    fail(QStringLiteral("Argumento de tipo não aceito: são aceitos texto, booleano, nulo, pacote de dados ou delta."));
}

} // namespace detail

} // namespace proto

#include "codec.h"

#include "cborstream.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace proto {

using detail::CborReader;
using detail::CborWriter;
using detail::Expect;
using detail::fail;

namespace {

const QString kPacketPrefix = QStringLiteral("Pacote de dados inválido: ");
const QString kDeltaPrefix = QStringLiteral("Delta inválido: ");

// Reservations made from declared counts stay modest; the lists grow from there
// if the input really holds that much.
constexpr qint64 kMaxReserve = 1 << 16;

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

// Room for n elements of a list. On a bounded reader the whole count is
// paid for first and then reserved exactly (n is at most the bytes left, each
// element taking one at least), so the list never grows past what was paid;
// otherwise a modest reservation, grown if the input really holds that much.
template <typename T>
void reserveCounted(const CborReader &r, QList<T> &list, qint64 n)
{
    if (r.bounded()) {
        r.spend(n * qint64(sizeof(T)));
        list.reserve(qsizetype(n));
    } else {
        list.reserve(qsizetype(std::min(n, kMaxReserve)));
    }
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
// to a RowBuilder that keeps it as a QVariant.
void readCells(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, const QString &pfx, qint64 rowNo,
               const QString &part)
{
    const qint64 n = r.enterArray();
    if (n != fields.size())
        fail(pfx + QStringLiteral("a linha %1%2 tem %3 valores; esperados %4.").arg(rowNo).arg(part).arg(n).arg(fields.size()));
    if (r.bounded())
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

// ---- writing ---------------------------------------------------------------

[[noreturn]] void encodeFail(const QString &message)
{
    throw EncodeError(message.toStdString());
}

void writeFields(CborWriter &w, const QList<FieldDesc> &fields)
{
    w.key("fields");
    w.startArray(quint64(fields.size()));
    for (const FieldDesc &f : fields) {
        w.startMap(3);
        w.key("name");
        w.text(f.name);
        w.key("type");
        w.text(fieldTypeName(f.type));
        w.key("size");
        w.integer(f.size);
    }
}

bool isIntegral(int typeId)
{
    switch (typeId) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Writes one cell in its field's wire form; false when the value cannot take it.
bool writeCell(CborWriter &w, FieldType type, const QVariant &v)
{
    if (v.isNull()) {
        w.null();
        return true;
    }
    bool ok = true;
    switch (type) {
    case FieldType::String:
        if (v.typeId() == QMetaType::QString)
            w.text(*static_cast<const QString *>(v.constData()));
        else if ((ok = v.canConvert<QString>()))
            w.text(v.toString());
        return ok;
    case FieldType::Integer: {
        const qint64 x = v.toLongLong(&ok);
        if (ok)
            w.integer(x);
        return ok;
    }
    case FieldType::Float: {
        const double x = v.toDouble(&ok);
        if (ok)
            w.real(x);
        return ok;
    }
    case FieldType::DateTime: {
        double x;
        if (v.typeId() == QMetaType::QDateTime)
            x = toDays(v.toDateTime());
        else if (v.typeId() == QMetaType::QDate)
            x = toDays(QDateTime(v.toDate(), QTime(0, 0), Qt::UTC));
        else
            x = v.toDouble(&ok);
        if (ok)
            w.real(x);
        return ok;
    }
    case FieldType::Boolean:
        if (v.typeId() == QMetaType::Bool)
            w.boolean(v.toBool());
        else if ((ok = isIntegral(v.typeId())))
            w.boolean(v.toLongLong() != 0);
        return ok;
    }
    return false;
}

void writeValues(CborWriter &w, const QList<FieldDesc> &fields, const Row &row, qsizetype rowNo)
{
    if (row.size() != fields.size())
        encodeFail(QStringLiteral("A linha %1 tem %2 valores; esperados %3.").arg(rowNo).arg(row.size()).arg(fields.size()));
    w.startArray(quint64(row.size()));
    for (qsizetype c = 0; c < row.size(); ++c)
        if (!writeCell(w, fields[c].type, row[c]))
            encodeFail(QStringLiteral("Valor de tipo %1 não cabe no campo \"%2\" (%3) da linha %4.")
                           .arg(QString::fromLatin1(row[c].typeName()), fields[c].name, fieldTypeName(fields[c].type))
                           .arg(rowNo));
}

} // namespace

namespace detail {

QVariant readTable(CborReader &r, Expect expect, PacketSink *sink, bool *streamed)
{
    QString pfx = expect == Expect::Delta ? kDeltaPrefix : kPacketPrefix;
    if (r.peekMajor() != CborReader::Map)
        fail(pfx + QStringLiteral("esperado um mapa com \"fields\" e \"rows\"."));
    const qint64 keys = r.enterMap();
    QSet<QString> seen;
    QList<FieldDesc> fields;
    bool hasFields = false;
    bool hasRows = false;
    const uchar *rowsFrom = nullptr; // "rows" met before "fields"
    const uchar *rowsTo = nullptr;
    PacketBuilder built;
    built.reserveExactly(r.bounded());
    built.spendOn(&r);
    PacketSink &rowSink = sink ? *sink : built;
    QList<DeltaRow> deltaRows;
    Kind kind = Kind::Unknown;
    for (qint64 k = 0; k < keys; ++k) {
        const QString key = r.readKey(seen);
        if (key == QLatin1String("fields")) {
            fields = readFields(r, pfx);
            hasFields = true;
        } else if (key == QLatin1String("rows") && hasFields) {
            kind = readRows(r, fields, expect, pfx, rowSink, deltaRows);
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
        CborReader rows = r.span(rowsFrom, rowsTo);
        kind = readRows(rows, fields, expect, pfx, rowSink, deltaRows);
    }
    r.leave();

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

void writePacketFields(CborWriter &w, const QList<FieldDesc> &fields)
{
    writeFields(w, fields);
}

QList<FieldDesc> readDeltaFields(CborReader &r)
{
    return readFields(r, kDeltaPrefix);
}

void readDeltaCells(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, qint64 rowNo, bool old)
{
    readCells(r, fields, sink, kDeltaPrefix, rowNo, old ? QStringLiteral(" (\"old\")") : QStringLiteral(" (\"new\")"));
}

qint64 readPacketRows(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, qint64 rowsBefore)
{
    if (r.peekMajor() != CborReader::Array)
        fail(kPacketPrefix + QStringLiteral("\"rows\" deve ser um vetor."));
    const qint64 n = r.enterArray();
    for (qint64 i = 1; i <= n; ++i) {
        if (r.peekMajor() != CborReader::Array)
            fail(kPacketPrefix + QStringLiteral("a linha %1 deve ser um vetor de valores.").arg(rowsBefore + i));
        readCells(r, fields, sink, kPacketPrefix, rowsBefore + i, QString());
    }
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
        QString s = r.readText();
        if (r.bounded())
            r.spend(textCost(s.size()));
        return s;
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

namespace {

// The bytes of an item head in its shortest form.
constexpr qsizetype headSize(quint64 arg)
{
    return arg < 24 ? 1 : arg <= 0xff ? 2 : arg <= 0xffff ? 3 : arg <= 0xffffffffULL ? 5 : 9;
}

// A float as 64 bits at p (9 bytes); answers the end of what it wrote.
char *putReal(char *p, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    *p++ = char(0xfb);
    for (int i = 0; i < 8; ++i)
        *p++ = char(bits >> (8 * (7 - i)));
    return p;
}

// Writes an item head in its shortest form at p (room for 9 bytes); answers
// the end of what it wrote.
char *putHead(char *p, int major, quint64 arg)
{
    const char m = char(major << 5);
    if (arg < 24) {
        *p++ = char(m | char(arg));
        return p;
    }
    int bytes = 8;
    char info = 27;
    if (arg <= 0xff) {
        bytes = 1;
        info = 24;
    } else if (arg <= 0xffff) {
        bytes = 2;
        info = 25;
    } else if (arg <= 0xffffffffULL) {
        bytes = 4;
        info = 26;
    }
    *p++ = char(m | info);
    for (int i = 0; i < bytes; ++i)
        *p++ = char(arg >> (8 * (bytes - 1 - i)));
    return p;
}

} // namespace

void CborWriter::head(int major, quint64 arg)
{
    char buf[9];
    m_out.append(buf, putHead(buf, major, arg) - buf);
}

void CborWriter::key(const char *latin1)
{
    text(QByteArrayView(latin1));
}

void CborWriter::text(QByteArrayView utf8)
{
    // Head and bytes with one resize.
    const qsizetype n = utf8.size();
    const qsizetype at = m_out.size();
    m_out.resize(at + headSize(quint64(n)) + n);
    char *p = putHead(m_out.data() + at, CborReader::Text, quint64(n));
    std::memcpy(p, utf8.data(), size_t(n));
}

void CborWriter::text(const QString &s)
{
    // Most texts are plain ASCII: written without a temporary UTF-8 copy, in
    // one pass that stops at the first character that is not ASCII.
    const QChar *u = s.constData();
    const qsizetype n = s.size();
    const qsizetype at = m_out.size();
    m_out.resize(at + headSize(quint64(n)) + n);
    char *dst = putHead(m_out.data() + at, CborReader::Text, quint64(n));
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = u[k].unicode();
        if (c >= 0x80) {
            m_out.resize(at);
            text(QByteArrayView(s.toUtf8()));
            return;
        }
        dst[k] = char(c);
    }
}

void CborWriter::integer(qint64 v)
{
    if (v >= 0)
        head(CborReader::Unsigned, quint64(v));
    else
        head(CborReader::Negative, quint64(-1 - v));
}

void CborWriter::real(double v)
{
    char buf[9];
    m_out.append(buf, putReal(buf, v) - buf);
}

void writePacket(CborWriter &w, const DataPacket &p)
{
    w.startMap(2);
    writeFields(w, p.fields);
    w.key("rows");
    w.startArray(quint64(p.rows.size()));
    for (qsizetype i = 0; i < p.rows.size(); ++i)
        writeValues(w, p.fields, p.rows[i], i + 1);
}

void writeDelta(CborWriter &w, const Delta &d)
{
    w.startMap(2);
    writeFields(w, d.fields);
    w.key("rows");
    w.startArray(quint64(d.rows.size()));
    for (qsizetype i = 0; i < d.rows.size(); ++i) {
        const DeltaRow &row = d.rows[i];
        const bool hasOld = row.status != RowStatus::Inserted;
        const bool hasNew = row.status != RowStatus::Deleted;
        w.startMap(1 + int(hasOld) + int(hasNew));
        w.key("status");
        w.text(rowStatusName(row.status));
        if (hasOld) {
            w.key("old");
            writeValues(w, d.fields, row.oldValues, i + 1);
        }
        if (hasNew) {
            w.key("new");
            writeValues(w, d.fields, row.newValues, i + 1);
        }
    }
}

void writeArg(CborWriter &w, const QVariant &v)
{
    const QMetaType type = v.metaType();
    if (v.isNull())
        w.null();
    else if (type == QMetaType::fromType<QString>())
        w.text(*static_cast<const QString *>(v.constData()));
    else if (type == QMetaType::fromType<bool>())
        w.boolean(v.toBool());
    else if (type == QMetaType::fromType<DataPacket>())
        writePacket(w, *static_cast<const DataPacket *>(v.constData()));
    else if (type == QMetaType::fromType<EncodedPacket>()) {
        const auto *e = static_cast<const EncodedPacket *>(v.constData());
        w.raw(e->head);
        w.raw(e->rows);
    }
    else if (type == QMetaType::fromType<Delta>())
        writeDelta(w, *static_cast<const Delta *>(v.constData()));
    else
        encodeFail(QStringLiteral("Argumento do tipo %1 não é transmitido pelo protocolo.").arg(QString::fromLatin1(type.name())));
}

} // namespace detail

namespace {

template <typename Write>
QByteArray encodeWith(Write write)
{
    QByteArray bytes;
    detail::CborWriter w(bytes);
    write(w);
    return bytes;
}

// Our own encoder's output, so Qt may build the tree from it directly.
QCborValue treeOf(const QByteArray &bytes)
{
    return QCborValue::fromCbor(bytes);
}

template <typename T>
T decodeTable(const QByteArray &bytes, int maxDepth, Expect expect)
{
    CborReader r(bytes, maxDepth);
    const QVariant v = detail::readTable(r, expect);
    r.expectEnd();
    return v.value<T>();
}

} // namespace

QCborValue decodeCbor(const QByteArray &bytes, int maxDepth)
{
    if (bytes.isEmpty())
        fail(QStringLiteral("Mensagem vazia."));
    CborReader r(bytes, maxDepth);
    QCborValue v = r.readValue();
    r.expectEnd();
    return v;
}

QByteArray encodePacket(const DataPacket &p)
{
    return encodeWith([&](detail::CborWriter &w) { detail::writePacket(w, p); });
}

QByteArray encodeDelta(const Delta &d)
{
    return encodeWith([&](detail::CborWriter &w) { detail::writeDelta(w, d); });
}

QByteArray encodeArg(const QVariant &v)
{
    return encodeWith([&](detail::CborWriter &w) { detail::writeArg(w, v); });
}

DataPacket decodePacket(const QByteArray &bytes, int maxDepth)
{
    return decodeTable<DataPacket>(bytes, maxDepth, Expect::Packet);
}

Delta decodeDelta(const QByteArray &bytes, int maxDepth)
{
    return decodeTable<Delta>(bytes, maxDepth, Expect::Delta);
}

// The tree forms go through the byte forms, so there is one set of rules.
QCborValue packetToCbor(const DataPacket &p) { return treeOf(encodePacket(p)); }
QCborValue deltaToCbor(const Delta &d) { return treeOf(encodeDelta(d)); }
DataPacket packetFromCbor(const QCborValue &v) { return decodePacket(v.toCbor()); }
Delta deltaFromCbor(const QCborValue &v) { return decodeDelta(v.toCbor()); }

QCborValue argToCbor(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QString>())
        return QCborValue(v.toString());
    return treeOf(encodeArg(v));
}

QVariant argFromCbor(const QCborValue &v)
{
    if (v.isString())
        return v.toString();
    const QByteArray bytes = v.toCbor();
    CborReader r(bytes, kMaxDepth);
    return detail::readArg(r);
}

// ---- PacketEncoder -----------------------------------------------------------

using detail::headSize;
using detail::putHead;
using detail::putReal;

PacketEncoder::PacketEncoder(QList<FieldDesc> fields) : m_fields(std::move(fields)) {}

// Every cell writes its bytes with one resize of the rows, and a row's head
// goes with its first cell: a large reply writes a million cells or more.
char *PacketEncoder::cell(FieldType kind, qsizetype n)
{
    if (m_col >= m_fields.size())
        refuseCell(kind);
    const FieldType type = m_fields.at(m_col).type;
    if (type != kind && !(kind == FieldType::Float && type == FieldType::DateTime))
        refuseCell(kind);
    const bool first = m_col++ == 0;
    const qsizetype at = m_rows.size();
    const quint64 width = quint64(m_fields.size());
    m_rows.resize(at + (first ? headSize(width) : 0) + n);
    char *p = m_rows.data() + at;
    return first ? putHead(p, CborReader::Array, width) : p;
}

void PacketEncoder::refuseCell(FieldType kind) const
{
    if (m_col >= m_fields.size())
        encodeFail(QStringLiteral("A linha %1 tem valores demais; esperados %2.").arg(m_rowCount + 1).arg(m_fields.size()));
    const FieldDesc &f = m_fields.at(m_col);
    encodeFail(QStringLiteral("Valor de tipo %1 não cabe no campo \"%2\" (%3) da linha %4.")
                   .arg(fieldTypeName(kind), f.name, fieldTypeName(f.type))
                   .arg(m_rowCount + 1));
}

void PacketEncoder::addNull()
{
    // Any field takes a null: checked as a cell of the field's own type.
    *cell(m_col < m_fields.size() ? m_fields.at(m_col).type : FieldType::String, 1) = char(0xf6);
}

void PacketEncoder::addUtf8(QByteArrayView utf8)
{
    const qsizetype n = utf8.size();
    char *p = putHead(cell(FieldType::String, headSize(quint64(n)) + n), CborReader::Text, quint64(n));
    if (n > 0) // an empty view may have no data pointer at all
        std::memcpy(p, utf8.data(), size_t(n));
}

void PacketEncoder::addText(QByteArrayView utf8)
{
    if (detail::validUtf8(utf8))
        addUtf8(utf8);
    else
        addUtf8(QString::fromUtf8(utf8).toUtf8()); // replacement characters
}

void PacketEncoder::addText(const QString &s)
{
    // Most texts are plain ASCII: written without a temporary UTF-8 copy.
    const QChar *u = s.constData();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i)
        if (u[i].unicode() >= 0x80) {
            addUtf8(s.toUtf8());
            return;
        }
    char *p = putHead(cell(FieldType::String, headSize(quint64(n)) + n), CborReader::Text, quint64(n));
    for (qsizetype k = 0; k < n; ++k)
        p[k] = char(u[k].unicode());
}

void PacketEncoder::addInteger(qint64 v)
{
    const int major = v >= 0 ? CborReader::Unsigned : CborReader::Negative;
    const quint64 arg = v >= 0 ? quint64(v) : quint64(-1 - v);
    putHead(cell(FieldType::Integer, headSize(arg)), major, arg);
}

void PacketEncoder::addDouble(double v)
{
    putReal(cell(FieldType::Float, 9), v);
}

void PacketEncoder::addBool(bool v)
{
    *cell(FieldType::Boolean, 1) = char(v ? 0xf5 : 0xf4);
}

void PacketEncoder::endRow()
{
    if (m_col != m_fields.size())
        encodeFail(QStringLiteral("A linha %1 tem %2 valores; esperados %3.").arg(m_rowCount + 1).arg(m_col).arg(m_fields.size()));
    if (m_fields.isEmpty())
        CborWriter(m_rows).startArray(0);
    m_col = 0;
    ++m_rowCount;
    ++m_rowsHeld;
    if (m_flush && m_rows.size() >= m_chunkBytes) {
        const qsizetype n = std::exchange(m_rowsHeld, 0);
        m_flush(m_rows, n);
        m_rows.resize(0); // keeps its room for the next chunk
    }
}

void PacketEncoder::addRow(const Cell *cells, qsizetype count)
{
    static constexpr FieldType kType[] = {FieldType::String, FieldType::String, FieldType::Integer, FieldType::Float,
                                          FieldType::Boolean};
    const auto fits = [](const Cell &c, FieldType t) {
        return c.kind == Cell::Null || kType[c.kind] == t || (c.kind == Cell::Real && t == FieldType::DateTime);
    };
    const auto cellSize = [](const Cell &c) -> qsizetype {
        switch (c.kind) {
        case Cell::Text: return headSize(quint64(c.text.size())) + c.text.size();
        case Cell::Integer: return headSize(c.integer >= 0 ? quint64(c.integer) : quint64(-1 - c.integer));
        case Cell::Real: return 9;
        case Cell::Null:
        case Cell::Bool: return 1;
        }
        return 0;
    };
    // Anything out of the ordinary (a width or type that does not fit, text
    // that is not UTF-8, no fields) goes cell by cell, which writes or
    // refuses it as always.
    const quint64 width = quint64(m_fields.size());
    bool plain = m_col == 0 && count == m_fields.size() && count > 0;
    qsizetype need = headSize(width);
    for (qsizetype i = 0; plain && i < count; ++i) {
        const Cell &c = cells[i];
        plain = fits(c, m_fields.at(i).type) && (c.kind != Cell::Text || detail::validUtf8(c.text));
        need += cellSize(c);
    }
    if (!plain) {
        for (qsizetype i = 0; i < count; ++i) {
            const Cell &c = cells[i];
            switch (c.kind) {
            case Cell::Null: addNull(); break;
            case Cell::Text: addText(c.text); break;
            case Cell::Integer: addInteger(c.integer); break;
            case Cell::Real: addDouble(c.real); break;
            case Cell::Bool: addBool(c.integer != 0); break;
            }
        }
        endRow();
        return;
    }
    const qsizetype at = m_rows.size();
    m_rows.resize(at + need);
    char *p = putHead(m_rows.data() + at, CborReader::Array, width);
    for (qsizetype i = 0; i < count; ++i) {
        const Cell &c = cells[i];
        switch (c.kind) {
        case Cell::Null: *p++ = char(0xf6); break;
        case Cell::Text:
            p = putHead(p, CborReader::Text, quint64(c.text.size()));
            if (!c.text.isEmpty()) // an empty view may have no data pointer at all
                std::memcpy(p, c.text.data(), size_t(c.text.size()));
            p += c.text.size();
            break;
        case Cell::Integer:
            p = c.integer >= 0 ? putHead(p, CborReader::Unsigned, quint64(c.integer))
                               : putHead(p, CborReader::Negative, quint64(-1 - c.integer));
            break;
        case Cell::Real: p = putReal(p, c.real); break;
        case Cell::Bool: *p++ = char(c.integer != 0 ? 0xf5 : 0xf4); break;
        }
    }
    m_col = count;
    endRow();
}

void PacketEncoder::setFlush(qsizetype chunkBytes, Flush flush)
{
    m_chunkBytes = std::max<qsizetype>(chunkBytes, 1);
    m_flush = std::move(flush);
}

EncodedPacket PacketEncoder::finish()
{
    if (m_col != 0)
        encodeFail(QStringLiteral("A última linha do pacote está incompleta."));
    EncodedPacket out;
    out.rowCount = m_rowsHeld;
    out.fields = m_fields;
    CborWriter w(out.head);
    w.startMap(2);
    writeFields(w, m_fields);
    w.key("rows");
    w.startArray(quint64(m_rowsHeld));
    out.rows = std::exchange(m_rows, QByteArray());
    m_rowCount = 0;
    m_rowsHeld = 0;
    return out;
}

} // namespace proto

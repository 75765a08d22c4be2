#include "dataset_store.h"

#include "errors.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace kit::detail {

namespace {

// The tag byte of a cell. Short texts, small integers and the floats that
// need fewer than 8 bytes (whole numbers such as dates in days, values a float
// of 32 bits holds exactly) carry their size or value in a form of their own:
// most cells of a large load are such.
enum Tag : uchar {
    TagNull = 0,
    TagString = 1,   // varint byte length, UTF-8
    TagInteger = 2,  // zigzag varint
    TagFloat = 3,    // 8 bytes
    TagFalse = 4,
    TagTrue = 5,
    TagWhole = 6,    // a float with a whole value: zigzag varint
    TagFloat32 = 7,  // a float a float of 32 bits holds exactly: 4 bytes
    TagSmallInt = 0x40, // | n: the integer n, 0 <= n < 64
    TagShortString = 0x80, // | n: a text of n bytes, n < 128
};
constexpr quint64 kSmallIntEnd = 0x40;
constexpr qsizetype kShortStringEnd = 0x80;
// Whole floats up to 2^53 convert to integers and back exactly.
constexpr double kWholeLimit = 9007199254740992.0;

// Text forms accepted for dates, tried in order.
constexpr std::array kDateFormats = {
    "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy", "yyyy-MM-ddTHH:mm:ss",
    "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd",
};

struct BoolWord {
    const char *text;
    bool value;
};
// Words taken as booleans (compared ignoring case).
constexpr std::array kBoolWords = {
    BoolWord{"true", true},   BoolWord{"false", false}, BoolWord{"s", true},   BoolWord{"n", false},
    BoolWord{"sim", true},    BoolWord{"não", false},   BoolWord{"nao", false}, BoolWord{"t", true},
    BoolWord{"f", false},     BoolWord{"1", true},      BoolWord{"0", false},
};

// Does not return, so callers need no branch of their own after a failed conversion.
[[noreturn]] void invalidValue(const QString &text, const QString &fieldName)
{
    throw Error(QStringLiteral("'%1' não é um valor válido para o campo %2.").arg(text, fieldName));
}

// Bool does not count as a number here, so coerce tests for it separately where a field accepts
// one.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Accepts a decimal point or a decimal comma (the client's locale writes commas).
bool parseFloat(QString s, double *out)
{
    s = s.trimmed();
    bool ok = false;
    *out = s.toDouble(&ok);
    // The comma is tried only after the plain form fails and no point is present: "1,5" becomes
    // 1.5, while "1.234,5" is refused rather than guessed at.
    if (!ok && s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('.'))) {
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        *out = s.toDouble(&ok);
    }
    return ok && std::isfinite(*out);
}

bool parseBool(const QString &s, bool *out)
{
    const QString t = s.trimmed();
    for (const BoolWord &w : kBoolWords) {
        // The table holds UTF-8 bytes, so "não" has to be decoded before it is compared.
        if (t.compare(QString::fromUtf8(w.text), Qt::CaseInsensitive) == 0) {
            *out = w.value;
            return true;
        }
    }
    return false;
}

// A format must match the whole trimmed text. Forms without a time give midnight, and an invalid
// date-time is the sign that no form matched.
QDateTime parseDateTime(const QString &s)
{
    const QString t = s.trimmed();
    for (const char *fmt : kDateFormats) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(fmt));
        if (dt.isValid())
            return dt;
    }
    return {};
}

QString floatText(double d)
{
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as "0,3". Very large or
    // small values come out with an exponent.
    QString s = QString::number(d, 'g', 15);
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    return s;
}

// A varint of 64 bits takes at most 10 bytes.
constexpr qsizetype kMaxVarint = 10;

char *putVarint(char *p, quint64 v)
{
    while (v >= 0x80) {
        *p++ = char((v & 0x7f) | 0x80);
        v >>= 7;
    }
    *p++ = char(v);
    return p;
}

quint64 zigzag(qint64 n) { return (quint64(n) << 1) ^ quint64(n >> 63); }
qint64 unzigzag(quint64 z) { return qint64((z >> 1) ^ (~(z & 1) + 1)); }

// Writes a text cell's tag and length (at most 1 + kMaxVarint bytes); the
// caller writes the n bytes after them.
char *putTextHead(char *p, qsizetype n)
{
    if (n < kShortStringEnd) {
        *p++ = char(TagShortString | n);
        return p;
    }
    *p++ = char(TagString);
    return putVarint(p, quint64(n));
}

// Reverses putVarint and leaves p just after the last byte. There is no end check, so p must stand
// at the start of a complete varint.
quint64 getVarint(const char *&p)
{
    quint64 v = 0;
    int shift = 0;
    for (;;) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
        shift += 7;
    }
}

} // namespace

// Null input stays null for every field type. Otherwise the field type picks the target and the
// type held by v picks the route, because text needs parsing while numbers and booleans convert
// directly.
QVariant coerce(const QVariant &v, const proto::FieldDesc &f)
{
    if (isNullCell(v))
        return {};
    const int id = v.typeId();
    switch (f.type) {
    case proto::FieldType::String: {
        QString s;
        if (id == QMetaType::QString)
            s = v.toString();
        else if (id == QMetaType::Double || id == QMetaType::Float)
            s = floatText(v.toDouble());
        else if (id == QMetaType::QDateTime || id == QMetaType::QDate)
            s = cellText(proto::toDays(v.toDateTime()), proto::FieldType::DateTime);
        else
            s = v.toString();
        // Tested before the size cut, so an empty text is stored as null and not as a string cell.
        if (s.isEmpty())
            return {};
        // The size counts UTF-16 units, not UTF-8 bytes; zero or less means no limit.
        if (f.size > 0 && s.size() > f.size)
            s.truncate(f.size);
        return s;
    }
    case proto::FieldType::Integer: {
        if (id == QMetaType::Bool)
            return qint64(v.toBool());
        if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = v.toDouble();
            // A fraction is refused, not rounded: 2.0 gives 2 but 2.5 throws. The 9.0e18 limit
            // lies below the largest qint64, about 9.22e18, so the cast cannot overflow.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
                invalidValue(floatText(d), f.name);
            return qint64(d);
        }
        if (isNumber(v))
            return v.toLongLong();
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return {};
        bool ok = false;
        // Text must be a whole number; "12,0" throws although the float value 12.0 would be
        // accepted.
        const qint64 n = s.toLongLong(&ok);
        if (!ok)
            invalidValue(s, f.name);
        return n;
    }
    case proto::FieldType::Float: {
        if (isNumber(v) || id == QMetaType::Bool)
            return v.toDouble();
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return {};
        double d = 0;
        if (!parseFloat(s, &d))
            invalidValue(s, f.name);
        return d;
    }
    case proto::FieldType::Boolean: {
        if (id == QMetaType::Bool)
            return v.toBool();
        if (isNumber(v))
            return v.toDouble() != 0;
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return {};
        bool b = false;
        if (!parseBool(s, &b))
            invalidValue(s, f.name);
        return b;
    }
    case proto::FieldType::DateTime: {
        // NaN is no date at all: the cell becomes null, so no NaN date ever
        // reaches a delta (the wire and the databases have no such date).
        const auto day = [](double d) { return std::isnan(d) ? QVariant() : QVariant(d); };
        if (id == QMetaType::QDateTime || id == QMetaType::QDate) {
            const QDateTime dt = v.toDateTime();
            // An invalid date becomes null instead of an error, unlike text that cannot be read as
            // a date.
            if (!dt.date().isValid())
                return {};
            return day(proto::toDays(dt));
        }
        if (isNumber(v)) {
            const double d = v.toDouble();
            // Infinity throws here, whereas NaN passes on to day() and becomes null.
            if (std::isinf(d))
                invalidValue(floatText(d), f.name);
            return day(d);
        }
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return {};
        const QDateTime dt = parseDateTime(s);
        if (!dt.isValid())
            invalidValue(s, f.name);
        return day(proto::toDays(dt));
    }
    }
    return {};
}

// For strings, null and empty text are equal. For other types two nulls are equal and a null
// differs from any value, so a null integer is not the same as 0.
bool sameCell(const QVariant &a, const QVariant &b, proto::FieldType t)
{
    const bool an = isNullCell(a), bn = isNullCell(b);
    if (t == proto::FieldType::String)
        return (an ? QString() : a.toString()) == (bn ? QString() : b.toString());
    if (an || bn)
        return an == bn;
    return compareCells(a, b, t) == 0;
}

bool blankCell(const QVariant &v, proto::FieldType t)
{
    if (isNullCell(v))
        return true;
    switch (t) {
    case proto::FieldType::String: return v.toString().trimmed().isEmpty();
    case proto::FieldType::DateTime: {
        const double days = v.toDouble();
        return days >= 0 && days < 1;
    }
    default: return false;
    }
}

int compareCells(const QVariant &a, const QVariant &b, proto::FieldType t)
{
    switch (t) {
    case proto::FieldType::String:
        return a.toString().compare(b.toString());
    case proto::FieldType::Integer: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case proto::FieldType::Boolean:
        return int(a.toBool()) - int(b.toBool());
    case proto::FieldType::Float:
    case proto::FieldType::DateTime: {
        // NaN (a float cell may hold one) equals only NaN and sorts after every
        // number: compared as is it would equal every value, so a new value
        // would not take and an order by the field would be no order.
        const double x = a.toDouble(), y = b.toDouble();
        if (std::isnan(x) || std::isnan(y))
            return int(std::isnan(x)) - int(std::isnan(y));
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    }
    return 0;
}

QString cellText(const QVariant &v, proto::FieldType t)
{
    if (isNullCell(v))
        return {};
    switch (t) {
    case proto::FieldType::String:
        return v.toString();
    case proto::FieldType::Integer:
        return QString::number(v.toLongLong());
    case proto::FieldType::Float:
        return floatText(v.toDouble());
    case proto::FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case proto::FieldType::DateTime: {
        const QDateTime dt = proto::fromDays(v.toDouble());
        // A time of exactly midnight is left out, so a date-time stored at 00:00:00 cannot be told
        // from a plain date in its text.
        return dt.time().msecsSinceStartOfDay() == 0 ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                                     : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
    }
    return {};
}

// Floats round to the nearest whole number with halves away from zero (2.5 gives 3, -2.5 gives
// -3). Date-times drop the time by rounding down, so 1.75 gives day 1 and -0.25 gives day -1. Text
// that is not a whole number throws.
qint64 cellInteger(const QVariant &v, proto::FieldType t, const QString &fieldName)
{
    if (isNullCell(v))
        return 0;
    switch (t) {
    case proto::FieldType::Integer:
    case proto::FieldType::Boolean:
        return v.toLongLong();
    case proto::FieldType::Float:
        return std::llround(v.toDouble());
    case proto::FieldType::DateTime:
        return qint64(std::floor(v.toDouble()));
    case proto::FieldType::String: {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            invalidValue(v.toString(), fieldName);
        return n;
    }
    }
    return 0;
}

double cellFloat(const QVariant &v, proto::FieldType t, const QString &fieldName)
{
    if (isNullCell(v))
        return 0;
    // Cells of the other types already hold something numeric: a date-time gives its day count and
    // a boolean gives 0 or 1.
    if (t != proto::FieldType::String)
        return v.toDouble();
    double d = 0;
    if (!parseFloat(v.toString(), &d))
        invalidValue(v.toString(), fieldName);
    return d;
}

bool cellBoolean(const QVariant &v, proto::FieldType t, const QString &fieldName)
{
    if (isNullCell(v))
        return false;
    if (t != proto::FieldType::String)
        return v.toDouble() != 0;
    bool b = false;
    if (!parseBool(v.toString(), &b))
        invalidValue(v.toString(), fieldName);
    return b;
}

// Null gives an invalid date-time. Integer and float cells are read as day counts, text is parsed
// with the accepted formats, and a boolean throws.
QDateTime cellDateTime(const QVariant &v, proto::FieldType t, const QString &fieldName)
{
    if (isNullCell(v))
        return {};
    if (t == proto::FieldType::String) {
        const QDateTime dt = parseDateTime(v.toString());
        if (!dt.isValid())
            invalidValue(v.toString(), fieldName);
        return dt;
    }
    if (t == proto::FieldType::Boolean)
        invalidValue(cellText(v, t), fieldName);
    return proto::fromDays(v.toDouble());
}

void RowBuffer::grow(qsizetype n)
{
    const qsizetype cap = std::max({m_size + n, 2 * m_cap, qsizetype(256)});
    auto bigger = std::make_unique_for_overwrite<char[]>(size_t(cap));
    if (m_size > 0)
        std::memcpy(bigger.get(), m_data.get(), size_t(m_size));
    m_data = std::move(bigger);
    m_cap = cap;
}

void RowBuffer::append(QByteArrayView bytes)
{
    char *p = room(bytes.size());
    if (!bytes.isEmpty())
        std::memcpy(p, bytes.data(), size_t(bytes.size()));
    wrote(p + bytes.size());
}

void appendNullCell(RowBuffer &out)
{
    char *p = out.room(1);
    *p++ = char(TagNull);
    out.wrote(p);
}

void appendTextCell(RowBuffer &out, QByteArrayView utf8)
{
    const qsizetype n = utf8.size();
    char *p = putTextHead(out.room(1 + kMaxVarint + n), n);
    if (n > 0)
        std::memcpy(p, utf8.data(), size_t(n));
    out.wrote(p + n);
}

void appendIntegerCell(RowBuffer &out, qint64 n)
{
    char *p = out.room(1 + kMaxVarint);
    if (quint64(n) < kSmallIntEnd) {
        *p++ = char(TagSmallInt | n);
    } else {
        *p++ = char(TagInteger);
        p = putVarint(p, zigzag(n));
    }
    out.wrote(p);
}

void appendFloatCell(RowBuffer &out, double d)
{
    char *p = out.room(1 + kMaxVarint);
    // Within 2^53 the conversion to an integer is defined and a whole value
    // converts back exactly; -0.0 keeps its 8 bytes (as 0 it would read back as 0.0).
    if (std::fabs(d) <= kWholeLimit && double(qint64(d)) == d && !(d == 0 && std::signbit(d))) {
        *p++ = char(TagWhole);
        out.wrote(putVarint(p, zigzag(qint64(d))));
        return;
    }
    if (std::fabs(d) <= std::numeric_limits<float>::max() && double(float(d)) == d) {
        const auto f = float(d);
        *p++ = char(TagFloat32);
        std::memcpy(p, &f, sizeof f);
        out.wrote(p + sizeof f);
        return;
    }
    *p++ = char(TagFloat);
    std::memcpy(p, &d, sizeof d);
    out.wrote(p + sizeof d);
}

void appendBoolCell(RowBuffer &out, bool b)
{
    char *p = out.room(1);
    *p++ = char(b ? TagTrue : TagFalse);
    out.wrote(p);
}

void appendCell(RowBuffer &out, const QVariant &cell)
{
    const int type = cell.typeId();
    // The common cell kinds first: QVariant::isNull is costly on large loads.
    if (type != QMetaType::QString && type != QMetaType::LongLong && type != QMetaType::Double && isNullCell(cell)) {
        appendNullCell(out);
        return;
    }
    switch (type) {
    case QMetaType::QString: {
        const QString &s = *static_cast<const QString *>(cell.constData());
        // Most cells are plain ASCII: copy them without a temporary buffer.
        const QChar *u = s.constData();
        const qsizetype n = s.size();
        qsizetype i = 0;
        while (i < n && u[i].unicode() < 0x80)
            ++i;
        if (i == n) {
            char *dst = putTextHead(out.room(1 + kMaxVarint + n), n);
            for (qsizetype k = 0; k < n; ++k)
                dst[k] = char(u[k].unicode());
            out.wrote(dst + n);
        } else {
            appendTextCell(out, s.toUtf8());
        }
        return;
    }
    case QMetaType::Bool:
        appendBoolCell(out, cell.toBool());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        appendFloatCell(out, cell.toDouble());
        return;
    default:
        appendIntegerCell(out, cell.toLongLong());
        return;
    }
}

namespace {

// The byte length of a text cell whose tag p has just passed, moving p past
// the length.
qsizetype textLength(uchar tag, const char *&p)
{
    return tag >= TagShortString ? qsizetype(tag & ~TagShortString) : qsizetype(getVarint(p));
}

} // namespace

QString cellString(const char *p, qsizetype n)
{
    if (n < 3 || std::memcmp(p, "\xef\xbb\xbf", 3) != 0)
        return QString::fromUtf8(p, n);
    return QChar(0xfeff) + cellString(p + 3, n - 3);
}

QVariant readCell(const char *&p)
{
    const auto tag = uchar(*p++);
    if (tag >= TagShortString || tag == TagString) {
        const qsizetype n = textLength(tag, p);
        QString s = cellString(p, n);
        p += n;
        return s;
    }
    if (tag >= TagSmallInt)
        return qint64(tag & ~TagSmallInt);
    switch (tag) {
    case TagInteger:
        return unzigzag(getVarint(p));
    case TagFloat: {
        double d;
        std::memcpy(&d, p, sizeof d);
        p += sizeof d;
        return d;
    }
    case TagWhole:
        return double(unzigzag(getVarint(p)));
    case TagFloat32: {
        float f;
        std::memcpy(&f, p, sizeof f);
        p += sizeof f;
        return double(f);
    }
    case TagFalse:
        return false;
    case TagTrue:
        return true;
    default:
        return {};
    }
}

void skipCell(const char *&p)
{
    const auto tag = uchar(*p++);
    if (tag >= TagShortString || tag == TagString) {
        const qsizetype n = textLength(tag, p);
        p += n;
        return;
    }
    switch (tag) {
    case TagInteger:
    case TagWhole:
        getVarint(p);
        return;
    case TagFloat:
        p += sizeof(double);
        return;
    case TagFloat32:
        p += sizeof(float);
        return;
    default:
        return; // null, booleans, small integers: the tag alone
    }
}

QVariant cellAt(QByteArrayView row, int col)
{
    if (row.isEmpty())
        return {};
    const char *p = row.constData();
    for (int i = 0; i < col; ++i)
        skipCell(p);
    return readCell(p);
}

bool textCellAt(QByteArrayView row, int col, QByteArrayView *utf8)
{
    *utf8 = {};
    if (row.isEmpty())
        return true;
    const char *p = row.constData();
    for (int i = 0; i < col; ++i)
        skipCell(p);
    const auto tag = uchar(*p++);
    if (tag == TagNull)
        return true;
    if (tag < TagShortString && tag != TagString)
        return false;
    const qsizetype n = textLength(tag, p);
    *utf8 = QByteArrayView(p, n);
    return true;
}

void writeDeltaCells(QByteArrayView row, const QList<proto::FieldDesc> &fields, proto::DeltaWriter &out)
{
    const qsizetype cols = fields.size();
    if (row.isEmpty()) { // a record never posted: every cell null, as decodeRow reads it
        for (qsizetype c = 0; c < cols; ++c)
            out.null();
        return;
    }
    const char *p = row.constData();
    for (qsizetype c = 0; c < cols; ++c) {
        const proto::FieldType type = fields[c].type;
        const char *const at = p;
        const auto tag = uchar(*p++);
        const bool real = type == proto::FieldType::Float || type == proto::FieldType::DateTime;
        // Each cell as its field keeps it (the dataset converts what it
        // stores); another kind is converted as a Delta's QVariant would be.
        if (tag == TagNull) {
            out.null();
            continue;
        }
        if (tag >= TagShortString || tag == TagString) {
            if (type == proto::FieldType::String) {
                const qsizetype n = textLength(tag, p);
                out.text(QByteArrayView(p, n));
                p += n;
                continue;
            }
        } else if (tag >= TagSmallInt || tag == TagInteger) {
            if (type == proto::FieldType::Integer) {
                out.integer(tag >= TagSmallInt ? qint64(tag & ~TagSmallInt) : unzigzag(getVarint(p)));
                continue;
            }
        } else if (tag == TagFloat || tag == TagWhole || tag == TagFloat32) {
            if (real) {
                p = at;
                out.real(readCell(p).toDouble());
                continue;
            }
        } else if (tag == TagFalse || tag == TagTrue) {
            if (type == proto::FieldType::Boolean) {
                out.boolean(tag == TagTrue);
                continue;
            }
        }
        p = at;
        out.value(readCell(p));
    }
}

std::vector<QVariant> decodeRow(QByteArrayView row, int cols)
{
    std::vector<QVariant> cells(static_cast<size_t>(cols));
    if (row.isEmpty())
        return cells;
    const char *p = row.constData();
    for (int i = 0; i < cols; ++i)
        cells[size_t(i)] = readCell(p);
    return cells;
}

RowBytes encodeRow(const std::vector<QVariant> &cells)
{
    RowBuffer out;
    for (const QVariant &c : cells)
        appendCell(out, c);
    return RowBytes::copy(out.view());
}

RowBytes RowBytes::borrow(QByteArrayView bytes)
{
    RowBytes r;
    r.m_data = bytes.data();
    r.m_size = quint32(bytes.size());
    return r;
}

RowBytes RowBytes::copy(QByteArrayView bytes)
{
    // An edit cannot make a row this long: field sizes and frames bound it.
    if (bytes.size() > qsizetype(std::numeric_limits<quint32>::max()))
        throw Error(QStringLiteral("O registro é grande demais para o conjunto de dados."));
    RowBytes r;
    if (bytes.isEmpty())
        return r;
    char *p = new char[size_t(bytes.size())];
    std::memcpy(p, bytes.data(), size_t(bytes.size()));
    r.m_data = p;
    r.m_size = quint32(bytes.size());
    r.m_owned = true;
    return r;
}

RowBytes &RowBytes::operator=(RowBytes &&o) noexcept
{
    if (this != &o) {
        release();
        m_data = o.m_data;
        m_size = o.m_size;
        m_owned = o.m_owned;
        o.forget();
    }
    return *this;
}

void RowBytes::release()
{
    if (m_owned)
        delete[] m_data;
    forget();
}

QByteArrayView RowBlocks::add(QByteArrayView row)
{
    const qsizetype n = row.size();
    if (n > kBlockSize / 4) {
        m_full.push_back(std::make_unique_for_overwrite<char[]>(size_t(n)));
        std::memcpy(m_full.back().get(), row.data(), size_t(n));
        return {m_full.back().get(), n};
    }
    if (m_end - m_at < n) {
        if (m_block)
            m_full.push_back(std::move(m_block));
        m_block = std::make_unique_for_overwrite<char[]>(size_t(kBlockSize));
        m_at = m_block.get();
        m_end = m_at + kBlockSize;
    }
    char *at = m_at;
    if (n > 0)
        std::memcpy(at, row.data(), size_t(n));
    m_at += n;
    return {at, n};
}

} // namespace kit::detail

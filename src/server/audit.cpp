#include "audit.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace srv {

namespace {

// Appends n bytes to out and answers where they go: one resize for a whole
// member instead of a call per character.
char *grow(QByteArray &out, qsizetype n)
{
    const qsizetype at = out.size();
    if (out.capacity() < at + n)
        out.reserve(std::max<qsizetype>(2 * out.capacity(), at + n));
    out.resize(at + n);
    return out.data() + at;
}

void appendQuotedUtf8(QByteArray &out, QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : utf8) {
        const auto u = uchar(c);
        if (c == '"' || c == '\\') {
            out.append('\\').append(c);
        } else if (u < 0x20) {
            switch (c) {
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            case '\b': out.append("\\b"); break;
            case '\f': out.append("\\f"); break;
            default: out.append("\\u00").append(hex[u >> 4]).append(hex[u & 15]); break;
            }
        } else {
            out.append(c); // UTF-8 passes as it is
        }
    }
    out.append('"');
}

// Names and most values are plain ASCII: quoted without a UTF-8 copy.
void appendQuoted(QByteArray &out, const QString &s)
{
    const QChar *u = s.constData();
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i].unicode();
        if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\') {
            appendQuotedUtf8(out, s.toUtf8());
            return;
        }
    }
    char *dst = grow(out, n + 2);
    *dst++ = '"';
    for (qsizetype i = 0; i < n; ++i)
        dst[i] = char(u[i].unicode());
    dst[n] = '"';
}

void appendInteger(QByteArray &out, qint64 v)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, v);
    const qsizetype n = r.ptr - digits;
    std::memcpy(grow(out, n), digits, size_t(n));
}

// FNV-1a, 64 bits, continued from h over bytes.
quint64 fnv(quint64 h, QByteArrayView bytes)
{
    for (const char c : bytes) {
        h ^= uchar(c);
        h *= 1099511628211ull;
    }
    return h;
}

constexpr quint64 kFnvStart = 14695981039346656037ull;
constexpr int kKeyBits = 48;

// The table's part of the number: 15 bits of a hash of its name, above the key's.
quint64 tablePart(const QString &table)
{
    const quint64 h = fnv(kFnvStart, table.toUtf8());
    return ((h ^ (h >> 32)) & 0x7fff) << kKeyBits;
}

// The key's 48 bits, fed its text a byte at a time (see auditSearchNumber).
class KeyOrder {
public:
    void feed(uchar c)
    {
        m_hash = (m_hash ^ c) * 1099511628211ull;
        if (c >= '0' && c <= '9') {
            if (m_digits < kMostDigits)
                m_decimal = m_decimal * 10 + (c - '0');
            ++m_digits;
        } else {
            m_onlyDigits = false;
        }
        prefix(rank(c));
    }
    // Between two members: in the hash and the prefix, not in a decimal value.
    void separate()
    {
        m_hash = (m_hash ^ 0x1f) * 1099511628211ull;
        prefix(1);
    }
    void feed(const QVariant &v)
    {
        if (v.isNull())
            return;
        switch (v.typeId()) {
        case QMetaType::QString: {
            const QString &s = *static_cast<const QString *>(v.constData());
            for (const QChar c : s)
                if (c.unicode() >= 0x80) {
                    for (const char b : s.toUtf8())
                        feed(uchar(b));
                    return;
                }
            for (const QChar c : s)
                feed(uchar(c.unicode()));
            return;
        }
        case QMetaType::Bool: feedText(v.toBool() ? "true" : "false"); return;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: {
            char digits[24];
            const auto r = std::to_chars(digits, digits + sizeof digits, v.toLongLong());
            feedText(QByteArrayView(digits, r.ptr - digits));
            return;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            // As the JSON of DSCHAVE writes it, so that a key read back from
            // there (numbers as doubles) gives the number it was stored with.
            const double d = v.toDouble();
            if (std::isfinite(d))
                feedText(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
            return;
        }
        default:
            for (const char b : v.toString().toUtf8())
                feed(uchar(b));
            return;
        }
    }
    quint64 code() const
    {
        if (m_onlyDigits && m_digits > 0 && m_digits <= kMostDigits)
            return m_decimal; // below 10^14 < 2^47
        quint64 p = m_prefix;
        for (int i = m_prefixLength; i < kPrefixLength; ++i)
            p *= kRanks; // a shorter text sorts before its longer ones
        return (quint64(1) << (kKeyBits - 1)) | (p << 4) | (m_hash & 15);
    }

private:
    static constexpr int kMostDigits = 14;
    static constexpr int kPrefixLength = 8; // 41^8 * 16 < 2^47
    static constexpr quint64 kRanks = 41;

    void feedText(QByteArrayView text)
    {
        for (const char b : text)
            feed(uchar(b));
    }
    // The order of a character among the ones codes are made of: 0 is the
    // end of a short text, 1 a separator and anything unusual.
    static quint64 rank(uchar c)
    {
        if (c >= 'a' && c <= 'z')
            c = uchar(c - 'a' + 'A');
        if (c >= 'A' && c <= 'Z')
            return 15 + (c - 'A');
        if (c >= '0' && c <= '9')
            return 5 + (c - '0');
        switch (c) {
        case '/': return 4;
        case '.': return 3;
        case '-': return 2;
        default: return 1;
        }
    }
    void prefix(quint64 r)
    {
        if (m_prefixLength < kPrefixLength) {
            m_prefix = m_prefix * kRanks + r;
            ++m_prefixLength;
        }
    }

    quint64 m_decimal = 0;
    int m_digits = 0;
    bool m_onlyDigits = true;
    quint64 m_prefix = 0;
    int m_prefixLength = 0;
    quint64 m_hash = kFnvStart;
};

// Members as the callers give them, and as a key keeps them.
const QString &nameOf(const std::pair<QString, QVariant> &m) { return m.first; }
const QString &nameOf(const AuditKey::Member &m) { return m.name; }
void feedMember(KeyOrder &order, const std::pair<QString, QVariant> &m) { order.feed(m.second); }
// A text's UTF-8 is what feed() of its QString reads.
void feedMember(KeyOrder &order, const AuditKey::Member &m)
{
    if (!m.isUtf8) {
        order.feed(m.value);
        return;
    }
    for (const char b : m.utf8)
        order.feed(uchar(b));
}

template <typename Members> void sortByName(Members &members)
{
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return nameOf(a) < nameOf(b); });
}

// The key's bits of members sorted by name.
template <typename Members> quint64 keyCode(const Members &sorted)
{
    KeyOrder order;
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (i)
            order.separate();
        feedMember(order, sorted.at(i));
    }
    return order.code();
}

} // namespace

void JsonText::member(const QString &name)
{
    if (m_text.isEmpty())
        m_text.reserve(64); // a key or a column or two: one allocation
    m_text.append(m_text.isEmpty() ? '{' : ',');
    appendQuoted(m_text, name);
    m_text.append(':');
}

void JsonText::add(const QString &name, const QVariant &value)
{
    member(name);
    if (value.isNull()) {
        m_text.append("null");
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool: m_text.append(value.toBool() ? "true" : "false"); return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: appendInteger(m_text, value.toLongLong()); return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no infinities or NaN; the shortest text that reads back as the same double.
        m_text.append(std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : QByteArray("null"));
        return;
    }
    case QMetaType::QString: appendQuoted(m_text, *static_cast<const QString *>(value.constData())); return;
    default: appendQuoted(m_text, value.toString()); return;
    }
}

void JsonText::addUtf8(const QString &name, QByteArrayView utf8)
{
    member(name);
    appendQuotedUtf8(m_text, utf8);
}

QByteArray JsonText::take()
{
    if (m_text.isEmpty())
        return {};
    m_text.append('}');
    return std::exchange(m_text, QByteArray());
}

QByteArrayView JsonText::finish()
{
    if (m_text.isEmpty())
        return {};
    m_text.append('}');
    return m_text;
}

void AuditKey::add(const QString &name, const QVariant &value)
{
    m_text.add(name, value);
    m_members.append({name, value, {}, false});
}

void AuditKey::addUtf8(const QString &name, QByteArrayView utf8)
{
    m_text.addUtf8(name, utf8);
    m_members.append({name, {}, utf8, true});
}

QByteArray AuditKey::take(const QString &table, qint64 *search)
{
    QByteArray text = finish(table, search).toByteArray();
    clear();
    return text;
}

QByteArrayView AuditKey::finish(const QString &table, qint64 *search)
{
    const QByteArrayView text = m_text.finish();
    if (table != m_table || m_table.isNull()) {
        m_table = table;
        m_tablePart = tablePart(table);
    }
    if (m_members.size() > 1)
        sortByName(m_members);
    *search = qint64(m_tablePart | keyCode(m_members));
    m_members.clear();
    return text;
}

QByteArray sortedAuditKey(KeyMembers members)
{
    sortByName(members);
    JsonText text;
    for (const auto &[name, value] : members)
        text.add(name, value);
    return text.take();
}

qint64 auditSearchNumber(const QString &table, KeyMembers members)
{
    sortByName(members);
    return qint64(tablePart(table) | keyCode(members));
}

qint64 auditSearchNumber(const QString &table, QByteArrayView storedKey)
{
    const QJsonDocument doc = QJsonDocument::fromJson(storedKey.toByteArray());
    if (!doc.isObject())
        return -1;
    KeyMembers members;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it)
        members.append({it.key(), it.value().toVariant()});
    return auditSearchNumber(table, std::move(members));
}

QString auditGeneration()
{
    return QStringLiteral("(NRAUDITORIA / %1)").arg(kAuditGenerationRows);
}

QString auditGenerations()
{
    return QStringLiteral("WITH RECURSIVE CTBGERACAO(N) AS (SELECT 0 UNION ALL SELECT N + 1 FROM CTBGERACAO"
                          " WHERE N < (SELECT MAX(NRAUDITORIA) / %1 FROM CTBAUDITORIA)) ")
        .arg(kAuditGenerationRows);
}

namespace resolver {

namespace {

// Rows per audit INSERT: few statements per save, well under either engine's
// limit of bound values per statement.
constexpr int kAuditBatch = 100;
// Must equal the columns named in auditInsertSql, the placeholders of one group there and the
// values AuditLog::add appends per row.
constexpr int kAuditColumns = 8;

QString auditInsertSql(int rows)
{
    QString sql = QStringLiteral("INSERT INTO CTBAUDITORIA (DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT,"
                                 " DSVALNOV, NRCHAVEBUSCA) VALUES ");
    for (int i = 0; i < rows; ++i)
        sql += i ? QStringLiteral(", (?, ?, ?, ?, ?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?)");
    return sql;
}

SqlValue textOrNull(QByteArrayView json)
{
    return json.isEmpty() ? SqlValue::null() : SqlValue::text(json);
}

} // namespace

AuditLog::AuditLog(QSqlDatabase &db, QString login)
    : m_sql(db), m_login(login.toUtf8()), m_stamp(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8())
{
    m_rows.reserve(kAuditBatch);
    m_json.reserve(kAuditBatch * 128); // a key and a column or two before and after, per row
    m_values.reserve(kAuditColumns * kAuditBatch);
}

void AuditLog::add(const QString &table, const char *op, AuditKey &key, JsonText &before, JsonText &after)
{
    if (table != m_table || m_table.isNull()) {
        m_table = table;
        m_tableUtf8 = table.toUtf8();
    }
    qint64 search = 0;
    const Text keyText = keep(key.finish(table, &search));
    const Text beforeText = keep(before.finish());
    const Text afterText = keep(after.finish());
    key.clear();
    before.clear();
    after.clear();
    m_rows.append({m_tableUtf8, op, keyText, beforeText, afterText, search});
    if (m_rows.size() == kAuditBatch)
        flush();
}

AuditLog::Text AuditLog::keep(QByteArrayView text)
{
    const Text t{m_json.size(), text.size()};
    m_json.append(text);
    return t;
}

void AuditLog::flush()
{
    if (m_rows.isEmpty())
        return;
    // The same text for every batch of one size: each size is prepared once.
    static const QString full = auditInsertSql(kAuditBatch);
    m_values.clear();
    for (const Row &r : std::as_const(m_rows))
        m_values << SqlValue::text(m_stamp) << SqlValue::text(m_login) << SqlValue::text(r.table)
                 << SqlValue::text(QByteArrayView(r.op)) << SqlValue::text(textOf(r.key)) << textOrNull(textOf(r.before))
                 << textOrNull(textOf(r.after)) << SqlValue::of(r.search);
    const int rows = int(m_rows.size());
    m_sql.write(rows == kAuditBatch ? full : auditInsertSql(rows), m_values.constData(), m_values.size());
    m_rows.clear();
    m_json.truncate(0); // its room kept for the next rows
}

} // namespace resolver
} // namespace srv

#include "audit.h"

#include <QDateTime>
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

// The number's part of the table (and the NUL after it), for the keys of its rows.
quint64 tableSeed(const QString &table)
{
    return fnv(fnv(14695981039346656037ull, table.toUtf8()), QByteArrayView("\0", 1));
}

} // namespace

void JsonText::add(const QString &name, const QVariant &value)
{
    if (m_text.isEmpty())
        m_text.reserve(64); // a key or a column or two: one allocation
    m_text.append(m_text.isEmpty() ? '{' : ',');
    appendQuoted(m_text, name);
    m_text.append(':');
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

QByteArray JsonText::take()
{
    if (m_text.isEmpty())
        return {};
    m_text.append('}');
    return std::exchange(m_text, QByteArray());
}

void AuditKey::add(const QString &name, const QVariant &value)
{
    m_text.add(name, value);
    m_members.append({name, value});
}

QByteArray AuditKey::take(const QString &table, qint64 *search)
{
    QByteArray text = m_text.take();
    if (table != m_table || m_table.isNull()) {
        m_table = table;
        m_seed = tableSeed(table);
    }
    // A key of one column is sorted already: its DSCHAVE serves.
    *search = qint64(fnv(m_seed, m_members.size() == 1 ? text : sortedAuditKey(m_members)));
    m_members.clear();
    return text;
}

QByteArray sortedAuditKey(KeyMembers members)
{
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    JsonText text;
    for (const auto &[name, value] : members)
        text.add(name, value);
    return text.take();
}

qint64 auditSearchNumber(const QString &table, QByteArrayView sortedKey)
{
    return qint64(fnv(tableSeed(table), sortedKey));
}

namespace resolver {

namespace {

// Rows per audit INSERT: few statements per save, well under either engine's
// limit of bound values per statement.
constexpr int kAuditBatch = 100;
constexpr int kAuditColumns = 8;

QString auditInsertSql(int rows)
{
    QString sql = QStringLiteral("INSERT INTO CTBAUDITORIA (DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT,"
                                 " DSVALNOV, NRCHAVEBUSCA) VALUES ");
    for (int i = 0; i < rows; ++i)
        sql += i ? QStringLiteral(", (?, ?, ?, ?, ?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?)");
    return sql;
}

SqlValue textOrNull(const QByteArray &json)
{
    return json.isEmpty() ? SqlValue::null() : SqlValue::text(json);
}

} // namespace

AuditLog::AuditLog(QSqlDatabase &db, QString login)
    : m_sql(db), m_login(login.toUtf8()), m_stamp(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8())
{
    m_rows.reserve(kAuditBatch);
    m_values.reserve(kAuditColumns * kAuditBatch);
}

void AuditLog::add(const QString &table, const char *op, AuditKey &key, JsonText &before, JsonText &after)
{
    if (table != m_table || m_table.isNull()) {
        m_table = table;
        m_tableUtf8 = table.toUtf8();
    }
    qint64 search = 0;
    QByteArray keyText = key.take(table, &search);
    m_rows.append({m_tableUtf8, op, std::move(keyText), before.take(), after.take(), search});
    if (m_rows.size() == kAuditBatch)
        flush();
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
                 << SqlValue::text(QByteArrayView(r.op)) << SqlValue::text(r.key) << textOrNull(r.before)
                 << textOrNull(r.after) << SqlValue::of(r.search);
    const int rows = int(m_rows.size());
    m_sql.write(rows == kAuditBatch ? full : auditInsertSql(rows), m_values.constData(), m_values.size());
    m_rows.clear();
}

} // namespace resolver
} // namespace srv

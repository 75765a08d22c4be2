/*
 * Turns a transaction's writes into audit rows: names and values become JSON text, a key also
 * yields a search number, and AuditLog gathers the bound values and writes them in batches. For
 * each row the caller fills an AuditKey and the before and after JsonText and passes them to add,
 * which leaves all three empty for reuse. Rows short of a full batch wait for flush, so it must
 * run before the commit.
 */
#include "audit.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace srv {

namespace {

void appendQuoted(QByteArray &out, const QByteArray &utf8)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const char c : utf8) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character without this cast.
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
        // One such character sends the whole string to the UTF-8 overload. Nothing has been
        // appended by then, so out never holds a half-written name or value.
        if (c >= 0x80 || c < 0x20 || c == '"' || c == '\\') {
            appendQuoted(out, s.toUtf8());
            return;
        }
    }
    out.reserve(out.size() + n + 2);
    out.append('"');
    for (qsizetype i = 0; i < n; ++i)
        out.append(char(u[i].unicode()));
    out.append('"');
}

} // namespace

void JsonText::add(const QString &name, const QVariant &value)
{
    if (m_text.isEmpty())
        m_text.reserve(64); // a key or a column or two: one allocation
    // Empty text means no member yet: the first add opens the object, later ones put a comma
    // before theirs, and take closes it.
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
    case QMetaType::ULongLong: m_text.append(QByteArray::number(value.toLongLong())); return;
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

// The returned text keeps the order of the add calls, while the search number comes from the
// sorted form, so two writers adding the same columns in different orders get the same number.
QByteArray AuditKey::take(const QString &table, qint64 *search)
{
    QByteArray text = m_text.take();
    // A key of one column is sorted already: its DSCHAVE serves.
    const QByteArray sorted = m_members.size() == 1 ? text : sortedAuditKey(m_members);
    *search = auditSearchNumber(table, sorted);
    // m_text was emptied by its own take; without this the next key's number would also cover this
    // key's columns.
    m_members.clear();
    return text;
}

QByteArray sortedAuditKey(KeyMembers members)
{
    // members is the function's own copy, so the caller's order stays as it was.
    std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    JsonText text;
    for (const auto &[name, value] : members)
        text.add(name, value);
    return text.take();
}

// Stored numbers are looked up by this result, so changing the constants, the mixing order or the
// key's JSON form would cut existing rows off from their records. The multiplication wraps modulo
// 2^64 by design.
qint64 auditSearchNumber(const QString &table, const QByteArray &sortedKey)
{
    quint64 h = 14695981039346656037ull;
    const auto mix = [&h](QByteArrayView bytes) {
        for (const char c : bytes) {
            h ^= uchar(c);
            h *= 1099511628211ull;
        }
    };
    mix(table.toUtf8());
    // The zero byte marks the end of the table name; without it table "AB" with key "C" would hash
    // the same bytes as table "A" with key "BC".
    mix(QByteArrayView("\0", 1));
    mix(sortedKey);
    return qint64(h);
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

QVariant jsonOrNull(JsonText &o)
{
    return o.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant::fromValue(Utf8Text{o.take()});
}

} // namespace

AuditLog::AuditLog(QSqlDatabase &db, QString login)
    : m_sql(db), m_login(std::move(login)), m_stamp(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
{
    m_values.reserve(kAuditColumns * kAuditBatch);
}

void AuditLog::add(const QString &table, const char *op, AuditKey &key, JsonText &before, JsonText &after)
{
    qint64 search = 0;
    // key.take sets search inside this chain and the last operand reads it; that works because <<
    // evaluates its operands from left to right. The values must follow the column order of
    // auditInsertSql.
    m_values << m_stamp << m_login << table << QString::fromLatin1(op)
             << QVariant::fromValue(Utf8Text{key.take(table, &search)}) << jsonOrNull(before) << jsonOrNull(after)
             << QVariant(search);
    // With 250 rows, add writes two batches of 100 and the closing flush writes the other 50.
    if (++m_rows == kAuditBatch)
        flush();
}

void AuditLog::flush()
{
    if (m_rows == 0)
        return;
    // The same text for every batch of one size: each size is prepared once.
    static const QString full = auditInsertSql(kAuditBatch);
    m_sql.write(m_rows == kAuditBatch ? full : auditInsertSql(m_rows), m_values);
    m_values.clear();
    m_rows = 0;
}

} // namespace resolver
} // namespace srv

// Writing packets, deltas and call arguments as CBOR: the byte writer's
// items in their shortest form, each cell in its field's wire form (with
// the encoding leniency codec.h describes), and the refusal of values the
// protocol does not carry.

#include "codec.h"

#include "cborstream.h"
#include "deltawriter.h"
#include "packetcells.h"

#include <QDateTime>

#include <cstring>

namespace proto {

using detail::CborReader;
using detail::CborWriter;

namespace detail {

[[noreturn]] void encodeFail(const QString &message)
{
    throw EncodeError(message.toStdString());
}

} // namespace detail

namespace {

using detail::encodeFail;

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

void writePacketFields(CborWriter &w, const QList<FieldDesc> &fields)
{
    writeFields(w, fields);
}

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

bool writeCellAs(CborWriter &w, FieldType type, const QVariant &v) { return writeCell(w, type, v); }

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

namespace {

// The same bytes as writePacket gives for the packet the cells were read
// as: a text goes as the UTF-8 it came in, which is what its QString writes.
void writePacketCells(CborWriter &w, const PacketCells &p)
{
    w.startMap(2);
    writeFields(w, p.fields());
    w.key("rows");
    w.startArray(quint64(p.rowCount()));
    for (qsizetype i = 0; i < p.rowCount(); ++i) {
        const PacketCells::Cells cells = p.row(i);
        w.startArray(quint64(cells.size()));
        for (qsizetype c = 0; c < cells.size(); ++c) {
            const PacketCells::Cell &cell = cells.at(c);
            switch (cell.kind) {
            case PacketCells::Cell::Null: w.null(); break;
            case PacketCells::Cell::Text: w.text(cell.text()); break;
            case PacketCells::Cell::Integer: w.integer(cell.integer); break;
            case PacketCells::Cell::Real: w.real(cell.real); break;
            case PacketCells::Cell::Bool: w.boolean(cell.integer != 0); break;
            }
        }
    }
}

} // namespace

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
    else if (type == QMetaType::fromType<EncodedDelta>())
        w.raw(static_cast<const EncodedDelta *>(v.constData())->bytes);
    else if (type == QMetaType::fromType<PacketCells>())
        writePacketCells(w, *static_cast<const PacketCells *>(v.constData()));
    else
        encodeFail(QStringLiteral("Argumento do tipo %1 não é transmitido pelo protocolo.").arg(QString::fromLatin1(type.name())));
}

} // namespace detail

} // namespace proto

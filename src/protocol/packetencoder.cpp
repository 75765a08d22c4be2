// PacketEncoder: a packet written row by row straight from where its cells
// are read (the server's queries), in chunks when the result leaves in parts.

#include "codec.h"

#include "cborstream.h"

#include <algorithm>
#include <cstring>

namespace proto {

using detail::CborReader;
using detail::CborWriter;
using detail::encodeFail;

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
    detail::writePacketFields(w, m_fields);
    w.key("rows");
    w.startArray(quint64(m_rowsHeld));
    out.rows = std::exchange(m_rows, QByteArray());
    m_rowCount = 0;
    m_rowsHeld = 0;
    return out;
}

} // namespace proto

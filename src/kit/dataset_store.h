#pragma once
// Inner parts of the client dataset: cell conversions and the compact row
// encoding. Not part of the kit's interface.
//
// A row is a run of bytes holding its stored cells one after another, each a
// tag byte followed by its payload:
//   null | string (varint byte length, UTF-8) | integer (zigzag varint)
//   | float (8 bytes, also date-times) | false | true
//   | whole float (zigzag varint) | float a 32-bit float holds (4 bytes)
//   | small integer 0..63 (in the tag) | text of up to 127 bytes (length in the tag)
// Loaded rows lie one after another in a few large blocks (RowBlocks) and a
// row record only points at its bytes; a row written by an edit or an insert
// gets a buffer of its own. So a loaded row costs its payload plus its record.

#include "protocol/deltawriter.h"
#include "protocol/packet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace kit::detail {

// A null cell is an invalid QVariant (packets may also hand over a null value).
inline bool isNullCell(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Converts v to the cell form of field f (String -> QString cut to size, empty
// text -> null; Integer -> qint64; Float -> double; Boolean -> bool; DateTime ->
// double days). Throws Error naming the field when v does not convert.
QVariant coerce(const QVariant &v, const proto::FieldDesc &f);
// True when two cells of type t hold the same value (an empty string counts as null).
bool sameCell(const QVariant &a, const QVariant &b, proto::FieldType t);
// Orders two non-null cells of type t: <0, 0, >0 (a NaN float after every number).
int compareCells(const QVariant &a, const QVariant &b, proto::FieldType t);
// True when a person sees no value in the cell: null, a text of blanks, or a
// date-time on 30/12/1899 (the placeholder date saves write for no date).
bool blankCell(const QVariant &v, proto::FieldType t);

// Text of a cell: "" for null, decimal comma for floats, dd/MM/yyyy[ HH:mm:ss]
// for date-times, "True"/"False" for booleans.
QString cellText(const QVariant &v, proto::FieldType t);
// Number conversions used by Field::asInteger/asFloat/asBoolean (null -> 0/false).
qint64 cellInteger(const QVariant &v, proto::FieldType t, const QString &fieldName);
double cellFloat(const QVariant &v, proto::FieldType t, const QString &fieldName);
bool cellBoolean(const QVariant &v, proto::FieldType t, const QString &fieldName);
QDateTime cellDateTime(const QVariant &v, proto::FieldType t, const QString &fieldName);

// The bytes of one row: either borrowed (they lie in a RowBlocks, or in another
// RowBytes, that outlives this one) or a buffer of its own, freed with it.
// Move-only; the empty form is the row of a record not posted yet. Sizes are
// 32-bit: a row is part of a packet, whose frames are far smaller.
class RowBytes {
public:
    RowBytes() = default;
    static RowBytes borrow(QByteArrayView bytes);
    static RowBytes copy(QByteArrayView bytes);
    RowBytes(RowBytes &&o) noexcept : m_data(o.m_data), m_size(o.m_size), m_owned(o.m_owned) { o.forget(); }
    RowBytes &operator=(RowBytes &&o) noexcept;
    RowBytes(const RowBytes &) = delete;
    RowBytes &operator=(const RowBytes &) = delete;
    ~RowBytes() { release(); }

    QByteArrayView view() const { return {m_data, qsizetype(m_size)}; }
    bool isEmpty() const { return m_size == 0; }
    // The same bytes, borrowed: valid while this one keeps them.
    RowBytes alias() const { return borrow(view()); }
    // Borrowed bytes that lay in `from` now lie at the same place in `to`.
    void rebase(QByteArrayView from, const char *to)
    {
        const auto at = quintptr(m_data), begin = quintptr(from.data());
        if (!m_owned && at >= begin && at - begin < quintptr(from.size()))
            m_data = to + (at - begin);
    }

private:
    void release();
    void forget() { m_data = nullptr, m_size = 0, m_owned = false; }
    // Members are assigned one by one (never the object's bytes as a whole):
    // a row record keeps its status in the padding after them.
    const char *m_data = nullptr;
    quint32 m_size = 0;
    bool m_owned = false;
};

// Where a load packs its rows: blocks of 64 KiB filled one row after another
// (a row of more than a quarter of that gets a block of its own size). Added
// bytes never move while the RowBlocks lives, but for trim().
class RowBlocks {
public:
    RowBlocks() = default;
    RowBlocks(RowBlocks &&o) noexcept { *this = std::move(o); }
    RowBlocks &operator=(RowBlocks &&o) noexcept
    {
        if (this == &o)
            return *this;
        m_full = std::move(o.m_full);
        m_block = std::move(o.m_block);
        m_at = std::exchange(o.m_at, nullptr);
        m_end = std::exchange(o.m_end, nullptr);
        o.m_full.clear();
        return *this;
    }

    QByteArrayView add(QByteArrayView row);
    // Gives back the unused end of the block being filled: its rows move to a
    // block of their exact size, and rebase(old bytes, new address) is called
    // once so that the borrowed views of them follow.
    template <typename Rebase>
    void trim(Rebase rebase);

private:
    static constexpr qsizetype kBlockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> m_full; // filled, and rows of their own
    std::unique_ptr<char[]> m_block;             // being filled
    char *m_at = nullptr;                        // its first free byte
    char *m_end = nullptr;
};

// A row being built, a cell at a time: room(n) gives n writable bytes at the
// end, wrote(p) ends what was written at p. clear() keeps the storage for the
// next row (a load builds every row in the same buffer).
class RowBuffer {
public:
    char *room(qsizetype n)
    {
        if (m_cap - m_size < n)
            grow(n);
        return m_data.get() + m_size;
    }
    void wrote(char *end) { m_size = end - m_data.get(); }
    void append(QByteArrayView bytes);
    void clear() { m_size = 0; }
    bool isEmpty() const { return m_size == 0; }
    QByteArrayView view() const { return {m_data.get(), m_size}; }

private:
    void grow(qsizetype n);
    std::unique_ptr<char[]> m_data;
    qsizetype m_size = 0;
    qsizetype m_cap = 0;
};

// Row encoding. appendCell expects a cell already in its field's form.
void appendCell(RowBuffer &out, const QVariant &cell);
// The same for cells as the wire hands them (text is valid UTF-8).
void appendNullCell(RowBuffer &out);
void appendTextCell(RowBuffer &out, QByteArrayView utf8);
void appendIntegerCell(RowBuffer &out, qint64 n);
void appendFloatCell(RowBuffer &out, double d);
void appendBoolCell(RowBuffer &out, bool b);
QVariant readCell(const char *&p);
// UTF-8 text as a QString, keeping a byte order mark that begins it
// (QString::fromUtf8 drops one): it is part of the stored text, which an edit
// writes back and a delta's old values must match.
QString cellString(const char *p, qsizetype n);
void skipCell(const char *&p);
QVariant cellAt(QByteArrayView row, int col);
// The UTF-8 bytes of cell col when it is a string (empty for a null cell), without
// decoding it or the cells before it; false when the cell holds another type.
bool textCellAt(QByteArrayView row, int col, QByteArrayView *utf8);
std::vector<QVariant> decodeRow(QByteArrayView row, int cols);
// Hands the cells of row (one per field; a row without bytes is all nulls) to
// out: each in its field's wire form straight from the row's bytes (texts as
// the UTF-8 they are kept in), the same cells writeDelta writes of decodeRow's.
void writeDeltaCells(QByteArrayView row, const QList<proto::FieldDesc> &fields, proto::DeltaWriter &out);
RowBytes encodeRow(const std::vector<QVariant> &cells);

template <typename Rebase>
void RowBlocks::trim(Rebase rebase)
{
    if (m_at == m_end)
        return;
    const qsizetype used = m_at - m_block.get();
    std::unique_ptr<char[]> exact;
    if (used > 0) {
        exact = std::make_unique_for_overwrite<char[]>(size_t(used));
        std::memcpy(exact.get(), m_block.get(), size_t(used));
        rebase(QByteArrayView(m_block.get(), used), exact.get());
    }
    m_block = std::move(exact);
    m_at = m_end = m_block.get() + used;
}

} // namespace kit::detail

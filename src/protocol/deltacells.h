#pragma once
// A delta as the server reads it from a call: checked as decodeDelta checks
// it, but kept in the call's own bytes. Each cell is a small value (null, an
// integer, a double, a boolean, or a text as a view into the bytes), so a save
// of many rows makes no QVariant and no QString per cell, binds its texts to
// the database as the UTF-8 they arrived in, and frees its cells at once.

#include "codec.h"
#include "packet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace proto {

class DeltaCells {
public:
    // One cell, of its field's type as packet.h lists them (integers of
    // "float" and "datetime" fields are doubles here too).
    struct Cell {
        enum Kind : quint8 { Null, Text, Integer, Real, Bool };
        union {
            const char *utf8; // Text: checked UTF-8 in the bytes read
            qint64 integer;   // Integer, and Bool as 0 or 1
            double real;      // Real
        };
        qint32 size = 0; // Text: bytes
        Kind kind = Null;

        bool isNull() const { return kind == Null; }
        QByteArrayView text() const { return {utf8, size}; }
        // The value decodeDelta gives for this cell: a QString for a text.
        QVariant toVariant() const;
        // As the QVariant's conversions answer them.
        QString toString() const;
        double toDouble() const;
    };

    // One row's cells: the old or new values of a delta row, in field order.
    class Cells {
    public:
        Cells() = default;
        Cells(const Cell *first, qsizetype n) : m_first(first), m_n(n) {}
        qsizetype size() const { return m_n; }
        const Cell &at(qsizetype i) const { return m_first[i]; }

    private:
        const Cell *m_first = nullptr;
        qsizetype m_n = 0;
    };

    // A row as DeltaRow has it: old values empty for inserted rows, new
    // values empty for deleted ones.
    struct Row {
        RowStatus status;
        Cells oldValues;
        Cells newValues;
    };

    const QList<FieldDesc> &fields() const { return m_fields; }
    qsizetype rowCount() const { return m_rows.size(); }
    Row row(qsizetype i) const;
    // The same delta with QVariant cells, as decodeDelta gives it.
    Delta toDelta() const;

private:
    friend class DeltaCellsReader;
    struct RowAt {
        RowStatus status;
        qint32 oldAt; // index of the first old cell, -1: none
        qint32 newAt;
    };
    const Cell *cellAt(qint32 at) const { return m_blocks.at(at / m_blockCells).constData() + at % m_blockCells; }
    QByteArray m_bytes; // what the texts point into
    QList<FieldDesc> m_fields;
    // The cells in blocks reserved whole and never grown, a row's cells in
    // one block: an index is block * m_blockCells + offset. A growing list
    // would hold up to twice its cells, and both copies while it moves.
    QList<QList<Cell>> m_blocks;
    qint32 m_blockCells = 1;
    QList<RowAt> m_rows;
};

// The rows of either form of a delta, for code written once for both.
inline qsizetype rowCount(const Delta &d) { return d.rows.size(); }
inline const DeltaRow &rowAt(const Delta &d, qsizetype i) { return d.rows.at(i); }
inline qsizetype rowCount(const DeltaCells &d) { return d.rowCount(); }
inline DeltaCells::Row rowAt(const DeltaCells &d, qsizetype i) { return d.row(i); }

// Cells as the readers hand them (codec.h's PacketSink, checked against
// their fields), made into Cells, texts as views of the bytes read; add()
// keeps each where its reader keeps them.
class CellSink : public PacketSink {
protected:
    virtual void add(const DeltaCells::Cell &c) = 0;
    void begin(const QList<FieldDesc> &, qint64) override {}
    void null(int) override { add(DeltaCells::Cell{}); }
    void text(int, QByteArrayView utf8) override
    {
        DeltaCells::Cell c;
        c.utf8 = utf8.data();
        c.size = qint32(utf8.size()); // a frame is far below 2 GiB
        c.kind = DeltaCells::Cell::Text;
        add(c);
    }
    void integer(int, qint64 v) override { number(DeltaCells::Cell::Integer, v); }
    void real(int, double v) override
    {
        DeltaCells::Cell c;
        c.real = v;
        c.kind = DeltaCells::Cell::Real;
        add(c);
    }
    void boolean(int, bool v) override { number(DeltaCells::Cell::Bool, v ? 1 : 0); }
    void endRow() override {}

private:
    void number(DeltaCells::Cell::Kind kind, qint64 v)
    {
        DeltaCells::Cell c;
        c.integer = v;
        c.kind = kind;
        add(c);
    }
};

// The delta map in bytes (one CBOR item) as cells; bytes must outlive the
// answer when it does not own its data (QByteArray::fromRawData). Throws
// DecodeError for anything decodeDelta refuses, with a text that may differ
// from decodeDelta's: callers that show the text decode again with it (see
// decodeArgsWithDeltaCells). A delta without rows is refused too, and so is
// one beyond decodeArgs's allowance for bytes of its size (messages.h).
DeltaCells decodeDeltaCells(const QByteArray &bytes, int maxDepth);

// decodeArgs (messages.h), except that the arguments at the positions in
// deltaAt that are deltas with rows come as DeltaCells. Anything else at
// those positions (a packet, an empty delta, input that is refused) comes as
// decodeArgs gives it, with decodeArgs's own error texts. spent, when given,
// receives what the values answered were counted to take, as decodeArgs's.
QVariantList decodeArgsWithDeltaCells(const QByteArray &args, int maxDepth, const QList<int> &deltaAt, qint64 *spent = nullptr);

namespace detail {
class CborReader;

// A call's arguments array of exactly count values, the i-th (from 0) read by
// readOne, within decodeArgs's allowance; spent as decodeArgs's. nullopt when
// the arguments are not of that shape or readOne refuses them: the callers
// then read them with decodeArgs, with its own texts.
std::optional<QVariantList> readArgsWith(const QByteArray &args, int maxDepth, qsizetype count, qint64 *spent,
                                         const std::function<QVariant(CborReader &, qsizetype)> &readOne);
} // namespace detail

} // namespace proto

Q_DECLARE_METATYPE(proto::DeltaCells)

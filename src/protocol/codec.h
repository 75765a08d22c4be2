#pragma once
// CBOR encoding of protocol messages, data packets and deltas (wire protocol
// v1 and v2, see docs/protocol.md). The decoders never trust a declared
// length or depth: every length is checked against the bytes that are really
// there and nesting deeper than the limit is refused.

#include "packet.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace proto {

constexpr int kMaxDepth = 32;
constexpr qint64 kDefaultMaxFrame = 64LL * 1024 * 1024;

// Thrown by the decoders and parsers for input that is not what the protocol
// carries. message is for a person, in Portuguese; what() is the same text in
// UTF-8, for handlers that catch any std::exception.
struct DecodeError : std::runtime_error {
    explicit DecodeError(const QString &text) : std::runtime_error(text.toStdString()), message(text) {}
    QString message;
};

// Thrown by the encoders for values our own code should never hand them (a row
// wider or narrower than its fields, a cell that cannot take its field's type,
// an argument of a kind the protocol does not carry, a frame beyond 4 GiB).
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bytes of exactly one CBOR item -> QCborValue. Refuses trailing bytes, items
// nested deeper than maxDepth, lengths beyond the input, non-text map keys.
// Throws DecodeError.
QCborValue decodeCbor(const QByteArray &bytes, int maxDepth = kMaxDepth);

// Packets and deltas <-> CBOR. The *FromCbor functions validate the shape
// (field list, row widths, cell types against field types) and throw DecodeError.
QCborValue packetToCbor(const DataPacket &p);
DataPacket packetFromCbor(const QCborValue &v);
QCborValue deltaToCbor(const Delta &d);
Delta deltaFromCbor(const QCborValue &v);

// Direct byte forms; encodePacket is the fast path for large packets and
// decodePacket reads bytes without building an intermediate QCborValue tree.
QByteArray encodePacket(const DataPacket &p);
DataPacket decodePacket(const QByteArray &bytes, int maxDepth = kMaxDepth);
QByteArray encodeDelta(const Delta &d);
Delta decodeDelta(const QByteArray &bytes, int maxDepth = kMaxDepth);

// Writes a packet row by row, each cell straight from where it is read (the
// server's query), without a DataPacket in between. Cells come in field order:
// text for "string", integer for "integer", double for "float" and
// "datetime" (days), bool for "boolean", or null for any. A cell of the wrong
// kind or a row of the wrong width throws EncodeError.
class PacketEncoder {
public:
    explicit PacketEncoder(QList<FieldDesc> fields);
    void addNull();
    void addText(QByteArrayView utf8); // invalid UTF-8 travels with replacement characters
    void addText(const QString &s);
    void addInteger(qint64 v);
    void addDouble(double v);
    void addBool(bool v);
    void endRow();
    // A whole row at once, for a reader that holds all its cells (the
    // server's read of a table): the same bytes, checks and errors as one
    // add...() per cell then endRow(), written with one resize.
    struct Cell {
        enum Kind : quint8 { Null, Text, Integer, Real, Bool };
        Kind kind = Null;
        QByteArrayView text; // Text: UTF-8 as stored (checked as addText checks it)
        qint64 integer = 0;  // Integer; Bool: non-zero is true
        double real = 0;     // Real: a "float" or "datetime" cell
    };
    void addRow(const Cell *cells, qsizetype count);
    // The packet map of the rows not yet handed to the flush hook (all of
    // them without one); the encoder is empty afterwards.
    EncodedPacket finish();
    const QList<FieldDesc> &fields() const { return m_fields; }

    // A result that leaves in parts (wire protocol v2): once the rows written
    // take chunkBytes or more, endRow hands them to flush (the bytes of whole
    // rows, each a CBOR array, and how many) and keeps none of them, so the
    // encoder never holds much more than a chunk. flush may throw to stop the
    // writer (the reader of the query then stops too).
    using Flush = std::function<void(QByteArrayView rows, qsizetype rowCount)>;
    void setFlush(qsizetype chunkBytes, Flush flush);

private:
    // Checks that the next cell may be of kind and makes room for its n bytes
    // (and for the row's head before a row's first cell); answers where they go.
    char *cell(FieldType kind, qsizetype n);
    [[noreturn]] void refuseCell(FieldType kind) const;
    void addUtf8(QByteArrayView utf8); // valid UTF-8
    QList<FieldDesc> m_fields;
    QByteArray m_rows;
    qsizetype m_rowCount = 0;
    qsizetype m_col = 0;
    Flush m_flush;
    qsizetype m_chunkBytes = 0;
    qsizetype m_rowsHeld = 0; // of m_rowCount, the rows in m_rows
};

// Receives a packet's fields and cells while it is decoded (decodeReply with a
// sink), so a client can store rows in its own form without a DataPacket.
// The decoder checks everything it checks for decodePacket first: cells have
// their field's type (integers for "float" and "datetime" arrive as doubles)
// and every row has one cell per field. begin() comes before any cell; a sink
// may throw DecodeError to refuse the packet.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    virtual void begin(const QList<FieldDesc> &fields, qint64 rowCount) = 0;
    virtual void null(int col) = 0;
    virtual void text(int col, QByteArrayView utf8) = 0; // valid UTF-8
    virtual void integer(int col, qint64 v) = 0;
    virtual void real(int col, double v) = 0;
    virtual void boolean(int col, bool v) = 0;
    virtual void endRow() = 0;
};

// Encoding leniency: a cell may hold any value convertible to its field's type
// (int or qlonglong for "integer", QDateTime or QDate for "datetime", ...); it
// travels as the type's wire form. Decoded cells always hold the exact types
// listed in packet.h. A map without rows decodes as a DataPacket.

// Call arguments and results: a QVariant holding QString, bool, a null QVariant,
// DataPacket or Delta (an EncodedPacket is written as the packet it holds). A CBOR map with "rows" of arrays is a packet, rows of maps
// a delta. Throws DecodeError for anything else.
QCborValue argToCbor(const QVariant &v);
QVariant argFromCbor(const QCborValue &v);
QByteArray encodeArg(const QVariant &v); // one argument as CBOR bytes

} // namespace proto

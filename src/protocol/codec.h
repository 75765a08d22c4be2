#pragma once
// CBOR encoding of protocol messages, data packets and deltas (wire protocol v1,
// see docs/protocol.md). The decoders never trust a declared length or depth:
// every length is checked against the bytes that are really there and nesting
// deeper than the limit is refused.

#include "packet.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace proto {

constexpr int kMaxDepth = 32;
constexpr qint64 kDefaultMaxFrame = 64LL * 1024 * 1024;

struct DecodeError {
    QString message; // for a person, in Portuguese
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

// Encoding leniency: a cell may hold any value convertible to its field's type
// (int or qlonglong for "integer", QDateTime or QDate for "datetime", ...); it
// travels as the type's wire form. Decoded cells always hold the exact types
// listed in packet.h. A map without rows decodes as a DataPacket.

// Call arguments and results: a QVariant holding QString, bool, a null QVariant,
// DataPacket or Delta. A CBOR map with "rows" of arrays is a packet, rows of maps
// a delta. Throws DecodeError for anything else.
QCborValue argToCbor(const QVariant &v);
QVariant argFromCbor(const QCborValue &v);
QByteArray encodeArg(const QVariant &v); // one argument as CBOR bytes

} // namespace proto

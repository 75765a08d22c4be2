#pragma once
// Framing of wire protocol v1 and v2: a 4-byte unsigned big-endian length N
// followed by N bytes holding one CBOR item.

#include "codec.h"

#include <QByteArray>
#include <QCborValue>

class QIODevice;

namespace proto {

inline constexpr qsizetype kFrameHeaderSize = 4; // the length prefix

QByteArray frame(const QCborValue &message);      // length prefix + encoded item
QByteArray frameBytes(const QByteArray &payload); // length prefix + payload
// The length prefix alone, for a payload written after it. Throws EncodeError
// for an empty payload or one beyond the prefix's range.
QByteArray frameHeader(qsizetype payloadSize);

// Incremental reader: feed bytes as they arrive, take complete payloads out.
class FrameReader {
public:
    // reserveAhead: set aside room for a whole frame as soon as its length is
    // read, so a large frame arrives without the buffer growing step by step.
    // Only for a trusted peer (the client reading its server): a length alone
    // would make a server set aside up to the maximum for every connection.
    explicit FrameReader(qint64 maxFrame = kDefaultMaxFrame, bool reserveAhead = false)
        : m_max(maxFrame), m_reserveAhead(reserveAhead) {}
    void feed(const QByteArray &bytes);
    // Reads what device has buffered straight into the reader (one copy less
    // than feed(device.readAll())); answers the bytes read, -1 on a read error.
    qint64 readFrom(QIODevice &device);
    // True and one payload when a whole frame is buffered. Sets the error state
    // (and returns false) when the declared length exceeds the maximum.
    bool next(QByteArray *payload);
    // The largest declared length accepted from now on; a frame already
    // buffered is judged by it at the next next(). The server lowers it until
    // a connection has logged in.
    void setMaxFrame(qint64 maxFrame) { m_max = maxFrame; }
    qint64 maxFrame() const { return m_max; }
    // True while part of a frame (its length or some of its bytes) is
    // buffered and the rest has not arrived.
    bool inFrame() const { return !m_failed && buffered() > 0; }
    bool failed() const { return m_failed; }
    QString error() const { return m_error; }
    qint64 buffered() const { return m_buf.size() - m_pos; }
private:
    void compact();
    void reserveAhead();
    QByteArray m_buf;
    qint64 m_pos = 0;
    qint64 m_max;
    bool m_failed = false;
    bool m_reserveAhead = false;
    QString m_error;
};

} // namespace proto

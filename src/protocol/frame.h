#pragma once
// Framing of wire protocol v1 and v2: a 4-byte unsigned big-endian length N
// followed by N bytes holding one CBOR item. On a connection whose hello took
// the "zstd" feature, a frame from the server whose length has kCompressedBit
// set holds, in the length's other 31 bits, one zstd frame that inflates to
// the CBOR item (docs/protocol.md).

#include "codec.h"

#include <QByteArray>
#include <QCborValue>

#include <memory>

class QIODevice;

namespace proto {

inline constexpr qsizetype kFrameHeaderSize = 4; // the length prefix

QByteArray frame(const QCborValue &message);      // length prefix + encoded item
QByteArray frameBytes(const QByteArray &payload); // length prefix + payload
// The length prefix alone, for a payload written after it. Throws EncodeError
// for an empty payload or one beyond the prefix's range.
QByteArray frameHeader(qsizetype payloadSize);

inline constexpr quint32 kCompressedBit = 0x80000000u;

// Compresses the frames of one connection with zstd at a level (1..19), one
// zstd frame per protocol frame, its content size declared (the reader
// checks it before inflating). Keeps its context between frames.
class FrameCompressor {
public:
    explicit FrameCompressor(int level);
    ~FrameCompressor();
    FrameCompressor(const FrameCompressor &) = delete;
    FrameCompressor &operator=(const FrameCompressor &) = delete;
    // The whole frame (length with kCompressedBit, then the zstd frame) of
    // the payload made of a then b. Throws EncodeError when zstd fails.
    QByteArray frame(QByteArrayView a, QByteArrayView b = {});
    int level() const { return m_level; }

private:
    struct Context;
    std::unique_ptr<Context> m_ctx;
    int m_level;
};

// Incremental reader: feed bytes as they arrive, take complete payloads out.
class FrameReader {
public:
    // reserveAhead: set aside room for a whole frame as soon as its length is
    // read, so a large frame arrives without the buffer growing step by step.
    // Only for a trusted peer (the client reading its server): a length alone
    // would make a server set aside up to the maximum for every connection.
    explicit FrameReader(qint64 maxFrame = kDefaultMaxFrame, bool reserveAhead = false);
    ~FrameReader();
    FrameReader(FrameReader &&) noexcept;
    FrameReader &operator=(FrameReader &&) noexcept;
    void feed(const QByteArray &bytes);
    // Reads what device has buffered straight into the reader (one copy less
    // than feed(device.readAll())); answers the bytes read, -1 on a read error.
    qint64 readFrom(QIODevice &device);
    // True and one payload when a whole frame is buffered. Sets the error state
    // (and returns false) when the declared length exceeds the maximum, and,
    // for a compressed frame, when its declared content size does (checked
    // before anything is inflated), is missing, or is not what it inflates to.
    bool next(QByteArray *payload);
    // The largest declared length accepted from now on; a frame already
    // buffered is judged by it at the next next(). The server lowers it until
    // a connection has logged in.
    void setMaxFrame(qint64 maxFrame) { m_max = maxFrame; }
    qint64 maxFrame() const { return m_max; }
    // Takes compressed frames (kCompressedBit) from now on: a client whose
    // hello took "zstd". Off, such a length is only a length, far above any
    // maximum, and refused as one.
    void setInflate(bool on) { m_inflate = on; }
    // True while part of a frame (its length or some of its bytes) is
    // buffered and the rest has not arrived.
    bool inFrame() const { return !m_failed && buffered() > 0; }
    bool failed() const { return m_failed; }
    QString error() const { return m_error; }
    qint64 buffered() const { return m_buf.size() - m_pos; }
private:
    void compact();
    void reserveAhead();
    // The payload length of the frame at m_pos and whether it is compressed.
    qint64 declared(bool *compressed) const;
    bool inflate(QByteArrayView z, QByteArray *payload);
    bool refuse(const QString &error);
    QByteArray m_buf;
    qint64 m_pos = 0;
    qint64 m_max;
    bool m_failed = false;
    bool m_reserveAhead = false;
    bool m_inflate = false;
    QString m_error;
    struct Inflater;
    std::unique_ptr<Inflater> m_inflater; // made at the first compressed frame
};

} // namespace proto

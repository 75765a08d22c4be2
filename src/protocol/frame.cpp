#include "frame.h"

#include <QIODevice>

#include <QtEndian>

#include <zstd.h>

#include <limits>

namespace proto {

namespace {

constexpr qint64 kHeader = kFrameHeaderSize;
// Consumed bytes are dropped from the front of the buffer once they are this
// many and at least half of it, so feeding stays linear.
constexpr qint64 kCompactAt = 64 * 1024;

} // namespace

QByteArray frameHeader(qsizetype payloadSize)
{
    if (payloadSize <= 0)
        throw EncodeError("Mensagem vazia não pode ser enviada.");
    if (quint64(payloadSize) > std::numeric_limits<quint32>::max())
        throw EncodeError("Mensagem grande demais para um quadro.");
    QByteArray out(kHeader, Qt::Uninitialized);
    qToBigEndian(quint32(payloadSize), out.data());
    return out;
}

QByteArray frameBytes(const QByteArray &payload)
{
    return frameHeader(payload.size()) + payload;
}

QByteArray frame(const QCborValue &message)
{
    return frameBytes(message.toCbor());
}

struct FrameCompressor::Context {
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ~Context() { ZSTD_freeCCtx(cctx); }
};

FrameCompressor::FrameCompressor(int level) : m_ctx(std::make_unique<Context>()), m_level(level)
{
    ZSTD_CCtx_setParameter(m_ctx->cctx, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(m_ctx->cctx, ZSTD_c_contentSizeFlag, 1);
}

FrameCompressor::~FrameCompressor() = default;

QByteArray FrameCompressor::frame(QByteArrayView a, QByteArrayView b)
{
    const size_t total = size_t(a.size() + b.size());
    QByteArray out(kHeader + qsizetype(ZSTD_compressBound(total)), Qt::Uninitialized);
    ZSTD_CCtx *c = m_ctx->cctx;
    ZSTD_CCtx_reset(c, ZSTD_reset_session_only);
    // Declared in the frame's header, so the reader knows the size before inflating.
    ZSTD_CCtx_setPledgedSrcSize(c, total);
    ZSTD_outBuffer dst{out.data() + kHeader, size_t(out.size() - kHeader), 0};
    const auto fail = [] { throw EncodeError("Falha ao compactar a mensagem."); };
    for (const QByteArrayView part : {a, b}) {
        ZSTD_inBuffer src{part.data(), size_t(part.size()), 0};
        while (src.pos < src.size)
            if (ZSTD_isError(ZSTD_compressStream2(c, &dst, &src, ZSTD_e_continue)))
                fail();
    }
    ZSTD_inBuffer none{nullptr, 0, 0};
    for (size_t left = 1; left != 0;) {
        left = ZSTD_compressStream2(c, &dst, &none, ZSTD_e_end);
        if (ZSTD_isError(left))
            fail();
    }
    if (dst.pos >= kCompressedBit)
        throw EncodeError("Mensagem grande demais para um quadro.");
    qToBigEndian(quint32(dst.pos) | kCompressedBit, out.data());
    out.resize(kHeader + qsizetype(dst.pos));
    return out;
}

struct FrameReader::Inflater {
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    ~Inflater() { ZSTD_freeDCtx(dctx); }
};

FrameReader::FrameReader(qint64 maxFrame, bool reserveAhead) : m_max(maxFrame), m_reserveAhead(reserveAhead) {}
FrameReader::~FrameReader() = default;
FrameReader::FrameReader(FrameReader &&) noexcept = default;
FrameReader &FrameReader::operator=(FrameReader &&) noexcept = default;

qint64 FrameReader::declared(bool *compressed) const
{
    const quint32 n = qFromBigEndian<quint32>(m_buf.constData() + m_pos);
    *compressed = m_inflate && (n & kCompressedBit);
    return *compressed ? qint64(n & ~kCompressedBit) : qint64(n);
}

bool FrameReader::refuse(const QString &error)
{
    m_failed = true;
    m_error = error;
    m_buf.clear();
    m_pos = 0;
    return false;
}

// The content size comes from the zstd frame's header and is judged by the
// same maximum as a plain frame before a byte is inflated; the output buffer
// is exactly that size, so a frame that would inflate further fails instead.
bool FrameReader::inflate(QByteArrayView z, QByteArray *payload)
{
    const QString bad = QStringLiteral("Mensagem compactada inválida.");
    const unsigned long long size = ZSTD_getFrameContentSize(z.data(), size_t(z.size()));
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR || size == 0)
        return refuse(bad);
    if (size > quint64(m_max))
        return refuse(QStringLiteral("Mensagem excede o tamanho máximo permitido."));
    // One zstd frame and nothing after it.
    if (ZSTD_findFrameCompressedSize(z.data(), size_t(z.size())) != size_t(z.size()))
        return refuse(bad);
    if (!m_inflater)
        m_inflater = std::make_unique<Inflater>();
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    const size_t got = ZSTD_decompressDCtx(m_inflater->dctx, out.data(), size_t(size), z.data(), size_t(z.size()));
    if (ZSTD_isError(got) || got != size)
        return refuse(bad);
    *payload = std::move(out);
    return true;
}

void FrameReader::compact()
{
    if (m_pos == m_buf.size()) {
        m_buf.clear();
        m_pos = 0;
    } else if (m_pos >= kCompactAt && m_pos * 2 >= m_buf.size()) {
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
}

void FrameReader::reserveAhead()
{
    if (!m_reserveAhead || buffered() < kHeader)
        return;
    bool compressed = false;
    const qint64 n = declared(&compressed);
    if (n > 0 && n <= m_max && m_buf.capacity() < m_pos + kHeader + n)
        m_buf.reserve(m_pos + kHeader + n);
}

void FrameReader::feed(const QByteArray &bytes)
{
    if (m_failed)
        return; // the connection is being closed; nothing more is read
    compact();
    m_buf.append(bytes);
    reserveAhead();
}

qint64 FrameReader::readFrom(QIODevice &device)
{
    if (m_failed)
        return 0;
    compact();
    const qint64 available = device.bytesAvailable();
    if (available <= 0)
        return 0;
    const qsizetype at = m_buf.size();
    m_buf.resize(at + available);
    const qint64 got = device.read(m_buf.data() + at, available);
    m_buf.resize(at + std::max<qint64>(got, 0));
    reserveAhead();
    return got;
}

bool FrameReader::next(QByteArray *payload)
{
    if (m_failed || buffered() < kHeader)
        return false;
    bool compressed = false;
    const qint64 n = declared(&compressed);
    if (n == 0 || n > m_max)
        return refuse(n == 0 ? QStringLiteral("Mensagem vazia recebida.")
                             : QStringLiteral("Mensagem excede o tamanho máximo permitido."));
    if (buffered() < kHeader + n)
        return false;
    if (compressed) {
        const QByteArrayView z(m_buf.constData() + m_pos + kHeader, n);
        m_pos += kHeader + n;
        return inflate(z, payload);
    }
    if (m_pos == 0 && m_buf.size() == kHeader + n) {
        // The buffer is exactly this frame: handed over without copying it.
        *payload = std::move(m_buf);
        payload->remove(0, kHeader);
        m_buf = QByteArray();
        return true;
    }
    *payload = m_buf.mid(m_pos + kHeader, n);
    m_pos += kHeader + n;
    return true;
}

} // namespace proto

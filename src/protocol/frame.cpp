#include "frame.h"

#include <QIODevice>

#include <QtEndian>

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
    const qint64 n = qFromBigEndian<quint32>(m_buf.constData() + m_pos);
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
    const qint64 n = qFromBigEndian<quint32>(m_buf.constData() + m_pos);
    if (n == 0 || n > m_max) {
        m_failed = true;
        m_error = n == 0 ? QStringLiteral("Mensagem vazia recebida.")
                         : QStringLiteral("Mensagem excede o tamanho máximo permitido.");
        m_buf.clear();
        m_pos = 0;
        return false;
    }
    if (buffered() < kHeader + n)
        return false;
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

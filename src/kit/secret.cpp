/*
 * Overwrites sensitive bytes before their memory is released, and stores a secret as two buffers
 * of equal length whose XOR gives it back. Setting or copying a secret ends in setBytes(), which
 * clears the old buffers and draws a new pad; reveal() combines the two into a ClearBytes, whose
 * destructor wipes the result.
 */
#include "secret.h"

#include <QRandomGenerator>

#include <cstring>
#include <utility>

namespace kit {

void wipeBytes(void *data, size_t n)
{
    // Stores through a volatile pointer are kept even though nothing reads them.
    auto *p = static_cast<volatile unsigned char *>(data);
    for (size_t i = 0; i < n; ++i)
        p[i] = 0;
}

void wipe(QString &s)
{
    // data() on a shared string would detach first, so the zeros would land in a fresh copy; a
    // shared or empty string is only cleared.
    if (s.isDetached() && !s.isEmpty())
        wipeBytes(s.data(), size_t(s.size()) * sizeof(QChar));
    s.clear();
}

void wipe(QByteArray &b)
{
    if (b.isDetached() && !b.isEmpty())
        wipeBytes(b.data(), size_t(b.size()));
    b.clear();
}

ClearBytes::ClearBytes(size_t size) : m_bytes(size ? new char[size] : nullptr), m_size(size) {}

ClearBytes::~ClearBytes()
{
    if (m_bytes)
        wipeBytes(m_bytes.get(), m_size);
}

ClearBytes::ClearBytes(ClearBytes &&other) noexcept
    : m_bytes(std::move(other.m_bytes)), m_size(std::exchange(other.m_size, 0))
{
}

ClearBytes &ClearBytes::operator=(ClearBytes &&other) noexcept
{
    // A self-move would otherwise wipe the live buffer. The old one is wiped here because the
    // unique_ptr assignment frees it without overwriting.
    if (this != &other) {
        if (m_bytes)
            wipeBytes(m_bytes.get(), m_size);
        m_bytes = std::move(other.m_bytes);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MaskedSecret::MaskedSecret(const MaskedSecret &other)
{
    const ClearBytes clear = other.reveal();
    setBytes(clear.data(), clear.size());
}

MaskedSecret &MaskedSecret::operator=(const MaskedSecret &other)
{
    if (this != &other) {
        const ClearBytes clear = other.reveal();
        setBytes(clear.data(), clear.size());
    }
    return *this;
}

void MaskedSecret::set(const QString &clear)
{
    QByteArray utf8 = clear.toUtf8();
    setBytes(utf8.constData(), size_t(utf8.size()));
    wipe(utf8);
}

void MaskedSecret::setBytes(const char *clear, size_t size)
{
    this->clear();
    if (size == 0)
        return;
    m_pad.resize(size);
    m_masked.resize(size);
    QRandomGenerator::system()->generate(m_pad.begin(), m_pad.end());
    // With pad byte 0x5A, the clear byte 0x41 is stored as 0x1B, and reveal() gets 0x41 back from
    // 0x1B ^ 0x5A.
    for (size_t i = 0; i < size; ++i)
        m_masked[i] = static_cast<unsigned char>(clear[i]) ^ m_pad[i];
}

void MaskedSecret::clear()
{
    wipeBytes(m_pad.data(), m_pad.size());
    wipeBytes(m_masked.data(), m_masked.size());
    m_pad.clear();
    m_masked.clear();
}

ClearBytes MaskedSecret::reveal() const
{
    ClearBytes out(m_masked.size());
    for (size_t i = 0; i < m_masked.size(); ++i)
        out.data()[i] = char(m_masked[i] ^ m_pad[i]);
    return out;
}

QString MaskedSecret::revealText() const
{
    const ClearBytes clear = reveal();
    return QString::fromUtf8(clear.data(), qsizetype(clear.size()));
}

} // namespace kit

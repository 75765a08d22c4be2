#pragma once
// Secrets in memory (the operator's password): never held in clear longer
// than the moment they are used.
//
// MaskedSecret keeps the UTF-8 bytes XOR-ed with a pad of random bytes of the
// same length; pad and masked bytes live in two separate allocations, so no
// single buffer (a core dump page, a freed block) holds the clear text, and
// both are overwritten when the secret is replaced, cleared or destroyed.
// reveal() hands the clear bytes in a ClearBytes, which overwrites them when it
// goes. The secret is never logged: it has no text conversion of its own.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace kit {

// Overwrites n bytes so that the compiler cannot drop the stores.
void wipeBytes(void *data, size_t n);
// Overwrites the characters of s when s holds the only copy of them (a shared
// copy belongs to someone else and is left alone), then empties s.
void wipe(QString &s);
void wipe(QByteArray &b);

// Clear bytes that overwrite themselves when they go; they cannot be copied.
class ClearBytes {
public:
    explicit ClearBytes(size_t size = 0);
    ~ClearBytes();
    ClearBytes(ClearBytes &&other) noexcept;
    ClearBytes &operator=(ClearBytes &&other) noexcept;
    ClearBytes(const ClearBytes &) = delete;
    ClearBytes &operator=(const ClearBytes &) = delete;

    char *data() { return m_bytes.get(); }
    const char *data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }

private:
    std::unique_ptr<char[]> m_bytes;
    size_t m_size = 0;
};

class MaskedSecret {
public:
    MaskedSecret() = default;
    explicit MaskedSecret(const QString &clear) { set(clear); }
    ~MaskedSecret() { clear(); }
    // A copy takes a pad of its own.
    MaskedSecret(const MaskedSecret &other);
    MaskedSecret &operator=(const MaskedSecret &other);

    void set(const QString &clear);
    void clear();
    bool isEmpty() const { return m_masked.empty(); }

    // The clear UTF-8 bytes.
    ClearBytes reveal() const;
    // The clear text, for interfaces that take a QString; wipe() it after use.
    QString revealText() const;

private:
    void setBytes(const char *clear, size_t size);
    std::vector<unsigned char> m_pad;
    std::vector<unsigned char> m_masked;
};

} // namespace kit

#include "cborstream.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace proto::detail {

namespace {

// Containers deeper than this are refused whatever the caller asks for, so the
// checking walk cannot exhaust the stack.
constexpr int kHardDepthLimit = 256;
// Keys quoted back in an error are cut to this many characters.
constexpr int kShownKey = 40;

const char *const kTruncated = "Dados incompletos: a mensagem termina no meio de um item.";
const char *const kLength = "Comprimento declarado excede os dados recebidos.";
const char *const kDepth = "Aninhamento excede o limite de %1 níveis.";
const char *const kKey = "Chave de mapa não é texto.";
const char *const kDupKey = "Chave repetida no mapa: \"%1\".";
const char *const kTrailing = "Há bytes a mais depois do item.";
const char *const kIndefinite = "Itens de comprimento indefinido não são aceitos.";
const char *const kTag = "Etiquetas (tags) CBOR não são aceitas.";
const char *const kBytes = "Cadeias de bytes não são aceitas.";
const char *const kSimple = "Valor simples não aceito (são aceitos false, true e null).";
const char *const kIntRange = "Número inteiro fora do intervalo de 64 bits com sinal.";
const char *const kUtf8 = "Texto com codificação UTF-8 inválida.";
const char *const kMalformed = "Codificação CBOR inválida.";
const char *const kWanted = "Item de tipo inesperado: esperado %1.";
const char *const kComposite = "Vetor ou mapa onde se esperava um valor simples.";

// Unsigned, so that comparing it with a head's 64-bit argument involves no signed conversion.
constexpr quint64 kInt64Max = quint64(std::numeric_limits<qint64>::max());

enum SimpleValue { False = 20, True = 21, Null = 22 };
enum Additional { OneByte = 24, TwoBytes = 25, FourBytes = 26, EightBytes = 27, Indefinite = 31 };

// Only converts the UTF-8 literals above; no translation takes place.
QString tr(const char *text) { return QString::fromUtf8(text); }

// A key longer than 40 characters comes back as its first 40 plus an ellipsis, 41 in all.
QString shownKey(QByteArrayView key)
{
    QString s = QString::fromUtf8(key);
    if (s.size() > kShownKey)
        s = s.left(kShownKey) + QChar(0x2026);
    return s;
}

// RFC 8949, appendix D.
double halfToDouble(quint16 half)
{
    // Five exponent bits and ten mantissa bits. For 0x3C00 the exponent is 15 and the mantissa 0,
    // giving 1024 * 2^-10 = 1.0; 0x0001 takes the subnormal branch and gives 2^-24.
    const int exp = (half >> 10) & 0x1f;
    const int mant = half & 0x3ff;
    double val;
    if (exp == 0)
        val = std::ldexp(mant, -24);
    else if (exp != 31)
        val = std::ldexp(mant + 1024, exp - 25);
    else
        val = mant == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
    return (half & 0x8000) ? -val : val;
}

} // namespace

void fail(const QString &message)
{
    throw DecodeError{message};
}

bool validUtf8From(QByteArrayView t, qsizetype from)
{
    return t.sliced(from).isValidUtf8();
}

// m_end is computed from m_pos, so m_pos has to stay declared first in the class. A negative
// maxDepth becomes 0, which refuses even an outermost array or map.
CborReader::CborReader(QByteArrayView bytes, int maxDepth)
    : m_pos(reinterpret_cast<const uchar *>(bytes.data())),
      m_end(m_pos + bytes.size()),
      m_maxDepth(std::clamp(maxDepth, 0, kHardDepthLimit))
{
}

void CborReader::expectEnd() const
{
    if (!atEnd())
        fail(tr(kTrailing));
}

void CborReader::failTruncated()
{
    fail(tr(kTruncated));
}

CborReader::Head CborReader::head()
{
    if (atEnd())
        fail(tr(kTruncated));
    const uchar initial = *m_pos++;
    Head h{initial >> 5, initial & 0x1f, 0};
    if (h.info < OneByte) {
        h.arg = quint64(h.info);
    } else if (h.info <= EightBytes) {
        // Additional values 24 to 27 mean 1, 2, 4 or 8 argument bytes, most significant first. The
        // bytes 19 01 F4 give major 0 and info 25, so n is 2 and arg becomes 0x01F4 = 500.
        const qsizetype n = qsizetype(1) << (h.info - OneByte);
        if (m_end - m_pos < n)
            fail(tr(kTruncated));
        for (qsizetype i = 0; i < n; ++i)
            h.arg = (h.arg << 8) | m_pos[i];
        m_pos += n;
    } else if (h.info == Indefinite && h.major >= Bytes && h.major <= Map) {
        fail(tr(kIndefinite));
    } else {
        fail(tr(kMalformed)); // reserved values, a stray break, indefinite integers
    }

    switch (h.major) {
    case Unsigned:
    case Negative:
        // One limit serves both signs: a negative item stands for -1 - arg, so the largest
        // accepted arg, 2^63 - 1, yields exactly the smallest qint64.
        if (h.arg > kInt64Max)
            fail(tr(kIntRange));
        break;
    case Bytes:
        // fail() does not return, so neither this case nor the next falls through.
        fail(tr(kBytes));
    case Tag:
        fail(tr(kTag));
    case Simple:
        // Below 24 only 20 to 22 pass, and 24 (a simple value in its own byte) is refused. What
        // remains, 25 to 27, are the floats, which readRaw() relies on.
        if (h.info < OneByte ? (h.info < False || h.info > Null) : h.info == OneByte)
            fail(tr(kSimple));
        break;
    // Text, array and map lengths are still unchecked here; take() or the container code compares
    // them with the remaining bytes.
    default:
        break;
    }
    return h;
}

QByteArrayView CborReader::take(quint64 n)
{
    // Compared as unsigned before the cast and the advance: a declared length near 2^64 would
    // otherwise turn negative or move the cursor out of the input.
    if (n > quint64(m_end - m_pos))
        fail(tr(kLength));
    const QByteArrayView v(reinterpret_cast<const char *>(m_pos), qsizetype(n));
    m_pos += n;
    return v;
}

QString CborReader::text(quint64 n)
{
    const QByteArrayView bytes = take(n);
    // Checked first because fromUtf8() would silently put replacement characters in place of bad
    // bytes.
    if (!validUtf8(bytes))
        fail(tr(kUtf8));
    return QString::fromUtf8(bytes);
}

void CborReader::enter()
{
    // The outermost container counts as level 1, so a limit of 2 allows an array within an array
    // but nothing deeper.
    if (++m_depth > m_maxDepth)
        fail(tr(kDepth).arg(m_maxDepth));
}

double CborReader::floatValue(const Head &h)
{
    double d;
    if (h.info == TwoBytes) {
        d = halfToDouble(quint16(h.arg));
    } else if (h.info == FourBytes) {
        const quint32 bits = quint32(h.arg);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        d = f;
    } else {
        // The argument was assembled into a host-order integer, so copying its bits gives the
        // double on either byte order.
        std::memcpy(&d, &h.arg, sizeof d);
    }
    // Every NaN reads as the one quiet NaN, as the tree reader gives it: a
    // NaN's sign and payload carry nothing, and a value written again must
    // not depend on which reader read it.
    return std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : d;
}

qint64 CborReader::enterArray()
{
    const Head h = head();
    if (h.major != Array)
        fail(tr(kWanted).arg(QStringLiteral("vetor")));
    enter();
    // Every element takes at least one byte.
    if (h.arg > quint64(m_end - m_pos))
        fail(tr(kLength));
    return qint64(h.arg);
}

qint64 CborReader::enterMap()
{
    const Head h = head();
    if (h.major != Map)
        fail(tr(kWanted).arg(QStringLiteral("mapa")));
    enter();
    // Every pair takes at least two bytes.
    if (h.arg > quint64(m_end - m_pos) / 2)
        fail(tr(kLength));
    // The check above also keeps the cast in range. With 5 bytes left, at most 2 pairs can be
    // declared.
    return qint64(h.arg);
}

QString CborReader::readKey(QSet<QString> &seen)
{
    // Looking before reading makes any non-text key report the key error, where head() or
    // readText() would give a more general one.
    if (peekMajor() != Text)
        fail(tr(kKey));
    QString key = readText();
    if (seen.contains(key))
        fail(tr(kDupKey).arg(shownKey(key.toUtf8())));
    seen.insert(key);
    return key;
}

QByteArrayView CborReader::keyBytes()
{
    if (peekMajor() != Text)
        fail(tr(kKey));
    const Head h = head();
    const QByteArrayView key = take(h.arg);
    if (!validUtf8(key))
        fail(tr(kUtf8));
    return key;
}

// The stored views point into the input, which must outlive seen. Use a fresh seen for each map,
// or keys of an earlier map count as repeated.
QByteArrayView CborReader::readKeyView(KeyViews &seen)
{
    const QByteArrayView key = keyBytes();
    bool repeated = false;
    if (seen.few.size() < seen.few.capacity()) {
        repeated = std::find(seen.few.cbegin(), seen.few.cend(), key) != seen.few.cend();
        if (!repeated)
            seen.few.append(key);
    } else {
        // With the array full at 8 distinct keys, the ninth key copies them into the hash once.
        // The array stays full, so later keys come straight here.
        if (seen.many.isEmpty())
            seen.many = QSet<QByteArrayView>(seen.few.cbegin(), seen.few.cend());
        // Inserting a key already present leaves the size unchanged, which reveals the repeat with
        // a single lookup.
        const qsizetype before = seen.many.size();
        seen.many.insert(key);
        repeated = seen.many.size() == before;
    }
    if (repeated)
        fail(tr(kDupKey).arg(shownKey(key)));
    return key;
}

QString CborReader::readText()
{
    const Head h = head();
    if (h.major != Text)
        fail(tr(kWanted).arg(QStringLiteral("texto")));
    return text(h.arg);
}

bool CborReader::readBool()
{
    const Head h = head();
    if (h.major != Simple || (h.info != False && h.info != True))
        fail(tr(kWanted).arg(QStringLiteral("booleano")));
    return h.info == True;
}

CborReader::Scalar CborReader::readRaw()
{
    const Head h = head();
    Scalar s;
    switch (h.major) {
    case Unsigned:
        s.kind = Scalar::Integer;
        s.integer = qint64(h.arg);
        return s;
    case Negative:
        s.kind = Scalar::Integer;
        s.integer = qint64(-1) - qint64(h.arg);
        return s;
    case Text:
        s.kind = Scalar::Text;
        s.text = take(h.arg);
        if (!validUtf8(s.text))
            fail(tr(kUtf8));
        return s;
    case Simple:
        switch (h.info) {
        case False:
        case True:
            s.kind = Scalar::Bool;
            s.integer = h.info == True;
            return s;
        // The kind starts as Null, so nothing needs setting.
        case Null:
            return s;
        default:
            s.kind = Scalar::Float;
            s.real = floatValue(h);
            return s;
        }
    default:
        // Only arrays and maps get here, as head() has already refused byte strings and tags.
        fail(tr(kComposite));
    }
}

// Text is copied into a QString, so unlike the view from readRaw() the result does not depend on
// the input staying alive.
QVariant CborReader::readScalar()
{
    const Scalar s = readRaw();
    switch (s.kind) {
    case Scalar::Integer: return QVariant(s.integer);
    case Scalar::Text: return QVariant(QString::fromUtf8(s.text));
    case Scalar::Bool: return QVariant(s.integer != 0);
    case Scalar::Float: return QVariant(s.real);
    case Scalar::Null: break;
    }
    return QVariant();
}

// Recurses once per nested item; enter() bounds the depth and so the stack used.
void CborReader::check()
{
    const Head h = head();
    if (h.major == Text) {
        if (!validUtf8(take(h.arg)))
            fail(tr(kUtf8));
    } else if (h.major == Array) {
        enter();
        if (h.arg > quint64(m_end - m_pos))
            fail(tr(kLength));
        for (quint64 i = 0; i < h.arg; ++i)
            check();
        leave();
    } else if (h.major == Map) {
        enter();
        if (h.arg > quint64(m_end - m_pos) / 2)
            fail(tr(kLength));
        std::vector<std::string_view> keys;
        // The declared count is only a claim until the pairs are read, so the advance allocation
        // stops at 1024 entries and the vector grows beyond that as needed.
        keys.reserve(std::min<quint64>(h.arg, 1024));
        for (quint64 i = 0; i < h.arg; ++i) {
            const QByteArrayView key = keyBytes();
            keys.emplace_back(key.data(), size_t(key.size()));
            check();
        }
        // Sorting brings equal keys together, so comparing neighbours finds any repeat without a
        // hash. It runs after the whole map is walked, so an error inside a value is reported
        // before a repeated key.
        std::sort(keys.begin(), keys.end());
        const auto dup = std::adjacent_find(keys.begin(), keys.end());
        if (dup != keys.end())
            fail(tr(kDupKey).arg(shownKey(QByteArrayView(dup->data(), qsizetype(dup->size())))));
        leave();
    }
    // Integers, floats and simple values were checked by head().
}

QCborValue CborReader::readValue()
{
    const uchar *start = m_pos;
    check();
    // The item is known good now; Qt builds the tree from exactly its bytes.
    QCborParserError err;
    // Wraps the input without copying it; the length is known only now that check() has moved the
    // cursor past the item.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(start), m_pos - start);
    QCborValue v = QCborValue::fromCbor(bytes, &err);
    if (err.error != QCborError::NoError)
        fail(tr(kMalformed));
    return v;
}

void CborReader::spend(qint64 bytes) const
{
    if (!m_allowance)
        return;
    *m_allowance -= bytes;
    if (*m_allowance < 0)
        fail(QStringLiteral("os dados recebidos ocupariam memória demais no servidor para o tamanho da mensagem; "
                            "envie-os em partes menores."));
}

void CborReader::skipValue()
{
    // A skipped item gets the full check, so malformed content throws even where its value is not
    // wanted.
    check();
}

} // namespace proto::detail

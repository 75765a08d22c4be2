#pragma once
// Internal to the protocol library: the checked CBOR reader every decoder runs
// on, and the stream writers of packets, deltas and arguments. Other folders
// use codec.h and messages.h.

#include "codec.h"

#include <QByteArrayView>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <QString>

namespace proto::detail {

[[noreturn]] void fail(const QString &message);

// Checked UTF-8; most texts are short ASCII codes, checked eight bytes at a
// time (inline: a packet checks a text per cell) before the general check,
// which starts at the first byte that is not ASCII (a character boundary).
bool validUtf8From(QByteArrayView text, qsizetype from);
inline bool validUtf8(QByteArrayView text)
{
    const char *p = text.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            return validUtf8From(text, i);
    }
    for (; i < n; ++i)
        if (uchar(p[i]) >= 0x80)
            return validUtf8From(text, i);
    return true;
}

// Reads one CBOR item at a time from bytes it does not own. Accepted: unsigned
// and negative integers within 64-bit signed range, definite-length UTF-8 text,
// definite-length arrays and maps with text keys (no key twice), false, true,
// null and floats of 16, 32 or 64 bits. Everything else (byte strings, tags,
// undefined, other simple values, indefinite lengths, reserved encodings)
// throws DecodeError, as do lengths beyond the remaining bytes and nesting
// deeper than maxDepth containers.
class CborReader {
public:
    enum Major { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Tag = 6, Simple = 7 };

    CborReader(QByteArrayView bytes, int maxDepth);

    bool atEnd() const { return m_pos == m_end; }
    void expectEnd() const; // throws when bytes follow the item
    // The next item's major type; throws at the end of the input.
    int peekMajor() const
    {
        if (atEnd())
            failTruncated();
        return *m_pos >> 5;
    }
    bool nextIsContainer() const
    {
        const int major = peekMajor();
        return major == Array || major == Map;
    }

    // Array and map heads; each counts one level of nesting until leave().
    qint64 enterArray();
    qint64 enterMap();
    void leave() { --m_depth; }
    // The next key of a map being read; refuses a key already in seen.
    QString readKey(QSet<QString> &seen);
    // The same as checked UTF-8 pointing into the input, for maps with a few
    // keys read many times (delta rows): no allocation for the usual few keys,
    // a hash beyond them, so a map of many keys is still read in linear time.
    struct KeyViews {
        QVarLengthArray<QByteArrayView, 8> few;
        QSet<QByteArrayView> many;
    };
    QByteArrayView readKeyView(KeyViews &seen);

    QString readText();
    bool readBool();
    // One value that is not a container, without building a QVariant; text is
    // checked UTF-8 and points into the input.
    struct Scalar {
        enum Kind { Null, Bool, Integer, Float, Text } kind = Null;
        qint64 integer = 0;
        double real = 0;
        QByteArrayView text;
    };
    Scalar readRaw();
    // null (as an invalid QVariant), bool, qint64, double or QString.
    QVariant readScalar();

    // Where the next item starts, and a reader over [from, to) of the same input
    // at the current nesting depth (to come back to an item read earlier).
    const uchar *position() const { return m_pos; }
    CborReader span(const uchar *from, const uchar *to) const
    {
        CborReader c(*this);
        c.m_pos = from;
        c.m_end = to;
        return c;
    }
    // When the input continues with exactly `item`, a whole item this side
    // encoded itself (and so knows to be well formed), steps over it without
    // walking it again. CBOR items are self-delimiting, so equal bytes are the
    // same item.
    bool skipIfNext(QByteArrayView item)
    {
        if (item.isEmpty() || m_end - m_pos < item.size() || std::memcmp(m_pos, item.data(), size_t(item.size())) != 0)
            return false;
        m_pos += item.size();
        return true;
    }
    // Any accepted item, checked whole, as a tree.
    QCborValue readValue();
    void skipValue();

    // The bytes the values decoded from this input may still take, shared
    // by its spans; unset (the default): no bound. spend() takes bytes from
    // it before a decoder allocates them and refuses the input once it is
    // spent, so a small frame can never become a large tree.
    void setAllowance(qint64 *left) { m_allowance = left; }
    bool bounded() const { return m_allowance != nullptr; }
    void spend(qint64 bytes) const;

private:
    [[noreturn]] static void failTruncated();
    QByteArrayView keyBytes(); // a map key: text, checked UTF-8
    struct Head {
        int major;
        int info;
        quint64 arg;
    };
    Head head();
    QByteArrayView take(quint64 n);
    QString text(quint64 n);
    void enter();
    void check(); // walks one item
    static double floatValue(const Head &h);

    const uchar *m_pos;
    const uchar *m_end;
    int m_maxDepth;
    qint64 *m_allowance = nullptr;
    int m_depth = 0;
};

// The largest reservation made on a reader without an allowance.
constexpr qint64 kMaxReserve = 1 << 16;

// Room for n elements of a list. On a bounded reader the whole count is
// paid for first and then reserved exactly (n is at most the bytes left, each
// element taking one at least), so the list never grows past what was paid;
// otherwise a modest reservation, grown if the input really holds that much.
template <typename T>
void reserveCounted(const CborReader &r, QList<T> &list, qint64 n)
{
    if (r.bounded()) {
        r.spend(n * qint64(sizeof(T)));
        list.reserve(qsizetype(n));
    } else {
        list.reserve(qsizetype(std::min(n, kMaxReserve)));
    }
}

enum class Expect { Packet, Delta, Either };

// The map of a packet or delta: "fields" read under the error texts' prefix
// pfx into fields, "rows" handed to rows once the fields are known (the keys
// come in any order), other keys skipped; refused without either. rows may
// change pfx (a table whose rows turn out to be a delta's).
void readTableMap(CborReader &r, QString &pfx, QList<FieldDesc> &fields, const std::function<void(CborReader &)> &rows);
// A packet or delta map; an Either map without rows is a packet. With a sink,
// a packet's fields and cells go to it as they are read and the result is a
// null QVariant (*streamed set true); deltas are returned as always.
QVariant readTable(CborReader &r, Expect expect, PacketSink *sink = nullptr, bool *streamed = nullptr);
// A call argument: text, bool, null, packet or delta (a packet to sink as above).
QVariant readArg(CborReader &r, PacketSink *sink = nullptr, bool *streamed = nullptr);

// The parts of a packet on their own, for a result that comes in parts
// (messages.cpp): its field list (an array of field maps), and an array of
// rows, each checked against the fields and handed to sink; rowsBefore
// numbers them for the error texts. Answers the rows read.
QList<FieldDesc> readPacketFields(CborReader &r);
qint64 readPacketRows(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, qint64 rowsBefore);
// A delta's old or new cells of its row rowNo, checked against the fields as
// readTable checks them and handed to sink; not paid for here: the cells
// reader (deltacells.cpp) pays for its blocks as it reserves them.
void readDeltaCells(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, qint64 rowNo, bool old);
// One row of a packet (rowNo numbers it for the error texts), checked and
// handed to sink as readPacketRows does; paid: the caller paid for its
// cells already, else they are paid for as QVariants.
void readPacketRow(CborReader &r, const QList<FieldDesc> &fields, PacketSink &sink, qint64 rowNo, bool paid);

// Keeps the rows it is given as a DataPacket, as a packet read without a sink is kept.
class PacketCollector : public PacketSink {
public:
    PacketCollector();
    ~PacketCollector() override;
    void begin(const QList<FieldDesc> &fields, qint64 rowCount) override;
    void null(int col) override;
    void text(int col, QByteArrayView utf8) override;
    void integer(int col, qint64 v) override;
    void real(int col, double v) override;
    void boolean(int col, bool v) override;
    void endRow() override;
    DataPacket take(); // the packet so far; the collector starts again empty

private:
    QList<FieldDesc> m_fields;
    std::unique_ptr<PacketSink> m_rows;
};

// Appends CBOR items to a byte array: definite lengths in their shortest form,
// floats as 64 bits. Nothing is checked here; the callers write what the
// protocol allows.
class CborWriter {
public:
    explicit CborWriter(QByteArray &out) : m_out(out) {}
    void startArray(quint64 n) { head(CborReader::Array, n); }
    void startMap(quint64 n) { head(CborReader::Map, n); }
    void key(const char *latin1); // ASCII keys and words of the protocol
    void text(QByteArrayView utf8);
    void text(const QString &s);
    void integer(qint64 v);
    void real(double v);
    void boolean(bool v) { m_out.append(char(v ? 0xf5 : 0xf4)); }
    void null() { m_out.append(char(0xf6)); }
    void raw(QByteArrayView bytes) { m_out.append(bytes); } // items already encoded
    qsizetype size() const { return m_out.size(); }

private:
    void head(int major, quint64 arg);
    QByteArray &m_out;
};

// Thrown for values our own code should never hand the writers (codec.h, EncodeError).
[[noreturn]] void encodeFail(const QString &message);

// Item heads and floats written at p, for writers that make room first.
// The bytes of an item head in its shortest form.
constexpr qsizetype headSize(quint64 arg)
{
    return arg < 24 ? 1 : arg <= 0xff ? 2 : arg <= 0xffff ? 3 : arg <= 0xffffffffULL ? 5 : 9;
}

// A float as 64 bits at p (9 bytes); answers the end of what it wrote.
inline char *putReal(char *p, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    *p++ = char(0xfb);
    for (int i = 0; i < 8; ++i)
        *p++ = char(bits >> (8 * (7 - i)));
    return p;
}

// Writes an item head in its shortest form at p (room for 9 bytes); answers
// the end of what it wrote.
inline char *putHead(char *p, int major, quint64 arg)
{
    const char m = char(major << 5);
    if (arg < 24) {
        *p++ = char(m | char(arg));
        return p;
    }
    int bytes = 8;
    char info = 27;
    if (arg <= 0xff) {
        bytes = 1;
        info = 24;
    } else if (arg <= 0xffff) {
        bytes = 2;
        info = 25;
    } else if (arg <= 0xffffffffULL) {
        bytes = 4;
        info = 26;
    }
    *p++ = char(m | info);
    for (int i = 0; i < bytes; ++i)
        *p++ = char(arg >> (8 * (bytes - 1 - i)));
    return p;
}

// The "fields" key and its array.
void writePacketFields(CborWriter &w, const QList<FieldDesc> &fields);
void writePacket(CborWriter &w, const DataPacket &p);
void writeDelta(CborWriter &w, const Delta &d);
void writeArg(CborWriter &w, const QVariant &v);
// One cell in its field's wire form, as writeDelta writes it; false when v cannot take it.
bool writeCellAs(CborWriter &w, FieldType type, const QVariant &v);

} // namespace proto::detail

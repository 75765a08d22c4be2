#pragma once
// Internal to the protocol library: the checked CBOR reader every decoder runs
// on, and the stream writers of packets, deltas and arguments. Other folders
// use codec.h and messages.h.

#include "codec.h"

#include <QByteArrayView>
#include <QCborStreamWriter>
#include <QSet>
#include <QString>

namespace proto::detail {

[[noreturn]] void fail(const QString &message);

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
    int peekMajor() const;  // throws at the end of the input
    bool nextIsContainer() const;

    // Array and map heads; each counts one level of nesting until leave().
    qint64 enterArray();
    qint64 enterMap();
    void leave() { --m_depth; }
    // The next key of a map being read; refuses a key already in seen.
    QString readKey(QSet<QString> &seen);

    QString readText();
    bool readBool();
    // null (as an invalid QVariant), bool, qint64, double or QString.
    QVariant readScalar();
    // Any accepted item, checked whole, as a tree.
    QCborValue readValue();
    void skipValue();

private:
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
    int m_depth = 0;
};

enum class Expect { Packet, Delta, Either };

// A packet or delta map; an Either map without rows is a packet.
QVariant readTable(CborReader &r, Expect expect);
// A call argument: text, bool, null, packet or delta.
QVariant readArg(CborReader &r);

void writePacket(QCborStreamWriter &w, const DataPacket &p);
void writeDelta(QCborStreamWriter &w, const Delta &d);
void writeArg(QCborStreamWriter &w, const QVariant &v);

} // namespace proto::detail

// The public forms of codec.h: whole packets, deltas and arguments to and
// from bytes and trees, through the readers (tablereader.cpp) and writers
// (tablewriter.cpp); the checked CBOR reader itself is cborreader.cpp.

#include "codec.h"

#include "cborstream.h"

namespace proto {

using detail::CborReader;
using detail::Expect;
using detail::fail;

namespace {

// Runs a writer on a fresh buffer. If it throws halfway, the partly written bytes are dropped with
// the local array and the caller sees only the exception.
template <typename Write>
QByteArray encodeWith(Write write)
{
    QByteArray bytes;
    detail::CborWriter w(bytes);
    write(w);
    return bytes;
}

// Our own encoder's output, so Qt may build the tree from it directly.
QCborValue treeOf(const QByteArray &bytes)
{
    return QCborValue::fromCbor(bytes);
}

// Decodes bytes that must hold one table and nothing else. T and expect have to agree:
// Expect::Packet yields a DataPacket and Expect::Delta a Delta, even without rows, and value<T>()
// would return an empty T for a mismatched pair.
template <typename T>
T decodeTable(const QByteArray &bytes, int maxDepth, Expect expect)
{
    CborReader r(bytes, maxDepth);
    const QVariant v = detail::readTable(r, expect);
    r.expectEnd();
    return v.value<T>();
}

} // namespace

// Only the CBOR form is checked here; whether the item means anything to the protocol is left to
// the caller.
QCborValue decodeCbor(const QByteArray &bytes, int maxDepth)
{
    if (bytes.isEmpty())
        fail(QStringLiteral("Mensagem vazia."));
    CborReader r(bytes, maxDepth);
    QCborValue v = r.readValue();
    r.expectEnd();
    return v;
}

QByteArray encodePacket(const DataPacket &p)
{
    return encodeWith([&](detail::CborWriter &w) { detail::writePacket(w, p); });
}

QByteArray encodeDelta(const Delta &d)
{
    return encodeWith([&](detail::CborWriter &w) { detail::writeDelta(w, d); });
}

QByteArray encodeArg(const QVariant &v)
{
    return encodeWith([&](detail::CborWriter &w) { detail::writeArg(w, v); });
}

DataPacket decodePacket(const QByteArray &bytes, int maxDepth)
{
    return decodeTable<DataPacket>(bytes, maxDepth, Expect::Packet);
}

Delta decodeDelta(const QByteArray &bytes, int maxDepth)
{
    return decodeTable<Delta>(bytes, maxDepth, Expect::Delta);
}

// The tree forms go through the byte forms, so there is one set of rules.
QCborValue packetToCbor(const DataPacket &p) { return treeOf(encodePacket(p)); }
QCborValue deltaToCbor(const Delta &d) { return treeOf(encodeDelta(d)); }
DataPacket packetFromCbor(const QCborValue &v) { return decodePacket(v.toCbor()); }
Delta deltaFromCbor(const QCborValue &v) { return decodeDelta(v.toCbor()); }

QCborValue argToCbor(const QVariant &v)
{
    // A string needs no trip through bytes, as the tree can hold it directly; the other kinds are
    // encoded and parsed back.
    if (v.metaType() == QMetaType::fromType<QString>())
        return QCborValue(v.toString());
    return treeOf(encodeArg(v));
}

QVariant argFromCbor(const QCborValue &v)
{
    if (v.isString())
        return v.toString();
    // toCbor produces exactly one item, so no check for trailing bytes follows readArg.
    const QByteArray bytes = v.toCbor();
    CborReader r(bytes, kMaxDepth);
    return detail::readArg(r);
}

} // namespace proto

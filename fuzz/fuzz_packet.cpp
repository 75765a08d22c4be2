// Packet decoder: the byte path and the tree path must agree, and whatever is
// accepted must survive another encode/decode unchanged. The server's reading
// of a packet argument as cells must agree too: it accepts what the byte path
// accepts (unless the cells would pass the arguments' allowance) and writes
// it back as the same bytes.

#include "protocol/codec.h"
#include "protocol/packetcells.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

bool decodes(const QByteArray &bytes, proto::DataPacket *out)
{
    try {
        *out = proto::decodePacket(bytes);
        return true;
    } catch (const proto::DecodeError &e) {
        if (e.message.isEmpty())
            __builtin_trap();
        return false;
    }
}

bool decodesAsTree(const QByteArray &bytes, proto::DataPacket *out)
{
    try {
        *out = proto::packetFromCbor(proto::decodeCbor(bytes));
        return true;
    } catch (const proto::DecodeError &) {
        return false;
    }
}

// The cells of bytes; nullopt when refused, which only the allowance may do
// to a packet the byte path accepts.
std::optional<proto::PacketCells> decodesAsCells(const QByteArray &bytes, bool accepted)
{
    try {
        proto::PacketCells cells = proto::decodePacketCells(bytes);
        if (!accepted)
            __builtin_trap();
        return cells;
    } catch (const proto::DecodeError &e) {
        if (accepted && !e.message.contains(QStringLiteral("memória demais")))
            __builtin_trap();
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    proto::DataPacket direct, tree;
    const bool a = decodes(bytes, &direct);
    const bool b = decodesAsTree(bytes, &tree);
    if (a != b)
        __builtin_trap();
    if (!a) {
        decodesAsCells(bytes, false);
        return 0;
    }
    // Compared as bytes: NaN cells never compare equal as values.
    const QByteArray once = proto::encodePacket(direct);
    if (proto::encodePacket(tree) != once || proto::encodePacket(proto::decodePacket(once)) != once)
        __builtin_trap();
    if (std::optional<proto::PacketCells> cells = decodesAsCells(bytes, a)) {
        if (proto::encodeArg(QVariant::fromValue(*cells)) != once)
            __builtin_trap();
    }
    return 0;
}

// Packet decoder: the byte path and the tree path must agree, and whatever is
// accepted must survive another encode/decode unchanged.

#include "protocol/codec.h"

#include <cstddef>
#include <cstdint>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    proto::DataPacket direct, tree;
    const bool a = decodes(bytes, &direct);
    const bool b = decodesAsTree(bytes, &tree);
    if (a != b)
        __builtin_trap();
    if (!a)
        return 0;
    // Compared as bytes: NaN cells never compare equal as values.
    const QByteArray once = proto::encodePacket(direct);
    if (proto::encodePacket(tree) != once || proto::encodePacket(proto::decodePacket(once)) != once)
        __builtin_trap();
    return 0;
}

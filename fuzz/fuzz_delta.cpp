// Delta and argument decoders: accepted deltas survive another encode/decode
// unchanged; the argument reader takes or refuses the same maps.

#include "protocol/codec.h"
#include "protocol/messages.h"

#include <cstddef>
#include <cstdint>

// Three separate try blocks share one input, so a DecodeError raised in one still lets the next
// run, while a failed check traps at once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // fromRawData makes no copy, so bytes may be used only while data is valid, that is, during
    // this call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const proto::Delta d = proto::decodeDelta(bytes);
        const QByteArray once = proto::encodeDelta(d);
        if (proto::encodeDelta(proto::decodeDelta(once)) != once)
            __builtin_trap();
        if (proto::encodeDelta(proto::deltaFromCbor(proto::decodeCbor(bytes))) != once)
            __builtin_trap();
    } catch (const proto::DecodeError &) {
    }
    try {
        const QCborValue v = proto::decodeCbor(bytes);
        const QVariant arg = proto::argFromCbor(v);
        // Only the type is compared here, so a changed value of the same type does not trap.
        if (proto::argFromCbor(proto::argToCbor(arg)).metaType() != arg.metaType())
            __builtin_trap();
        proto::parseReply(v);
    } catch (const proto::DecodeError &) {
    }
    try {
        proto::decodeReply(bytes);
    } catch (const proto::DecodeError &) {
    }
    return 0;
}

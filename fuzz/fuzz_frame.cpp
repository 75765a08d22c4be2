// Frame reader: arbitrary bytes arriving in arbitrary pieces, each complete
// payload handed to the checked CBOR reader as the server does.

#include "protocol/frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, so splits are explored too.
    const size_t piece = size_t(data[0] % 16) + 1;
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    proto::FrameReader reader(4096);
    QByteArray payload;
    qint64 taken = 0;
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(piece)) {
        reader.feed(stream.mid(at, qsizetype(piece)));
        while (reader.next(&payload)) {
            if (payload.isEmpty() || payload.size() > 4096)
                __builtin_trap();
            taken += 4 + payload.size();
            try {
                proto::decodeCbor(payload);
            } catch (const proto::DecodeError &) {
            }
        }
    }
    // Whatever was not taken is still buffered, unless the reader gave up.
    if (!reader.failed() && taken + reader.buffered() != stream.size())
        __builtin_trap();
    return 0;
}

#pragma once
// zstd frames made by hand for the tests of compressed frames: well made,
// without a declared size, or declaring another size than they hold.

#include "protocol/frame.h"

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <zstd.h>

namespace zstdframes {

// A compressed frame around the zstd bytes z, as the server writes one.
inline QByteArray compressedFrame(const QByteArray &z)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(z.size()) | proto::kCompressedBit, out.data());
    return out + z;
}

// The zstd frame of data, its content size written or not.
inline QByteArray zstdOf(const QByteArray &data, bool declareSize = true)
{
    ZSTD_CCtx *c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, declareSize ? 1 : 0);
    QByteArray z(qsizetype(ZSTD_compressBound(size_t(data.size()))), Qt::Uninitialized);
    ZSTD_outBuffer out{z.data(), size_t(z.size()), 0};
    ZSTD_inBuffer in{data.constData(), size_t(data.size()), 0};
    // Streamed without a pledged size: the size is declared only when asked.
    while (ZSTD_compressStream2(c, &out, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(c);
    z.resize(qsizetype(out.pos));
    return z;
}

// The same zstd frame declaring another content size (its 4-byte field).
inline QByteArray declaring(QByteArray z, quint32 size)
{
    const uchar descriptor = uchar(z.at(4));
    const int sizeField = descriptor >> 6;
    const bool singleSegment = descriptor & 0x20;
    const int dictionaryBytes = QList<int>{0, 1, 2, 4}.at(descriptor & 3);
    Q_ASSERT(sizeField == 2); // 4 bytes
    qToLittleEndian(size, z.data() + 5 + (singleSegment ? 0 : 1) + dictionaryBytes);
    return z;
}

} // namespace zstdframes

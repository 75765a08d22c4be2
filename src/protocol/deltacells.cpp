#include "deltacells.h"

#include "cborstream.h"
#include "messages.h"

#include <algorithm>
#include <limits>

namespace proto {

using detail::CborReader;
using detail::fail;

QVariant DeltaCells::Cell::toVariant() const
{
    switch (kind) {
    case Null: break;
    case Text: return QVariant(QString::fromUtf8(text()));
    case Integer: return QVariant(integer);
    case Real: return QVariant(real);
    case Bool: return QVariant(integer != 0);
    }
    return QVariant();
}

QString DeltaCells::Cell::toString() const
{
    return kind == Text ? QString::fromUtf8(text()) : toVariant().toString();
}

double DeltaCells::Cell::toDouble() const
{
    return kind == Real ? real : toVariant().toDouble();
}

DeltaCells::Row DeltaCells::row(qsizetype i) const
{
    const RowAt &r = m_rows.at(i);
    const qsizetype width = m_fields.size();
    return {r.status, r.oldAt < 0 ? Cells() : Cells(cellAt(r.oldAt), width), r.newAt < 0 ? Cells() : Cells(cellAt(r.newAt), width)};
}

Delta DeltaCells::toDelta() const
{
    const auto variants = [](const Cells &cells) {
        proto::Row out;
        out.reserve(cells.size());
        for (qsizetype c = 0; c < cells.size(); ++c)
            out.append(cells.at(c).toVariant());
        return out;
    };
    Delta d{m_fields, {}};
    d.rows.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const Row r = row(i);
        d.rows.append({r.status, variants(r.oldValues), variants(r.newValues)});
    }
    return d;
}

// Reads one delta map into cells. Its checks are readTable's for a delta;
// some of its texts are shorter, as whoever shows one decodes the input again.
class DeltaCellsReader : private CellSink {
public:
    explicit DeltaCellsReader(const QByteArray &bytes) { m_out.m_bytes = bytes; }

    DeltaCells read(CborReader &r)
    {
        QString pfx = QStringLiteral("Delta inválido: ");
        detail::readTableMap(r, pfx, m_out.m_fields, [this](CborReader &rows) { readRows(rows); });
        return std::move(m_out);
    }

private:
    // On a reader with an allowance (decodeArgs's, messages.h) every row and
    // cell is paid for before it is kept: the rows' list here, each block of
    // cells as it is reserved (startRow), so a frame of nulls cannot become a
    // large list of cells.
    void readRows(CborReader &r)
    {
        m_reader = &r;
        if (r.peekMajor() != CborReader::Array)
            fail(QStringLiteral("Delta inválido: \"rows\" deve ser um vetor."));
        const qint64 n = r.enterArray();
        if (n == 0)
            fail(QStringLiteral("Delta inválido: sem linhas.")); // told from a packet by the usual decoding
        detail::reserveCounted(r, m_out.m_rows, n);
        // Blocks of 64 KiB, or a row's cells when wider; the first no larger
        // than every row's old and new values, so a small save reserves little.
        const qint64 width = m_out.m_fields.size();
        m_out.m_blockCells = qint32(std::max<qint64>({width, 1, kBlockCells}));
        m_firstBlock = std::max<qint64>(1, std::min<qint64>(m_out.m_blockCells, 2 * n * width));
        for (qint64 i = 1; i <= n; ++i) {
            if (r.peekMajor() != CborReader::Map)
                fail(QStringLiteral("Delta inválido: a linha %1 deve ser um mapa.").arg(i));
            readRow(r, i);
        }
        r.leave();
    }

    void readRow(CborReader &r, qint64 rowNo)
    {
        const qint64 keys = r.enterMap();
        CborReader::KeyViews seen;
        DeltaCells::RowAt row{RowStatus::Modified, -1, -1};
        bool hasStatus = false;
        for (qint64 k = 0; k < keys; ++k) {
            const QByteArrayView key = r.readKeyView(seen);
            const bool isOld = key == QByteArrayView("old");
            if (key == QByteArrayView("status")) {
                if (r.peekMajor() != CborReader::Text || !rowStatusFromUtf8(r.readRaw().text, &row.status))
                    fail(QStringLiteral("Delta inválido: situação da linha %1.").arg(rowNo));
                hasStatus = true;
            } else if (isOld || key == QByteArrayView("new")) {
                if (r.peekMajor() != CborReader::Array)
                    fail(QStringLiteral("Delta inválido: valores da linha %1.").arg(rowNo));
                (isOld ? row.oldAt : row.newAt) = startRow();
                detail::readDeltaCells(r, m_out.m_fields, *this, rowNo, isOld);
            } else {
                r.skipValue();
            }
        }
        r.leave();
        const bool needOld = row.status != RowStatus::Inserted;
        const bool needNew = row.status != RowStatus::Deleted;
        if (!hasStatus || (row.oldAt >= 0) != needOld || (row.newAt >= 0) != needNew)
            fail(QStringLiteral("Delta inválido: linha %1.").arg(rowNo));
        m_out.m_rows.append(row);
    }

    // The index of the next cell, in a block with room for a row's cells:
    // a new block when the last one is full.
    qint32 startRow()
    {
        QList<QList<DeltaCells::Cell>> &blocks = m_out.m_blocks;
        const qsizetype width = m_out.m_fields.size();
        if (blocks.isEmpty() || blocks.last().size() + width > blocks.last().capacity()) {
            const qint64 cells = blocks.isEmpty() ? m_firstBlock : m_out.m_blockCells;
            if (qint64(blocks.size() + 1) * m_out.m_blockCells > std::numeric_limits<qint32>::max())
                fail(QStringLiteral("Delta inválido: valores demais."));
            m_reader->spend(cells * qint64(sizeof(DeltaCells::Cell)));
            blocks.append(QList<DeltaCells::Cell>());
            blocks.last().reserve(qsizetype(cells));
        }
        m_cells = &blocks.last();
        return qint32((blocks.size() - 1) * qint64(m_out.m_blockCells) + m_cells->size());
    }
    void add(const DeltaCells::Cell &c) override { m_cells->append(c); }

    static constexpr qint64 kBlockCells = 4096;
    DeltaCells m_out;
    QList<DeltaCells::Cell> *m_cells = nullptr; // the block being filled
    const CborReader *m_reader = nullptr;        // whose allowance pays for the blocks
    qint64 m_firstBlock = 1;
};

DeltaCells decodeDeltaCells(const QByteArray &bytes, int maxDepth)
{
    CborReader r(bytes, maxDepth);
    qint64 allowance = decodedAllowance(bytes.size());
    r.setAllowance(&allowance);
    DeltaCells out = DeltaCellsReader(bytes).read(r);
    r.expectEnd();
    return out;
}

namespace detail {

std::optional<QVariantList> readArgsWith(const QByteArray &args, int maxDepth, qsizetype count, qint64 *spent,
                                         const std::function<QVariant(CborReader &, qsizetype)> &readOne)
{
    if (!argsAreArray(args))
        return std::nullopt;
    try {
        CborReader r(args, maxDepth);
        qint64 allowance = decodedAllowance(args.size());
        r.setAllowance(&allowance);
        const qint64 n = r.enterArray();
        if (n != count)
            return std::nullopt;
        r.spend(n * qint64(sizeof(QVariant)));
        QVariantList out;
        out.reserve(qsizetype(n));
        for (qsizetype i = 0; i < count; ++i)
            out.append(readOne(r, i));
        r.leave();
        r.expectEnd();
        if (spent)
            *spent = decodedAllowance(args.size()) - allowance;
        return out;
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

} // namespace detail

QVariantList decodeArgsWithDeltaCells(const QByteArray &args, int maxDepth, const QList<int> &deltaAt, qint64 *spent)
{
    // The calls that save a delta, whose arguments are deltas alone. Anything
    // else, and anything this reading refuses, is read by decodeArgs, with
    // its checks and its texts.
    bool deltasAlone = !deltaAt.isEmpty();
    for (qsizetype i = 0; i < deltaAt.size() && deltasAlone; ++i)
        deltasAlone = deltaAt.at(i) == int(i);
    if (deltasAlone) {
        const auto readDelta = [&args](CborReader &r, qsizetype) { return QVariant::fromValue(DeltaCellsReader(args).read(r)); };
        if (std::optional<QVariantList> out = detail::readArgsWith(args, maxDepth, deltaAt.size(), spent, readDelta))
            return *std::move(out);
    }
    return decodeArgs(args, maxDepth, spent);
}

} // namespace proto

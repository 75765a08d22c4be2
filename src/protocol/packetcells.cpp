// Packets read from a call's arguments as cells (packetcells.h), and the
// reading of a whole call's arguments in the form each method takes them.

#include "packetcells.h"

#include "cborstream.h"
#include "messages.h"

#include <limits>
#include <optional>

namespace proto {

using detail::CborReader;
using detail::fail;

PacketCells PacketCells::of(const DataPacket &p)
{
    return decodePacketCells(encodePacket(p));
}

PacketCells::Cells PacketCells::row(qsizetype i) const
{
    const qsizetype width = m_fields.size();
    return Cells(m_cells.constData() + i * width, width);
}

int PacketCells::indexOf(const QString &fieldName) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name == fieldName)
            return i;
    return -1;
}

DataPacket PacketCells::toPacket() const
{
    DataPacket p{m_fields, {}};
    p.rows.reserve(m_rowCount);
    for (qsizetype i = 0; i < m_rowCount; ++i) {
        const Cells cells = row(i);
        Row out;
        out.reserve(cells.size());
        for (qsizetype c = 0; c < cells.size(); ++c)
            out.append(cells.at(c).toVariant());
        p.rows.append(std::move(out));
    }
    return p;
}

// Reads one packet map into cells, with the checks and texts of a packet's
// reading (readTable): the fields, then every row checked against them.
class PacketCellsReader : private CellSink {
public:
    explicit PacketCellsReader(const QByteArray &bytes) { m_out.m_bytes = bytes; }

    PacketCells read(CborReader &r)
    {
        QString pfx = QStringLiteral("Pacote de dados inválido: ");
        detail::readTableMap(r, pfx, m_out.m_fields, [this](CborReader &rows) { readRows(rows); });
        return std::move(m_out);
    }

private:
    // Every cell of every row is paid for at the rows' head, before the one
    // list that holds them is reserved: a frame of rows of one null is
    // refused there, before anything is kept.
    void readRows(CborReader &r)
    {
        if (r.peekMajor() != CborReader::Array)
            fail(QStringLiteral("Pacote de dados inválido: \"rows\" deve ser um vetor."));
        const qint64 n = r.enterArray(); // at most the bytes left
        const qint64 width = m_out.m_fields.size();
        if (width > 0 && n > std::numeric_limits<qint32>::max() / width)
            fail(QStringLiteral("Pacote de dados inválido: valores demais."));
        const qint64 cells = n * width;
        detail::reserveCounted(r, m_out.m_cells, cells);
        for (qint64 i = 1; i <= n; ++i)
            detail::readPacketRow(r, m_out.m_fields, *this, i, true);
        m_out.m_rowCount = n;
        r.leave();
    }

    void add(const PacketCells::Cell &c) override { m_out.m_cells.append(c); }

    PacketCells m_out;
};

PacketCells decodePacketCells(const QByteArray &bytes, int maxDepth)
{
    CborReader r(bytes, maxDepth);
    qint64 allowance = decodedAllowance(bytes.size());
    r.setAllowance(&allowance);
    PacketCells out = PacketCellsReader(bytes).read(r);
    r.expectEnd();
    return out;
}

QVariantList decodeCallArgs(const QByteArray &args, int maxDepth, const QList<ArgKind> &kinds, qint64 *spent)
{
    if (kinds.contains(ArgKind::Delta)) {
        QList<int> deltaAt;
        for (int i = 0; i < kinds.size(); ++i)
            if (kinds.at(i) == ArgKind::Delta)
                deltaAt << i;
        return decodeArgsWithDeltaCells(args, maxDepth, deltaAt, spent);
    }
    if (kinds.contains(ArgKind::Packet)) {
        // Each packet as cells, anything else as decodeArgs reads it.
        const auto readOne = [&](CborReader &r, qsizetype i) {
            if (kinds.at(i) == ArgKind::Packet && r.peekMajor() == CborReader::Map)
                return QVariant::fromValue(PacketCellsReader(args).read(r));
            return detail::readArg(r);
        };
        if (std::optional<QVariantList> out = detail::readArgsWith(args, maxDepth, kinds.size(), spent, readOne))
            return *std::move(out);
    }
    return decodeArgs(args, maxDepth, spent);
}

} // namespace proto

// Packets read from a call's arguments as cells (packetcells.h), and the
// reading of a whole call's arguments in the form each method takes them.

#include "packetcells.h"

#include "cborstream.h"
#include "messages.h"

#include <limits>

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
class PacketCellsReader : private PacketSink {
public:
    explicit PacketCellsReader(const QByteArray &bytes) { m_out.m_bytes = bytes; }

    PacketCells read(CborReader &r)
    {
        const QString pfx = QStringLiteral("Pacote de dados inválido: ");
        if (r.peekMajor() != CborReader::Map)
            fail(pfx + QStringLiteral("esperado um mapa com \"fields\" e \"rows\"."));
        const qint64 keys = r.enterMap();
        QSet<QString> seen;
        bool hasFields = false, hasRows = false;
        const uchar *rowsFrom = nullptr, *rowsTo = nullptr; // "rows" met before "fields"
        for (qint64 k = 0; k < keys; ++k) {
            const QString key = r.readKey(seen);
            if (key == QLatin1String("fields")) {
                m_out.m_fields = detail::readPacketFields(r);
                hasFields = true;
            } else if (key == QLatin1String("rows") && hasFields) {
                readRows(r);
                hasRows = true;
            } else if (key == QLatin1String("rows")) {
                rowsFrom = r.position();
                r.skipValue();
                rowsTo = r.position();
                hasRows = true;
            } else {
                r.skipValue();
            }
        }
        if (!hasFields)
            fail(pfx + QStringLiteral("falta a lista de campos (\"fields\")."));
        if (!hasRows)
            fail(pfx + QStringLiteral("falta a lista de linhas (\"rows\")."));
        if (rowsFrom) {
            CborReader rows = r.span(rowsFrom, rowsTo);
            readRows(rows);
        }
        r.leave();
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
        if (r.bounded())
            r.spend(cells * qint64(sizeof(PacketCells::Cell)));
        m_out.m_cells.reserve(qsizetype(r.bounded() ? cells : std::min<qint64>(cells, 1 << 16)));
        for (qint64 i = 1; i <= n; ++i)
            detail::readPacketRow(r, m_out.m_fields, *this, i, true);
        m_out.m_rowCount = n;
        r.leave();
    }

    // Cells as readCells hands them, checked against their fields.
    void add(const PacketCells::Cell &c) { m_out.m_cells.append(c); }
    void begin(const QList<FieldDesc> &, qint64) override {}
    void null(int) override { add(PacketCells::Cell{}); }
    void text(int, QByteArrayView utf8) override
    {
        PacketCells::Cell c;
        c.utf8 = utf8.data();
        c.size = qint32(utf8.size()); // a frame is far below 2 GiB
        c.kind = PacketCells::Cell::Text;
        add(c);
    }
    void integer(int, qint64 v) override { number(PacketCells::Cell::Integer, v); }
    void real(int, double v) override
    {
        PacketCells::Cell c;
        c.real = v;
        c.kind = PacketCells::Cell::Real;
        add(c);
    }
    void boolean(int, bool v) override { number(PacketCells::Cell::Bool, v ? 1 : 0); }
    void endRow() override {}
    void number(PacketCells::Cell::Kind kind, qint64 v)
    {
        PacketCells::Cell c;
        c.integer = v;
        c.kind = kind;
        add(c);
    }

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

namespace {

// The arguments of a method taking packets, each packet as cells, within
// decodeArgs's allowance; nullopt when the arguments are not of that shape
// or are refused (decodeArgs then reads them, with its own texts).
std::optional<QVariantList> withPacketCells(const QByteArray &args, int maxDepth, const QList<ArgKind> &kinds, qint64 *spent)
{
    try {
        CborReader r(args, maxDepth);
        qint64 allowance = decodedAllowance(args.size());
        r.setAllowance(&allowance);
        const qint64 n = r.enterArray();
        if (n != kinds.size())
            return std::nullopt;
        r.spend(n * qint64(sizeof(QVariant)));
        QVariantList out;
        out.reserve(qsizetype(n));
        for (qint64 i = 0; i < n; ++i) {
            if (kinds.at(i) == ArgKind::Packet && r.peekMajor() == CborReader::Map)
                out.append(QVariant::fromValue(PacketCellsReader(args).read(r)));
            else
                out.append(detail::readArg(r));
        }
        r.leave();
        r.expectEnd();
        if (spent)
            *spent = decodedAllowance(args.size()) - allowance;
        return out;
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

} // namespace

QVariantList decodeCallArgs(const QByteArray &args, int maxDepth, const QList<ArgKind> &kinds, qint64 *spent)
{
    if (kinds.contains(ArgKind::Delta)) {
        QList<int> deltaAt;
        for (int i = 0; i < kinds.size(); ++i)
            if (kinds.at(i) == ArgKind::Delta)
                deltaAt << i;
        return decodeArgsWithDeltaCells(args, maxDepth, deltaAt, spent);
    }
    if (kinds.contains(ArgKind::Packet) && argsAreArray(args))
        if (std::optional<QVariantList> out = withPacketCells(args, maxDepth, kinds, spent))
            return *std::move(out);
    return decodeArgs(args, maxDepth, spent);
}

} // namespace proto

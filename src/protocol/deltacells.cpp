#include "deltacells.h"

#include "cborstream.h"
#include "messages.h"

#include <algorithm>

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
    const Cell *cells = m_cells.constData();
    return {r.status, r.oldAt < 0 ? Cells() : Cells(cells + r.oldAt, width), r.newAt < 0 ? Cells() : Cells(cells + r.newAt, width)};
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
// its texts are short, as whoever shows one decodes the input again.
class DeltaCellsReader : private PacketSink {
public:
    explicit DeltaCellsReader(const QByteArray &bytes) { m_out.m_bytes = bytes; }

    DeltaCells read(CborReader &r)
    {
        if (r.peekMajor() != CborReader::Map)
            fail(QStringLiteral("Delta inválido: esperado um mapa."));
        const qint64 keys = r.enterMap();
        QSet<QString> seen;
        bool hasFields = false, hasRows = false;
        const uchar *rowsFrom = nullptr, *rowsTo = nullptr; // "rows" met before "fields"
        for (qint64 k = 0; k < keys; ++k) {
            const QString key = r.readKey(seen);
            if (key == QLatin1String("fields")) {
                m_out.m_fields = detail::readDeltaFields(r);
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
        if (!hasFields || !hasRows)
            fail(QStringLiteral("Delta inválido: faltam \"fields\" ou \"rows\"."));
        if (rowsFrom) {
            CborReader rows = r.span(rowsFrom, rowsTo);
            readRows(rows);
        }
        r.leave();
        return std::move(m_out);
    }

private:
    // On a reader with an allowance (decodeArgs's, messages.h) every row and
    // cell is paid for before it is kept, as decodeArgs pays for them: the
    // rows' list here, each row's cells by readDeltaCells (at a QVariant's
    // size, more than a cell takes), so a frame of nulls cannot become a
    // large list of cells and nothing decodeArgs refuses is kept here.
    void readRows(CborReader &r)
    {
        if (r.peekMajor() != CborReader::Array)
            fail(QStringLiteral("Delta inválido: \"rows\" deve ser um vetor."));
        const qint64 n = r.enterArray();
        if (n == 0)
            fail(QStringLiteral("Delta inválido: sem linhas.")); // told from a packet by the usual decoding
        constexpr qint64 kModest = 1 << 16; // rows reserved on a reader without an allowance
        if (r.bounded())
            r.spend(n * qint64(sizeof(DeltaCells::RowAt)));
        m_out.m_rows.reserve(qsizetype(r.bounded() ? n : std::min(n, kModest)));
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
                (isOld ? row.oldAt : row.newAt) = qint32(m_out.m_cells.size());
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

    // Cells as readCells hands them, checked against their fields.
    void begin(const QList<FieldDesc> &, qint64) override {}
    void null(int) override { m_out.m_cells.append(DeltaCells::Cell{}); }
    void text(int, QByteArrayView utf8) override
    {
        DeltaCells::Cell c;
        c.utf8 = utf8.data();
        c.size = qint32(utf8.size()); // a frame is far below 2 GiB
        c.kind = DeltaCells::Cell::Text;
        m_out.m_cells.append(c);
    }
    void integer(int, qint64 v) override { number(DeltaCells::Cell::Integer, v); }
    void real(int, double v) override
    {
        DeltaCells::Cell c;
        c.real = v;
        c.kind = DeltaCells::Cell::Real;
        m_out.m_cells.append(c);
    }
    void boolean(int, bool v) override { number(DeltaCells::Cell::Bool, v ? 1 : 0); }
    void endRow() override {}

    void number(DeltaCells::Cell::Kind kind, qint64 v)
    {
        DeltaCells::Cell c;
        c.integer = v;
        c.kind = kind;
        m_out.m_cells.append(c);
    }

    DeltaCells m_out;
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

QVariantList decodeArgsWithDeltaCells(const QByteArray &args, int maxDepth, const QList<int> &deltaAt)
{
    // The calls that save a delta, whose arguments are deltas alone. Anything
    // else, and anything this reading refuses, is read by decodeArgs, with
    // its checks and its texts.
    if (!deltaAt.isEmpty() && argsAreArray(args)) {
        try {
            CborReader r(args, maxDepth);
            qint64 allowance = decodedAllowance(args.size());
            r.setAllowance(&allowance);
            const qint64 n = r.enterArray();
            if (n == deltaAt.size()) {
                r.spend(n * qint64(sizeof(QVariant)));
                QVariantList out;
                for (qint64 i = 0; i < n && deltaAt.at(i) == int(i); ++i)
                    out.append(QVariant::fromValue(DeltaCellsReader(args).read(r)));
                if (out.size() == n) {
                    r.leave();
                    r.expectEnd();
                    return out;
                }
            }
        } catch (const DecodeError &) {
        }
    }
    return decodeArgs(args, maxDepth);
}

} // namespace proto

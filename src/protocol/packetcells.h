#pragma once
// A data packet as the server reads it from a call's arguments: checked as
// decodePacket checks it, but kept in the call's own bytes as the cells of
// deltacells.h (16 bytes each: null, an integer, a double, a boolean, or a
// text as a view into the bytes), one list reserved whole for every row. A
// packet of many rows so makes no QVariant and no QString per cell and takes
// little more than its bytes.

#include "codec.h"
#include "deltacells.h"
#include "modules.h"
#include "packet.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

namespace proto {

class PacketCells {
public:
    using Cell = DeltaCells::Cell;
    using Cells = DeltaCells::Cells;

    PacketCells() = default;
    // The same packet in cells of its own encoded bytes (what a handler gets
    // when a caller hands it a DataPacket rather than bytes).
    static PacketCells of(const DataPacket &p);

    const QList<FieldDesc> &fields() const { return m_fields; }
    qsizetype rowCount() const { return m_rowCount; }
    Cells row(qsizetype i) const;
    int indexOf(const QString &fieldName) const; // -1 when absent
    // With QVariant cells, as decodePacket gives it.
    DataPacket toPacket() const;

private:
    friend class PacketCellsReader;
    QByteArray m_bytes; // what the texts point into
    QList<FieldDesc> m_fields;
    QList<Cell> m_cells; // row after row
    qsizetype m_rowCount = 0;
};

// The packet map in bytes (one CBOR item) as cells; bytes must outlive the
// answer when it does not own its data (QByteArray::fromRawData). Throws
// DecodeError for anything decodePacket refuses, and beyond decodeArgs's
// allowance for bytes of its size (messages.h).
PacketCells decodePacketCells(const QByteArray &bytes, int maxDepth = kMaxDepth);

// A call's arguments as the server reads them for a method taking kinds:
// decodeArgs (messages.h), except that a packet where kinds has ArgKind::Packet
// comes as PacketCells and a delta with rows where it has ArgKind::Delta as
// DeltaCells (decodeArgsWithDeltaCells). Anything else, and anything this
// reading refuses, comes as decodeArgs gives it, with its checks and texts.
// spent, when given, receives what the values answered were counted to take.
QVariantList decodeCallArgs(const QByteArray &args, int maxDepth, const QList<ArgKind> &kinds, qint64 *spent = nullptr);

} // namespace proto

Q_DECLARE_METATYPE(proto::PacketCells)

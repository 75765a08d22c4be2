#pragma once
// Data packets and deltas as they travel between the application server and
// the client datasets. Plain values, no Qt widgets, no SQL.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace proto {

enum class FieldType { String, Integer, Float, Boolean, DateTime };

// Wire names of the field types: "string", "integer", "float", "boolean", "datetime".
QString fieldTypeName(FieldType t);
// Returns false for an unknown name.
bool fieldTypeFromName(const QString &name, FieldType *out);

struct FieldDesc {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters for strings, 0 otherwise
    bool operator==(const FieldDesc &) const = default;
};

// A text column of a report packet (the worklist, a bulk tool's preview):
// every field a string, with the title its window and CSV show (empty: not shown).
struct TextColumn {
    const char *name;
    int size;
    const char *title;
};
// The packet fields of such columns, in their order.
QList<FieldDesc> textFields(const QList<TextColumn> &columns);

// A cell is a null QVariant or a value of its field's type:
//   String -> QString, Integer -> qint64, Float -> double, Boolean -> bool,
//   DateTime -> double (days since 1899-12-30 00:00, fractional part is the time).
// Date-times stay doubles end to end so that stored values travel exactly.
using Row = QList<QVariant>;

struct DataPacket {
    QList<FieldDesc> fields;
    QList<Row> rows;
    int indexOf(const QString &fieldName) const; // exact name, -1 when absent
    bool operator==(const DataPacket &) const = default;
};

enum class RowStatus { Inserted, Modified, Deleted };
QString rowStatusName(RowStatus s);               // "inserted", "modified", "deleted"
bool rowStatusFromName(const QString &name, RowStatus *out);
bool rowStatusFromUtf8(QByteArrayView name, RowStatus *out); // the same from the wire's bytes

struct DeltaRow {
    RowStatus status = RowStatus::Modified;
    Row oldValues; // empty for inserted rows
    Row newValues; // empty for deleted rows
    bool operator==(const DeltaRow &) const = default;
};

struct Delta {
    QList<FieldDesc> fields;
    QList<DeltaRow> rows;
    int indexOf(const QString &fieldName) const;
    bool operator==(const Delta &) const = default;
};

// A packet already in its wire form: the CBOR bytes of one packet map, written
// by PacketEncoder (codec.h). The server hands large results over like this, so
// rows go from the database to the reply without a DataPacket in between.
// It is kept in two parts, the map's head (fields and the rows' array head) and
// the rows, so the rows are copied only into the message that carries them.
struct EncodedPacket {
    QByteArray head;
    QByteArray rows;
    qsizetype rowCount = 0;
    QList<FieldDesc> fields; // those the head holds, for the result's content tag
    QByteArray bytes() const { return head + rows; } // the whole packet map
};

// Date-time cells: conversion between the wire form (days since 1899-12-30)
// and QDateTime in local time without time zone shifts (the value is a wall clock).
double toDays(const QDateTime &dt);
QDateTime fromDays(double days);

} // namespace proto

Q_DECLARE_METATYPE(proto::DataPacket)
Q_DECLARE_METATYPE(proto::Delta)
Q_DECLARE_METATYPE(proto::EncodedPacket)

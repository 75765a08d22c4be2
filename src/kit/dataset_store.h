#pragma once
// Inner parts of the client dataset: cell conversions and the compact row
// encoding. Not part of the kit's interface.
//
// A row is one byte buffer holding its stored cells one after another, each a
// tag byte followed by its payload:
//   null | string (varint byte length, UTF-8) | integer (zigzag varint)
//   | float (8 bytes, also date-times) | false | true
// so a loaded row costs its payload plus one small allocation.

#include "protocol/packet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <vector>

namespace kit::detail {

// A null cell is an invalid QVariant (packets may also hand over a null value).
inline bool isNullCell(const QVariant &v) { return !v.isValid() || v.isNull(); }

// Converts v to the cell form of field f (String -> QString cut to size, empty
// text -> null; Integer -> qint64; Float -> double; Boolean -> bool; DateTime ->
// double days). Throws Error naming the field when v does not convert.
QVariant coerce(const QVariant &v, const proto::FieldDesc &f);
// True when two cells of type t hold the same value (an empty string counts as null).
bool sameCell(const QVariant &a, const QVariant &b, proto::FieldType t);
// Orders two non-null cells of type t: <0, 0, >0.
int compareCells(const QVariant &a, const QVariant &b, proto::FieldType t);

// Text of a cell: "" for null, decimal comma for floats, dd/MM/yyyy[ HH:mm:ss]
// for date-times, "True"/"False" for booleans.
QString cellText(const QVariant &v, proto::FieldType t);
// Number conversions used by Field::asInteger/asFloat/asBoolean (null -> 0/false).
qint64 cellInteger(const QVariant &v, proto::FieldType t, const QString &fieldName);
double cellFloat(const QVariant &v, proto::FieldType t, const QString &fieldName);
bool cellBoolean(const QVariant &v, proto::FieldType t, const QString &fieldName);
QDateTime cellDateTime(const QVariant &v, proto::FieldType t, const QString &fieldName);

// Row encoding. appendCell expects a cell already in its field's form.
void appendCell(QByteArray &out, const QVariant &cell);
// The same for cells as the wire hands them (text is valid UTF-8).
void appendNullCell(QByteArray &out);
void appendTextCell(QByteArray &out, QByteArrayView utf8);
void appendIntegerCell(QByteArray &out, qint64 n);
void appendFloatCell(QByteArray &out, double d);
void appendBoolCell(QByteArray &out, bool b);
QVariant readCell(const char *&p);
void skipCell(const char *&p);
QVariant cellAt(const QByteArray &row, int col);
// The UTF-8 bytes of cell col when it is a string (empty for a null cell), without
// decoding it or the cells before it; false when the cell holds another type.
bool textCellAt(const QByteArray &row, int col, QByteArrayView *utf8);
std::vector<QVariant> decodeRow(const QByteArray &row, int cols);
QByteArray encodeRow(const std::vector<QVariant> &cells);

} // namespace kit::detail

#pragma once
// Reading a dataset's stored table as its Binding describes it: the rows as
// a packet, or already in their wire form as the Get methods answer them.
// resolver.h includes this header and holds the Binding itself.

#include "database.h"
#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/packet.h"

#include <QSqlDatabase>
#include <QStringList>

namespace srv {
struct CallContext;
struct ReadStamp;
}

namespace srv::resolver {

struct Binding;

// The rows as a packet of the dataset's fields. filterValues are the Get
// arguments. Throws ServerError.
proto::DataPacket read(QSqlDatabase &db, const Binding &b, const QStringList &filterValues = {});
// The same rows already in their wire form, each cell written as it is read:
// what the Get methods answer with. With streamTo, the rows go in parts to
// the call's connection while they are read (CallContext::streamInto) and
// the packet answered holds the rest.
proto::EncodedPacket readEncoded(QSqlDatabase &db, const Binding &b, const QStringList &filterValues = {},
                                 const CallContext *streamTo = nullptr);

// The stamp of db's database as it stands now (valid on SQLite only): equal
// to a read's stamp (CallContext::stamp) when nothing was committed since.
ReadStamp currentStamp(QSqlDatabase &db);

// Appends the rows of sql, one column per field of out in order, to out: the
// same fast path the Get methods read through. Throws ServerError.
void appendRows(QSqlDatabase &db, const QString &sql, const QVariantList &values, proto::PacketEncoder &out);

// The SELECT read() runs, for inspection and benchmarks.
QString selectSql(const Binding &b);

// A stored value as the cell of a field of type t (null stays null): what
// a read answers and what a save compares the stored row with.
QVariant cellFromSql(proto::FieldType t, const QVariant &v);

} // namespace srv::resolver

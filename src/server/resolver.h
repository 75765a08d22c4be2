#pragma once
// Generic reading and saving of a dataset's stored table, driven by its
// catalogue entry: Key fields identify a row, Param fields are the only ones a
// delta may change, everything else is carried unchanged.

#include "protocol/catalogue.h"
#include "protocol/packet.h"

#include <QSqlDatabase>
#include <QVariantMap>

namespace srv::resolver {

// Which rows a delta may create.
enum class InsertRule {
    Never,          // catalogue rows: they come from elsewhere
    WhenTableEmpty, // a single-row table whose row does not exist yet
    Always,         // rows created on first edit
};

struct Binding {
    const proto::catalogue::DatasetSpec *spec = nullptr;
    InsertRule insert = InsertRule::Never;
    bool allowDelete = false;
    QVariantMap insertKey;   // required key values of inserted rows (e.g. NRPARAMCTBL = "1")
    QStringList filterKeys;  // Key columns the Get method's text arguments select on, in order
};

// The stored rows as a packet of the dataset's fields, ordered by key.
// filterValues pair with binding.filterKeys. Throws ServerError.
proto::DataPacket read(QSqlDatabase &db, const Binding &b, const QStringList &filterValues = {});

// Checks a delta against the dataset without touching the database: known
// columns of the right types, keys present and unchanged, only parameter columns
// changed, sizes, and the insert/delete rules. Throws ServerError.
void validate(const Binding &b, const proto::Delta &d);

// Validates and applies the whole delta in one transaction, refusing rows that
// someone else changed since they were read, and writes one audit row per
// applied row change. Nothing is written when it throws ServerError.
void apply(QSqlDatabase &db, const Binding &b, const proto::Delta &d, const QString &login);

// The text given when a row changed since the client read it.
QString staleRowMessage();

} // namespace srv::resolver

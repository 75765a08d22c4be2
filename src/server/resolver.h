#pragma once
// Generic reading and saving of a dataset's stored table, driven by its
// catalogue entry: Key fields identify a row, Param fields are the only ones a
// delta may change and store, Lookup fields (names beside a code) may follow
// their code but are never stored, everything else is carried unchanged.

#include "audit.h"
#include "database.h"
#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/deltacells.h"
#include "protocol/packet.h"
#include "reader.h"

#include <QSqlDatabase>
#include <QVariantMap>

namespace srv {
struct CallContext;
}

namespace srv::resolver {

// A row an inserted key must name in a reference table, e.g. the branch of a
// per-branch row: sql selects it by the listed key columns, in order.
struct Parent {
    QString sql;
    QStringList columns;
    QString message; // shown when the row is missing; %1 gets the key values
};

// How the Get method reads the rows. Empty: every stored row of the table.
//   SELECT <fields> FROM <from> <lookup joins> [WHERE <where>] ORDER BY <order>
// Stored columns are read as T.<field>; `columns` overrides a field's
// expression; Lookup fields are joined from their reference table by `lookups`.
struct Source {
    QString from;                   // e.g. "FORNECEDOR T"
    QMap<QString, QString> columns; // field -> SQL expression
    QMap<QString, QString> lookups; // Lookup field -> its code field
    QString where;
    QString order;
    QList<int> sqlArgs;             // Get argument of each "?" in from/where, in order
    QMap<QString, int> argColumns;  // field filled from a Get argument (keys set at post)
};

// The values a numeric column may hold: above `above` and at most `atMost`
// (a rate 0 < x <= 100). Checked on every row a delta inserts or changes.
struct Range {
    QString column;
    double above = 0;
    double atMost = 0;
};

// How one dataset is read and saved. Which rows a delta may insert or delete
// is the catalogue's (dataset->rows.stored, dataset->rows.storedDeletes).
struct Binding {
    const proto::catalogue::DatasetSpec *dataset = nullptr;
    QVariantMap fixedKey;    // key values every row must carry (NRPARAMCTBL "1", IDTPIJURIMPO "J")
    QStringList filterKeys;  // without a Source: Key columns the Get arguments select on, in order
    Source source;
    // Rows listed from a catalogue whose parameter row may not exist yet: a
    // modified row without its stored row is inserted under its full key.
    bool upsert = false;
    QStringList postKeys;    // key columns that may arrive empty and are set when the row is posted
    QString singleRowKey;    // keyless single-row table: the hidden key column, always "1"
    QList<Parent> parents;
    QList<Range> ranges;
};

// Checks a delta against the dataset without touching the database: known
// columns of the right types, keys present and unchanged, only parameter and
// lookup columns changed, sizes, and the insert/delete rules. Throws ServerError.
void validate(const Binding &b, const proto::Delta &d);
// The same for a delta read straight from a call's bytes: the same refusals.
void validate(const Binding &b, const proto::DeltaCells &d);

// Validates and applies the whole delta in one transaction, refusing rows that
// someone else changed since they were read, and writes one audit row per
// applied row change. Nothing is written when it throws ServerError.
void apply(QSqlDatabase &db, const Binding &b, const proto::Delta &d, const QString &login);
// The same for a delta read straight from a call's bytes (the server's path):
// the same refusals, the same rows stored and the same audit rows, its texts
// bound as the UTF-8 they came in.
void apply(QSqlDatabase &db, const Binding &b, const proto::DeltaCells &d, const QString &login);

// The text given when a row changed since the client read it.
QString staleRowMessage();

} // namespace srv::resolver

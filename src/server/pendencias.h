#pragma once
// The parameter worklist of "Ger02900.rdmParamContabil": one row per record
// whose postings lack a parameter the editor lets the user fill, in the layout
// of protocol/pendencias.h. Each area (a page of the editor under a movement
// type) is one query, run in the database.

#include "protocol/packet.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace srv {
struct CallContext;
}

namespace srv::pendencias {

// One area's query and the values bound to its "?" placeholders.
struct AreaQuery {
    QString sql;
    QVariantList values;
};

// The queries of every area, in the worklist's order. branch empty: the global
// tables only; a branch code: also that branch's own parameters.
QList<AreaQuery> queries(const QString &branch);

// The worklist's rows: the missing values, then the stored accounts and
// histories the chart no longer has, area by area (throws ServerError "Filial não cadastrada: X." for a
// branch that does not exist); with streamTo, in parts as readEncoded does.
proto::EncodedPacket read(QSqlDatabase &db, const QString &branch, const CallContext *streamTo = nullptr);

// The queries of where an account is used, every branch's rows included.
QList<AreaQuery> usageQueries(const QString &account);

// Every parameter that holds the account, in the worklist's layout: one row
// per record, the titles of its fields holding it in Missing, Reason empty.
// Throws ServerError for an empty code or one longer than an account.
proto::EncodedPacket usage(QSqlDatabase &db, const QString &account, const CallContext *streamTo = nullptr);

// Rows as the CSV of the report and the window's export: shown columns, codes
// through their picture (the shell's default pictures here).
QString csv(const proto::DataPacket &rows);

} // namespace srv::pendencias

#pragma once
// Runs of the bulk tools (the automatic product-account registration, the
// payable-type replication): each run is one audited write transaction whose
// audit rows a CTBEXECUCAO row names (their numbers, time stamp and operator),
// so the operator's last run of a tool can be undone from the audit alone.

#include "resolver.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace srv::execucoes {

// A stored table a bulk tool writes, by key; titles name the key columns in
// the messages about its rows.
struct ToolTable {
    QString table;
    QStringList keys;
    QStringList values;
    QStringList keyTitles;
};

// Which tables a tool may write, and so which an undo of its run may restore.
struct Tool {
    QString name; // NMFERRAMENTA
    QString caption; // in messages: "cadastramento automático"
    QList<const ToolTable *> tables;
};

// Runs fn(log) in one write transaction and records it as a run of the tool
// when it wrote anything. Nothing is written when fn throws.
void run(QSqlDatabase &db, const QString &login, const Tool &tool,
         const std::function<void(resolver::AuditLog &)> &fn);

// The operator's last run of the tool, as a person reads it ("Execução nº 7
// de 04/01/2027 12:40:03 (UTC), 35 registro(s)"), or empty when there is none
// that can be undone.
QString lastRun(QSqlDatabase &db, const QString &login, const Tool &tool);

// Restores, in one transaction, the values every row of the operator's last
// run of the tool held before it, and records the undo as a run of its own
// (audited like any write). Refused, with nothing written, when there is no
// run, when it was undone already, or when any of its rows changed since
// (the rows listed). Answers the text shown after it.
QString undoLast(QSqlDatabase &db, const QString &login, const Tool &tool);

} // namespace srv::execucoes

#pragma once
// Replication of per-branch parameters between branches (product accounts per
// branch, payable-type accounts per branch) and the destination list the
// client's marking list produces.
//
// Destination list: "T" for every branch except the origin, or the marked
// branch codes joined by "," without blanks ("0001,0003"). Each code is 1 to 4
// digits, padded to 4 with leading zeros, and must name a registered branch.

#include <QSqlDatabase>
#include <QStringList>

namespace srv::replication {

// A branch code of 1 to 4 digits padded to 4. Throws ServerError otherwise.
QString branchCode(const QString &text);
// Throws ServerError "Filial não cadastrada: X." when the branch does not exist.
void requireBranch(QSqlDatabase &db, const QString &code);
// The destination branches of a list, without the origin, in order. Throws
// ServerError for an empty or malformed list or an unknown branch.
QStringList destinations(QSqlDatabase &db, const QString &list, const QString &origin);

} // namespace srv::replication

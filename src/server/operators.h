#pragma once
// Operator management from the command line: the first administrator of a
// fresh database, groups, the list of operators, password resets and
// disabling. Every function runs in one write transaction and throws
// ServerError with a text for a person.

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace srv::operators {

// The shortest operator password accepted.
constexpr int kShortestPassword = 12;

// An operator's password read from a file: the file must be readable by its
// owner only (auth::readPasswordFile) and the password hold at least
// kShortestPassword characters.
QByteArray readPassword(const QString &path);

// The group the first administrator is made in; it holds the maintenance right.
inline constexpr char kAdminGroup[] = "01";
inline constexpr char kAdminGroupName[] = "Administradores";

// On a database whose schema was just made: the administrators' group (with
// the right "may maintain the accounting integration") and an administrator
// `login` in it.
void createFirstAdministrator(QSqlDatabase &db, const QString &login, const QString &name, const QByteArray &password);

// A new operator group (code of 1 or 2 characters, description of 1 to 30).
void addGroup(QSqlDatabase &db, const QString &code, const QString &description, bool mayMaintain);

struct OperatorRow {
    QString login, name, group, groupName;
    bool admin = false, mayMaintain = false, active = true;
};
// Every operator, by login.
QList<OperatorRow> list(QSqlDatabase &db);
// The operators as a table for a terminal, one line each under a line of titles.
QString listText(const QList<OperatorRow> &rows);

// Replaces the password of a registered operator.
void resetPassword(QSqlDatabase &db, const QString &login, const QByteArray &password);
// Changes what is given of a registered operator: its group (which must
// exist), whether it is an administrator, its name (1 to 60 characters).
// Answers whether anything was given.
struct OperatorChange {
    std::optional<QString> group;
    std::optional<bool> admin;
    std::optional<QString> name;
};
void changeOperator(QSqlDatabase &db, const QString &login, const OperatorChange &change);
// Removes an operator that never wrote anything: one with audit rows is
// refused (its rows name it; disabling it keeps them meaningful).
void removeOperator(QSqlDatabase &db, const QString &login);

// Changes what is given of a registered group: the maintenance right, the
// description (1 to 30 characters).
struct GroupChange {
    std::optional<bool> mayMaintain;
    std::optional<QString> description;
};
void changeGroup(QSqlDatabase &db, const QString &code, const GroupChange &change);

// An operator's own password change: the current password must be right and
// the new one hold at least kShortestPassword characters. The change is
// written to the audit (without either password or hash). Throws ServerError.
void changeOwnPassword(QSqlDatabase &db, const QString &login, const QByteArray &current, const QByteArray &next);

// Disables (or enables again) a registered operator: a disabled one can no longer log in.
void setActive(QSqlDatabase &db, const QString &login, bool active);

} // namespace srv::operators

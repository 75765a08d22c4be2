#pragma once
// Operators: password hashing (argon2id through libsodium), login checks and
// the right to maintain the accounting integration.

#include <QSqlDatabase>
#include <QString>

namespace srv::auth {

// Must run once before any other function (initialises libsodium).
void init();

QString hashPassword(const QByteArray &password);            // crypto_pwhash_str, argon2id
bool verifyPassword(const QString &hash, const QByteArray &password);

// A random password of `length` characters from [0-9A-Za-z] (randombytes).
QByteArray randomPassword(int length = 16);

// Checks login and password. Takes about the same time for an unknown login as
// for a wrong password, so logins cannot be probed. A disabled operator
// (IDATIVO = 'N') is refused like a wrong password.
bool authenticate(QSqlDatabase &db, const QString &login, const QByteArray &password);

// Whether the operator may change the integration: its group holds
// IDALTERAINTCTB = 'S' or it is an administrator, and it is not disabled.
// Read on every write, so a revoked right or a disabled operator takes effect
// at once, on connections opened before as well.
enum class WriteRight { Granted, Denied, Disabled };
WriteRight integrationWriteRight(QSqlDatabase &db, const QString &login);

// Creates an operator in an existing group. Throws ServerError with a text for
// a person (unknown group, login taken, empty password).
void addOperator(QSqlDatabase &db, const QString &login, const QString &name, const QString &group,
                 bool admin, const QByteArray &password);

// Reads a password file: its first line without the line end. Throws ServerError.
QByteArray readPasswordFile(const QString &path);
// Writes the password to a new file readable by its owner only (mode 0600).
// Refuses an existing file unless replace is true. Throws ServerError.
void writePasswordFile(const QString &path, const QByteArray &password, bool replace);

} // namespace srv::auth

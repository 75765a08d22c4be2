#pragma once
// Demo database: reference tables with a small, realistic Brazilian data set
// (always the same), operator groups, and the administrator "admin", whose
// password is the only thing that differs from one run to the next.
//
// Code pictures the demo data follows (the shell's defaults use the same):
//   ledger accounts (type 2) "9.9.9.99.9999": levels of 1, 1, 1, 2 and 4 digits;
//   products (type 0)        "99.999.99999":  levels of 2, 3 and 5 digits.
// Codes are stored without the separators.

#include <QSqlDatabase>
#include <QString>

namespace srv::demo {

inline const QString kAdminLogin = QStringLiteral("admin");

// Fills a migrated, empty database. Throws ServerError.
void populate(QSqlDatabase &db, const QByteArray &adminPassword);

// Check digits of Brazilian registration numbers, from the base digits
// (12 for CNPJ, 9 for CPF) to the full number.
QString cnpj(const QString &base12);
QString cpf(const QString &base9);

} // namespace srv::demo

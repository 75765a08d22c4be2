#pragma once
// Benchmark data (ctbserver --seed-bench): many products of the last level of
// the product tree (with the upper levels they hang from), suppliers,
// customers and branches, added to a database made with --init-demo. The rows
// carry accounts and histories taken from the demo's own, so every Get
// returns realistic rows and every Set can change them.
//
// Seeded keys never meet the demo's: products "9" + 9 digits, branches from
// "1000", suppliers and customers with CNPJ bases starting with 9 and 8.

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace srv::seedbench {

struct Sizes {
    int products = 100000;
    int suppliers = 20000;
    int customers = 20000;
    int branches = 200;
};

// The command-line options that set a size: --products N and so on.
struct SizeOption {
    const char *name;
    int Sizes::*field;
    int max;
};
const QList<SizeOption> &sizeOptions();

// Sets one size from its option text; false when it is not a whole number
// between 0 and the option's maximum.
bool setSize(Sizes *sizes, const SizeOption &option, const QString &text);

// Adds the rows in one transaction through prepared multi-row inserts.
// Throws ServerError when the database was not made with --init-demo or
// already holds benchmark rows; nothing is written then.
void seed(QSqlDatabase &db, const Sizes &sizes);

// One line for the person who ran the command.
QString summary(const Sizes &sizes);

// The last level of the product tree the seeded products are on, as GetProduto
// takes it (decimal text).
inline const QString kProductLevels = QStringLiteral("3");

// Key of the n-th seeded product (n from 0); benchmarks and tests find rows by it.
QString productKey(int n);

} // namespace srv::seedbench

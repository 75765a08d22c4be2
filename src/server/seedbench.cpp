/*
 * Fills a demo database with bulk rows computed from their row number, so the same sizes on the
 * same base data give the same keys and values. seed() checks the database, reads the pools of
 * existing accounts, histories and the company, then walks tableSeeds() in order inside one write
 * transaction. For each entry seedTable() picks the columns the live schema has, calls their Cell
 * functions for each row and hands the values to a BatchInsert. An exception at any step leaves
 * the transaction's callback before the later tables are reached.
 */
#include "seedbench.h"

#include "database.h"
#include "demo.h"
#include "schema.h"

#include <QSqlError>
#include <QSqlRecord>

#include <functional>

namespace srv::seedbench {

namespace {

// Leaf numbers run from 00001 to 01000 within a group, well inside their five digits.
constexpr int kLeavesPerGroup = 1000; // products under one node of level 2
// The group part of a code is three digits counted from 001, so 999 is the most one top node can
// hold.
constexpr int kGroupsPerTop = 999;    // level-2 nodes under one node of level 1
constexpr int kFirstTop = 50;         // the demo's tree uses 01..03
constexpr int kFirstBranch = 1000;    // the demo's branches are below 0100

// Values a row generator can draw on: the demo's own accounts and histories.
struct Pools {
    QStringList accounts;  // ledger accounts of the last level
    QStringList histories;
    QString company;
    // Wraps around, so a short list serves any number of rows; an empty list gives a null string,
    // and the modulo is never reached with a zero divisor. The index must not be negative.
    QString account(int i) const { return accounts.isEmpty() ? QString() : accounts.at(i % accounts.size()); }
    QString history(int i) const { return histories.isEmpty() ? QString() : histories.at(i % histories.size()); }
};

using Cell = std::function<QVariant(const Pools &, int)>;
struct Column {
    const char *name;
    Cell value;
    bool required; // the rest are filled only where the schema has them
};

// Inserts rows through one prepared statement of many rows, so a large seed
// costs a few hundred round trips instead of one per row.
class BatchInsert {
public:
    BatchInsert(QSqlDatabase &db, const QString &table, const QStringList &columns)
        : m_db(db), m_table(table), m_columns(columns)
    {
        // The limit is on bound values, not rows: the 12 columns of a last-level product give 900
        // / 12 = 75 rows per statement.
        m_rowsPerStatement = qMax(1, 900 / int(columns.size())); // far below both engines' parameter limits
    }
    // The row must hold exactly one value per column, in the order given to the constructor.
    // Values are kept in one flat list, and the equality test below relies on its growing by whole
    // rows.
    void add(QVariantList row)
    {
        m_pending += std::move(row);
        if (m_pending.size() == qsizetype(m_rowsPerStatement) * m_columns.size())
            flush();
    }
    // Writes whatever is pending. The caller must call it once after the last add(), since nothing
    // else sends an incomplete batch. With 75 rows per statement, 160 rows go out as 75, 75 and a
    // tail of 10; with 150 the last call finds nothing and returns.
    void flush()
    {
        const int rows = int(m_pending.size() / m_columns.size());
        if (rows == 0)
            return;
        const bool full = rows == m_rowsPerStatement;
        // Full batches and the tail have different statement texts, so each keeps its own query
        // and the full one is prepared once for the whole table.
        QSqlQuery &q = full ? m_full : m_tail;
        int &prepared = full ? m_fullRows : m_tailRows;
        if (prepared != rows) {
            q = QSqlQuery(m_db);
            if (!q.prepare(statement(rows)))
                fail(q);
            // Recorded only after prepare() succeeds, so the count always matches the statement
            // the query holds.
            prepared = rows;
        }
        for (int i = 0; i < m_pending.size(); ++i)
            q.bindValue(i, m_pending.at(i));
        if (!q.exec())
            fail(q);
        m_pending.clear();
    }

private:
    QString statement(int rows) const
    {
        const QString one = QLatin1Char('(') + QStringList(m_columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
        return QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(m_table, m_columns.join(QStringLiteral(", ")))
               + QStringList(rows, one).join(QLatin1Char(','));
    }
    [[noreturn]] void fail(const QSqlQuery &q) const
    {
        throw ServerError(QStringLiteral("Não foi possível gravar os dados de benchmark em %1.").arg(m_table),
                          q.lastError().text());
    }

    QSqlDatabase &m_db;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerStatement = 1;
    QVariantList m_pending;
    QSqlQuery m_full, m_tail;
    int m_fullRows = 0, m_tailRows = 0; // rows of the statement each holds prepared
};

// Pads with zeros but does not cut: a number longer than the width comes out whole, so callers
// must keep n in range where the code has a fixed length.
QString digits(qint64 n, int width)
{
    return QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
}

// Product tree: level 1 "TT", level 2 "TTGGG", level 3 "TTGGGLLLLL".
QString topCode(int group) { return digits(kFirstTop + group / kGroupsPerTop, 2); }
// Groups restart at 001 under each top node: group 998 is "50999" and group 999 is "51001".
QString groupCode(int group) { return topCode(group) + digits(group % kGroupsPerTop + 1, 3); }
// Leaf 1234567 falls in group 1234, which is "51236", and is number 568 there, giving
// "5123600568".
QString leafCode(int n) { return groupCode(n / kLeavesPerGroup) + digits(n % kLeavesPerGroup + 1, 5); }

// The pattern needs a %1, which receives the row number counted from 1.
Cell text(const char *pattern, int width = 6)
{
    return [p = QString::fromUtf8(pattern), width](const Pools &, int i) { return p.arg(digits(i + 1, width)); };
}
Cell constant(const char *v)
{
    return [s = QString::fromLatin1(v)](const Pools &, int) { return s; };
}
// The offset gives the account columns of one row different starting points in the pool, and the
// step of 7 moves them all on by a whole set of product columns per row. At the largest size i * 7
// is about 70 million, well within an int.
Cell account(int offset)
{
    return [offset](const Pools &p, int i) { return p.account(i * 7 + offset); };
}
Cell history() { return [](const Pools &p, int i) { return p.history(i); }; }

const QList<Column> kProductAccounts = {
    {"CDCTBLENTRPR", account(0), false}, {"CDCTBLSAIDPR", account(1), false}, {"CDCTBLPRODPR", account(2), false},
    {"CDCTBLCPROPR", account(3), false}, {"CDCTBLAJUSPR", account(4), false}, {"CDCTBLIMPLPR", account(5), false},
    {"CDCTBLPRACPR", account(6), false}, {"CDHISTPADR", history(), false},
};

struct TableSeed {
    const char *table;
    int Sizes::*size;                       // rows; nullptr: derived from the products
    // Rounds up so that a partly filled node still exists: 100000 products need 100 groups and 1
    // top node, 100001 need 101 groups, and 0 products need none.
    std::function<int(const Sizes &)> rows; // used when size is nullptr
    QList<Column> columns;
};

// What --seed-bench writes, in insert order (parents first).
const QList<TableSeed> &tableSeeds()
{
    // The three PRODUTO entries share one table, so their keys start with 7, 8 and 9 to stay
    // apart. Their tree codes come from the same helpers, which makes each leaf's code begin with
    // the code of a group inserted before it.
    static const QList<TableSeed> list = {
        {"FILIAL", &Sizes::branches, {}, {
            {"CDFILIAL", [](const Pools &, int i) { return digits(kFirstBranch + i, 4); }, true},
            {"NMFILIAL", text("Filial de benchmark %1", 4), true},
            {"CDEMPRESA", [](const Pools &p, int) { return p.company; }, true},
            {"NRCNPJFILIAL", [](const Pools &, int i) { return demo::cnpj(QStringLiteral("7") + digits(i, 11)); }, false},
            {"CDCONTCTBL", account(0), false},
            {"IDCONTTRANSIT", constant("N"), false},
        }},
        {"FORNECEDOR", &Sizes::suppliers, {}, {
            {"NRINSJURFORN", [](const Pools &, int i) { return demo::cnpj(QStringLiteral("9") + digits(i, 11)); }, true},
            {"NMRAZSOCFORN", text("Fornecedor de benchmark %1 Ltda"), true},
            {"IDTPIJURFORN", constant("J"), true},
            {"CDCONTCTBL", account(1), false},
        }},
        {"CLIENTE", &Sizes::customers, {}, {
            {"NRINSJURCLIE", [](const Pools &, int i) { return demo::cnpj(QStringLiteral("8") + digits(i, 11)); }, true},
            {"NMRAZSOCCLIE", text("Cliente de benchmark %1 S.A."), true},
            {"IDTPIJURCLIE", constant("J"), true},
            {"CDCONTCTBL", account(2), false},
        }},
        // Upper levels of the product tree: one level-1 node per 999 groups.
        {"PRODUTO", nullptr, [](const Sizes &s) { return (s.products + kLeavesPerGroup * kGroupsPerTop - 1) / (kLeavesPerGroup * kGroupsPerTop); }, {
            {"CDPRODUTO", [](const Pools &, int i) { return QStringLiteral("7") + digits(i, 9); }, true},
            {"CDARVPROD", [](const Pools &, int i) { return topCode(i * kGroupsPerTop); }, true},
            {"NMPRODUTO", text("GRUPO DE BENCHMARK %1", 2), true},
            {"CDNVPRODUTO", constant("1"), true},
        }},
        {"PRODUTO", nullptr, [](const Sizes &s) { return (s.products + kLeavesPerGroup - 1) / kLeavesPerGroup; }, {
            {"CDPRODUTO", [](const Pools &, int i) { return QStringLiteral("8") + digits(i, 9); }, true},
            {"CDARVPROD", [](const Pools &, int i) { return groupCode(i); }, true},
            {"NMPRODUTO", text("Subgrupo de benchmark %1", 4), true},
            {"CDNVPRODUTO", constant("2"), true},
        }},
        {"PRODUTO", &Sizes::products, {}, QList<Column>{
            {"CDPRODUTO", [](const Pools &, int i) { return productKey(i); }, true},
            {"CDARVPROD", [](const Pools &, int i) { return leafCode(i); }, true},
            {"NMPRODUTO", text("Produto de benchmark %1"), true},
            {"CDNVPRODUTO", [](const Pools &, int) { return kProductLevels; }, true},
        } + kProductAccounts},
    };
    return list;
}

QStringList column(QSqlDatabase &db, const QString &sql)
{
    QStringList out;
    QSqlQuery q = exec(db, sql);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

Pools pools(QSqlDatabase &db)
{
    Pools p;
    // Sorted, because the generators pick by position: another order would give the same row other
    // accounts.
    p.accounts = column(db, QStringLiteral("SELECT CDCONTCTBL FROM CONTCTBL WHERE IDTIPOCONT = 'A' ORDER BY CDCONTCTBL"));
    p.histories = column(db, QStringLiteral("SELECT CDHISTPADR FROM HISTPADR ORDER BY CDHISTPADR"));
    const QStringList companies = column(db, QStringLiteral("SELECT CDEMPRESA FROM EMPRESA ORDER BY CDEMPRESA"));
    // Null when the table is empty; seed() tests for that before writing.
    p.company = companies.value(0);
    return p;
}

void seedTable(QSqlDatabase &db, const TableSeed &t, const Sizes &sizes, const Pools &pools)
{
    // The columns as the engine reports them (PostgreSQL folds names to lower case).
    const QSqlRecord record = exec(db, QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(QString::fromLatin1(t.table))).record();
    QList<const Column *> used;
    QStringList names;
    for (const Column &c : t.columns) {
        // The name lookup ignores case, so lower-case names still match. A missing required column
        // is kept on purpose: the insert then fails instead of silently leaving it out.
        if (!c.required && !record.contains(QString::fromLatin1(c.name)))
            continue;
        // Both lists grow together, so the values of a row line up with the column names. The
        // pointers stay valid because the table list is static.
        used << &c;
        names << QString::fromLatin1(c.name);
    }
    BatchInsert insert(db, QString::fromLatin1(t.table), names);
    const int rows = t.size ? sizes.*t.size : t.rows(sizes);
    for (int i = 0; i < rows; ++i) {
        QVariantList row;
        row.reserve(used.size());
        for (const Column *c : std::as_const(used))
            row << c->value(pools, i);
        insert.add(std::move(row));
    }
    insert.flush();
}

} // namespace

// The branch maximum works out at 9000, codes 1000 to 9999. At 10000000 products the top nodes run
// from 50 to 60, still two digits.
const QList<SizeOption> &sizeOptions()
{
    // Bounds keep every generated code inside its column (branch codes have 4 digits).
    static const QList<SizeOption> list = {
        {"products", &Sizes::products, 10000000},
        {"suppliers", &Sizes::suppliers, 10000000},
        {"customers", &Sizes::customers, 10000000},
        {"branches", &Sizes::branches, 9999 - kFirstBranch + 1},
    };
    return list;
}

// On failure the size keeps its earlier value; text that overflows an int is refused like any
// other non-number.
bool setSize(Sizes *sizes, const SizeOption &option, const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 0 || n > option.max)
        return false;
    sizes->*option.field = n;
    return true;
}

// The fixed width of ten characters makes text order follow n: productKey(41) is "9000000041".
QString productKey(int n)
{
    return QStringLiteral("9") + digits(n, 9);
}

void seed(QSqlDatabase &db, const Sizes &sizes)
{
    if (!schema::hasData(db))
        throw ServerError(QStringLiteral("O banco de dados ainda não foi criado; use --init-demo antes de --seed-bench."));
    inWriteTransaction(db, [&] {
        // Looks for the first last-level product and the first level-2 node, both of which a run
        // with at least one product writes.
        QSqlQuery q = exec(db, QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CDPRODUTO IN (?, ?)"),
                           {productKey(0), QStringLiteral("8") + digits(0, 9)});
        if (q.next() && q.value(0).toInt() > 0)
            throw ServerError(QStringLiteral("O banco de dados já contém dados de benchmark; recrie-o com --init-demo --force."));
        const Pools p = pools(db);
        if (p.company.isEmpty())
            throw ServerError(QStringLiteral("O banco de dados não tem empresa cadastrada para as filiais de benchmark."));
        for (const TableSeed &t : tableSeeds())
            seedTable(db, t, sizes, p);
    });
    // Fresh statistics, as a nightly maintenance would leave them: without them
    // the planners guess a handful of rows in the tables just filled.
    exec(db, QStringLiteral("ANALYZE"));
}

// Reports the sizes asked for; the level-1 and level-2 nodes added above the products are not
// counted.
QString summary(const Sizes &s)
{
    return QStringLiteral("dados de benchmark gravados: %1 produtos do último nível, %2 fornecedores, %3 clientes, %4 filiais.")
        .arg(s.products).arg(s.suppliers).arg(s.customers).arg(s.branches);
}

} // namespace srv::seedbench

#pragma once
// Loading the reference tables (chart of accounts, companies, branches,
// standard histories, products, suppliers, customers, taxes, operation types
// and the other lists the editor reads) from CSV files, for a database that
// runs without the rest of the ERP, which otherwise writes these tables itself.
//
// A file has a header of column names and one row per line, UTF-8 or Latin-1,
// cells separated by ';' or ','. Each row is checked as the editor checks what
// is typed (sizes, codes padded or taken through the code pictures, letters of
// flags, the product and account trees, references to other tables), then
// inserted or, when its key exists, updated (only the columns of the file; the
// parameter columns the editor writes are never touched). A file is loaded in
// one transaction, all or nothing: one refused line and nothing of it is stored.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace srv::import {

struct Options {
    bool dryRun = false;          // check and count, store nothing
    QChar delimiter;              // ';' or ','; null: taken from the header line
    enum class Encoding { Detect, Utf8, Latin1 } encoding = Encoding::Detect; // Detect: UTF-8 when valid, else Latin-1
    QString accountPicture;       // empty: the default picture of ledger accounts
    QString productPicture;       // empty: the default picture of products
};

struct Refusal {
    int line;       // 1 is the header
    QString reason;
};

struct FileResult {
    QString table;
    QString path;
    int inserted = 0, updated = 0, unchanged = 0;
    QList<Refusal> refused;
    QString failure; // the whole file refused (unreadable, bad header): why
    bool stored = false; // committed (never in a dry run)
};

// The tables that can be loaded, in the order a folder is loaded (a table
// after those it refers to).
QStringList tables();

// The table named (case-insensitive), as the database names it; empty when
// none. "TIPOOPER" names TIPOOPERAC.
QString tableNamed(const QString &name);

// Loads one file into table. Database errors throw ServerError; everything
// about the file itself is in the result.
FileResult importFile(QSqlDatabase &db, const QString &table, const QString &path, const Options &options);

// Loads every TABLE.csv of folder, in the order of tables(), each file in its
// own transaction (a dry run: all in one that is rolled back, each file's
// rows seen by the files after it). unknown gets the .csv files that name no table.
QList<FileResult> importFolder(QSqlDatabase &db, const QString &folder, const Options &options, QStringList *unknown);

// The reference tables the editor cannot do without that hold no row.
QStringList emptyReferenceTables(QSqlDatabase &db);

} // namespace srv::import

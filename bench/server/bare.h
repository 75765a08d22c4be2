#pragma once
// The engines' own C interfaces (SQLite's statements, libpq), as the floor the
// server's figures are compared with: nothing of ours between the program and
// the database.

#include <QList>
#include <QString>
#include <QStringList>

namespace bare {

// False when the bench was built without that engine's headers (the line is then left out).
bool available(const QString &url);

// Seconds to run sql to its end, reading every column of every row as text
// (SQLite: stepping a prepared statement; PostgreSQL: libpq in single-row mode,
// as the server reads). rows receives the number of rows.
double select(const QString &url, const char *sql, int *rows);

// One UPDATE per transaction, one row each: BEGIN (IMMEDIATE on SQLite, with
// the server's pragmas: WAL, synchronous=FULL, foreign keys, busy timeout),
// UPDATE table SET column = values[i] WHERE key = keys[i], COMMIT.
// Answers the seconds each transaction took.
QList<double> saves(const QString &url, const char *table, const char *column, const char *key,
                    const QStringList &keys, const QStringList &values);

} // namespace bare

#pragma once
// The audit trail of every write: one CTBAUDITORIA row per stored row that a
// save or a replication inserted ("I"), changed ("A") or deleted ("E"), with
// the row's key and the values before and after as JSON objects.
// Rows are only ever added: nothing in the server changes or removes them.

#include "database.h"

#include <QByteArray>
#include <QString>
#include <QList>
#include <QVariant>

#include <utility>

namespace srv {

// A JSON object written as its members are added, in that order, straight to
// UTF-8: a save of many rows builds three of these per row.
class JsonText {
public:
    // value: null, text, integer, float or boolean (anything else as its text).
    void add(const QString &name, const QVariant &value);
    // A text member from its UTF-8 (valid): the same JSON as add() of its QString.
    void addUtf8(const QString &name, QByteArrayView utf8);
    bool isEmpty() const { return m_text.isEmpty(); }
    // "{...}" and the object starts empty again; "" when nothing was added.
    QByteArray take();
    // The same text kept in the object's buffer, valid until it changes;
    // once, then clear() starts it empty again, keeping the buffer.
    QByteArrayView finish();
    void clear() { m_text.truncate(0); }

private:
    void member(const QString &name); // the member's name and its colon
    QByteArray m_text;
};

// A row's key as the audit stores it: DSCHAVE with the members in the
// writer's column order, as always, and NRCHAVEBUSCA, a 64-bit number made
// from the table and the key with its members sorted by column name, so that
// every writer of a table (a save, a replication) gives one record the same
// number; the change history finds a record's rows by it through an index and
// checks each against DSCHAVE (numbers of two keys may coincide).
//
// The number keeps the order of the keys: the table's number in the high
// bits, then the key's own order (see auditSearchNumber), so the audit rows
// of one save, whose keys are mostly neighbours, go to neighbouring entries
// of the index instead of one random index page each.
using KeyMembers = QList<std::pair<QString, QVariant>>;

class AuditKey {
public:
    void add(const QString &name, const QVariant &value);
    // A text member from its UTF-8 (valid), kept as a view until the key is
    // taken or finished: the same DSCHAVE and number as add() of its QString.
    void addUtf8(const QString &name, QByteArrayView utf8);
    // DSCHAVE; search gets NRCHAVEBUSCA in table. The key starts empty again.
    QByteArray take(const QString &table, qint64 *search);
    // The same in the key's buffer, as JsonText::finish(); clear() starts again.
    QByteArrayView finish(const QString &table, qint64 *search);
    void clear() { m_text.clear(); }

    struct Member {
        QString name;
        QVariant value;
        QByteArrayView utf8; // when isUtf8, the value's text
        bool isUtf8 = false;
    };

private:
    JsonText m_text;
    QList<Member> m_members;
    // The table of the last take() and its part of the number: the rows of a
    // save are of one table.
    QString m_table;
    quint64 m_tablePart = 0;
};

// The history's index (IX_CTBAUDITORIA_CHAVE) goes by the audit rows'
// generation, kAuditGenerationRows consecutive NRAUDITORIA each, then by
// NRCHAVEBUSCA. A save's rows, all of the newest generation, go to that
// generation's entries alone: by the number alone they went between the
// entries of every earlier change of the same records, so that a save
// touched index pages in proportion to the audit's age (a million audit rows
// made a 10,000-row save a third slower). A record's history seeks its
// number once per generation (16 for a million rows).
inline constexpr int kAuditGenerationRows = 65536;
// "(NRAUDITORIA / 65536)": the index's expression, written the same in the
// index and in the queries that use it (both engines match it by its text).
QString auditGeneration();
// "WITH RECURSIVE CTBGERACAO(N) AS (...) ": every generation the audit holds,
// 0 to the newest, for "AND <auditGeneration()> IN (SELECT N FROM CTBGERACAO)".
QString auditGenerations();

// A key as JSON with its members sorted by column name: one record's key
// whichever writer wrote it, and whatever order its DSCHAVE has.
QByteArray sortedAuditKey(KeyMembers members);
// NRCHAVEBUSCA of a key of table, its members in any order. Bits 48-62 are the
// table's (a hash of its name), bits 0-47 the key's values, members sorted by
// column name, read as text: a key of at most 14 digits in all (the usual
// codes, one or several columns) is its decimal value; any other key is the
// first 8 characters in their order (case folded) and 4 bits of a hash of the
// whole key below them. Never negative.
qint64 auditSearchNumber(const QString &table, KeyMembers members);
// The same, for a DSCHAVE as stored (a JSON object); -1 when it is no object.
qint64 auditSearchNumber(const QString &table, QByteArrayView storedKey);

namespace resolver {

// The audit rows of one write transaction, all under one time stamp and
// written in multi-row INSERTs: a save of many rows costs a few statements
// instead of one per row.
class AuditLog {
public:
    AuditLog(QSqlDatabase &db, QString login);
    AuditLog(const AuditLog &) = delete;
    AuditLog &operator=(const AuditLog &) = delete;

    // op "I", "A" or "E"; an empty before or after is stored as null. key,
    // before and after start empty again, their buffers kept for the next row.
    void add(const QString &table, const char *op, AuditKey &key, JsonText &before, JsonText &after);
    // Writes the rows still held; inAuditedTransaction calls it before the commit.
    void flush();
    // DTHORA of every row of this log (UTF-8), for a record of the write.
    const QByteArray &stamp() const { return m_stamp; }

private:
    // A row's texts lie in m_json, written there as the row is added: a
    // save of many rows allocates nothing per row.
    struct Text {
        qsizetype at = 0, size = 0; // size 0: null (before, after)
    };
    struct Row {
        QByteArray table; // UTF-8
        const char *op;
        Text key, before, after;
        qint64 search;
    };
    Text keep(QByteArrayView text);
    QByteArrayView textOf(Text t) const { return QByteArrayView(m_json.constData() + t.at, t.size); }

    Prepared m_sql;
    QByteArray m_login; // UTF-8, as m_stamp
    QByteArray m_stamp;
    QString m_table;    // the table of the last row, and its UTF-8
    QByteArray m_tableUtf8;
    QList<Row> m_rows;
    QByteArray m_json;
    QList<SqlValue> m_values;
};

// Runs fn(AuditLog &) in one write transaction; every audit row it adds is
// written before the commit, and nothing at all when fn throws.
template <typename Fn> void inAuditedTransaction(QSqlDatabase &db, const QString &login, Fn &&fn)
{
    inWriteTransaction(db, [&] {
        AuditLog log(db, login);
        fn(log);
        log.flush();
    });
}

} // namespace resolver
} // namespace srv

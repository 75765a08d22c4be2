#include "execucoes.h"

#include "database.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <optional>

namespace srv::execucoes {

namespace {

qint64 lastAuditNumber(QSqlDatabase &db)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT COALESCE(MAX(NRAUDITORIA), 0) FROM CTBAUDITORIA"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

// The record of a run whose audit rows were numbered after `after`; none when
// the run wrote nothing.
void record(QSqlDatabase &db, const QString &login, const Tool &tool, const QByteArray &stamp, qint64 after,
            const QVariant &undoneRun)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT MIN(NRAUDITORIA), MAX(NRAUDITORIA), COUNT(*) FROM CTBAUDITORIA"
                                          " WHERE NRAUDITORIA > ? AND DTHORA = ? AND CDOPERADOR = ?"),
                       {after, QString::fromUtf8(stamp), login});
    if (!q.next() || q.value(2).toLongLong() == 0)
        return;
    exec(db, QStringLiteral("INSERT INTO CTBEXECUCAO (NMFERRAMENTA, CDOPERADOR, DTHORA, NRAUDITINI, NRAUDITFIM,"
                            " QTREGISTROS, NREXECDESFEITA, IDDESFEITA) VALUES (?, ?, ?, ?, ?, ?, ?, 'N')"),
         {tool.name, login, QString::fromUtf8(stamp), q.value(0).toLongLong(), q.value(1).toLongLong(),
          q.value(2).toLongLong(), undoneRun});
}

// fn's writes, audited and recorded as a run, inside the caller's write transaction.
void recorded(QSqlDatabase &db, const QString &login, const Tool &tool, const QVariant &undoneRun,
              const std::function<void(resolver::AuditLog &)> &fn)
{
    const qint64 after = lastAuditNumber(db);
    resolver::AuditLog log(db, login);
    fn(log);
    log.flush();
    record(db, login, tool, log.stamp(), after, undoneRun);
}

struct Run {
    qint64 number = 0;
    QString stamp;
    qint64 first = 0, last = 0, rows = 0;
    bool undone = false;
};

// The operator's last run of the tool that is not itself an undo.
std::optional<Run> lastOf(QSqlDatabase &db, const QString &login, const Tool &tool, bool lock)
{
    QString sql = QStringLiteral("SELECT NREXECUCAO, DTHORA, NRAUDITINI, NRAUDITFIM, QTREGISTROS, IDDESFEITA FROM CTBEXECUCAO"
                                 " WHERE NMFERRAMENTA = ? AND CDOPERADOR = ? AND NREXECDESFEITA IS NULL"
                                 " ORDER BY NREXECUCAO DESC LIMIT 1");
    if (lock && engineOf(db) == Engine::PostgreSQL)
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = exec(db, sql, {tool.name, login});
    if (!q.next())
        return std::nullopt;
    return Run{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong(), q.value(3).toLongLong(),
               q.value(4).toLongLong(), q.value(5).toString() == QLatin1String("S")};
}

QString shownStamp(const QString &stamp)
{
    const QDateTime t = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    return t.isValid() ? t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) + QStringLiteral(" (UTC)") : stamp;
}

QVariant textOrNull(const QJsonValue &v)
{
    return v.isNull() || v.isUndefined() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toVariant().toString());
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    return a.isNull() == b.isNull() && a.toString() == b.toString();
}

// One audit row of the run, checked against the tool's tables.
struct Change {
    const ToolTable *table = nullptr;
    QString op;
    QVariantList key;
    QJsonObject before, after;
};

QJsonObject object(const QVariant &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

} // namespace

void run(QSqlDatabase &db, const QString &login, const Tool &tool, const std::function<void(resolver::AuditLog &)> &fn)
{
    inWriteTransaction(db, [&] { recorded(db, login, tool, QVariant(QMetaType::fromType<qlonglong>()), fn); });
}

QString lastRun(QSqlDatabase &db, const QString &login, const Tool &tool)
{
    const std::optional<Run> r = lastOf(db, login, tool, false);
    if (!r || r->undone)
        return {};
    return QStringLiteral("Execução nº %1 de %2, %3 registro(s)").arg(r->number).arg(shownStamp(r->stamp)).arg(r->rows);
}

QString undoLast(QSqlDatabase &db, const QString &login, const Tool &tool)
{
    QString done;
    inWriteTransaction(db, [&] {
        const std::optional<Run> r = lastOf(db, login, tool, true);
        if (!r)
            throw ServerError(QStringLiteral("Não há execução de %1 sua para desfazer.").arg(tool.caption));
        if (r->undone)
            throw ServerError(QStringLiteral("A última execução de %1 (nº %2) já foi desfeita.").arg(tool.caption).arg(r->number));
        QList<Change> changes;
        QSqlQuery a = exec(db, QStringLiteral("SELECT NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT, DSVALNOV FROM CTBAUDITORIA"
                                              " WHERE NRAUDITORIA >= ? AND NRAUDITORIA <= ? AND DTHORA = ? AND CDOPERADOR = ?"
                                              " ORDER BY NRAUDITORIA"),
                           {r->first, r->last, r->stamp, login});
        while (a.next()) {
            Change c;
            for (const ToolTable *t : tool.tables)
                if (t->table == a.value(0).toString())
                    c.table = t;
            c.op = a.value(1).toString();
            const QJsonObject key = object(a.value(2));
            // Only the tool's own tables and columns reach the SQL below.
            if (!c.table || !QStringList{"I", "A", "E"}.contains(c.op))
                throw ServerError(QStringLiteral("A execução nº %1 não pode ser desfeita: a auditoria traz um registro"
                                                 " que a ferramenta não grava.").arg(r->number));
            for (const QString &k : c.table->keys)
                c.key << textOrNull(key.value(k));
            c.before = object(a.value(3));
            c.after = object(a.value(4));
            for (const QJsonObject *o : {&c.before, &c.after})
                for (const QString &col : o->keys())
                    if (!c.table->values.contains(col))
                        throw ServerError(QStringLiteral("A execução nº %1 não pode ser desfeita: a auditoria traz uma coluna"
                                                         " que a ferramenta não grava.").arg(r->number));
            changes << c;
        }
        const bool pg = engineOf(db) == Engine::PostgreSQL;
        // Every row as the run left it, or it changed since.
        QStringList stale;
        QList<QVariantList> current;
        QList<bool> exists;
        for (const Change &c : std::as_const(changes)) {
            QStringList where;
            for (const QString &k : c.table->keys)
                where << k + QStringLiteral(" = ?");
            QSqlQuery q = exec(db, QStringLiteral("SELECT %1 FROM %2 WHERE %3%4")
                                       .arg(c.table->values.join(QStringLiteral(", ")), c.table->table,
                                            where.join(QStringLiteral(" AND ")), pg ? QStringLiteral(" FOR UPDATE") : QString()),
                               c.key);
            const bool found = q.next();
            QVariantList values;
            for (int i = 0; found && i < c.table->values.size(); ++i)
                values << (q.value(i).isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(q.value(i).toString()));
            bool same = c.op == QLatin1String("E") ? !found : found;
            for (auto it = c.after.begin(); same && it != c.after.end(); ++it)
                same = sameValue(values.value(int(c.table->values.indexOf(it.key()))), textOrNull(it.value()));
            if (!same) {
                QStringList parts;
                for (int k = 0; k < c.key.size(); ++k)
                    parts << c.table->keyTitles.value(k) + QLatin1Char(' ') + c.key.at(k).toString();
                stale << parts.join(QStringLiteral(" / "));
            }
            current << values;
            exists << found;
        }
        if (!stale.isEmpty()) {
            stale.removeDuplicates();
            const qsizetype shown = std::min<qsizetype>(stale.size(), 20);
            QString list = stale.mid(0, shown).join(QStringLiteral("; "));
            if (stale.size() > shown)
                list += QStringLiteral("; e mais %1").arg(stale.size() - shown);
            throw ServerError(QStringLiteral("A execução nº %1 não foi desfeita: %2 registro(s) mudaram depois dela (%3)."
                                             " Nada foi alterado.").arg(r->number).arg(stale.size()).arg(list));
        }
        recorded(db, login, tool, r->number, [&](resolver::AuditLog &log) {
            Prepared sql(db);
            for (qsizetype i = changes.size() - 1; i >= 0; --i) {
                const Change &c = changes.at(i);
                const ToolTable &t = *c.table;
                QStringList where;
                AuditKey key;
                for (int k = 0; k < t.keys.size(); ++k) {
                    where << t.keys.at(k) + QStringLiteral(" = ?");
                    key.add(t.keys.at(k), c.key.at(k));
                }
                JsonText before, after;
                if (c.op == QLatin1String("I")) {
                    sql.write(QStringLiteral("DELETE FROM %1 WHERE %2").arg(t.table, where.join(QStringLiteral(" AND "))), c.key);
                    for (int v = 0; v < t.values.size(); ++v)
                        before.add(t.values.at(v), current.at(i).at(v));
                    log.add(t.table, "E", key, before, after);
                } else if (c.op == QLatin1String("E")) {
                    QVariantList values = c.key;
                    for (const QString &col : t.values) {
                        values << textOrNull(c.before.value(col));
                        after.add(col, values.last());
                    }
                    QStringList marks(t.keys.size() + t.values.size(), QStringLiteral("?"));
                    sql.write(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4)")
                                  .arg(t.table, t.keys.join(QStringLiteral(", ")), t.values.join(QStringLiteral(", ")),
                                       marks.join(QStringLiteral(", "))),
                              values);
                    log.add(t.table, "I", key, before, after);
                } else {
                    QStringList sets;
                    QVariantList values;
                    for (auto it = c.before.begin(); it != c.before.end(); ++it) {
                        sets << it.key() + QStringLiteral(" = ?");
                        values << textOrNull(it.value());
                        before.add(it.key(), current.at(i).at(int(t.values.indexOf(it.key()))));
                        after.add(it.key(), values.last());
                    }
                    if (sets.isEmpty())
                        continue;
                    sql.write(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                  .arg(t.table, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND "))),
                              values + c.key);
                    log.add(t.table, "A", key, before, after);
                }
            }
        });
        exec(db, QStringLiteral("UPDATE CTBEXECUCAO SET IDDESFEITA = 'S' WHERE NREXECUCAO = ?"), {r->number});
        done = QStringLiteral("Execução nº %1 desfeita: %2 registro(s) restaurado(s).").arg(r->number).arg(changes.size());
    });
    return done;
}

} // namespace srv::execucoes

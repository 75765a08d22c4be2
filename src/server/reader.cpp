// The read path of the stored tables: the SELECT a Binding makes, and its
// rows read straight into their wire form, through SQLite's or libpq's own
// interface where the server has it, else through QtSql.

#include "reader.h"

#include "database.h"
#include "registry.h"
#include "resolver.h"

#include "protocol/codec.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVarLengthArray>

#include <algorithm>
#include <type_traits>
#include <cstdlib>
#include <cstring>

#ifdef CTB_NATIVE_SQLITE
#include <sqlite3.h>
#endif
#ifdef CTB_NATIVE_PG
#include <libpq-fe.h>
#endif

namespace srv::resolver {

using proto::FieldType;
using proto::catalogue::DatasetSpec;
using proto::catalogue::FieldSpec;
namespace cat = proto::catalogue;

QVariant cellFromSql(FieldType t, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (t) {
    case FieldType::String: return v.toString();
    case FieldType::Integer: return v.toLongLong();
    case FieldType::Float:
    case FieldType::DateTime: return v.toDouble();
    case FieldType::Boolean: return v.toLongLong() != 0;
    }
    return {};
}

namespace {

// prevCode: the field before f, the code a Lookup field names unless Source says otherwise.
QString columnExpr(const Binding &b, const FieldSpec &f, const QString &prevCode, int *lookupNo, QStringList *joins)
{
    const Source &src = b.source;
    if (src.argColumns.contains(f.name))
        return QStringLiteral("NULL");
    if (const auto it = src.columns.constFind(f.name); it != src.columns.constEnd())
        return *it;
    if (f.has(cat::Lookup)) {
        // Account names come from CONTCTBL, history descriptions from HISTPADR.
        const QString codeField = src.lookups.value(f.name, prevCode);
        const bool history = f.name.startsWith(QLatin1String("DS"));
        const QString alias = QStringLiteral("L%1").arg(++*lookupNo);
        const QString code = src.columns.value(codeField, QStringLiteral("T.") + codeField);
        *joins << (history ? QStringLiteral("LEFT JOIN HISTPADR %1 ON %1.CDHISTPADR = %2")
                           : QStringLiteral("LEFT JOIN CONTCTBL %1 ON %1.CDCONTCTBL = %2")).arg(alias, code);
        return alias + (history ? QStringLiteral(".DSHISTPADR") : QStringLiteral(".NMCONTCTBL"));
    }
    return QStringLiteral("T.") + f.name;
}

} // namespace

QString selectSql(const Binding &b)
{
    const DatasetSpec &s = *b.dataset;
    const Source &src = b.source;
    QStringList cols, joins, keys;
    int lookupNo = 0;
    QString prevCode;
    for (const FieldSpec &f : s.fields) {
        if (f.has(cat::Calculated))
            continue;
        cols << columnExpr(b, f, prevCode, &lookupNo, &joins);
        if (!f.has(cat::Lookup))
            prevCode = f.name;
        if (f.has(cat::Key))
            keys << src.columns.value(f.name, QStringLiteral("T.") + f.name);
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QStringLiteral(", ")), src.from.isEmpty() ? s.table + QStringLiteral(" T") : src.from);
    if (!joins.isEmpty())
        sql += QLatin1Char(' ') + joins.join(QLatin1Char(' '));
    QStringList where;
    if (!src.where.isEmpty())
        where << src.where;
    for (const QString &k : b.filterKeys)
        where << QStringLiteral("T.%1 = ?").arg(k);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    const QString order = src.order.isEmpty() ? keys.join(QStringLiteral(", ")) : src.order;
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order;
    return sql;
}

namespace {

// One cell in its field's wire form, converted as cellFromSql does.
void addCell(proto::PacketEncoder &out, FieldType t, const QVariant &v)
{
    const QVariant c = cellFromSql(t, v);
    if (c.isNull()) {
        out.addNull();
        return;
    }
    switch (t) {
    case FieldType::String: out.addText(*static_cast<const QString *>(c.constData())); return;
    case FieldType::Integer: out.addInteger(c.toLongLong()); return;
    case FieldType::Float:
    case FieldType::DateTime: out.addDouble(c.toDouble()); return;
    case FieldType::Boolean: out.addBool(c.toBool()); return;
    }
}

// The columns a Get argument fills (NULL in the SELECT), by packet column.
using ArgCells = QHash<int, QVariant>;

// How one packet column is filled, decided once per read: by its field's type
// from the query, or from a Get argument (arg set, and its cell made once).
struct Column {
    FieldType type;
    const QVariant *arg;
    proto::PacketEncoder::Cell argCell = {};
    QByteArray argText = {}; // the bytes argCell.text views
};
using Columns = QVarLengthArray<Column, 32>;
using Cell = proto::PacketEncoder::Cell;

Columns columnsOf(const QList<FieldType> &types, const ArgCells &argCells)
{
    Columns out;
    for (int i = 0; i < types.size(); ++i) {
        const auto a = argCells.constFind(i);
        out.append({types.at(i), a == argCells.constEnd() ? nullptr : &*a});
    }
    // An argument's cell as addCell writes it.
    for (Column &col : out) {
        if (!col.arg)
            continue;
        const QVariant c = cellFromSql(col.type, *col.arg);
        Cell &cell = col.argCell;
        if (c.isNull())
            continue;
        switch (col.type) {
        case FieldType::String:
            col.argText = c.toString().toUtf8();
            cell = {.kind = Cell::Text, .text = QByteArrayView(col.argText)};
            break;
        case FieldType::Integer: cell = {.kind = Cell::Integer, .integer = c.toLongLong()}; break;
        case FieldType::Float:
        case FieldType::DateTime: cell = {.kind = Cell::Real, .real = c.toDouble()}; break;
        case FieldType::Boolean: cell = {.kind = Cell::Bool, .integer = c.toBool() ? 1 : 0}; break;
        }
    }
    return out;
}

// One row of the query into the packet, whatever reads it: Cells answers
// isNull, text (UTF-8 bytes or a QString), integer, real and boolean for a
// column of the current row. Readers whose text is UTF-8 bytes fill row
// (one cell per column) and write it whole.
template <typename Cells>
void encodeRow(proto::PacketEncoder &out, const Columns &columns, const Cells &c, Cell *row)
{
    const int width = int(columns.size());
    if constexpr (std::is_same_v<decltype(c.text(0)), QByteArrayView>) {
        for (int i = 0; i < width; ++i) {
            const Column &col = columns[i];
            Cell &cell = row[i];
            if (col.arg) {
                cell = col.argCell;
                continue;
            }
            if constexpr (requires(QByteArrayView v) { c.textOrNull(i, &v); }) {
                // One call answers both whether a text cell is null and its text.
                if (col.type == FieldType::String) {
                    cell.kind = c.textOrNull(i, &cell.text) ? Cell::Text : Cell::Null;
                    continue;
                }
            }
            if (c.isNull(i)) {
                cell.kind = Cell::Null;
                continue;
            }
            switch (col.type) {
            case FieldType::String: cell.kind = Cell::Text, cell.text = c.text(i); break;
            case FieldType::Integer: cell.kind = Cell::Integer, cell.integer = c.integer(i); break;
            case FieldType::Float:
            case FieldType::DateTime: cell.kind = Cell::Real, cell.real = c.real(i); break;
            case FieldType::Boolean: cell.kind = Cell::Bool, cell.integer = c.boolean(i) ? 1 : 0; break;
            }
        }
        out.addRow(row, width);
        return;
    }
    for (int i = 0; i < width; ++i) {
        const Column &col = columns[i];
        if (col.arg) {
            addCell(out, col.type, *col.arg);
            continue;
        }
        if (c.isNull(i)) {
            out.addNull();
            continue;
        }
        switch (col.type) {
        case FieldType::String: out.addText(c.text(i)); break;
        case FieldType::Integer: out.addInteger(c.integer(i)); break;
        case FieldType::Float:
        case FieldType::DateTime: out.addDouble(c.real(i)); break;
        case FieldType::Boolean: out.addBool(c.boolean(i)); break;
        }
    }
    out.endRow();
}

// Cells of a QtSql query, converted as cellFromSql converts them.
struct QtSqlCells {
    const QSqlQuery &q;
    bool isNull(int i) const { return q.isNull(i); }
    QString text(int i) const { return q.value(i).toString(); }
    qint64 integer(int i) const { return q.value(i).toLongLong(); }
    double real(int i) const { return q.value(i).toDouble(); }
    bool boolean(int i) const { return q.value(i).toLongLong() != 0; }
};

#ifdef CTB_NATIVE_SQLITE
// The file's data version and the connection's own changes; invalid when
// the pragma fails. Inside a read's transaction: what that read sees.
ReadStamp stampOf(sqlite3 *con)
{
    ReadStamp out;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(con, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
        out.dataVersion = sqlite3_column_int64(st, 0);
        out.ownChanges = sqlite3_total_changes64(con);
        out.connection = con;
        out.reads = 1;
    }
    sqlite3_finalize(st);
    return out;
}

// SQLite's own statement interface: text goes from the database file to the
// packet as UTF-8, without a QVariant or a UTF-16 copy per cell. False when
// the connection is not one of Qt's SQLite connections.
bool readSqlite(QSqlDatabase &db, const QString &sql, const QVariantList &values, const Columns &columns,
                proto::PacketEncoder &out, ReadStamp *stamp)
{
    sqlite3 *con = sqliteHandle(db);
    if (!con)
        return false;
    sqlite3_stmt *st = nullptr;
    const QByteArray text = sql.toUtf8();
    const auto failed = [&](const char *what) {
        const QString detail = QStringLiteral("%1: %2 [%3]").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(con)), sql);
        const int code = sqlite3_extended_errcode(con);
        sqlite3_finalize(st);
        failStatement(sqliteFault(code), detail);
    };
    if (sqlite3_prepare_v2(con, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        failed("prepare");
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray v = values.at(i).toString().toUtf8();
        if (sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            failed("bind");
    }
    struct Cells {
        sqlite3_stmt *st;
        bool isNull(int i) const { return sqlite3_column_type(st, i) == SQLITE_NULL; }
        QByteArrayView text(int i) const
        {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
            return QByteArrayView(p, sqlite3_column_bytes(st, i));
        }
        // A text column's text, or false for NULL: SQLite answers NULL with a
        // null pointer (an empty text is an empty string), so no type is asked.
        // The column's value is taken once and read with the value calls, which
        // skip the connection's mutex: only this thread uses the connection.
        bool textOrNull(int i, QByteArrayView *v) const
        {
            sqlite3_value *value = sqlite3_column_value(st, i);
            const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(value));
            if (!p)
                return false;
            *v = QByteArrayView(p, sqlite3_value_bytes(value));
            return true;
        }
        qint64 integer(int i) const { return sqlite3_column_int64(st, i); }
        double real(int i) const { return sqlite3_column_double(st, i); }
        bool boolean(int i) const { return sqlite3_column_int64(st, i) != 0; }
    };
    int rc;
    QVarLengthArray<Cell, 32> row(columns.size());
    try {
        rc = sqlite3_step(st);
        // While the statement has a row, its read transaction is open: the
        // stamp is of the rows it reads. (After the last, it is over.)
        if (stamp) {
            const int before = stamp->reads;
            if (rc == SQLITE_ROW)
                *stamp = stampOf(con);
            stamp->reads = before + 1;
        }
        for (; rc == SQLITE_ROW; rc = sqlite3_step(st))
            encodeRow(out, columns, Cells{st}, row.data());
    } catch (...) {
        // A read stopped by its writer (the client of a result in parts went
        // away) leaves no statement, and no read transaction, open.
        sqlite3_finalize(st);
        throw;
    }
    if (rc != SQLITE_DONE)
        failed("step");
    sqlite3_finalize(st);
    return true;
}
#endif

#ifdef CTB_NATIVE_PG
// libpq on Qt's PostgreSQL connection: the whole result in one round trip,
// each cell's text written to the packet as it stands (the connection speaks
// UTF-8). False when the connection is not one of Qt's PostgreSQL connections.
bool readPostgres(QSqlDatabase &db, const QString &sql, const QVariantList &values, const Columns &columns,
                  proto::PacketEncoder &out)
{
    PGconn *con = postgresHandle(db);
    if (!con || PQstatus(con) != CONNECTION_OK)
        return false;
    QList<QByteArray> texts;
    QVarLengthArray<const char *, 8> params;
    for (const QVariant &v : values) {
        texts << v.toString().toUtf8();
        params.append(v.isNull() ? nullptr : texts.last().constData());
    }
    const QByteArray text = numberedParameters(sql);
    if (!PQsendQueryParams(con, text.constData(), int(params.size()), nullptr, params.data(), nullptr, nullptr, 0))
        failStatement(postgresFault(nullptr, PQstatus(con) != CONNECTION_OK),
                      QStringLiteral("%1 [%2]").arg(QString::fromUtf8(PQerrorMessage(con)).trimmed(), sql));
    // Rows are written while the server still sends the next ones. Every result
    // is read to the end, whatever happens, so the connection stays usable.
    PQsetSingleRowMode(con); // if refused, the rows come in one result
    const int width = int(columns.size());
    struct Cells {
        const PGresult *r;
        int row;
        bool isNull(int i) const { return PQgetisnull(r, row, i); }
        QByteArrayView text(int i) const { return QByteArrayView(PQgetvalue(r, row, i), PQgetlength(r, row, i)); }
        qint64 integer(int i) const { return std::strtoll(PQgetvalue(r, row, i), nullptr, 10); }
        // Not strtod: the process locale may use a decimal comma.
        double real(int i) const { return text(i).toDouble(); }
        // Flags are stored as integers; a boolean column reads "t" or "f".
        bool boolean(int i) const
        {
            const char *v = PQgetvalue(r, row, i);
            return *v == 't' || (*v != 'f' && std::strtoll(v, nullptr, 10) != 0);
        }
    };
    QVarLengthArray<Cell, 32> cells(width);
    QString error;
    QByteArray state; // SQLSTATE of the error
    std::exception_ptr failure;
    while (PGresult *r = PQgetResult(con)) {
        const std::unique_ptr<PGresult, void (*)(PGresult *)> owned(r, PQclear);
        const ExecStatusType status = PQresultStatus(r);
        // Single-row results, then an empty final one; all rows in one result
        // if the connection could not switch to single-row mode.
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            if (error.isEmpty()) {
                error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
                state = QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE));
            }
            continue;
        }
        if (failure || !error.isEmpty())
            continue;
        if (PQnfields(r) != width) {
            error = QStringLiteral("colunas inesperadas");
            continue;
        }
        try {
            for (int row = 0, rows = PQntuples(r); row < rows; ++row)
                encodeRow(out, columns, Cells{r, row}, cells.data());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!error.isEmpty())
        failStatement(postgresFault(state.constData(), PQstatus(con) != CONNECTION_OK), QStringLiteral("%1 [%2]").arg(error, sql));
    return true;
}
#endif

// The rows of sql written to out, through the engine's own interface where
// there is one; stamp, when given, counts the read and stamps it when it is
// one of SQLite's.
void readInto(QSqlDatabase &db, const QString &sql, const QVariantList &values, const QList<FieldType> &types,
              const ArgCells &argCells, proto::PacketEncoder &out, ReadStamp *stamp = nullptr)
{
    const Columns columns = columnsOf(types, argCells);
#ifdef CTB_NATIVE_SQLITE
    if (readSqlite(db, sql, values, columns, out, stamp))
        return;
#endif
    if (stamp)
        stamp->reads += 2; // no stamp of this engine: never valid
#ifdef CTB_NATIVE_PG
    if (readPostgres(db, sql, values, columns, out))
        return;
#endif
    QSqlQuery q = exec(db, sql, values);
    while (q.next())
        encodeRow(out, columns, QtSqlCells{q}, nullptr);
}

} // namespace

proto::EncodedPacket readEncoded(QSqlDatabase &db, const Binding &b, const QStringList &args, const CallContext *streamTo)
{
    proto::PacketEncoder out(b.dataset->packetFields());
    if (streamTo)
        streamTo->streamInto(out);
    const QList<proto::FieldDesc> &fields = out.fields();
    QVariantList values;
    for (int a : b.source.sqlArgs)
        values << QVariant(args.value(a));
    for (int i = 0; i < b.filterKeys.size(); ++i)
        values << QVariant(args.value(i));
    ArgCells argCells;
    for (auto it = b.source.argColumns.begin(); it != b.source.argColumns.end(); ++it)
        argCells.insert(int(std::find_if(fields.begin(), fields.end(), [&](const proto::FieldDesc &f) { return f.name == it.key(); }) - fields.begin()), QVariant(args.value(it.value())));
    QList<FieldType> types;
    for (const proto::FieldDesc &f : fields)
        types << f.type;
    readInto(db, selectSql(b), values, types, argCells, out, streamTo ? streamTo->stamp : nullptr);
    return out.finish();
}

ReadStamp currentStamp(QSqlDatabase &db)
{
#ifdef CTB_NATIVE_SQLITE
    if (sqlite3 *con = sqliteHandle(db))
        return stampOf(con);
#else
    Q_UNUSED(db);
#endif
    return {};
}

void appendRows(QSqlDatabase &db, const QString &sql, const QVariantList &values, proto::PacketEncoder &out)
{
    QList<FieldType> types;
    for (const proto::FieldDesc &f : out.fields())
        types << f.type;
    readInto(db, sql, values, types, {}, out);
}

proto::DataPacket read(QSqlDatabase &db, const Binding &b, const QStringList &args)
{
    return proto::decodePacket(readEncoded(db, b, args).bytes());
}

} // namespace srv::resolver

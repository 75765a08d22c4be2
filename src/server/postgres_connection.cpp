// PostgreSQL's own side of the server's connections: its SQLSTATEs, a
// connection opened again after a restart, libpq's results behind QtSql's
// query interface, the statements prepared per session and the numbered
// parameters libpq takes.

#include "database_p.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace srv {

using namespace detail;

namespace {

// PostgreSQL's SQLSTATEs (or their class, two characters) and what they mean here.
struct StateFault {
    const char *state;
    DbFault fault;
};
const StateFault kPostgresStates[] = {
    {"53100", DbFault::DiskFull},       // disk_full
    {"25006", DbFault::ReadOnly},       // read_only_sql_transaction
    {"23514", DbFault::CheckViolation}, // check_violation
    {"08", DbFault::ConnectionLost},    // connection exceptions
    {"57P01", DbFault::ConnectionLost}, // admin_shutdown: the database is stopping or restarting
    {"57P02", DbFault::ConnectionLost}, // crash_shutdown
    {"57P03", DbFault::ConnectionLost}, // cannot_connect_now: still starting
};

} // namespace

DbFault postgresFault(const char *sqlstate, bool connectionBroken)
{
    const QByteArrayView state(sqlstate ? sqlstate : "");
    for (const StateFault &s : kPostgresStates)
        if (state.startsWith(QByteArrayView(s.state)))
            return s.fault;
    return connectionBroken ? DbFault::ConnectionLost : DbFault::Other;
}

namespace detail {

SessionStatements &sessionStatements()
{
    static SessionStatements s;
    return s;
}

} // namespace detail

void reopenIfBroken(QSqlDatabase &db)
{
#ifdef CTB_NATIVE_PG
    if (engineOf(db) != Engine::PostgreSQL)
        return;
    // Closed: an earlier reopening found the database not yet back.
    PGconn *con = db.isOpen() ? postgresHandle(db) : nullptr;
    bool broken = !con;
    if (con) {
        // A restarted database closed its end while the connection was idle:
        // libpq takes in what is pending (the server's farewell) without
        // waiting, and a look at the socket finds its end of file.
        PQconsumeInput(con);
        broken = PQstatus(con) != CONNECTION_OK;
#ifdef Q_OS_UNIX
        char next;
        broken = broken || ::recv(PQsocket(con), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
#endif
    }
    if (!broken)
        return;
    db.close();
    if (!db.open())
        throw ServerError(QStringLiteral("Banco de dados indisponível no servidor. Tente novamente mais tarde."),
                          QStringLiteral("reconexão ao PostgreSQL: ") + db.lastError().text());
    configure(db);
#else
    Q_UNUSED(db);
#endif
}

#ifdef CTB_NATIVE_PG
namespace {

[[noreturn]] void failPostgres(PGconn *con, const PGresult *r, const QString &sql)
{
    const QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(con)).trimmed();
    failStatement(postgresFault(r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr, PQstatus(con) != CONNECTION_OK),
                  text + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]"));
}

// The rows of a libpq result behind QtSql's query interface, converted as
// Qt's PostgreSQL driver converts them, so callers read them as before.
class LibpqRows : public QSqlResult {
public:
    LibpqRows(const QSqlDriver *driver, PgResult r) : QSqlResult(driver), m_r(std::move(r))
    {
        setSelect(PQresultStatus(m_r.get()) == PGRES_TUPLES_OK);
        setForwardOnly(true);
        setActive(true);
        setAt(QSql::BeforeFirstRow);
    }

protected:
    QVariant data(int i) override
    {
        if (PQgetisnull(m_r.get(), at(), i))
            return QVariant(QMetaType::fromType<QString>());
        const char *v = PQgetvalue(m_r.get(), at(), i);
        switch (PQftype(m_r.get(), i)) {
        case 16: return QVariant(*v == 't');                           // bool
        case 20: case 21: case 23: return QVariant(qlonglong(std::strtoll(v, nullptr, 10))); // int8, int2, int4
        case 700: case 701: case 1700: return QVariant(QByteArray(v).toDouble()); // float4, float8, numeric (not the process locale)
        default: return QVariant(QString::fromUtf8(v, PQgetlength(m_r.get(), at(), i)));
        }
    }
    bool isNull(int i) override { return PQgetisnull(m_r.get(), at(), i); }
    bool reset(const QString &) override { return false; }
    bool fetch(int i) override
    {
        if (i < 0 || i >= PQntuples(m_r.get()))
            return false;
        setAt(i);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(PQntuples(m_r.get()) - 1); }
    int size() override { return isSelect() ? PQntuples(m_r.get()) : -1; }
    int numRowsAffected() override { return QByteArray(PQcmdTuples(m_r.get())).toInt(); }
    QSqlRecord record() const override
    {
        QSqlRecord rec;
        for (int i = 0, n = PQnfields(m_r.get()); i < n; ++i)
            rec.append(QSqlField(QString::fromUtf8(PQfname(m_r.get(), i))));
        return rec;
    }

private:
    PgResult m_r;
};

} // namespace

namespace detail {

PgResult owned(PGresult *r) { return PgResult(r, PQclear); }

PgResult checked(PGconn *con, PGresult *r, const QString &sql)
{
    PgResult result = owned(r);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        failPostgres(con, r, sql);
    return result;
}

QSqlQuery asQuery(const QSqlDatabase &db, PgResult r) { return QSqlQuery(new LibpqRows(db.driver(), std::move(r))); }

} // namespace detail
#endif

#ifdef CTB_NATIVE_PG
pg_result *Prepared::runPostgres(const QString &sql, const SqlValue *values, qsizetype count)
{
    // Each text is prepared once per database session under a name drawn from
    // the text itself, so later saves on the same connection find it prepared.
    auto it = m_pgNames.find(sql);
    if (it == m_pgNames.end()) {
        const QByteArray text = numberedParameters(sql);
        const QByteArray name = "ctb_" + QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(32);
        SessionStatements &session = sessionStatements();
        const QString connection = m_db.connectionName();
        const auto seen = [&] {
            std::lock_guard lock(session.mutex);
            const auto names = session.byConnection.constFind(connection);
            return names != session.byConnection.constEnd() && names->contains(name);
        };
        if (!seen()) {
            // Asked first: preparing a name the session holds would fail, and
            // abort the save's transaction with it.
            const char *nameValue[] = {name.constData()};
            const PgResult known = checked(m_pg, PQexecParams(m_pg, "SELECT 1 FROM pg_prepared_statements WHERE name = $1", 1,
                                                              nullptr, nameValue, nullptr, nullptr, 0), sql);
            if (PQntuples(known.get()) == 0)
                checked(m_pg, PQprepare(m_pg, name.constData(), text.constData(), 0, nullptr), sql);
            std::lock_guard lock(session.mutex);
            session.byConnection[connection].insert(name);
        }
        it = m_pgNames.insert(sql, name);
    }
    const PgValues v(values, count);
    return checked(m_pg, PQexecPrepared(m_pg, it->constData(), v.size(), v.data.data(), v.lengths.data(), v.formats.data(), 0), sql)
        .release();
}
#endif

QByteArray numberedParameters(const QString &sql)
{
    QByteArray out;
    const QByteArray in = sql.toUtf8();
    out.reserve(in.size() + 16);
    char quote = 0;
    int n = 0;
    for (const char c : in) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out.append('$').append(QByteArray::number(++n));
            continue;
        }
        out.append(c);
    }
    return out;
}

} // namespace srv

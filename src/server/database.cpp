// The engine-neutral database interface of the server: the connection URL,
// opening and closing connections, the fault texts a person reads, and
// running statements (exec and Prepared). What is one engine's own lives in
// sqlite_connection.cpp and postgres_connection.cpp; writers' turns and group
// commit in writer_queue.cpp.

#include "database_p.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>

namespace srv {

using namespace detail;

static const QString kOpenError = QStringLiteral("Não foi possível abrir o banco de dados %1.");

namespace {

struct FaultText {
    DbFault fault;
    const char *text;
};
const FaultText kFaultTexts[] = {
    {DbFault::Other, "Erro ao acessar o banco de dados."},
    {DbFault::DiskFull, "Não foi possível gravar: o disco do servidor está cheio. Libere espaço e tente novamente."},
    {DbFault::ConnectionLost, "A conexão do servidor de aplicação com o banco de dados foi interrompida. Tente novamente."},
    {DbFault::ReadOnly, "Não foi possível gravar: o banco de dados do servidor está somente para leitura. Nada foi gravado; "
                        "avise o administrador do sistema."},
    {DbFault::CheckViolation, "Não foi possível gravar: o banco de dados recusou um valor por uma regra da tabela. "
                              "Nada foi gravado; confira os valores alterados."},
};

} // namespace

void failStatement(DbFault fault, const QString &detail)
{
    const char *text = kFaultTexts[0].text;
    for (const FaultText &f : kFaultTexts)
        if (f.fault == fault)
            text = f.text;
    throw ServerError(QString::fromUtf8(text), detail);
}

DbUrl DbUrl::parse(const QString &text)
{
    // The shared parser decides and each refusal becomes its own message. The messages quote at
    // most the scheme, never the whole address, so a password typed into it does not reach the
    // reply or the log.
    const proto::DbUrlParse r = proto::parseDbUrl(text);
    switch (r.refusal) {
    case proto::DbUrlRefusal::None:
        break;
    case proto::DbUrlRefusal::SqlitePathNotAbsolute:
        throw ServerError(QStringLiteral("Endereço de banco SQLite inválido: use sqlite:///caminho/absoluto.db"));
    case proto::DbUrlRefusal::UnknownScheme:
        throw ServerError(QStringLiteral("Endereço de banco inválido: %1 (use sqlite:///caminho.db ou postgresql://usuario@servidor:porta/banco)")
                              .arg(r.scheme.isEmpty() ? QStringLiteral("sem esquema") : r.scheme));
    case proto::DbUrlRefusal::PasswordInUrl:
        throw ServerError(QStringLiteral("A senha do banco não pode constar do endereço; use CTB_DB_PASSWORD ou --db-password-file."));
    case proto::DbUrlRefusal::PostgresNoUserOrHost:
        throw ServerError(QStringLiteral("Endereço PostgreSQL sem usuário ou servidor: postgresql://usuario@servidor:porta/banco"));
    case proto::DbUrlRefusal::PostgresNoDatabase:
        throw ServerError(QStringLiteral("Endereço PostgreSQL sem nome de banco: postgresql://usuario@servidor:porta/banco"));
    }
    return DbUrl{r.url};
}

namespace {

// The handle Qt's driver hands out, when its type is one of names.
void *driverHandle(const QSqlDatabase &db, std::initializer_list<const char *> names)
{
    // The QVariant holds the handle itself, so constData() points at the pointer and one more
    // dereference yields it. Comparing the type name first keeps another driver's handle from
    // being cast to the wrong type; a mismatch gives nullptr, which callers take as "use QtSql" or
    // "not this engine".
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid())
        return nullptr;
    for (const char *name : names)
        if (qstrcmp(h.typeName(), name) == 0)
            return *static_cast<void *const *>(h.constData());
    return nullptr;
}

} // namespace

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
#ifdef CTB_NATIVE_SQLITE
    return static_cast<sqlite3 *>(driverHandle(db, {"sqlite3*"}));
#else
    Q_UNUSED(db);
    return nullptr;
#endif
}

pg_conn *postgresHandle(const QSqlDatabase &db)
{
    // Qt names the type after the struct behind libpq's PGconn.
    return static_cast<pg_conn *>(driverHandle(db, {"PGconn*", "pg_conn*"}));
}

QString shownText(const QString &text)
{
    // The limit counts UTF-16 units and excludes the ellipsis: 200 units pass unchanged, 201
    // become 200 plus the ellipsis.
    constexpr qsizetype kShown = 200;
    return text.size() <= kShown ? text : text.left(kShown) + QChar(0x2026);
}

QString loggedText(const QString &text, qsizetype kLogged)
{
    QString out;
    const QString cut = text.left(kLogged);
    for (const QChar c : cut) {
        if (c == u'\\' || c == u'"')
            out += QLatin1Char('\\') + QString(c);
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        // C0, DEL and C1 (U+0080 to U+009F: a terminal takes some of them as escapes).
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
                 || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return text.size() > kLogged ? out + QChar(0x2026) : out;
}

namespace detail {

// What every connection gets once open, and again once reopened.
void configure(QSqlDatabase &db)
{
    if (engineOf(db) == Engine::PostgreSQL) {
        sessionStatements().forget(db.connectionName()); // a new session
        // Notices ("relation ... already exists, skipping" on a repeated
        // migration) are not for the server's log; warnings and errors still are.
        exec(db, QStringLiteral("SET client_min_messages TO WARNING"));
        return;
    }
    // WAL lets readers run beside one writer; FULL makes a commit survive power loss.
    static const char *const pragmas[] = {
        "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
        "PRAGMA foreign_keys=ON", "PRAGMA busy_timeout=15000",
    };
    for (const char *p : pragmas)
        exec(db, QString::fromLatin1(p));
    if (g_sqliteMaxPages > 0)
        exec(db, QStringLiteral("PRAGMA max_page_count=%1").arg(g_sqliteMaxPages));
#ifdef CTB_NATIVE_SQLITE
    if (sqlite3 *con = sqliteHandle(db))
        sqlite3_wal_hook(con, walCommitted, queueOf(db));
#endif
}

} // namespace detail

QSqlDatabase openConnection(const DbUrl &url, const QString &password, const QString &name, IfMissing ifMissing)
{
    const bool sqlite = url.engine == Engine::SQLite;
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(name);
        throw ServerError(kOpenError.arg(url.display()), QStringLiteral("driver Qt indisponível"));
    }
    if (sqlite) {
        if (!QFile::exists(url.path)) {
            if (ifMissing == IfMissing::Refuse) {
                QSqlDatabase::removeDatabase(name);
                throw ServerError(kOpenError.arg(url.display()), QStringLiteral("o arquivo %1 não existe").arg(url.path));
            }
            createOwnerOnly(url.path);
        }
        db.setDatabaseName(url.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    } else {
        db.setHostName(url.host);
        db.setPort(url.port);
        db.setDatabaseName(url.dbname);
        db.setUserName(url.user);
        db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!db.open()) {
        const QString detail = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw ServerError(kOpenError.arg(url.display()), detail);
    }
    configure(db);
    if (sqlite)
        rememberFile(name, url.path);
    return db;
}

void closeConnection(const QString &name)
{
    forgetFile(name);
    sessionStatements().forget(name);
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

Engine engineOf(const QSqlDatabase &db)
{
    // Everything but QPSQL counts as SQLite, which holds because openConnection() creates only
    // these two drivers.
    return db.driverName() == QLatin1String("QPSQL") ? Engine::PostgreSQL : Engine::SQLite;
}

namespace {

// What QtSql binds for a value: Utf8Text as a QString.
QVariant forQtSql(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Utf8Text>())
        return QString::fromUtf8(static_cast<const Utf8Text *>(v.constData())->bytes);
    return v;
}

// s as UTF-8 in out, reusing out's storage: most bound texts are short ASCII codes.
void utf8Into(const QString &s, QByteArray &out)
{
    const qsizetype n = s.size();
    const QChar *u = s.constData();
    out.resize(n);
    char *dst = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i].unicode();
        if (c >= 0x80) {
            out = s.toUtf8();
            return;
        }
        dst[i] = char(c);
    }
}

} // namespace

SqlValue sqlValueOf(const QVariant &v, QByteArray &buffer)
{
    if (v.isNull())
        return SqlValue::null();
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: return SqlValue::of(qint64(v.toLongLong()));
    case QMetaType::ULongLong:
        buffer = QByteArray::number(v.toULongLong()); // beyond qint64: its digits
        return SqlValue::text(buffer);
    case QMetaType::Double:
    case QMetaType::Float: return SqlValue::of(v.toDouble());
    case QMetaType::QByteArray: {
        SqlValue b = SqlValue::text(*static_cast<const QByteArray *>(v.constData()));
        b.kind = SqlValue::Kind::Blob;
        return b;
    }
    default:
        if (v.metaType() == QMetaType::fromType<Utf8Text>())
            return SqlValue::text(static_cast<const Utf8Text *>(v.constData())->bytes);
        utf8Into(v.metaType() == QMetaType::fromType<QString>() ? *static_cast<const QString *>(v.constData()) : v.toString(),
                 buffer);
        return SqlValue::text(buffer);
    }
}

namespace {

// A list of values as SqlValues, texts converted into texts (one buffer per value).
void sqlValuesOf(const QVariantList &values, QList<QByteArray> &texts, QList<SqlValue> &out)
{
    if (texts.size() < values.size())
        texts.resize(values.size());
    out.resize(values.size());
    for (qsizetype i = 0; i < values.size(); ++i)
        out[i] = sqlValueOf(values.at(i), texts[i]);
}

// The fault behind a failed QtSql query.
[[noreturn]] void failQuery(const QSqlDatabase &db, const QSqlError &e, const QString &sql)
{
    // Qt gives both engines' codes as text: a decimal number for SQLite, the five-character
    // SQLSTATE for PostgreSQL. Text that is no number converts to 0, which sqliteFault() answers
    // with Other.
    const QByteArray code = e.nativeErrorCode().toLatin1();
    DbFault fault;
    if (engineOf(db) == Engine::SQLite) {
        fault = sqliteFault(code.toInt());
    } else {
        bool broken = false;
#ifdef CTB_NATIVE_PG
        if (PGconn *con = postgresHandle(db))
            broken = PQstatus(con) != CONNECTION_OK;
#endif
        fault = postgresFault(code.constData(), broken);
    }
    // simplified() folds a statement written over several lines into one. The statement still has
    // its placeholders, so bound values stay out of the detail.
    failStatement(fault, e.text() + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]"));
}

} // namespace


// Statements with values on PostgreSQL go through libpq with the values out
// of band: QtSql writes them into an EXECUTE text, which PostgreSQL then
// quotes in its log with any failure (or a FATAL, as on a restart).
QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
#ifdef CTB_NATIVE_PG
    if (PGconn *con = values.isEmpty() ? nullptr : postgresHandle(db)) {
        QList<QByteArray> texts;
        QList<SqlValue> bound;
        sqlValuesOf(values, texts, bound);
        const PgValues v(bound.constData(), bound.size());
        const QByteArray text = numberedParameters(sql);
        return asQuery(db, checked(con, PQexecParams(con, text.constData(), v.size(), nullptr, v.data.data(),
                                                     v.lengths.data(), v.formats.data(), 0), sql));
    }
#endif
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok;
    if (values.isEmpty()) {
        ok = q.exec(sql); // PostgreSQL cannot prepare DDL and transaction statements
    } else {
        ok = q.prepare(sql);
        for (int i = 0; ok && i < values.size(); ++i)
            q.bindValue(i, forQtSql(values.at(i)));
        ok = ok && q.exec();
    }
    if (!ok)
        failQuery(db, q.lastError(), sql);
    return q;
}

void Prepared::lookHandles()
{
    if (m_conLooked)
        return;
    m_conLooked = true;
    m_con = sqliteHandle(m_db);
    m_pg = postgresHandle(m_db);
}


QSqlQuery &Prepared::run(const QString &sql, const QVariantList &values)
{
    lookHandles();
#ifdef CTB_NATIVE_PG
    if (m_pg) {
        convert(values);
        PgResult r = owned(runPostgres(sql, m_values.constData(), m_values.size()));
        return m_queries[sql] = asQuery(m_db, std::move(r));
    }
#endif
    auto it = m_queries.find(sql);
    if (it == m_queries.end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            failQuery(m_db, q.lastError(), sql);
        it = m_queries.insert(sql, std::move(q));
    }
    QSqlQuery &q = *it;
    q.finish();
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, forQtSql(values.at(i)));
    if (!q.exec())
        failQuery(m_db, q.lastError(), sql);
    return q;
}

Prepared::~Prepared()
{
#ifdef CTB_NATIVE_SQLITE
    // SQLite cannot fully close a connection that still has statements, so a Prepared has to be
    // destroyed before closeConnection().
    for (void *st : std::as_const(m_native))
        sqlite3_finalize(static_cast<sqlite3_stmt *>(st));
#endif
}

void Prepared::convert(const QVariantList &values)
{
    sqlValuesOf(values, m_texts, m_values);
}

qint64 Prepared::write(const QString &sql, const QVariantList &values)
{
    lookHandles();
    if (!m_pg && !m_con)
        return run(sql, values).numRowsAffected();
    convert(values);
    return write(sql, m_values.constData(), m_values.size());
}

qint64 Prepared::write(const QString &sql, const SqlValue *values, qsizetype count)
{
    lookHandles();
#ifdef CTB_NATIVE_PG
    if (m_pg) {
        const PgResult r = owned(runPostgres(sql, values, count));
        return QByteArray(PQcmdTuples(r.get())).toLongLong();
    }
#endif
#ifdef CTB_NATIVE_SQLITE
    if (m_con) {
        sqlite3 *con = m_con;
        const auto failed = [&](sqlite3_stmt *st) {
            const QString detail = QString::fromUtf8(sqlite3_errmsg(con)) + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]");
            const int code = sqlite3_extended_errcode(con);
            if (st) {
                sqlite3_clear_bindings(st);
                sqlite3_reset(st);
            }
            failStatement(sqliteFault(code), detail);
        };
        // A save runs one text row after row: the same string as the last
        // time is its statement without hashing the text again (m_lastSql
        // holds the string, so its data cannot be another text's).
        sqlite3_stmt *st;
        if (sql.constData() == m_lastSql.constData() && sql.size() == m_lastSql.size() && m_lastStatement) {
            st = static_cast<sqlite3_stmt *>(m_lastStatement);
        } else {
            auto it = m_native.find(sql);
            if (it == m_native.end()) {
                const QByteArray text = sql.toUtf8();
                sqlite3_stmt *made = nullptr;
                if (sqlite3_prepare_v2(con, text.constData(), int(text.size()), &made, nullptr) != SQLITE_OK) {
                    sqlite3_finalize(made);
                    failed(nullptr);
                }
                it = m_native.insert(sql, made);
            }
            st = static_cast<sqlite3_stmt *>(*it);
            m_lastSql = sql;
            m_lastStatement = st;
        }
        // Bound as QtSql's SQLite driver binds them; the caller keeps texts
        // alive until the step, so none is copied.
        for (qsizetype i = 0; i < count; ++i) {
            const SqlValue &v = values[i];
            const int n = int(i + 1);
            int rc = SQLITE_OK;
            switch (v.kind) {
            case SqlValue::Kind::Null: rc = sqlite3_bind_null(st, n); break;
            case SqlValue::Kind::Integer: rc = sqlite3_bind_int64(st, n, v.integer); break;
            case SqlValue::Kind::Real: rc = sqlite3_bind_double(st, n, v.real); break;
            // A null pointer would bind NULL: an empty text stays an empty text.
            case SqlValue::Kind::Text: rc = sqlite3_bind_text(st, n, v.bytes.data() ? v.bytes.data() : "", int(v.bytes.size()), SQLITE_STATIC); break;
            case SqlValue::Kind::Blob: rc = sqlite3_bind_blob(st, n, v.bytes.data() ? v.bytes.data() : "", int(v.bytes.size()), SQLITE_STATIC); break;
            }
            if (rc != SQLITE_OK)
                failed(st);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            failed(st);
        const qint64 changed = sqlite3_changes64(con);
        sqlite3_clear_bindings(st);
        sqlite3_reset(st);
        return changed;
    }
#endif
    // Neither engine's own interface: through QtSql (no caller gets here with
    // values of its own: the server's connections are SQLite or PostgreSQL).
    QVariantList list;
    list.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const SqlValue &v = values[i];
        switch (v.kind) {
        case SqlValue::Kind::Null: list << QVariant(); break;
        case SqlValue::Kind::Integer: list << QVariant(v.integer); break;
        case SqlValue::Kind::Real: list << QVariant(v.real); break;
        case SqlValue::Kind::Text: list << QVariant(QString::fromUtf8(v.bytes)); break;
        case SqlValue::Kind::Blob: list << QVariant(v.bytes.toByteArray()); break;
        }
    }
    return run(sql, list).numRowsAffected();
}

} // namespace srv

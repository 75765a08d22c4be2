#include "database.h"
#include "log.h"
#include <QThread>
#include <QFile>

#include <QSqlDriver>
#include <QSqlError>
#include <QVarLengthArray>
#include <QTextStream>

#ifdef CTB_NATIVE_SQLITE
#include <sqlite3.h>
#endif

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace srv {

static const QString kOpenError = QStringLiteral("Não foi possível abrir o banco de dados %1.");

DbUrl DbUrl::parse(const QString &text)
{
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

void prepareEngines()
{
#ifdef CTB_NATIVE_SQLITE
    // Refused (harmlessly) once SQLite is initialised: call before any connection.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
#endif
}

QString shownText(const QString &text)
{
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
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format
                 || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            out += QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return text.size() > kLogged ? out + QChar(0x2026) : out;
}

namespace {

// The file holds the operators' password hashes: made owner-only before SQLite
// opens it (SQLite gives its -wal and -shm files the same mode).
void createOwnerOnly(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

} // namespace

QSqlDatabase openConnection(const DbUrl &url, const QString &password, const QString &name)
{
    const bool sqlite = url.engine == Engine::SQLite;
    QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
    if (!db.isValid()) {
        QSqlDatabase::removeDatabase(name);
        throw ServerError(kOpenError.arg(url.display()), QStringLiteral("driver Qt indisponível"));
    }
    if (sqlite) {
        if (!QFile::exists(url.path))
            createOwnerOnly(url.path);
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
    if (!sqlite) {
        // Notices ("relation ... already exists, skipping" on a repeated
        // migration) are not for the server's log; warnings and errors still are.
        exec(db, QStringLiteral("SET client_min_messages TO WARNING"));
    }
    if (sqlite) {
        // WAL lets readers run beside one writer; FULL makes a commit survive power loss.
        static const char *const pragmas[] = {
            "PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
            "PRAGMA foreign_keys=ON", "PRAGMA busy_timeout=15000",
        };
        for (const char *p : pragmas)
            exec(db, QString::fromLatin1(p));
    }
    return db;
}

void closeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

Engine engineOf(const QSqlDatabase &db)
{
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

#ifdef CTB_NATIVE_SQLITE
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
#endif

} // namespace

QSqlQuery exec(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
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
        throw ServerError(QStringLiteral("Erro ao acessar o banco de dados."),
                          q.lastError().text() + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]"));
    return q;
}

QSqlQuery &Prepared::run(const QString &sql, const QVariantList &values)
{
    auto it = m_queries.find(sql);
    if (it == m_queries.end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw ServerError(QStringLiteral("Erro ao acessar o banco de dados."),
                              q.lastError().text() + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]"));
        it = m_queries.insert(sql, std::move(q));
    }
    QSqlQuery &q = *it;
    q.finish();
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, forQtSql(values.at(i)));
    if (!q.exec())
        throw ServerError(QStringLiteral("Erro ao acessar o banco de dados."),
                          q.lastError().text() + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]"));
    return q;
}

Prepared::~Prepared()
{
#ifdef CTB_NATIVE_SQLITE
    for (void *st : std::as_const(m_native))
        sqlite3_finalize(static_cast<sqlite3_stmt *>(st));
#endif
}

qint64 Prepared::write(const QString &sql, const QVariantList &values)
{
#ifdef CTB_NATIVE_SQLITE
    if (!m_conLooked) {
        m_conLooked = true;
        m_con = sqliteHandle(m_db);
    }
    if (m_con) {
        sqlite3 *con = m_con;
        const auto failed = [&](sqlite3_stmt *st) {
            const QString detail = QString::fromUtf8(sqlite3_errmsg(con)) + QStringLiteral(" [") + sql.simplified() + QStringLiteral("]");
            if (st) {
                sqlite3_clear_bindings(st);
                sqlite3_reset(st);
            }
            throw ServerError(QStringLiteral("Erro ao acessar o banco de dados."), detail);
        };
        auto it = m_native.find(sql);
        if (it == m_native.end()) {
            const QByteArray text = sql.toUtf8();
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(con, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
                sqlite3_finalize(st);
                failed(nullptr);
            }
            it = m_native.insert(sql, st);
        }
        auto *st = static_cast<sqlite3_stmt *>(*it);
        // Values bound as QtSql's SQLite driver binds them; texts are converted
        // into buffers kept from one run to the next and stay alive until the step.
        if (m_texts.size() < values.size())
            m_texts.resize(values.size());
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &v = values.at(i);
            int rc;
            if (v.isNull()) {
                rc = sqlite3_bind_null(st, i + 1);
            } else {
                switch (v.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong: rc = sqlite3_bind_int64(st, i + 1, v.toLongLong()); break;
                case QMetaType::Double:
                case QMetaType::Float: rc = sqlite3_bind_double(st, i + 1, v.toDouble()); break;
                case QMetaType::QByteArray: {
                    const QByteArray &b = *static_cast<const QByteArray *>(v.constData());
                    rc = sqlite3_bind_blob(st, i + 1, b.constData(), int(b.size()), SQLITE_STATIC);
                    break;
                }
                default:
                    if (v.metaType() == QMetaType::fromType<Utf8Text>()) {
                        const QByteArray &b = static_cast<const Utf8Text *>(v.constData())->bytes;
                        rc = sqlite3_bind_text(st, i + 1, b.constData(), int(b.size()), SQLITE_STATIC);
                        break;
                    }
                    QByteArray &t = m_texts[i];
                    utf8Into(v.metaType() == QMetaType::fromType<QString>() ? *static_cast<const QString *>(v.constData())
                                                                           : v.toString(),
                             t);
                    rc = sqlite3_bind_text(st, i + 1, t.constData(), int(t.size()), SQLITE_STATIC);
                    break;
                }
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
    return run(sql, values).numRowsAffected();
}

void beginWrite(QSqlDatabase &db)
{
    // IMMEDIATE takes SQLite's write lock up front, so the stale-row check and the
    // write see the same data; PostgreSQL gets row locks from SELECT ... FOR UPDATE.
    exec(db, engineOf(db) == Engine::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

namespace {
QString g_commitHold;
}

void holdBeforeCommit(const QString &path) { g_commitHold = path; }

void commit(QSqlDatabase &db)
{
    if (!g_commitHold.isEmpty()) {
        QFile mark(g_commitHold);
        if (mark.open(QIODevice::WriteOnly))
            mark.close();
        for (;;)
            QThread::sleep(1);
    }
    exec(db, QStringLiteral("COMMIT"));
}

void rollback(QSqlDatabase &db) noexcept
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("ROLLBACK")))
        qCCritical(lcServer).noquote() << QStringLiteral("falha ao desfazer transação: %1").arg(log::detailForLog(q.lastError().text()));
}

} // namespace srv

#include "adoibquery.h"

#include "errors.h"
#include "shell.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kit {

namespace {

const QString kReadOnly = QStringLiteral("Consulta somente para leitura: os dados não podem ser alterados.");
const QString kQueryFailed =
    QStringLiteral("Não foi possível consultar o banco de dados. Tente novamente; se o erro persistir, avise o suporte.");
const QString kNoDatabase = QStringLiteral("O banco de dados de consulta não está disponível.");

// Which text each engine runs, and whether it reports unquoted names in lower case.
struct EngineTraits {
    const char *driverPrefix;
    QString TADOIBQuery::*variant;
    bool foldsToLower;
};

// The first prefix that starts the driver name wins, so longer driver names match too. For a
// driver outside the table traitsOf gives nullptr: the plain SQL text runs and column names stay
// as reported.
const EngineTraits kEngines[] = {
    {"QSQLITE", &TADOIBQuery::SQL_SQLITE, false},
    {"QPSQL", &TADOIBQuery::SQL_PG, true},
    {"QOCI", &TADOIBQuery::SQL_ORACLE, false},
    {"QODBC", &TADOIBQuery::SQL_MSSQL, false},
    {"QIBASE", &TADOIBQuery::SQL_IB, false},
};

const EngineTraits *traitsOf(const QSqlDatabase &db)
{
    const QString driver = db.driverName();
    for (const EngineTraits &e : kEngines)
        if (driver.startsWith(QLatin1String(e.driverPrefix)))
            return &e;
    return nullptr;
}

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Splits text into positional form ('?' per occurrence) and the parameter names
// in order. Quoted literals, quoted identifiers, comments and "::" casts are
// left alone.
void parseParameters(const QString &text, QString *positional, QStringList *names)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Copies the text from i to end unchanged and moves i there. With a null positional it just
    // moves on, which is how parameterOccurrences gathers names without building a text.
    const auto copyUntil = [&](qsizetype end) {
        if (positional)
            *positional += text.mid(i, end - i);
        i = end;
    };
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            // A doubled quote does not end the literal: in 'it''s :x' the scan steps over the pair
            // and stops at the last quote, so :x stays text. An unclosed literal leaves j at n,
            // and qMin keeps the copy within the text.
            while (j < n) {
                if (text.at(j) == c) {
                    if (j + 1 < n && text.at(j + 1) == c) { // doubled quote inside the literal
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            copyUntil(qMin(n, j + 1));
        } else if (c == u'-' && i + 1 < n && text.at(i + 1) == u'-') {
            const qsizetype eol = text.indexOf(u'\n', i);
            copyUntil(eol < 0 ? n : eol);
        } else if (c == u'/' && i + 1 < n && text.at(i + 1) == u'*') {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            copyUntil(end < 0 ? n : end + 2);
        } else if (c == u':' && i + 1 < n && text.at(i + 1) == u':') {
            // Both colons are consumed together; taken singly, the second one in a::int would
            // start a parameter called INT.
            copyUntil(i + 2);
        } else if (c == u':' && i + 1 < n && isNameStart(text.at(i + 1))) {
            // "a = :Cod OR b = :cod" becomes "a = ? OR b = ?" with the names COD and COD. A colon
            // before a digit, as in 12:30, is copied as it is.
            qsizetype j = i + 1;
            while (j < n && isNameChar(text.at(j)))
                ++j;
            if (names)
                *names << text.mid(i + 1, j - i - 1).toUpper();
            if (positional)
                *positional += u'?';
            i = j;
        } else {
            copyUntil(i + 1);
        }
    }
}

// Qt's type of a result column -> packet field type.
proto::FieldType fieldTypeOf(QMetaType t)
{
    switch (t.id()) {
    case QMetaType::Bool:
        return proto::FieldType::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return proto::FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return proto::FieldType::Float;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return proto::FieldType::DateTime;
    default:
        return proto::FieldType::String;
    }
}

// A database value as a cell of a field of type t (null stays null).
QVariant toCell(const QVariant &v, const proto::FieldDesc &f)
{
    if (v.isNull())
        return QVariant();
    switch (f.type) {
    case proto::FieldType::String: {
        const QString s = v.toString();
        // A size of 0 means no limit; a longer text is cut to the declared size.
        return f.size > 0 ? s.left(f.size) : s;
    }
    case proto::FieldType::Integer:
        return QVariant(v.toLongLong());
    case proto::FieldType::Float:
        return QVariant(v.toDouble());
    case proto::FieldType::Boolean:
        return QVariant(v.toBool());
    case proto::FieldType::DateTime:
        // A DateTime cell holds a day count, so dates are converted; a value of another type is
        // read as such a count already.
        if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
            return QVariant(proto::toDays(v.toDateTime()));
        return QVariant(v.toDouble());
    }
    return QVariant();
}

} // namespace

TADOIBQuery::TADOIBQuery(QObject *parent) : ClientDataSet(parent)
{
    // These events fire before a record is opened for editing, inserted or removed, so throwing
    // here stops the operation. edit() on an empty dataset turns into an insert and is caught by
    // beforeInsert. Loading rows fires none of the three, so Open still works.
    const auto refuse = [](ClientDataSet &) { throw Error(kReadOnly); };
    beforeEdit = refuse;
    beforeInsert = refuse;
    beforeDelete = refuse;
}

QString TADOIBQuery::sqlFor(const QSqlDatabase &db) const
{
    if (const EngineTraits *e = traitsOf(db)) {
        const QString &variant = this->*(e->variant);
        if (!variant.trimmed().isEmpty())
            return variant;
    }
    return SQL;
}

QStringList TADOIBQuery::parameterOccurrences(const QString &text)
{
    QStringList names;
    parseParameters(text, nullptr, &names);
    return names;
}

QueryParam &TADOIBQuery::ParamByName(const QString &name)
{
    const QString key = name.toUpper();
    auto it = m_params.find(key);
    if (it != m_params.end())
        return *it;
    // The texts are scanned just for names not registered yet. A registered parameter keeps its
    // value and is found even after the texts change.
    for (const QString *text : {&SQL, &SQL_ORACLE, &SQL_MSSQL, &SQL_IB, &SQL_SQLITE, &SQL_PG})
        if (parameterOccurrences(*text).contains(key))
            return *m_params.insert(key, QueryParam(name));
    throw Error(QStringLiteral("Parâmetro %1 não encontrado.").arg(name));
}

QString TADOIBQuery::logName() const
{
    return objectName().isEmpty() ? QStringLiteral("consulta") : objectName();
}

QSqlDatabase TADOIBQuery::database() const
{
    return m_db ? *m_db : shell().lookupDatabase();
}

void TADOIBQuery::Open()
{
    try {
        run(!m_db);
    } catch (const ConnectionLost &lost) {
        // Every local of the failed run (the connection's handles) is gone.
        if (!shell().reopenLookupDatabase())
            throw LastingError(QString::fromLatin1(kLookupCause), lost.text);
        qWarning("%s: banco de consulta aberto de novo", qPrintable(logName()));
        run(false);
    }
}

namespace {

// A query that failed on a connection that no longer answers the simplest
// statement: its database went away under it (PostgreSQL restarted).
bool connectionBroken(const QSqlDatabase &db)
{
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SELECT 1"));
}

} // namespace

void TADOIBQuery::run(bool mayReopen)
{
    QSqlDatabase db = database();
    if (!db.isValid() || !db.isOpen()) {
        qWarning("%s: banco de consulta fechado ou inválido", qPrintable(logName()));
        if (mayReopen)
            throw ConnectionLost{kNoDatabase};
        throw LastingError(QString::fromLatin1(kLookupCause), kNoDatabase);
    }
    const QString text = sqlFor(db);
    QString positional;
    QStringList names;
    parseParameters(text, &positional, &names);

    QSqlQuery q(db);
    q.setForwardOnly(true);
    const auto fail = [&](const char *what) {
        qWarning("%s: %s falhou: %s\nSQL: %s", qPrintable(logName()), what, qPrintable(q.lastError().text()),
                 qPrintable(text));
        if (mayReopen && connectionBroken(db))
            throw ConnectionLost{kNoDatabase}; // when it cannot be opened again, it is not available
        throw LastingError(QString::fromLatin1(kLookupCause), kQueryFailed);
    };
    if (!q.prepare(positional))
        fail("prepare");
    for (const QString &n : std::as_const(names)) {
        const auto it = m_params.constFind(n);
        q.addBindValue(it == m_params.constEnd() ? QVariant() : it->value());
    }
    if (!q.exec())
        fail("exec");

    close();
    if (m_derivedFields) {
        clearFields();
        m_derivedFields = false;
    }
    const QSqlRecord rec = q.record();
    const EngineTraits *engine = traitsOf(db);
    proto::DataPacket p;
    QList<int> columnOf; // packet field -> result column (-1: not in the result)
    if (fieldCount() > 0) {
        p.fields = fieldDescs();
        for (const proto::FieldDesc &f : std::as_const(p.fields)) {
            int col = -1;
            for (int c = 0; c < rec.count() && col < 0; ++c)
                if (rec.fieldName(c).compare(f.name, Qt::CaseInsensitive) == 0)
                    col = c;
            columnOf << col;
        }
    } else {
        for (int c = 0; c < rec.count(); ++c) {
            const QSqlField sf = rec.field(c);
            const proto::FieldType t = fieldTypeOf(sf.metaType());
            const QString name = engine && engine->foldsToLower ? sf.name().toUpper() : sf.name();
            p.fields << proto::FieldDesc{name, t, t == proto::FieldType::String ? qMax(0, sf.length()) : 0};
            columnOf << c;
        }
        m_derivedFields = true;
    }
    while (q.next()) {
        proto::Row row;
        row.reserve(p.fields.size());
        for (int i = 0; i < p.fields.size(); ++i)
            row << (columnOf[i] < 0 ? QVariant() : toCell(q.value(columnOf[i]), p.fields[i]));
        p.rows << std::move(row);
    }
    if (q.lastError().isValid())
        fail("leitura");
    causeGone(QString::fromLatin1(kLookupCause));
    loadPacket(p);
}

} // namespace kit

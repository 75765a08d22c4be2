#pragma once
// TADOIBQuery: the read-only lookup query. It holds the plain SQL text and the
// dialect variants, picks the variant of the lookup database's engine (else the
// plain text), binds every parameter (never splices it into the text) and loads
// the rows into itself, a ClientDataSet that data sources and search lists bind
// to. Persistent fields declared with addField before Open keep their names,
// types and sizes; without them the fields come from the result.

#include "dataset.h"

#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>

namespace kit {

// The cause of the lookups' failures: the lookup database not open, or a query
// it could not run. They are LastingErrors of this cause (said once while it
// lasts); a query that runs ends it.
inline constexpr char kLookupCause[] = "banco-de-consulta";

// One named parameter. A parameter that was never set, or was cleared, is bound
// as null.
class QueryParam {
public:
    explicit QueryParam(QString name = {}) : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    void setAsString(const QString &s) { m_value = s; }
    void setValue(const QVariant &v) { m_value = v; }
    void clear() { m_value = QVariant(); }
    const QVariant &value() const { return m_value; }
    QString asString() const { return m_value.toString(); }
    bool isNull() const { return m_value.isNull(); }

private:
    QString m_name;
    QVariant m_value;
};

class TADOIBQuery : public ClientDataSet {
    Q_OBJECT
public:
    explicit TADOIBQuery(QObject *parent = nullptr);

    // Texts. The variant of the engine in use is taken when it is not empty.
    QString SQL;
    QString SQL_ORACLE;
    QString SQL_MSSQL;
    QString SQL_IB;
    QString SQL_SQLITE; // only where the plain text does not run on SQLite
    QString SQL_PG;     // only where the plain text does not run on PostgreSQL

    // The connection the query runs on; without one, shell().lookupDatabase().
    void setDatabase(const QSqlDatabase &db) { m_db = db; }
    void resetDatabase() { m_db.reset(); }

    // The text that Open runs on db (variant of its driver, else SQL).
    QString sqlFor(const QSqlDatabase &db) const;

    // Parameter of that name (without the colon; letter case ignored) as it
    // appears in the SQL text or one of its variants. Throws Error
    // "Parâmetro NAME não encontrado." for a name no text uses.
    QueryParam &ParamByName(const QString &name);

    // Runs the query and loads every row (the dataset opens in browse state,
    // on the first row). Throws Error with a Portuguese text on failure; the
    // SQL text and the driver's message go to the log only. A shell's
    // connection found closed or broken (its database restarted, or back
    // after being away) is opened again once (ShellServices::
    // reopenLookupDatabase) and the query run again.
    void Open();
    void Close() { close(); }
    bool IsEmpty() const { return isEmpty(); }
    int GetRecordCount() const { return recordCount(); }
    // The dataset that data sources bind to.
    ClientDataSet *Query() { return this; }

    // Names of the parameters in the order of their occurrences in text
    // (a name used twice appears twice). Exposed for tests and diagnostics.
    static QStringList parameterOccurrences(const QString &text);

private:
    // Inside Open: the shell's connection is closed or broke under the query;
    // text is what the person reads when it cannot be opened again.
    struct ConnectionLost {
        QString text;
    };
    void run(bool mayReopen);
    QSqlDatabase database() const;
    QString logName() const;
    std::optional<QSqlDatabase> m_db;
    QMap<QString, QueryParam> m_params; // key: upper-case name
    bool m_derivedFields = false;       // fields came from the last result, not declared
};

} // namespace kit

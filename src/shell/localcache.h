#pragma once
// The shell's local cache: copies of reference tables read from the lookup
// database, refreshed by name after the module saves a table. Only the tables
// of a fixed list can be cached; any other name is refused, so no outside text
// ever reaches the SQL.

#include "protocol/packet.h"

#include <QHash>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>

namespace shell {

class LocalCache {
public:
    using DatabaseFn = std::function<QSqlDatabase()>;
    explicit LocalCache(DatabaseFn database);

    // The tables that may be cached.
    static const QStringList &knownTables();

    // Reads each named table again (SELECT * FROM name). Names are matched
    // against knownTables() ignoring case; unknown ones are refused with a
    // warning in the log and not recorded. A table that cannot be read keeps
    // its previous copy (warning in the log): the save that asked for the
    // refresh has already succeeded and must not look failed.
    void refresh(const QStringList &names);

    // Known names asked for, in order, since the last clearLog().
    QStringList refreshLog() const { return m_log; }
    void clearLog() { m_log.clear(); }

    bool contains(const QString &name) const { return m_tables.contains(name.toUpper()); }
    proto::DataPacket table(const QString &name) const { return m_tables.value(name.toUpper()); }

private:
    DatabaseFn m_database;
    QHash<QString, proto::DataPacket> m_tables;
    QStringList m_log;
};

} // namespace shell

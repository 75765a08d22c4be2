#include "localcache.h"

#include "kit/adoibquery.h"
#include "protocol/desktoptables.h"

namespace shell {

LocalCache::LocalCache(DatabaseFn database) : m_database(std::move(database)) {}

const QStringList &LocalCache::knownTables()
{
    // The tables the module names after a save, and the reference tables around them.
    return proto::desktopTables();
}

void LocalCache::refresh(const QStringList &names)
{
    for (const QString &asked : names) {
        const QString name = asked.trimmed().toUpper();
        // Position in the fixed list, or -1 when absent: " cliente " becomes CLIENTE and gives 1.
        const qsizetype known = knownTables().indexOf(name);
        if (known < 0) {
            qWarning("cache local: tabela recusada: \"%s\"", qPrintable(asked.left(64)));
            continue;
        }
        // Logged before the read, so a table whose query fails still appears in refreshLog(), and
        // a name asked twice is logged and read twice.
        m_log << name;
        kit::TADOIBQuery q;
        q.setObjectName(QStringLiteral("qryCache") + name);
        q.SQL = QStringLiteral("SELECT * FROM ") + knownTables().at(known); // text from the fixed list only
        q.setDatabase(m_database());
        try {
            q.Open();
            m_tables.insert(name, q.packet());
        } catch (const kit::Error &e) {
            qWarning("cache local: %s não foi atualizada: %s", qPrintable(name), qPrintable(e.text()));
        }
    }
}

} // namespace shell

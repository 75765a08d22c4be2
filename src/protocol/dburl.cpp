#include "dburl.h"

#include <QDir>
#include <QUrl>

namespace proto {

DbUrlParse parseDbUrl(const QString &text)
{
    DbUrlParse r;
    r.shown = text;
    const QString sqlitePrefix = QStringLiteral("sqlite://");
    if (text.startsWith(sqlitePrefix)) {
        r.scheme = QStringLiteral("sqlite");
        r.url.engine = DbEngine::SQLite;
        const QString path = text.mid(sqlitePrefix.size());
        if (!path.startsWith(u'/') || path.size() < 2) {
            r.refusal = DbUrlRefusal::SqlitePathNotAbsolute;
            return r;
        }
        r.url.path = QDir::cleanPath(path);
        return r;
    }
    const QUrl u(text, QUrl::StrictMode);
    r.scheme = u.scheme();
    if (!u.isValid() || (u.scheme() != QLatin1String("postgresql") && u.scheme() != QLatin1String("postgres"))) {
        // Whatever stands before the last '@' may hold a password.
        r.shown = text.section(u'@', -1);
        r.refusal = DbUrlRefusal::UnknownScheme;
        return r;
    }
    if (!u.password().isEmpty()) {
        r.shown = u.toString(QUrl::RemovePassword);
        r.refusal = DbUrlRefusal::PasswordInUrl;
        return r;
    }
    r.url.engine = DbEngine::PostgreSQL;
    r.url.user = u.userName();
    r.url.host = u.host();
    r.url.port = u.port(5432);
    r.url.dbname = u.path().mid(1);
    if (r.url.user.isEmpty() || r.url.host.isEmpty())
        r.refusal = DbUrlRefusal::PostgresNoUserOrHost;
    else if (r.url.dbname.isEmpty() || r.url.dbname.contains(u'/'))
        r.refusal = DbUrlRefusal::PostgresNoDatabase;
    return r;
}

QString DbUrl::display() const
{
    if (engine == DbEngine::SQLite)
        return QStringLiteral("sqlite://") + path;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(dbname);
}

} // namespace proto

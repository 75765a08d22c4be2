#pragma once
// The database URL that the server (--database) and the shell (banco/url) take:
// "sqlite:///absolute/path.db" or "postgresql://user@host[:port]/dbname"
// ("postgres://" is read the same). A password inside the URL is refused so
// that it never sits in a settings file or on a command line. The parser only
// says why a text is refused; each side words its own message.

#include <QString>

namespace proto {

enum class DbEngine { SQLite, PostgreSQL };

enum class DbUrlRefusal {
    None,
    SqlitePathNotAbsolute, // "sqlite://" not followed by an absolute path
    UnknownScheme,         // not a URL, or neither sqlite nor postgresql
    PasswordInUrl,         // postgresql://user:password@...
    PostgresNoUserOrHost,  // postgresql://host/db, postgresql:///db
    PostgresNoDatabase,    // no database name, or a path below it
};

struct DbUrl {
    DbEngine engine = DbEngine::SQLite;
    QString path;     // SQLite: absolute file path, cleaned ("a/../b" is "b")
    QString user;     // PostgreSQL
    QString host;
    int port = 5432;
    QString dbname;
    // The URL in its full form ("postgresql://user@host:port/db"); safe to
    // print, it never holds a password.
    QString display() const;
};

struct DbUrlParse {
    DbUrl url;                                 // meaningful only when ok()
    DbUrlRefusal refusal = DbUrlRefusal::None;
    QString scheme;                            // as read from the text; empty when it has none
    QString shown;                             // the text as a message may quote it: any password removed
    bool ok() const { return refusal == DbUrlRefusal::None; }
};

DbUrlParse parseDbUrl(const QString &text);

} // namespace proto

#include "readerrole.h"

#include "database.h"

#include "protocol/desktoptables.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace srv::readerrole {

void create(QSqlDatabase &db, const QString &role)
{
    if (engineOf(db) != Engine::PostgreSQL)
        throw ServerError(QStringLiteral("--create-reader-role vale só para PostgreSQL: no SQLite o shell abre o arquivo "
                                         "somente para leitura."));
    // Put into statements that take no bound values: a plain lower-case name only.
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!plain.match(role).hasMatch())
        throw ServerError(QStringLiteral("Nome de papel inválido: %1 (use letras minúsculas, algarismos e _).").arg(shownText(role)));
    inWriteTransaction(db, [&] {
        QSqlQuery exists = exec(db, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {role});
        if (!exists.next())
            exec(db, QStringLiteral("CREATE ROLE %1 LOGIN").arg(role));
        exec(db, QStringLiteral("ALTER ROLE %1 SET default_transaction_read_only = on").arg(role));
        QSqlQuery names = exec(db, QStringLiteral("SELECT quote_ident(current_database()), quote_ident(current_schema())"));
        if (!names.next())
            throw ServerError(QStringLiteral("Não foi possível ler o nome do banco de dados."));
        exec(db, QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(names.value(0).toString(), role));
        exec(db, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(names.value(1).toString(), role));
        for (const QString &t : proto::desktopTables())
            exec(db, QStringLiteral("GRANT SELECT ON %1 TO %2").arg(t, role));
    });
}

} // namespace srv::readerrole

#include "operators.h"

#include "audit.h"
#include "auth.h"
#include "database.h"
#include "log.h"
#include "registry.h"

#include <QStringList>

#include <chrono>
#include <mutex>
#include <thread>

namespace srv::operators {

namespace {

const QString kYes = QStringLiteral("S");
const QString kNo = QStringLiteral("N");

QString flag(bool on) { return on ? kYes : kNo; }

void requireOperator(QSqlDatabase &db, const QString &login)
{
    // An UPDATE that matches no row is no error in SQL, so without this check a mistyped login
    // would look like a success.
    if (!exec(db, QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {login}).next())
        throw ServerError(QStringLiteral("Operador não cadastrado: %1").arg(login));
}

void requireGroup(QSqlDatabase &db, const QString &code)
{
    if (!exec(db, QStringLiteral("SELECT 1 FROM GRUPOPER WHERE CDGRUPOPER = ?"), {code}).next())
        throw ServerError(QStringLiteral("Grupo de operadores não cadastrado: %1").arg(code));
}

QString checkedDescription(const QString &text)
{
    if (text.trimmed().isEmpty() || text.trimmed().size() > 30)
        throw ServerError(QStringLiteral("Descrição do grupo inválida (1 a 30 caracteres)."));
    return text.trimmed();
}

// Runs "UPDATE table SET a = ?, b = ? WHERE key = ?" with the columns given.
void updateGiven(QSqlDatabase &db, const char *table, const char *key, const QString &keyValue,
                 const QList<std::pair<const char *, QVariant>> &columns)
{
    QStringList sets;
    QVariantList values;
    for (const auto &[column, value] : columns) {
        sets << QString::fromLatin1(column) + QStringLiteral(" = ?");
        values << value;
    }
    if (sets.isEmpty())
        return;
    exec(db, QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                 .arg(QString::fromLatin1(table), sets.join(QStringLiteral(", ")), QString::fromLatin1(key)),
         values << keyValue);
}

} // namespace

QByteArray readPassword(const QString &path)
{
    const QByteArray password = auth::readPasswordFile(path);
    // The length is taken after decoding UTF-8: twelve "ç" are 24 bytes but count as 12. The bytes
    // themselves are returned undecoded.
    if (QString::fromUtf8(password).size() < kShortestPassword)
        throw ServerError(QStringLiteral("A senha do operador deve ter ao menos %1 caracteres.").arg(kShortestPassword));
    return password;
}

void createFirstAdministrator(QSqlDatabase &db, const QString &login, const QString &name, const QByteArray &password)
{
    // The group comes first because the operator is created as a member of it.
    addGroup(db, QString::fromLatin1(kAdminGroup), QString::fromUtf8(kAdminGroupName), true);
    auth::addOperator(db, login, name.isEmpty() ? QStringLiteral("Administrador") : name,
                      QString::fromLatin1(kAdminGroup), true, password);
}

void addGroup(QSqlDatabase &db, const QString &code, const QString &description, bool mayMaintain)
{
    if (code.trimmed().isEmpty() || code.size() > 2 || code.trimmed() != code)
        throw ServerError(QStringLiteral("Código de grupo inválido: %1 (1 ou 2 caracteres, sem espaços).").arg(code));
    checkedDescription(description);
    inWriteTransaction(db, [&] {
        if (exec(db, QStringLiteral("SELECT 1 FROM GRUPOPER WHERE CDGRUPOPER = ?"), {code}).next())
            throw ServerError(QStringLiteral("Grupo de operadores já cadastrado: %1").arg(code));
        exec(db, QStringLiteral("INSERT INTO GRUPOPER (CDGRUPOPER, DSGRUPOPER, IDALTERAINTCTB) VALUES (?, ?, ?)"),
             {code, description.trimmed(), flag(mayMaintain)});
    });
}

QList<OperatorRow> list(QSqlDatabase &db)
{
    // The inner join leaves out an operator whose group has no row in GRUPOPER.
    QSqlQuery q = exec(db, QStringLiteral("SELECT O.CDOPERADOR, O.NMOPERADOR, O.CDGRUPOPER, G.DSGRUPOPER, O.IDADMIN,"
                                          " G.IDALTERAINTCTB, O.IDATIVO FROM OPERADOR O"
                                          " JOIN GRUPOPER G ON G.CDGRUPOPER = O.CDGRUPOPER ORDER BY O.CDOPERADOR"));
    QList<OperatorRow> out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                    q.value(4).toString() == kYes, q.value(5).toString() == kYes, q.value(6).toString() != kNo});
    return out;
}

QString listText(const QList<OperatorRow> &rows)
{
    const QStringList titles{QStringLiteral("Operador"), QStringLiteral("Nome"), QStringLiteral("Grupo"),
                             QStringLiteral("Administrador"), QStringLiteral("Altera a integração"),
                             QStringLiteral("Situação")};
    QList<QStringList> lines{titles};
    const auto yesNo = [](bool on) { return on ? QStringLiteral("sim") : QStringLiteral("não"); };
    for (const OperatorRow &r : rows)
        lines.append({r.login, r.name, r.group + QLatin1Char(' ') + r.groupName, yesNo(r.admin),
                      yesNo(r.admin || r.mayMaintain), r.active ? QStringLiteral("ativo") : QStringLiteral("desativado")});
    QList<qsizetype> widths(titles.size(), 0);
    // The first pass finds each column's widest cell, titles included; the second pads to it.
    // "ana" under "Operador" gets at least 8 places plus the two-space gap.
    for (const QStringList &l : std::as_const(lines))
        for (qsizetype c = 0; c < l.size(); ++c)
            widths[c] = qMax(widths[c], l[c].size());
    QString out;
    for (const QStringList &l : std::as_const(lines)) {
        QStringList cells;
        for (qsizetype c = 0; c < l.size(); ++c)
            cells << (c + 1 < l.size() ? l[c].leftJustified(widths[c]) : l[c]);
        out += cells.join(QStringLiteral("  ")) + QLatin1Char('\n');
    }
    return out;
}

void resetPassword(QSqlDatabase &db, const QString &login, const QByteArray &password)
{
    // Hashing is slow by design, so it is done before the write transaction opens and does not
    // prolong it.
    const QString hash = auth::hashPassword(password);
    inWriteTransaction(db, [&] {
        requireOperator(db, login);
        exec(db, QStringLiteral("UPDATE OPERADOR SET DSHASHSENHA = ? WHERE CDOPERADOR = ?"), {hash, login});
    });
}

void changeOperator(QSqlDatabase &db, const QString &login, const OperatorChange &change)
{
    if (change.name && (change.name->trimmed().isEmpty() || change.name->trimmed().size() > 60))
        throw ServerError(QStringLiteral("Nome do operador inválido (1 a 60 caracteres)."));
    inWriteTransaction(db, [&] {
        requireOperator(db, login);
        QList<std::pair<const char *, QVariant>> columns;
        if (change.group) {
            requireGroup(db, *change.group);
            columns.append({"CDGRUPOPER", *change.group});
        }
        if (change.admin)
            columns.append({"IDADMIN", flag(*change.admin)});
        if (change.name)
            columns.append({"NMOPERADOR", change.name->trimmed()});
        updateGiven(db, "OPERADOR", "CDOPERADOR", login, columns);
    });
}

void removeOperator(QSqlDatabase &db, const QString &login)
{
    inWriteTransaction(db, [&] {
        requireOperator(db, login);
        if (exec(db, QStringLiteral("SELECT 1 FROM CTBAUDITORIA WHERE CDOPERADOR = ?"), {login}).next())
            throw ServerError(QStringLiteral("O operador %1 tem alterações registradas na auditoria e não pode ser "
                                             "removido; desative-o com --disable-operator %1.")
                                  .arg(login));
        exec(db, QStringLiteral("DELETE FROM OPERADOR WHERE CDOPERADOR = ?"), {login});
    });
}

void changeGroup(QSqlDatabase &db, const QString &code, const GroupChange &change)
{
    const std::optional<QString> description = change.description ? std::optional(checkedDescription(*change.description))
                                                                   : std::nullopt;
    inWriteTransaction(db, [&] {
        requireGroup(db, code);
        QList<std::pair<const char *, QVariant>> columns;
        if (change.mayMaintain)
            columns.append({"IDALTERAINTCTB", flag(*change.mayMaintain)});
        if (description)
            columns.append({"DSGRUPOPER", *description});
        updateGiven(db, "GRUPOPER", "CDGRUPOPER", code, columns);
    });
}

void changeOwnPassword(QSqlDatabase &db, const QString &login, const QByteArray &current, const QByteArray &next)
{
    if (QString::fromUtf8(next).size() < kShortestPassword)
        throw ServerError(QStringLiteral("A nova senha deve ter ao menos %1 caracteres.").arg(kShortestPassword));
    if (next == current)
        throw ServerError(QStringLiteral("A nova senha deve ser diferente da atual."));
    // One change at a time in the process: each takes two argon2id runs of
    // 64 MiB outside the login workers, so many connections asking at once
    // cannot take the memory, and a wrong current password holds the turn a
    // while, so a session cannot guess it faster than a login could.
    static std::mutex oneAtATime;
    std::unique_lock turn(oneAtATime);
    if (!auth::authenticate(db, login, current)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        throw ServerError(QStringLiteral("A senha atual não confere."));
    }
    const QString hash = auth::hashPassword(next);
    turn.unlock();
    resolver::inAuditedTransaction(db, login, [&](resolver::AuditLog &audit) {
        exec(db, QStringLiteral("UPDATE OPERADOR SET DSHASHSENHA = ? WHERE CDOPERADOR = ?"), {hash, login});
        AuditKey key;
        key.add(QStringLiteral("CDOPERADOR"), login);
        JsonText before, after;
        after.add(QStringLiteral("SENHA"), QStringLiteral("alterada pelo próprio operador"));
        audit.add(QStringLiteral("OPERADOR"), "A", key, before, after);
    });
}

void setActive(QSqlDatabase &db, const QString &login, bool active)
{
    inWriteTransaction(db, [&] {
        requireOperator(db, login);
        exec(db, QStringLiteral("UPDATE OPERADOR SET IDATIVO = ? WHERE CDOPERADOR = ?"), {flag(active), login});
    });
}

} // namespace srv::operators

namespace srv {

// AlteraSenha(current, new): the logged-in operator's own password. Any
// operator may change its own, without the maintenance right. The arguments
// are taken by reference only so that the reply carries them back blank:
// a reply otherwise echoes its call's arguments.
void registerOperators(Registry &r)
{
    r.add({kModuleParam, QStringLiteral("AlteraSenha"), {ArgKind::TextRef, ArgKind::TextRef}, false,
           [](CallContext &ctx, QVariantList &args) {
               QByteArray current = args[0].toString().toUtf8(), next = args[1].toString().toUtf8();
               args[0] = QString();
               args[1] = QString();
               try {
                   operators::changeOwnPassword(ctx.db, ctx.login, current, next);
               } catch (const ServerError &e) {
                   qCWarning(lcLogin).noquote() << QStringLiteral("troca de senha recusada ao operador %1: %2")
                                                       .arg(loggedText(ctx.login), e.message);
                   current.fill('\0');
                   next.fill('\0');
                   throw;
               }
               current.fill('\0');
               next.fill('\0');
               qCInfo(lcLogin).noquote() << QStringLiteral("senha trocada pelo próprio operador %1").arg(loggedText(ctx.login));
               return QVariant();
           }});
}

} // namespace srv

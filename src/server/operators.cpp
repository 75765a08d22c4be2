/*
 * Creates groups and the first administrator, lists operators, and changes their password or
 * active state. Input is checked and passwords are hashed before a write transaction opens; checks
 * that depend on stored rows run inside it, next to the write they guard. Yes/no columns hold the
 * letters S and N, and failures leave as ServerError.
 */
#include "operators.h"

#include "auth.h"
#include "database.h"

#include <QStringList>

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
    // A code with outer spaces is refused, not trimmed. The description is trimmed when stored,
    // but its length is measured before that: 30 letters and a trailing space are refused.
    if (code.trimmed().isEmpty() || code.size() > 2 || code.trimmed() != code)
        throw ServerError(QStringLiteral("Código de grupo inválido: %1 (1 ou 2 caracteres, sem espaços).").arg(code));
    if (description.trimmed().isEmpty() || description.size() > 30)
        throw ServerError(QStringLiteral("Descrição do grupo inválida (1 a 30 caracteres)."));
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

void setActive(QSqlDatabase &db, const QString &login, bool active)
{
    inWriteTransaction(db, [&] {
        requireOperator(db, login);
        exec(db, QStringLiteral("UPDATE OPERADOR SET IDATIVO = ? WHERE CDOPERADOR = ?"), {flag(active), login});
    });
}

} // namespace srv::operators

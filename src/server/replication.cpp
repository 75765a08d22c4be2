// Replication methods: product accounts per branch copied, changed or cleared
// for a product range and destination branches ("Ger02901.rdmContaAutomatica"),
// and payable-type accounts copied from one branch to others
// ("Ger02900.rdmParamContabil"). Each call runs in one write transaction and
// audits every row it inserts, changes or removes.

#include "database.h"
#include "registry.h"
#include "replication.h"
#include "resolver.h"
#include "validation.h"

#include "protocol/catalogue.h"

#include <algorithm>
#include <QRegularExpression>

namespace srv::replication {

namespace {

const QString kNoDestination = QStringLiteral("Filial de destino deve ser informada.");

// The seven per-branch product accounts in the order of the dialog's rows:
// Entrada, Saída, Custo Produção, Contra Prova, CMV, Ajuste, Implantação.
const QStringList &prodFiliAccounts()
{
    static const QStringList cols = {
        QStringLiteral("CDCTBLENTRPF"), QStringLiteral("CDCTBLSAIDPF"), QStringLiteral("CDCTBLPRODPF"),
        QStringLiteral("CDCTBLCPROPF"), QStringLiteral("CDCTBLPRACPF"), QStringLiteral("CDCTBLAJUSPF"),
        QStringLiteral("CDCTBLIMPLPF"),
    };
    return cols;
}

QVariant textOrNull(const QString &s)
{
    return s.trimmed().isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

// Stored values are audited as their texts.
QVariant json(const QVariant &v)
{
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

// Writes rows of one table by key: inserts, changes only the differing
// columns, and removes a row whose values all become empty (nothing left to
// parameterise). Statements are prepared once for the whole call.
class RowWriter {
public:
    RowWriter(QSqlDatabase &db, resolver::AuditLog &log, QString table, QStringList keys, QStringList values)
        : m_sql(db), m_log(log), m_table(std::move(table)), m_keys(std::move(keys)), m_values(std::move(values))
    {
        QStringList where;
        for (const QString &k : m_keys)
            where << k + QStringLiteral(" = ?");
        m_where = where.join(QStringLiteral(" AND "));
        m_select = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(m_values.join(QStringLiteral(", ")), m_table, m_where);
        if (engineOf(db) == Engine::PostgreSQL)
            m_select += QStringLiteral(" FOR UPDATE");
    }

    Prepared &sql() { return m_sql; }

    void put(const QVariantList &key, const QVariantList &now)
    {
        QSqlQuery &q = m_sql.run(m_select, key);
        const bool exists = q.next();
        QVariantList stored;
        for (int i = 0; exists && i < m_values.size(); ++i)
            stored << (q.value(i).isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(q.value(i).toString()));
        const bool empty = std::all_of(now.begin(), now.end(), [](const QVariant &v) { return v.isNull(); });
        AuditKey keyJson;
        JsonText before, after, none;
        for (int k = 0; k < m_keys.size(); ++k)
            keyJson.add(m_keys.at(k), json(key.at(k)));
        if (!exists) {
            if (empty)
                return;
            QStringList marks(m_keys.size() + m_values.size(), QStringLiteral("?"));
            m_sql.write(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4)")
                          .arg(m_table, m_keys.join(QStringLiteral(", ")), m_values.join(QStringLiteral(", ")),
                               marks.join(QStringLiteral(", "))),
                      key + now);
            for (int i = 0; i < m_values.size(); ++i)
                after.add(m_values.at(i), json(now.at(i)));
            m_log.add(m_table, "I", keyJson, none, after);
            return;
        }
        if (empty) {
            m_sql.write(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_table, m_where), key);
            for (int i = 0; i < m_values.size(); ++i)
                before.add(m_values.at(i), json(stored.at(i)));
            m_log.add(m_table, "E", keyJson, before, none);
            return;
        }
        QStringList sets;
        QVariantList values;
        for (int i = 0; i < m_values.size(); ++i) {
            if (stored.at(i).isNull() == now.at(i).isNull() && stored.at(i).toString() == now.at(i).toString())
                continue;
            sets << m_values.at(i) + QStringLiteral(" = ?");
            values << now.at(i);
            before.add(m_values.at(i), json(stored.at(i)));
            after.add(m_values.at(i), json(now.at(i)));
        }
        if (sets.isEmpty())
            return;
        m_sql.write(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_table, sets.join(QStringLiteral(", ")), m_where),
                  values + key);
        m_log.add(m_table, "A", keyJson, before, after);
    }

private:
    Prepared m_sql;
    resolver::AuditLog &m_log;
    QString m_table;
    QStringList m_keys;
    QStringList m_values;
    QString m_where;
    QString m_select;
};

RowWriter prodFiliWriter(QSqlDatabase &db, resolver::AuditLog &log)
{
    return RowWriter(db, log, QStringLiteral("PRODFILI"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDPRODUTO")},
                     prodFiliAccounts());
}

// A product code of the range: the tree code as typed, at most 20 characters.
QString productCode(const QString &code, const char *which)
{
    if (code.trimmed().isEmpty())
        throw ServerError(QStringLiteral("Produto deve ser informado (%1).").arg(QString::fromUtf8(which)));
    if (code.size() > 20)
        throw ServerError(QStringLiteral("Código de produto inválido (%1).").arg(QString::fromUtf8(which)));
    return code;
}

// Products of the last level of the tree whose tree codes lie in the range.
QStringList productsInRange(QSqlDatabase &db, const QString &first, const QString &last)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD >= ? AND CDARVPROD <= ?"
                                          " AND CDNVPRODUTO = (SELECT MAX(CDNVPRODUTO) FROM PRODUTO) ORDER BY CDARVPROD"),
                       {productCode(first, "inicial"), productCode(last, "final")});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString accountArg(const QString &code)
{
    if (code.size() > 20)
        throw ServerError(QStringLiteral("Conta contábil inválida: %1.").arg(code.left(24)));
    return code;
}

} // namespace

QString branchCode(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    if (!digits.match(text).hasMatch())
        throw ServerError(QStringLiteral("Código de filial inválido: \"%1\".").arg(text.left(10)));
    return text.rightJustified(4, QLatin1Char('0'));
}

void requireBranch(QSqlDatabase &db, const QString &code)
{
    if (!exec(db, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {code}).next())
        throw ServerError(QStringLiteral("Filial não cadastrada: %1.").arg(code));
}

QStringList destinations(QSqlDatabase &db, const QString &list, const QString &origin)
{
    QStringList out;
    if (list == QLatin1String("T")) {
        QSqlQuery q = exec(db, QStringLiteral("SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL <> ? ORDER BY CDFILIAL"), {origin});
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    if (list.isEmpty())
        throw ServerError(kNoDestination);
    for (const QString &part : list.split(QLatin1Char(','))) {
        QString code;
        try {
            code = branchCode(part);
        } catch (const ServerError &) {
            throw ServerError(QStringLiteral("Lista de filiais de destino inválida: use \"T\" ou os códigos separados"
                                             " por vírgula, como 0001,0003."));
        }
        requireBranch(db, code);
        if (code != origin && !out.contains(code))
            out << code;
    }
    return out;
}

namespace {

QVariant getFilialDestino(CallContext &ctx, QVariantList &args)
{
    const QString origin = branchCode(args.at(0).toString());
    proto::DataPacket p;
    p.fields = proto::catalogue::find(QStringLiteral("cdsFilialDestino"))->packetFields();
    QSqlQuery q = exec(ctx.db, QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL <> ? ORDER BY CDFILIAL"), {origin});
    while (q.next())
        p.rows << proto::Row{QStringLiteral("N"), q.value(0).toString(), q.value(1).toString()};
    return QVariant::fromValue(p);
}

QVariant getOrigProdFili(CallContext &ctx, QVariantList &args)
{
    const QString origin = branchCode(args.at(2).toString());
    proto::DataPacket p;
    p.fields = proto::catalogue::find(QStringLiteral("cdsOrigProdFili"))->packetFields();
    QStringList cols;
    for (const proto::FieldDesc &f : p.fields)
        cols << QStringLiteral("T.") + f.name;
    QSqlQuery q = exec(ctx.db, QStringLiteral("SELECT %1 FROM PRODFILI T JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO"
                                              " WHERE T.CDFILIAL = ? AND P.CDARVPROD >= ? AND P.CDARVPROD <= ? ORDER BY P.CDARVPROD")
                                   .arg(cols.join(QStringLiteral(", "))),
                       {origin, productCode(args.at(0).toString(), "inicial"), productCode(args.at(1).toString(), "final")});
    while (q.next()) {
        proto::Row row;
        for (int i = 0; i < p.fields.size(); ++i)
            row << (q.value(i).isNull() ? QVariant() : QVariant(q.value(i).toString()));
        p.rows << row;
    }
    return QVariant::fromValue(p);
}

// The origin's rows arrive as the packet of cdsOrigProdFili and go to every destination.
QVariant setProdFiliOriDest(CallContext &ctx, QVariantList &args)
{
    const auto packet = args.at(2).value<proto::DataPacket>();
    const proto::catalogue::DatasetSpec *dataset = proto::catalogue::find(QStringLiteral("cdsOrigProdFili"));
    QList<int> accountCol;
    for (const QString &name : prodFiliAccounts())
        accountCol << packet.indexOf(name);
    const int branchCol = packet.indexOf(QStringLiteral("CDFILIAL")), productCol = packet.indexOf(QStringLiteral("CDPRODUTO"));
    for (const proto::FieldDesc &f : packet.fields) {
        const auto *fs = dataset->field(f.name);
        if (!fs || fs->type != f.type)
            throw ServerError(QStringLiteral("Coluna desconhecida em cdsOrigProdFili: %1.").arg(f.name));
    }
    if (branchCol < 0 || productCol < 0 || accountCol.contains(-1))
        throw ServerError(QStringLiteral("Pacote de cdsOrigProdFili incompleto: faltam colunas."));
    QString origin;
    for (const proto::Row &r : packet.rows) {
        if (r.size() != packet.fields.size())
            throw ServerError(QStringLiteral("Linha do pacote de cdsOrigProdFili com número de colunas inválido."));
        const QString b = r.at(branchCol).toString();
        if (!origin.isEmpty() && b != origin)
            throw ServerError(QStringLiteral("O pacote de origem traz mais de uma filial."));
        origin = b;
        for (int c : accountCol)
            accountArg(r.at(c).toString());
    }
    const bool all = args.at(1).toString() == QLatin1String("T");
    if (!all && args.at(0).toString().isEmpty())
        throw ServerError(kNoDestination);
    if (packet.rows.isEmpty())
        return {};
    validation::checkPacket(ctx.db, *dataset, packet);
    origin = branchCode(origin);
    const QStringList dest = destinations(ctx.db, all ? QStringLiteral("T") : args.at(0).toString(), origin);
    resolver::inAuditedTransaction(ctx.db, ctx.login, [&](resolver::AuditLog &log) {
        RowWriter w = prodFiliWriter(ctx.db, log);
        for (const QString &d : dest)
            for (const proto::Row &r : packet.rows) {
                QVariantList now;
                for (int c : accountCol)
                    now << textOrNull(r.at(c).toString());
                w.put({d, r.at(productCol).toString()}, now);
            }
    });
    return {};
}

struct Action { const char *letter; bool replicate; };
const Action kActions[] = {{"R", true}, {"A", false}};

// Per account: "R" takes the origin's value, "A" the typed code (empty clears it).
QVariant alteraContasFilial(CallContext &ctx, QVariantList &args)
{
    const QString origin = branchCode(args.at(1).toString());
    requireBranch(ctx.db, origin);
    QList<bool> replicate;
    QVariantList typed;
    for (int i = 0; i < prodFiliAccounts().size(); ++i) {
        const QString letter = args.at(5 + 2 * i).toString();
        const Action *a = std::find_if(std::begin(kActions), std::end(kActions),
                                       [&](const Action &x) { return letter == QLatin1String(x.letter); });
        if (a == std::end(kActions))
            throw ServerError(QStringLiteral("Ação inválida para a conta %1: use \"R\" (replicar) ou \"A\" (alterar).").arg(i + 1));
        replicate << a->replicate;
        typed << textOrNull(accountArg(args.at(4 + 2 * i).toString()));
    }
    const QStringList products = productsInRange(ctx.db, args.at(2).toString(), args.at(3).toString());
    const QStringList dest = destinations(ctx.db, args.at(0).toString(), origin);
    resolver::inAuditedTransaction(ctx.db, ctx.login, [&](resolver::AuditLog &log) {
        RowWriter w = prodFiliWriter(ctx.db, log);
        QHash<QString, QVariantList> originRows;
        for (const QString &p : products) {
            QSqlQuery &q = w.sql().run(QStringLiteral("SELECT %1 FROM PRODFILI WHERE CDFILIAL = ? AND CDPRODUTO = ?")
                                           .arg(prodFiliAccounts().join(QStringLiteral(", "))),
                                       {origin, p});
            QVariantList values;
            const bool has = q.next();
            for (int i = 0; i < prodFiliAccounts().size(); ++i)
                values << (has ? textOrNull(q.value(i).toString()) : QVariant(QMetaType::fromType<QString>()));
            originRows.insert(p, values);
        }
        for (const QString &d : dest)
            for (const QString &p : products) {
                QVariantList now;
                for (int i = 0; i < replicate.size(); ++i)
                    now << (replicate.at(i) ? originRows.value(p).at(i) : typed.at(i));
                w.put({d, p}, now);
            }
    });
    return {};
}

// The seven accounts written to the editor's branch for the product range.
QVariant upDateProdFili(CallContext &ctx, QVariantList &args)
{
    if (args.at(10).toString().compare(QLatin1String("produto"), Qt::CaseInsensitive) != 0)
        throw ServerError(QStringLiteral("Modo de cadastramento inválido: %1.").arg(args.at(10).toString().left(20)));
    const QString branch = branchCode(args.at(4).toString());
    requireBranch(ctx.db, branch);
    QVariantList now;
    for (int i : {0, 1, 2, 3, 7, 8, 9})
        now << textOrNull(accountArg(args.at(i).toString()));
    const QStringList products = productsInRange(ctx.db, args.at(5).toString(), args.at(6).toString());
    resolver::inAuditedTransaction(ctx.db, ctx.login, [&](resolver::AuditLog &log) {
        RowWriter w = prodFiliWriter(ctx.db, log);
        for (const QString &p : products)
            w.put({branch, p}, now);
    });
    return {};
}

QVariant getTpContaFil(CallContext &ctx, QVariantList &args)
{
    const QString origin = branchCode(args.at(0).toString());
    return exec(ctx.db, QStringLiteral("SELECT 1 FROM TIPOCTPAGARFIL WHERE CDFILIAL = ? AND CDCONTCTBL IS NOT NULL"
                                       " AND TRIM(CDCONTCTBL) <> ''"),
                {origin}).next();
}

// Every payable type of the destinations takes the origin's account; an
// origin without accounts clears the destinations.
QVariant setCadAutTipoConta(CallContext &ctx, QVariantList &args)
{
    const QString origin = branchCode(args.at(0).toString());
    requireBranch(ctx.db, origin);
    const QStringList dest = destinations(ctx.db, args.at(1).toString(), origin);
    resolver::inAuditedTransaction(ctx.db, ctx.login, [&](resolver::AuditLog &log) {
        RowWriter w(ctx.db, log, QStringLiteral("TIPOCTPAGARFIL"),
                    {QStringLiteral("CDFILIAL"), QStringLiteral("CDTPCTPAGAR")}, {QStringLiteral("CDCONTCTBL")});
        QSqlQuery q = exec(ctx.db, QStringLiteral("SELECT P.CDTPCTPAGAR, F.CDCONTCTBL FROM TIPOCTPAGAR P LEFT JOIN TIPOCTPAGARFIL F"
                                                  " ON F.CDTPCTPAGAR = P.CDTPCTPAGAR AND F.CDFILIAL = ? ORDER BY P.CDTPCTPAGAR"),
                           {origin});
        QList<QPair<QString, QVariant>> accounts;
        while (q.next())
            accounts << qMakePair(q.value(0).toString(), textOrNull(q.value(1).toString()));
        for (const QString &d : dest)
            for (const auto &a : accounts)
                w.put({d, a.first}, {a.second});
    });
    return {};
}

} // namespace

} // namespace srv::replication

namespace srv {

void registerReplication(Registry &r)
{
    using namespace replication;
    constexpr ArgKind Tx = ArgKind::Text, Ref = ArgKind::TextRef;
    r.add({kModuleContaAuto, QStringLiteral("getFilialDestino"), {Tx}, false, getFilialDestino});
    r.add({kModuleContaAuto, QStringLiteral("GetProdFili"), {Tx, Tx, Tx}, false, getOrigProdFili});
    r.add({kModuleContaAuto, QStringLiteral("SetProdFiliOriDest"), {Ref, Ref, ArgKind::Packet}, true, setProdFiliOriDest});
    QList<ArgKind> altera{Ref, Tx, Tx, Tx};
    for (int i = 0; i < 7; ++i)
        altera << Tx << Tx;
    r.add({kModuleContaAuto, QStringLiteral("AlteraContasFilial"), altera, true, alteraContasFilial});
    r.add({kModuleContaAuto, QStringLiteral("UpDateProdFili"), {Tx, Tx, Tx, Tx, Ref, Tx, Tx, Tx, Tx, Tx, Ref}, true, upDateProdFili});
    r.add({kModuleParam, QStringLiteral("GetTpContaFil"), {Tx}, false, getTpContaFil});
    r.add({kModuleParam, QStringLiteral("SetCadAutTipoConta"), {Tx, Ref}, true, setCadAutTipoConta});
}

} // namespace srv

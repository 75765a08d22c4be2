// Replication methods: product accounts per branch copied, changed or cleared
// for a product range and destination branches ("Ger02901.rdmContaAutomatica"),
// and payable-type accounts copied from one branch to others
// ("Ger02900.rdmParamContabil"). Each call runs in one write transaction,
// audits every row it inserts, changes or removes and is recorded as a run of
// its tool, which the tool's undo takes back.
//
// Every write is planned first: the stored row of each key it will write is
// read and compared with the values it would take. The Simula... methods
// answer that plan as a preview (a read, the write's arguments) with a
// fingerprint of it; the Confirma... methods plan again inside the write
// transaction and write only when the fingerprint is the preview's.

#include "database.h"
#include "execucoes.h"
#include "registry.h"
#include "replication.h"
#include "resolver.h"
#include "validation.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/pictures.h"
#include "protocol/simulacao.h"

#include <algorithm>
#include <QCryptographicHash>
#include <QRegularExpression>

namespace srv::replication {

namespace {

const QString kNoDestination = QStringLiteral("Filial de destino deve ser informada.");

// The seven per-branch product accounts in the order of the dialog's rows:
// Entrada, Saída, Custo Produção, Contra Prova, CMV, Ajuste, Implantação.
const QStringList &prodFiliAccounts()
{
    // This order is a contract: the argument positions in alteraContasFilial and upDateProdFili
    // and the values given to RowWriter::put all follow it. Swapping two names would write
    // accounts into the wrong columns.
    static const QStringList cols = {
        QStringLiteral("CDCTBLENTRPF"), QStringLiteral("CDCTBLSAIDPF"), QStringLiteral("CDCTBLPRODPF"),
        QStringLiteral("CDCTBLCPROPF"), QStringLiteral("CDCTBLPRACPF"), QStringLiteral("CDCTBLAJUSPF"),
        QStringLiteral("CDCTBLIMPLPF"),
    };
    return cols;
}

// Blank text becomes a null of type QString, which RowWriter::put takes as "no value"; an empty
// string would count there as a value. Other text is kept as it came, outer spaces included.
QVariant textOrNull(const QString &s)
{
    return s.trimmed().isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(s);
}

// Stored values are audited as their texts.
QVariant json(const QVariant &v)
{
    // A null stays null instead of turning into an empty text, so the two remain distinct in what
    // is handed to the audit.
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

namespace sim = proto::simulacao;
using execucoes::ToolTable;

const ToolTable &prodFiliTable()
{
    static const ToolTable t{QStringLiteral("PRODFILI"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDPRODUTO")},
                             prodFiliAccounts(), {QStringLiteral("Filial"), QStringLiteral("Produto")}};
    return t;
}

const ToolTable &tipoContaTable()
{
    static const ToolTable t{QStringLiteral("TIPOCTPAGARFIL"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDTPCTPAGAR")},
                             {QStringLiteral("CDCONTCTBL")}, {QStringLiteral("Filial"), QStringLiteral("Tipo")}};
    return t;
}

// The tools and the tables they write: the automatic registration's three
// writes are one tool, the payable-type replication another.
const execucoes::Tool &cadastramentoTool()
{
    static const execucoes::Tool t{QStringLiteral("CADASTRAMENTO"), QStringLiteral("cadastramento automático"),
                                   {&prodFiliTable()}};
    return t;
}

const execucoes::Tool &tipoContaTool()
{
    static const execucoes::Tool t{QStringLiteral("TIPOCONTAPAGAR"), QStringLiteral("replicação de tipo de conta a pagar"),
                                   {&tipoContaTable()}};
    return t;
}

// Titles of the values in a preview, in the table's value order.
QStringList valueTitles(const ToolTable &t)
{
    if (&t == &prodFiliTable())
        return {QStringLiteral("Entrada"), QStringLiteral("Saída"), QStringLiteral("Custo Produção"),
                QStringLiteral("Contra Prova"), QStringLiteral("CMV"), QStringLiteral("Ajuste"), QStringLiteral("Implantação")};
    return {QStringLiteral("Conta Contábil")};
}

// One row a run writes: its key, the values it takes, and how the preview names it.
struct Intent {
    QVariantList key;
    QVariantList now;
    QString code, name, picture;
};

// What a run does to one stored row.
enum class Outcome { New, Changed, Unchanged, Removed };

struct Planned {
    const Intent *intent = nullptr;
    bool exists = false;
    QVariantList stored;
    Outcome outcome = Outcome::Unchanged;
};

bool sameValue(const QVariant &a, const QVariant &b) { return a.isNull() == b.isNull() && a.toString() == b.toString(); }

// Reads and writes rows of one table by key: inserts, changes only the
// differing columns, and removes a row whose values all become empty (nothing
// left to parameterise). Statements are prepared once for the whole call.
class RowWriter {
public:
    RowWriter(QSqlDatabase &db, const ToolTable &t, bool lock) : m_sql(db), m_t(t)
    {
        QStringList where;
        for (const QString &k : m_t.keys)
            where << k + QStringLiteral(" = ?");
        m_where = where.join(QStringLiteral(" AND "));
        m_select = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(m_t.values.join(QStringLiteral(", ")), m_t.table, m_where);
        if (lock && engineOf(db) == Engine::PostgreSQL)
            m_select += QStringLiteral(" FOR UPDATE");
    }

    Prepared &sql() { return m_sql; }

    Planned plan(const Intent &in)
    {
        QSqlQuery &q = m_sql.run(m_select, in.key);
        Planned p{&in, q.next(), {}};
        for (int i = 0; p.exists && i < m_t.values.size(); ++i)
            p.stored << (q.value(i).isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(q.value(i).toString()));
        const bool empty = std::all_of(in.now.begin(), in.now.end(), [](const QVariant &v) { return v.isNull(); });
        bool same = p.exists;
        for (int i = 0; same && i < m_t.values.size(); ++i)
            same = sameValue(p.stored.at(i), in.now.at(i));
        p.outcome = !p.exists ? (empty ? Outcome::Unchanged : Outcome::New)
                    : empty   ? Outcome::Removed
                    : same    ? Outcome::Unchanged
                              : Outcome::Changed;
        return p;
    }

    void apply(const Planned &p, resolver::AuditLog &log)
    {
        if (p.outcome == Outcome::Unchanged)
            return;
        const Intent &in = *p.intent;
        AuditKey keyJson;
        JsonText before, after, none;
        for (int k = 0; k < m_t.keys.size(); ++k)
            keyJson.add(m_t.keys.at(k), json(in.key.at(k)));
        if (p.outcome == Outcome::New) {
            QStringList marks(m_t.keys.size() + m_t.values.size(), QStringLiteral("?"));
            m_sql.write(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4)")
                            .arg(m_t.table, m_t.keys.join(QStringLiteral(", ")), m_t.values.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", "))),
                        in.key + in.now);
            for (int i = 0; i < m_t.values.size(); ++i)
                after.add(m_t.values.at(i), json(in.now.at(i)));
            log.add(m_t.table, "I", keyJson, none, after);
            return;
        }
        if (p.outcome == Outcome::Removed) {
            m_sql.write(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_t.table, m_where), in.key);
            for (int i = 0; i < m_t.values.size(); ++i)
                before.add(m_t.values.at(i), json(p.stored.at(i)));
            log.add(m_t.table, "E", keyJson, before, none);
            return;
        }
        QStringList sets;
        QVariantList values;
        for (int i = 0; i < m_t.values.size(); ++i) {
            if (sameValue(p.stored.at(i), in.now.at(i)))
                continue;
            sets << m_t.values.at(i) + QStringLiteral(" = ?");
            values << in.now.at(i);
            before.add(m_t.values.at(i), json(p.stored.at(i)));
            after.add(m_t.values.at(i), json(in.now.at(i)));
        }
        m_sql.write(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_t.table, sets.join(QStringLiteral(", ")), m_where),
                    values + in.key);
        log.add(m_t.table, "A", keyJson, before, after);
    }

private:
    Prepared m_sql;
    const ToolTable &m_t;
    QString m_where;
    QString m_select;
};

// The rows one call of a tool writes, in order.
struct Job {
    const ToolTable *table = nullptr;
    QList<Intent> rows;
};

// The plan's fingerprint: every key, stored row and new values, in order.
QString fingerprint(const QList<Planned> &plan)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    const auto add = [&h](const QVariantList &values) {
        for (const QVariant &v : values)
            h.addData(v.isNull() ? QByteArrayView("\x01", 1) : QByteArrayView((QLatin1Char('\x02') + v.toString() + QLatin1Char('\x1f')).toUtf8()));
        h.addData(QByteArrayView("\x1e", 1));
    };
    for (const Planned &p : plan) {
        add(p.intent->key);
        h.addData(p.exists ? QByteArrayView("E") : QByteArrayView("N"));
        add(p.stored);
        add(p.intent->now);
    }
    return QString::fromLatin1(h.result().toHex());
}

const QString kStale = QString::fromUtf8(sim::kMudouDesdeSimulacao);

QString shownAccount(const QVariant &v)
{
    if (v.isNull() || v.toString().trimmed().isEmpty())
        return QString::fromUtf8(sim::kVazio);
    return proto::pictures::format(proto::pictures::defaultPicture(proto::pictures::kAccount), v.toString());
}

QVariant previewOf(QSqlDatabase &db, const Job &job, QVariant &fingerprintSlot)
{
    RowWriter w(db, *job.table, false);
    QList<Planned> plan;
    plan.reserve(job.rows.size());
    for (const Intent &in : job.rows)
        plan << w.plan(in);
    const QStringList titles = valueTitles(*job.table);
    static const char *const kOutcomes[] = {sim::kNovo, sim::kAlterado, sim::kSemAlteracao, sim::kRemovido};
    proto::PacketEncoder out(sim::packetFields());
    for (const Planned &p : plan) {
        QStringList changes;
        for (int i = 0; i < titles.size(); ++i) {
            const QVariant before = p.exists ? p.stored.at(i) : QVariant(QMetaType::fromType<QString>());
            if (!sameValue(before, p.intent->now.at(i)) && !(before.isNull() && p.intent->now.at(i).isNull()))
                changes << QStringLiteral("%1: %2 → %3").arg(titles.at(i), shownAccount(before), shownAccount(p.intent->now.at(i)));
        }
        out.addText(p.intent->key.at(0).toString());
        out.addText(p.intent->code);
        out.addText(p.intent->name);
        out.addText(QString::fromUtf8(kOutcomes[int(p.outcome)]));
        out.addText(changes.join(QStringLiteral("; ")));
        out.addText(p.intent->picture);
        out.endRow();
    }
    fingerprintSlot = fingerprint(plan);
    return QVariant::fromValue(out.finish());
}

// The write of a job built inside the transaction; with an expected
// fingerprint, refused unless the plan is still the one previewed.
template <typename Build>
void writeJob(CallContext &ctx, const execucoes::Tool &tool, Build &&build, const QString *expected = nullptr)
{
    execucoes::run(ctx.db, ctx.login, tool, [&](resolver::AuditLog &log) {
        const Job job = build();
        RowWriter w(ctx.db, *job.table, true);
        QList<Planned> plan;
        plan.reserve(job.rows.size());
        for (const Intent &in : job.rows)
            plan << w.plan(in);
        if (expected && fingerprint(plan) != *expected)
            throw ServerError(kStale);
        for (const Planned &p : plan)
            w.apply(p, log);
    });
}

// Product tree codes and names, for the preview's rows.
struct ProductNames {
    explicit ProductNames(QSqlDatabase &db) : m_sql(db) {}
    std::pair<QString, QString> of(const QString &product)
    {
        auto it = m_cache.find(product);
        if (it == m_cache.end()) {
            QSqlQuery &q = m_sql.run(QStringLiteral("SELECT CDARVPROD, NMPRODUTO FROM PRODUTO WHERE CDPRODUTO = ?"), {product});
            it = m_cache.insert(product, q.next() ? std::pair{q.value(0).toString(), q.value(1).toString()}
                                                  : std::pair{product, QString()});
        }
        return *it;
    }

private:
    Prepared m_sql;
    QHash<QString, std::pair<QString, QString>> m_cache;
};

Intent productIntent(ProductNames &names, const QString &branch, const QString &product, QVariantList now)
{
    const auto [code, name] = names.of(product);
    return Intent{{branch, product}, std::move(now), code, name, QStringLiteral("0")};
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
    // Both ends are included, and a first code above the last gives an empty list, not an error.
    // The last level is the highest in the whole table, not in the range. The range is given in
    // tree codes, but the result holds CDPRODUTO, the key of PRODFILI.
    QSqlQuery q = exec(db, QStringLiteral("SELECT CDPRODUTO FROM PRODUTO WHERE CDARVPROD >= ? AND CDARVPROD <= ?"
                                          " AND CDNVPRODUTO = (SELECT MAX(CDNVPRODUTO) FROM PRODUTO) ORDER BY CDARVPROD"),
                       {productCode(first, "inicial"), productCode(last, "final")});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Checks the length only: 20 characters pass, 21 are refused. An empty code passes because it
// means clearing the account.
QString accountArg(const QString &code)
{
    if (code.size() > 20)
        throw ServerError(QStringLiteral("Conta contábil inválida: %1.").arg(code.left(24)));
    return code;
}

} // namespace

// Pads to the four digits that the other functions compare as text: "7" becomes "0007", while ""
// and "12345" are refused. Without the padding, "7" and "0007" would pass for different branches.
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

// Resolves the destination argument to padded codes, never including the origin. origin must
// already be padded by branchCode, or the comparisons would not recognise it.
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
            // Only the format error is reworded into a hint on how to write the list, as for
            // "1,,3" with its empty part. requireBranch stays outside the try so that its message
            // naming the unknown branch reaches the operator.
            code = branchCode(part);
        } catch (const ServerError &) {
            throw ServerError(QStringLiteral("Lista de filiais de destino inválida: use \"T\" ou os códigos separados"
                                             " por vírgula, como 0001,0003."));
        }
        requireBranch(db, code);
        // With origin 0002, the list "1,0001,2,3" gives 0001 and 0003. A list naming only the
        // origin gives no destinations, and the callers then write nothing.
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

// Selects the columns in the order of the catalogue's packet fields, so position i of the result
// is field i of the row. The range is not limited to the last product level, unlike in
// productsInRange.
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

// The origin's rows arrive as the packet of cdsOrigProdFili and go to every
// destination. No rows: nothing to write (an empty job).
Job prodFiliOriDestJob(CallContext &ctx, const QVariantList &args)
{
    // As the call's bytes held it (cells, protocol/packetcells.h): a large
    // origin is not copied into a value per cell.
    const proto::PacketCells packet = packetArg(args.at(2));
    const proto::catalogue::DatasetSpec *dataset = proto::catalogue::find(QStringLiteral("cdsOrigProdFili"));
    QList<int> accountCol;
    for (const QString &name : prodFiliAccounts())
        accountCol << packet.indexOf(name);
    const int branchCol = packet.indexOf(QStringLiteral("CDFILIAL")), productCol = packet.indexOf(QStringLiteral("CDPRODUTO"));
    for (const proto::FieldDesc &f : packet.fields()) {
        const auto *fs = dataset->field(f.name);
        if (!fs || fs->type != f.type)
            throw ServerError(QStringLiteral("Coluna desconhecida em cdsOrigProdFili: %1.").arg(f.name));
    }
    if (branchCol < 0 || productCol < 0 || accountCol.contains(-1))
        throw ServerError(QStringLiteral("Pacote de cdsOrigProdFili incompleto: faltam colunas."));
    QString origin;
    for (qsizetype i = 0; i < packet.rowCount(); ++i) {
        const proto::PacketCells::Cells r = packet.row(i);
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
    Job job{&prodFiliTable(), {}};
    if (packet.rowCount() == 0)
        return job;
    validation::checkPacket(ctx.db, *dataset, packet);
    origin = branchCode(origin);
    const QStringList dest = destinations(ctx.db, all ? QStringLiteral("T") : args.at(0).toString(), origin);
    ProductNames names(ctx.db);
    for (const QString &d : dest)
        for (qsizetype i = 0; i < packet.rowCount(); ++i) {
            const proto::PacketCells::Cells r = packet.row(i);
            QVariantList now;
            for (int c : accountCol)
                now << textOrNull(r.at(c).toString());
            job.rows << productIntent(names, d, r.at(productCol).toString(), now);
        }
    return job;
}

struct Action { const char *letter; bool replicate; };
const Action kActions[] = {{"R", true}, {"A", false}};

// Per account: "R" takes the origin's value, "A" the typed code (empty clears it).
Job alteraContasFilialJob(CallContext &ctx, const QVariantList &args)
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
    Prepared sql(ctx.db);
    QHash<QString, QVariantList> originRows;
    for (const QString &p : products) {
        QSqlQuery &q = sql.run(QStringLiteral("SELECT %1 FROM PRODFILI WHERE CDFILIAL = ? AND CDPRODUTO = ?")
                                   .arg(prodFiliAccounts().join(QStringLiteral(", "))),
                               {origin, p});
        QVariantList values;
        const bool has = q.next();
        for (int i = 0; i < prodFiliAccounts().size(); ++i)
            values << (has ? textOrNull(q.value(i).toString()) : QVariant(QMetaType::fromType<QString>()));
        originRows.insert(p, values);
    }
    Job job{&prodFiliTable(), {}};
    ProductNames names(ctx.db);
    for (const QString &d : dest)
        for (const QString &p : products) {
            QVariantList now;
            for (int i = 0; i < replicate.size(); ++i)
                now << (replicate.at(i) ? originRows.value(p).at(i) : typed.at(i));
            job.rows << productIntent(names, d, p, now);
        }
    return job;
}

// The seven accounts written to the editor's branch for the product range.
Job upDateProdFiliJob(CallContext &ctx, const QVariantList &args)
{
    if (args.at(10).toString().compare(QLatin1String("produto"), Qt::CaseInsensitive) != 0)
        throw ServerError(QStringLiteral("Modo de cadastramento inválido: %1.").arg(args.at(10).toString().left(20)));
    const QString branch = branchCode(args.at(4).toString());
    requireBranch(ctx.db, branch);
    QVariantList now;
    for (int i : {0, 1, 2, 3, 7, 8, 9})
        now << textOrNull(accountArg(args.at(i).toString()));
    Job job{&prodFiliTable(), {}};
    ProductNames names(ctx.db);
    for (const QString &p : productsInRange(ctx.db, args.at(5).toString(), args.at(6).toString()))
        job.rows << productIntent(names, branch, p, now);
    return job;
}

// Tells whether the branch has at least one payable type with a non-blank account; a branch
// without any gives false, not an error.
QVariant getTpContaFil(CallContext &ctx, QVariantList &args)
{
    const QString origin = branchCode(args.at(0).toString());
    return exec(ctx.db, QStringLiteral("SELECT 1 FROM TIPOCTPAGARFIL WHERE CDFILIAL = ? AND CDCONTCTBL IS NOT NULL"
                                       " AND TRIM(CDCONTCTBL) <> ''"),
                {origin}).next();
}

// Every payable type of the destinations takes the origin's account; an
// origin without accounts clears the destinations.
Job cadAutTipoContaJob(CallContext &ctx, const QVariantList &args)
{
    const QString origin = branchCode(args.at(0).toString());
    requireBranch(ctx.db, origin);
    const QStringList dest = destinations(ctx.db, args.at(1).toString(), origin);
    QSqlQuery q = exec(ctx.db, QStringLiteral("SELECT P.CDTPCTPAGAR, F.CDCONTCTBL, P.DSTPCTPAGAR FROM TIPOCTPAGAR P"
                                              " LEFT JOIN TIPOCTPAGARFIL F ON F.CDTPCTPAGAR = P.CDTPCTPAGAR AND F.CDFILIAL = ?"
                                              " ORDER BY P.CDTPCTPAGAR"),
                       {origin});
    struct Type { QString code; QVariant account; QString name; };
    QList<Type> types;
    while (q.next())
        types << Type{q.value(0).toString(), textOrNull(q.value(1).toString()), q.value(2).toString()};
    Job job{&tipoContaTable(), {}};
    for (const QString &d : dest)
        for (const Type &t : types)
            job.rows << Intent{{d, t.code}, {t.account}, t.code, t.name, QString()};
    return job;
}

// A tool's write, its preview (one more argument: the fingerprint's slot) and
// its confirmed write (one more argument: the fingerprint previewed), from one
// job builder.
using Builder = Job (*)(CallContext &, const QVariantList &);

Handler plainWrite(const execucoes::Tool &tool, Builder build)
{
    return [&tool, build](CallContext &ctx, QVariantList &args) {
        writeJob(ctx, tool, [&] { return build(ctx, args); });
        return QVariant();
    };
}

Handler preview(Builder build)
{
    return [build](CallContext &ctx, QVariantList &args) {
        const Job job = build(ctx, args);
        return previewOf(ctx.db, job, args.last());
    };
}

Handler confirmed(const execucoes::Tool &tool, Builder build)
{
    return [&tool, build](CallContext &ctx, QVariantList &args) {
        const QString expected = args.last().toString();
        writeJob(ctx, tool, [&] { return build(ctx, args); }, &expected);
        return QVariant();
    };
}

} // namespace

} // namespace srv::replication

namespace srv {

void registerReplication(Registry &r)
{
    using namespace replication;
    constexpr ArgKind Tx = ArgKind::Text, Ref = ArgKind::TextRef;
    const QList<ArgKind> oriDest{Ref, Ref, ArgKind::Packet};
    QList<ArgKind> altera{Ref, Tx, Tx, Tx};
    for (int i = 0; i < 7; ++i)
        altera << Tx << Tx;
    const QList<ArgKind> upDate{Tx, Tx, Tx, Tx, Ref, Tx, Tx, Tx, Tx, Tx, Ref};
    const QList<ArgKind> tipoConta{Tx, Ref};
    struct BulkWrite {
        const QString &module;
        const char *name;
        QList<ArgKind> args;
        const execucoes::Tool &tool;
        Builder build;
    };
    const BulkWrite writes[] = {
        {kModuleContaAuto, "SetProdFiliOriDest", oriDest, cadastramentoTool(), prodFiliOriDestJob},
        {kModuleContaAuto, "AlteraContasFilial", altera, cadastramentoTool(), alteraContasFilialJob},
        {kModuleContaAuto, "UpDateProdFili", upDate, cadastramentoTool(), upDateProdFiliJob},
        {kModuleParam, "SetCadAutTipoConta", tipoConta, tipoContaTool(), cadAutTipoContaJob},
    };
    r.add({kModuleContaAuto, QStringLiteral("getFilialDestino"), {Tx}, false, getFilialDestino});
    r.add({kModuleContaAuto, QStringLiteral("GetProdFili"), {Tx, Tx, Tx}, false, getOrigProdFili});
    r.add({kModuleParam, QStringLiteral("GetTpContaFil"), {Tx}, false, getTpContaFil});
    for (const BulkWrite &w : writes) {
        const QString name = QString::fromLatin1(w.name);
        r.add({w.module, name, w.args, true, plainWrite(w.tool, w.build)});
        r.add({w.module, QStringLiteral("Simula") + name, w.args + QList<ArgKind>{Ref}, false, preview(w.build)});
        r.add({w.module, QStringLiteral("Confirma") + name, w.args + QList<ArgKind>{Tx}, true, confirmed(w.tool, w.build)});
    }
    // The operator's last run of each tool, and its undo.
    struct Undo {
        const QString &module;
        const char *last, *undo;
        const execucoes::Tool &tool;
    };
    const Undo undos[] = {
        {kModuleContaAuto, "GetUltimaExecucao", "DesfazUltimaExecucao", cadastramentoTool()},
        {kModuleParam, "GetUltimaExecTipoConta", "DesfazCadAutTipoConta", tipoContaTool()},
    };
    for (const Undo &u : undos) {
        const execucoes::Tool *tool = &u.tool;
        r.add({u.module, QString::fromLatin1(u.last), {}, false, [tool](CallContext &ctx, QVariantList &) {
                   return QVariant(execucoes::lastRun(ctx.db, ctx.login, *tool));
               }});
        r.add({u.module, QString::fromLatin1(u.undo), {}, true, [tool](CallContext &ctx, QVariantList &) {
                   return QVariant(execucoes::undoLast(ctx.db, ctx.login, *tool));
               }});
    }
}

} // namespace srv

// GetPendencias: the areas of the worklist as a table. Each area names the
// editor's page under a movement type of the tree, the catalogue dataset whose
// grid titles name its fields, the rows it reads and which of their fields a
// posting needs. Rows the page's rules let go without a value (a type that is
// not posted, a counterpart type nobody has) are left out by the area's
// condition, so they are never listed.

#include "pendencias.h"

#include "database.h"
#include "registry.h"
#include "resolver.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/movements.h"
#include "protocol/pendencias.h"
#include "protocol/pictures.h"

namespace srv::pendencias {

namespace {

namespace cat = proto::catalogue;
namespace pd = proto::pendencias;

enum class Bind { ProductLevels, Branch };

struct Area {
    const char *movement; // root of the tree
    const char *page;     // its child: the page the editor opens
    const char *dataset;  // catalogue dataset naming the fields by their grid titles
    const char *from;     // rows, the parameter table as T
    const char *key;      // SQL: the key the editor locates the record by
    const char *code;     // SQL: the key as the page shows it
    const char *name;     // SQL: the record's name
    QStringList required; // fields of T a posting needs
    const char *when = ""; // SQL: only rows that are posted need them
    QList<Bind> binds = {};
    bool perBranch = false;    // read only for a branch given, its code in CDFILIAL
    const char *picture = "''"; // SQL: how the code is shown (protocol/pendencias.h, Picture)
};

// Rows that a posting of a counterpart type needs: every type some supplier or
// customer has, for every tax.
const char kTaxRows[] = "IMPOSTO I CROSS JOIN (SELECT IDTPIJURFORN AS TP FROM FORNECEDOR UNION"
                        " SELECT IDTPIJURCLIE FROM CLIENTE) P"
                        " LEFT JOIN IMPOSTOTPIJUR T ON T.CDIMPOSTO = I.CDIMPOSTO AND T.IDTPIJURIMPO = P.TP";

const QStringList kProductAccounts = {"CDCTBLENTRPR", "CDCTBLSAIDPR", "CDCTBLPRODPR", "CDCTBLCPROPR",
                                      "CDCTBLAJUSPR", "CDCTBLIMPLPR", "CDCTBLPRACPR"};
const QStringList kBranchProductAccounts = {"CDCTBLENTRPF", "CDCTBLSAIDPF", "CDCTBLPRODPF", "CDCTBLCPROPF",
                                            "CDCTBLPRACPF", "CDCTBLAJUSPF", "CDCTBLIMPLPF"};

const QList<Area> &areas()
{
    static const QList<Area> list = {
        {.movement = "Documentos Fiscais de Entrada", .page = "Tipo de Operação", .dataset = "cdsTipoOper",
         .from = "TIPOOPERAC T", .key = "T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDTIPOOPER",
         .name = "T.NMTIPOOPER", .required = {"CDCONTPROD"},
         // An empty "Contabilizar" is stored as 'S'.
         .when = "T.IDENTRSAIDOP = 'E' AND COALESCE(T.IDCONTABOPER, '') <> 'N'"},
        {.movement = "Documentos Fiscais de Saída", .page = "Tipo de operação", .dataset = "cdsTipoOper",
         .from = "TIPOOPERAC T", .key = "T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDTIPOOPER",
         .name = "T.NMTIPOOPER", .required = {"CDCONTPROD"},
         .when = "T.IDENTRSAIDOP = 'S' AND COALESCE(T.IDCONTABOPER, '') <> 'N'"},
        {.movement = "Documentos Fiscais de Entrada", .page = "Produto", .dataset = "cdsProduto", .from = "PRODUTO T",
         .key = "T.CDPRODUTO", .code = "T.CDARVPROD", .name = "T.NMPRODUTO", .required = kProductAccounts,
         .when = "T.CDNVPRODUTO = ?", .binds = {Bind::ProductLevels}, .picture = "'0'"},
        {.movement = "Documentos Fiscais de Entrada", .page = "Produto", .dataset = "cdsProdFili",
         .from = "PRODFILI T JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO", .key = "T.CDPRODUTO",
         .code = "P.CDARVPROD", .name = "P.NMPRODUTO", .required = kBranchProductAccounts,
         .when = "T.CDFILIAL = ? AND P.CDNVPRODUTO = ?", .binds = {Bind::Branch, Bind::ProductLevels},
         .perBranch = true, .picture = "'0'"},
        {.movement = "Documentos Fiscais de Entrada", .page = "Fornecedor", .dataset = "cdsFornecedor",
         .from = "FORNECEDOR T", .key = "T.NRINSJURFORN", .code = "T.NRINSJURFORN", .name = "T.NMRAZSOCFORN",
         .required = {"CDCONTCTBL"}, .picture = "T.IDTPIJURFORN"},
        {.movement = "Documentos Fiscais de Saída", .page = "Cliente", .dataset = "cdsCliente", .from = "CLIENTE T",
         .key = "T.NRINSJURCLIE", .code = "T.NRINSJURCLIE", .name = "T.NMRAZSOCCLIE", .required = {"CDCONTCTBL"},
         .picture = "T.IDTPIJURCLIE"},
        // The normal set of four accounts; FECP and DIF apply only to some taxes.
        {.movement = "Documentos Fiscais de Saída", .page = "Imposto", .dataset = "cdsPessJuridica", .from = kTaxRows,
         .key = "I.CDIMPOSTO || '|' || P.TP", .code = "I.CDIMPOSTO", .name = "", // counterpart caption added below
         .required = {"CDCCTBATIVIF", "CDCCTBDESPIF", "CDCCTBPASSIF", "CDCCTBDADMIF"}},
        // A type posted at neither moment may have no account (the page's rule).
        {.movement = "Lançamento Contas a Pagar", .page = "Tipo de Conta a Pagar", .dataset = "cdsTpConPag",
         .from = "TIPOCTPAGAR T", .key = "T.CDTPCTPAGAR", .code = "T.CDTPCTPAGAR", .name = "T.DSTPCTPAGAR",
         .required = {"CDCONTCTBL", "CDHISTPADR"}, .when = "(T.IDCTBLCTPAG = 'S' OR T.IDCTBTPCNTBPAG = 'S')"},
        {.movement = "Lançamento Contas a Receber", .page = "Tipo de Conta a Receber", .dataset = "cdsTpContRec",
         .from = "TIPOCTRECEBER T", .key = "T.CDTPCTRECEB", .code = "T.CDTPCTRECEB", .name = "T.DSTPCTRECEB",
         .required = {"CDCONTCTBL", "CDHISTPADR"}, .when = "(T.IDCTBLCTREC = 'S' OR T.IDCTBTPCNTBREC = 'S')"},
        {.movement = "Lançamento em Conta Corrente", .page = "Conta Corrente", .dataset = "cdsContCorrent",
         .from = "CONTCORR T", .key = "T.CDBANCO || '|' || T.CDAGENCIA || '|' || T.CDCONTCORR",
         .code = "T.CDBANCO || ' ' || T.CDAGENCIA || ' ' || T.CDCONTCORR", .name = "COALESCE(T.DSCONTCORR, '')",
         .required = {"CDCONTCTBL"}},
        // An empty "Contabiliza" counts as 'S'; 'N' empties the history.
        {.movement = "Baixa(Pagamento)", .page = "Tipo de Baixa a Pagar", .dataset = "cdsTipoBaixaPag",
         .from = "TIPOBAIXAPAG T", .key = "T.CDTPBAIXAPAG", .code = "T.CDTPBAIXAPAG", .name = "T.NMTPBAIXAPAG",
         .required = {"CDHISTPADR"}, .when = "COALESCE(T.IDCTBLBXPAG, '') NOT LIKE 'N%'"},
        {.movement = "Baixa (Recebimento)", .page = "Tipo de Baixa a Receber", .dataset = "cdsTipoBaixaRec",
         .from = "TIPOBAIXAREC T", .key = "T.CDTPBAIXAREC", .code = "T.CDTPBAIXAREC", .name = "T.NMTPBAIXAREC",
         .required = {"CDHISTPADR"}, .when = "COALESCE(T.IDCTBLBXREC, '') NOT LIKE 'N%'"},
    };
    return list;
}

QString literal(const QString &text) { return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }
QString empty(const QString &column) { return QStringLiteral("COALESCE(TRIM(%1), '') = ''").arg(column); }

// The tax rows' name: the abbreviation and the counterpart type's tab caption.
QString taxName()
{
    QString cases;
    for (const cat::CounterpartType &t : cat::counterpartTypes())
        cases += QStringLiteral(" WHEN %1 THEN %2").arg(literal(t.letter), literal(t.caption));
    return QStringLiteral("I.SGIMPOSTO || ' - ' || CASE P.TP%1 ELSE P.TP END").arg(cases);
}

// The area's SELECT, in the packet's column order. A wrong name in the table
// is a programmer's error: it stops the server at its first worklist.
QString selectOf(const Area &a)
{
    const QString movement = QString::fromUtf8(a.movement), page = QString::fromUtf8(a.page);
    const cat::DatasetSpec *d = cat::find(QString::fromLatin1(a.dataset));
    if (!d || !proto::movementChild(movement, page))
        qFatal("Área de pendências incoerente: %s / %s (%s)", a.movement, a.page, a.dataset);
    QStringList missingParts, anyMissing;
    for (const QString &f : a.required) {
        const cat::FieldSpec *field = d->field(f);
        if (!field || field->label.isEmpty())
            qFatal("Campo sem título na área de pendências %s: %s", a.page, qPrintable(f));
        const QString test = empty(QStringLiteral("T.") + f);
        missingParts << QStringLiteral("CASE WHEN %1 THEN %2 ELSE '' END").arg(test, literal(QStringLiteral(", ") + field->label));
        anyMissing << test;
    }
    const QString name = *a.name ? QString::fromLatin1(a.name) : taxName();
    QStringList where;
    if (*a.when)
        where << QString::fromLatin1(a.when);
    where << QLatin1Char('(') + anyMissing.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    return QStringLiteral("SELECT %1, %2, %3, %4, %5, SUBSTR(%6, 3), %7, %8 FROM %9 WHERE %10 ORDER BY %4, %7")
        .arg(literal(movement), literal(page), a.perBranch ? QStringLiteral("T.CDFILIAL") : QStringLiteral("''"),
             QString::fromLatin1(a.code), name, missingParts.join(QStringLiteral(" || ")), QString::fromLatin1(a.key),
             QString::fromLatin1(a.picture),
             QString::fromUtf8(a.from))
        .arg(where.join(QStringLiteral(" AND ")));
}

QString productLevels()
{
    return QString::number(proto::pictures::levels(proto::pictures::defaultPicture(proto::pictures::kProduct)));
}

} // namespace

QList<AreaQuery> queries(const QString &branch)
{
    static const QStringList selects = [] {
        QStringList s;
        for (const Area &a : areas())
            s << selectOf(a);
        return s;
    }();
    QList<AreaQuery> out;
    for (int i = 0; i < areas().size(); ++i) {
        const Area &a = areas().at(i);
        if (a.perBranch && branch.isEmpty())
            continue;
        AreaQuery q{selects.at(i), {}};
        for (Bind b : a.binds)
            q.values << (b == Bind::Branch ? QVariant(branch) : QVariant(productLevels()));
        out << q;
    }
    return out;
}

proto::EncodedPacket read(QSqlDatabase &db, const QString &branch, const CallContext *streamTo)
{
    if (!branch.isEmpty() && !exec(db, QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"), {branch}).next())
        throw ServerError(QStringLiteral("Filial não cadastrada: %1.").arg(shownText(branch)));
    proto::PacketEncoder out(pd::packetFields());
    if (streamTo)
        streamTo->streamInto(out);
    for (const AreaQuery &q : queries(branch))
        resolver::appendRows(db, q.sql, q.values, out);
    return out.finish();
}

QString csv(const proto::DataPacket &rows)
{
    QList<QStringList> lines;
    for (const proto::Row &r : rows.rows) {
        QStringList cells;
        for (int i : pd::shownColumns()) {
            QString text = r.value(i).toString();
            if (i == pd::Code && !pd::defaultPictureOf(r).isEmpty())
                text = proto::pictures::format(pd::defaultPictureOf(r), text);
            cells << text;
        }
        lines << cells;
    }
    return pd::csv(pd::shownTitles(), lines);
}

} // namespace srv::pendencias

namespace srv {

void registerPendencias(Registry &r)
{
    // Builds every area's query now: a name in the table that the tree or the
    // catalogue does not know stops the server at start, not at a first call.
    pendencias::queries(QString());
    r.add({kModuleParam, QStringLiteral("GetPendencias"), {ArgKind::Text}, false, [](CallContext &ctx, QVariantList &args) {
               return QVariant::fromValue(pendencias::read(ctx.db, args.at(0).toString(), &ctx));
           }});
}

} // namespace srv

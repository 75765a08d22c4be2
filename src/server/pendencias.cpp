// GetPendencias and GetUsoConta: the areas of the worklist as tables. Each
// area names the editor's page under a movement type of the tree, the
// catalogue dataset whose grid titles name its fields, the rows it reads and
// which of their fields a posting needs. Rows the page's rules let go without
// a value (a type that is not posted, a counterpart type nobody has) are left
// out by the area's condition, so they are never listed.
//
// A second table covers every parameter table the editor edits: its stored
// accounts and standard histories, taken from the catalogue, are checked
// against the chart (CONTCTBL, HISTPADR), and the same table answers where an
// account is used.

#include "pendencias.h"

#include "database.h"
#include "registry.h"
#include "resolver.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/movements.h"
#include "protocol/pendencias.h"
#include "protocol/pictures.h"

#include <algorithm>

namespace srv::pendencias {

namespace {

namespace cat = proto::catalogue;
namespace pd = proto::pendencias;

enum class Bind { ProductLevels };

struct Area {
    const char *movement; // root of the tree
    const char *page;     // its child: the page the editor opens
    const char *dataset;  // catalogue dataset naming the fields by their grid titles
    const char *from;     // rows, the parameter table as T
    const char *key;      // SQL: the key the editor locates the record by on the page
    const char *code;     // SQL: the key as the page shows it
    const char *name;     // SQL: the record's name
    QStringList required = {}; // fields of T a posting needs (the worklist of missing values)
    const char *when = ""; // SQL: only rows that are posted need them
    QList<Bind> binds = {};
    bool perBranch = false;    // T.CDFILIAL is the branch: in the worklist only for a branch given
    const char *picture = "''"; // SQL: how the code is shown (protocol/pendencias.h, Picture)
    const char *counterpart = nullptr; // SQL: a tax row's counterpart type, named after the tax
    const char *order = "5"; // SQL: the order of the rows of one record's key (default: by name)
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

const char kEntrada[] = "Documentos Fiscais de Entrada";
const char kSaida[] = "Documentos Fiscais de Saída";

// The global record's default accounts; a company's or a branch's may stay
// empty (the global one serves), so only their stored values are checked.
const char kGlobalName[] = "'Padrão'";

const QList<Area> &areas()
{
    static const QList<Area> list = {
        {.movement = kEntrada, .page = "Padrão", .dataset = "cdsParamCtbl", .from = "PARAMCTBL T",
         .key = "T.NRPARAMCTBL", .code = "''", .name = kGlobalName,
         .required = {"CDCONTFORN", "CDCONTCLIE", "CDCONTDIFE", "CDCTBLPERDPA", "CDCONTDITSA", "CDCONTDITEN"}},
        {.movement = kEntrada, .page = "Tipo de Operação", .dataset = "cdsTipoOper",
         .from = "TIPOOPERAC T", .key = "T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDTIPOOPER",
         .name = "T.NMTIPOOPER", .required = {"CDCONTPROD"},
         // An empty "Contabilizar" is stored as 'S'.
         .when = "T.IDENTRSAIDOP = 'E' AND COALESCE(T.IDCONTABOPER, '') <> 'N'"},
        {.movement = kSaida, .page = "Tipo de operação", .dataset = "cdsTipoOper",
         .from = "TIPOOPERAC T", .key = "T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDTIPOOPER",
         .name = "T.NMTIPOOPER", .required = {"CDCONTPROD"},
         .when = "T.IDENTRSAIDOP = 'S' AND COALESCE(T.IDCONTABOPER, '') <> 'N'"},
        {.movement = kEntrada, .page = "Produto", .dataset = "cdsProduto", .from = "PRODUTO T",
         .key = "T.CDPRODUTO", .code = "T.CDARVPROD", .name = "T.NMPRODUTO", .required = kProductAccounts,
         .when = "T.CDNVPRODUTO = ?", .binds = {Bind::ProductLevels}, .picture = "'0'"},
        {.movement = kEntrada, .page = "Produto", .dataset = "cdsProdFili",
         .from = "PRODFILI T JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO", .key = "T.CDPRODUTO",
         .code = "P.CDARVPROD", .name = "P.NMPRODUTO", .required = kBranchProductAccounts,
         .when = "P.CDNVPRODUTO = ?", .binds = {Bind::ProductLevels}, .perBranch = true, .picture = "'0'"},
        {.movement = kEntrada, .page = "Fornecedor", .dataset = "cdsFornecedor",
         .from = "FORNECEDOR T", .key = "T.NRINSJURFORN", .code = "T.NRINSJURFORN", .name = "T.NMRAZSOCFORN",
         .required = {"CDCONTCTBL"}, .picture = "T.IDTPIJURFORN"},
        {.movement = kSaida, .page = "Cliente", .dataset = "cdsCliente", .from = "CLIENTE T",
         .key = "T.NRINSJURCLIE", .code = "T.NRINSJURCLIE", .name = "T.NMRAZSOCCLIE", .required = {"CDCONTCTBL"},
         .picture = "T.IDTPIJURCLIE"},
        // The normal set of four accounts; FECP and DIF apply only to some taxes.
        {.movement = kSaida, .page = "Imposto", .dataset = "cdsPessJuridica", .from = kTaxRows,
         .key = "I.CDIMPOSTO || '|' || P.TP", .code = "I.CDIMPOSTO", .name = "",
         .required = {"CDCCTBATIVIF", "CDCCTBDESPIF", "CDCCTBPASSIF", "CDCCTBDADMIF"}, .counterpart = "P.TP"},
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

// Every stored parameter table of the editor, for the checks of its stored
// accounts and histories against the chart, and for where an account is used.
// Rows of a table the page shows beside its main grid name the page's main
// record in their key (the editor locates that one) and the rest in their name.
const QList<Area> &referenceAreas()
{
    static const QList<Area> list = {
        {.movement = kEntrada, .page = "Padrão", .dataset = "cdsParamCtbl", .from = "PARAMCTBL T",
         .key = "T.NRPARAMCTBL", .code = "''", .name = kGlobalName},
        {.movement = kEntrada, .page = "Padrão", .dataset = "cdsParamEmpresa",
         .from = "PARAMEMPRESA T LEFT JOIN EMPRESA E ON E.CDEMPRESA = T.CDEMPRESA", .key = "'1'", .code = "T.CDEMPRESA",
         .name = "'Padrão por Empresa: ' || COALESCE(E.NMEMPRESA, '')"},
        {.movement = kEntrada, .page = "Padrão", .dataset = "cdsParamFilial",
         .from = "PARAMFILIAL T LEFT JOIN FILIAL F ON F.CDFILIAL = T.CDFILIAL", .key = "'1'", .code = "T.CDFILIAL",
         .name = "'Padrão por Filial: ' || COALESCE(F.NMFILIAL, '')"},
        {.movement = kEntrada, .page = "Tipo de Operação", .dataset = "cdsTipoOper", .from = "TIPOOPERAC T",
         .key = "T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDTIPOOPER", .name = "T.NMTIPOOPER",
         .when = "T.IDENTRSAIDOP = 'E'"},
        {.movement = kEntrada, .page = "Tipo de Operação", .dataset = "cdsCtbPrdTpOper",
         .from = "CTBPRDTPOPER T JOIN TIPOOPERAC O ON O.IDENTRSAIDOP = T.IDENTRSAIDOP AND O.CDTIPOOPER = T.CDTIPOOPER"
                 " JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO",
         .key = "T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDTIPOOPER",
         .name = "O.NMTIPOOPER || ' / Produto ' || P.CDARVPROD || ' ' || P.NMPRODUTO", .when = "T.IDENTRSAIDOP = 'E'"},
        {.movement = kSaida, .page = "Tipo de operação", .dataset = "cdsTipoOper", .from = "TIPOOPERAC T",
         .key = "T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDTIPOOPER", .name = "T.NMTIPOOPER",
         .when = "T.IDENTRSAIDOP = 'S'"},
        {.movement = kSaida, .page = "Tipo de operação", .dataset = "cdsCtbPrdTpOper",
         .from = "CTBPRDTPOPER T JOIN TIPOOPERAC O ON O.IDENTRSAIDOP = T.IDENTRSAIDOP AND O.CDTIPOOPER = T.CDTIPOOPER"
                 " JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO",
         .key = "T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDTIPOOPER",
         .name = "O.NMTIPOOPER || ' / Produto ' || P.CDARVPROD || ' ' || P.NMPRODUTO", .when = "T.IDENTRSAIDOP = 'S'"},
        {.movement = kEntrada, .page = "Produto", .dataset = "cdsProduto", .from = "PRODUTO T", .key = "T.CDPRODUTO",
         .code = "T.CDARVPROD", .name = "T.NMPRODUTO", .when = "T.CDNVPRODUTO = ?", .binds = {Bind::ProductLevels},
         .picture = "'0'"},
        {.movement = kEntrada, .page = "Produto", .dataset = "cdsProdFili",
         .from = "PRODFILI T JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO", .key = "T.CDPRODUTO",
         .code = "P.CDARVPROD", .name = "P.NMPRODUTO", .perBranch = true, .picture = "'0'"},
        {.movement = kEntrada, .page = "Filial", .dataset = "cdsFilialCtbl", .from = "FILIAL T", .key = "T.CDFILIAL",
         .code = "T.CDFILIAL", .name = "T.NMFILIAL"},
        {.movement = kEntrada, .page = "Fornecedor", .dataset = "cdsFornecedor", .from = "FORNECEDOR T",
         .key = "T.NRINSJURFORN", .code = "T.NRINSJURFORN", .name = "T.NMRAZSOCFORN", .picture = "T.IDTPIJURFORN"},
        {.movement = kEntrada, .page = "Encargo", .dataset = "cdsEncargo", .from = "ENCARGO T", .key = "T.CDENCARGO",
         .code = "T.CDENCARGO", .name = "T.NMENCARGO"},
        {.movement = kSaida, .page = "Cliente", .dataset = "cdsCliente", .from = "CLIENTE T", .key = "T.NRINSJURCLIE",
         .code = "T.NRINSJURCLIE", .name = "T.NMRAZSOCCLIE", .picture = "T.IDTPIJURCLIE"},
        {.movement = kSaida, .page = "Imposto", .dataset = "cdsImposto", .from = "IMPOSTO T", .key = "T.CDIMPOSTO",
         .code = "T.CDIMPOSTO", .name = "T.SGIMPOSTO"},
        {.movement = kSaida, .page = "Imposto", .dataset = "cdsPessJuridica",
         .from = "IMPOSTOTPIJUR T JOIN IMPOSTO I ON I.CDIMPOSTO = T.CDIMPOSTO", .key = "T.CDIMPOSTO || '|' || T.IDTPIJURIMPO",
         .code = "T.CDIMPOSTO", .name = "", .counterpart = "T.IDTPIJURIMPO"},
        {.movement = kSaida, .page = "Imposto", .dataset = "cdsImpTipoOper",
         .from = "IMPTIPOOPER T JOIN IMPOSTO I ON I.CDIMPOSTO = T.CDIMPOSTO", .key = "T.CDIMPOSTO", .code = "T.CDIMPOSTO",
         .name = "I.SGIMPOSTO || ' / Tipo de Operação ' || T.IDENTRSAIDOP || ' ' || T.CDTIPOOPER"},
        {.movement = kSaida, .page = "Imposto", .dataset = "cdsImpFil",
         // The branch's rows are read by direction and operation type: the key names both.
         .from = "IMPFILIAL T JOIN IMPOSTO I ON I.CDIMPOSTO = T.CDIMPOSTO",
         .key = "T.CDIMPOSTO || '|' || T.IDENTRSAIDOP || '|' || T.CDTIPOOPER", .code = "T.CDIMPOSTO",
         .name = "I.SGIMPOSTO || ' / Tipo de Operação ' || T.IDENTRSAIDOP || ' ' || T.CDTIPOOPER", .perBranch = true},
        {.movement = kSaida, .page = "Imposto", .dataset = "cdsImpAliqContab",
         .from = "IMPALIQCONTAB T JOIN IMPOSTO I ON I.CDIMPOSTO = T.CDIMPOSTO", .key = "T.CDIMPOSTO", .code = "T.CDIMPOSTO",
         // The rate as the page shows it: "12" or "12,5" on both engines.
         .name = "I.SGIMPOSTO || ' / Alíquota ' || REPLACE(CASE WHEN T.VRALIQUOTA = CAST(T.VRALIQUOTA AS INTEGER)"
                 " THEN CAST(CAST(T.VRALIQUOTA AS INTEGER) AS VARCHAR(20)) ELSE CAST(T.VRALIQUOTA AS VARCHAR(20)) END, '.', ',') || '%'",
         .order = "T.VRALIQUOTA"},
        {.movement = "Retirada de Estoque", .page = "Tipo de Retirada", .dataset = "cdsTipoReti", .from = "TIPORETI T",
         .key = "T.CDTIPORETI", .code = "T.CDTIPORETI", .name = "T.NMTIPORETI"},
        {.movement = "Retirada de Estoque", .page = "Estoque", .dataset = "cdsParamEstoque", .from = "PARAMESTOQUE T",
         .key = "''", .code = "''", .name = "'Estoque'"},
        {.movement = "Lançamento Contas a Pagar", .page = "Tipo de Conta a Pagar", .dataset = "cdsTpConPag",
         .from = "TIPOCTPAGAR T", .key = "T.CDTPCTPAGAR", .code = "T.CDTPCTPAGAR", .name = "T.DSTPCTPAGAR"},
        {.movement = "Lançamento Contas a Pagar", .page = "Tipo de Conta a Pagar", .dataset = "cdsTpConPagFil",
         .from = "TIPOCTPAGARFIL T JOIN TIPOCTPAGAR P ON P.CDTPCTPAGAR = T.CDTPCTPAGAR", .key = "T.CDTPCTPAGAR",
         .code = "T.CDTPCTPAGAR", .name = "P.DSTPCTPAGAR", .perBranch = true},
        {.movement = "Lançamento Contas a Pagar", .page = "Tipo de Ajuste de Conta a Pagar", .dataset = "cdsTpAjustContPag",
         .from = "TIPOAJPAGAR T", .key = "T.CDAJUCTPAG", .code = "T.CDAJUCTPAG", .name = "T.DSAJUCTPAG"},
        {.movement = "Lançamento Contas a Receber", .page = "Tipo de Conta a Receber", .dataset = "cdsTpContRec",
         .from = "TIPOCTRECEBER T", .key = "T.CDTPCTRECEB", .code = "T.CDTPCTRECEB", .name = "T.DSTPCTRECEB"},
        {.movement = "Lançamento Contas a Receber", .page = "Tipo de Ajuste de Conta a Receber",
         .dataset = "cdsTpAjustContRec", .from = "TIPOAJRECEBER T", .key = "T.CDAJUCTREC", .code = "T.CDAJUCTREC",
         .name = "T.DSAJUCTREC"},
        {.movement = "Lançamento em Conta Corrente", .page = "Tipo de Crédito Bancário", .dataset = "cdsTpCredBanc",
         .from = "TPCREDBANC T", .key = "T.CDTPCREDBANC", .code = "T.CDTPCREDBANC", .name = "T.DSTPCREDBANC"},
        {.movement = "Lançamento em Conta Corrente", .page = "Tipo de Débito Bancário", .dataset = "cdsTpDebBanc",
         .from = "TPDEBIBANC T", .key = "T.CDTPDEBIBANC", .code = "T.CDTPDEBIBANC", .name = "T.DSTPDEBIBANC"},
        {.movement = "Lançamento em Conta Corrente", .page = "Conta Corrente", .dataset = "cdsContCorrent",
         .from = "CONTCORR T", .key = "T.CDBANCO || '|' || T.CDAGENCIA || '|' || T.CDCONTCORR",
         .code = "T.CDBANCO || ' ' || T.CDAGENCIA || ' ' || T.CDCONTCORR", .name = "COALESCE(T.DSCONTCORR, '')"},
        {.movement = "Baixa(Pagamento)", .page = "Tipo de Baixa a Pagar", .dataset = "cdsTipoBaixaPag",
         .from = "TIPOBAIXAPAG T", .key = "T.CDTPBAIXAPAG", .code = "T.CDTPBAIXAPAG", .name = "T.NMTPBAIXAPAG"},
        {.movement = "Baixa (Recebimento)", .page = "Tipo de Baixa a Receber", .dataset = "cdsTipoBaixaRec",
         .from = "TIPOBAIXAREC T", .key = "T.CDTPBAIXAREC", .code = "T.CDTPBAIXAREC", .name = "T.NMTPBAIXAREC"},
    };
    return list;
}

// Titles of the stored fields the page shows without a grid title or label.
struct ShownTitle {
    const char *field;
    const char *title;
};
const ShownTitle kShownTitles[] = {
    {"CDHISTPADRETEST", "Histórico Retiradas"},
    {"CDHISTPADRETPRO", "Histórico Retiradas para Produção"},
    {"CDHISTPADSAIEST", "Histórico Saídas"},
    {"CDHISTPADRAJIMP", "Histórico Ajustes e Implantações"},
    {"CDHISTPADRGGF", "Histórico Rateio GGF"},
    {"CDHISTPADRTRANSGGF", "Histórico Transf.GGF"},
};

QString titleOf(const cat::FieldSpec &f)
{
    for (const ShownTitle &t : kShownTitles)
        if (f.name == QLatin1String(t.field))
            return QString::fromUtf8(t.title);
    return !f.label.trimmed().isEmpty() ? f.label.trimmed() : f.gridTitle;
}

enum class Ref { Account, History };

// The stored fields of a reference kind: the accounts the page edits through
// the account picture, the standard-history codes.
QList<const cat::FieldSpec *> referenceFields(const cat::DatasetSpec &d, Ref kind)
{
    QList<const cat::FieldSpec *> out;
    for (const cat::FieldSpec &f : d.fields) {
        if (!f.has(cat::Param))
            continue;
        const bool account = f.has(cat::AccountMask), history = f.name.startsWith(QLatin1String("CDHISTPAD"));
        if (kind == Ref::Account ? account : history)
            out << &f;
    }
    return out;
}

QString levelsText(int pictureType)
{
    return QString::number(proto::pictures::levels(proto::pictures::defaultPicture(pictureType)));
}

// A fault of stored references: its text and the test of one column (%1),
// an SQL condition over constants only.
struct Fault {
    const char *text;
    Ref kind;
    QString test;
};

// The chart's codes are NOT NULL keys, so NOT IN has no null to trip on. An
// uncorrelated IN is evaluated once per query (a set both engines probe per
// value); a correlated EXISTS per column is a subquery run for every row and
// field, which over a hundred thousand products was most of the read.
const QList<Fault> &faults()
{
    static const QList<Fault> list = {
        {pd::kContaInexistente, Ref::Account,
         QStringLiteral("COALESCE(TRIM(%1), '') <> '' AND TRIM(%1) NOT IN (SELECT CDCONTCTBL FROM CONTCTBL)")},
        {pd::kContaNaoUltimoNivel, Ref::Account,
         QStringLiteral("TRIM(%1) IN (SELECT CDCONTCTBL FROM CONTCTBL WHERE CDNVCONTCTBL <> '%2')")
             .arg(QStringLiteral("%1"), levelsText(proto::pictures::kAccount))},
        {pd::kHistoricoInexistente, Ref::History,
         QStringLiteral("COALESCE(TRIM(%1), '') <> '' AND TRIM(%1) NOT IN (SELECT CDHISTPADR FROM HISTPADR)")},
    };
    return list;
}

QString literal(const QString &text) { return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''); }
QString empty(const QString &column) { return QStringLiteral("COALESCE(TRIM(%1), '') = ''").arg(column); }

// The tax rows' name: the abbreviation and the counterpart type's tab caption.
QString taxName(const QString &type)
{
    QString cases;
    for (const cat::CounterpartType &t : cat::counterpartTypes())
        cases += QStringLiteral(" WHEN %1 THEN %2").arg(literal(t.letter), literal(t.caption));
    return QStringLiteral("I.SGIMPOSTO || ' - ' || CASE %1%2 ELSE %1 END").arg(type, cases);
}

const cat::DatasetSpec &datasetOf(const Area &a)
{
    const cat::DatasetSpec *d = cat::find(QString::fromLatin1(a.dataset));
    if (!d || !proto::movementChild(QString::fromUtf8(a.movement), QString::fromUtf8(a.page)))
        qFatal("Área de pendências incoerente: %s / %s (%s)", a.movement, a.page, a.dataset);
    return *d;
}

// One query of an area: the rows for which `test` (an SQL condition, %1 the
// column) holds in any of fields, with the titles of those fields, in the
// packet's column order. A wrong name in the tables is a programmer's error:
// it stops the server at its start.
QString select(const Area &a, const QString &reason, const QList<const cat::FieldSpec *> &fields, const QString &test,
               bool branchBound)
{
    QStringList parts, any;
    for (const cat::FieldSpec *f : fields) {
        const QString title = titleOf(*f);
        if (title.isEmpty())
            qFatal("Campo sem título na área de pendências %s: %s", a.page, qPrintable(f->name));
        const QString t = test.arg(QStringLiteral("T.") + f->name);
        parts << QStringLiteral("CASE WHEN %1 THEN %2 ELSE '' END").arg(t, literal(QStringLiteral(", ") + title));
        any << t;
    }
    const QString name = a.counterpart ? taxName(QString::fromLatin1(a.counterpart)) : QString::fromUtf8(a.name);
    QStringList where;
    if (a.perBranch && branchBound)
        where << QStringLiteral("T.CDFILIAL = ?");
    if (*a.when)
        where << QString::fromLatin1(a.when);
    where << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    // Rows by branch, code, key, name. A branch that is the same on every row
    // (none, or the one bound) is left out of the ORDER BY: a constant term
    // there keeps SQLite from reading the rows in the order of an index on
    // the code (the products' tree code), and sorting a hundred thousand
    // rows instead.
    const bool branchVaries = a.perBranch && !branchBound;
    return QStringLiteral("SELECT %1, %2, %3, %4, %5, %6, SUBSTR(%7, 3), %8, %9 FROM %10 WHERE %11 ORDER BY %12")
        .arg(literal(QString::fromUtf8(a.movement)), literal(QString::fromUtf8(a.page)),
             a.perBranch ? QStringLiteral("T.CDFILIAL") : QStringLiteral("''"), QString::fromUtf8(a.code), name,
             literal(reason), parts.join(QStringLiteral(" || ")), QString::fromUtf8(a.key), QString::fromUtf8(a.picture))
        .arg(QString::fromUtf8(a.from), where.join(QStringLiteral(" AND ")),
             (branchVaries ? QStringLiteral("3, 4, 8, ") : QStringLiteral("4, 8, ")) + QString::fromLatin1(a.order));
}

QString productLevels() { return levelsText(proto::pictures::kProduct); }

// A query with the group of rows it belongs to: the area's title, per branch or not.
struct Query {
    QString group;
    const Area *area;
    QString sql;
};

QString groupOf(const Area &a)
{
    return QString::fromUtf8(a.movement) + QLatin1Char('/') + QString::fromUtf8(a.page) + (a.perBranch ? QStringLiteral("/F") : QString());
}

// A group's queries together, the groups in the order of their first query:
// the window shows one group per run of rows.
QList<Query> grouped(QList<Query> all)
{
    QStringList order;
    for (const Query &q : all)
        if (!order.contains(q.group))
            order << q.group;
    std::stable_sort(all.begin(), all.end(),
                     [&](const Query &x, const Query &y) { return order.indexOf(x.group) < order.indexOf(y.group); });
    return all;
}

// Every query of the worklist: the missing values, then the faults of the
// stored references, grouped.
const QList<Query> &worklistQueries()
{
    static const QList<Query> list = [] {
        QList<Query> all;
        for (const Area &a : areas()) {
            const cat::DatasetSpec &d = datasetOf(a);
            QList<const cat::FieldSpec *> fields;
            for (const QString &f : a.required) {
                const cat::FieldSpec *field = d.field(f);
                if (!field)
                    qFatal("Campo desconhecido na área de pendências %s: %s", a.page, qPrintable(f));
                fields << field;
            }
            all << Query{groupOf(a), &a, select(a, QString::fromUtf8(pd::kSemValor), fields, empty(QStringLiteral("%1")), true)};
        }
        for (const Area &a : referenceAreas())
            for (const Fault &f : faults()) {
                const QList<const cat::FieldSpec *> fields = referenceFields(datasetOf(a), f.kind);
                if (!fields.isEmpty())
                    all << Query{groupOf(a), &a, select(a, QString::fromUtf8(f.text), fields, f.test, true)};
            }
        return grouped(all);
    }();
    return list;
}

// Where an account is used: per reference area, the rows holding it in any account field.
const QList<Query> &usageQueries()
{
    static const QList<Query> list = [] {
        QList<Query> all;
        for (const Area &a : referenceAreas()) {
            const QList<const cat::FieldSpec *> fields = referenceFields(datasetOf(a), Ref::Account);
            if (!fields.isEmpty())
                all << Query{groupOf(a), &a, select(a, QString(), fields, QStringLiteral("%1 = ?"), false)};
        }
        return grouped(all);
    }();
    return list;
}

QVariantList bindsOf(const Area &a)
{
    QVariantList out;
    for (Bind b : a.binds)
        if (b == Bind::ProductLevels)
            out << QVariant(productLevels());
    return out;
}

} // namespace

QList<AreaQuery> queries(const QString &branch)
{
    QList<AreaQuery> out;
    for (const Query &q : worklistQueries()) {
        if (q.area->perBranch && branch.isEmpty())
            continue;
        AreaQuery a{q.sql, {}};
        if (q.area->perBranch)
            a.values << branch;
        a.values << bindsOf(*q.area);
        out << a;
    }
    return out;
}

QList<AreaQuery> usageQueries(const QString &account)
{
    QList<AreaQuery> out;
    for (const Query &q : usageQueries()) {
        // The account once per field in the list of fields, the area's own
        // values, then once per field in the condition.
        const int fields = int(q.sql.count(QLatin1Char('?')) - q.area->binds.size()) / 2;
        AreaQuery a{q.sql, {}};
        for (int i = 0; i < fields; ++i)
            a.values << account;
        a.values << bindsOf(*q.area);
        for (int i = 0; i < fields; ++i)
            a.values << account;
        out << a;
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

proto::EncodedPacket usage(QSqlDatabase &db, const QString &account, const CallContext *streamTo)
{
    const QString code = account.trimmed();
    if (code.isEmpty())
        throw ServerError(QStringLiteral("Conta contábil deve ser informada."));
    if (code.size() > 20)
        throw ServerError(QStringLiteral("Conta contábil inválida: %1.").arg(shownText(code.left(24))));
    proto::PacketEncoder out(pd::packetFields());
    if (streamTo)
        streamTo->streamInto(out);
    for (const AreaQuery &q : usageQueries(code))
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
    pendencias::usageQueries(QString());
    r.add({kModuleParam, QStringLiteral("GetPendencias"), {ArgKind::Text}, false, [](CallContext &ctx, QVariantList &args) {
               return QVariant::fromValue(pendencias::read(ctx.db, args.at(0).toString(), &ctx));
           }});
    r.add({kModuleParam, QStringLiteral("GetUsoConta"), {ArgKind::Text}, false, [](CallContext &ctx, QVariantList &args) {
               return QVariant::fromValue(pendencias::usage(ctx.db, args.at(0).toString(), &ctx));
           }});
}

} // namespace srv

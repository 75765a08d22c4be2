#include "schema.h"

#include "audit.h"
#include "database.h"
#include "registry.h"
#include "resolver.h"

#include "protocol/catalogue.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlRecord>


namespace srv::schema {

namespace {

// "NAME:size" -> "NAME VARCHAR(size)"; "NAME:D" -> a date-time; "NAME:F" -> a number.
QString columns(std::initializer_list<const char *> cols)
{
    // The result is a fragment for the inside of a CREATE TABLE, so it has no leading or trailing
    // comma: {"CDHISTPADR:4", "IDCONTABCMV:1"} gives "CDHISTPADR VARCHAR(4), IDCONTABCMV
    // VARCHAR(1)". No NOT NULL or default is added, so these columns accept null.
    QStringList out;
    for (const char *c : cols) {
        // Each entry needs its colon, because the part after it is read with at(1), which requires
        // the element to exist.
        const QStringList p = QString::fromLatin1(c).split(QLatin1Char(':'));
        // F and D give the same column type, since a date-time is stored as a number of days;
        // anything else is taken as a VARCHAR length and goes into the SQL unchecked.
        const QString type = p.at(1) == QLatin1String("F") || p.at(1) == QLatin1String("D")
                                 ? QStringLiteral("DOUBLE PRECISION")
                                 : QStringLiteral("VARCHAR(%1)").arg(p.at(1));
        out << p.at(0) + QLatin1Char(' ') + type;
    }
    return out.join(QStringLiteral(", "));
}

// Gives one ALTER TABLE per column, because SQLite adds a single column per statement. The new
// columns are nullable, so tables that already hold rows can take them and the old rows read as
// null.
QStringList addColumns(const char *table, std::initializer_list<const char *> cols)
{
    QStringList out;
    // Splitting the joined text again works because no type made by columns() contains a comma
    // followed by a space. A type written like NUMERIC(10, 2) would be cut in two here.
    for (const QString &c : columns(cols).split(QStringLiteral(", ")))
        out << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(QString::fromLatin1(table), c);
    return out;
}

// The ten accounts of a tax row, normal, FECP and DIF sets.
QString taxAccounts(const char *a, const char *b, const char *c, const char *d, const char *af, const char *bf,
                    const char *cf, const char *ad, const char *bd, const char *cd)
{
    // The caller's order becomes the column order in the table. The text fills the %1 of a CREATE
    // TABLE that supplies the commas around it, so it must not begin or end with one.
    QStringList out;
    for (const char *n : {a, b, c, d, af, bf, cf, ad, bd, cd})
        out << QString::fromLatin1(n) + QStringLiteral(" VARCHAR(20)");
    return out.join(QStringLiteral(", "));
}

// Returns the statements of migration 2 in the order they must run. The tables altered or
// referenced here come from migration 1, so this list cannot run on an empty database.
QStringList version2()
{
    QStringList s;
    // These tables may already hold rows by now, which is why they are extended in place and not
    // created anew.
    s << addColumns("PRODUTO", {"CDCTBLENTRPR:20", "CDCTBLSAIDPR:20", "CDCTBLPRODPR:20", "CDCTBLCPROPR:20",
                                "CDCTBLAJUSPR:20", "CDCTBLIMPLPR:20", "CDCTBLPRACPR:20", "CDHISTPADR:4"})
      << addColumns("TIPOOPERAC", {"CDCONTFORCLI:20", "CDCONTPROD:20", "IDCONTABOPER:1", "IDORIGDESTOP:1",
                                   "IDTPOPVENDA:1", "IDDTCONTAB:1", "CDHISTPADR:4", "CDREFLOTECTBTO:20",
                                   "CDCTBLTPOPERCMV:20", "IDNFESTCANC:1"})
      << addColumns("IMPOSTO", {"CDCCTBLATIVDEST:20", "CDCCTBLDESPDEST:20", "CDCCTBLPASSDEST:20", "CDCCTBLATIV:20",
                                "CDCCTBLDESP:20", "CDCCTBLPASS:20", "CDCCTBLDADM:20", "CDCCTBLATIVFECP:20",
                                "CDCCTBLDESPFECP:20", "CDCCTBLPASSFECP:20"})
      << addColumns("ENCARGO", {"CDCTBLENTREN:20", "CDCTBLSAIDEN:20"})
      << addColumns("TIPOCTPAGAR", {"CDCONTCTBL:20", "CDREFLOTECTBTP:20", "IDCTBLCTPAG:1", "IDCTBTPCNTBPAG:1",
                                    "CDHISTPADR:4", "IDCTBTIPOOPERBX:1"})
      << addColumns("TIPOCTRECEBER", {"CDCONTCTBLCNC:20", "CDCONTCTBL:20", "CDCONTCTBLRENEGO:20", "CDREFLOTECTBTR:20",
                                      "CDHISTPADR:4", "IDCTBLCTREC:1", "IDCTBTPCNTBREC:1", "IDCTBTIPOOPERBX:1"})
      << addColumns("CONTCORR", {"CDREDUCONT:3", "CDCONTCTBL:20", "CDPICTCONT:20"});
    // The customer name is as long as the client's field.
    s << QStringLiteral("{PG}ALTER TABLE CLIENTE ALTER COLUMN NMRAZSOCCLIE TYPE VARCHAR(50)")
      << QStringLiteral("{SQLITE}CREATE TABLE CLIENTE_V2 (NRINSJURCLIE VARCHAR(20) NOT NULL PRIMARY KEY,"
                        " NMRAZSOCCLIE VARCHAR(50) NOT NULL, IDTPIJURCLIE VARCHAR(1) NOT NULL, CDCONTCTBL VARCHAR(20))")
      << QStringLiteral("{SQLITE}INSERT INTO CLIENTE_V2 (NRINSJURCLIE, NMRAZSOCCLIE, IDTPIJURCLIE, CDCONTCTBL)"
                        " SELECT NRINSJURCLIE, NMRAZSOCCLIE, IDTPIJURCLIE, CDCONTCTBL FROM CLIENTE")
      << QStringLiteral("{SQLITE}DROP TABLE CLIENTE")
      << QStringLiteral("{SQLITE}ALTER TABLE CLIENTE_V2 RENAME TO CLIENTE");
    // The %1 in these statements stands for a list of account columns, and each arg() belongs to
    // the literal just before it, not to the whole chain. The composite primary keys allow one row
    // per combination, such as one per branch and product in PRODFILI, and the references refuse a
    // row whose parent is absent where the engine enforces foreign keys. In IMPALIQCONTAB a rate
    // of 0 is refused and 100 is accepted. PARAMESTOQUE can hold one row at most, because its
    // primary key may only be '1'.
    s << QStringLiteral("CREATE INDEX IX_CONTCTBL_TIPO ON CONTCTBL (IDTIPOCONT, CDCONTCTBL)")
      << QStringLiteral("CREATE TABLE PRODFILI (CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                        " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO), %1,"
                        " PRIMARY KEY (CDFILIAL, CDPRODUTO))")
             .arg(columns({"CDCTBLENTRPF:20", "CDCTBLSAIDPF:20", "CDCTBLPRODPF:20", "CDCTBLCPROPF:20",
                           "CDCTBLPRACPF:20", "CDCTBLAJUSPF:20", "CDCTBLIMPLPF:20"}))
      << QStringLiteral("CREATE TABLE CTBPRDTPOPER (IDENTRSAIDOP VARCHAR(1) NOT NULL, CDTIPOOPER VARCHAR(2) NOT NULL,"
                        " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
                        " CDCTBLPRODTO VARCHAR(20), CDCTBPRTPOPECMV VARCHAR(20),"
                        " PRIMARY KEY (IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO),"
                        " FOREIGN KEY (IDENTRSAIDOP, CDTIPOOPER) REFERENCES TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER))")
      << QStringLiteral("CREATE TABLE IMPOSTOTPIJUR (CDIMPOSTO VARCHAR(2) NOT NULL REFERENCES IMPOSTO (CDIMPOSTO),"
                        " IDTPIJURIMPO VARCHAR(1) NOT NULL CHECK (IDTPIJURIMPO IN ('J', 'F', 'I', 'O')), %1,"
                        " PRIMARY KEY (CDIMPOSTO, IDTPIJURIMPO))")
             .arg(taxAccounts("CDCCTBATIVIF", "CDCCTBDESPIF", "CDCCTBPASSIF", "CDCCTBDADMIF", "CDCCTBATIVIFFECP",
                              "CDCCTBDESPIFFECP", "CDCCTBPASSIFFECP", "CDCCTBATIVIFDEST", "CDCCTBDESPIFDEST",
                              "CDCCTBPASSIFDEST"))
      << QStringLiteral("CREATE TABLE IMPTIPOOPER (IDENTRSAIDOP VARCHAR(1) NOT NULL, CDTIPOOPER VARCHAR(2) NOT NULL,"
                        " CDIMPOSTO VARCHAR(2) NOT NULL REFERENCES IMPOSTO (CDIMPOSTO), %1,"
                        " PRIMARY KEY (IDENTRSAIDOP, CDTIPOOPER, CDIMPOSTO),"
                        " FOREIGN KEY (IDENTRSAIDOP, CDTIPOOPER) REFERENCES TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER))")
             .arg(taxAccounts("CDCCTBATIVTO", "CDCCTBDESPTO", "CDCCTBPASSTO", "CDCCTBDADMTO", "CDCCTBATIVTOFECP",
                              "CDCCTBDESPTOFECP", "CDCCTBPASSTOFECP", "CDCCTBATIVTODEST", "CDCCTBDESPTODEST",
                              "CDCCTBPASSTODEST"))
      << QStringLiteral("CREATE TABLE IMPFILIAL (CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                        " IDENTRSAIDOP VARCHAR(1) NOT NULL, CDTIPOOPER VARCHAR(2) NOT NULL,"
                        " CDIMPOSTO VARCHAR(2) NOT NULL REFERENCES IMPOSTO (CDIMPOSTO), %1,"
                        " PRIMARY KEY (CDFILIAL, IDENTRSAIDOP, CDTIPOOPER, CDIMPOSTO),"
                        " FOREIGN KEY (IDENTRSAIDOP, CDTIPOOPER) REFERENCES TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER))")
             .arg(taxAccounts("CDCONTATIVO", "CDCONTDESPESA", "CDCONTPASSIVO", "CDCONTDESPTRIB", "CDCONTATIVOFECP",
                              "CDCONTDESPESAFECP", "CDCONTPASSIVOFECP", "CDCONTATIVODEST", "CDCONTDESPESADEST",
                              "CDCONTPASSIVODEST"))
      << QStringLiteral("CREATE TABLE IMPALIQCONTAB (CDIMPOSTO VARCHAR(2) NOT NULL REFERENCES IMPOSTO (CDIMPOSTO),"
                        " VRALIQUOTA DOUBLE PRECISION NOT NULL CHECK (VRALIQUOTA > 0 AND VRALIQUOTA <= 100), %1,"
                        " PRIMARY KEY (CDIMPOSTO, VRALIQUOTA))")
             .arg(taxAccounts("CDCCTBLATIV", "CDCCTBLDESP", "CDCCTBLPASS", "CDCCTBLDADM", "CDCCTBLATIVFECP",
                              "CDCCTBLDESPFECP", "CDCCTBLPASSFECP", "CDCCTBLATIVPARTDEST", "CDCCTBLDESPPARTDEST",
                              "CDCCTBLPASSPARTDEST"))
      << QStringLiteral("CREATE TABLE TIPORETI (CDTIPORETI VARCHAR(2) NOT NULL PRIMARY KEY, NMTIPORETI VARCHAR(40) NOT NULL, %1)")
             .arg(columns({"CDCONTCTBL:20", "CDHISTPADR:4", "IDCONTABCMV:1", "IDCONTABILIZA:1"}))
      << QStringLiteral("CREATE TABLE PARAMESTOQUE (NRPARAMESTOQUE VARCHAR(1) NOT NULL PRIMARY KEY"
                        " CHECK (NRPARAMESTOQUE = '1'), %1)")
             .arg(columns({"CDHISTPADRGGF:4", "CDHISTPADRTRANSGGF:4", "CDREFLOTECTBRET:20", "CDREFLOTECTBPRO:20",
                           "CDREFLOTECTBSAI:20", "CDREFLOTECTBIMP:20", "CDHISTPADRETEST:250", "CDHISTPADRETPRO:250",
                           "CDHISTPADSAIEST:250", "CDHISTPADRAJIMP:250"}))
      << QStringLiteral("CREATE TABLE TIPOCTPAGARFIL (CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                        " CDTPCTPAGAR VARCHAR(6) NOT NULL REFERENCES TIPOCTPAGAR (CDTPCTPAGAR), CDCONTCTBL VARCHAR(20),"
                        " PRIMARY KEY (CDFILIAL, CDTPCTPAGAR))");
    // Describes tables of one shape: a code as primary key, a mandatory description, then nullable
    // text columns. The rest member packs those columns as NAME:size pairs separated by single
    // spaces; a double space would produce an empty column name.
    struct Catalogue { const char *table, *code; int codeSize; const char *desc; int descSize; const char *rest; };
    static const Catalogue kCatalogues[] = {
        {"TIPOAJPAGAR", "CDAJUCTPAG", 4, "DSAJUCTPAG", 40, "CDCONTCTBL:20 CDHISTPADR:4 CDREFLOTECTBTAP:20 IDCTBAJCTPAG:1"},
        {"TIPOAJRECEBER", "CDAJUCTREC", 4, "DSAJUCTREC", 40, "CDCONTCTBL:20 CDHISTPADR:4 CDREFLOTECTBTAR:20 IDCTBAJCTREC:1"},
        {"TPCREDBANC", "CDTPCREDBANC", 4, "DSTPCREDBANC", 30, "CDCONTCTBL:20 CDHISTPADR:4 CDREFLOTECTBTCB:20"},
        {"TPDEBIBANC", "CDTPDEBIBANC", 4, "DSTPDEBIBANC", 30, "CDCONTCTBL:20 CDHISTPADR:4 CDREFLOTECTBTDB:20"},
        {"TIPOBAIXAPAG", "CDTPBAIXAPAG", 2, "NMTPBAIXAPAG", 50, "IDCTBLBXPAG:1 CDHISTPADR:4 CDREFLOTECTBTBP:20 IDPARTIDABOLPAG:1"},
        {"TIPOBAIXAREC", "CDTPBAIXAREC", 2, "NMTPBAIXAREC", 50, "IDCTBLBXREC:1 CDHISTPADR:4 CDREFLOTECTBTBR:20 IDPARTIDABOLREC:1"},
    };
    // Turns each description into one CREATE TABLE. The TIPOBAIXAPAG entry, for example, becomes a
    // table with CDTPBAIXAPAG VARCHAR(2) as its key, NMTPBAIXAPAG VARCHAR(50) NOT NULL and four
    // optional columns.
    for (const Catalogue &c : kCatalogues) {
        QStringList rest;
        // Unlike columns(), this knows text sizes only: the part after the colon always lands
        // inside VARCHAR(), so the F and D markers cannot be used in these entries.
        for (const QString &r : QString::fromLatin1(c.rest).split(QLatin1Char(' ')))
            rest << r.section(QLatin1Char(':'), 0, 0) + QStringLiteral(" VARCHAR(") + r.section(QLatin1Char(':'), 1) + QLatin1Char(')');
        // The first arg() fills %1 and %2 together, and each later one fills the lowest number
        // still open, so the calls must stay in the order code size, description name, description
        // size, remaining columns.
        s << QStringLiteral("CREATE TABLE %1 (%2 VARCHAR(%3) NOT NULL PRIMARY KEY, %4 VARCHAR(%5) NOT NULL, %6)")
                 .arg(QString::fromLatin1(c.table), QString::fromLatin1(c.code)).arg(c.codeSize)
                 .arg(QString::fromLatin1(c.desc)).arg(c.descSize).arg(rest.join(QStringLiteral(", ")));
    }
    // The shell's local cache of the operator groups, refreshed after SetGrupOper.
    s << QStringLiteral("CREATE VIEW AUTGRUPOP AS SELECT CDGRUPOPER, DSGRUPOPER, IDALTERAINTCTB FROM GRUPOPER");
    return s;
}

// Every audit row's NRCHAVEBUSCA as the writers make it now, from its table
// and DSCHAVE (rows of before there was a number included), read and written
// a batch at a time so that a large audit is never held whole.
void renumberAudit(QSqlDatabase &db)
{
    constexpr int kBatch = 500;
    const auto updateSql = [](qsizetype rows) {
        QString sql = QStringLiteral("UPDATE CTBAUDITORIA SET NRCHAVEBUSCA = V.column2 FROM (VALUES ");
        for (qsizetype i = 0; i < rows; ++i)
            sql += i ? QStringLiteral(", (CAST(? AS BIGINT), CAST(? AS BIGINT))") : QStringLiteral("(CAST(? AS BIGINT), CAST(? AS BIGINT))");
        return sql + QStringLiteral(") AS V WHERE CTBAUDITORIA.NRAUDITORIA = V.column1");
    };
    const QString full = updateSql(kBatch);
    Prepared sql(db);
    QList<SqlValue> values;
    qint64 last = 0; // NRAUDITORIA starts at 1
    for (;;) {
        QSqlQuery q = exec(db, QStringLiteral("SELECT NRAUDITORIA, NMTABELA, DSCHAVE FROM CTBAUDITORIA WHERE NRAUDITORIA > ?"
                                              " ORDER BY NRAUDITORIA LIMIT %1").arg(kBatch),
                           {last});
        values.clear();
        while (q.next()) {
            last = q.value(0).toLongLong();
            const qint64 number = auditSearchNumber(q.value(1).toString(), q.value(2).toString().toUtf8());
            values << SqlValue::of(last) << (number < 0 ? SqlValue::null() : SqlValue::of(number));
        }
        if (values.isEmpty())
            return;
        const qsizetype rows = values.size() / 2;
        sql.write(rows == kBatch ? full : updateSql(rows), values.constData(), values.size());
        if (rows < kBatch)
            return;
    }
}

} // namespace

// Date-times are stored as days since 1899-12-30 (DOUBLE PRECISION), the form
// they travel in, so values such as the validators' placeholder date stay exact.
const QList<Migration> &migrations()
{
    static const QList<Migration> list = {
        {1, "tabelas de referência, operadores, parâmetros gerais e auditoria", {
            "CREATE TABLE IF NOT EXISTS EMPRESA (CDEMPRESA VARCHAR(2) NOT NULL PRIMARY KEY,"
            " NMEMPRESA VARCHAR(40) NOT NULL, NRCNPJEMPRESA VARCHAR(14))",
            "CREATE TABLE IF NOT EXISTS FILIAL (CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY,"
            " NMFILIAL VARCHAR(30) NOT NULL, CDEMPRESA VARCHAR(2) REFERENCES EMPRESA (CDEMPRESA),"
            " NRCNPJFILIAL VARCHAR(14), CDCONTCTBL VARCHAR(20), CDCONTTRANSIT VARCHAR(20), IDCONTTRANSIT VARCHAR(1))",
            "CREATE TABLE IF NOT EXISTS CONTCTBL (CDCONTCTBL VARCHAR(20) NOT NULL PRIMARY KEY,"
            " CDNVCONTCTBL VARCHAR(1) NOT NULL, NMCONTCTBL VARCHAR(40) NOT NULL, IDTIPOCONT VARCHAR(1) NOT NULL)",
            "CREATE INDEX IF NOT EXISTS IX_CONTCTBL_NIVEL ON CONTCTBL (CDNVCONTCTBL, CDCONTCTBL)",
            "CREATE TABLE IF NOT EXISTS HISTPADR (CDHISTPADR VARCHAR(4) NOT NULL PRIMARY KEY,"
            " DSHISTPADR VARCHAR(60) NOT NULL)",
            "CREATE TABLE IF NOT EXISTS FORNECEDOR (NRINSJURFORN VARCHAR(20) NOT NULL PRIMARY KEY,"
            " NMRAZSOCFORN VARCHAR(40) NOT NULL, IDTPIJURFORN VARCHAR(1) NOT NULL, CDCONTCTBL VARCHAR(20))",
            "CREATE TABLE IF NOT EXISTS CLIENTE (NRINSJURCLIE VARCHAR(20) NOT NULL PRIMARY KEY,"
            " NMRAZSOCCLIE VARCHAR(40) NOT NULL, IDTPIJURCLIE VARCHAR(1) NOT NULL, CDCONTCTBL VARCHAR(20))",
            "CREATE TABLE IF NOT EXISTS PRODUTO (CDPRODUTO VARCHAR(10) NOT NULL PRIMARY KEY,"
            " CDARVPROD VARCHAR(20) NOT NULL UNIQUE, NMPRODUTO VARCHAR(50) NOT NULL, CDNVPRODUTO VARCHAR(1) NOT NULL)",
            "CREATE INDEX IF NOT EXISTS IX_PRODUTO_NIVEL ON PRODUTO (CDNVPRODUTO, CDARVPROD)",
            "CREATE TABLE IF NOT EXISTS TIPOOPERAC (IDENTRSAIDOP VARCHAR(1) NOT NULL, CDTIPOOPER VARCHAR(2) NOT NULL,"
            " NMTIPOOPER VARCHAR(30) NOT NULL, PRIMARY KEY (IDENTRSAIDOP, CDTIPOOPER))",
            "CREATE TABLE IF NOT EXISTS IMPOSTO (CDIMPOSTO VARCHAR(2) NOT NULL PRIMARY KEY,"
            " SGIMPOSTO VARCHAR(10) NOT NULL, NMIMPOSTO VARCHAR(40) NOT NULL)",
            "CREATE TABLE IF NOT EXISTS ENCARGO (CDENCARGO VARCHAR(2) NOT NULL PRIMARY KEY, NMENCARGO VARCHAR(20) NOT NULL)",
            "CREATE TABLE IF NOT EXISTS TIPOCTPAGAR (CDTPCTPAGAR VARCHAR(6) NOT NULL PRIMARY KEY, DSTPCTPAGAR VARCHAR(40) NOT NULL)",
            "CREATE TABLE IF NOT EXISTS TIPOCTRECEBER (CDTPCTRECEB VARCHAR(6) NOT NULL PRIMARY KEY, DSTPCTRECEB VARCHAR(40) NOT NULL)",
            "CREATE TABLE IF NOT EXISTS CONTCORR (CDBANCO VARCHAR(3) NOT NULL, CDAGENCIA VARCHAR(5) NOT NULL,"
            " CDCONTCORR VARCHAR(10) NOT NULL, DSCONTCORR VARCHAR(20), PRIMARY KEY (CDBANCO, CDAGENCIA, CDCONTCORR))",
            "CREATE TABLE IF NOT EXISTS GRUPOPER (CDGRUPOPER VARCHAR(2) NOT NULL PRIMARY KEY,"
            " DSGRUPOPER VARCHAR(30) NOT NULL, IDALTERAINTCTB VARCHAR(1) NOT NULL DEFAULT 'N'"
            " CHECK (IDALTERAINTCTB IN ('S', 'N')))",
            "CREATE TABLE IF NOT EXISTS OPERADOR (CDOPERADOR VARCHAR(30) NOT NULL PRIMARY KEY,"
            " NMOPERADOR VARCHAR(60) NOT NULL, CDGRUPOPER VARCHAR(2) NOT NULL REFERENCES GRUPOPER (CDGRUPOPER),"
            " IDADMIN VARCHAR(1) NOT NULL DEFAULT 'N' CHECK (IDADMIN IN ('S', 'N')), DSHASHSENHA VARCHAR(255) NOT NULL)",
            "CREATE TABLE IF NOT EXISTS PARAMCTBL (NRPARAMCTBL VARCHAR(1) NOT NULL PRIMARY KEY,"
            " CDCONTFORN VARCHAR(20), CDCONTCLIE VARCHAR(20),"
            " DTINTCTBBCO DOUBLE PRECISION, DTINTCTBDFE DOUBLE PRECISION, DTINTCTBDFS DOUBLE PRECISION,"
            " DTINTCTBEST DOUBLE PRECISION, DTINTCTBFAC DOUBLE PRECISION, DTINTCTBFAI DOUBLE PRECISION,"
            " DTINTCTBFAS DOUBLE PRECISION, DTINTCTBFIS DOUBLE PRECISION, DTINTCTBPAG DOUBLE PRECISION,"
            " DTINTCTBREC DOUBLE PRECISION, IDCALCSALINT VARCHAR(1), DTINTCTBEXP DOUBLE PRECISION,"
            " DTINTCTBPDV DOUBLE PRECISION, DTINTCTBACA DOUBLE PRECISION, CDCONTDIFE VARCHAR(20),"
            " CDCTBLPERDPA VARCHAR(20), CDCONTDITSA VARCHAR(20), CDCONTDITEN VARCHAR(20),"
            " CDREFLOTECTBL VARCHAR(20), IDTPGERACAOCONT VARCHAR(1))",
            "CREATE TABLE IF NOT EXISTS PARAMEMPRESA (CDEMPRESA VARCHAR(2) NOT NULL PRIMARY KEY REFERENCES EMPRESA (CDEMPRESA),"
            " CDCONFORNEM VARCHAR(20), CDCONCLIEEM VARCHAR(20), CDCONTDIFEEM VARCHAR(20), CDCTBLPERDEM VARCHAR(20))",
            "CREATE TABLE IF NOT EXISTS PARAMFILIAL (CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY REFERENCES FILIAL (CDFILIAL),"
            " CDCONFORNFI VARCHAR(20), CDCONCLIEFI VARCHAR(20), CDCONTDIFEFI VARCHAR(20), CDCTBLPERDFI VARCHAR(20))",
            "CREATE TABLE IF NOT EXISTS CTBAUDITORIA (NRAUDITORIA {ID}, DTHORA VARCHAR(30) NOT NULL,"
            " CDOPERADOR VARCHAR(30) NOT NULL, NMTABELA VARCHAR(30) NOT NULL, IDOPERACAO VARCHAR(1) NOT NULL,"
            " DSCHAVE TEXT NOT NULL, DSVALANT TEXT, DSVALNOV TEXT)",
            "CREATE INDEX IF NOT EXISTS IX_CTBAUDITORIA_TABELA ON CTBAUDITORIA (NMTABELA, DTHORA)",
        }},
        {2, "parâmetros de todas as páginas, contas por filial, replicação e cache de grupos", version2()},
        // A disabled operator keeps its rows (audit, history) but can no longer log in.
        {3, "operadores desativados", {
            "ALTER TABLE OPERADOR ADD COLUMN IDATIVO VARCHAR(1) NOT NULL DEFAULT 'S' CHECK (IDATIVO IN ('S', 'N'))",
        }},
        // A number of the audit's table and key that every writer of a table
        // gives alike, for the change history of one record; an index of one
        // integer costs a save least. Rows written before it keep it null.
        {4, "chave de busca da auditoria", {
            "ALTER TABLE CTBAUDITORIA ADD COLUMN NRCHAVEBUSCA BIGINT",
            "CREATE INDEX IX_CTBAUDITORIA_CHAVE ON CTBAUDITORIA (NRCHAVEBUSCA)",
        }},
        // No query reads the audit by table and time: the history goes through
        // NRCHAVEBUSCA, archiving compares DTHORA alone. The index only cost
        // every audit row a second index entry (about a tenth of a large save).
        {5, "sem o índice da auditoria por tabela", {
            "DROP INDEX IF EXISTS IX_CTBAUDITORIA_TABELA",
        }},
        // The history's number keeps the keys' order (audit.h): one save's
        // audit rows go to neighbouring index entries instead of a random
        // page each, so a save no longer slows down as the audit grows. The
        // index is made again once every row has its new number.
        {6, "chave de busca da auditoria em ordem", {
            "DROP INDEX IF EXISTS IX_CTBAUDITORIA_CHAVE",
        }, renumberAudit, {
            "CREATE INDEX IX_CTBAUDITORIA_CHAVE ON CTBAUDITORIA (NRCHAVEBUSCA)",
        }},
        // One row per run of a bulk tool: its audit rows (the range of their
        // numbers under one time stamp and operator) and whether it was undone.
        {7, "execuções das ferramentas de cadastramento em lote", {
            "CREATE TABLE CTBEXECUCAO (NREXECUCAO {ID}, NMFERRAMENTA VARCHAR(30) NOT NULL,"
            " CDOPERADOR VARCHAR(30) NOT NULL, DTHORA VARCHAR(30) NOT NULL, NRAUDITINI BIGINT NOT NULL,"
            " NRAUDITFIM BIGINT NOT NULL, QTREGISTROS INTEGER NOT NULL, NREXECDESFEITA BIGINT,"
            " IDDESFEITA VARCHAR(1) NOT NULL DEFAULT 'N' CHECK (IDDESFEITA IN ('S', 'N')))",
            "CREATE INDEX IX_CTBEXECUCAO_OPERADOR ON CTBEXECUCAO (NMFERRAMENTA, CDOPERADOR, NREXECUCAO)",
        }},
        // The history's index by generation, then number (audit.h): a save
        // no longer slows down as the audit grows.
        {8, "índice da auditoria por geração", {
            "DROP INDEX IF EXISTS IX_CTBAUDITORIA_CHAVE",
            QStringLiteral("CREATE INDEX IX_CTBAUDITORIA_CHAVE ON CTBAUDITORIA (%1, NRCHAVEBUSCA)").arg(auditGeneration()),
        }},
    };
    return list;
}

// Tables in drop order (children first).
static const char *const kTables[] = {
    "TIPOCTPAGARFIL", "PARAMESTOQUE", "TIPORETI", "IMPALIQCONTAB", "IMPFILIAL", "IMPTIPOOPER", "IMPOSTOTPIJUR",
    "CTBPRDTPOPER", "PRODFILI", "TIPOAJPAGAR", "TIPOAJRECEBER", "TPCREDBANC", "TPDEBIBANC", "TIPOBAIXAPAG",
    "TIPOBAIXAREC", "CLIENTE_V2",
    "CTBEXECUCAO", "CTBAUDITORIA", "PARAMFILIAL", "PARAMEMPRESA", "PARAMCTBL", "OPERADOR", "GRUPOPER",
    "CONTCORR", "TIPOCTRECEBER", "TIPOCTPAGAR", "ENCARGO", "IMPOSTO", "TIPOOPERAC",
    "PRODUTO", "CLIENTE", "FORNECEDOR", "HISTPADR", "CONTCTBL", "FILIAL", "EMPRESA", "CTBVERSAO",
};

// The version a fully migrated database carries, 4 with the present list. It is the last entry's
// number, not a computed maximum, and 0 would mean there are no migrations.
int latestVersion()
{
    return migrations().isEmpty() ? 0 : migrations().last().version;
}

// Case is ignored because PostgreSQL folds unquoted names to lower case: the table created as
// CTBVERSAO is listed there as ctbversao, while SQLite keeps the capitals.
static bool tableExists(QSqlDatabase &db, const QString &name)
{
    return db.tables().contains(name, Qt::CaseInsensitive);
}

// Views need their own query, because tables() without an argument lists ordinary tables only.
static bool viewExists(QSqlDatabase &db, const QString &name)
{
    return db.tables(QSql::Views).contains(name, Qt::CaseInsensitive);
}

// Answers 0 both for a database without the version table and for one whose version table is
// empty, so migrate() starts at the first entry in either case.
int currentVersion(QSqlDatabase &db)
{
    // The table is looked up first because selecting from a table that does not exist is an SQL
    // error, not an empty result.
    if (!tableExists(db, QStringLiteral("CTBVERSAO")))
        return 0;
    QSqlQuery q = exec(db, QStringLiteral("SELECT MAX(NRVERSAO) FROM CTBVERSAO"));
    // MAX over an empty table still returns one row, holding null, and toInt() makes that 0.
    return q.next() ? q.value(0).toInt() : 0;
}

// "{PG}" or "{SQLITE}" in front of a statement runs it on that engine only (empty: skip).
static QString forEngine(QString sql, Engine e)
{
    // The tag must be the very first characters of the statement, with the same capitals. A
    // statement without a tag passes through for both engines.
    static const struct { const char *tag; Engine engine; } kOnly[] = {{"{PG}", Engine::PostgreSQL}, {"{SQLITE}", Engine::SQLite}};
    for (const auto &o : kOnly)
        if (sql.startsWith(QLatin1String(o.tag))) {
            // An empty string tells migrate() that there is nothing to run on this engine. On
            // PostgreSQL this drops the four statements that rebuild CLIENTE, and on SQLite the
            // single ALTER COLUMN, which SQLite has no syntax for.
            if (o.engine != e)
                return {};
            // The tag is no SQL and has to go before the statement is executed; for {SQLITE} that
            // is 8 characters.
            sql.remove(0, int(qstrlen(o.tag)));
        }
    // The replacement includes PRIMARY KEY, so a table using {ID} must not declare another one.
    // SQLite accepts AUTOINCREMENT only on a column typed exactly INTEGER PRIMARY KEY, while
    // PostgreSQL draws the numbers from the sequence behind BIGSERIAL.
    sql.replace(QStringLiteral("{ID}"), e == Engine::SQLite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                            : QStringLiteral("BIGSERIAL PRIMARY KEY"));
    return sql;
}

void migrate(QSqlDatabase &db, int upTo)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS CTBVERSAO (NRVERSAO INTEGER NOT NULL PRIMARY KEY,"
                            " DTAPLICACAO VARCHAR(30) NOT NULL, DSVERSAO VARCHAR(100) NOT NULL)"));
    const int have = currentVersion(db);
    if (have > latestVersion())
        throw ServerError(QStringLiteral("O banco de dados é de uma versão mais nova (%1) que este servidor (%2).")
                              .arg(have).arg(latestVersion()));
    const Engine e = engineOf(db);
    for (const Migration &m : migrations()) {
        if (m.version <= have || m.version > upTo)
            continue;
        inWriteTransaction(db, [&] {
            const auto run = [&](const QStringList &statements) {
                for (const QString &s : statements)
                    if (const QString sql = forEngine(s, e); !sql.isEmpty())
                        exec(db, sql);
            };
            run(m.statements);
            if (m.rows)
                m.rows(db);
            run(m.after);
            exec(db, QStringLiteral("INSERT INTO CTBVERSAO (NRVERSAO, DTAPLICACAO, DSVERSAO) VALUES (?, ?, ?)"),
                 {m.version, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QString::fromUtf8(m.description)});
        });
    }
}

// Judges by the operators alone: a database with all its tables but no row in OPERADOR counts as
// having no data, whatever its other tables hold.
bool hasData(QSqlDatabase &db)
{
    // Makes the question valid on a database that has not been migrated yet, where the count below
    // would fail.
    if (!tableExists(db, QStringLiteral("OPERADOR")))
        return false;
    QSqlQuery q = exec(db, QStringLiteral("SELECT COUNT(*) FROM OPERADOR"));
    return q.next() && q.value(0).toLongLong() > 0;
}

// Removes the listed tables with all their rows, including the version table, so a following
// migrate() begins again at version 1. Tables not named in kTables are left alone.
void dropAll(QSqlDatabase &db)
{
    inWriteTransaction(db, [&] {
        // The view reads GRUPOPER, and PostgreSQL refuses to drop a table that a view depends on,
        // so the view goes first. It exists from migration 2 onwards, hence the check.
        if (viewExists(db, QStringLiteral("AUTGRUPOP")))
            exec(db, QStringLiteral("DROP VIEW AUTGRUPOP"));
        // Checking each table lets this work on a database that stopped at an earlier version. The
        // order of kTables matters because PostgreSQL refuses to drop a table that others still
        // reference: PRODFILI has to go before PRODUTO and FILIAL, and OPERADOR before GRUPOPER.
        // The names are joined into the text because an SQL placeholder cannot stand for a table
        // name.
        for (const char *t : kTables)
            if (tableExists(db, QString::fromLatin1(t)))
                exec(db, QStringLiteral("DROP TABLE ") + QString::fromLatin1(t));
    });
}

QHash<QString, StoredColumn> storedColumns(QSqlDatabase &db, const QString &table)
{
    QHash<QString, StoredColumn> out;
    if (engineOf(db) == Engine::SQLite) {
        static const QRegularExpression varchar(QStringLiteral("^(?:VAR)?CHAR\\((\\d+)\\)$"),
                                                QRegularExpression::CaseInsensitiveOption);
        QSqlQuery q = exec(db, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table});
        while (q.next()) {
            const QString type = q.value(1).toString();
            const QRegularExpressionMatch m = varchar.match(type);
            out.insert(q.value(0).toString().toUpper(),
                       {m.hasMatch() || type.compare(QLatin1String("TEXT"), Qt::CaseInsensitive) == 0,
                        m.hasMatch() ? m.captured(1).toInt() : 0});
        }
    } else {
        QSqlQuery q = exec(db, QStringLiteral("SELECT column_name, data_type, character_maximum_length"
                                              " FROM information_schema.columns"
                                              " WHERE table_schema = current_schema() AND table_name = ?"),
                           {table.toLower()});
        while (q.next()) {
            const QString type = q.value(1).toString();
            out.insert(q.value(0).toString().toUpper(),
                       {type.contains(QLatin1String("char")) || type == QLatin1String("text"), q.value(2).toInt()});
        }
    }
    return out;
}

namespace {

// The tables of a read query by alias: "T" is the dataset's table, the
// others as its FROM clause names them ("PRODUTO P").
QHash<QString, QString> tablesByAlias(const resolver::Binding &b)
{
    QHash<QString, QString> out{{QStringLiteral("T"), b.dataset->table}};
    static const QRegularExpression named(QStringLiteral("\\b([A-Z][A-Z0-9_]+) ([A-Z])\\b"));
    static const QStringList keywords{"AND", "OR", "ON", "JOIN", "LEFT", "INNER", "WHERE", "NOT"};
    for (const QRegularExpressionMatch &m : named.globalMatch(b.source.from))
        if (!keywords.contains(m.captured(1)))
            out.insert(m.captured(2), m.captured(1));
    return out;
}

// The table and column a field is read from; no table for a field that is
// not stored (calculated, a name looked up by its code, a constant).
std::pair<QString, QString> storedAs(const resolver::Binding &b, const proto::catalogue::FieldSpec &f,
                                     const QHash<QString, QString> &tables)
{
    namespace cat = proto::catalogue;
    if (f.has(cat::Calculated) || f.has(cat::Lookup))
        return {};
    const QString expr = b.source.columns.value(f.name, QStringLiteral("T.") + f.name);
    static const QRegularExpression column(QStringLiteral("^([A-Z])\\.([A-Z0-9_]+)$"));
    const QRegularExpressionMatch m = column.match(expr);
    if (!m.hasMatch() || !tables.contains(m.captured(1)))
        return {};
    return {tables.value(m.captured(1)), m.captured(2)};
}

QString typeText(bool text, int size)
{
    return text ? QStringLiteral("texto(%1)").arg(size) : QStringLiteral("número");
}

} // namespace

QStringList tableProblems(QSqlDatabase &db, const QList<proto::catalogue::DatasetSpec> &datasets, QStringList *compared)
{
    namespace cat = proto::catalogue;
    QStringList problems;
    QHash<QString, QHash<QString, StoredColumn>> described; // by table
    for (const cat::DatasetSpec &d : datasets) {
        const std::optional<resolver::Binding> b = bindingOf(d);
        if (!b)
            continue; // not read from its table here: its methods are checked against the registry
        const QString who = d.page.isEmpty() ? d.name : QStringLiteral("%1 (%2)").arg(d.page, d.name);
        const QHash<QString, QString> tables = tablesByAlias(*b);
        QStringList missingTables;
        for (const cat::FieldSpec &f : d.fields) {
            const auto [table, column] = storedAs(*b, f, tables);
            if (table.isEmpty())
                continue;
            if (!described.contains(table))
                described.insert(table, storedColumns(db, table));
            const QHash<QString, StoredColumn> &cols = described[table];
            if (cols.isEmpty()) {
                if (!missingTables.contains(table))
                    problems << QStringLiteral("%1: tabela %2 inexistente no banco de dados").arg(who, table);
                missingTables << table;
                continue;
            }
            const bool text = f.type == proto::FieldType::String;
            const auto c = cols.constFind(column);
            if (c == cols.constEnd())
                problems << QStringLiteral("%1: coluna %2 da tabela %3 inexistente no banco de dados").arg(who, column, table);
            else if (c->text != text || (text && c->size != f.size))
                problems << QStringLiteral("%1: coluna %2 da tabela %3 é %4 no banco de dados, o catálogo diz %5")
                                .arg(who, column, table, typeText(c->text, c->size), typeText(text, f.size));
            if (compared && !compared->contains(d.name))
                *compared << d.name;
        }
    }
    return problems;
}

void requireCatalogueTables(QSqlDatabase &db)
{
    const QStringList problems = tableProblems(db, proto::catalogue::all());
    if (!problems.isEmpty())
        throw ServerError(QStringLiteral("O banco de dados não tem as tabelas e colunas que o servidor lê e grava; "
                                         "o servidor não foi iniciado:\n%1")
                              .arg(problems.join(QLatin1Char('\n'))));
}

} // namespace srv::schema

#include "schema.h"

#include "database.h"

#include <QDateTime>
#include <QSqlRecord>

namespace srv::schema {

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
    };
    return list;
}

// Tables in drop order (children first).
static const char *const kTables[] = {
    "CTBAUDITORIA", "PARAMFILIAL", "PARAMEMPRESA", "PARAMCTBL", "OPERADOR", "GRUPOPER",
    "CONTCORR", "TIPOCTRECEBER", "TIPOCTPAGAR", "ENCARGO", "IMPOSTO", "TIPOOPERAC",
    "PRODUTO", "CLIENTE", "FORNECEDOR", "HISTPADR", "CONTCTBL", "FILIAL", "EMPRESA", "CTBVERSAO",
};

int latestVersion()
{
    return migrations().isEmpty() ? 0 : migrations().last().version;
}

static bool tableExists(QSqlDatabase &db, const QString &name)
{
    return db.tables().contains(name, Qt::CaseInsensitive);
}

int currentVersion(QSqlDatabase &db)
{
    if (!tableExists(db, QStringLiteral("CTBVERSAO")))
        return 0;
    QSqlQuery q = exec(db, QStringLiteral("SELECT MAX(NRVERSAO) FROM CTBVERSAO"));
    return q.next() ? q.value(0).toInt() : 0;
}

static QString forEngine(QString sql, Engine e)
{
    sql.replace(QStringLiteral("{ID}"), e == Engine::SQLite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                            : QStringLiteral("BIGSERIAL PRIMARY KEY"));
    return sql;
}

void migrate(QSqlDatabase &db)
{
    exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS CTBVERSAO (NRVERSAO INTEGER NOT NULL PRIMARY KEY,"
                            " DTAPLICACAO VARCHAR(30) NOT NULL, DSVERSAO VARCHAR(100) NOT NULL)"));
    const int have = currentVersion(db);
    if (have > latestVersion())
        throw ServerError(QStringLiteral("O banco de dados é de uma versão mais nova (%1) que este servidor (%2).")
                              .arg(have).arg(latestVersion()));
    const Engine e = engineOf(db);
    for (const Migration &m : migrations()) {
        if (m.version <= have)
            continue;
        inWriteTransaction(db, [&] {
            for (const QString &s : m.statements)
                exec(db, forEngine(s, e));
            exec(db, QStringLiteral("INSERT INTO CTBVERSAO (NRVERSAO, DTAPLICACAO, DSVERSAO) VALUES (?, ?, ?)"),
                 {m.version, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), QString::fromUtf8(m.description)});
        });
    }
}

bool hasData(QSqlDatabase &db)
{
    if (!tableExists(db, QStringLiteral("OPERADOR")))
        return false;
    QSqlQuery q = exec(db, QStringLiteral("SELECT COUNT(*) FROM OPERADOR"));
    return q.next() && q.value(0).toLongLong() > 0;
}

void dropAll(QSqlDatabase &db)
{
    inWriteTransaction(db, [&] {
        for (const char *t : kTables)
            if (tableExists(db, QString::fromLatin1(t)))
                exec(db, QStringLiteral("DROP TABLE ") + QString::fromLatin1(t));
    });
}

} // namespace srv::schema

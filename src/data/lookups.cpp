#include "lookups.h"

#include "chartcheck.h"

#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/masks.h"
#include "kit/messages.h"

namespace data {

namespace {

struct QueryField { const char *name; int size; };

// Titles of the lookup columns in the search lists.
struct FieldLabel { const char *field; const char *label; };
constexpr FieldLabel kLabels[] = {
    {"CDCONTCTBL", "Código"}, {"CDNVCONTCTBL", "Nível"}, {"NMCONTCTBL", "Nome"},
    {"CDHISTPADR", "Código"}, {"DSHISTPADR", "Descrição"},
    {"CDEMPRESA", "Código"},  {"NMEMPRESA", "Nome"},
    {"CDFILIAL", "Código"},   {"NMFILIAL", "Nome"},
};

// One shared lookup: its object name, the data source the searches bind to
// (none for the check-only queries), its persistent fields and its SQL.
struct QueryDef {
    kit::TADOIBQuery *SharedLookups::*query;
    const char *name;
    kit::DataSource *SharedLookups::*source;
    const char *sourceName;
    QList<QueryField> fields;
    const char *sql;
    bool oracleVariant = false; // the Oracle text equals the plain one
};

const QueryDef kQueries[] = {
    {&SharedLookups::qryContCtbl, "qryContCtbl", &SharedLookups::dtsContCtbl, "dtsContCtbl",
     {{"CDCONTCTBL", 20}, {"CDNVCONTCTBL", 1}, {"NMCONTCTBL", 40}},
     R"(SELECT
   CDCONTCTBL,
   CDNVCONTCTBL,
   NMCONTCTBL
FROM
   CONTCTBL
WHERE
   (CDNVCONTCTBL = :P_CDNVCONTCTBL) AND
   ((CDCONTCTBL = :P_CDCONTCTBL) OR (:P_TODOS = 'T'))
ORDER BY
   CDCONTCTBL)"},
    {&SharedLookups::qryPesqCont, "qryPesqCont", &SharedLookups::dtsPesqCont, "dtsPesqCont",
     {{"CDCONTCTBL", 20}, {"CDNVCONTCTBL", 1}, {"NMCONTCTBL", 40}},
     R"(SELECT
   CDCONTCTBL,
   CDNVCONTCTBL,
   NMCONTCTBL
FROM
   CONTCTBL
WHERE
   ( CDNVCONTCTBL = :P_CDNVCONTCTBL) AND
   ((CDCONTCTBL   = :P_CDCONTCTBL) OR (:P_TCDCONTCTBL = 'T'))
ORDER BY
   CDCONTCTBL)"},
    {&SharedLookups::qryNome, "qryNome", nullptr, nullptr, {{"NMCONTCTBL", 40}},
     R"(SELECT
   NMCONTCTBL
FROM
   CONTCTBL
WHERE
   (CDCONTCTBL = :P_CDCONT))"},
    {&SharedLookups::qryHistPadr, "qryHistPadr", &SharedLookups::dtsHistPadr, "dtsHistPadr",
     {{"CDHISTPADR", 4}, {"DSHISTPADR", 60}},
     R"(SELECT
   CDHISTPADR,
   DSHISTPADR
FROM
   HISTPADR
WHERE
   ((CDHISTPADR = :P_HISTPADR) OR (:P_THISTPADR = 'T'))
ORDER BY
   CDHISTPADR)",
     true},
    {&SharedLookups::qryPesqHist, "qryPesqHist", nullptr, nullptr, {{"CDHISTPADR", 15}, {"DSHISTPADR", 50}},
     "SELECT\n"
     "  CDHISTPADR,\n"
     "  DSHISTPADR\n"
     "FROM\n"
     "  HISTPADR\n"
     "WHERE\n"
     "  (CDHISTPADR = :P_CDHISTPADR OR :P_TCDHISTPADR = 'T') \n"
     "ORDER BY\n"
     "  CDHISTPADR"},
    {&SharedLookups::qryEmpresa, "qryEmpresa", &SharedLookups::dtsEmpresa, "dtsEmpresa",
     {{"CDEMPRESA", 2}, {"NMEMPRESA", 40}},
     R"(SELECT
   CDEMPRESA,
   NMEMPRESA
FROM
   EMPRESA
WHERE
   ((CDEMPRESA = :P_EMPRESA) OR (:P_TEMPRESA = 'T'))
ORDER BY
   CDEMPRESA)"},
    {&SharedLookups::qryFilial, "qryFilial", &SharedLookups::dtsFilial, "dtsFilial",
     {{"CDFILIAL", 4}, {"NMFILIAL", 30}},
     R"(SELECT
   CDFILIAL,
   NMFILIAL
FROM
   FILIAL
WHERE
   ((CDFILIAL = :P_FILIAL) OR (:P_TFILIAL = 'T'))
ORDER BY
   CDFILIAL)"},
    {&SharedLookups::qryValidFilial, "qryValidFilial", nullptr, nullptr, {{"CDFILIAL", 4}, {"NMFILIAL", 30}},
     R"(SELECT
   CDFILIAL,
   NMFILIAL
FROM
   FILIAL
WHERE
   (CDFILIAL = :P_FILIAL)
ORDER BY
   CDFILIAL)"},
};

constexpr int kAccountPicture = 2;

// Reopens q with a code parameter and its "all rows" switch: all true lists
// every row (code cleared), otherwise the one code is looked up.
void reopen(kit::TADOIBQuery *q, const char *codeParam, const QString &code, const char *allParam, bool all)
{
    q->Close();
    if (all)
        q->ParamByName(QLatin1String(codeParam)).clear();
    else
        q->ParamByName(QLatin1String(codeParam)).setAsString(code);
    q->ParamByName(QLatin1String(allParam)).setAsString(all ? QStringLiteral("T") : QString());
    q->Open();
}

// The account queries also take the level of the last level of the picture.
void reopenAccounts(kit::TADOIBQuery *q, const char *allParam, const QString &code, bool all)
{
    q->Close();
    q->ParamByName(QStringLiteral("P_CDNVCONTCTBL")).setAsString(SharedLookups::accountLevels());
    reopen(q, "P_CDCONTCTBL", code, allParam, all);
}

bool accountExists(kit::TADOIBQuery *q, kit::DataSource *src, const char *allParam, QString &code)
{
    if (kit::EmptyString(code))
        return true;
    kit::ValidEx(src, kAccountPicture, code, {1}, QString(), true);
    reopenAccounts(q, allParam, code, false);
    return !q->IsEmpty();
}

// A code check by key with the "all rows" switch empty; name gets nameField.
bool codeExists(kit::TADOIBQuery *q, const char *codeParam, const char *allParam, const QString &code,
                const char *nameField, QString *name)
{
    reopen(q, codeParam, code, allParam, false);
    const bool found = !q->IsEmpty();
    if (name)
        *name = found ? q->fieldByName(QLatin1String(nameField))->asString() : QString();
    return found;
}

} // namespace

SharedLookups::SharedLookups(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("SharedLookups"));
    installChartCheck();
    for (const QueryDef &def : kQueries) {
        auto *q = new kit::TADOIBQuery(owner);
        q->setObjectName(QLatin1String(def.name));
        q->SQL = QString::fromUtf8(def.sql);
        if (def.oracleVariant)
            q->SQL_ORACLE = q->SQL;
        for (const QueryField &f : def.fields) {
            kit::Field *field = q->addField({QLatin1String(f.name), proto::FieldType::String, f.size});
            for (const FieldLabel &l : kLabels)
                if (qstrcmp(l.field, f.name) == 0)
                    field->setDisplayLabel(QString::fromUtf8(l.label));
        }
        this->*def.query = q;
        if (def.source) {
            auto *src = new kit::DataSource(owner);
            src->setObjectName(QLatin1String(def.sourceName));
            src->setDataSet(q);
            this->*def.source = src;
        }
    }
}

void SharedLookups::applyMasks()
{
    for (kit::TADOIBQuery *q : {qryContCtbl, qryPesqCont})
        q->fieldByName(QStringLiteral("CDCONTCTBL"))->setEditMask(kit::DBPict(kAccountPicture));
}

QString SharedLookups::accountLevels()
{
    return QString::number(kit::DBPictObj(kAccountPicture)->GetTtNiveis());
}

void SharedLookups::openAccountList() { reopenAccounts(qryContCtbl, "P_TODOS", QString(), true); }

bool SharedLookups::pesquisarConta(const kit::TMessages &msgs)
{
    openAccountList();
    return kit::Pesquisar(dtsContCtbl, msgs.Msg(QStringLiteral("CONTA")) + u'|' + msgs.Msg(QStringLiteral("CONTA_CAD")));
}

bool SharedLookups::contaExiste(QString &code) { return accountExists(qryContCtbl, dtsContCtbl, "P_TODOS", code); }

bool SharedLookups::contaExistePesq(QString &code)
{
    return accountExists(qryPesqCont, dtsPesqCont, "P_TCDCONTCTBL", code);
}

std::optional<Account> SharedLookups::findAccount(const QString &code)
{
    QString c = code;
    if (kit::EmptyString(c) || !contaExistePesq(c))
        return std::nullopt;
    return Account{c, qryPesqCont->fieldByName(QStringLiteral("NMCONTCTBL"))->asString()};
}

QString SharedLookups::nomeConta(const QString &code)
{
    qryNome->Close();
    qryNome->ParamByName(QStringLiteral("P_CDCONT")).setAsString(code);
    qryNome->Open();
    return qryNome->IsEmpty() ? QString() : qryNome->fieldByName(QStringLiteral("NMCONTCTBL"))->asString();
}

void SharedLookups::openHistoryList() { reopen(qryHistPadr, "P_HISTPADR", QString(), "P_THISTPADR", true); }

bool SharedLookups::pesquisarHistorico(const kit::TMessages &msgs)
{
    openHistoryList();
    return kit::Pesquisar(dtsHistPadr, msgs.Msg(QStringLiteral("Hist")));
}

bool SharedLookups::historicoExiste(const QString &code)
{
    return codeExists(qryHistPadr, "P_HISTPADR", "P_THISTPADR", code, "DSHISTPADR", nullptr);
}

std::optional<History> SharedLookups::findHistory(const QString &code)
{
    const QString padded = kit::Ajusta(code, 4);
    if (padded.isEmpty() || !historicoExiste(padded))
        return std::nullopt;
    return History{padded, qryHistPadr->fieldByName(QStringLiteral("DSHISTPADR"))->asString()};
}

void SharedLookups::openCompanyList() { reopen(qryEmpresa, "P_EMPRESA", QString(), "P_TEMPRESA", true); }
void SharedLookups::openBranchList() { reopen(qryFilial, "P_FILIAL", QString(), "P_TFILIAL", true); }

bool SharedLookups::empresaExiste(const QString &code, QString *name)
{
    return codeExists(qryEmpresa, "P_EMPRESA", "P_TEMPRESA", code, "NMEMPRESA", name);
}

bool SharedLookups::filialExiste(const QString &code, QString *name)
{
    return codeExists(qryFilial, "P_FILIAL", "P_TFILIAL", code, "NMFILIAL", name);
}

} // namespace data

#include "lookups.h"

#include "chartcheck.h"

#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/masks.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

namespace data {

namespace {

// Sizes are declared per query, not per column: CDHISTPADR has 4 in qryHistPadr and 15 in
// qryPesqHist.
struct QueryField { const char *name; int size; };

// Titles of the lookup columns in the search lists.
struct FieldLabel { const char *field; const char *label; };
// Matched by field name alone, so a column has the same title in every query that selects it.
constexpr FieldLabel kLabels[] = {
    {"CDCONTCTBL", "Código"}, {"CDNVCONTCTBL", "Nível"}, {"NMCONTCTBL", "Nome"},
    {"CDHISTPADR", "Código"}, {"DSHISTPADR", "Descrição"},
    {"CDEMPRESA", "Código"},  {"NMEMPRESA", "Nome"},
    {"CDFILIAL", "Código"},   {"NMFILIAL", "Nome"},
};

// One shared lookup: its object name, the data source the searches bind to
// (none for the check-only queries), its persistent fields and its SQL.
struct QueryDef {
    // Pointers to members tell the constructor which member of SharedLookups receives the new
    // object. With a null source no data source is made and sourceName is not read.
    kit::TADOIBQuery *SharedLookups::*query;
    const char *name;
    kit::DataSource *SharedLookups::*source;
    const char *sourceName;
    QList<QueryField> fields;
    const char *sql;
    bool oracleVariant = false; // the Oracle text equals the plain one
};


// The edit mask, the normalising of typed codes and the level count all use this one picture; they
// must agree, or a typed code would not match its stored form.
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
    // Bound on both paths, because a T left by an earlier list call would make the next check
    // return every row and accept any code.
    q->ParamByName(QLatin1String(allParam)).setAsString(all ? QStringLiteral("T") : QString());
    q->Open();
}

void reopenAccounts(const AccountQuery &q, const QString &code, bool all)
{
    q.query->Close();
    if (q.rule == AccountRule::LastLevel)
        q.query->ParamByName(QStringLiteral("P_CDNVCONTCTBL")).setAsString(SharedLookups::accountLevels());
    reopen(q.query, "P_CDCONTCTBL", code, q.allParam, all);
}

// The one lookup of an account: a typed code is normalised in place first.
std::optional<Account> lookupAccount(const AccountQuery &q, QString &code, CodeForm form = CodeForm::Typed)
{
    if (kit::EmptyString(code))
        return std::nullopt;
    if (form == CodeForm::Typed)
        kit::ValidEx(q.source, kAccountPicture, code, {1}, QString(), true);
    reopenAccounts(q, code, false);
    if (q.query->IsEmpty())
        return std::nullopt;
    return Account{code, q.query->fieldByName(QStringLiteral("NMCONTCTBL"))->asString()};
}

// A code check by key with the "all rows" switch empty; name gets nameField.
bool codeExists(kit::TADOIBQuery *q, const char *codeParam, const char *allParam, const QString &code,
                const char *nameField, QString *name)
{
    // Leaves the query open on the row found, which findHistory then reads.
    reopen(q, codeParam, code, allParam, false);
    const bool found = !q->IsEmpty();
    // On a miss the name is emptied, so the caller does not keep the name of an earlier code.
    if (name)
        *name = found ? q->fieldByName(QLatin1String(nameField))->asString() : QString();
    return found;
}

} // namespace

// The shared queries; the table fills private members of SharedLookups.
struct LookupTable {
    static const QueryDef queries[];
};

const QueryDef LookupTable::queries[] = {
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

void FocusTarget::take() const
{
    if (reveal)
        reveal();
    if (!control)
        return;
    control->setFocus(Qt::OtherFocusReason);
    if (auto *grid = qobject_cast<kit::TNewDBGrid *>(control.data()); grid && !column.isEmpty())
        grid->setSelectedIndex(kit::IndiceCol(grid, column));
}

kit::TADOIBQuery *makeLookup(QObject *owner, const char *name, const char *sql, const QList<LookupField> &fields,
                             kit::DataSource **source, const char *sourceName)
{
    auto *q = new kit::TADOIBQuery(owner);
    q->setObjectName(QLatin1String(name));
    q->SQL = QString::fromUtf8(sql);
    for (const LookupField &f : fields) {
        kit::Field *field = q->addField({QLatin1String(f.name), proto::FieldType::String, f.size});
        if (f.label)
            field->setDisplayLabel(QString::fromUtf8(f.label));
    }
    if (source) {
        *source = new kit::DataSource(owner);
        (*source)->setObjectName(QLatin1String(sourceName));
        (*source)->setDataSet(q);
    }
    return q;
}

std::optional<Account> findAccount(const AccountQuery &q, const QString &code, CodeForm form)
{
    QString c = code;
    return lookupAccount(q, c, form);
}

std::optional<Account> requireAccount(const AccountQuery &q, const kit::TMessages &msgs, const QString &code,
                                      const FocusTarget &target, CodeForm form)
{
    return focusOnFailure(target, [&] {
        if (kit::EmptyString(code))
            return std::optional<Account>();
        std::optional<Account> found = findAccount(q, code, form);
        if (!found)
            kit::MensErro(msgs.Msg(QStringLiteral("Conta_cad")));
        return found;
    });
}

SharedLookups::SharedLookups(QObject *owner, const kit::TMessages *messages) : QObject(owner), m_messages(messages)
{
    setObjectName(QStringLiteral("SharedLookups"));
    installChartCheck();
    for (const QueryDef &def : LookupTable::queries) {
        QList<LookupField> fields;
        for (const QueryField &f : def.fields) {
            LookupField field{f.name, f.size};
            for (const FieldLabel &l : kLabels)
                if (qstrcmp(l.field, f.name) == 0)
                    field.label = l.label;
            fields << field;
        }
        kit::DataSource **source = def.source ? &(this->*def.source) : nullptr;
        kit::TADOIBQuery *q = makeLookup(owner, def.name, def.sql, fields, source, def.sourceName);
        if (def.oracleVariant)
            q->SQL_ORACLE = q->SQL;
        this->*def.query = q;
    }
}

AccountQuery SharedLookups::accounts() const
{
    return {qryContCtbl, dtsContCtbl, "P_TODOS", AccountRule::LastLevel};
}

AccountQuery SharedLookups::listedAccounts() const
{
    return {qryPesqCont, dtsPesqCont, "P_TCDCONTCTBL", AccountRule::LastLevel};
}

const kit::TMessages &SharedLookups::messages() const
{
    Q_ASSERT_X(m_messages, "SharedLookups", "checks need the owner's message table");
    return *m_messages;
}

void applyAccountMask(kit::TADOIBQuery *q)
{
    q->fieldByName(QStringLiteral("CDCONTCTBL"))->setEditMask(kit::DBPict(kAccountPicture));
}

void SharedLookups::applyMasks()
{
    for (kit::TADOIBQuery *q : {qryContCtbl, qryPesqCont})
        applyAccountMask(q);
}

QString SharedLookups::accountLevels()
{
    return QString::number(kit::DBPictObj(kAccountPicture)->GetTtNiveis());
}

bool SharedLookups::openAccountList()
{
    reopenAccounts(accounts(), QString(), true);
    return !qryContCtbl->IsEmpty();
}

std::optional<Account> SharedLookups::pesquisarConta(const kit::TMessages &msgs)
{
    openAccountList();
    if (!kit::Pesquisar(dtsContCtbl, msgs.Msg(QStringLiteral("CONTA")) + u'|' + msgs.Msg(QStringLiteral("CONTA_CAD"))))
        return std::nullopt;
    return Account{qryContCtbl->fieldByName(QStringLiteral("CDCONTCTBL"))->asString(),
                   qryContCtbl->fieldByName(QStringLiteral("NMCONTCTBL"))->asString()};
}

bool SharedLookups::contaExiste(QString &code) { return kit::EmptyString(code) || lookupAccount(accounts(), code); }

bool SharedLookups::contaExistePesq(QString &code)
{
    return kit::EmptyString(code) || lookupAccount(listedAccounts(), code);
}

std::optional<Account> SharedLookups::findAccount(const QString &code)
{
    return data::findAccount(listedAccounts(), code);
}

std::optional<Account> SharedLookups::requireAccount(const QString &code, const FocusTarget &target, CodeForm form)
{
    return data::requireAccount(accounts(), messages(), code, target, form);
}

// The code is bound as given, with no normalising, so it must already be in its stored form. An
// unknown account and one with an empty name give the same answer.
QString SharedLookups::nomeConta(const QString &code)
{
    qryNome->Close();
    qryNome->ParamByName(QStringLiteral("P_CDCONT")).setAsString(code);
    qryNome->Open();
    return qryNome->IsEmpty() ? QString() : qryNome->fieldByName(QStringLiteral("NMCONTCTBL"))->asString();
}

bool SharedLookups::openHistoryList()
{
    reopen(qryHistPadr, "P_HISTPADR", QString(), "P_THISTPADR", true);
    return !qryHistPadr->IsEmpty();
}

std::optional<History> SharedLookups::pesquisarHistorico(const kit::TMessages &msgs)
{
    openHistoryList();
    if (!kit::Pesquisar(dtsHistPadr, msgs.Msg(QStringLiteral("Hist"))))
        return std::nullopt;
    return History{qryHistPadr->fieldByName(QStringLiteral("CDHISTPADR"))->asString(),
                   qryHistPadr->fieldByName(QStringLiteral("DSHISTPADR"))->asString()};
}

// Does not pad the code; a typed one should go through findHistory, which pads it before the
// lookup.
bool SharedLookups::historicoExiste(const QString &code)
{
    return codeExists(qryHistPadr, "P_HISTPADR", "P_THISTPADR", code, "DSHISTPADR", nullptr);
}

std::optional<History> SharedLookups::findHistory(const QString &code, CodeForm form)
{
    const QString looked = form == CodeForm::Typed ? kit::Ajusta(code, 4) : code;
    if (kit::EmptyString(looked) || !historicoExiste(looked))
        return std::nullopt;
    return History{looked, qryHistPadr->fieldByName(QStringLiteral("DSHISTPADR"))->asString()};
}

std::optional<History> SharedLookups::requireHistory(const QString &code, const FocusTarget &target, CodeForm form)
{
    return focusOnFailure(target, [&] {
        if (kit::EmptyString(code))
            return std::optional<History>();
        std::optional<History> found = findHistory(code, form);
        if (!found)
            kit::MensErro(messages().Msg(QStringLiteral("Hist_NaoCad")));
        return found;
    });
}

void SharedLookups::openCompanyList() { reopen(qryEmpresa, "P_EMPRESA", QString(), "P_TEMPRESA", true); }
void SharedLookups::openBranchList() { reopen(qryFilial, "P_FILIAL", QString(), "P_TFILIAL", true); }

// Leaves qryEmpresa with only the matching row, so openCompanyList must run again before a search
// over all companies; filialExiste does the same to qryFilial.
bool SharedLookups::empresaExiste(const QString &code, QString *name)
{
    return codeExists(qryEmpresa, "P_EMPRESA", "P_TEMPRESA", code, "NMEMPRESA", name);
}

bool SharedLookups::filialExiste(const QString &code, QString *name)
{
    return codeExists(qryFilial, "P_FILIAL", "P_TFILIAL", code, "NMFILIAL", name);
}

} // namespace data

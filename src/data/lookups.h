#pragma once
// The lookup queries shared by several pages of the editor (ledger accounts,
// standard histories, companies, branches) with their SQL texts, and the
// procedures the pages use to list and check codes through them. The one
// account check (requireAccount) and its history twin live here and serve
// every page, grid column and dialog; lookups and searches return the row they
// found, so no screen reads a lookup query's current row. Also here: the one
// builder of lookup queries and the one "focus this control when the check
// fails" wrapper. The queries run on the shell's read-only lookup connection;
// parameters are always bound.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class TestLookups; // the lookups' own test reads their queries

namespace kit {
class DataSource;
class TADOIBQuery;
class TMessages;
}

namespace data {

// A ledger account or standard history as a lookup found it.
struct Account {
    QString code; // as stored (normalised)
    QString name;
};
struct History {
    QString code; // padded to four digits
    QString description;
};

// Where the focus goes back when a check fails: the control that holds the
// value, and on a grid the column of the field checked.
struct FocusTarget {
    QPointer<QWidget> control;
    QString column;               // a grid's field; empty: the column stays
    std::function<void()> reveal; // runs first (e.g. shows the page of control)

    FocusTarget(QWidget *w = nullptr, QString field = {}, std::function<void()> show = {})
        : control(w), column(std::move(field)), reveal(std::move(show))
    {
    }
    // Shows and focuses control, selecting column on a grid.
    void take() const;
};

// Runs check and returns what it returns; on any failure target takes the
// focus and the failure goes on to the caller (the handler's guard).
template <typename F> decltype(auto) focusOnFailure(const FocusTarget &target, F &&check)
{
    try {
        return std::forward<F>(check)();
    } catch (...) {
        target.take();
        throw;
    }
}

// One column of a lookup query (its title in the search lists, when any).
struct LookupField {
    const char *name;
    int size;
    const char *label = nullptr;
};
// A lookup query: objectName, SQL and string fields, owned by owner. With
// sourceName a data source of that name is created over it into *source
// (the searches bind to it).
kit::TADOIBQuery *makeLookup(QObject *owner, const char *name, const char *sql, const QList<LookupField> &fields,
                             kit::DataSource **source = nullptr, const char *sourceName = nullptr);

// Puts the ledger-account picture on the CDCONTCTBL field of q.
void applyAccountMask(kit::TADOIBQuery *q);

// Which accounts a check accepts; the rule is in the query's SQL, the last
// level also binds the picture's number of levels (:P_CDNVCONTCTBL).
enum class AccountRule { LastLevel, Analytic };

// An account query: fields CDCONTCTBL and NMCONTCTBL, parameter
// :P_CDCONTCTBL and the "all rows" switch allParam.
struct AccountQuery {
    kit::TADOIBQuery *query;
    kit::DataSource *source; // names the lookup to the picture check
    const char *allParam;
    AccountRule rule;
};

// How a code reaches an account or history check: Typed is normalised first
// (an account through the account picture, a code the picture refuses failing
// there with its message; a history padded to four digits); Stored is looked
// up exactly as it stands.
enum class CodeForm { Typed, Stored };

// The account of a code; nothing when blank or not found.
std::optional<Account> findAccount(const AccountQuery &q, const QString &code, CodeForm form = CodeForm::Typed);
// The account check every screen uses: a blank code passes (nothing); one
// that the query does not find fails with "Conta_cad" of msgs. On any failure
// target takes the focus first.
std::optional<Account> requireAccount(const AccountQuery &q, const kit::TMessages &msgs, const QString &code,
                                      const FocusTarget &target, CodeForm form = CodeForm::Typed);

class SharedLookups : public QObject {
    Q_OBJECT
public:
    // Creates the queries and data sources as children of owner (objectNames
    // "qryContCtbl", "dtsContCtbl", ...).
    // The failures of requireAccount and requireHistory take their texts
    // from messages ("Conta_cad", "Hist_NaoCad").
    explicit SharedLookups(QObject *owner, const kit::TMessages *messages = nullptr);

    kit::TADOIBQuery *qryPesqCont = nullptr;
    kit::TADOIBQuery *qryNome = nullptr;
    kit::TADOIBQuery *qryPesqHist = nullptr;
    kit::TADOIBQuery *qryEmpresa = nullptr;
    kit::TADOIBQuery *qryFilial = nullptr;
    kit::TADOIBQuery *qryValidFilial = nullptr;
    kit::DataSource *dtsContCtbl = nullptr;
    kit::DataSource *dtsPesqCont = nullptr;
    kit::DataSource *dtsHistPadr = nullptr;
    kit::DataSource *dtsEmpresa = nullptr;
    kit::DataSource *dtsFilial = nullptr;

    // Puts the ledger-account picture on CDCONTCTBL of qryContCtbl and qryPesqCont.
    void applyMasks();

    // Number of levels of the ledger-account picture, as decimal text.
    static QString accountLevels();

    // Account list: qryContCtbl opened with every account of the last level;
    // false when it has none.
    bool openAccountList();
    // Account list, then the modal search titled "CONTA|CONTA_CAD" of msgs;
    // the account chosen, nothing when none was.
    std::optional<Account> pesquisarConta(const kit::TMessages &msgs);
    // Typed account check: normalises code in place and looks it up at the last
    // level in qryContCtbl; true when it exists. An empty code is not looked up
    // (returns true).
    bool contaExiste(QString &code);
    // The same check through qryPesqCont (the supplier, customer and branch lists).
    bool contaExistePesq(QString &code);
    // The account at the last level, the code normalised through the
    // picture; nothing when it does not exist (an empty code is never looked
    // up: nothing).
    std::optional<Account> findAccount(const QString &code);
    // The account check of every page and grid column at the last level (see
    // data::requireAccount): nothing for a blank code, the account found, or
    // "Conta_cad" with the focus on target.
    std::optional<Account> requireAccount(const QString &code, const FocusTarget &target,
                                          CodeForm form = CodeForm::Typed);
    // Name of an account (qryNome), empty when none.
    QString nomeConta(const QString &code);

    // History list and modal search titled "Hist" of msgs.
    bool openHistoryList(); // false when there is none
    std::optional<History> pesquisarHistorico(const kit::TMessages &msgs);
    // qryHistPadr for one code; true when it exists (the query is then on it).
    bool historicoExiste(const QString &code);
    // The history of a code, typed (padded to four digits first) or stored
    // (looked up as it stands); nothing when the code is blank or not
    // registered.
    std::optional<History> findHistory(const QString &code, CodeForm form = CodeForm::Typed);
    // The history check: nothing for a blank code, the history found (its
    // code padded for a typed one), or "Hist_NaoCad" with the focus on target.
    std::optional<History> requireHistory(const QString &code, const FocusTarget &target,
                                          CodeForm form = CodeForm::Typed);

    // Company and branch lists (all rows) for their searches.
    void openCompanyList();
    void openBranchList();
    // Company and branch checks (all-rows switch empty); name receives the name.
    bool empresaExiste(const QString &code, QString *name = nullptr);
    bool filialExiste(const QString &code, QString *name = nullptr);

private:
    friend struct LookupTable;
    friend class ::TestLookups;

    // The account and history lists behind the searches and checks: what
    // they find is returned, never read from them elsewhere.
    kit::TADOIBQuery *qryContCtbl = nullptr;
    kit::TADOIBQuery *qryHistPadr = nullptr;

    AccountQuery accounts() const;
    AccountQuery listedAccounts() const; // through qryPesqCont
    const kit::TMessages &messages() const;
    const kit::TMessages *m_messages;
};

} // namespace data

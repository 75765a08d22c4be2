#pragma once
// The lookup queries shared by several pages of the editor (ledger accounts,
// standard histories, companies, branches) with their SQL texts, and the
// procedures the pages use to list and check codes through them. The queries
// run on the shell's read-only lookup connection; parameters are always bound.

#include <QObject>
#include <QString>
#include <optional>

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

class SharedLookups : public QObject {
    Q_OBJECT
public:
    // Creates the queries and data sources as children of owner (objectNames
    // "qryContCtbl", "dtsContCtbl", ...).
    explicit SharedLookups(QObject *owner);

    kit::TADOIBQuery *qryContCtbl = nullptr;
    kit::TADOIBQuery *qryPesqCont = nullptr;
    kit::TADOIBQuery *qryNome = nullptr;
    kit::TADOIBQuery *qryHistPadr = nullptr;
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

    // Account list: qryContCtbl opened with every account of the last level.
    void openAccountList();
    // Account list, then the modal search titled "CONTA|CONTA_CAD" of msgs;
    // true when an account was chosen (qryContCtbl is positioned on it).
    bool pesquisarConta(const kit::TMessages &msgs);
    // Typed account check: normalises code in place and looks it up at the last
    // level in qryContCtbl; true when it exists. An empty code is not looked up
    // (returns true).
    bool contaExiste(QString &code);
    // The same check through qryPesqCont (the supplier, customer and branch lists).
    bool contaExistePesq(QString &code);
    // The account at the last level, looked up through qryPesqCont; nothing
    // when it does not exist (an empty code is never looked up: nothing).
    std::optional<Account> findAccount(const QString &code);
    // Name of an account (qryNome), empty when none.
    QString nomeConta(const QString &code);

    // History list and modal search titled "Hist" of msgs.
    void openHistoryList();
    bool pesquisarHistorico(const kit::TMessages &msgs);
    // qryHistPadr for one code; true when it exists (the query is then on it).
    bool historicoExiste(const QString &code);
    // The history of a typed code, padded to four digits; nothing when the
    // code is blank or not registered.
    std::optional<History> findHistory(const QString &code);

    // Company and branch lists (all rows) for their searches.
    void openCompanyList();
    void openBranchList();
    // Company and branch checks (all-rows switch empty); name receives the name.
    bool empresaExiste(const QString &code, QString *name = nullptr);
    bool filialExiste(const QString &code, QString *name = nullptr);
};

} // namespace data

#pragma once
// TfrmContaAutomatica: automatic product-account registration (screen
// "Ger02901", "Cadastramento Automático"), a modal dialog with its own
// connection netCadAuto to "Ger02901.rdmContaAutomatica". It writes the
// per-branch accounts (PRODFILI) of a range of products:
//
//   "Produto"  the seven accounts typed here go to every product of the range
//              for the branch the editor showed when the dialog was made;
//   "Filial"   an origin branch's accounts go to all branches or to a marked
//              list, each account replicated ("Replicar") or set to a typed
//              code ("Alterar").
//
// It knows nothing of the editor: whoever opens it passes the branch code and
// name shown there (empty when it opens from the shell alone). The marked
// destination list outlives the dialog: it stays for the life of the module,
// also across openings, and only "Todas" clears it.

#include "kit/forms.h"

#include <QList>
#include <QString>
#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kit {
class TButtonFlat;
class ClientDataSet;
class DataSource;
class TADOIBQuery;
class TBtnPesquisa;
class TMaskEdit;
class TNetConnection;
}

class TfrmContaAutomatica : public kit::TfrmRotiGeral {
    Q_OBJECT
public:
    // branchCode / branchName: the editor's branch on the tab "Produtos por
    // Filial" (medCdProdFilial, edtNmProdFilial), as they are now.
    TfrmContaAutomatica(const QString &branchCode, const QString &branchName, QWidget *parent = nullptr);
    ~TfrmContaAutomatica() override;

    // The one instance exists (from its creation until it closes).
    static bool created();
    // The marked destination list ("0001,0003"; empty when none).
    static QString listaDestino();

    enum Mode { ModeProduto = 0, ModeFilial = 1 };
    enum Action { Replicar = 0, Alterar = 1 };

    // One of the seven accounts, in the order used everywhere here.
    struct Account {
        QLabel *label = nullptr;
        kit::TMaskEdit *code = nullptr;
        QLineEdit *name = nullptr;
        kit::TBtnPesquisa *button = nullptr;
        QComboBox *action = nullptr;
    };
    QList<Account> accounts;

    kit::TNetConnection *netCadAuto = nullptr;
    QGroupBox *rdgTipoCad = nullptr;
    QRadioButton *rbtTipoCadProduto = nullptr, *rbtTipoCadFilial = nullptr;
    QGroupBox *gbxProduto = nullptr, *gbxFilial = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *lblProdIni = nullptr, *lblProdFin = nullptr, *lblAcao = nullptr;
    kit::TMaskEdit *medProdIni = nullptr, *medProdFin = nullptr;
    kit::TBtnPesquisa *btnProdutoIni = nullptr, *btnProdutoFin = nullptr;
    QLineEdit *edtProdIni = nullptr, *edtProdFin = nullptr;
    QLabel *lblOrigem = nullptr, *lblDestino = nullptr;
    kit::TMaskEdit *medOrigFili = nullptr;
    kit::TBtnPesquisa *btnOrigFili = nullptr;
    QLineEdit *edtNmOrigFili = nullptr;
    QRadioButton *rbtTodasFil = nullptr, *rbtListaFil = nullptr;
    kit::TBtnPesquisa *btnFilialDestino = nullptr;

    kit::TADOIBQuery *qryProduto = nullptr, *qryContCtbl = nullptr, *qryFilial = nullptr;
    kit::DataSource *dtsProduto = nullptr, *dtsContCtbl = nullptr, *dtsFilial = nullptr;
    kit::ClientDataSet *cdsOrigProdFili = nullptr, *cdsFilialDestino = nullptr;
    kit::DataSource *dtsFilialDestino = nullptr;

    Mode mode() const;

    // ---- handlers ----
    void FormCreate() override;
    void FormClose() override;
    void netCadAutoBeforeConnect();
    void HabilitaCbo();
    void rdgTipoCadClick();
    void acaoChange(int account); // cboAcaoEnt ... cboAcaoImp
    void rbtTodasFilClick();
    void rbtListaFilClick();
    void btnFilialDestinoClick();
    void btnProdutoIniClick();
    void btnProdutoFinClick();
    void medOrigFiliExit();
    void sbtConfirmaClick() override;
    // "Simular": the checks of Confirmar, then the run's preview, which writes
    // only what it shows; "Desfazer a última execução": the operator's last
    // run of this tool undone from the audit.
    kit::TButtonFlat *btnSimular = nullptr, *btnDesfazer = nullptr;
    void btnSimularClick();
    void btnDesfazerClick();

    // Account check of one row's code edit (on exit).
    void Vd_ContCtbl(int account);
    // Product check: on exit (presenceOnly false) a typed code must exist at
    // the last level; at confirmation (true) it must only be there.
    void Vd_Produto(kit::TMaskEdit *code, QLineEdit *name, bool presenceOnly);
    void AbreQryContCtbl(const QString &code, const QString &all);

    // The numeric form of a product code for the range check: a leading
    // letter A..Z becomes 10..35, followed by characters 2 to 10; otherwise
    // the whole code. Empty when it is no number.
    static std::optional<double> numericForm(const QString &code);

private:
    void buildControls();
    void buildQueries();
    void buildRunButtons();
    QString msg(const char *key) const;
    void productSearch(kit::TMaskEdit *code, QLineEdit *name, const QString &emptyText);
    // Origin required, padded, looked up; its name shown.
    void checkOrigin(bool required);
    // The server call a confirmation makes, after every check and question.
    struct Run {
        QString method;
        QVariantList args;
        QString waitText;
    };
    Run prepareRun();
    Run runProduto(const QString &first, const QString &last);
    Run runFilial(const QString &first, const QString &last);

    QString m_branch, m_branchName;
    QButtonGroup *m_modes = nullptr;
};

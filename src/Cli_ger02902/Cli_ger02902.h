#pragma once
// TfrmCadAutTipoContaP: payable-type replication ("Cadastramento Automático de
// Tipo de Conta a Pagar"), a modal dialog that copies one origin branch's
// per-branch payable-type accounts to a list of destination branches or to all
// of them. The copy is the server's (SetCadAutTipoConta); the dialog collects
// and checks the origin and the destinations and asks before an origin without
// parameters clears the destinations.
//
// It has no connection of its own: whoever opens it hands it an open
// connection to "Ger02900.rdmParamContabil" together with the branch code and
// name to start from, and the dialog borrows that connection for its calls.

#include "kit/forms.h"

class QFrame;
class QLabel;
class QRadioButton;

namespace kit {
class DataSource;
class TADOIBQuery;
class TBtnPesquisa;
class TMaskEdit;
class TNetConnection;
}

class TfrmCadAutTipoContaP : public kit::TfrmRotiGeral {
    Q_OBJECT
public:
    // connection must stay open while the dialog lives; branchCode and
    // branchName are the origin shown at creation.
    TfrmCadAutTipoContaP(kit::TNetConnection &connection, const QString &branchCode, const QString &branchName,
                         QWidget *parent = nullptr);
    ~TfrmCadAutTipoContaP() override;

    // ---- components ----
    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    kit::TMaskEdit *medCdFilial = nullptr;
    kit::TBtnPesquisa *btpFiliOrigem = nullptr;
    kit::TMaskEdit *medNmFilial = nullptr;
    QFrame *pnlFiliDestino = nullptr;
    QLabel *Label2 = nullptr;
    QRadioButton *rbtTodas = nullptr;
    QRadioButton *rbtLista = nullptr;
    kit::TButtonFlat *btnListaFilial = nullptr;
    kit::TADOIBQuery *qryFilial = nullptr;
    kit::DataSource *dtsFilial = nullptr;

    // The destination list: "T" (all branches), the codes chosen in the
    // marking list ("0001,0003"), or empty. It outlives the dialog and is
    // emptied by every creation and by "Todas".
    static const QString &destinationList();

    // ---- handlers ----
    void FormCreate() override;
    void sbtConfirmaClick() override;
    // Origin branch check: pads the code to four digits and looks it up
    // ("Fil_Cad" when none); an empty code passes. Returns the branch's name.
    QString vdFilial();
    void medCdFilialChange();
    void medCdFilialExit();
    void btpFiliOrigemBeforePesq(bool &proceed);
    void btpFiliOrigemAfterPesq();
    void rbtTodasClick();
    void rbtListaClick();
    void btnListaFilialBeforePesq();
    void btnListaFilialClick();
    // "Simular": the checks of Confirmar, then the preview of the replication,
    // which writes only what it shows; "Desfazer a última execução": the
    // operator's last replication undone from the audit.
    kit::TButtonFlat *btnSimular = nullptr, *btnDesfazer = nullptr;
    void btnSimularClick();
    void btnDesfazerClick();

private:
    void buildRunButtons();
    QString checkedRun();
    void reopenBranches(const QString &code, bool all);
    // Replication of the origin to the destination list, then "SUCESS".
    void replicate(const QString &origin);

    kit::TNetConnection &m_connection;
    QString m_initialCode, m_initialName;
};

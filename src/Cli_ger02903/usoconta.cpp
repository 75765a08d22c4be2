#include "usoconta.h"

#include "data/lookups.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dialogs.h"
#include "kit/errors.h"
#include "kit/messages.h"
#include "kit/netconnection.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

TfrmUsoConta::TfrmUsoConta(QWidget *parent) : TfrmPendencias(parent)
{
    setObjectName(QStringLiteral("frmUsoConta"));
    msgPadrao->load(QStringLiteral(":/ger02903/usoconta.msg"));
    setWindowTitle(msgPadrao->Msg(QStringLiteral("Titulo")));
    trvPendencias->setAccessibleName(windowTitle());
    // One account, every branch: no branch to choose, no fault to show.
    lblFilial->hide();
    cboFilial->hide();
    btnUsoConta->hide();
    trvPendencias->hideColumn(2);
    sbtVerificar->setToolTip(QStringLiteral("Listar os parâmetros que usam a conta"));

    lblConta = new QLabel(msgPadrao->Msg(QStringLiteral("Conta")), clientArea());
    lblConta->setObjectName(QStringLiteral("lblConta"));
    edtConta = new QLineEdit(clientArea());
    edtConta->setObjectName(QStringLiteral("edtConta"));
    edtConta->setMaxLength(30); // the picture's separators included
    edtConta->setMaximumWidth(160);
    edtConta->setAccessibleName(lblConta->text());
    lblConta->setBuddy(edtConta);
    btpConta = new kit::TBtnPesquisa(clientArea());
    btpConta->setObjectName(QStringLiteral("btpConta"));
    btpConta->setToolTip(QStringLiteral("Pesquisar"));
    btpConta->setAccessibleName(QStringLiteral("Pesquisar conta contábil"));
    btpConta->Title = QStringLiteral("Conta Contábil");
    btpConta->EmptyError = QStringLiteral("Não há conta contábil cadastrada.");
    btpConta->setDataSource(lookups->dtsContCtbl);
    btpConta->FieldNivel = QStringLiteral("CDNVCONTCTBL");
    btpConta->FieldCodigo = QStringLiteral("CDCONTCTBL");
    btpConta->FieldNome = QStringLiteral("NMCONTCTBL");
    btpConta->pesqType = kit::PesqType::ptArvore;
    btpConta->setAssociate(edtConta);
    btpConta->onBeforePesq = [this](kit::TBtnPesquisa &, bool &proceed) { btpContaBeforePesq(proceed); };
    btpConta->onAfterPesq = [this](kit::TBtnPesquisa &) { btpContaAfterPesq(); };
    edtNmConta = new QLabel(clientArea());
    edtNmConta->setObjectName(QStringLiteral("edtNmConta"));
    edtNmConta->setMinimumWidth(220);
    QHBoxLayout *bar = toolBar();
    bar->insertWidget(0, lblConta);
    bar->insertWidget(1, edtConta);
    bar->insertWidget(2, btpConta);
    bar->insertWidget(3, edtNmConta);
}

QString TfrmUsoConta::account() const
{
    QString code;
    for (const QChar c : edtConta->text())
        if (c.isLetterOrNumber())
            code += c;
    return code;
}

void TfrmUsoConta::FormCreate()
{
    netPendencias->setConnected(true);
    lblTotal->setText(msgPadrao->Msg(QStringLiteral("SemConta")));
}

// Enter in the account lists it (elsewhere it moves on, as in every form).
void TfrmUsoConta::FormKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(mods & (Qt::ControlModifier | Qt::AltModifier))
        && QApplication::focusWidget() == edtConta) {
        key = 0;
        load();
        return;
    }
    TfrmPendencias::FormKeyDown(key, mods);
}

void TfrmUsoConta::btpContaBeforePesq(bool &) { lookups->openAccountList(); }

void TfrmUsoConta::btpContaAfterPesq() { load(); }

// An account that is no longer in the chart is listed all the same: that is
// when its uses matter most.
void TfrmUsoConta::load()
{
    const QString code = account();
    if (code.isEmpty()) {
        edtConta->setFocus(Qt::OtherFocusReason);
        kit::MensErro(msgPadrao->Msg(QStringLiteral("SemConta")));
    }
    list(code);
}

void TfrmUsoConta::reloadAfterSave()
{
    if (!m_listed.isEmpty())
        list(m_listed);
}

void TfrmUsoConta::list(const QString &code)
{
    const QString name = lookups->nomeConta(code);
    edtNmConta->setText(name.isEmpty() ? msgPadrao->Msg(QStringLiteral("ContaForaPlano")) : name);
    readRows(QStringLiteral("GetUsoConta"), {code});
    m_listed = code;
}

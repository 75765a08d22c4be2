#include "Cli_ger02901.h"

#include "kit/netconnection.h"
#include "kit/shell.h"

TfrmContaAutomatica::TfrmContaAutomatica(QWidget *parent) : kit::TfrmRotiGeral(parent)
{
    setObjectName(QStringLiteral("frmContaAutomatica"));
    setWindowTitle(QStringLiteral("Cadastramento Automático"));
    setCodTela(QStringLiteral("Ger02901"));
    netCadAuto = new kit::TNetConnection(this);
    netCadAuto->setObjectName(QStringLiteral("netCadAuto"));
    netCadAuto->ServerName = QStringLiteral("Ger02901.rdmContaAutomatica");
    netCadAuto->beforeConnect = [this](kit::TNetConnection &) { netCadAutoBeforeConnect(); };
}

TfrmContaAutomatica::~TfrmContaAutomatica() = default;

void TfrmContaAutomatica::FormCreate()
{
    netCadAuto->setConnected(true);
}

void TfrmContaAutomatica::FormClose()
{
    netCadAuto->setConnected(false);
}

void TfrmContaAutomatica::netCadAutoBeforeConnect()
{
    netCadAuto->SetHost(kit::WebURL());
    netCadAuto->SetPort(kit::WebPort());
}

#pragma once
// TfrmContaAutomatica: automatic product-account registration (screen
// "Ger02901", "Cadastramento Automático"), a modal dialog with its own
// connection netCadAuto to "Ger02901.rdmContaAutomatica".

#include "kit/forms.h"

namespace kit { class TNetConnection; }

class TfrmContaAutomatica : public kit::TfrmRotiGeral {
    Q_OBJECT
public:
    explicit TfrmContaAutomatica(QWidget *parent = nullptr);
    ~TfrmContaAutomatica() override;

    kit::TNetConnection *netCadAuto = nullptr;

    void FormCreate() override;
    void FormClose() override;
    void netCadAutoBeforeConnect();
};

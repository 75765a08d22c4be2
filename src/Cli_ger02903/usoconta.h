#pragma once
// TfrmUsoConta: "Onde é usada", every parameter that holds a ledger account
// (read method GetUsoConta of "Ger02900.rdmParamContabil"), in the worklist's
// layout: a group per area, a row per record with the titles of its fields
// holding the account. The account is typed (with or without the picture's
// separators) or chosen in the account search; Enter or Verificar lists it.
// Filter, Ctrl+C, export and the double click to the record behave as in the
// worklist it is opened from.

#include "Cli_ger02903.h"

namespace kit { class TBtnPesquisa; }

class TfrmUsoConta : public TfrmPendencias {
    Q_OBJECT
public:
    explicit TfrmUsoConta(QWidget *parent = nullptr);

    QLabel *lblConta = nullptr;
    QLineEdit *edtConta = nullptr;
    kit::TBtnPesquisa *btpConta = nullptr;
    QLabel *edtNmConta = nullptr; // the account's name in the chart, or that it is not there

    // The account as stored: the text typed without the picture's separators.
    QString account() const;

    void FormCreate() override; // connects; nothing is listed before an account is given
    void FormKeyDown(int &key, Qt::KeyboardModifiers mods) override;
    void btpContaBeforePesq(bool &proceed);
    void btpContaAfterPesq();

private:
    // Lists the uses of code (the account as stored).
    void list(const QString &code);
    QString m_listed; // the account listed last; empty before the first

protected:
    void load() override;
    // The account listed last, listed again; nothing before the first (a save
    // in the editor asked for an account and took the focus away from it).
    void reloadAfterSave() override;
};

#pragma once
// Page "Conta Corrente": the ledger account of every bank current account
// (cdsContCorrent, grid dbgContCorrent). The account number shows through the
// bank's picture, as does the record caption (the calculated dsNavigator).
// Accounts are maintained elsewhere; a save refreshes the shell's cache of
// "CONTCORR".

#include "page_financeiro.h"

namespace ger02900 {

class TPageContCorrent : public FinanceListPage {
public:
    explicit TPageContCorrent(EditorContext &editor);

    void wire() override;

    // The ledger account is required and must exist at the last level.
    void cdsContCorrentBeforePost();
    // dsNavigator: the account number, two spaces and the description
    // through the bank's picture.
    void cdsContCorrentCalcFields(kit::ClientDataSet &ds);
    // Leaving the account column while editing checks it.
    void dbgContCorrentColExit();
    // Ellipsis button, double click, F9: the account search.
    void dbgContCorrentEditButtonClick();

    // CDCONTCORR, "  " and DSCONTCORR formatted with the edit mask
    // "<picture>;0; ": the picture's literals inserted, the rest unchanged;
    // empty when the number is empty.
    static QString accountText(const QString &number, const QString &description, const QString &picture);

protected:
    void gridColExit() override { dbgContCorrentColExit(); }
    void datasetBeforePost() override { cdsContCorrentBeforePost(); }
    void gridEditButtonClick() override { dbgContCorrentEditButtonClick(); }
    QStringList buttonColumns() const override;
    // Every column but the account takes no typing and no deleting.
    void gridKeyDown(int &key, Qt::KeyboardModifiers mods) override;
    void gridKeyPress(QChar &ch) override;
};

EditorPage *makePageContCorrent(EditorContext &editor, const QString &caption);

} // namespace ger02900

#pragma once
// Pages "Tipo de Baixa a Pagar" and "Tipo de Baixa a Receber": for every
// settlement type, whether it is posted at all ("Contabiliza"), with which
// history and batch reference, and whether an entry is made per boleto. The
// types are maintained elsewhere; no row is created or removed here. A row
// posted has its history checked as leaving the history column checks it.

#include "page_financeiro.h"

namespace ger02900 {

struct TipoBaixaVariant {
    ListPageDef def;
    QString contabiliza; // IDCTBLBXPAG / IDCTBLBXREC
    QString lote;        // batch reference
    QString boleto;      // IDPARTIDABOLPAG / IDPARTIDABOLREC
    bool padHistory;     // the history is padded to four on every column exit while editing
};

class TPageTipoBaixa : public FinanceListPage {
public:
    TPageTipoBaixa(EditorContext &editor, const TipoBaixaVariant &variant);

    void wire() override;

    // "Contabiliza" changed: 'N' empties the row's history and batch
    // reference; both columns are read-only while the flag was last set to 'N'.
    void cdsTipoBaixaContabilizaChange(kit::Field &sender);
    // Pads the history while editing (payables), then looks up a non-empty
    // history being left, in any state.
    void dbgTipoBaixaColExit();
    // Before a post: the history under the cursor or changed since the row
    // was read, padded (payables) and looked up as on the column's exit.
    void dbgTipoBaixaBeforePost();
    // Ellipsis button and double click: the history search, unless the
    // history column is read-only.
    void dbgTipoBaixaEditButtonClick();

protected:
    void gridColExit() override { dbgTipoBaixaColExit(); }
    void datasetBeforePost() override { dbgTipoBaixaBeforePost(); }
    void gridEditButtonClick() override { dbgTipoBaixaEditButtonClick(); }
    QStringList buttonColumns() const override;
    bool searchesOnF9() const override { return false; }

private:
    // The row's history through the one history check; "Hist_NaoCad" with
    // the grid on the history column.
    void checkHistory();
    void setColumnReadOnly(const QString &field, bool on);
    bool columnReadOnly(const QString &field) const;

    const TipoBaixaVariant &v;
};

EditorPage *makePageTipoBaixa(EditorContext &editor, const QString &caption);

} // namespace ger02900

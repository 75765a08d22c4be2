#pragma once
// The pages of the financial movement types that carry a ledger account, a
// standard history and a batch reference: "Tipo de Ajuste de Conta a Pagar",
// "Tipo de Ajuste de Conta a Receber" (also whether the adjustment is posted
// at settlement), "Tipo de Crédito Bancário" and "Tipo de Débito Bancário".
// The types are maintained elsewhere; no row is created or removed here. The
// pages differ only in the facts of their Variant row.

#include "page_financeiro.h"

namespace ger02900 {

struct MovFinVariant {
    ListPageDef def;
    QString flag = {};          // "Contabiliza na Baixa" ("" none)
    bool historyExitBrowsing;   // the history column is looked up on leaving it also while browsing
};

class TPageTipoMovFin : public FinanceListPage {
public:
    TPageTipoMovFin(EditorContext &editor, const MovFinVariant &variant);

    void wire() override;

    // Before a post: the account (required unless the type is an adjustment
    // not posted at settlement) at the last level, then the history, required
    // and registered as typed.
    void cdsTipoMovFinBeforePost();
    // Leaving the account while editing checks it; leaving a non-empty
    // history looks it up as typed (while browsing too where the page says).
    void dbgTipoMovFinColExit();
    // Ellipsis button, double click, F9: the account or history search.
    void dbgTipoMovFinEditButtonClick();

protected:
    void gridColExit() override { dbgTipoMovFinColExit(); }
    void datasetBeforePost() override { cdsTipoMovFinBeforePost(); }
    void gridEditButtonClick() override { dbgTipoMovFinEditButtonClick(); }
    QStringList buttonColumns() const override;

private:
    const MovFinVariant &v;
};

EditorPage *makePageTipoMovFin(EditorContext &editor, const QString &caption);

} // namespace ger02900

#pragma once
// Page "Tipo de Conta a Receber": for every receivable type, the ledger
// accounts of the receivable, of the reconciler and of renegotiation, the
// integration history, and when the type is posted (cdsTpContRec, grid
// dbgTpContRec). Types are neither created nor removed here; a save refreshes
// no shell cache.

#include "page_financeiro.h"

namespace kit {
class DataSource;
}

namespace ger02900 {

class TPageTpContRec : public FinanceListPage {
public:
    explicit TPageTpContRec(EditorContext &editor);

    void build(QWidget *page) override;
    void wire() override;

    // Before a post: the accounts given, the moment of posting (never both,
    // an account when either), "Cliente por Tipo de Op." defaulted to 'N',
    // and the history, checked on every post.
    void cdsTpContRecBeforePost();
    // Leaving an account column checks it; leaving the history pads it, looks
    // it up and copies its description (only while editing).
    void dbgTpContRecColExit();
    // Ellipsis button, double click, F9: the account or history search.
    void dbgTpContRecEditButtonClick();

protected:
    void gridColExit() override { dbgTpContRecColExit(); }
    void datasetBeforePost() override { cdsTpContRecBeforePost(); }
    void gridEditButtonClick() override { dbgTpContRecEditButtonClick(); }
    QStringList buttonColumns() const override;

private:
    // The history of the row padded to four and looked up through
    // qryPesqHist; no row: "HISTORICO_INV" on the history column.
    void checkHistory();

    kit::DataSource *dtsPesqHist = nullptr;
};

EditorPage *makePageTpContRec(EditorContext &editor, const QString &caption);

} // namespace ger02900

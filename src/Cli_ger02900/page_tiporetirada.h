#pragma once
// Page "Tipo de Retirada": every stock withdrawal type with the ledger account
// and standard history of its postings, whether it is posted and whether its
// cost of goods is posted (tab tshTipoReti of pgcTipoReti, grid dbgTipoReti
// over cdsTipoReti). The account and history are checked by the editor's
// validators Vd_ContCtbl and Vd_HistPadr; the two flags read "Sim"/"Não" and
// also take S, s, N and n. A row deleted in the grid (Ctrl+Delete, after the
// grid's confirmation) is sent to the server at once.

#include "listpage.h"

namespace ger02900 {

class TPageTipoRetirada : public ListPage {
public:
    explicit TPageTipoRetirada(EditorContext &editor);

    void build(QWidget *page) override;
    void wire() override;
    // Leaving the account column runs Vd_ContCtbl, the history column Vd_HistPadr.
    void dbgTipoRetiColExit();
    // Vd_ContCtbl, Vd_HistPadr, then null texts become empty (IsNull).
    void cdsTipoRetiBeforePost();
    // Text typed or picked into IDCONTABCMV or IDCONTABILIZA: "Sim"/"Não" (the
    // pick list's words), S or s, N or n store their letter; any other text
    // leaves the flag as it is.
    void flagSetText(kit::Field &sender, const QString &text);
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageTipoRetirada(EditorContext &editor, const QString &caption);

} // namespace ger02900

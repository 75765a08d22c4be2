#pragma once
// Page "Tipo de Retirada": the withdrawal types with their ledger account and
// history (cdsTipoReti). The grid and its checks come with the page's controls.

#include "listpage.h"

namespace ger02900 {

class TPageTipoRetirada : public ListPage {
public:
    explicit TPageTipoRetirada(EditorContext &editor);

    // Entering the page offers Alterar on the toolbar unless a row is edited.
    void entered(QTreeWidgetItem *node) override;
};

} // namespace ger02900

#pragma once
// Page "Tipo de Operação": operation types (tab tshTpOperPadrao of pgcTipoOper,
// grid dbgTipoOper over cdsTipoOper) and the product accounts of the current
// type (tab tshTpOperProduto, grid dbgTpOperProd over cdsCtbPrdTpOper). The
// node chosen in the tree decides which direction is shown: the entry node the
// inbound types, every other the outbound ones. Rows come from the server and
// are never added or removed here; only the parameter columns are edited.

#include "page.h"

#include <QChar>

namespace kit {
class ClientDataSet;
class Field;
class TNewDBGrid;
class TPageControl;
}

namespace ger02900 {

class TPageTipoOper : public EditorPage {
public:
    explicit TPageTipoOper(EditorContext &editor);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;
    void entered(QTreeWidgetItem *node) override;
    void stateChanged(kit::ClientDataSet &ds) override;

    // Tab change: the shown tab's list is read again under the wait animation.
    void pgcTipoOperChange();
    // While the tab "Produto" is shown, the products follow the type's cursor.
    void cdsTipoOperAfterScroll();
    // The selected account column is checked again, then the history; an
    // empty IDCONTABOPER is stored as 'S'.
    void cdsTipoOperBeforePost();
    // While editing: the account column being left is checked, then the history.
    void dbgTipoOperColExit();
    // Ellipsis and double click: account or history search; a choice starts
    // an edit of a browsing row.
    void dbgTipoOperEditButtonClick();
    // The coded pick-list columns accept no typing; Ctrl+Delete removes nothing.
    void dbgTipoOperKeyDown(int &key, Qt::KeyboardModifiers mods);
    void dbgTipoOperKeyPress(QChar &key);
    // Any change of the history code empties its description.
    void cdsTipoOperCDHISTPADRChange();

    // The selected account column is checked again; the row takes the key of
    // the current operation type.
    void cdsCtbPrdTpOperBeforePost();
    // A cancel throws away every unsaved product change, not the row's alone.
    void cdsCtbPrdTpOperAfterCancel();
    void dbgTpOperProdColExit();
    void dbgTpOperProdEditButtonClick();
    void dbgTpOperProdKeyDown(int &key, Qt::KeyboardModifiers mods);

    // The account check of every account column: an empty code passes; else
    // the account must exist at the last level of the account picture
    // ("Conta_cad"). On failure grid takes the focus on the field's column and
    // the error goes on to the caller.
    void Vd_ContaGrid(kit::TNewDBGrid *grid, kit::Field *field);

    kit::TPageControl *pgcTipoOper = nullptr;
    kit::TNewDBGrid *dbgTipoOper = nullptr;
    kit::TNewDBGrid *dbgTpOperProd = nullptr;

private:
    bool productTabShown() const;
    void loadProducts();
    void loadTypes();
    // The selected column's field when it is one of fields (in the order given).
    kit::Field *selectedOf(kit::TNewDBGrid *grid, std::initializer_list<const char *> fields) const;
    // The account search over grid's selected field (not read-only, an account).
    void searchAccount(kit::TNewDBGrid *grid, kit::Field *field);

    kit::ClientDataSet *cdsTipoOper = nullptr;
    kit::ClientDataSet *cdsCtbPrdTpOper = nullptr;
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageTipoOper(EditorContext &editor, const QString &caption);

} // namespace ger02900

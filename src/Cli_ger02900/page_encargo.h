#pragma once
// Page "Encargo": the charges of the fiscal documents with the ledger account
// of their inbound and their outbound documents (tab tshEncargo of pgcEncargo,
// grid dbgEncargo over cdsEncargo). Charges are neither created nor removed
// here; only their two accounts are edited, each checked at the last level of
// the account picture when its column is left and, for the column under the
// cursor, before the post.

#include "listpage.h"

namespace ger02900 {

class TPageEncargo : public ListPage {
public:
    explicit TPageEncargo(EditorContext &editor);

    void wire() override;

    // Leaving an account column while editing checks it.
    void dbgEncargoColExit();
    // The account column under the cursor is checked again, then null texts
    // become empty (IsNull).
    void cdsEncargoBeforePost();
    // Ellipsis button and double click on an account column: the row goes into
    // edit state, then the account search opens; a chosen account goes into
    // the column. On an empty list: "Encargo_emp", focus on the grid.
    void dbgEncargoEditButtonClick();

private:
    // The account of column field as the grid shows it: blank passes;
    // otherwise it must exist at the last level ("Conta_cad"). Any failure
    // gives the focus back to the grid on that column and goes on.
    void checkAccount(const QString &field);
    // The account column under the cursor (empty when another column is).
    QString selectedAccountColumn() const;
};

// The page's factory, registered in pages.cpp.
EditorPage *makePageEncargo(EditorContext &editor, const QString &caption);

} // namespace ger02900

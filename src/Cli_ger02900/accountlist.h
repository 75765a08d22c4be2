#pragma once
// What the pages "Fornecedor", "Cliente" and "Filial" share: one tab control
// holding one grid over a list the server delivers whole (rows are never
// created or removed here), where only the ledger-account columns (and a
// branch's transit flag) are edited. A typed account is checked against the
// last level of the ledger-account picture when its column is left and before
// the row is posted; the ellipsis button and a double click open the account
// search.

#include "page.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kit {
class ClientDataSet;
class DataSource;
class Field;
class TNewDBGrid;
class TPageControl;
}

namespace ger02900 {

// One grid column, in grid order.
struct AccountListColumn {
    QString field;
    QString title;  // empty: the field's label
    int width = -1;
    bool readOnly = false;
    bool button = false;      // ellipsis button from the start
    QStringList pickList = {};
};

// An account code column and the field that receives the account's name.
struct AccountPair {
    QString code;
    QString name;
};

struct AccountListDef {
    QString tabControl; // "pgcFornecedor"
    QString tab;        // "tshFornecedor"
    QString tabCaption; // "Fornecedor"
    QString grid;       // "dbgFornecedor"
    QString dataset;    // "cdsFornecedor"
    QList<AccountListColumn> columns;
    QList<AccountPair> accounts; // checked, searched and given an ellipsis while editing
    bool nullsToEmpty = false;   // before post: null strings become empty (IsNull)
    // Registration number shown through the mask of the row's person type
    // (empty for none): the number's field and the person-type field.
    QString registration;
    QString personType;
};

class AccountListPage : public EditorPage {
public:
    AccountListPage(TfrmParamContabil &editor, QString caption, const AccountListDef &def);

    void build(QWidget *page) override;
    void wire() override;

    kit::TPageControl *tabs() const { return m_tabs; }
    kit::TNewDBGrid *grid() const { return m_grid; }
    kit::ClientDataSet *dataSet() const { return m_ds; }

    // Typed account check of the code field's cell: blank empties the name;
    // otherwise the account must exist at the last level (else "Conta_cad")
    // and its name goes into nameField. On failure the grid takes the focus on
    // the code column and the error propagates (the row stays in edit state).
    void Vd_GridConta(kit::TNewDBGrid *grid, const QString &codeField, const QString &nameField);

    // The handlers every list has (wire() connects them; the page sources give
    // them their components' names).
    void colExit();          // leaving an account column while editing checks it
    void beforePost();       // the column holding the cursor is checked again
    void accountSearch();    // ellipsis button and double click
    void keyDown(int &key, Qt::KeyboardModifiers mods); // Ctrl+Delete removes nothing
    void stateChange();      // commands, navigator, ellipsis buttons, tree lock

protected:
    const AccountListDef &def;

private:
    const AccountPair *selectedAccount() const; // the account pair of the grid's column, if any
    QString registrationText(const kit::Field &f) const;

    kit::TPageControl *m_tabs = nullptr;
    kit::TNewDBGrid *m_grid = nullptr;
    kit::ClientDataSet *m_ds = nullptr;
};

} // namespace ger02900

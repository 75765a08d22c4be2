#pragma once
// The declarative list page: one grid over a list the server delivers whole
// (rows are never created or removed here), one definition row per page. The
// columns are typed, and the type brings the column's rules:
//
//   Account  a ledger account: checked at the last level of the account
//            picture when the column is left while editing and, for the column
//            under the cursor and any the row changed, before a post; the
//            ellipsis button (while
//            editing) and a double click open the account search; its name
//            goes into nameField.
//   History  a standard-history code: padded to four digits and looked up when
//            left while editing and before a post; searched like an account;
//            its description goes into nameField.
//   Flag     'S'/'N' shown and picked as "Sim"/"Não"; those two texts store
//            their letter, any other text leaves the flag as it is.
//   Text     shown, edited as typed (read-only when the column says so).
//
// The definition also gives the page's rules for the frame's commands: the
// dataset is loaded on entry and reloaded by Verificar, Alterar edits it on the
// first account column, Confirmar and Cancelar post and cancel it, Procurar
// searches it. A page class derives from ListPage only for handlers of its own.

#include "page.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kit {
class ClientDataSet;
class Field;
class TNewDBGrid;
}

namespace ger02900 {

enum class ColumnType { Text, Account, History, Flag };

// One grid column, in grid order.
struct ListColumn {
    QString field;
    ColumnType type = ColumnType::Text;
    QString nameField = {}; // Account and History: the field that receives the name
    QString title = {};     // empty: the catalogue's grid title of the field, else its label
    int width = -1;
    bool readOnly = false;
    bool button = false;    // ellipsis button from the start
};

struct ListPageDef {
    QString caption;    // "Fornecedor"
    QString dataset;    // "cdsFornecedor"
    QString captionField; // field of the record caption
    QString tabControl = {}; // "pgcFornecedor" (empty: the grid stands on the page)
    QString tab = {};        // "tshFornecedor"
    QString tabCaption = {};
    QString grid = {};       // "dbgFornecedor"
    QList<ListColumn> columns = {};
    QString alterColumn = {}; // column Alterar selects
    bool navigatorNeedsRows = false;
    bool searchable = false;  // Procurar offered while nothing is edited
    Stage stage = Stage::BeforeShared; // where Confirmar posts and Cancelar cancels it
    bool nullsToEmpty = false; // before post: null strings become empty (IsNull)
    // Registration number shown through the mask of the row's person type
    // (empty for none): the number's field and the person-type field.
    QString registration = {};
    QString personType = {};
};

class ListPage : public EditorPage {
public:
    ListPage(EditorContext &editor, const ListPageDef &def);

    void build(QWidget *page) override;
    PageRules rules() const override;
    void wire() override;
    void stateChanged(kit::ClientDataSet &ds) override;

    kit::TNewDBGrid *grid() const { return m_grid; }
    kit::ClientDataSet *dataSet() const { return m_ds; }
    const ListPageDef &definition() const { return def; }

    // Typed account check of a column's cell: blank empties the name;
    // otherwise the account must exist at the last level (else "Conta_cad")
    // and its name goes into nameField. On failure the grid takes the focus on
    // the code column and the error propagates (the row stays in edit state).
    void Vd_GridConta(const ListColumn &column);
    // History check of a column's cell: blank empties the description;
    // otherwise padded to four and looked up (else "Hist_NaoCad").
    void Vd_GridHist(const ListColumn &column);

    // The handlers every list has (wire() connects them).
    void colExit();       // leaving an account or history column while editing checks it
    void beforePost();    // the column holding the cursor, then every changed account and history
    void columnSearch();  // ellipsis button and double click
    void keyDown(int &key, Qt::KeyboardModifiers mods); // Ctrl+Delete removes nothing
    void stateChange();   // the ellipsis buttons while editing

protected:
    const ListPageDef &def;

private:
    const ListColumn *selectedColumn() const; // the typed column under the cursor, if any
    QString cellText(const ListColumn &column) const;
    QString registrationText(const kit::Field &f) const;

    kit::TNewDBGrid *m_grid = nullptr;
    kit::ClientDataSet *m_ds = nullptr;
};

// The factory of a list page that is its definition row and nothing more
// (def must live as long as the program, as a page source's constant does).
// Registered under another caption than def's it stops the program: the
// frame, the tree and the catalogue would look for a page that is not there.
PageFactory listPage(const ListPageDef &def);

} // namespace ger02900

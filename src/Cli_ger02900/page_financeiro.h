#pragma once
// What the financial list pages share (receivable types, adjustment types,
// current accounts, bank credit and debit types, settlement types): a list
// page whose grid runs the page's own column exit, post check and search, and
// the checks those handlers are made of.
//
// Keys of every financial grid: Ctrl+Delete never deletes a row, F9 runs the
// page's search (where the page has it), and a key typed in one of the page's keyless columns (the
// flags, changed through their pick lists only) is swallowed.

#include "listpage.h"

#include <QString>
#include <QStringList>

namespace kit {
class DataSource;
class TADOIBQuery;
}

namespace ger02900 {

class FinanceListPage : public ListPage {
public:
    FinanceListPage(EditorContext &editor, const ListPageDef &def, QStringList keylessColumns = {});

    // The list's grid; the flags' pick lists offer "Sim" then "Não".
    void build(QWidget *page) override;
    void wire() override;
    void stateChanged(kit::ClientDataSet &ds) override;

protected:
    // The page's handlers (wire() connects them to the grid and dataset).
    virtual void gridColExit() = 0;
    virtual void datasetBeforePost() = 0;
    virtual void gridEditButtonClick() = 0;
    // Columns that carry the ellipsis button while the list has rows.
    virtual QStringList buttonColumns() const = 0;
    // A key typed or pressed in the grid, after the shared rules; the page may
    // swallow it (key = 0, ch = null).
    virtual void gridKeyDown(int &key, Qt::KeyboardModifiers mods) { Q_UNUSED(key); Q_UNUSED(mods); }
    virtual void gridKeyPress(QChar &ch) { Q_UNUSED(ch); }
    virtual bool searchesOnF9() const { return true; }

    kit::Field *field(const QString &name) const;
    QString value(const QString &name) const; // the current row's stored text
    // Field of the grid's selected column ("" when none).
    QString selectedColumn() const;
    // Puts the focus on the grid with column selected, then shows the message
    // of key as an error (the running handler stops, the row stays edited).
    [[noreturn]] void failAt(const QString &column, const QString &key);

    // Ledger account of column at the last level of the account picture:
    // the full form first normalises the code through the picture; the short
    // form looks the stored text up as it stands. No row: "Conta_cad".
    void checkAccount(const QString &column, bool fullForm);
    // qryHistPadr for the code exactly as typed; true when it exists.
    bool historyExists(const QString &code);

    // Puts the dataset in edit state when browsing.
    void editWhenBrowsing();
    // The account list and search; on a choice the code goes into column.
    void searchAccount(const QString &column);
    // The history list (qryHistPadr) and search titled "Hist"; on a choice the
    // code goes into column.
    void searchHistory(const QString &column);
    // A one-letter flag shown as the message "SIM" for 'S' and "NAO" for
    // anything else (empty included); "Sim"/"Não" picked store 'S'/'N'.
    void flagSimNao(const QString &name, const QString &simKey = QStringLiteral("SIM"),
                    const QString &naoKey = QStringLiteral("NAO"));

private:
    void keyDown(int &key, Qt::KeyboardModifiers mods);
    QStringList m_keyless;
};

} // namespace ger02900

#pragma once
// TNewDBGrid: the kit's data grid over a data source (DataSetModel), columns by
// field name. The current row follows the dataset's cursor and moving the row
// in the grid moves the cursor (a failing post keeps the row).
//
// Editing a cell puts the dataset into edit state (a refused edit opens no
// editor) and every change typed or picked is written at once into the field
// with Field::setText, so a post started from a toolbar button sees it. Pick-list
// columns show the word whose first letter is the stored code and store the
// first letter of the chosen word (a field with its own OnSetText gets the word).
// A column's ellipsis button shows on the selected cell; it, Ctrl+Enter and the
// in-place editor's "…" action run onEditButtonClick after closing the editor.
//
// Column exit: onColExit runs before the selected column changes and when the
// grid loses the focus (the selected column is still the one being left). If it
// throws, the column does not change (on focus loss the focus stays where the
// handler put it). Programmatic setSelectedIndex runs no column exit.
//
// Keys: onKeyDown / onKeyPress see every key first, also while a cell editor is
// open, and may swallow it. Ctrl+Delete otherwise deletes the current record
// after the standard confirmation "ExclReg" (confirmDelete) or at once.
// Esc in an open cell editor gives the cell back its value from before the
// editor opened (cancelling the record's edit when opening the editor began
// it) and closes the editor; the form does not see that Esc.
// Releasing a key runs onKeyUp (also from an open cell editor). A grid with
// searchOnF9 runs its search (what the ellipsis button does, even where no
// column shows it) when F9 is released; the press does nothing.
// Double click runs onDblClick (it does not open the editor).
//
// A click on a column title runs onTitleClick when set; otherwise it sorts the
// rows by that column (ClientDataSet::setSortField), a second click on the
// same title descending, keeping the change log and the current record.
//
// Owner draw: onDrawColumnCell(painter, rect, field, option) runs after the
// default drawing of each cell. The row being painted is option.index.row(); read
// its value with field->dataSet()->valueAt(row, field->index()) (the field's
// own value is the current record's).

#include "datasetmodel.h"
#include "dbcontrols.h"

#include <QStyleOptionViewItem>
#include <QTableView>

namespace kit {

class GridDelegate;

class TNewDBGrid : public QTableView, public ControlEvents {
    Q_OBJECT
public:
    explicit TNewDBGrid(QWidget *parent = nullptr);

    DataSource *dataSource() const { return m_model->dataSource(); }
    void setDataSource(DataSource *ds);
    DataSetModel *dataModel() const { return m_model; }

    // ---- columns ----
    GridColumn &addColumn(const QString &fieldName, const QString &title = {}, int width = -1);
    int columnCount() const { return int(m_columns.size()); }
    GridColumn &column(int index) { return m_columns[index]; }
    const GridColumn &column(int index) const { return m_columns[index]; }
    void applyColumns(); // after changing columns through column()
    void setColumnButton(int index, bool on);
    bool columnButton(int index) const;

    // ---- selection ----
    int selectedIndex() const { return m_col; }
    void setSelectedIndex(int index);
    Field *selectedField() const;
    // Text of the in-place editor while a cell is edited, else the selected
    // cell's text (the field's text; a pick-list column's word).
    QString GridText() const;
    // The selected rows (else the current one) as tab-separated lines under
    // a line of column titles, as shown; Ctrl+C puts it on the clipboard so
    // that it pastes into a spreadsheet.
    QString selectedRowsText() const;
    bool editorOpen() const;
    void commitEditor();   // closes the in-place editor (its text is already stored)
    void editButtonClick(); // what the ellipsis button does
    void titleClick(int column); // what a click on a column title does

    // ---- display ----
    void beginUpdate();
    void endUpdate();
    void setEditing(bool on); // the grid accepts cell editing (default on)
    bool confirmDelete = true;
    bool searchOnF9 = false; // releasing F9 runs onEditButtonClick

    std::function<void()> onEditButtonClick, onDblClick, onColExit, onCellClick;
    std::function<void(int column)> onTitleClick;
    std::function<void(QPainter *, const QRect &, Field *, QStyleOptionViewItem &)> onDrawColumnCell;

    void doExit() override;
    void doKeyUp(int &key, Qt::KeyboardModifiers modifiers) override;

    // Internal, for the selection model: may the current cell move from -> to?
    bool acceptMove(const QModelIndex &from, const QModelIndex &to);
    bool syncing() const { return m_syncing; }
    QRect buttonRect(const QModelIndex &index) const;

protected:
    // Only the current cell is edited: a move the column exit vetoed must not
    // open the editor of the cell it was heading for.
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
public:
    using QTableView::edit;
protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void followCursor(int row);
    GridDelegate *m_delegate;
    DataSetModel *m_model;
    QList<GridColumn> m_columns;
    int m_col = 0;
    bool m_syncing = false;
    int m_updates = 0;
    bool m_editing = true;
};

// Index of the grid's column showing fieldName (case-insensitive), -1 when none.
int IndiceCol(const TNewDBGrid *grid, const QString &fieldName);

} // namespace kit

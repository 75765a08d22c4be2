#include "newdbgrid.h"
#include "gridcolumns.h"
#include "gridmenu.h"

#include "gridextras.h"

#include "dataset_store.h"
#include "dialogs.h"
#include "errors.h"
#include "masks.h"
#include "messages.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <functional>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace kit {

// Lets the grid veto a move of the current cell (column exit, failed post).
class GridSelectionModel : public QItemSelectionModel {
public:
    GridSelectionModel(QAbstractItemModel *m, TNewDBGrid *grid) : QItemSelectionModel(m, grid), m_grid(grid) {}
    // When acceptMove refuses, the base class is not called and the current cell stays put. While
    // syncing, the dataset is already where it should be, so the check is skipped; otherwise
    // following the cursor would run the column exit and move the record again.
    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override
    {
        if (m_grid->syncing() || m_grid->acceptMove(currentIndex(), index))
            QItemSelectionModel::setCurrentIndex(index, command);
    }

private:
    TNewDBGrid *m_grid;
};

class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(TNewDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // A QPointer, so it turns null by itself once the view deletes the editor widget. It is
    // mutable because createEditor is const.
    mutable QPointer<QWidget> editor;
    // What Esc gives back: the cell's value when its editor opened, and whether
    // opening it began the record's edit (Esc then cancels that edit).
    struct CellBefore {
        QVariant value;
        bool startedEdit = false;
    };
    mutable CellBefore cellBefore;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        DataSetModel *model = m_grid->dataModel();
        ClientDataSet *ds = model->dataSet();
        const bool wasEditing = ds && ds->editing();
        if (!ds || !guard([ds] {
                if (!ds->editing())
                    ds->edit();
            }))
            return nullptr;
        Field *f = model->fieldAt(index.column());
        if (!f)
            return nullptr;
        const GridColumn &c = m_grid->column(index.column());
        QWidget *w;
        if (!c.pickList.isEmpty()) {
            auto *cb = new QComboBox(parent);
            cb->addItems(c.pickList);
            const int col = index.column();
            connect(cb, &QComboBox::activated, cb, [this, cb, col] { store(col, cb->currentText()); });
            w = cb;
        } else {
            auto *le = new QLineEdit(parent);
            le->setFrame(false);
            const QString mask = f->editMask();
            prepareFieldEditor(le, f, mask);
            const int col = index.column();
            connect(le, &QLineEdit::textEdited, le, [this, le, col, mask] {
                if (const std::optional<QString> value = editedFieldText(le, m_grid->dataModel()->fieldAt(col), mask))
                    store(col, *value);
            });
            if (c.button) {
                QAction *a = le->addAction(QIcon(), QLineEdit::TrailingPosition);
                a->setText(QStringLiteral("…"));
                a->setToolTip(QStringLiteral("Pesquisar"));
                connect(a, &QAction::triggered, m_grid, [g = m_grid] { g->editButtonClick(); });
            }
            w = le;
        }
        w->setAccessibleName(m_grid->model()->headerData(index.column(), Qt::Horizontal).toString());
        forwardKeys(w);
        editor = w;
        cellBefore = {f->value(), !wasEditing};
        return w;
    }

    void setEditorData(QWidget *w, const QModelIndex &index) const override
    {
        // The editor's own keystroke is being stored: what it shows is what
        // the person typed ("-" before the digits of "-5" stores no number yet).
        if (m_storing && w == editor)
            return;
        const QString t = index.data(Qt::EditRole).toString();
        if (auto *cb = qobject_cast<QComboBox *>(w))
            cb->setCurrentIndex(cb->findText(t));
        else if (auto *le = qobject_cast<QLineEdit *>(w)) {
            // A masked editor shows literals the value does not hold: compare
            // values, or every keystroke stored would reset what is typed.
            const Field *f = m_grid->dataModel()->fieldAt(index.column());
            if (maskedValue(le, f ? f->editMask() : QString()) != t)
                le->setText(t);
        }
    }

    // Changes were stored as they were made.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        const bool current = index == m_grid->currentIndex();
        // The grid runs with NoSelection, so the view does not mark the current cell as selected;
        // the state is added here to make it stand out.
        if (current)
            opt.state |= QStyle::State_Selected;
        QStyledItemDelegate::paint(p, opt, index);
        // The button is only painted, over the finished cell; mousePressEvent tests clicks against
        // the same buttonRect. The owner-draw handler comes last and can therefore paint over
        // both.
        if (current && m_grid->columnButton(index.column())) {
            QStyleOptionButton b;
            b.rect = m_grid->buttonRect(index);
            b.text = QStringLiteral("…");
            b.state = QStyle::State_Enabled | QStyle::State_Raised;
            m_grid->style()->drawControl(QStyle::CE_PushButton, &b, p, m_grid);
        }
        if (m_grid->onDrawColumnCell) {
            Field *f = m_grid->dataModel()->fieldAt(index.column());
            opt.index = index; // the style option of a view does not carry it: handlers read the row from it
            guard([&] { m_grid->onDrawColumnCell(p, opt.rect, f, opt); });
        }
    }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::KeyPress) {
            auto *ke = static_cast<QKeyEvent *>(ev);
            const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
            if (enter && (ke->modifiers() & Qt::ControlModifier) && m_grid->columnButton(m_grid->selectedIndex())) {
                m_grid->editButtonClick();
                return true;
            }
            if (ke->key() == Qt::Key_Escape && ke->modifiers() == Qt::NoModifier && obj == editor) {
                revertCell();
                return true;
            }
        }
        // An error box raised by a keystroke takes the focus while the editor
        // is still inside that key event: closing the editor then would delete
        // it under its own key handling. It stays open; the box speaks.
        if (ev->type() == QEvent::FocusOut && obj == editor && showingError())
            return false;
        return QStyledItemDelegate::eventFilter(obj, ev);
    }

private:
    // Esc in a cell: what was typed into it goes (it was stored as typed) and
    // the editor closes; a record edit the editor began is cancelled. The
    // form never sees the key.
    void revertCell()
    {
        // Copied before the editor closes, since createEditor overwrites cellBefore each time
        // another editor opens.
        const CellBefore was = cellBefore;
        Field *f = m_grid->selectedField();
        ClientDataSet *ds = m_grid->dataModel()->dataSet();
        m_grid->commitEditor();
        if (!ds || !f || !ds->editing())
            return;
        guard([&] {
            // Example: a name is changed from A to B, then a second cell holding 10 is opened and
            // 12 typed. The record was already in edit, so startedEdit is false and Esc puts back
            // only the 10; the B stays. Had the second cell's editor begun the edit, cancel()
            // would drop the whole edit.
            if (was.startedEdit)
                ds->cancel();
            else if (!detail::sameCell(f->value(), was.value, f->dataType()))
                f->setValue(was.value);
        });
    }

    void store(int column, const QString &text) const
    {
        DataSetModel *model = m_grid->dataModel();
        struct Storing {
            bool &flag;
            bool was;
            explicit Storing(bool &f) : flag(f), was(f) { flag = true; }
            ~Storing() { flag = was; }
        };
        bool stored;
        {
            Storing scope(m_storing);
            stored = guard([&] {
                if (ClientDataSet *ds = model->dataSet(); ds && !ds->editing())
                    ds->edit();
                model->storeText(column, text);
            });
        }
        if (!stored && editor)
            setEditorData(editor, m_grid->currentIndex());
    }

    TNewDBGrid *m_grid;
    mutable bool m_storing = false;
};

TNewDBGrid::TNewDBGrid(QWidget *parent)
    : QTableView(parent), m_delegate(new GridDelegate(this)), m_model(new DataSetModel(this))
{
    registerControl(this);
    m_model->setColumns(&m_columns);
    setModel(m_model);
    setSelectionModel(new GridSelectionModel(m_model, this));
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setTabKeyNavigation(true);
    setEditing(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    installGridExtras(*this);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    connect(m_model, &DataSetModel::cursorMoved, this, [this](int r) { followCursor(r); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { applyColumns(); });
    connect(this, &QAbstractItemView::clicked, this, [this] {
        if (onCellClick)
            guard(onCellClick);
    });
    // A title pressed or dragged over would make the top row of its column
    // current (the view's column selection), moving the record away: titles sort.
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) { titleClick(section); });
    installGridMenu(*this); // the right-click menu (gridmenu.h)
}

void TNewDBGrid::titleClick(int column)
{
    if (onTitleClick) {
        guard([&] { onTitleClick(column); });
        return;
    }
    Field *f = m_model->fieldAt(column);
    ClientDataSet *ds = m_model->dataSet();
    if (!f || !ds)
        return;
    commitEditor();
    // Clicks on one title alternate: the first finds another sort field and sorts ascending, the
    // second finds this field ascending and sorts descending, the third finds it descending and
    // sorts ascending again. The indicator below changes only if the sort succeeded.
    const bool descending = ds->sortField() == f->fieldName() && !ds->sortDescending();
    if (guard([&] { ds->setSortField(f->fieldName(), descending); })) {
        horizontalHeader()->setSortIndicatorShown(true);
        horizontalHeader()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

void TNewDBGrid::setDataSource(DataSource *ds)
{
    m_model->setDataSource(ds);
}

GridColumn &TNewDBGrid::addColumn(const QString &fieldName, const QString &title, int width)
{
    GridColumn c;
    c.fieldName = fieldName;
    c.title = title;
    c.width = width;
    m_columns.append(c);
    m_model->columnsChanged();
    // The reference points into m_columns, so a later addColumn can invalidate it. Changes made
    // through it come after columnsChanged and need applyColumns to show width or visibility.
    return m_columns.last();
}

void TNewDBGrid::applyColumns()
{
    const ColumnFit fit(*this); // then widths that show the values (gridcolumns.h)
    for (int i = 0; i < m_columns.size(); ++i) {
        setColumnHidden(i, !m_columns[i].visible);
        if (m_columns[i].width >= 0)
            setColumnWidth(i, m_columns[i].width);
    }
}

void TNewDBGrid::setColumnButton(int index, bool on)
{
    if (index < 0 || index >= m_columns.size())
        return;
    m_columns[index].button = on;
    viewport()->update();
}

bool TNewDBGrid::columnButton(int index) const
{
    // The bounds check lets callers pass m_col or the column of an invalid index (-1) directly.
    return index >= 0 && index < m_columns.size() && m_columns[index].button;
}

QRect TNewDBGrid::buttonRect(const QModelIndex &index) const
{
    const QRect cell = visualRect(index);
    // Nearly square and flush right. A cell at x 100, 80 wide and 20 high, gives w = 22 and a
    // button from x 158 to 179; in a cell only 15 wide it fills the whole cell.
    const int w = qMin(cell.width(), cell.height() + 2);
    return QRect(cell.right() - w + 1, cell.top(), w, cell.height());
}

void TNewDBGrid::setSelectedIndex(int index)
{
    if (index < 0 || index >= m_columns.size())
        return;
    // Set even when there is no row to select, so that followCursor uses this column once the
    // cursor lands on a row.
    m_col = index;
    const int row = currentIndex().isValid() ? currentIndex().row() : (m_model->dataSet() ? m_model->dataSet()->recNo() : -1);
    if (row >= 0 && row < m_model->rowCount()) {
        m_syncing = true;
        setCurrentIndex(m_model->index(row, index));
        m_syncing = false;
    }
}

Field *TNewDBGrid::selectedField() const
{
    return m_model->fieldAt(m_col);
}

bool TNewDBGrid::editorOpen() const
{
    return m_delegate->editor && state() == QAbstractItemView::EditingState;
}

QString TNewDBGrid::GridText() const
{
    if (editorOpen()) {
        if (auto *cb = qobject_cast<QComboBox *>(m_delegate->editor.data()))
            return cb->currentText();
        if (auto *le = qobject_cast<QLineEdit *>(m_delegate->editor.data())) {
            const Field *f = selectedField();
            return maskedValue(le, f ? f->editMask() : QString());
        }
    }
    ClientDataSet *ds = m_model->active() ? m_model->dataSet() : nullptr;
    if (!ds || ds->recNo() < 0)
        return {};
    return m_model->index(ds->recNo(), m_col).data(Qt::EditRole).toString();
}

void TNewDBGrid::commitEditor()
{
    // NoHint closes the editor without opening a neighbouring one.
    if (QWidget *ed = m_delegate->editor.data(); ed && editorOpen())
        closeEditor(ed, QAbstractItemDelegate::NoHint);
}

void TNewDBGrid::editButtonClick()
{
    commitEditor();
    if (onEditButtonClick)
        guard(onEditButtonClick);
}

void TNewDBGrid::beginUpdate()
{
    // Calls nest: only the outermost beginUpdate suspends the model and only the matching
    // endUpdate resumes it.
    if (m_updates++ == 0) {
        m_model->suspend();
        setUpdatesEnabled(false);
    }
}

void TNewDBGrid::endUpdate()
{
    // A surplus call is ignored. The counter is already 0 when resume() runs, so followCursor no
    // longer ignores cursor moves reported from then on.
    if (m_updates > 0 && --m_updates == 0) {
        m_model->resume();
        setUpdatesEnabled(true);
    }
}

void TNewDBGrid::setEditing(bool on)
{
    m_editing = on;
    setEditTriggers(on ? (AnyKeyPressed | EditKeyPressed | SelectedClicked) : NoEditTriggers);
}

void TNewDBGrid::followCursor(int row)
{
    if (m_updates)
        return;
    m_syncing = true;
    if (row >= 0 && row < m_model->rowCount()) {
        // The inner qMax keeps the bounds valid when there are no columns. With 3 columns and
        // m_col at 5, column 2 is used and m_col itself is not changed here.
        const QModelIndex idx = m_model->index(row, qBound(0, m_col, qMax(0, columnCount() - 1)));
        if (idx != currentIndex())
            setCurrentIndex(idx);
        scrollTo(idx);
    }
    m_syncing = false;
    viewport()->update();
}

bool TNewDBGrid::acceptMove(const QModelIndex &from, const QModelIndex &to)
{
    if (!to.isValid())
        return true;
    // Compared with m_col rather than from, because from may be invalid while a column is still
    // selected.
    const bool colChanges = to.column() != m_col;
    if (colChanges || (from.isValid() && to.row() != from.row()))
        commitEditor();
    // Runs before the record moves and while m_col still names the column being left, so a veto
    // here leaves the dataset's cursor untouched.
    if (colChanges && onColExit && !guard(onColExit))
        return false;
    ClientDataSet *ds = m_model->dataSet();
    if (ds && to.row() != ds->recNo()) {
        m_syncing = true;
        const bool moved = guard([&] { ds->setRecNo(to.row()); });
        m_syncing = false;
        // The row is compared as well, since setRecNo can return without an error and still leave
        // the cursor elsewhere. On refusal m_col keeps its old value.
        if (!moved || ds->recNo() != to.row())
            return false;
    }
    m_col = to.column();
    return true;
}

void TNewDBGrid::doExit()
{
    commitEditor();
    // Called without guard, so an exception from the handler reaches the caller and skips
    // ControlEvents::doExit.
    if (onColExit)
        onColExit();
    ControlEvents::doExit();
}

void TNewDBGrid::doKeyUp(int &key, Qt::KeyboardModifiers modifiers)
{
    ControlEvents::doKeyUp(key, modifiers);
    if (key == Qt::Key_F9 && searchOnF9 && modifiers == Qt::NoModifier) {
        key = 0;
        editButtonClick();
    }
}

bool TNewDBGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    if (index.isValid() && index != currentIndex())
        return false;
    return QTableView::edit(index, trigger, event);
}

QString TNewDBGrid::selectedRowsText() const
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedIndexes())
        if (!rows.contains(i.row()))
            rows << i.row();
    // Under NoSelection the user selects no rows, so this fallback to the current row is the usual
    // case.
    if (rows.isEmpty() && currentIndex().isValid())
        rows << currentIndex().row();
    std::sort(rows.begin(), rows.end());
    // Builds one line from the visible columns. Tabs and line feeds inside a cell become spaces,
    // since they would otherwise split it into extra columns or rows when pasted.
    const auto line = [this](const std::function<QString(int)> &cell) {
        QStringList cells;
        for (int c = 0; c < model()->columnCount(); ++c)
            if (!isColumnHidden(c))
                cells << cell(c).replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return cells.join(QLatin1Char('\t'));
    };
    QStringList lines{line([this](int c) { return model()->headerData(c, Qt::Horizontal).toString(); })};
    for (int r : std::as_const(rows))
        lines << line([this, r](int c) { return model()->index(r, c).data().toString(); });
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TNewDBGrid::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (ctrl && e->key() == Qt::Key_Delete && !editorOpen()) {
        // The returns inside leave only the lambda; the key is consumed even when the dataset is
        // empty or the user declines.
        guard([this] {
            ClientDataSet *ds = m_model->active() ? m_model->dataSet() : nullptr;
            if (!ds || ds->isEmpty())
                return;
            if (confirmDelete &&
                mensagensPadroes().ShowMsg(QStringLiteral("ExclReg"), MsgType::Confirmation, mbYes | mbNo) != mbYes)
                return;
            ds->deleteRecord();
        });
        return;
    }
    if (ctrl && e->key() == Qt::Key_C && !editorOpen()) {
        QGuiApplication::clipboard()->setText(selectedRowsText());
        return;
    }
    // Covers the case where the grid itself has the focus; with an open editor the delegate's
    // eventFilter catches the same keys.
    if (ctrl && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && columnButton(m_col)) {
        editButtonClick();
        return;
    }
    QTableView::keyPressEvent(e);
}

void TNewDBGrid::mousePressEvent(QMouseEvent *e)
{
    const QModelIndex cur = currentIndex();
    // Only the current cell has a button, so a press at the same spot in another cell is an
    // ordinary press that selects it.
    if (cur.isValid() && columnButton(cur.column()) && buttonRect(cur).contains(e->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        editButtonClick();
        return;
    }
    QTableView::mousePressEvent(e);
}

void TNewDBGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (onDblClick) {
        guard(onDblClick);
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
}

int IndiceCol(const TNewDBGrid *grid, const QString &fieldName)
{
    if (!grid)
        return -1;
    // If several columns show the same field, the first one wins.
    for (int i = 0; i < grid->columnCount(); ++i)
        if (grid->column(i).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace kit

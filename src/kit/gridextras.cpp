#include "gridextras.h"

#include "dataset.h"
#include "gridpaste.h"
#include "newdbgrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace kit {

namespace {

CellCheck &cellCheck()
{
    static CellCheck check;
    return check;
}

// Paints the marks over the grid's cells, above the viewport's own painting,
// and lets every mouse event through.
class CellMarks : public QWidget {
public:
    explicit CellMarks(TNewDBGrid &grid) : QWidget(grid.viewport()), m_grid(grid)
    {
        setObjectName(QStringLiteral("marcasCelulas"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        resize(grid.viewport()->size());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!cellCheck() || !m_grid.model())
            return;
        QPainter p(this);
        const int rows = m_grid.model()->rowCount(), cols = m_grid.model()->columnCount();
        const int top = std::max(0, m_grid.rowAt(0)), bottom = m_grid.rowAt(height() - 1);
        for (int r = top; r < rows && (bottom < 0 || r <= bottom); ++r)
            for (int c = 0; c < cols; ++c) {
                if (m_grid.isColumnHidden(c) || cellProblem(m_grid, r, c).isEmpty())
                    continue;
                const QRect cell = m_grid.visualRect(m_grid.model()->index(r, c)).adjusted(1, 1, -1, -1);
                p.fillRect(cell, QColor(220, 0, 0, 40));
                p.setPen(QPen(QColor(200, 0, 0), 2));
                p.drawRect(cell.adjusted(1, 1, -1, -1));
            }
    }

private:
    TNewDBGrid &m_grid;
};

// Ctrl+V on the grid, the tips over marked cells, the marks following the
// viewport's size.
class Extras : public QObject {
public:
    // The viewport is kept here: while the grid is destroyed its children
    // still send events, and the grid can no longer be asked for it.
    Extras(TNewDBGrid &grid, CellMarks *marks) : QObject(&grid), m_grid(grid), m_viewport(grid.viewport()), m_marks(marks) {}

    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (obj == &m_grid && ev->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(ev);
            if (k->key() == Qt::Key_V && (k->modifiers() & Qt::ControlModifier) && !m_grid.editorOpen()
                && pasteClipboardIntoGrid(m_grid))
                return true;
        }
        if (obj == m_viewport && (ev->type() == QEvent::Resize || ev->type() == QEvent::ToolTip)) {
            if (ev->type() == QEvent::Resize)
                m_marks->resize(m_viewport->size());
            if (ev->type() == QEvent::ToolTip) {
                auto *h = static_cast<QHelpEvent *>(ev);
                const QModelIndex i = m_grid.indexAt(h->pos());
                const QString why = i.isValid() ? cellProblem(m_grid, i.row(), i.column()) : QString();
                if (!why.isEmpty()) {
                    QToolTip::showText(h->globalPos(), why, m_viewport);
                    return true;
                }
            }
        }
        return false;
    }

private:
    TNewDBGrid &m_grid;
    QWidget *m_viewport;
    CellMarks *m_marks;
};

} // namespace

void setCellCheck(CellCheck check) { cellCheck() = std::move(check); }

QString cellProblem(const TNewDBGrid &grid, int row, int column)
{
    const CellCheck &check = cellCheck();
    const Field *f = check ? grid.dataModel()->fieldAt(column) : nullptr;
    ClientDataSet *ds = f ? grid.dataModel()->dataSet() : nullptr;
    if (!ds || row < 0 || row >= ds->recordCount())
        return {};
    // The row being edited shows its buffer; the others their stored values.
    const QString value = row == ds->recNo() ? f->asString() : ds->valueAt(row, f->index()).toString();
    return fieldProblem(*f, value);
}

QString fieldProblem(const Field &field, const QString &value)
{
    const CellCheck &check = cellCheck();
    return !check || value.trimmed().isEmpty() ? QString() : check(field, value.trimmed());
}

void installGridExtras(TNewDBGrid &grid)
{
    auto *marks = new CellMarks(grid);
    auto *extras = new Extras(grid, marks);
    grid.installEventFilter(extras);
    grid.viewport()->installEventFilter(extras);
    const auto repaint = [marks] { marks->update(); };
    QObject::connect(grid.verticalScrollBar(), &QScrollBar::valueChanged, marks, repaint);
    QObject::connect(grid.horizontalScrollBar(), &QScrollBar::valueChanged, marks, repaint);
    QObject::connect(grid.horizontalHeader(), &QHeaderView::sectionResized, marks, repaint);
    QAbstractItemModel *m = grid.model();
    QObject::connect(m, &QAbstractItemModel::dataChanged, marks, repaint);
    QObject::connect(m, &QAbstractItemModel::modelReset, marks, repaint);
    QObject::connect(m, &QAbstractItemModel::layoutChanged, marks, repaint);
    QObject::connect(m, &QAbstractItemModel::rowsInserted, marks, repaint);
    QObject::connect(m, &QAbstractItemModel::rowsRemoved, marks, repaint);
}

} // namespace kit

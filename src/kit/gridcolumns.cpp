#include "gridcolumns.h"

#include "dataset.h"
#include "masks.h"
#include "newdbgrid.h"

#include <QHeaderView>
#include <QPointer>
#include <QStyle>

#include <algorithm>

namespace kit {

namespace {

// Rows measured for the widest text: about a screenful (a grid asks for the
// cells it shows only, whatever the size of its table).
constexpr int kMeasuredRows = 40;
// A text field this short is a code, measured at its full size in digits;
// longer texts are names, measured from the rows.
constexpr int kCodeSize = 12;

constexpr const char *kName = "ctbColumnFit";

// The state of one grid: the person's widths by field name (columns keep
// their field across reloads), and whether a change of width is theirs.
class Fit : public QObject {
public:
    explicit Fit(TNewDBGrid &grid) : QObject(&grid), m_grid(&grid)
    {
        setObjectName(QLatin1String(kName));
        QHeaderView *header = grid.horizontalHeader();
        header->setStretchLastSection(true);
        connect(header, &QHeaderView::sectionResized, this, [this](int section, int before, int size) {
            // Hiding a column and showing it again is no choice of width.
            if (before > 0 && size > 0 && !resetting)
                resized(section, size);
        });
        // The titles go back to their default widths when the data is reset,
        // before the grid applies its columns again (which ends the reset).
        connect(grid.model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { resetting = true; });
    }

    QVariantMap userWidths;
    int depth = 0;          // ColumnFits alive
    bool resetting = false; // between the model's reset and the columns applied again

    // The column shown last, -1 when none is shown.
    int lastColumn() const
    {
        QHeaderView *header = m_grid->horizontalHeader();
        for (int v = header->count() - 1; v >= 0; --v)
            if (!m_grid->isColumnHidden(header->logicalIndex(v)))
                return header->logicalIndex(v);
        return -1;
    }

    // The last column takes the rest of the grid's width unless the person
    // gave it a width of their own.
    void stretchLast()
    {
        const int last = lastColumn();
        m_grid->horizontalHeader()->setStretchLastSection(last < 0 || widthOf(last) == 0);
    }

    int widthOf(int column) const { return userWidths.value(m_grid->column(column).fieldName.toUpper()).toInt(); }

private:
    void resized(int section, int size)
    {
        if (depth > 0 || !m_grid || section >= m_grid->columnCount())
            return;
        QHeaderView *header = m_grid->horizontalHeader();
        // The stretched last column following the grid's width.
        if (header->stretchLastSection() && section == lastColumn()
            && size == std::max(header->minimumSectionSize(), header->viewport()->width() - (header->length() - size)))
            return;
        userWidths.insert(m_grid->column(section).fieldName.toUpper(), size);
        if (section == lastColumn() && header->stretchLastSection()) {
            ++depth;
            header->setStretchLastSection(false);
            m_grid->setColumnWidth(section, size);
            --depth;
        }
    }

    QPointer<TNewDBGrid> m_grid;
};

Fit *fitOf(const TNewDBGrid &grid)
{
    return dynamic_cast<Fit *>(grid.findChild<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
}

Fit &fitFor(TNewDBGrid &grid)
{
    if (Fit *f = fitOf(grid))
        return *f;
    return *new Fit(grid);
}

// The full picture: every position of the mask filled (a text longer than
// the mask would be shown whole after it).
QString fullPicture(const QString &delphiMask)
{
    const QString picture = delphiMask.section(u';', 0, 0);
    int positions = 0;
    for (qsizetype i = 0; i < picture.size(); ++i) {
        if (picture[i] == u'\\')
            ++i; // the next character is a literal
        else if (QStringLiteral("09#LlAaCc").contains(picture[i]))
            ++positions;
    }
    return applyMask(QString(positions, u'0'), delphiMask);
}

} // namespace

ColumnFit::ColumnFit(TNewDBGrid &grid) : m_grid(grid), m_outer(fitFor(grid).depth++ == 0) {}

ColumnFit::~ColumnFit()
{
    Fit &fit = fitFor(m_grid);
    if (m_outer)
        for (int i = 0; i < m_grid.columnCount(); ++i)
            if (m_grid.column(i).visible) {
                const int own = widthSetByUser(m_grid, i);
                m_grid.setColumnWidth(i, own > 0 ? own : fittedWidth(m_grid, i));
            }
    if (m_outer) {
        fit.stretchLast();
        fit.resetting = false;
    }
    --fit.depth;
}

int fittedWidth(const TNewDBGrid &grid, int column)
{
    const GridColumn &c = grid.column(column);
    const QFontMetrics cells = grid.fontMetrics();
    const QFontMetrics titles = grid.horizontalHeader()->fontMetrics();
    QStyle *style = grid.style();
    const int margin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 3);
    // The title, with room for the sort indicator a click puts beside it.
    const QString title = grid.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    int w = titles.horizontalAdvance(title) + margin + style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &grid)
        + 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &grid);
    w = std::max(w, c.width);
    int widest = 0;
    if (Field *f = grid.dataModel()->fieldAt(column)) {
        if (!f->editMask().isEmpty())
            widest = cells.horizontalAdvance(fullPicture(f->editMask()));
        else if (f->dataType() == proto::FieldType::String && f->size() > 0 && f->size() <= kCodeSize && c.pickList.isEmpty())
            widest = cells.horizontalAdvance(QString(f->size(), u'0'));
        for (const QString &word : c.pickList)
            widest = std::max(widest, cells.horizontalAdvance(word));
    }
    const QAbstractItemModel *m = grid.model();
    const int rows = std::min(m->rowCount(), kMeasuredRows);
    for (int r = 0; r < rows; ++r)
        widest = std::max(widest, cells.horizontalAdvance(m->index(r, column).data(Qt::DisplayRole).toString()));
    const int button = c.button ? grid.verticalHeader()->defaultSectionSize() : 0;
    return std::max(w, widest + margin + button);
}

int widthSetByUser(const TNewDBGrid &grid, int column)
{
    const Fit *fit = fitOf(grid);
    if (!fit || column < 0 || column >= grid.columnCount())
        return 0;
    return fit->userWidths.value(grid.column(column).fieldName.toUpper()).toInt();
}

} // namespace kit

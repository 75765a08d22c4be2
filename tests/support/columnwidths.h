#pragma once
// What a grid column's width should be: the page's declared width, widened
// where its title or values need more room (kit/gridcolumns.h); the last
// column stretches to the grid's edge and may be wider still.

#include "kit/gridcolumns.h"
#include "kit/newdbgrid.h"

#include <QHeaderView>

// Empty when column col of g declares `declared` and shows its fitted width;
// else what is wrong, for QVERIFY2.
inline QString fittedWidthError(const kit::TNewDBGrid *g, int col, int declared)
{
    if (col < 0 || col >= g->columnCount())
        return QStringLiteral("no column %1").arg(col);
    if (g->column(col).width != declared)
        return QStringLiteral("column %1 declares %2, not %3").arg(col).arg(g->column(col).width).arg(declared);
    const int fitted = kit::fittedWidth(*g, col), shown = g->columnWidth(col);
    if (fitted < declared)
        return QStringLiteral("column %1 fits in %2, narrower than declared %3").arg(col).arg(fitted).arg(declared);
    int last = -1;
    for (int i = 0; i < g->columnCount(); ++i)
        if (!g->isColumnHidden(i) && (last < 0 || g->horizontalHeader()->visualIndex(i) > g->horizontalHeader()->visualIndex(last)))
            last = i;
    const bool ok = col == last ? shown >= fitted : shown == fitted;
    return ok ? QString()
              : QStringLiteral("column %1 shows %2, fitted %3, the person's %4")
                    .arg(col).arg(shown).arg(fitted).arg(kit::widthSetByUser(*g, col));
}

#define QVERIFY_FITTED(grid, col, declared)                                                                            \
    do {                                                                                                               \
        const QString fitError = fittedWidthError(grid, col, declared);                                                \
        QVERIFY2(fitError.isEmpty(), qPrintable(fitError));                                                            \
    } while (false)

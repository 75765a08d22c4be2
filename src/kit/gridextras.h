#pragma once
// What every TNewDBGrid gets beside its own behaviour, installed by its
// constructor: Ctrl+V pastes a block of cells (gridpaste.h), and cells whose
// stored value the cell check refuses are marked (a red frame over the cell)
// with a tip saying why, without blocking anything.

#include <QString>

#include <functional>

namespace kit {

class Field;
class TNewDBGrid;

// What is wrong with a stored value of a field (empty: nothing); set by the
// layer that knows the chart of accounts (data/chartcheck.h). Unset: no marks.
using CellCheck = std::function<QString(const Field &field, const QString &value)>;
void setCellCheck(CellCheck check);

// The cell check's answer for the value stored in a cell of the grid.
QString cellProblem(const TNewDBGrid &grid, int row, int column);
// The cell check's answer for a value of field (empty: unset, blank or good);
// the single-field edits mark their stored value with it as the grids do.
QString fieldProblem(const Field &field, const QString &value);

void installGridExtras(TNewDBGrid &grid);

} // namespace kit

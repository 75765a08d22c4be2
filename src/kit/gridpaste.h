#pragma once
// Pasting a block of cells into a grid that takes typing (Ctrl+V): tab-separated
// lines, as spreadsheets and the grids' own Ctrl+C write them, laid over the
// grid from the current cell, one line per row, one cell per shown column.
//
// - A first line equal to the titles of the columns it lands on is the
//   titles of a copy, and is skipped.
// - The block must fit: as many shown columns right of the current one and
//   rows below it as it has, or nothing is pasted.
// - Read-only columns (codes, names) in the block must hold what the grid
//   shows on the rows they land on (ignoring blanks at the ends), or nothing is
//   pasted: a block one row off is never stored.
// - Every other cell is written as if typed (through the field's edit mask,
//   with or without its literals) and left: the grid's column exit checks it.
//   A refused cell gets its value back; the refused cells are listed in one
//   message (row, column, value, reason). Moving from row to row posts the row
//   left, as moving the cursor does; the last row stays in edit.

class QString;

namespace kit {

class TNewDBGrid;

// Pastes text into grid, putting the current row into edit as typing does.
// Answers false, doing nothing, when the grid takes no typing (the key then
// goes on as usual).
bool pasteIntoGrid(TNewDBGrid &grid, const QString &text);

// pasteIntoGrid with the clipboard's text, every failure shown.
bool pasteClipboardIntoGrid(TNewDBGrid &grid);

} // namespace kit

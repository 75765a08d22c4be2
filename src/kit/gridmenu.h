#pragma once
// The right-click menu of every TNewDBGrid: the navigation entries of the
// form it sits on (Primeiro, Anterior, Próximo, Último; the grid's own when
// the form has none), then what a person does with the rows shown:
//   Copiar          the selected rows (else the current one) under the titles,
//                   tab-separated, as Ctrl+C copies them;
//   Copiar tudo     every row the grid shows, the same way;
//   Exportar CSV... every row to a CSV file (protocol/csv.h: the program's one writer);
//   Imprimir...     the titles and rows in a print preview (Qt's print support),
//                   from which the person prints or saves a PDF.
// The grid installs it when it is built; nothing else needs to.

#include <QList>
#include <QString>
#include <QStringList>

class QMenu;

namespace kit {

class TNewDBGrid;

void installGridMenu(TNewDBGrid &grid);
// The menu as the right click shows it (the caller owns it), for a test or a key.
QMenu *gridMenu(TNewDBGrid &grid);

// The titles and every row as the grid shows them (visible columns).
QStringList gridTitles(const TNewDBGrid &grid);
QList<QStringList> gridRows(const TNewDBGrid &grid);
// What Imprimir... lays out: a caption over a table of the titles and rows (HTML).
QString gridPrintHtml(const TNewDBGrid &grid);

// The menu's commands.
void copyAllRows(const TNewDBGrid &grid);
void exportGridCsv(const TNewDBGrid &grid);
void printGrid(TNewDBGrid &grid);

} // namespace kit

#pragma once
// CSV as the program writes it, for every export (the worklist's window and
// `ctbserver --report pendencias`, a grid's "Exportar CSV..."): UTF-8 with a
// byte-order mark (spreadsheets then read it as UTF-8), ';' between cells as
// Brazilian spreadsheets expect, every line ended by "\r\n".
//
// A cell starting with '=', '+', '-', '@', a tab or a carriage return is
// written with a leading apostrophe: a spreadsheet would otherwise run it as
// a formula (a name like "=HYPERLINK(...)" or "+cmd|..." stored by anyone).
// The apostrophe shows the text as it is stored, which is all a cell means here.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace proto::csv {

// One cell: the formula guard above, then quoted when it holds ';', '"' or a
// line break (inner quotes doubled).
QString cell(const QString &text);
// One line of cells, without its line end.
QString line(const QStringList &cells);
// The file's text: the byte-order mark, the titles, then the rows.
QString document(const QStringList &titles, const QList<QStringList> &rows);
// The file's bytes (document() in UTF-8).
QByteArray bytes(const QStringList &titles, const QList<QStringList> &rows);

} // namespace proto::csv

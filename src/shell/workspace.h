#pragma once
// The shell's workspace around the module's windows:
//  - the menu "Janelas": the open windows by title (the current one checked;
//    choosing one brings it forward), then Cascata, Lado a lado, Próxima
//    (Ctrl+F6) and Anterior (Ctrl+Shift+F6);
//  - a hint in the empty workspace saying where to start, hidden while any
//    window is open;
//  - the program's own icon, on every window of the program;
//  - Qt's texts that its Brazilian Portuguese catalogue lacks (the file
//    dialog's "Folder", "Drive", ...), translated here.

#include <QIcon>
#include <QString>

class QMdiArea;
class QMenu;

namespace shell {

// Rebuilds menu as "Janelas" shows it: each open window of area, then the
// arranging commands. Run before the menu opens.
void fillWindowsMenu(QMenu *menu, QMdiArea *area);
// Puts the start hint on the empty area (object name "lblInicio").
void installWorkspaceHint(QMdiArea *area);
QString workspaceHintText();

// The program's icon (drawn, at the usual sizes), set on the application so
// that every window carries it.
QIcon programIcon();
void installProgramIcon();

// Adds the translations Qt's catalogue lacks; true when installed.
bool installMissingQtTexts();

} // namespace shell

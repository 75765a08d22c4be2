#pragma once
// What each command of the base forms' bar does, in the words of its tooltip
// and status tip (a tooltip that only repeated the caption told nothing), and
// its key, shown in the menu and the tip: F10 confirms, Esc cancels (the base
// form's own key outside grids, shown but not bound again here).

#include <QKeySequence>
#include <QString>

class QAction;

namespace kit {

class TButtonFlat;

// The tip of the command named by its suffix ("Confirmar"); empty for none.
QString commandTip(const QString &suffix);
// Its key; empty for none.
QKeySequence commandKey(const QString &suffix);
// Gives the command's button and menu item their tips and key.
void describeCommand(TButtonFlat *button, QAction *item, const QString &suffix);

} // namespace kit

#pragma once
// What each command of the base forms' bar does, in the words of its tooltip
// and status tip (a tooltip that only repeated the caption told nothing), and
// its key, shown in the menu and the tip: F10 confirms, Esc cancels (the base
// form's own key outside grids, shown but not bound again here).

#include <QString>

class QAction;

namespace kit {

class TButtonFlat;

// Gives the command named by its suffix ("Confirmar") its button's and menu
// item's tips and its key; a command without a tip is left as it is.
void describeCommand(TButtonFlat *button, QAction *item, const QString &suffix);

} // namespace kit

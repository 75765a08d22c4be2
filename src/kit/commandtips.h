#pragma once
// What each command of the base forms' bar does, in the words of its tooltip
// and status tip (a tooltip that only repeated the caption told nothing).

#include <QString>

namespace kit {

// The tip of the command named by its suffix ("Confirmar"); empty for none.
QString commandTip(const QString &suffix);

} // namespace kit

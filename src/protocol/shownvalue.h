#pragma once
// How a stored value of a catalogue field reads in the editor, for texts the
// server answers (the change history): dates as dd/mm/aaaa, flags by the words
// the grids show ("Sim"/"Não", "Movimentação"/"Emissão"), anything else as it
// is stored. Codes stay bare: their picture is the shell's setting, applied by
// the client (FieldSpec::pictureType()).

#include "catalogue.h"

#include <QString>
#include <QVariant>

namespace proto::catalogue {

// value: null, text, number (days since 1899-12-30 for dates) or boolean.
// Null and empty values read as "".
QString shownValue(const FieldSpec &f, const QVariant &value);
// The name a person knows the field by: its grid title, else its label, else its column name.
QString fieldTitle(const FieldSpec &f);

} // namespace proto::catalogue

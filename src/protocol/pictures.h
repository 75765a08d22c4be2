#pragma once
// The shell's code pictures as far as the server needs them: the picture each
// type has when the shell's settings give none (0 product, 2 ledger account),
// and a code shown through a picture. The shell reads its own pictures from its
// settings (these defaults included); the server, which has no settings of the
// shell, shows codes through the defaults.

#include <QString>

namespace proto::pictures {

constexpr int kProduct = 0;
constexpr int kAccount = 2;

// "99.999.99999" for products, "9.9.9.99.9999" for accounts; empty for other types.
QString defaultPicture(int type);

// The picture of a registration number by person type: 'J' CNPJ
// "99.999.999/9999-99", 'F' CPF "999.999.999-99"; empty for any other type.
QString personPicture(const QString &personType);

// Number of levels of a picture (groups of picture characters between literals).
int levels(const QString &picture);

// bareCode with the picture's separators put back where more characters follow
// ("0100100001" -> "01.001.00001" for "99.999.99999"); a code longer than the
// picture keeps its extra characters at the end.
QString format(const QString &picture, const QString &bareCode);

} // namespace proto::pictures

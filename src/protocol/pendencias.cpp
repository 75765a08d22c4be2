#include "pendencias.h"

#include "csv.h"
#include "pictures.h"

namespace proto::pendencias {

const QList<Column> &columns()
{
    static const QList<Column> list = {
        {"DSMOVIMENTO", 60, "Movimento"},
        {"DSPAGINA", 40, "Página"},
        {"CDFILIAL", 4, "Filial"},
        {"DSCODIGO", 60, "Código"},
        {"NMREGISTRO", 100, "Nome"},
        {"DSSITUACAO", 30, "Situação"},
        {"DSCAMPOS", 400, "Campos"},
        {"CDCHAVE", 60, ""},
        {"IDMASCARA", 1, ""},
    };
    return list;
}

QList<FieldDesc> packetFields() { return textFields(columns()); }

QString areaTitle(const Row &row)
{
    // QList::value gives a null cell past the end, so a short row yields empty parts instead of
    // failing.
    QString t = row.value(Movement).toString() + QStringLiteral(" / ") + row.value(Page).toString();
    const QString branch = row.value(Branch).toString();
    if (!branch.isEmpty())
        t += QStringLiteral(" / Filial ") + branch;
    return t;
}

QString defaultPictureOf(const Row &row)
{
    const QString picture = row.value(Picture).toString();
    bool number = false;
    // "0" parses and picks by code type; "J", "F" and empty text do not, and go to personPicture.
    const int type = picture.toInt(&number);
    return number ? pictures::defaultPicture(type) : pictures::personPicture(picture);
}

QList<int> shownColumns()
{
    QList<int> out;
    // An empty title begins with its terminating zero, which leaves out CDCHAVE and IDMASCARA: the
    // result is 0 to 5.
    for (int i = 0; i < columns().size(); ++i)
        if (*columns().at(i).title)
            out << i;
    return out;
}

QStringList shownTitles()
{
    QStringList out;
    for (int i : shownColumns())
        out << QString::fromUtf8(columns().at(i).title);
    return out;
}

QString csvLine(const QStringList &cells) { return csv::line(cells); }

QString csv(const QStringList &titles, const QList<QStringList> &rows) { return csv::document(titles, rows); }

} // namespace proto::pendencias

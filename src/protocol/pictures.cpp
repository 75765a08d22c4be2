/*
 * Looks up fixed pictures by type and lays a bare code into a picture. Slot characters each take
 * one character of the code and the others are separators; levels and format share that reading
 * through isSlot.
 */
#include "pictures.h"

namespace proto::pictures {

namespace {

struct DefaultPicture {
    int type;
    const char *picture;
};
const DefaultPicture kDefaults[] = {
    {kProduct, "99.999.99999"},
    {kAccount, "9.9.9.99.9999"},
};

// Characters of a picture that stand for a character of the code.
bool isSlot(QChar c) { return QStringLiteral("09#LlAaCc").contains(c); }

} // namespace

QString defaultPicture(int type)
{
    for (const DefaultPicture &d : kDefaults)
        if (d.type == type)
            return QString::fromLatin1(d.picture);
    return {};
}

QString personPicture(const QString &personType)
{
    static const struct { QChar type; const char *picture; } kPeople[] = {
        {u'J', "99.999.999/9999-99"}, // CNPJ
        {u'F', "999.999.999-99"},     // CPF
    };
    // " j" finds the same picture as "J".
    const QString t = personType.trimmed().toUpper();
    for (const auto &p : kPeople)
        if (t.size() == 1 && t[0] == p.type)
            return QString::fromLatin1(p.picture);
    return {};
}

int levels(const QString &picture)
{
    int n = 0;
    bool inGroup = false;
    for (QChar c : picture) {
        // Only the start of a run of slots counts, so "99.999.99999" gives 3.
        if (isSlot(c) && !inGroup)
            ++n;
        inGroup = isSlot(c);
    }
    return n;
}

QString format(const QString &picture, const QString &bareCode)
{
    QString out;
    qsizetype next = 0;
    for (QChar c : picture) {
        // Stopping here avoids a trailing separator: "01001" in "99.999.99999" gives "01.001", not
        // "01.001.".
        if (next >= bareCode.size())
            break;
        if (isSlot(c))
            out += bareCode.at(next++);
        else
            out += c;
    }
    return out + bareCode.mid(next);
}

} // namespace proto::pictures

#include "csv.h"

namespace proto::csv {

namespace {

bool startsFormula(const QString &text)
{
    static const QString kLeads = QStringLiteral("=+-@\t\r");
    return !text.isEmpty() && kLeads.contains(text.front());
}

} // namespace

QString cell(const QString &text)
{
    const QString c = startsFormula(text) ? QLatin1Char('\'') + text : text;
    if (!c.contains(QLatin1Char(';')) && !c.contains(QLatin1Char('"')) && !c.contains(QLatin1Char('\n'))
        && !c.contains(QLatin1Char('\r')))
        return c;
    return QLatin1Char('"') + QString(c).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

QString line(const QStringList &cells)
{
    QStringList out;
    out.reserve(cells.size());
    for (const QString &c : cells)
        out << cell(c);
    return out.join(QLatin1Char(';'));
}

QString document(const QStringList &titles, const QList<QStringList> &rows)
{
    QString out = QChar(0xFEFF) + line(titles) + QStringLiteral("\r\n");
    for (const QStringList &r : rows)
        out += line(r) + QStringLiteral("\r\n");
    return out;
}

QByteArray bytes(const QStringList &titles, const QList<QStringList> &rows) { return document(titles, rows).toUtf8(); }

} // namespace proto::csv

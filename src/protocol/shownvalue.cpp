#include "shownvalue.h"

#include <QDateTime>

#include <cmath>

namespace proto::catalogue {

namespace {

struct Word {
    const char *value;
    const char *text;
};

// One-letter choices that are not yes/no, with the words their page shows.
struct Choices {
    const char *field;
    Word words[2];
};
constexpr Choices kChoices[] = {
    {"IDDTCONTAB", {{"M", "Movimentação"}, {"E", "Emissão"}}},
    {"IDTPGERACAOCONT", {{"O", "On Line"}, {"L", "Lote"}}},
};

// Every other one-letter parameter named ID... is a flag read as yes or no.
constexpr Word kYesNo[] = {{"S", "Sim"}, {"N", "Não"}};

// Flags whose page reads an empty value as a word: a settlement type without
// "Contabiliza" is posted.
constexpr Word kEmptyReads[] = {{"IDCTBLBXPAG", "Sim"}, {"IDCTBLBXREC", "Sim"}};

bool isFlag(const FieldSpec &f)
{
    return f.type == FieldType::String && f.size == 1 && f.has(Param) && f.name.startsWith(QLatin1String("ID"));
}

template <class Words> QString wordFor(const Words &words, const QString &value)
{
    for (const Word &w : words)
        if (value == QLatin1String(w.value))
            return QString::fromUtf8(w.text);
    return value;
}

} // namespace

QString shownValue(const FieldSpec &f, const QVariant &value)
{
    if (value.isNull() || (f.type == FieldType::String && value.toString().isEmpty())) {
        for (const Word &w : kEmptyReads)
            if (f.name == QLatin1String(w.value))
                return QString::fromUtf8(w.text);
        return {};
    }
    if (f.type == FieldType::DateTime) {
        bool ok = false;
        const double days = value.toDouble(&ok);
        if (!ok || !std::isfinite(days))
            return value.toString();
        return fromDays(days).toString(QStringLiteral("dd/MM/yyyy"));
    }
    const QString text = value.toString();
    if (!isFlag(f))
        return text;
    for (const Choices &c : kChoices)
        if (f.name == QLatin1String(c.field))
            return wordFor(c.words, text);
    return wordFor(kYesNo, text);
}

QString fieldTitle(const FieldSpec &f)
{
    const QString title = (f.gridTitle.isEmpty() ? f.label : f.gridTitle).trimmed();
    return title.isEmpty() ? f.name : title;
}

} // namespace proto::catalogue

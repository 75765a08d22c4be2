#include "chartcheck.h"

#include "kit/adoibquery.h"
#include "kit/dataset.h"
#include "kit/errors.h"
#include "kit/gridextras.h"
#include "kit/masks.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

namespace data {

namespace {

constexpr int kAccountPicture = 2;

struct Chart {
    QHash<QString, int> accountLevel;
    QSet<QString> histories;
    int lastLevel = 0;
};

// Every row of one query's first columns, as texts.
QList<QStringList> rowsOf(const QString &sql, const QStringList &fields)
{
    kit::TADOIBQuery q(nullptr);
    q.SQL = sql;
    for (const QString &f : fields)
        q.addField({f, proto::FieldType::String, 20});
    q.Open();
    QList<QStringList> out;
    for (int r = 0; r < q.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < fields.size(); ++c)
            cells << q.valueAt(r, c).toString().trimmed();
        out << cells;
    }
    return out;
}

std::optional<Chart> read()
{
    Chart c;
    const bool ok = kit::guard([&] {
        for (const QStringList &r : rowsOf(QStringLiteral("SELECT CDCONTCTBL, CDNVCONTCTBL FROM CONTCTBL"),
                                           {QStringLiteral("CDCONTCTBL"), QStringLiteral("CDNVCONTCTBL")}))
            c.accountLevel.insert(r.at(0), r.at(1).toInt());
        for (const QStringList &r : rowsOf(QStringLiteral("SELECT CDHISTPADR FROM HISTPADR"), {QStringLiteral("CDHISTPADR")}))
            c.histories.insert(r.at(0));
        c.lastLevel = kit::DBPictObj(kAccountPicture)->GetTtNiveis();
    });
    return ok ? std::optional<Chart>(std::move(c)) : std::nullopt;
}

} // namespace

void installChartCheck()
{
    // Read on first use; a chart that cannot be read marks nothing.
    auto chart = std::make_shared<std::optional<std::optional<Chart>>>();
    kit::setCellCheck([chart](const kit::Field &f, const QString &value) -> QString {
        const bool account = !f.editMask().isEmpty() && f.editMask() == kit::DBPict(kAccountPicture);
        const bool history = f.fieldName().startsWith(QLatin1String("CDHISTPAD"));
        if (!account && !history)
            return {};
        if (!chart->has_value())
            *chart = read();
        const std::optional<Chart> &c = **chart;
        if (!c)
            return {};
        if (history)
            return c->histories.contains(value) ? QString() : QStringLiteral("Histórico padrão não cadastrado.");
        const auto level = c->accountLevel.constFind(value);
        if (level == c->accountLevel.constEnd())
            return QStringLiteral("Conta contábil não cadastrada no plano de contas.");
        if (*level != c->lastLevel)
            return QStringLiteral("Conta contábil não é do último nível do plano de contas.");
        return {};
    });
}

} // namespace data

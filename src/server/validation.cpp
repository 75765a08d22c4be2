#include "validation.h"

#include "database.h"

#include "protocol/pictures.h"
#include "protocol/shownvalue.h"

#include <QHash>
#include <QSqlQuery>

#include <QVarLengthArray>

#include <algorithm>
#include <utility>
#include <vector>

namespace srv::validation {

namespace {

namespace cat = proto::catalogue;
using cat::ValueCheck;

bool blankValue(const QVariant &v)
{
    return v.isNull() || v.toString().trimmed().isEmpty();
}

// Looks codes up once per save: a large save repeats a few accounts.
class Checker {
public:
    Checker(QSqlDatabase &db, const cat::DatasetSpec &dataset)
        : m_db(db), m_dataset(dataset), m_analyticAccounts(dataset.module == proto::kModuleContaAutomatica)
    {
    }

    // fieldAt: the catalogue field of each column (nullptr: not checked here).
    void check(const cat::FieldSpec &f, const QVariant &v, qsizetype rowNo)
    {
        if (f.value.check == ValueCheck::None || blankValue(v))
            return;
        const QString text = v.toString();
        // Made only for a refusal: a large save checks a value per row.
        // Named as the person knows them: the field's title and the page's caption.
        const auto where = [&] {
            return QStringLiteral("campo \"%1\", linha %2 de \"%3\"")
                .arg(f.label.isEmpty() ? cat::fieldTitle(f) : f.label)
                .arg(rowNo)
                .arg(m_dataset.page.isEmpty() ? m_dataset.name : m_dataset.page);
        };
        switch (f.value.check) {
        case ValueCheck::None:
            return;
        case ValueCheck::Account:
            if (!known(m_accounts, text, accountSql(), [&] { return accountValues(text); }))
                refuse(m_analyticAccounts
                           ? QStringLiteral("Conta contábil não cadastrada ou não analítica: \"%1\" (%2). Nada foi gravado.")
                           : QStringLiteral("Conta contábil não cadastrada no último nível: \"%1\" (%2). Nada foi gravado."),
                       text, where());
            return;
        case ValueCheck::History:
            if (!known(m_histories, text, QStringLiteral("SELECT 1 FROM HISTPADR WHERE CDHISTPADR = ?"), [&] { return QVariantList{text}; }))
                refuse(QStringLiteral("Histórico padrão não cadastrado: \"%1\" (%2). Nada foi gravado."), text, where());
            return;
        case ValueCheck::Letters:
            if (text.size() != 1 || !f.value.letters.contains(text))
                refuse(QStringLiteral("Valor inválido \"%1\" (%2): deve ser uma das letras %3. Nada foi gravado.")
                           .arg(QStringLiteral("%1"), QStringLiteral("%2"), lettersShown(f.value.letters)),
                       text, where());
            return;
        case ValueCheck::Digits:
            if (text.size() != f.size || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                refuse(QStringLiteral("Código inválido \"%1\" (%2): deve ter %3 algarismos. Nada foi gravado.")
                           .arg(QStringLiteral("%1"), QStringLiteral("%2")).arg(f.size),
                       text, where());
            return;
        }
    }

private:
    [[noreturn]] static void refuse(const QString &pattern, const QString &value, const QString &where)
    {
        throw ServerError(pattern.arg(shownText(value), where));
    }

    static QString lettersShown(const QString &letters)
    {
        QStringList each;
        for (QChar c : letters)
            each << QString(c);
        return each.join(QStringLiteral(", "));
    }

    QString accountSql() const
    {
        return m_analyticAccounts ? QStringLiteral("SELECT 1 FROM CONTCTBL WHERE CDCONTCTBL = ? AND IDTIPOCONT = 'A'")
                                  : QStringLiteral("SELECT 1 FROM CONTCTBL WHERE CDCONTCTBL = ? AND CDNVCONTCTBL = ?");
    }

    QVariantList accountValues(const QString &code) const
    {
        if (m_analyticAccounts)
            return {code};
        // The server has no shell settings: accounts are of the default picture's levels, as everywhere on the server.
        static const QString lastLevel = QString::number(proto::pictures::levels(proto::pictures::defaultPicture(proto::pictures::kAccount)));
        return {code, lastLevel};
    }

    // values() gives the query's values, asked only when the code is not known yet.
    template <typename Values> bool known(QHash<QString, bool> &cache, const QString &code, const QString &sql, Values &&values)
    {
        const auto it = cache.constFind(code);
        if (it != cache.constEnd())
            return *it;
        QSqlQuery q = exec(m_db, sql, values());
        const bool found = q.next();
        cache.insert(code, found);
        return found;
    }

    QSqlDatabase &m_db;
    const cat::DatasetSpec &m_dataset;
    const bool m_analyticAccounts;
    QHash<QString, bool> m_accounts;
    QHash<QString, bool> m_histories;
};

// The catalogue field of each column of fields; nullptr for a column without one.
QList<const cat::FieldSpec *> fieldsOf(const cat::DatasetSpec &dataset, const QList<proto::FieldDesc> &fields)
{
    QList<const cat::FieldSpec *> rules;
    rules.reserve(fields.size());
    for (const proto::FieldDesc &f : fields)
        rules << dataset.field(f.name);
    return rules;
}

} // namespace

namespace {

// Both forms of a delta's cells (its rows: deltacells.h).
const QVariant &valueOf(const QVariant &v) { return v; }
QVariant valueOf(const proto::DeltaCells::Cell &c) { return c.toVariant(); }
bool sameValue(const QVariant &a, const QVariant &b) { return a == b; }
// As the QVariants of the cells compare (equal UTF-8 is an equal QString).
bool sameValue(const proto::DeltaCells::Cell &a, const proto::DeltaCells::Cell &b)
{
    if (a.kind == proto::DeltaCells::Cell::Text && b.kind == proto::DeltaCells::Cell::Text)
        return a.text() == b.text();
    return a.toVariant() == b.toVariant();
}

// The texts of each column that passed their checks last: a large save
// mostly sets a few values in many rows, and a value that passed once passes
// again (a check looks at the value alone), so it is not made a QString and
// looked up for every row.
class Passed {
public:
    explicit Passed(qsizetype columns) : m_columns(size_t(columns)) {}
    bool again(qsizetype, const QVariant &) const { return false; }
    bool again(qsizetype c, const proto::DeltaCells::Cell &v) const
    {
        if (v.kind != proto::DeltaCells::Cell::Text)
            return false;
        const Column &col = m_columns[size_t(c)];
        return std::find(col.texts.begin(), col.texts.end(), v.text()) != col.texts.end();
    }
    void passed(qsizetype, const QVariant &) {}
    void passed(qsizetype c, const proto::DeltaCells::Cell &v)
    {
        if (v.kind != proto::DeltaCells::Cell::Text)
            return;
        Column &col = m_columns[size_t(c)];
        // Views of the request, alive while the save is checked; the oldest gives way.
        if (col.texts.size() < kKept)
            col.texts.append(v.text());
        else
            col.texts[std::exchange(col.next, (col.next + 1) % kKept)] = v.text();
    }

private:
    static constexpr qsizetype kKept = 8;
    struct Column {
        QVarLengthArray<QByteArrayView, kKept> texts;
        qsizetype next = 0;
    };
    std::vector<Column> m_columns;
};

template <typename Delta>
void checkRows(QSqlDatabase &db, const cat::DatasetSpec &dataset, const Delta &delta, const QList<proto::FieldDesc> &fields)
{
    Checker checker(db, dataset);
    const QList<const cat::FieldSpec *> rules = fieldsOf(dataset, fields);
    Passed passed(rules.size());
    for (qsizetype r = 0, rows = rowCount(delta); r < rows; ++r) {
        decltype(auto) row = rowAt(delta, r);
        if (row.status == proto::RowStatus::Deleted)
            continue;
        const bool changedOnly = row.status == proto::RowStatus::Modified;
        for (qsizetype c = 0; c < rules.size() && c < row.newValues.size(); ++c) {
            if (!rules.at(c) || rules.at(c)->value.check == ValueCheck::None)
                continue;
            const auto &value = row.newValues.at(c);
            // A value carried as it was stored is not the client's to answer for.
            if (passed.again(c, value) || (changedOnly && c < row.oldValues.size() && sameValue(row.oldValues.at(c), value)))
                continue;
            checker.check(*rules.at(c), valueOf(value), r + 1);
            passed.passed(c, value);
        }
    }
}

} // namespace

void checkDelta(QSqlDatabase &db, const cat::DatasetSpec &dataset, const proto::Delta &delta)
{
    checkRows(db, dataset, delta, delta.fields);
}

void checkDelta(QSqlDatabase &db, const cat::DatasetSpec &dataset, const proto::DeltaCells &delta)
{
    checkRows(db, dataset, delta, delta.fields());
}

void checkPacket(QSqlDatabase &db, const cat::DatasetSpec &dataset, const proto::PacketCells &packet)
{
    Checker checker(db, dataset);
    const QList<const cat::FieldSpec *> rules = fieldsOf(dataset, packet.fields());
    for (qsizetype r = 0; r < packet.rowCount(); ++r) {
        const proto::PacketCells::Cells row = packet.row(r);
        for (qsizetype c = 0; c < rules.size(); ++c)
            if (rules.at(c))
                checker.check(*rules.at(c), row.at(c).toVariant(), r + 1);
    }
}

} // namespace srv::validation

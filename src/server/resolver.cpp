#include "resolver.h"

#include "validation.h"

#include <cmath>

#include "database.h"

#include "protocol/codec.h"

#include <QLocale>
#include <QSqlQuery>

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include <cstring>

namespace srv::resolver {

using proto::FieldType;
using proto::catalogue::DatasetSpec;
using proto::catalogue::FieldSpec;
namespace cat = proto::catalogue;

QString staleRowMessage()
{
    return QStringLiteral("O registro foi alterado por outro usuário. Atualize os dados e tente novamente.");
}

namespace {

[[noreturn]] void refuse(const QString &text)
{
    throw ServerError(text);
}

// The QString a cell holds, without a copy; nullptr for other types.
const QString *stringIn(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<QString>() ? static_cast<const QString *>(v.constData()) : nullptr;
}

// Typed nulls: PostgreSQL needs the parameter's type even when it has no value.
QVariant cellToSql(FieldType t, const QVariant &v)
{
    switch (t) {
    case FieldType::String:
        if (v.isNull())
            return QVariant(QMetaType::fromType<QString>());
        return stringIn(v) ? v : QVariant(v.toString());
    case FieldType::Integer: return v.isNull() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(v.toLongLong());
    case FieldType::Float:
    case FieldType::DateTime: return v.isNull() ? QVariant(QMetaType::fromType<double>()) : QVariant(v.toDouble());
    case FieldType::Boolean: return v.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(v.toBool() ? 1 : 0);
    }
    return {};
}

// What a cell of a field is bound as, as cellToSql converts it; cells of
// their field's own type (all a decoded delta holds) without a copy.
SqlValue boundCell(FieldType t, const QVariant &v, QByteArray &buffer)
{
    static constexpr QMetaType::Type kOwn[] = {QMetaType::QString, QMetaType::LongLong, QMetaType::Double,
                                               QMetaType::Bool, QMetaType::Double}; // by FieldType
    if (v.isNull())
        return SqlValue::null();
    if (v.typeId() == kOwn[int(t)])
        return sqlValueOf(v, buffer);
    return sqlValueOf(cellToSql(t, v), buffer);
}

bool sameCell(FieldType t, const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    switch (t) {
    case FieldType::String: {
        // Delta cells are QStrings, often one shared string in "old" and "new".
        const QString *x = stringIn(a), *y = stringIn(b);
        if (x && y)
            return x->constData() == y->constData() ? x->size() == y->size() : *x == *y;
        return a.toString() == b.toString();
    }
    case FieldType::Integer: return a.toLongLong() == b.toLongLong();
    case FieldType::Float:
    case FieldType::DateTime: return a.toDouble() == b.toDouble();
    case FieldType::Boolean: return a.toBool() == b.toBool();
    }
    return false;
}

bool blank(const QVariant &v)
{
    if (v.isNull())
        return true;
    if (const QString *s = stringIn(v)) // checked per key of every row: no trimmed copy
        return std::all_of(s->cbegin(), s->cend(), [](QChar c) { return c.isSpace(); });
    return v.toString().trimmed().isEmpty();
}

// The same for the cells of a delta read straight from a call's bytes: what
// they answer is what the QVariant functions above answer for the QVariant
// decodeDelta makes of each cell (texts of equal UTF-8 are equal QStrings).
using Cell = proto::DeltaCells::Cell;

QVariant cellToSql(FieldType t, const Cell &c)
{
    return cellToSql(t, c.toVariant());
}

// Texts bound as the UTF-8 they came in, without a copy.
SqlValue boundCell(FieldType t, const Cell &c, QByteArray &buffer)
{
    switch (c.kind) {
    case Cell::Null: return SqlValue::null();
    case Cell::Text: return SqlValue::text(c.text());
    case Cell::Integer:
    case Cell::Bool: return SqlValue::of(c.integer);
    case Cell::Real: return SqlValue::of(c.real);
    }
    return boundCell(t, c.toVariant(), buffer);
}

bool sameCell(FieldType t, const Cell &a, const Cell &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.kind == b.kind) {
        switch (a.kind) {
        case Cell::Null: return true;
        case Cell::Text: // mostly short codes, mostly equal: no call to compare them
            return a.size == b.size && std::memcmp(a.utf8, b.utf8, size_t(a.size)) == 0;
        case Cell::Integer:
        case Cell::Bool: return a.integer == b.integer;
        case Cell::Real: return a.real == b.real;
        }
    }
    return sameCell(t, a.toVariant(), b.toVariant());
}

// A stored value against a delta's cell.
bool sameCell(FieldType t, const QVariant &stored, const Cell &c)
{
    return sameCell(t, stored, c.toVariant());
}

bool blank(const Cell &c)
{
    if (c.kind != Cell::Text)
        return blank(c.toVariant());
    for (const char ch : c.text())
        if (uchar(ch) >= 0x80)
            return blank(c.toVariant()); // other spaces than ASCII's
    const QByteArrayView t = c.text();
    return std::all_of(t.begin(), t.end(), [](char ch) { return QChar(ch).isSpace(); });
}

// A text's length in QString's units (UTF-16), as a field's size counts it.
qsizetype textLength(const QVariant &v)
{
    const QString *text = stringIn(v);
    return text ? text->size() : v.toString().size();
}

qsizetype textLength(const Cell &c)
{
    if (c.kind != Cell::Text)
        return c.toString().size();
    const QByteArrayView t = c.text();
    if (std::all_of(t.begin(), t.end(), [](char ch) { return uchar(ch) < 0x80; }))
        return t.size();
    return QString::fromUtf8(t).size();
}

// A cell into the audit's JSON and key.
void addJson(JsonText &json, const QString &name, const QVariant &v)
{
    json.add(name, v);
}

void addJson(JsonText &json, const QString &name, const Cell &c)
{
    if (c.kind == Cell::Text)
        json.addUtf8(name, c.text());
    else
        json.add(name, c.toVariant());
}

void addKey(AuditKey &key, const QString &name, const QVariant &v)
{
    key.add(name, v);
}

void addKey(AuditKey &key, const QString &name, const Cell &c)
{
    if (c.kind == Cell::Text)
        key.addUtf8(name, c.text());
    else
        key.add(name, c.toVariant());
}


// The delta's columns matched to the catalogue.
struct Layout {
    QList<const FieldSpec *> fields; // per delta column
    QList<const FieldSpec *> keys;
    QList<int> keyIdx;               // delta column of each key
    QList<int> paramIdx;             // delta columns that are parameters
};

Layout layoutOf(const Binding &b, const QList<proto::FieldDesc> &fields)
{
    const DatasetSpec &s = *b.dataset;
    Layout l;
    for (const proto::FieldDesc &f : fields) {
        const FieldSpec *fs = s.field(f.name);
        if (!fs || fs->has(cat::Calculated))
            refuse(QStringLiteral("Coluna desconhecida em %1: %2.").arg(s.name, shownText(f.name)));
        if (fs->type != f.type)
            refuse(QStringLiteral("Tipo inválido para a coluna %1: esperado %2.").arg(f.name, proto::fieldTypeName(fs->type)));
        for (const FieldSpec *seen : l.fields)
            if (seen == fs)
                refuse(QStringLiteral("Coluna repetida no delta de %1: %2.").arg(s.name, f.name));
        if (fs->has(cat::Param))
            l.paramIdx << int(l.fields.size());
        l.fields << fs;
    }
    for (const FieldSpec &fs : s.fields) {
        if (!fs.has(cat::Key))
            continue;
        const int i = int(l.fields.indexOf(&fs));
        if (i < 0)
            refuse(QStringLiteral("O delta de %1 não traz a coluna chave %2.").arg(s.name, fs.name));
        l.keys << &fs;
        l.keyIdx << i;
    }
    if (l.keys.isEmpty() && b.singleRowKey.isEmpty())
        refuse(QStringLiteral("O conjunto de dados %1 não pode ser gravado.").arg(s.name));
    return l;
}

// Days since 1899-12-30: 1800-01-01 is day -36522 (a negative day's fraction
// still counts forward), 10000-01-01 is day 2958466. The editor's placeholder
// date (0.0020898641588296763, in 1899) lies inside.
constexpr double kFirstDay = -36523;
constexpr double kEndDay = 2958466;

void checkNumber(const FieldSpec &f, double v)
{
    // NaN and infinities would be stored by one engine and read back as 0 (or
    // NULL) by the other, leaving the row unsaveable as stale.
    if (!std::isfinite(v))
        refuse(QStringLiteral("Valor inválido para a coluna %1: o número não é finito.").arg(f.name));
    if (f.type == FieldType::DateTime && !(v > kFirstDay && v < kEndDay))
        refuse(QStringLiteral("Data fora do intervalo permitido para a coluna %1: deve estar entre 01/01/1800 e 31/12/9999.")
                   .arg(f.name));
}

template <typename Row> void checkValues(const Layout &l, const Row &row)
{
    for (int i = 0; i < l.fields.size(); ++i) {
        const FieldSpec *f = l.fields.at(i);
        const auto &v = row.at(i);
        if ((f->type == FieldType::Float || f->type == FieldType::DateTime) && !v.isNull())
            checkNumber(*f, v.toDouble());
        if (f->type != FieldType::String || v.isNull() || f->size <= 0)
            continue;
        if (textLength(v) > f->size)
            refuse(QStringLiteral("Valor grande demais para a coluna %1 (máximo de %2 caracteres).").arg(f->name).arg(f->size));
    }
}

template <typename Row> void checkRanges(const Binding &b, const Layout &l, const Row &row)
{
    for (const Range &range : b.ranges) {
        const int i = int(l.fields.indexOf(b.dataset->field(range.column)));
        if (i < 0 || row.at(i).isNull())
            continue;
        const double v = row.at(i).toDouble();
        if (!(v > range.above && v <= range.atMost)) // NaN is refused too
            refuse(QStringLiteral("Valor fora do intervalo permitido para %1: deve ser maior que %2 e no máximo %3.")
                       .arg(range.column, QLocale(QLocale::Portuguese, QLocale::Brazil).toString(range.above),
                            QLocale(QLocale::Portuguese, QLocale::Brazil).toString(range.atMost)));
    }
}

template <typename Row> void checkFixedKey(const Binding &b, const Layout &l, const Row &row, bool allowBlank)
{
    for (int k = 0; k < l.keys.size(); ++k) {
        const auto fixed = b.fixedKey.constFind(l.keys.at(k)->name);
        if (fixed == b.fixedKey.constEnd())
            continue;
        const auto &v = row.at(l.keyIdx.at(k));
        if ((!allowBlank || !blank(v)) && v.toString() != fixed->toString())
            refuse(QStringLiteral("Valor de chave inválido para %1: deve ser %2.").arg(l.keys.at(k)->name, fixed->toString()));
    }
}

template <typename Delta> void validateRows(const Binding &b, const Layout &l, const Delta &d)
{
    const QString &table = b.dataset->table;
    const int width = int(l.fields.size());
    for (qsizetype n = 0, rows = rowCount(d); n < rows; ++n) {
        decltype(auto) r = rowAt(d, n);
        const bool hasOld = r.status != proto::RowStatus::Inserted;
        const bool hasNew = r.status != proto::RowStatus::Deleted;
        if ((hasOld && r.oldValues.size() != width) || (hasNew && r.newValues.size() != width))
            refuse(QStringLiteral("Linha do delta de %1 com número de colunas inválido.").arg(b.dataset->name));
        if (hasNew) {
            checkValues(l, r.newValues);
            checkRanges(b, l, r.newValues);
            for (int k = 0; k < l.keys.size(); ++k)
                if (blank(r.newValues.at(l.keyIdx.at(k))))
                    refuse(QStringLiteral("A chave do registro não pode ser vazia (%1).").arg(l.keys.at(k)->name));
        }
        switch (r.status) {
        case proto::RowStatus::Inserted:
            if (b.dataset->rows.stored == cat::InsertRule::Never)
                refuse(QStringLiteral("Não é permitido incluir registros em %1.").arg(table));
            checkFixedKey(b, l, r.newValues, false);
            break;
        case proto::RowStatus::Deleted:
            if (!b.dataset->rows.storedDeletes)
                refuse(QStringLiteral("Não é permitido excluir registros de %1.").arg(table));
            checkFixedKey(b, l, r.oldValues, b.upsert);
            break;
        case proto::RowStatus::Modified:
            for (int i = 0; i < width; ++i) {
                const FieldSpec *f = l.fields.at(i);
                if (sameCell(f->type, r.oldValues.at(i), r.newValues.at(i)))
                    continue;
                // A key the page fills only when posting may go from empty to its value, never change.
                if (f->has(cat::Key) && !(b.postKeys.contains(f->name) && blank(r.oldValues.at(i))))
                    refuse(QStringLiteral("Não é permitido alterar a chave do registro (%1).").arg(f->name));
                if (!f->has(cat::Key) && !f->has(cat::Param) && !f->has(cat::Lookup))
                    refuse(QStringLiteral("A coluna %1 não pode ser alterada.").arg(f->name));
            }
            checkFixedKey(b, l, r.oldValues, b.upsert);
            checkFixedKey(b, l, r.newValues, false);
            break;
        }
    }
}

// Applies the rows of a delta of either form (DeltaRow is proto::DeltaRow or
// proto::DeltaCells::Row).
template <typename DeltaRow> class Applier {
    using Row = decltype(DeltaRow::oldValues);

public:
    Applier(QSqlDatabase &db, const Binding &b, const Layout &l, AuditLog &log)
        : m_b(b), m_l(l), m_log(log), m_sql(db), m_pg(engineOf(db) == Engine::PostgreSQL)
    {
        QStringList where, params;
        for (const FieldSpec *k : m_l.keys)
            where << k->name + QStringLiteral(" = ?");
        if (!m_b.singleRowKey.isEmpty())
            where << m_b.singleRowKey + QStringLiteral(" = '1'");
        m_where = where.join(QStringLiteral(" AND "));
        for (int i : m_l.paramIdx) {
            params << m_l.fields.at(i)->name;
            where << m_l.fields.at(i)->name + (m_pg ? QStringLiteral(" IS NOT DISTINCT FROM ?") : QStringLiteral(" IS ?"));
        }
        m_guardedWhere = where.join(QStringLiteral(" AND "));
        m_lock = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                     .arg(params.isEmpty() ? QStringLiteral("1") : params.join(QStringLiteral(", ")), table(), m_where);
        if (m_pg)
            m_lock += QStringLiteral(" FOR UPDATE");
    }

    void row(const DeltaRow &r)
    {
        switch (r.status) {
        case proto::RowStatus::Modified: modified(r); break;
        case proto::RowStatus::Inserted: inserted(r.newValues); break;
        case proto::RowStatus::Deleted: deleted(r); break;
        }
    }

private:
    // Values of the key columns; a key set at post is taken from the new row.
    QVariantList keyValues(const Row &row) const
    {
        QVariantList out;
        for (int k = 0; k < m_l.keys.size(); ++k)
            out << cellToSql(m_l.keys.at(k)->type, row.at(m_l.keyIdx.at(k)));
        return out;
    }

    bool paramsBlank(const Row &row) const
    {
        for (int i : m_l.paramIdx)
            if (!row.at(i).isNull())
                return false;
        return true;
    }

    // Locks the stored row and refuses it when its parameters differ from the
    // values the client started from. False when there is no stored row and the
    // client saw none either (a listed row without parameters yet).
    bool checkStored(const Row &old, const Row &keyRow)
    {
        QSqlQuery &q = m_sql.run(m_lock, keyValues(keyRow));
        if (!q.next()) {
            if (m_b.upsert && paramsBlank(old))
                return false;
            refuse(staleRowMessage());
        }
        for (int c = 0; c < m_l.paramIdx.size(); ++c) {
            const FieldSpec *f = m_l.fields.at(m_l.paramIdx.at(c));
            if (!sameCell(f->type, cellFromSql(f->type, q.value(c)), old.at(m_l.paramIdx.at(c))))
                refuse(staleRowMessage());
        }
        return true;
    }

    void checkParents(const Row &row)
    {
        for (const Parent &p : m_b.parents) {
            QVariantList values;
            QStringList shown;
            for (const QString &c : p.columns) {
                const int i = int(m_l.fields.indexOf(m_b.dataset->field(c)));
                values << (i < 0 ? QVariant(QMetaType::fromType<QString>()) : QVariant(row.at(i).toString()));
                shown << values.last().toString();
            }
            if (!m_sql.run(p.sql, values).next())
                refuse(p.message.arg(shown.join(QStringLiteral("/"))));
        }
    }

    void modified(const DeltaRow &r)
    {
        QList<int> &changed = m_changed;
        changed.clear();
        JsonText &before = fresh(m_before), &after = fresh(m_after);
        for (int i : m_l.paramIdx) {
            const FieldSpec *f = m_l.fields.at(i);
            if (sameCell(f->type, r.oldValues.at(i), r.newValues.at(i)))
                continue;
            changed << i;
            addJson(before, f->name, r.oldValues.at(i));
            addJson(after, f->name, r.newValues.at(i));
        }
        // Usual case in one statement: the row is changed only while its
        // parameters still hold the values the client started from. No row
        // changed leaves the decision (stale, not stored yet, or equal by
        // sameCell but not by the engine) to the check below. The values are
        // bound straight from the delta's cells.
        if (!changed.isEmpty()) {
            m_bound.clear();
            const qsizetype most = changed.size() + m_l.keys.size() + m_l.paramIdx.size();
            if (m_buffers.size() < most)
                m_buffers.resize(most);
            const auto bind = [&](const FieldSpec *f, const auto &v) {
                m_bound.append(boundCell(f->type, v, m_buffers[m_bound.size()]));
            };
            for (int i : std::as_const(changed))
                bind(m_l.fields.at(i), r.newValues.at(i));
            for (int k = 0; k < m_l.keys.size(); ++k)
                bind(m_l.keys.at(k), r.newValues.at(m_l.keyIdx.at(k)));
            for (int i : m_l.paramIdx)
                bind(m_l.fields.at(i), r.oldValues.at(i));
            if (m_sql.write(updateSql(changed).guarded, m_bound.constData(), m_bound.size()) > 0) {
                audit("A", r.newValues, before, after);
                return;
            }
        }
        QVariantList values;
        for (int i : std::as_const(changed))
            values << cellToSql(m_l.fields.at(i)->type, r.newValues.at(i));
        if (!checkStored(r.oldValues, r.newValues)) {
            if (!paramsBlank(r.newValues))
                inserted(r.newValues, true);
            return;
        }
        if (changed.isEmpty())
            return;
        m_sql.write(updateSql(changed).byKey, values + keyValues(r.newValues));
        audit("A", r.newValues, before, after);
    }

    void inserted(const Row &row, bool checked = false)
    {
        if (!checked) {
            const bool exists = m_b.dataset->rows.stored == cat::InsertRule::WhenTableEmpty
                                    ? m_sql.run(QStringLiteral("SELECT 1 FROM %1").arg(table())).next()
                                    : m_sql.run(QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(table(), m_where), keyValues(row)).next();
            if (exists)
                refuse(staleRowMessage());
        }
        checkParents(row);
        QStringList cols, marks;
        QVariantList values;
        // A modified row's texts may be in them: it is inserted instead.
        JsonText &after = fresh(m_after), &none = fresh(m_before);
        if (!m_b.singleRowKey.isEmpty()) {
            cols << m_b.singleRowKey;
            marks << QStringLiteral("'1'");
        }
        for (int i = 0; i < m_l.fields.size(); ++i) {
            const FieldSpec *f = m_l.fields.at(i);
            if (!f->has(cat::Key) && !f->has(cat::Param))
                continue; // names shown beside the parameters live in their own tables
            cols << f->name;
            marks << QStringLiteral("?");
            values << cellToSql(f->type, row.at(i));
            addJson(after, f->name, row.at(i));
        }
        m_sql.write(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table(), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                  values);
        audit("I", row, none, after);
    }

    void deleted(const DeltaRow &r)
    {
        if (!checkStored(r.oldValues, r.oldValues))
            return; // nothing stored for a listed row: nothing to remove
        JsonText &before = fresh(m_before), &none = fresh(m_after);
        for (int i : m_l.paramIdx)
            addJson(before, m_l.fields.at(i)->name, r.oldValues.at(i));
        m_sql.write(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table(), m_where), keyValues(r.oldValues));
        audit("E", r.oldValues, before, none);
    }

    void audit(const char *op, const Row &keyRow, JsonText &before, JsonText &after)
    {
        AuditKey &key = m_key;
        for (int k = 0; k < m_l.keys.size(); ++k)
            addKey(key, m_l.keys.at(k)->name, keyRow.at(m_l.keyIdx.at(k)));
        if (!m_b.singleRowKey.isEmpty())
            key.add(m_b.singleRowKey, QStringLiteral("1"));
        m_log.add(table(), op, key, before, after);
    }

    const QString &table() const { return m_b.dataset->table; }

    // The audit's texts of a row, written into buffers kept from row to row.
    static JsonText &fresh(JsonText &text)
    {
        text.clear();
        return text;
    }

    struct UpdateSql {
        QString byKey;   // WHERE m_where
        QString guarded; // WHERE m_guardedWhere
    };

    // The UPDATE texts for one set of changed columns, built once per save:
    // the rows of a delta mostly change the same columns.
    const UpdateSql &updateSql(const QList<int> &changed)
    {
        if (m_last && m_lastChanged == changed)
            return *m_last;
        auto it = m_updates.find(changed);
        if (it == m_updates.end()) {
            QStringList sets;
            for (int i : changed)
                sets << m_l.fields.at(i)->name + QStringLiteral(" = ?");
            const QString head = QStringLiteral("UPDATE %1 SET %2 WHERE ").arg(table(), sets.join(QStringLiteral(", ")));
            it = m_updates.insert(changed, {head + m_where, head + m_guardedWhere});
        }
        m_lastChanged = changed;
        m_last = *it; // a copy: the hash's own entries move when it grows
        return *m_last;
    }

    const Binding &m_b;
    const Layout &m_l;
    AuditLog &m_log;
    Prepared m_sql;
    bool m_pg;
    QString m_where;
    QString m_guardedWhere; // m_where and every parameter equal to the client's old value
    QString m_lock;
    QHash<QList<int>, UpdateSql> m_updates;
    // The texts of the last set of changed columns: most rows repeat it.
    QList<int> m_lastChanged;
    std::optional<UpdateSql> m_last;
    // Kept from row to row: what a row binds and the UTF-8 of its texts.
    QList<int> m_changed;
    QVarLengthArray<SqlValue, 32> m_bound;
    QList<QByteArray> m_buffers;
    AuditKey m_key;
    JsonText m_before, m_after;
};

} // namespace

namespace {

template <typename Delta> void validateDelta(const Binding &b, const Delta &d, const QList<proto::FieldDesc> &fields)
{
    const Layout l = layoutOf(b, fields);
    validateRows(b, l, d);
}

template <typename Delta> void applyDelta(QSqlDatabase &db, const Binding &b, const Delta &d, const QList<proto::FieldDesc> &fields,
                                          const QString &login)
{
    const Layout l = layoutOf(b, fields);
    validateRows(b, l, d);
    validation::checkDelta(db, *b.dataset, d);
    if (rowCount(d) == 0)
        return;
    inAuditedTransaction(db, login, [&](AuditLog &log) {
        Applier<std::remove_cvref_t<decltype(rowAt(d, 0))>> a(db, b, l, log);
        for (qsizetype i = 0, rows = rowCount(d); i < rows; ++i)
            a.row(rowAt(d, i));
    });
}

} // namespace

void validate(const Binding &b, const proto::Delta &d)
{
    validateDelta(b, d, d.fields);
}

void validate(const Binding &b, const proto::DeltaCells &d)
{
    validateDelta(b, d, d.fields());
}

void apply(QSqlDatabase &db, const Binding &b, const proto::Delta &d, const QString &login)
{
    applyDelta(db, b, d, d.fields, login);
}

void apply(QSqlDatabase &db, const Binding &b, const proto::DeltaCells &d, const QString &login)
{
    applyDelta(db, b, d, d.fields(), login);
}

} // namespace srv::resolver

#include "resolver.h"

#include "database.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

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

QVariant cellFromSql(FieldType t, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (t) {
    case FieldType::String: return v.toString();
    case FieldType::Integer: return v.toLongLong();
    case FieldType::Float:
    case FieldType::DateTime: return v.toDouble();
    case FieldType::Boolean: return v.toLongLong() != 0;
    }
    return {};
}

// Typed nulls: PostgreSQL needs the parameter's type even when it has no value.
QVariant cellToSql(FieldType t, const QVariant &v)
{
    switch (t) {
    case FieldType::String: return v.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v.toString());
    case FieldType::Integer: return v.isNull() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(v.toLongLong());
    case FieldType::Float:
    case FieldType::DateTime: return v.isNull() ? QVariant(QMetaType::fromType<double>()) : QVariant(v.toDouble());
    case FieldType::Boolean: return v.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(v.toBool() ? 1 : 0);
    }
    return {};
}

bool sameCell(FieldType t, const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    switch (t) {
    case FieldType::String: return a.toString() == b.toString();
    case FieldType::Integer: return a.toLongLong() == b.toLongLong();
    case FieldType::Float:
    case FieldType::DateTime: return a.toDouble() == b.toDouble();
    case FieldType::Boolean: return a.toBool() == b.toBool();
    }
    return false;
}

QJsonValue jsonCell(const QVariant &v)
{
    return v.isNull() ? QJsonValue() : QJsonValue::fromVariant(v);
}

// The delta's columns matched to the catalogue.
struct Layout {
    QList<const FieldSpec *> fields; // per delta column
    QList<const FieldSpec *> keys;
    QList<int> keyIdx;               // delta column of each key
    QList<int> paramIdx;             // delta columns that are parameters
};

Layout layoutOf(const Binding &b, const proto::Delta &d)
{
    const DatasetSpec &s = *b.spec;
    Layout l;
    for (const proto::FieldDesc &f : d.fields) {
        const FieldSpec *fs = s.field(f.name);
        if (!fs || fs->has(cat::Calculated))
            refuse(QStringLiteral("Coluna desconhecida em %1: %2.").arg(s.name, f.name));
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
    return l;
}

void checkValues(const Layout &l, const proto::Row &row)
{
    for (int i = 0; i < l.fields.size(); ++i) {
        const FieldSpec *f = l.fields.at(i);
        const QVariant &v = row.at(i);
        if (f->type == FieldType::String && !v.isNull() && f->size > 0 && v.toString().size() > f->size)
            refuse(QStringLiteral("Valor grande demais para a coluna %1 (máximo de %2 caracteres).").arg(f->name).arg(f->size));
    }
}

void validateRows(const Binding &b, const Layout &l, const proto::Delta &d)
{
    const QString &table = b.spec->table;
    const int width = int(l.fields.size());
    for (const proto::DeltaRow &r : d.rows) {
        const bool hasOld = r.status != proto::RowStatus::Inserted;
        const bool hasNew = r.status != proto::RowStatus::Deleted;
        if ((hasOld && r.oldValues.size() != width) || (hasNew && r.newValues.size() != width))
            refuse(QStringLiteral("Linha do delta de %1 com número de colunas inválido.").arg(b.spec->name));
        if (hasNew)
            checkValues(l, r.newValues);
        switch (r.status) {
        case proto::RowStatus::Inserted:
            if (b.insert == InsertRule::Never)
                refuse(QStringLiteral("Não é permitido incluir registros em %1.").arg(table));
            for (int k = 0; k < l.keys.size(); ++k) {
                const QVariant &v = r.newValues.at(l.keyIdx.at(k));
                const auto fixed = b.insertKey.constFind(l.keys.at(k)->name);
                if (v.isNull() || v.toString().trimmed().isEmpty())
                    refuse(QStringLiteral("A chave do registro não pode ser vazia (%1).").arg(l.keys.at(k)->name));
                if (fixed != b.insertKey.constEnd() && v.toString() != fixed->toString())
                    refuse(QStringLiteral("Valor de chave inválido para %1: deve ser %2.").arg(l.keys.at(k)->name, fixed->toString()));
            }
            break;
        case proto::RowStatus::Deleted:
            if (!b.allowDelete)
                refuse(QStringLiteral("Não é permitido excluir registros de %1.").arg(table));
            break;
        case proto::RowStatus::Modified:
            for (int i = 0; i < width; ++i) {
                const FieldSpec *f = l.fields.at(i);
                if (sameCell(f->type, r.oldValues.at(i), r.newValues.at(i)))
                    continue;
                if (f->has(cat::Key))
                    refuse(QStringLiteral("Não é permitido alterar a chave do registro (%1).").arg(f->name));
                if (!f->has(cat::Param))
                    refuse(QStringLiteral("A coluna %1 não pode ser alterada.").arg(f->name));
            }
            break;
        }
    }
}

QString whereKeys(const Layout &l)
{
    QStringList parts;
    for (const FieldSpec *k : l.keys)
        parts << k->name + QStringLiteral(" = ?");
    return parts.join(QStringLiteral(" AND "));
}

QVariantList keyValues(const Layout &l, const proto::Row &row)
{
    QVariantList out;
    for (int k = 0; k < l.keys.size(); ++k)
        out << cellToSql(l.keys.at(k)->type, row.at(l.keyIdx.at(k)));
    return out;
}

class Applier {
public:
    Applier(QSqlDatabase &db, const Binding &b, const Layout &l, const QString &login)
        : m_db(db), m_b(b), m_l(l), m_login(login),
          m_now(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)),
          m_pg(engineOf(db) == Engine::PostgreSQL) {}

    void row(const proto::DeltaRow &r)
    {
        switch (r.status) {
        case proto::RowStatus::Modified: modified(r); break;
        case proto::RowStatus::Inserted: inserted(r); break;
        case proto::RowStatus::Deleted: deleted(r); break;
        }
    }

private:
    // Locks the stored row and refuses it when its parameters differ from the
    // values the client started from.
    void checkStored(const proto::Row &old)
    {
        QStringList cols;
        for (int i : m_l.paramIdx)
            cols << m_l.fields.at(i)->name;
        if (cols.isEmpty())
            cols << m_l.keys.first()->name;
        QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(cols.join(QStringLiteral(", ")), table(), whereKeys(m_l));
        if (m_pg)
            sql += QStringLiteral(" FOR UPDATE");
        QSqlQuery q = exec(m_db, sql, keyValues(m_l, old));
        if (!q.next())
            refuse(staleRowMessage());
        for (int c = 0; c < m_l.paramIdx.size(); ++c) {
            const FieldSpec *f = m_l.fields.at(m_l.paramIdx.at(c));
            if (!sameCell(f->type, cellFromSql(f->type, q.value(c)), old.at(m_l.paramIdx.at(c))))
                refuse(staleRowMessage());
        }
    }

    void modified(const proto::DeltaRow &r)
    {
        checkStored(r.oldValues);
        QStringList sets;
        QVariantList values;
        QJsonObject before, after;
        for (int i : m_l.paramIdx) {
            const FieldSpec *f = m_l.fields.at(i);
            if (sameCell(f->type, r.oldValues.at(i), r.newValues.at(i)))
                continue;
            sets << f->name + QStringLiteral(" = ?");
            values << cellToSql(f->type, r.newValues.at(i));
            before.insert(f->name, jsonCell(r.oldValues.at(i)));
            after.insert(f->name, jsonCell(r.newValues.at(i)));
        }
        if (sets.isEmpty())
            return;
        exec(m_db, QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table(), sets.join(QStringLiteral(", ")), whereKeys(m_l)),
             values + keyValues(m_l, r.oldValues));
        audit("A", r.oldValues, before, after);
    }

    void inserted(const proto::DeltaRow &r)
    {
        if (m_b.insert == InsertRule::WhenTableEmpty) {
            QSqlQuery q = exec(m_db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(table()));
            if (q.next() && q.value(0).toLongLong() > 0)
                refuse(staleRowMessage());
        } else if (exec(m_db, QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(table(), whereKeys(m_l)), keyValues(m_l, r.newValues)).next()) {
            refuse(staleRowMessage());
        }
        QStringList cols, marks;
        QVariantList values;
        QJsonObject after;
        for (int i = 0; i < m_l.fields.size(); ++i) {
            const FieldSpec *f = m_l.fields.at(i);
            if (!f->has(cat::Key) && !f->has(cat::Param))
                continue; // names shown beside the parameters live in their own tables
            cols << f->name;
            marks << QStringLiteral("?");
            values << cellToSql(f->type, r.newValues.at(i));
            after.insert(f->name, jsonCell(r.newValues.at(i)));
        }
        exec(m_db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table(), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
             values);
        audit("I", r.newValues, {}, after);
    }

    void deleted(const proto::DeltaRow &r)
    {
        checkStored(r.oldValues);
        QJsonObject before;
        for (int i : m_l.paramIdx)
            before.insert(m_l.fields.at(i)->name, jsonCell(r.oldValues.at(i)));
        exec(m_db, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table(), whereKeys(m_l)), keyValues(m_l, r.oldValues));
        audit("E", r.oldValues, before, {});
    }

    void audit(const char *op, const proto::Row &keyRow, const QJsonObject &before, const QJsonObject &after)
    {
        QJsonObject key;
        for (int k = 0; k < m_l.keys.size(); ++k)
            key.insert(m_l.keys.at(k)->name, jsonCell(keyRow.at(m_l.keyIdx.at(k))));
        const auto text = [](const QJsonObject &o) {
            return o.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                               : QVariant(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
        };
        exec(m_db, QStringLiteral("INSERT INTO CTBAUDITORIA (DTHORA, CDOPERADOR, NMTABELA, IDOPERACAO, DSCHAVE, DSVALANT, DSVALNOV)"
                                  " VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {m_now, m_login, table(), QString::fromLatin1(op), text(key).toString(), text(before), text(after)});
    }

    const QString &table() const { return m_b.spec->table; }

    QSqlDatabase &m_db;
    const Binding &m_b;
    const Layout &m_l;
    QString m_login;
    QString m_now;
    bool m_pg;
};

} // namespace

proto::DataPacket read(QSqlDatabase &db, const Binding &b, const QStringList &filterValues)
{
    const DatasetSpec &s = *b.spec;
    proto::DataPacket p;
    p.fields = s.packetFields();
    QStringList cols, keys, where;
    for (const proto::FieldDesc &f : p.fields)
        cols << f.name;
    for (const FieldSpec &f : s.fields)
        if (f.has(cat::Key))
            keys << f.name;
    QVariantList values;
    for (int i = 0; i < b.filterKeys.size() && i < filterValues.size(); ++i) {
        where << b.filterKeys.at(i) + QStringLiteral(" = ?");
        values << filterValues.at(i);
    }
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(cols.join(QStringLiteral(", ")), s.table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    if (!keys.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
    QSqlQuery q = exec(db, sql, values);
    while (q.next()) {
        proto::Row row;
        row.reserve(p.fields.size());
        for (int i = 0; i < p.fields.size(); ++i)
            row << cellFromSql(p.fields.at(i).type, q.value(i));
        p.rows << std::move(row);
    }
    return p;
}

void validate(const Binding &b, const proto::Delta &d)
{
    const Layout l = layoutOf(b, d);
    validateRows(b, l, d);
}

void apply(QSqlDatabase &db, const Binding &b, const proto::Delta &d, const QString &login)
{
    const Layout l = layoutOf(b, d);
    validateRows(b, l, d);
    if (d.rows.isEmpty())
        return;
    inWriteTransaction(db, [&] {
        Applier a(db, b, l, login);
        for (const proto::DeltaRow &r : d.rows)
            a.row(r);
    });
}

} // namespace srv::resolver

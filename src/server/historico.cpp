// GetHistorico: the change history of one record of a parameter dataset, read
// from the audit rows every save and replication writes (audit.h), newest
// first, one row per changed field, with the field's title and its values as
// the editor shows them (shownvalue.h). Reading needs a login only.

#include "audit.h"
#include "database.h"
#include "registry.h"
#include "resolver.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/shownvalue.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace srv {

namespace {

namespace cat = proto::catalogue;

const cat::DatasetSpec &historyDataset()
{
    static const cat::DatasetSpec *d = cat::find(QStringLiteral("cdsHistorico"));
    return *d;
}

// Datasets saved by a write method of the parameter module have a history.
const cat::DatasetSpec &auditedDataset(const QString &name)
{
    const cat::DatasetSpec *d = cat::find(name);
    if (!d || d->module != kModuleParam || d->setMethod.isEmpty())
        throw ServerError(QStringLiteral("Conjunto de dados sem histórico de alterações: %1.").arg(shownText(name)));
    return *d;
}

// A key cell as the writers audit it: texts as texts, numbers as numbers.
QVariant keyCell(proto::FieldType t, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (t) {
    case proto::FieldType::String: return v.toString();
    case proto::FieldType::Integer: return v.toLongLong();
    case proto::FieldType::Float:
    case proto::FieldType::DateTime: return v.toDouble();
    case proto::FieldType::Boolean: return v.toBool();
    }
    return v;
}

// The record's key: the dataset's Key fields from the packet's only row (the
// packet may carry other fields too, as a delta does), and the hidden key of
// a single-row table.
KeyMembers recordKey(const cat::DatasetSpec &d, const proto::PacketCells &p)
{
    if (p.rowCount() != 1)
        throw ServerError(QStringLiteral("A chave do registro deve vir em uma única linha."));
    KeyMembers key;
    for (const cat::FieldSpec &f : d.fields) {
        if (!f.has(cat::Key))
            continue;
        const int i = p.indexOf(f.name);
        if (i < 0)
            throw ServerError(QStringLiteral("A chave do registro de %1 não traz a coluna %2.").arg(d.name, f.name));
        if (p.fields().at(i).type != f.type)
            throw ServerError(QStringLiteral("Tipo inválido para a coluna %1: esperado %2.")
                                  .arg(f.name, proto::fieldTypeName(f.type)));
        key.append({f.name, keyCell(f.type, p.row(0).at(i).toVariant())});
    }
    if (const resolver::Binding *b = bindingFor(d.name); b && !b->singleRowKey.isEmpty())
        key.append({b->singleRowKey, QStringLiteral("1")});
    return key;
}

QJsonObject jsonObject(const QVariant &cell)
{
    return cell.isNull() ? QJsonObject() : QJsonDocument::fromJson(cell.toString().toUtf8()).object();
}

// The sorted key of an audit row's DSCHAVE.
QByteArray sortedKeyOf(const QVariant &keyText)
{
    KeyMembers members;
    const QJsonObject o = jsonObject(keyText);
    for (auto it = o.begin(); it != o.end(); ++it)
        members.append({it.key(), it.value().toVariant()});
    return sortedAuditKey(std::move(members));
}

QString operationWord(const QString &op)
{
    static const struct { const char *op, *word; } kWords[] = {{"I", "Inclusão"}, {"A", "Alteração"}, {"E", "Exclusão"}};
    for (const auto &w : kWords)
        if (op == QLatin1String(w.op))
            return QString::fromUtf8(w.word);
    return op;
}

// One history row per field an audit row changed: the dataset's fields in
// their order, then columns the dataset does not know (shown by name). Keys
// identify the record and are left out, as are fields whose value stayed.
void appendChanges(const cat::DatasetSpec &d, const KeyMembers &key, const QSqlQuery &q, proto::PacketEncoder &out)
{
    const QJsonObject before = jsonObject(q.value(6)), after = jsonObject(q.value(7));
    QStringList columns;
    for (const cat::FieldSpec &f : d.fields)
        if (!f.has(cat::Key) && (before.contains(f.name) || after.contains(f.name)))
            columns << f.name;
    for (const QJsonObject *o : {&before, &after})
        for (const QString &name : o->keys())
            if (!columns.contains(name) && !d.field(name)
                && std::none_of(key.begin(), key.end(), [&](const auto &k) { return k.first == name; }))
                columns << name;
    const QString stamp = q.value(1).toString(), login = q.value(2).toString(), op = operationWord(q.value(3).toString());
    for (const QString &name : std::as_const(columns)) {
        const cat::FieldSpec *f = d.field(name);
        const cat::FieldSpec plain{name};
        const cat::FieldSpec &field = f ? *f : plain;
        const QString old = cat::shownValue(field, before.value(name).toVariant());
        const QString now = cat::shownValue(field, after.value(name).toVariant());
        if (old == now)
            continue;
        for (const QString &text : {stamp, login, op, cat::fieldTitle(field), old, now, name})
            out.addText(text);
        out.addInteger(field.pictureType());
        out.endRow();
    }
}

QVariant getHistorico(CallContext &ctx, QVariantList &args)
{
    const cat::DatasetSpec &d = auditedDataset(args.at(0).toString());
    const KeyMembers key = recordKey(d, packetArg(args.at(1)));
    const QByteArray sorted = sortedAuditKey(key);
    // The record's rows by their number, and the rows written before there
    // was one, both through the number's index, a seek per generation (the
    // table compared as an expression, so that no engine reads every row of
    // the table instead); each is this record's only when its table and
    // DSCHAVE say so.
    static const QString columns = QStringLiteral("SELECT NRAUDITORIA, DTHORA, CDOPERADOR, IDOPERACAO, NMTABELA, DSCHAVE,"
                                                  " DSVALANT, DSVALNOV FROM CTBAUDITORIA WHERE %1 IN (SELECT N FROM CTBGERACAO) AND ")
                                       .arg(auditGeneration());
    static const QString sql = auditGenerations() + columns + QStringLiteral("NRCHAVEBUSCA = ? UNION ALL ") + columns
                               + QStringLiteral("NRCHAVEBUSCA IS NULL AND NMTABELA || '' = ? ORDER BY NRAUDITORIA DESC");
    QSqlQuery q = exec(ctx.db, sql, {auditSearchNumber(d.table, key), d.table});
    // Written as it is read, so a long history can go in parts.
    proto::PacketEncoder out(historyDataset().packetFields());
    ctx.streamInto(out);
    while (q.next())
        if (q.value(4).toString() == d.table && sortedKeyOf(q.value(5)) == sorted)
            appendChanges(d, key, q, out);
    return QVariant::fromValue(out.finish());
}

} // namespace

void registerHistorico(Registry &r)
{
    r.add({kModuleParam, historyDataset().getMethod, {ArgKind::Text, ArgKind::Packet}, false, getHistorico});
}

} // namespace srv

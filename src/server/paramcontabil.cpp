// Methods of the remote data modules that read and save one dataset's table.
// Each dataset is one row of kDatasets; its Get and Set method names come from
// the field catalogue.

#include "database.h"
#include "registry.h"
#include "resolver.h"

namespace srv {

namespace {

using resolver::Binding;
using resolver::InsertRule;

struct DatasetMethods {
    const char *module;
    const char *dataset;
    InsertRule insert;
    bool allowDelete;
    QVariantMap insertKey;
    QStringList filterKeys; // one text argument of the Get method per column
};

const QList<DatasetMethods> &datasetMethods()
{
    static const QList<DatasetMethods> table = {
        {"Ger02900.rdmParamContabil", "cdsParamCtbl", InsertRule::WhenTableEmpty, false, {{"NRPARAMCTBL", "1"}}, {}},
        {"Ger02900.rdmParamContabil", "cdsGrupOper", InsertRule::Never, false, {}, {}},
    };
    return table;
}

Binding bindingOf(const DatasetMethods &m)
{
    Binding b;
    b.spec = proto::catalogue::find(QString::fromLatin1(m.dataset));
    if (!b.spec)
        throw ServerError(QStringLiteral("Conjunto de dados ausente do catálogo: %1").arg(QString::fromLatin1(m.dataset)));
    b.insert = m.insert;
    b.allowDelete = m.allowDelete;
    b.insertKey = m.insertKey;
    b.filterKeys = m.filterKeys;
    return b;
}

} // namespace

void registerParamContabil(Registry &r)
{
    for (const DatasetMethods &m : datasetMethods()) {
        const Binding b = bindingOf(m);
        const QString module = QString::fromLatin1(m.module);
        if (!b.spec->getMethod.isEmpty()) {
            QList<ArgKind> kinds(b.filterKeys.size(), ArgKind::Text);
            r.add({module, b.spec->getMethod, kinds, false, [b](CallContext &ctx, QVariantList &args) {
                       QStringList filter;
                       for (const QVariant &a : args)
                           filter << a.toString();
                       return QVariant::fromValue(resolver::read(ctx.db, b, filter));
                   }});
        }
        if (!b.spec->setMethod.isEmpty()) {
            r.add({module, b.spec->setMethod, {ArgKind::Delta}, true, [b](CallContext &ctx, QVariantList &args) {
                       resolver::apply(ctx.db, b, args.at(0).value<proto::Delta>(), ctx.login);
                       return QVariant();
                   }});
        }
    }
}

} // namespace srv

// Methods of the remote data modules that read and save one dataset's table.
// A dataset of the parameter module whose read takes no arguments is served
// from its catalogue row alone: its stored table read whole and saved as the
// catalogue says. Only a dataset read otherwise (joins, filters by the read's
// arguments, fixed keys, parent rows, ranges) has a row of datasetMethods().
// Get and Set method names, the kinds of the Get method's arguments, stored
// table, Key/Param/Lookup columns and which rows a save may insert or delete
// always come from the catalogue.

#include "database.h"
#include "registry.h"
#include "resolver.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"

#include <memory>

namespace srv {

namespace {

using resolver::Binding;
using resolver::Parent;
using resolver::Source;

struct DatasetMethods {
    const char *dataset;
    // Key columns whose value is a constant of the dataset and not an argument of its Get method.
    QVariantMap fixedKey;
    Source source;
    // Set where the listing starts from a reference table with a LEFT JOIN, so a listed row may
    // have no stored row behind it.
    bool upsert = false;
    // The key columns that come from the Get arguments. In a listed row without a stored one, T
    // has only nulls for them.
    QStringList postKeys;
    QString singleRowKey;
    QList<Parent> parents;
    QList<resolver::Range> ranges;
};

// Reference rows that keys of parameter rows name.
Parent company() { return {"SELECT 1 FROM EMPRESA WHERE CDEMPRESA = ?", {"CDEMPRESA"}, "Empresa não cadastrada: %1."}; }
Parent branch() { return {"SELECT 1 FROM FILIAL WHERE CDFILIAL = ?", {"CDFILIAL"}, "Filial não cadastrada: %1."}; }
Parent tax() { return {"SELECT 1 FROM IMPOSTO WHERE CDIMPOSTO = ?", {"CDIMPOSTO"}, "Imposto não cadastrado: %1."}; }
Parent product() { return {"SELECT 1 FROM PRODUTO WHERE CDPRODUTO = ?", {"CDPRODUTO"}, "Produto não cadastrado: %1."}; }
Parent operType()
{
    // The placeholders and the column list must keep the same order, direction before type, as the
    // values are matched by position.
    return {"SELECT 1 FROM TIPOOPERAC WHERE IDENTRSAIDOP = ? AND CDTIPOOPER = ?", {"IDENTRSAIDOP", "CDTIPOOPER"},
            "Tipo de operação não cadastrado: %1."};
}
Parent payableType()
{
    return {"SELECT 1 FROM TIPOCTPAGAR WHERE CDTPCTPAGAR = ?", {"CDTPCTPAGAR"}, "Tipo de conta a pagar não cadastrado: %1."};
}

// The four counterpart datasets: one table, told apart by the type letter.
DatasetMethods counterpart(const char *dataset, const char *letter)
{
    DatasetMethods m{dataset, {{"IDTPIJURIMPO", letter}}};
    m.source.where = QStringLiteral("T.CDIMPOSTO = ? AND T.IDTPIJURIMPO = '%1'").arg(QLatin1String(letter));
    m.source.sqlArgs = {0};
    m.parents = {tax()};
    return m;
}

// Tax rows listed for every tax of the catalogue, with the stored accounts of
// the filter (operation type, branch) where there are any. keyArgs: the Get
// argument of each filter key, in the order of `on`.
DatasetMethods taxGrid(const char *dataset, const char *table, const QString &on,
                       QList<int> onArgs, QMap<QString, int> keyArgs, QList<Parent> parents)
{
    DatasetMethods m{dataset};
    m.source.from = QStringLiteral("IMPOSTO I LEFT JOIN %1 T ON T.CDIMPOSTO = I.CDIMPOSTO AND %2").arg(QLatin1String(table), on);
    m.source.columns = {{"CDIMPOSTO", "I.CDIMPOSTO"}, {"SGIMPOSTO", "I.SGIMPOSTO"}};
    m.source.order = QStringLiteral("I.CDIMPOSTO");
    m.source.sqlArgs = std::move(onArgs);
    m.source.argColumns = std::move(keyArgs);
    m.upsert = true;
    m.postKeys = m.source.argColumns.keys();
    m.parents = std::move(parents);
    return m;
}

// The datasets that need more than their catalogue row to be read and saved.
const QList<DatasetMethods> &datasetMethods()
{
    static const QList<DatasetMethods> table = [] {
        QList<DatasetMethods> t;
        t << DatasetMethods{"cdsParamCtbl", {{"NRPARAMCTBL", "1"}}};
        DatasetMethods empresa{"cdsParamEmpresa"};
        empresa.source.where = QStringLiteral("T.CDEMPRESA = ?");
        empresa.source.sqlArgs = {0};
        empresa.parents = {company()};
        t << empresa;
        DatasetMethods filial{"cdsParamFilial"};
        filial.source.where = QStringLiteral("T.CDFILIAL = ?");
        filial.source.sqlArgs = {0};
        filial.parents = {branch()};
        t << filial;

        // Products of the last level of the product tree: the level count is the argument.
        DatasetMethods produto{"cdsProduto"};
        produto.source.where = QStringLiteral("T.CDNVPRODUTO = ?");
        produto.source.order = QStringLiteral("T.CDARVPROD");
        produto.source.sqlArgs = {0};
        t << produto;
        DatasetMethods prodFili{"cdsProdFili"};
        prodFili.source.from = QStringLiteral("PRODFILI T JOIN PRODUTO P ON P.CDPRODUTO = T.CDPRODUTO");
        prodFili.source.columns = {{"CDARVPROD", "P.CDARVPROD"}, {"NMPRODUTO", "P.NMPRODUTO"}};
        prodFili.source.where = QStringLiteral("T.CDFILIAL = ?");
        prodFili.source.order = QStringLiteral("P.CDARVPROD");
        prodFili.source.sqlArgs = {0};
        t << prodFili;

        // One row per product of the last level for the operation type and direction.
        DatasetMethods ctbPrd{"cdsCtbPrdTpOper"};
        ctbPrd.source.from = QStringLiteral("PRODUTO P LEFT JOIN CTBPRDTPOPER T ON T.CDPRODUTO = P.CDPRODUTO"
                                            " AND T.IDENTRSAIDOP = ? AND T.CDTIPOOPER = ?");
        ctbPrd.source.columns = {{"CDPRODUTO", "P.CDPRODUTO"}, {"CDARVPROD", "P.CDARVPROD"}, {"NMPRODUTO", "P.NMPRODUTO"}};
        ctbPrd.source.where = QStringLiteral("P.CDNVPRODUTO = ?");
        ctbPrd.source.order = QStringLiteral("P.CDARVPROD");
        ctbPrd.source.sqlArgs = {0, 1, 2};
        ctbPrd.source.argColumns = {{"IDENTRSAIDOP", 0}, {"CDTIPOOPER", 1}};
        ctbPrd.upsert = true;
        ctbPrd.postKeys = {"IDENTRSAIDOP", "CDTIPOOPER"};
        ctbPrd.parents = {product(), operType()};
        t << ctbPrd;

        t << counterpart("cdsPessJuridica", "J") << counterpart("cdsPessFisica", "F")
          << counterpart("cdsInscJuridica", "I") << counterpart("cdsOutros", "O");
        t << taxGrid("cdsImpTipoOper", "IMPTIPOOPER", "T.CDTIPOOPER = ? AND T.IDENTRSAIDOP = ?", {0, 1},
                     {{"CDTIPOOPER", 0}, {"IDENTRSAIDOP", 1}}, {tax(), operType()});
        DatasetMethods impFil = taxGrid("cdsImpFil", "IMPFILIAL",
                                        "T.CDFILIAL = ? AND T.IDENTRSAIDOP = ? AND T.CDTIPOOPER = ?", {0, 1, 2},
                                        {{"CDFILIAL", 0}, {"IDENTRSAIDOP", 1}, {"CDTIPOOPER", 2}},
                                        {tax(), branch(), operType()});
        t << impFil;
        DatasetMethods aliq{"cdsImpAliqContab"};
        aliq.source.where = QStringLiteral("T.CDIMPOSTO = ?");
        aliq.source.order = QStringLiteral("T.VRALIQUOTA");
        aliq.source.sqlArgs = {0};
        aliq.parents = {tax()};
        aliq.ranges = {{QStringLiteral("VRALIQUOTA"), 0, 100}};
        t << aliq;

        DatasetMethods estoque{"cdsParamEstoque"};
        estoque.singleRowKey = QStringLiteral("NRPARAMESTOQUE");
        estoque.source.lookups = {{"DSHISTPADRAGGF", "CDHISTPADRGGF"}, {"DSHISTPADRATRANSFGGF", "CDHISTPADRTRANSGGF"},
                                  {"DSHISTPADRETEST", "CDHISTPADRETEST"}, {"DSHISTPADRETPRO", "CDHISTPADRETPRO"},
                                  {"DSHISTPADSAIEST", "CDHISTPADSAIEST"}, {"DSHISTPADRAJIMP", "CDHISTPADRAJIMP"}};
        t << estoque;

        // One row per payable type; the branch code is null where the branch has no row yet.
        DatasetMethods pagFil{"cdsTpConPagFil"};
        pagFil.source.from = QStringLiteral("TIPOCTPAGAR P LEFT JOIN TIPOCTPAGARFIL T ON T.CDTPCTPAGAR = P.CDTPCTPAGAR AND T.CDFILIAL = ?");
        pagFil.source.columns = {{"CDTPCTPAGAR", "P.CDTPCTPAGAR"}, {"DSTPCTPAGAR", "P.DSTPCTPAGAR"}};
        pagFil.source.order = QStringLiteral("P.CDTPCTPAGAR");
        pagFil.source.sqlArgs = {0};
        pagFil.upsert = true;
        pagFil.postKeys = {"CDFILIAL"};
        pagFil.parents = {payableType(), branch()};
        t << pagFil;
        return t;
    }();
    return table;
}

Binding bindingOf(const proto::catalogue::DatasetSpec &d, const DatasetMethods &m)
{
    Binding b;
    b.dataset = &d;
    b.fixedKey = m.fixedKey;
    b.source = m.source;
    b.upsert = m.upsert;
    b.postKeys = m.postKeys;
    b.singleRowKey = m.singleRowKey;
    b.parents = m.parents;
    b.ranges = m.ranges;
    return b;
}

// A row of datasetMethods() naming no catalogue dataset is a mistake in the code.
void checkRowsNameCatalogueDatasets()
{
    static const bool checked = [] {
        for (const DatasetMethods &m : datasetMethods())
            if (!proto::catalogue::find(QString::fromLatin1(m.dataset)))
                throw ServerError(QStringLiteral("Conjunto de dados ausente do catálogo: %1").arg(QString::fromLatin1(m.dataset)));
        return true;
    }();
    (void)checked;
}

} // namespace

std::optional<resolver::Binding> bindingOf(const proto::catalogue::DatasetSpec &d)
{
    checkRowsNameCatalogueDatasets();
    for (const DatasetMethods &m : datasetMethods())
        if (d.name == QLatin1String(m.dataset))
            return bindingOf(d, m);
    // Arguments of a read say which rows it wants: only a row here can say how.
    if (d.module != kModuleParam || (d.getMethod.isEmpty() && d.setMethod.isEmpty()) || !d.getArgs.isEmpty())
        return std::nullopt;
    return bindingOf(d, DatasetMethods{});
}

const resolver::Binding *bindingFor(const QString &dataset)
{
    static const QHash<QString, Binding> bindings = [] {
        QHash<QString, Binding> h;
        for (const proto::catalogue::DatasetSpec &d : proto::catalogue::all())
            if (std::optional<Binding> b = bindingOf(d))
                h.insert(d.name, *b);
        return h;
    }();
    const auto it = bindings.constFind(dataset);
    return it == bindings.constEnd() ? nullptr : &*it;
}

void registerParamContabil(Registry &r) { registerParamContabil(r, proto::catalogue::all()); }

void registerParamContabil(Registry &r, const QList<proto::catalogue::DatasetSpec> &datasets)
{
    for (const proto::catalogue::DatasetSpec &d : datasets) {
        std::optional<Binding> found = bindingOf(d);
        if (!found)
            continue;
        const auto b = std::make_shared<const Binding>(std::move(*found));
        if (!d.getMethod.isEmpty()) {
            r.add({d.module, d.getMethod, d.getArgs, false, [b](CallContext &ctx, QVariantList &args) {
                       QStringList filter;
                       for (const QVariant &a : args)
                           filter << a.toString();
                       return QVariant::fromValue(resolver::readEncoded(ctx.db, *b, filter, &ctx));
                   }});
        }
        if (!d.setMethod.isEmpty()) {
            r.add({d.module, d.setMethod, {ArgKind::Delta}, true, [b](CallContext &ctx, QVariantList &args) {
                       const QVariant &delta = args.at(0);
                       if (delta.metaType() == QMetaType::fromType<proto::DeltaCells>())
                           resolver::apply(ctx.db, *b, *static_cast<const proto::DeltaCells *>(delta.constData()), ctx.login);
                       else
                           resolver::apply(ctx.db, *b, delta.value<proto::Delta>(), ctx.login);
                       return QVariant();
                   }});
        }
    }
}

} // namespace srv

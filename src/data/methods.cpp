/*
 * Keeps one fixed table that ties a dataset name to the way its changes are stored, and finds an
 * entry by scanning it. A dataset absent from the table gives a null pointer, which the caller
 * must test before use.
 */
#include "methods.h"

namespace data {

// The table is built on the first call and lives until the program ends, so references and
// pointers to its entries stay valid.
const QList<WriteMethod> &writeMethods()
{
    using V = SaveVariant;
    // Read cdsImposto as: store with SetImposto, send the delta after a deletion too, refresh
    // IMPOSTO, discard the changes if the save fails. Cache names must be written out, as they do
    // not follow from the dataset: cdsTpConPag refreshes TIPOCTPAGAR.
    static const QList<WriteMethod> table = {
        {"cdsParamCtbl", "SetParamCtbl", false, {}, V::A},
        {"cdsParamEmpresa", "SetParamEmpresa", false, {}, V::A},
        {"cdsParamFilial", "SetParamFilial", false, {}, V::B},
        {"cdsGrupOper", "SetGrupOper", false, "AUTGRUPOP", V::C},
        {"cdsFornecedor", "SetFornecedor", false, "FORNECEDOR", V::A},
        {"cdsCliente", "SetCliente", false, "CLIENTE", V::A},
        {"cdsFilialCtbl", "SetFilialCtbl", false, "FILIAL", V::A},
        {"cdsProduto", "SetProduto", false, "PRODUTO", V::A},
        {"cdsProdFili", "SetProdFili", true, {}, V::A},
        {"cdsTipoOper", "SetTipoOper", false, "TIPOOPERAC", V::A},
        {"cdsCtbPrdTpOper", "SetCtbPrdTpOper", false, {}, V::A},
        {"cdsEncargo", "SetEncargo", false, "ENCARGO", V::A},
        {"cdsImposto", "SetImposto", true, "IMPOSTO", V::C},
        {"cdsPessJuridica", "SetPessJuridica", true, {}, V::A},
        {"cdsPessFisica", "SetPessFisica", true, {}, V::A},
        {"cdsInscJuridica", "SetInscJuridica", true, {}, V::A},
        {"cdsOutros", "SetOutros", true, {}, V::A},
        {"cdsImpAliqContab", "SetImpAliqContab", true, {}, V::C},
        {"cdsImpTipoOper", "SetImpTipoOper", false, {}, V::A},
        {"cdsImpFil", "SetImpFil", false, {}, V::A},
        {"cdsTipoReti", "SetTipoReti", true, {}, V::A},
        {"cdsParamEstoque", "SetParamEstoque", false, {}, V::A},
        {"cdsTpConPag", "SetTpConPag", false, "TIPOCTPAGAR", V::A},
        {"cdsTpConPagFil", "SetTpConPagFil", false, {}, V::A},
        {"cdsTpContRec", "SetTpContRec", false, {}, V::A},
        {"cdsTpAjustContPag", "SetTpAjustContPag", false, {}, V::A},
        {"cdsTpAjustContRec", "SetTpAjustContRec", false, "TIPOAJRECEBER", V::A},
        {"cdsContCorrent", "SetContCorrent", false, "CONTCORR", V::A},
        {"cdsTpCredBanc", "SetTpCredBanc", false, {}, V::A},
        {"cdsTpDebBanc", "SetTpDebBanc", false, {}, V::A},
        {"cdsTipoBaixaPag", "SetTipoBaixaPag", false, "TIPOBAIXAPAG", V::A},
        {"cdsTipoBaixaRec", "SetTipoBaixaRec", false, {}, V::A},
    };
    return table;
}

const WriteMethod *writeMethodFor(const QString &dataset)
{
    // The match is exact, including case; dataset names must stay unique, since the first hit
    // wins.
    for (const WriteMethod &m : writeMethods())
        if (m.dataset == dataset)
            return &m;
    return nullptr;
}

} // namespace data

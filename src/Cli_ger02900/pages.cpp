#include "pages.h"

namespace ger02900 {

const QList<PageDef> &notebookPages()
{
    static const QList<PageDef> pages = {
        {"Tipo de Operação", "pagTipoOperacao"},
        {"Produto", "pagProduto"},
        {"Filial", "pagFilial", makePageFilial},
        {"Cliente", "pagCliente", makePageCliente},
        {"Fornecedor", "pagFornecedor", makePageFornecedor},
        {"Padrão", "pagPadrao", makePagePadrao},
        {"Imposto", "pagImposto"},
        {"Encargo", "pagEncargo"},
        {"Tipo de Retirada", "pagTipoRetirada"},
        {"Estoque", "pagEstoque"},
        {"Tipo de Conta a Pagar", "pagTpContPagar"},
        {"Tipo de Ajuste de Conta a Pagar", "pagTpAjustContPag"},
        {"Tipo de Conta a Receber", "pagTpContRec"},
        {"Tipo de Ajuste de Conta a Receber", "pagTpAjustContRec"},
        {"Tipo de Crédito Bancário", "pagTpCredBanc"},
        {"Tipo de Débito Bancário", "pagTpDebBanc"},
        {"Conta Corrente", "pagContCorrent"},
        {"Integração Contábil", "pagIntegracaoContabil", makePageIntegracao},
        {"Tipo de Baixa a Receber", "pagTipoBaixaRec"},
        {"Tipo de Baixa a Pagar", "pagTipoBaixaPag"},
        {"Abertura", "pagAbertura"},
    };
    return pages;
}

} // namespace ger02900

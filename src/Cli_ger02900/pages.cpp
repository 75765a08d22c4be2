#include "pages.h"

namespace ger02900 {

const QList<PageDef> &notebookPages()
{
    static const QList<PageDef> pages = {
        {"Tipo de Operação", "pagTipoOperacao", makePageTipoOper},
        {"Produto", "pagProduto", makePageProduto},
        {"Filial", "pagFilial", makePageFilial},
        {"Cliente", "pagCliente", makeListPage},
        {"Fornecedor", "pagFornecedor", makeListPage},
        {"Padrão", "pagPadrao", makePagePadrao},
        {"Imposto", "pagImposto", makePageImposto},
        {"Encargo", "pagEncargo", makePageEncargo},
        {"Tipo de Retirada", "pagTipoRetirada", makePageTipoRetirada},
        {"Estoque", "pagEstoque", makePageEstoque},
        {"Tipo de Conta a Pagar", "pagTpContPagar", makePageTpContPagar},
        {"Tipo de Ajuste de Conta a Pagar", "pagTpAjustContPag", makeListPage},
        {"Tipo de Conta a Receber", "pagTpContRec", makeListPage},
        {"Tipo de Ajuste de Conta a Receber", "pagTpAjustContRec", makeListPage},
        {"Tipo de Crédito Bancário", "pagTpCredBanc", makeListPage},
        {"Tipo de Débito Bancário", "pagTpDebBanc", makeListPage},
        {"Conta Corrente", "pagContCorrent", makeListPage},
        {"Integração Contábil", "pagIntegracaoContabil", makePageIntegracao},
        {"Tipo de Baixa a Receber", "pagTipoBaixaRec", makeListPage},
        {"Tipo de Baixa a Pagar", "pagTipoBaixaPag", makeListPage},
        {"Abertura", "pagAbertura"},
    };
    return pages;
}

} // namespace ger02900

/*
 * Maps the notebook captions, in page order, to a widget name and a factory function. The table is
 * a function-local static, built on the first call and shared by reference afterwards.
 */
#include "pages.h"

namespace ger02900 {

const QList<PageDef> &notebookPages()
{
    // Several captions share makeFinancePage or makeListPage, so the caption passed to the factory
    // is what tells those pages apart. The last row, "Abertura", gives no factory and keeps the
    // nullptr default, so a caller must test the pointer before calling it.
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
        {"Tipo de Ajuste de Conta a Pagar", "pagTpAjustContPag", makeFinancePage},
        {"Tipo de Conta a Receber", "pagTpContRec", makeFinancePage},
        {"Tipo de Ajuste de Conta a Receber", "pagTpAjustContRec", makeFinancePage},
        {"Tipo de Crédito Bancário", "pagTpCredBanc", makeFinancePage},
        {"Tipo de Débito Bancário", "pagTpDebBanc", makeFinancePage},
        {"Conta Corrente", "pagContCorrent", makeFinancePage},
        {"Integração Contábil", "pagIntegracaoContabil", makePageIntegracao},
        {"Tipo de Baixa a Receber", "pagTipoBaixaRec", makeFinancePage},
        {"Tipo de Baixa a Pagar", "pagTipoBaixaPag", makeFinancePage},
        {"Abertura", "pagAbertura"},
    };
    return pages;
}

} // namespace ger02900

#include "pages.h"

#include "page_cliente.h"
#include "page_contcorrent.h"
#include "page_encargo.h"
#include "page_estoque.h"
#include "page_filial.h"
#include "page_fornecedor.h"
#include "page_imposto.h"
#include "page_integracao.h"
#include "page_padrao.h"
#include "page_produto.h"
#include "page_tipobaixa.h"
#include "page_tipomovfin.h"
#include "page_tipooper.h"
#include "page_tiporetirada.h"
#include "page_tpcontpagar.h"
#include "page_tpcontrec.h"

namespace ger02900 {

const QList<PageDef> &notebookPages()
{
    static const QList<PageDef> pages = {
        {"Tipo de Operação", "pagTipoOperacao", makePageTipoOper},
        {"Produto", "pagProduto", makePageProduto},
        {"Filial", "pagFilial", makePageFilial},
        {"Cliente", "pagCliente", listPage(kPageCliente)},
        {"Fornecedor", "pagFornecedor", listPage(kPageFornecedor)},
        {"Padrão", "pagPadrao", makePagePadrao},
        {"Imposto", "pagImposto", makePageImposto},
        {"Encargo", "pagEncargo", makePageEncargo},
        {"Tipo de Retirada", "pagTipoRetirada", makePageTipoRetirada},
        {"Estoque", "pagEstoque", makePageEstoque},
        {"Tipo de Conta a Pagar", "pagTpContPagar", makePageTpContPagar},
        {"Tipo de Ajuste de Conta a Pagar", "pagTpAjustContPag", makePageTipoMovFin},
        {"Tipo de Conta a Receber", "pagTpContRec", makePageTpContRec},
        {"Tipo de Ajuste de Conta a Receber", "pagTpAjustContRec", makePageTipoMovFin},
        {"Tipo de Crédito Bancário", "pagTpCredBanc", makePageTipoMovFin},
        {"Tipo de Débito Bancário", "pagTpDebBanc", makePageTipoMovFin},
        {"Conta Corrente", "pagContCorrent", makePageContCorrent},
        {"Integração Contábil", "pagIntegracaoContabil", makePageIntegracao},
        {"Tipo de Baixa a Receber", "pagTipoBaixaRec", makePageTipoBaixa},
        {"Tipo de Baixa a Pagar", "pagTipoBaixaPag", makePageTipoBaixa},
        {"Abertura", "pagAbertura"},
    };
    return pages;
}

namespace {

bool hasNode(const QList<proto::TreeRoot> &tree, const QString &caption)
{
    const auto same = [&](const QString &text) { return text.compare(caption, Qt::CaseInsensitive) == 0; };
    for (const proto::TreeRoot &root : tree) {
        if (root.children.isEmpty() && same(root.text))
            return true;
        for (const proto::TreeChild &child : root.children)
            if (same(child.text))
                return true;
    }
    return false;
}

} // namespace

QStringList registrationProblems(const QList<PageDef> &pages, const QList<proto::TreeRoot> &tree,
                                 const QList<proto::catalogue::DatasetSpec> &datasets)
{
    QStringList problems;
    QStringList registered;
    for (const PageDef &p : pages) {
        if (!p.factory)
            continue; // a page without rules ("Abertura") shows no data and is shown by the editor itself
        registered << p.caption;
        if (!hasNode(tree, p.caption))
            problems << QStringLiteral("%1: nenhum nó da árvore de movimentos mostra a página").arg(p.caption);
        bool shows = false;
        for (const proto::catalogue::DatasetSpec &d : datasets) {
            if (d.page != p.caption)
                continue;
            shows = true;
            if (d.getMethod.isEmpty())
                problems << QStringLiteral("%1: %2 não tem método de leitura no catálogo").arg(p.caption, d.name);
        }
        if (!shows)
            problems << QStringLiteral("%1: nenhum conjunto de dados do catálogo é da página").arg(p.caption);
    }
    for (const proto::catalogue::DatasetSpec &d : datasets)
        if (!d.page.isEmpty() && !registered.contains(d.page))
            problems << QStringLiteral("%1: página de %2 no catálogo, mas não registrada no editor").arg(d.page, d.name);
    return problems;
}

} // namespace ger02900

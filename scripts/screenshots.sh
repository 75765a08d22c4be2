#!/usr/bin/env bash
# Renders pictures of the editor's pages with demo data into docs/img/
# (offscreen, against a throwaway demo server).
set -euo pipefail
BUILD=${1:-build}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/$BUILD/bin"
OUT="$ROOT/docs/img"
mkdir -p "$OUT"
export QT_QPA_PLATFORM=offscreen CTB_BIN_DIR="$BIN"
shot() { "$BIN/ctbshot" "$OUT/$1" "${@:2}"; echo "docs/img/$1"; }
shot padrao.png "Documentos Fiscais de Entrada/Padrão"
shot integracao-contabil.png "Integração Contábil"
shot fornecedor.png "Documentos Fiscais de Entrada/Fornecedor"
shot imposto.png focus:treetipoMovi "Documentos Fiscais de Entrada/Imposto" focus:dbgImposto
shot imposto-pessoa-juridica.png focus:treetipoMovi "Documentos Fiscais de Entrada/Imposto" focus:dbgImposto tab:pgcContaContabil/tshPessJuridica focus:dbeJRecup
shot imposto-aliquota.png focus:treetipoMovi "Documentos Fiscais de Entrada/Imposto" focus:dbgImposto tab:pgcContaContabil/tshImpAliq type:medImposto=01 focus:dbgImpAliq
shot tipo-conta-pagar.png "Lançamento Contas a Pagar/Tipo de Conta a Pagar" focus:dbgTpConPag
shot tipo-conta-pagar-filial.png "Lançamento Contas a Pagar/Tipo de Conta a Pagar" focus:dbgTpConPag tab:pgcTpContPagar/tshTpConPagFil type:medCdFilialTpConPagFil=1 focus:dbgTpConPagFil
shot tipo-conta-pagar-replicacao.png "Lançamento Contas a Pagar/Tipo de Conta a Pagar" focus:dbgTpConPag tab:pgcTpContPagar/tshTpConPagFil type:medCdFilialTpConPagFil=1 focus:dbgTpConPagFil dialog:btnCadAuto
shot tipo-operacao.png focus:treetipoMovi "Documentos Fiscais de Entrada/Tipo de Operação" focus:dbgTipoOper
shot tipo-operacao-produto.png focus:treetipoMovi "Documentos Fiscais de Saída/Tipo de operação" focus:dbgTipoOper tab:pgcTipoOper/tshTpOperProduto focus:dbgTpOperProd
shot encargo.png "Documentos Fiscais de Entrada/Encargo" focus:dbgEncargo
shot tipo-retirada.png "Retirada de Estoque/Tipo de Retirada" focus:dbgTipoReti
shot estoque.png "Retirada de Estoque/Estoque" focus:dbeLoteRetiradas
shot tipo-operacao-grupos.png "Integração Contábil" focus:dbgGrupOper
shot produto.png "Documentos Fiscais de Entrada/Produto" focus:dbgProduto
shot produto-filial.png "Documentos Fiscais de Entrada/Produto" focus:dbgProduto tab:pgcProduto/tshProdFili type:medCdProdFilial=1 focus:dbgProdFili
shot produto-cadastramento.png "Documentos Fiscais de Entrada/Produto" focus:dbgProduto tab:pgcProduto/tshProdFili type:medCdProdFilial=1 focus:dbgProdFili dialog:btnCadAuto
shot produto-cadastramento-filial.png "Documentos Fiscais de Entrada/Produto" focus:dbgProduto tab:pgcProduto/tshProdFili type:medCdProdFilial=1 focus:dbgProdFili dialog:btnCadAuto+rbtTipoCadFilial
shot tipo-conta-receber.png "Lançamento Contas a Receber/Tipo de Conta a Receber" focus:dbgTpContRec
shot tipo-ajuste-pagar.png "Lançamento Contas a Pagar/Tipo de Ajuste de Conta a Pagar" focus:dbgTpAjustContPag
shot tipo-ajuste-receber.png "Lançamento Contas a Receber/Tipo de Ajuste de Conta a Receber" focus:dbgTpAjustContRec
shot conta-corrente.png "Lançamento em Conta Corrente/Conta Corrente" focus:dbgContCorrent
shot tipo-credito-bancario.png "Lançamento em Conta Corrente/Tipo de Crédito Bancário" focus:dbgTpCredBanc
shot tipo-debito-bancario.png "Lançamento em Conta Corrente/Tipo de Débito Bancário" focus:dbgTpDebBanc
shot tipo-baixa-pagar.png "Baixa(Pagamento)/Tipo de Baixa a Pagar" focus:dbgTipoBaixaPag
shot tipo-baixa-receber.png "Baixa (Recebimento)/Tipo de Baixa a Receber" focus:dbgTipoBaixaRec
shot historico.png save:admin/cdsFornecedor/0/CDCONTCTBL=211010002 save:ana/cdsFornecedor/0/CDCONTCTBL=211010001 \
    "Documentos Fiscais de Entrada/Fornecedor" focus:dbgFornecedor dialog:mnuHistAlteracoes
shot pendencias.png "sql:UPDATE FORNECEDOR SET CDCONTCTBL = '211' WHERE NRINSJURFORN = '12345678909'" "Documentos Fiscais de Entrada/Fornecedor" entry:AbrePendencias
shot onde-e-usada.png "Documentos Fiscais de Entrada/Fornecedor" entry:AbrePendencias click:btnUsoConta \
    type:edtConta=2.1.1.02.0001 click:frmUsoConta/sbtVerificar
shot fornecedor-conta-invalida.png "sql:UPDATE FORNECEDOR SET CDCONTCTBL = '211' WHERE NRINSJURFORN = '12345678909'" "Documentos Fiscais de Entrada/Fornecedor" \
    focus:dbgFornecedor
shot cadastramento-simulacao.png "Documentos Fiscais de Entrada/Produto" focus:dbgProduto tab:pgcProduto/tshProdFili \
    type:medCdProdFilial=1 focus:dbgProdFili \
    "dialog:btnCadAuto+medProdIni=0100100001+medProdFin=0300100002+medEntrada=113010001+medCMV=511010001+>btnSimular"

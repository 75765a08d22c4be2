#include "catalogue.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace proto::catalogue {

namespace {

// Short names for the flag sets the tables below use.
constexpr unsigned K = Key, P = Param, I = Info, L = Lookup, H = Hidden, C = Calculated;
constexpr unsigned ACC = Param | AccountMask; // a ledger account the page edits
constexpr unsigned PRD = Info | ProductMask;  // product tree code, shown read-only

constexpr const char *kParamContabil = "Ger02900.rdmParamContabil";
constexpr const char *kContaAutomatica = "Ger02901.rdmContaAutomatica";

FieldSpec str(const char *name, int size, const char *label, unsigned flags)
{
    return {QString::fromLatin1(name), FieldType::String, size, QString::fromUtf8(label), flags};
}

FieldSpec date(const char *name, const char *label, unsigned flags)
{
    return {QString::fromLatin1(name), FieldType::DateTime, 0, QString::fromUtf8(label), flags};
}

FieldSpec real(const char *name, const char *label, unsigned flags)
{
    return {QString::fromLatin1(name), FieldType::Float, 0, QString::fromUtf8(label), flags};
}

// A field whose grid column has a title of its own.
FieldSpec titled(FieldSpec f, const char *gridTitle)
{
    f.gridTitle = QString::fromUtf8(gridTitle);
    return f;
}

// A field typed through an edit mask of its own.
FieldSpec masked(FieldSpec f, const char *editMask)
{
    f.editMask = QString::fromLatin1(editMask);
    return f;
}

constexpr const char *kFourDigits = "9999;0; "; // history and type codes of four digits

DatasetSpec dataset(const char *name, const char *table, const char *get, const char *set, QList<FieldSpec> fields,
                    const char *module = kParamContabil)
{
    DatasetSpec d;
    d.name = QString::fromLatin1(name);
    d.table = QString::fromLatin1(table);
    d.getMethod = QString::fromLatin1(get);
    d.setMethod = QString::fromLatin1(set);
    d.fields = std::move(fields);
    d.module = QString::fromLatin1(module);
    return d;
}

// The four counterpart datasets of a tax share one layout: the ten accounts,
// each followed by the account name the lookup fills.
QList<FieldSpec> counterpartFields()
{
    struct Account { const char *code, *name, *label; };
    static constexpr Account accounts[] = {
        {"CDCCTBATIVIF", "CONTAATIVA", "A Recuperar"},
        {"CDCCTBDESPIF", "CONTADESPESA", "Sobre Vendas"},
        {"CDCCTBPASSIF", "CONTAPASSIVA", "A Recolher"},
        {"CDCCTBDADMIF", "CONTATRIBUTARIA", "Despesa Tributária"},
        {"CDCCTBATIVIFFECP", "CONTAATIVAFECP", "A Recuperar (FECP)"},
        {"CDCCTBDESPIFFECP", "CONTADESPESAFECP", "Sobre Vendas (FECP)"},
        {"CDCCTBPASSIFFECP", "CONTAPASSIVAFECP", "A Recolher (FECP)"},
        {"CDCCTBATIVIFDEST", "CONTAATIVADIF", "A Recuperar (DIF)"},
        {"CDCCTBDESPIFDEST", "CONTADESPESADIF", "Sobre Vendas (DIF)"},
        {"CDCCTBPASSIFDEST", "CONTAPASSIVADIF", "A Recolher (DIF)"},
    };
    QList<FieldSpec> f = {str("CDIMPOSTO", 2, "", K), str("IDTPIJURIMPO", 1, "", K)};
    for (const Account &a : accounts)
        f << str(a.code, 20, a.label, ACC) << str(a.name, 60, "", L);
    return f;
}

// Payable and receivable twins differ only in their column names and titles.
struct AdjustmentNames { const char *code, *desc, *descLabel, *batch, *flag, *codeMask; };
QList<FieldSpec> adjustmentFields(const AdjustmentNames &n)
{
    return {masked(str(n.code, 4, "Código", K), n.codeMask), str(n.desc, 40, n.descLabel, I), str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("CDHISTPADR", 4, "Histórico Padrão", P), str(n.batch, 20, "Código do Lote", P),
            str(n.flag, 1, "Contabiliza na Baixa", P)};
}

struct BankTypeNames { const char *code, *desc, *descLabel, *batch; };
QList<FieldSpec> bankTypeFields(const BankTypeNames &n)
{
    return {masked(str(n.code, 4, "Código", K), kFourDigits), str(n.desc, 30, n.descLabel, I), str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("CDHISTPADR", 4, "Histórico Padrão", P), str(n.batch, 20, "Código do Lote", P)};
}

struct SettlementNames { const char *code, *name, *post, *batch, *perSlip; };
QList<FieldSpec> settlementFields(const SettlementNames &n)
{
    return {str(n.code, 2, "Código", K), str(n.name, 50, "Nome", I), str(n.post, 1, "Contabiliza", P),
            str("CDHISTPADR", 4, "Histórico Padrão", P), str(n.batch, 20, "Código do Lote", P),
            str(n.perSlip, 1, "Partida por Boleto", P)};
}

QList<DatasetSpec> build()
{
    return {
        // Default accounts: global, per company, per branch; the global row also
        // carries the integration start dates.
        dataset("cdsParamCtbl", "PARAMCTBL", "GetParamCtbl", "SetParamCtbl", {
            str("NRPARAMCTBL", 1, "", K),
            str("CDCONTFORN", 20, "Fornecedor", ACC),
            str("CDCONTCLIE", 20, "Cliente", ACC),
            date("DTINTCTBBCO", "Controle Bancário", P),
            date("DTINTCTBDFE", "Doc. Fiscais de Entrada", P),
            date("DTINTCTBDFS", "Doc. Fiscais de Saída", P),
            date("DTINTCTBEST", "Estoque", P),
            date("DTINTCTBFAC", "Faturamento Comissaria", P),
            date("DTINTCTBFAI", "Início Integração Faturamento", P),
            date("DTINTCTBFAS", "Faturamento de Serviços", P),
            date("DTINTCTBFIS", "Fiscal", P),
            date("DTINTCTBPAG", "Contas a Pagar", P),
            date("DTINTCTBREC", "Contas a Receber", P),
            str("IDCALCSALINT", 1, "Cálculo de Saldo da Integração", P | H),
            date("DTINTCTBEXP", "Expedição", P),
            date("DTINTCTBPDV", "Início Integração PDV", P),
            date("DTINTCTBACA", "Início Integração ACA", P),
            str("CDCONTDIFE", 20, "Vendas Diferidas", ACC),
            str("CDCTBLPERDPA", 20, "Lucros e Perdas", ACC),
            str("CDCONTDITSA", 20, "Saída", ACC),
            str("CDCONTDITEN", 20, "Entrada", ACC),
            str("CDREFLOTECTBL", 20, "Código do Lote", P),
            str("IDTPGERACAOCONT", 1, "Contabilização", P | H),
        }),
        dataset("cdsParamEmpresa", "PARAMEMPRESA", "GetParamEmpresa", "SetParamEmpresa", {
            str("CDEMPRESA", 2, "", K),
            str("CDCONFORNEM", 20, "Fornecedor", ACC),
            str("CDCONCLIEEM", 20, "Cliente", ACC),
            str("CDCONTDIFEEM", 20, "Vendas Diferidas", ACC),
            str("CDCTBLPERDEM", 20, "Lucros e Perdas", ACC),
        }),
        dataset("cdsParamFilial", "PARAMFILIAL", "GetParamFilial", "SetParamFilial", {
            str("CDFILIAL", 4, "", K),
            str("CDCONFORNFI", 20, "Fornecedor", ACC),
            str("CDCONCLIEFI", 20, "Cliente", ACC),
            str("CDCONTDIFEFI", 20, "Vendas Diferidas", ACC),
            str("CDCTBLPERDFI", 20, "Lucros e Perdas", ACC),
        }),

        // Supplier, customer and branch accounts.
        dataset("cdsFornecedor", "FORNECEDOR", "GetFornecedor", "SetFornecedor", {
            str("NRINSJURFORN", 20, "Fornecedor", K),
            str("NMRAZSOCFORN", 40, "Nome do Fornecedor", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("NMCONTCTBL", 40, "Descrição da Conta", L | H),
            str("IDTPIJURFORN", 1, "", I | H),
        }),
        dataset("cdsCliente", "CLIENTE", "GetCliente", "SetCliente", {
            str("NRINSJURCLIE", 20, "Cliente", K),
            str("NMRAZSOCCLIE", 50, "Nome do Cliente", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("NMCONTCTBL", 40, "Descrição da Conta", L | H),
            str("IDTPIJURCLIE", 1, "", I | H),
        }),
        dataset("cdsFilialCtbl", "FILIAL", "GetFilialCtbl", "SetFilialCtbl", {
            str("CDCONTTRANSIT", 20, "Conta Transitória", ACC | H),
            str("NMCONTCTBLIT", 60, "Descrição da Conta", L | H),
            str("IDCONTTRANSIT", 1, "Considera Ct.Transitória", P | H),
            str("CDFILIAL", 4, "Filial", K),
            str("NMFILIAL", 30, "Nome da Filial", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("NMCONTCTBL", 40, "Descrição da Conta", L),
        }),

        // Product accounts, for all branches and per branch.
        dataset("cdsProduto", "PRODUTO", "GetProduto", "SetProduto", {
            str("CDARVPROD", 20, "Código", PRD),
            str("NMPRODUTO", 50, "Produto", I),
            str("CDPRODUTO", 10, "Produto", K | H),
            str("CDCTBLENTRPR", 20, "Entrada", ACC),
            str("CDCTBLSAIDPR", 20, "Saída", ACC),
            str("CDCTBLPRODPR", 20, "Custo da Produção", ACC),
            str("CDCTBLCPROPR", 20, "Contra Prova", ACC),
            str("CDCTBLAJUSPR", 20, "Ajuste", ACC),
            str("CDCTBLIMPLPR", 20, "Implantação", ACC),
            str("CDCTBLPRACPR", 20, "CMV", ACC),
            str("CDHISTPADR", 4, "Hist.", P),
            str("DSHISTPADR", 60, "Descrição", L),
        }),
        dataset("cdsProdFili", "PRODFILI", "GetProdFili", "SetProdFili", {
            str("CDPRODUTO", 10, "Código", K | H),
            str("CDARVPROD", 20, "Código", PRD),
            str("NMPRODUTO", 50, "Produto", I),
            str("CDFILIAL", 4, "", K | H),
            str("CDCTBLENTRPF", 20, "Entrada", ACC),
            str("CDCTBLSAIDPF", 20, "Saída", ACC),
            str("CDCTBLPRODPF", 20, "Custo da produção", ACC),
            str("CDCTBLCPROPF", 20, "Contra Prova", ACC),
            str("CDCTBLPRACPF", 20, "CMV", ACC),
            str("CDCTBLAJUSPF", 20, "Ajuste", ACC),
            str("CDCTBLIMPLPF", 20, "Implantação", ACC),
        }),

        // Operation types, their product accounts, and the operator groups.
        dataset("cdsTipoOper", "TIPOOPERAC", "GetTipoOper", "SetTipoOper", {
            titled(str("IDENTRSAIDOP", 1, "Identificador", K | H), "E/S"),
            titled(str("CDTIPOOPER", 2, "Código ", K), "Cód."),
            titled(str("NMTIPOOPER", 30, "Nome ", I), "Nome"),
            titled(str("CDCONTFORCLI", 20, "Fornecedor/Cliente", ACC), "Forn./Cliente (Conta)"),
            titled(str("CDCONTPROD", 20, "Produto", ACC), "Produto (Conta)"),
            str("IDCONTABOPER", 1, "Contabilizar", P),
            str("IDORIGDESTOP", 1, "Origem/Destino", P | H),
            str("IDTPOPVENDA", 1, "Venda", P | H),
            masked(str("IDDTCONTAB", 1, "Data Contabilização", P), ">a;0; "),
            masked(titled(str("CDHISTPADR", 4, "Histórico Padrão", P), "Hist."), kFourDigits),
            titled(str("DSHISTPADR", 60, "Descrição Histórico Padrão", L), "Desc. Histórico Padrão"),
            str("CDREFLOTECTBTO", 20, "Código do Lote", P),
            str("CDCTBLTPOPERCMV", 20, "CMV", ACC),
            str("IDNFESTCANC", 1, "NF de Estorno Cancelada", P | H),
        }),
        // Table not named by the page: product accounts per operation type.
        dataset("cdsCtbPrdTpOper", "CTBPRDTPOPER", "GetCtbPrdTpOper", "SetCtbPrdTpOper", {
            str("CDPRODUTO", 10, "Código", K | H),
            str("CDARVPROD", 20, "Código", PRD),
            str("NMPRODUTO", 50, "Nome", I),
            str("IDENTRSAIDOP", 1, "", K | H),
            str("CDTIPOOPER", 2, "", K | H),
            str("CDCTBLPRODTO", 20, "Conta Contábil", ACC),
            str("CDCTBPRTPOPECMV", 20, "CMV", ACC),
        }),
        // Table not named by the page: the operator groups.
        dataset("cdsGrupOper", "GRUPOPER", "GetGrupOper", "SetGrupOper", {
            str("IDALTERAINTCTB", 1, "Manutenção de Integração Contábil", P),
            str("CDGRUPOPER", 2, "Código", K),
            str("DSGRUPOPER", 30, "Descrição", I),
        }),

        // Tax catalogue and its accounts per counterpart type.
        dataset("cdsImposto", "IMPOSTO", "GetImposto", "SetImposto", {
            str("CDCCTBLATIVDEST", 20, "A Recuperar (DIF.DEST)", ACC),
            str("CDCCTBLDESPDEST", 20, "Sobre Vendas (DIF.DEST)", ACC),
            str("CDCCTBLPASSDEST", 20, "A Recolher (DIF.DEST)", ACC),
            str("SGIMPOSTO", 10, "Sigla Imposto", I),
            str("CDCCTBLATIV", 20, "A Recuperar", ACC),
            str("CDCCTBLDESP", 20, "Sobre Vendas", ACC),
            str("CDCCTBLPASS", 20, "A Recolher", ACC),
            str("CDCCTBLDADM", 20, "Despesa Tributária", ACC),
            str("CDIMPOSTO", 2, "", K | H),
            str("CDCCTBLATIVFECP", 20, "A Recuperar (FECP)", ACC),
            str("CDCCTBLDESPFECP", 20, "Sobre Vendas (FECP)", ACC),
            str("CDCCTBLPASSFECP", 20, "A Recolher (FECP)", ACC),
        }),
        // Table not named by the page: one table for the four counterpart types,
        // told apart by IDTPIJURIMPO.
        dataset("cdsPessJuridica", "IMPOSTOTPIJUR", "GetPessJuridica", "SetPessJuridica", counterpartFields()),
        dataset("cdsPessFisica", "IMPOSTOTPIJUR", "GetPessFisica", "SetPessFisica", counterpartFields()),
        dataset("cdsInscJuridica", "IMPOSTOTPIJUR", "GetInscJuridica", "SetInscJuridica", counterpartFields()),
        dataset("cdsOutros", "IMPOSTOTPIJUR", "GetOutros", "SetOutros", counterpartFields()),

        // Tax accounts by operation type, by branch and by rate (tables not named by the pages).
        dataset("cdsImpTipoOper", "IMPTIPOOPER", "GetImpTipoOper", "SetImpTipoOper", {
            str("CDCCTBATIVTODEST", 20, "A Recuperar (DIF.DEST)", ACC),
            str("CDCCTBDESPTODEST", 20, "Sobre Vendas (DIF.DEST)", ACC),
            str("CDCCTBPASSTODEST", 20, "A Recolher (DIF.DEST)", ACC),
            str("CDIMPOSTO", 2, "", K | H),
            str("SGIMPOSTO", 10, "Sigla Imposto", I),
            str("CDCCTBATIVTO", 20, "A Recuperar", ACC),
            str("CDCCTBDESPTO", 20, "Sobre vendas", ACC),
            str("CDCCTBPASSTO", 20, "A Recolher", ACC),
            str("CDCCTBDADMTO", 20, "Despesa Tributária", ACC),
            str("IDENTRSAIDOP", 1, "", K | H),
            str("CDTIPOOPER", 2, "", K | H),
            str("CDCCTBPASSTOFECP", 20, "A Recolher (FECP)", ACC),
            str("CDCCTBATIVTOFECP", 20, "A Recuperar (FECP)", ACC),
            str("CDCCTBDESPTOFECP", 20, "Sobre vendas (FECP)", ACC),
        }),
        dataset("cdsImpFil", "IMPFILIAL", "GetImpFilial", "SetImpFil", {
            str("CDCONTDESPESADEST", 20, "Sobre Vendas (DIF.DEST)", ACC),
            str("CDCONTPASSIVODEST", 20, "A Recolher (DIF.DEST)", ACC),
            str("CDCONTATIVODEST", 20, "A Recuperar (DIF.DEST)", ACC),
            str("CDIMPOSTO", 2, "", K | H),
            str("SGIMPOSTO", 10, "Sigla Imposto", I),
            str("CDFILIAL", 4, "", K | H),
            str("CDTIPOOPER", 2, "", K | H),
            str("IDENTRSAIDOP", 1, "", K | H),
            str("CDCONTATIVO", 20, "A Recuperar", ACC),
            str("CDCONTPASSIVO", 20, "A Recolher", ACC),
            str("CDCONTDESPESA", 20, "Sobre Vendas", ACC),
            str("CDCONTDESPTRIB", 20, "Despesa Tributária", ACC),
            str("CDCONTDESPESAFECP", 20, "Sobre Vendas (FECP)", ACC),
            str("CDCONTPASSIVOFECP", 20, "A Recolher (FECP)", ACC),
            str("CDCONTATIVOFECP", 20, "A Recuperar (FECP)", ACC),
        }),
        // A rate identifies its row within the tax: two rows of one tax never share a rate.
        dataset("cdsImpAliqContab", "IMPALIQCONTAB", "GetImpAliqContab", "SetImpAliqContab", {
            str("CDCCTBLATIVPARTDEST", 20, "A Recuperar (DIF.DEST)", ACC),
            str("CDCCTBLDESPPARTDEST", 20, "Sobre Vendas (DIF.DEST)", ACC),
            str("CDCCTBLPASSPARTDEST", 20, "A Recolher (DIF.DEST)", ACC),
            real("VRALIQUOTA", "Percentual", K),
            str("CDCCTBLDESP", 20, "Sobre Vendas", ACC),
            str("CDCCTBLPASS", 20, "A Recolher", ACC),
            str("CDCCTBLATIV", 20, "A Recuperar", ACC),
            str("CDIMPOSTO", 2, "", K | H),
            str("CDCCTBLDADM", 20, "Despesa Tributária", ACC),
            str("CDCCTBLATIVFECP", 20, "A Recuperar (FECP)", ACC),
            str("CDCCTBLDESPFECP", 20, "Sobre Vendas (FECP)", ACC),
            str("CDCCTBLPASSFECP", 20, "A Recolher (FECP)", ACC),
        }),

        // Charges.
        dataset("cdsEncargo", "ENCARGO", "GetEncargo", "SetEncargo", {
            str("CDENCARGO", 2, "Código ", K),
            str("NMENCARGO", 20, "Nome", I),
            str("CDCTBLENTREN", 20, "Conta Contábil Entrada", ACC),
            str("CDCTBLSAIDEN", 20, "Conta Contábil Saída", ACC),
        }),

        // Withdrawal types and the stock record.
        dataset("cdsTipoReti", "TIPORETI", "GetTipoReti", "SetTipoReti", {
            masked(str("CDTIPORETI", 2, "Código", K), "99;0; "),
            str("NMTIPORETI", 40, "Nome", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("NMCONTCTBL", 40, "Nome", L | H),
            masked(str("CDHISTPADR", 4, "Histórico Padrão", P), kFourDigits),
            str("DSHISTPADR", 60, "Descrição", L | H),
            titled(str("IDCONTABCMV", 1, "Contabiliza CMV", P), "CMV"),
            str("IDCONTABILIZA", 1, "Contabiliza", P),
        }),
        // Table not named by the page: a single row without a key column.
        dataset("cdsParamEstoque", "PARAMESTOQUE", "GetParamEstoque", "SetParamEstoque", {
            str("CDHISTPADRGGF", 4, "Histórico Padrão Rateio GGF", P | H),
            str("CDHISTPADRTRANSGGF", 4, "Histórico Padrão Transf.GGF", P | H),
            str("DSHISTPADRAGGF", 60, "", L | H),
            str("DSHISTPADRATRANSFGGF", 60, "", L | H),
            str("CDREFLOTECTBRET", 20, "Código do Lote Retiradas", P),
            str("CDREFLOTECTBPRO", 20, "Código do Lote Retiradas para Produção", P),
            str("CDREFLOTECTBSAI", 20, "Código do Lote Saídas", P),
            str("CDREFLOTECTBIMP", 20, "Código do Lote Ajustes e Implantações", P),
            str("CDHISTPADRETEST", 250, "Histórico Padrão Retiradas", P),
            str("CDHISTPADRETPRO", 250, "Histórico Padrão Retiradas para Produção", P),
            str("CDHISTPADSAIEST", 250, "Histórico Padrão Saídas", P),
            str("CDHISTPADRAJIMP", 250, "Histórico Padrão Ajustes e Implantações", P),
            str("DSHISTPADRETEST", 60, "", L),
            str("DSHISTPADRETPRO", 60, "", L),
            str("DSHISTPADSAIEST", 60, "", L),
            str("DSHISTPADRAJIMP", 60, "", L),
        }),

        // Payable types, global and per branch.
        dataset("cdsTpConPag", "TIPOCTPAGAR", "GetTpConPag", "SetTpConPag", {
            str("CDTPCTPAGAR", 6, "Código", K),
            str("DSTPCTPAGAR", 40, "Descrição do Tipo de Conta a Pagar", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("CDREFLOTECTBTP", 20, "Código do Lote", P),
            str("IDCTBLCTPAG", 1, "Contabiliza no Lançamento", P),
            str("IDCTBTPCNTBPAG", 1, "Contabiliza na Baixa", P),
            str("CDHISTPADR", 4, "Histórico Integração", P),
            str("DSHISTPADR", 60, "", L | H),
            str("IDCTBTIPOOPERBX", 1, "Fornecedor por Tipo de Op. (Baixa)", P),
        }),
        // Table not named by the page: the payable types' accounts per branch.
        dataset("cdsTpConPagFil", "TIPOCTPAGARFIL", "GetTpContPagFil", "SetTpConPagFil", {
            str("CDTPCTPAGAR", 6, "Código", K),
            str("DSTPCTPAGAR", 40, "Descrição do Tipo de Conta a Pagar", I),
            str("CDFILIAL", 4, "", K | H),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
        }),

        // Receivable types.
        dataset("cdsTpContRec", "TIPOCTRECEBER", "GetTpContRec", "SetTpContRec", {
            str("CDCONTCTBLCNC", 20, "Conta Contábil Conciliador", ACC),
            str("CDTPCTRECEB", 6, "Código", K),
            str("DSTPCTRECEB", 40, "Descrição do Tipo de Conta a Receber", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("CDCONTCTBLRENEGO", 20, "Conta Contábil Renegociação", ACC),
            str("CDREFLOTECTBTR", 20, "Código do Lote", P),
            str("CDHISTPADR", 4, "Histórico Integração", P),
            str("DSHISTPADR", 60, "", L | H),
            str("IDCTBLCTREC", 1, "Contabiliza no Lançamento", P),
            str("IDCTBTPCNTBREC", 1, "Contabiliza na Baixa", P),
            str("IDCTBTIPOOPERBX", 1, "Cliente por Tipo de Op. (Baixa)", P),
        }),

        // Adjustment types of payables and receivables.
        dataset("cdsTpAjustContPag", "TIPOAJPAGAR", "GetTpAjustContPag", "SetTpAjustContPag",
                adjustmentFields({"CDAJUCTPAG", "DSAJUCTPAG", "Descrição do Tipo de Ajuste de Conta a Pagar",
                                  "CDREFLOTECTBTAP", "IDCTBAJCTPAG", kFourDigits})),
        dataset("cdsTpAjustContRec", "TIPOAJRECEBER", "GetTpAjustContRec", "SetTpAjustContRec",
                adjustmentFields({"CDAJUCTREC", "DSAJUCTREC", "Descrição do Tipo de Ajuste de Conta a Receber",
                                  "CDREFLOTECTBTAR", "IDCTBAJCTREC", ""})),

        // Current accounts and bank credit and debit types.
        dataset("cdsContCorrent", "CONTCORR", "GetContCorrent", "SetContCorrent", {
            str("CDREDUCONT", 3, "", I | H),
            str("CDBANCO", 3, "Banco", K),
            str("CDAGENCIA", 5, "Agência", K),
            str("CDCONTCORR", 10, "Conta Corrente", K),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("CDPICTCONT", 20, "", I | H),
            str("DSCONTCORR", 20, "", I | H),
            str("dsNavigator", 100, "", C),
        }),
        dataset("cdsTpCredBanc", "TPCREDBANC", "GetTpCredBanc", "SetTpCredBanc",
                bankTypeFields({"CDTPCREDBANC", "DSTPCREDBANC", "Descrição do Tipo de Crédito Bancário", "CDREFLOTECTBTCB"})),
        // Table not named by the page: the debit twin of TPCREDBANC.
        dataset("cdsTpDebBanc", "TPDEBIBANC", "GetTpDebBanc", "SetTpDebBanc",
                bankTypeFields({"CDTPDEBIBANC", "DSTPDEBIBANC", "Descrição do Tipo de Débito Bancário", "CDREFLOTECTBTDB"})),

        // Settlement types (the receivable table is not named by the page).
        dataset("cdsTipoBaixaPag", "TIPOBAIXAPAG", "GetTipoBaixaPag", "SetTipoBaixaPag",
                settlementFields({"CDTPBAIXAPAG", "NMTPBAIXAPAG", "IDCTBLBXPAG", "CDREFLOTECTBTBP", "IDPARTIDABOLPAG"})),
        dataset("cdsTipoBaixaRec", "TIPOBAIXAREC", "GetTipoBaixaRec", "SetTipoBaixaRec",
                settlementFields({"CDTPBAIXAREC", "NMTPBAIXAREC", "IDCTBLBXREC", "CDREFLOTECTBTBR", "IDPARTIDABOLREC"})),

        // Automatic product-account registration. Both datasets are only read
        // through their Get method; the replication methods take whole packets.
        dataset("cdsFilialDestino", "FILIAL", "getFilialDestino", "", {
            str("IDMARCADO", 1, "", 0),
            str("CDFILIAL", 4, "Código", K),
            str("NMFILIAL", 30, "Nome", I),
        }, kContaAutomatica),
        dataset("cdsOrigProdFili", "PRODFILI", "GetProdFili", "", {
            str("CDFILIAL", 4, "", K),
            str("CDPRODUTO", 10, "", K),
            str("CDCTBLIMPLPF", 20, "", P),
            str("CDCTBLPRODPF", 20, "", P),
            str("CDCTBLCPROPF", 20, "", P),
            str("CDCTBLENTRPF", 20, "", P),
            str("CDCTBLAJUSPF", 20, "", P),
            str("CDCTBLPRACPF", 20, "", P),
            str("CDCTBLSAIDPF", 20, "", P),
        }, kContaAutomatica),

        // The change history of one record (window "Histórico de Alterações"),
        // newest first: one row per changed field, read from the audit table.
        // The values are as the editor shows them, codes still bare; the
        // picture type says which of the shell's pictures a code takes.
        dataset("cdsHistorico", "CTBAUDITORIA", "GetHistorico", "", {
            str("DTHORA", 30, "Data/Hora", I),
            str("CDOPERADOR", 30, "Operador", I),
            str("DSOPERACAO", 10, "Operação", I),
            str("DSCAMPO", 60, "Campo", I),
            str("DSVALANT", 250, "Valor Anterior", I),
            str("DSVALNOV", 250, "Valor Novo", I),
            str("NMCAMPO", 30, "", I | H),
            {QStringLiteral("NRMASCARA"), FieldType::Integer, 0, QString(), I | H},
        }),
    };
}

} // namespace

int FieldSpec::pictureType() const
{
    struct MaskKind { FieldFlag flag; int pictureType; };
    static constexpr MaskKind kinds[] = {{AccountMask, 2}, {ProductMask, 0}};
    for (const MaskKind &k : kinds)
        if (has(k.flag))
            return k.pictureType;
    return -1;
}

const FieldSpec *DatasetSpec::field(const QString &fieldName) const
{
    for (const FieldSpec &f : fields)
        if (f.name == fieldName)
            return &f;
    return nullptr;
}

QList<FieldDesc> DatasetSpec::packetFields() const
{
    QList<FieldDesc> out;
    out.reserve(fields.size());
    for (const FieldSpec &f : fields)
        if (!f.has(Calculated))
            out << FieldDesc{f.name, f.type, f.type == FieldType::String ? f.size : 0};
    return out;
}

namespace {

// Rows and saving of each dataset of the editor; the rest keep the defaults
// (nothing stored beyond modified rows, saved after a post, changes kept when
// a save fails).
struct Rules {
    const char *dataset;
    RowRules rows;
    SavePolicy saving;
};

// The three ways a save may fail: A keeps the changes, B discards them, C
// discards them, shows no wait text and merges only while logging.
SavePolicy keep(const char *cache = "") { return {.cacheTable = QString::fromLatin1(cache)}; }
SavePolicy discard() { return {.discardOnFailure = true}; }
SavePolicy quietDiscard(const char *cache = "")
{
    return {.cacheTable = QString::fromLatin1(cache), .waitText = false, .discardOnFailure = true,
            .mergeOnlyWhileLogging = true};
}
SavePolicy alsoOnDelete(SavePolicy p)
{
    p.onDelete = true;
    return p;
}

constexpr RowRules kListed{.pageInserts = false};                   // the server's list, rows kept
constexpr RowRules kListedNoDelete{.pageInserts = false, .pageDeletes = false};
constexpr RowRules kOwnRows{.stored = InsertRule::Always, .storedDeletes = true}; // rows the page adds and removes

const Rules kRules[] = {
    {"cdsParamCtbl", {.stored = InsertRule::WhenTableEmpty}, keep()},
    {"cdsParamEmpresa", {.stored = InsertRule::Always}, keep()},
    {"cdsParamFilial", {.stored = InsertRule::Always}, discard()},
    {"cdsGrupOper", {}, [] { SavePolicy p = quietDiscard("AUTGRUPOP"); p.onPost = false; return p; }()},
    {"cdsFornecedor", kListed, keep("FORNECEDOR")},
    {"cdsCliente", kListed, keep("CLIENTE")},
    {"cdsFilialCtbl", kListed, keep("FILIAL")},
    {"cdsProduto", kListed, keep("PRODUTO")},
    {"cdsProdFili", {.pageInserts = false, .storedDeletes = true}, alsoOnDelete(keep())},
    {"cdsTipoOper", kListedNoDelete, keep("TIPOOPERAC")},
    {"cdsCtbPrdTpOper", kListedNoDelete, keep()},
    {"cdsEncargo", kListedNoDelete, keep("ENCARGO")},
    {"cdsImposto", kListedNoDelete, alsoOnDelete(quietDiscard("IMPOSTO"))},
    {"cdsPessJuridica", kOwnRows, alsoOnDelete(keep())},
    {"cdsPessFisica", kOwnRows, alsoOnDelete(keep())},
    {"cdsInscJuridica", kOwnRows, alsoOnDelete(keep())},
    {"cdsOutros", kOwnRows, alsoOnDelete(keep())},
    {"cdsImpAliqContab", kOwnRows, alsoOnDelete(quietDiscard())},
    {"cdsImpTipoOper", kListedNoDelete, keep()},
    // Rows removed in the branch grid go with a later post.
    {"cdsImpFil", {.pageInserts = false, .storedDeletes = true}, keep()},
    {"cdsTipoReti", {.pageInserts = false, .storedDeletes = true}, alsoOnDelete(keep())},
    {"cdsParamEstoque", {.pageInserts = false, .stored = InsertRule::WhenTableEmpty}, keep()},
    {"cdsTpConPag", kListed, keep("TIPOCTPAGAR")},
    {"cdsTpConPagFil", {}, keep()},
    {"cdsTpContRec", kListed, keep()},
    {"cdsTpAjustContPag", kListed, keep()},
    {"cdsTpAjustContRec", kListed, keep("TIPOAJRECEBER")},
    {"cdsContCorrent", kListed, keep("CONTCORR")},
    {"cdsTpCredBanc", kListed, keep()},
    {"cdsTpDebBanc", kListed, keep()},
    {"cdsTipoBaixaPag", kListed, keep("TIPOBAIXAPAG")},
    {"cdsTipoBaixaRec", kListed, keep()},
};

// A name here that matches no dataset, or a saved dataset left out, would
// quietly fall back to the defaults (the server refusing every insert and
// delete of it): both stop the program at its first look at the catalogue.
// The value rules of fields by name: a name means the same column in every
// dataset that has it. Accounts edited through the account picture need no
// row here (AccountMask).
struct NamedValueRule {
    const char *field;
    ValueCheck check;
    const char *letters = "";
};
constexpr NamedValueRule kValueRules[] = {
    {.field = "CDHISTPADR", .check = ValueCheck::History},
    {.field = "CDHISTPADRGGF", .check = ValueCheck::History},
    {.field = "CDHISTPADRTRANSGGF", .check = ValueCheck::History},
    // The automatic registration's accounts, written by replication from a packet.
    {.field = "CDCTBLENTRPF", .check = ValueCheck::Account},
    {.field = "CDCTBLSAIDPF", .check = ValueCheck::Account},
    {.field = "CDCTBLPRODPF", .check = ValueCheck::Account},
    {.field = "CDCTBLCPROPF", .check = ValueCheck::Account},
    {.field = "CDCTBLPRACPF", .check = ValueCheck::Account},
    {.field = "CDCTBLAJUSPF", .check = ValueCheck::Account},
    {.field = "CDCTBLIMPLPF", .check = ValueCheck::Account},
    {.field = "IDDTCONTAB", .check = ValueCheck::Letters, .letters = "ME"},      // Movimentação, Emissão
    {.field = "IDTPGERACAOCONT", .check = ValueCheck::Letters, .letters = "OL"}, // On Line, Lote
    {.field = "IDALTERAINTCTB", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCONTABCMV", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCONTABILIZA", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCONTABOPER", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCONTTRANSIT", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBLCTPAG", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBLCTREC", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBTIPOOPERBX", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBTPCNTBPAG", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBTPCNTBREC", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBAJCTPAG", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBAJCTREC", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBLBXPAG", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDCTBLBXREC", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDPARTIDABOLPAG", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "IDPARTIDABOLREC", .check = ValueCheck::Letters, .letters = "SN"},
    {.field = "CDFILIAL", .check = ValueCheck::Digits},
    {.field = "CDEMPRESA", .check = ValueCheck::Digits},
};

// A rule naming a field no dataset has would check nothing: it stops the
// program at its first look at the catalogue, as the row rules do.
void applyValueRules(QList<DatasetSpec> &datasets, QStringList &problems)
{
    QSet<QString> used;
    for (DatasetSpec &d : datasets)
        for (FieldSpec &f : d.fields) {
            if (f.has(AccountMask))
                f.value = {ValueCheck::Account};
            for (const NamedValueRule &r : kValueRules)
                if (f.name == QLatin1String(r.field)) {
                    f.value = {r.check, QString::fromLatin1(r.letters)};
                    used.insert(f.name);
                }
        }
    for (const NamedValueRule &r : kValueRules)
        if (!used.contains(QLatin1String(r.field)))
            problems << QStringLiteral("regra de valores de um campo inexistente: %1").arg(QLatin1String(r.field));
}

QList<DatasetSpec> withRules(QList<DatasetSpec> datasets)
{
    QStringList problems;
    applyValueRules(datasets, problems);
    QSet<QString> ruled;
    for (const Rules &r : kRules) {
        const QString name = QString::fromLatin1(r.dataset);
        const auto d = std::find_if(datasets.begin(), datasets.end(), [&](const DatasetSpec &s) { return s.name == name; });
        if (d == datasets.end()) {
            problems << QStringLiteral("regras de linhas de um conjunto inexistente: %1").arg(name);
        } else if (ruled.contains(name)) {
            problems << QStringLiteral("regras de linhas repetidas para %1").arg(name);
        } else {
            ruled.insert(name);
            d->rows = r.rows;
            d->saving = r.saving;
        }
    }
    for (const DatasetSpec &d : std::as_const(datasets))
        if (!d.setMethod.isEmpty() && !ruled.contains(d.name))
            problems << QStringLiteral("%1 é gravado por %2 mas não tem regras de linhas").arg(d.name, d.setMethod);
    if (!problems.isEmpty())
        qFatal("Catálogo de conjuntos de dados incoerente:\n%s", qPrintable(problems.join(QLatin1Char('\n'))));
    return datasets;
}

} // namespace

const QList<DatasetSpec> &all()
{
    static const QList<DatasetSpec> datasets = withRules(build());
    return datasets;
}

const DatasetSpec *find(const QString &datasetName)
{
    static const QHash<QString, const DatasetSpec *> index = [] {
        QHash<QString, const DatasetSpec *> h;
        for (const DatasetSpec &d : all())
            h.insert(d.name, &d);
        return h;
    }();
    return index.value(datasetName, nullptr);
}

const QStringList &parameterDatasets()
{
    static const QStringList names = {
        QStringLiteral("cdsParamCtbl"), QStringLiteral("cdsParamEmpresa"), QStringLiteral("cdsParamFilial"),
        QStringLiteral("cdsFornecedor"), QStringLiteral("cdsCliente"), QStringLiteral("cdsTipoBaixaPag"),
        QStringLiteral("cdsTipoBaixaRec"), QStringLiteral("cdsFilialCtbl"), QStringLiteral("cdsGrupOper"),
        QStringLiteral("cdsProduto"), QStringLiteral("cdsImposto"), QStringLiteral("cdsPessJuridica"),
        QStringLiteral("cdsPessFisica"), QStringLiteral("cdsInscJuridica"), QStringLiteral("cdsOutros"),
        QStringLiteral("cdsCtbPrdTpOper"), QStringLiteral("cdsEncargo"), QStringLiteral("cdsTipoOper"),
        QStringLiteral("cdsTpConPag"), QStringLiteral("cdsTpAjustContPag"), QStringLiteral("cdsTpContRec"),
        QStringLiteral("cdsTpAjustContRec"), QStringLiteral("cdsContCorrent"), QStringLiteral("cdsTpCredBanc"),
        QStringLiteral("cdsTpDebBanc"), QStringLiteral("cdsProdFili"), QStringLiteral("cdsTipoReti"),
        QStringLiteral("cdsImpTipoOper"), QStringLiteral("cdsParamEstoque"), QStringLiteral("cdsImpFil"),
        QStringLiteral("cdsTpConPagFil"), QStringLiteral("cdsImpAliqContab"),
    };
    return names;
}

const QList<CounterpartType> &counterpartTypes()
{
    static const QList<CounterpartType> types = {
        {QStringLiteral("J"), QStringLiteral("Pessoa Jurídica"), QStringLiteral("cdsPessJuridica")},
        {QStringLiteral("F"), QStringLiteral("Pessoa Física"), QStringLiteral("cdsPessFisica")},
        {QStringLiteral("I"), QStringLiteral("Inscrição Jurídica"), QStringLiteral("cdsInscJuridica")},
        {QStringLiteral("O"), QStringLiteral("Outros"), QStringLiteral("cdsOutros")},
    };
    return types;
}

} // namespace proto::catalogue

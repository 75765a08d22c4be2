#include "catalogue.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace proto::catalogue {

namespace {

// Short names for the flag sets the tables below use.
constexpr unsigned K = Key, P = Param, I = Info, L = Lookup, H = Hidden, C = Calculated;
// Param and AccountMask go together: the first marks the column as edited, the second makes
// pictureType() return 2, the shell's account picture. A ledger column declared with P alone would
// get -1 from pictureType() and so no picture.
constexpr unsigned ACC = Param | AccountMask; // a ledger account the page edits
// Carries Info and not Param. ProductMask makes pictureType() return 0, which is a real picture
// type and not a sign of none.
constexpr unsigned PRD = Info | ProductMask;  // product tree code, shown read-only

constexpr ArgKind Tx = ArgKind::Text, Ref = ArgKind::TextRef;

// Column names are read as Latin-1, since they are plain ASCII, but labels as UTF-8: read as
// Latin-1, the two bytes of the ó in "Código" would become two characters. The size is passed on
// by packetFields(), which keeps it for strings alone.
FieldSpec str(const char *name, int size, const char *label, unsigned flags)
{
    return {QString::fromLatin1(name), FieldType::String, size, QString::fromUtf8(label), flags};
}

// Dates have no length, hence the size of 0, the same value packetFields() gives to types other
// than String.
FieldSpec date(const char *name, const char *label, unsigned flags)
{
    return {QString::fromLatin1(name), FieldType::DateTime, 0, QString::fromUtf8(label), flags};
}

// Also serves a key column, VRALIQUOTA, whose rates are numbers although the other keys of the
// catalogue are strings.
FieldSpec real(const char *name, const char *label, unsigned flags)
{
    return {QString::fromLatin1(name), FieldType::Float, 0, QString::fromUtf8(label), flags};
}

// A field whose grid column has a title of its own.
FieldSpec titled(FieldSpec f, const char *gridTitle)
{
    // f is this call's own copy, so the title can be set without touching anything shared. For
    // IDENTRSAIDOP the label stays "Identificador" while the grid title becomes "E/S"; fields not
    // wrapped this way leave gridTitle at its default.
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
    // Both keys come first: the tax and the one-character counterpart type. With them the list has
    // 2 + 10 × 2 = 22 fields.
    QList<FieldSpec> f = {str("CDIMPOSTO", 2, "", K), str("IDTPIJURIMPO", 1, "", K)};
    // Each pair goes in together, so an account is directly followed by its name: CDCCTBATIVIF
    // (20, edited) and then CONTAATIVA (60, a lookup without a label). An account added to the
    // table above adds both columns to all four datasets at once.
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
// Unlike the two builders above, this one has no ledger account, only the flags, the history and
// the batch code. The key is 2 long here against 4 there, and the flag in third place (n.post) is
// separate from the closing one (n.perSlip).
QList<FieldSpec> settlementFields(const SettlementNames &n)
{
    return {str(n.code, 2, "Código", K), str(n.name, 50, "Nome", I), str(n.post, 1, "Contabiliza", P),
            str("CDHISTPADR", 4, "Histórico Padrão", P), str(n.batch, 20, "Código do Lote", P),
            str(n.perSlip, 1, "Partida por Boleto", P)};
}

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
SavePolicy confirmedOnly(SavePolicy p) // saved by its page's Confirmar, not after every post
{
    p.onPost = false;
    return p;
}

constexpr RowRules kListed{.pageInserts = false};                   // the server's list, rows kept
constexpr RowRules kListedNoDelete{.pageInserts = false, .pageDeletes = false};
constexpr RowRules kOwnRows{.stored = InsertRule::Always, .storedDeletes = true}; // rows the page adds and removes

// One row per dataset, the editor's parameter datasets first in the order
// the tree lock lists them (and the editor saves what is pending). A row left
// without rows/saving keeps the defaults: nothing stored beyond modified rows,
// saved after every post, changes kept when a save fails.
QList<DatasetSpec> build()
{
    return {
        // Default accounts: global, per company, per branch; the global row also
        // carries the integration start dates.
        {.name = "cdsParamCtbl", .table = "PARAMCTBL", .page = "Padrão",
         .getMethod = "GetParamCtbl", .setMethod = "SetParamCtbl",
         .rows = {.stored = InsertRule::WhenTableEmpty}, .saving = keep(),
         .fields = {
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
        }},
        {.name = "cdsParamEmpresa", .table = "PARAMEMPRESA", .page = "Padrão",
         .getMethod = "GetParamEmpresa", .getArgs = {Tx}, .setMethod = "SetParamEmpresa",
         .rows = {.stored = InsertRule::Always}, .saving = keep(),
         .fields = {
            str("CDEMPRESA", 2, "", K),
            str("CDCONFORNEM", 20, "Fornecedor", ACC),
            str("CDCONCLIEEM", 20, "Cliente", ACC),
            str("CDCONTDIFEEM", 20, "Vendas Diferidas", ACC),
            str("CDCTBLPERDEM", 20, "Lucros e Perdas", ACC),
        }},
        {.name = "cdsParamFilial", .table = "PARAMFILIAL", .page = "Padrão",
         .getMethod = "GetParamFilial", .getArgs = {Tx}, .setMethod = "SetParamFilial",
         .rows = {.stored = InsertRule::Always}, .saving = discard(),
         .fields = {
            str("CDFILIAL", 4, "", K),
            str("CDCONFORNFI", 20, "Fornecedor", ACC),
            str("CDCONCLIEFI", 20, "Cliente", ACC),
            str("CDCONTDIFEFI", 20, "Vendas Diferidas", ACC),
            str("CDCTBLPERDFI", 20, "Lucros e Perdas", ACC),
        }},
        // Supplier and customer accounts.
        {.name = "cdsFornecedor", .table = "FORNECEDOR", .page = "Fornecedor",
         .getMethod = "GetFornecedor", .setMethod = "SetFornecedor",
         .rows = kListed, .saving = keep("FORNECEDOR"),
         .fields = {
            str("NRINSJURFORN", 20, "Fornecedor", K),
            str("NMRAZSOCFORN", 40, "Nome do Fornecedor", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("NMCONTCTBL", 40, "Descrição da Conta", L | H),
            str("IDTPIJURFORN", 1, "", I | H),
        }},
        {.name = "cdsCliente", .table = "CLIENTE", .page = "Cliente",
         .getMethod = "GetCliente", .setMethod = "SetCliente",
         .rows = kListed, .saving = keep("CLIENTE"),
         .fields = {
            str("NRINSJURCLIE", 20, "Cliente", K),
            str("NMRAZSOCCLIE", 50, "Nome do Cliente", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("NMCONTCTBL", 40, "Descrição da Conta", L | H),
            str("IDTPIJURCLIE", 1, "", I | H),
        }},
        // Settlement types (the receivable table is not named by the page).
        {.name = "cdsTipoBaixaPag", .table = "TIPOBAIXAPAG", .page = "Tipo de Baixa a Pagar",
         .getMethod = "GetTipoBaixaPag", .setMethod = "SetTipoBaixaPag",
         .rows = kListed, .saving = keep("TIPOBAIXAPAG"),
         .fields = settlementFields({"CDTPBAIXAPAG", "NMTPBAIXAPAG", "IDCTBLBXPAG", "CDREFLOTECTBTBP", "IDPARTIDABOLPAG"})},
        {.name = "cdsTipoBaixaRec", .table = "TIPOBAIXAREC", .page = "Tipo de Baixa a Receber",
         .getMethod = "GetTipoBaixaRec", .setMethod = "SetTipoBaixaRec",
         .rows = kListed, .saving = keep(),
         .fields = settlementFields({"CDTPBAIXAREC", "NMTPBAIXAREC", "IDCTBLBXREC", "CDREFLOTECTBTBR", "IDPARTIDABOLREC"})},
        // Branch accounts.
        {.name = "cdsFilialCtbl", .table = "FILIAL", .page = "Filial",
         .getMethod = "GetFilialCtbl", .setMethod = "SetFilialCtbl",
         .rows = kListed, .saving = keep("FILIAL"),
         .fields = {
            str("CDCONTTRANSIT", 20, "Conta Transitória", ACC | H),
            str("NMCONTCTBLIT", 60, "Descrição da Conta", L | H),
            str("IDCONTTRANSIT", 1, "Considera Ct.Transitória", P | H),
            str("CDFILIAL", 4, "Filial", K),
            str("NMFILIAL", 30, "Nome da Filial", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("NMCONTCTBL", 40, "Descrição da Conta", L),
        }},
        // Table not named by the page: the operator groups.
        {.name = "cdsGrupOper", .table = "GRUPOPER", .page = "Integração Contábil",
         .getMethod = "GetGrupOper", .setMethod = "SetGrupOper",
         .saving = confirmedOnly(quietDiscard("AUTGRUPOP")),
         .fields = {
            str("IDALTERAINTCTB", 1, "Manutenção de Integração Contábil", P),
            str("CDGRUPOPER", 2, "Código", K),
            str("DSGRUPOPER", 30, "Descrição", I),
        }},
        // Product accounts for all branches.
        {.name = "cdsProduto", .table = "PRODUTO", .page = "Produto",
         .getMethod = "GetProduto", .getArgs = {Tx}, .setMethod = "SetProduto",
         .rows = kListed, .saving = keep("PRODUTO"),
         .fields = {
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
        }},
        // Tax catalogue and its accounts per counterpart type.
        {.name = "cdsImposto", .table = "IMPOSTO", .page = "Imposto",
         .getMethod = "GetImposto", .setMethod = "SetImposto",
         .rows = kListedNoDelete, .saving = alsoOnDelete(quietDiscard("IMPOSTO")),
         .fields = {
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
        }},
        // Table not named by the page: one table for the four counterpart types,
        // told apart by IDTPIJURIMPO.
        {.name = "cdsPessJuridica", .table = "IMPOSTOTPIJUR", .page = "Imposto",
         .getMethod = "GetPessJuridica", .getArgs = {Tx}, .setMethod = "SetPessJuridica",
         .rows = kOwnRows, .saving = alsoOnDelete(keep()),
         .fields = counterpartFields()},
        {.name = "cdsPessFisica", .table = "IMPOSTOTPIJUR", .page = "Imposto",
         .getMethod = "GetPessFisica", .getArgs = {Tx}, .setMethod = "SetPessFisica",
         .rows = kOwnRows, .saving = alsoOnDelete(keep()),
         .fields = counterpartFields()},
        {.name = "cdsInscJuridica", .table = "IMPOSTOTPIJUR", .page = "Imposto",
         .getMethod = "GetInscJuridica", .getArgs = {Tx}, .setMethod = "SetInscJuridica",
         .rows = kOwnRows, .saving = alsoOnDelete(keep()),
         .fields = counterpartFields()},
        {.name = "cdsOutros", .table = "IMPOSTOTPIJUR", .page = "Imposto",
         .getMethod = "GetOutros", .getArgs = {Tx}, .setMethod = "SetOutros",
         .rows = kOwnRows, .saving = alsoOnDelete(keep()),
         .fields = counterpartFields()},
        // Table not named by the page: product accounts per operation type.
        {.name = "cdsCtbPrdTpOper", .table = "CTBPRDTPOPER", .page = "Tipo de Operação",
         .getMethod = "GetCtbPrdTpOper", .getArgs = {Tx, Tx, Tx}, .setMethod = "SetCtbPrdTpOper",
         .rows = kListedNoDelete, .saving = keep(),
         .fields = {
            str("CDPRODUTO", 10, "Código", K | H),
            str("CDARVPROD", 20, "Código", PRD),
            str("NMPRODUTO", 50, "Nome", I),
            str("IDENTRSAIDOP", 1, "", K | H),
            str("CDTIPOOPER", 2, "", K | H),
            str("CDCTBLPRODTO", 20, "Conta Contábil", ACC),
            str("CDCTBPRTPOPECMV", 20, "CMV", ACC),
        }},
        // Charges.
        {.name = "cdsEncargo", .table = "ENCARGO", .page = "Encargo",
         .getMethod = "GetEncargo", .setMethod = "SetEncargo",
         .rows = kListedNoDelete, .saving = keep("ENCARGO"),
         .fields = {
            str("CDENCARGO", 2, "Código ", K),
            str("NMENCARGO", 20, "Nome", I),
            str("CDCTBLENTREN", 20, "Conta Contábil Entrada", ACC),
            str("CDCTBLSAIDEN", 20, "Conta Contábil Saída", ACC),
        }},
        // Operation types.
        {.name = "cdsTipoOper", .table = "TIPOOPERAC", .page = "Tipo de Operação",
         .getMethod = "GetTipoOper", .setMethod = "SetTipoOper",
         .rows = kListedNoDelete, .saving = keep("TIPOOPERAC"),
         .fields = {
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
        }},
        // Payable types, global and per branch.
        {.name = "cdsTpConPag", .table = "TIPOCTPAGAR", .page = "Tipo de Conta a Pagar",
         .getMethod = "GetTpConPag", .setMethod = "SetTpConPag",
         .rows = kListed, .saving = keep("TIPOCTPAGAR"),
         .fields = {
            str("CDTPCTPAGAR", 6, "Código", K),
            str("DSTPCTPAGAR", 40, "Descrição do Tipo de Conta a Pagar", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("CDREFLOTECTBTP", 20, "Código do Lote", P),
            str("IDCTBLCTPAG", 1, "Contabiliza no Lançamento", P),
            str("IDCTBTPCNTBPAG", 1, "Contabiliza na Baixa", P),
            str("CDHISTPADR", 4, "Histórico Integração", P),
            str("DSHISTPADR", 60, "", L | H),
            str("IDCTBTIPOOPERBX", 1, "Fornecedor por Tipo de Op. (Baixa)", P),
        }},
        // Adjustment types of payables (the receivables' twin follows their types).
        {.name = "cdsTpAjustContPag", .table = "TIPOAJPAGAR", .page = "Tipo de Ajuste de Conta a Pagar",
         .getMethod = "GetTpAjustContPag", .setMethod = "SetTpAjustContPag",
         .rows = kListed, .saving = keep(),
         .fields = adjustmentFields({"CDAJUCTPAG", "DSAJUCTPAG", "Descrição do Tipo de Ajuste de Conta a Pagar",
                                  "CDREFLOTECTBTAP", "IDCTBAJCTPAG", kFourDigits})},
        // Receivable types.
        {.name = "cdsTpContRec", .table = "TIPOCTRECEBER", .page = "Tipo de Conta a Receber",
         .getMethod = "GetTpContRec", .setMethod = "SetTpContRec",
         .rows = kListed, .saving = keep(),
         .fields = {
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
        }},
        {.name = "cdsTpAjustContRec", .table = "TIPOAJRECEBER", .page = "Tipo de Ajuste de Conta a Receber",
         .getMethod = "GetTpAjustContRec", .setMethod = "SetTpAjustContRec",
         .rows = kListed, .saving = keep("TIPOAJRECEBER"),
         .fields = adjustmentFields({"CDAJUCTREC", "DSAJUCTREC", "Descrição do Tipo de Ajuste de Conta a Receber",
                                  "CDREFLOTECTBTAR", "IDCTBAJCTREC", ""})},
        // Current accounts and bank credit and debit types.
        {.name = "cdsContCorrent", .table = "CONTCORR", .page = "Conta Corrente",
         .getMethod = "GetContCorrent", .setMethod = "SetContCorrent",
         .rows = kListed, .saving = keep("CONTCORR"),
         .fields = {
            str("CDREDUCONT", 3, "", I | H),
            str("CDBANCO", 3, "Banco", K),
            str("CDAGENCIA", 5, "Agência", K),
            str("CDCONTCORR", 10, "Conta Corrente", K),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("CDPICTCONT", 20, "", I | H),
            str("DSCONTCORR", 20, "", I | H),
            str("dsNavigator", 100, "", C),
        }},
        {.name = "cdsTpCredBanc", .table = "TPCREDBANC", .page = "Tipo de Crédito Bancário",
         .getMethod = "GetTpCredBanc", .setMethod = "SetTpCredBanc",
         .rows = kListed, .saving = keep(),
         .fields = bankTypeFields({"CDTPCREDBANC", "DSTPCREDBANC", "Descrição do Tipo de Crédito Bancário", "CDREFLOTECTBTCB"})},
        // Table not named by the page: the debit twin of TPCREDBANC.
        {.name = "cdsTpDebBanc", .table = "TPDEBIBANC", .page = "Tipo de Débito Bancário",
         .getMethod = "GetTpDebBanc", .setMethod = "SetTpDebBanc",
         .rows = kListed, .saving = keep(),
         .fields = bankTypeFields({"CDTPDEBIBANC", "DSTPDEBIBANC", "Descrição do Tipo de Débito Bancário", "CDREFLOTECTBTDB"})},
        // Product accounts per branch.
        {.name = "cdsProdFili", .table = "PRODFILI", .page = "Produto",
         .getMethod = "GetProdFili", .getArgs = {Tx}, .setMethod = "SetProdFili",
         .rows = {.pageInserts = false, .storedDeletes = true}, .saving = alsoOnDelete(keep()),
         .fields = {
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
        }},
        // Withdrawal types.
        {.name = "cdsTipoReti", .table = "TIPORETI", .page = "Tipo de Retirada",
         .getMethod = "GetTipoReti", .setMethod = "SetTipoReti",
         .rows = {.pageInserts = false, .storedDeletes = true}, .saving = alsoOnDelete(keep()),
         .fields = {
            masked(str("CDTIPORETI", 2, "Código", K), "99;0; "),
            str("NMTIPORETI", 40, "Nome", I),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
            str("NMCONTCTBL", 40, "Nome", L | H),
            masked(str("CDHISTPADR", 4, "Histórico Padrão", P), kFourDigits),
            str("DSHISTPADR", 60, "Descrição", L | H),
            titled(str("IDCONTABCMV", 1, "Contabiliza CMV", P), "CMV"),
            str("IDCONTABILIZA", 1, "Contabiliza", P),
        }},
        // Tax accounts by operation type (table not named by the page).
        {.name = "cdsImpTipoOper", .table = "IMPTIPOOPER", .page = "Imposto",
         .getMethod = "GetImpTipoOper", .getArgs = {Tx, Tx}, .setMethod = "SetImpTipoOper",
         .rows = kListedNoDelete, .saving = keep(),
         .fields = {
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
        }},
        // Table not named by the page: a single row without a key column.
        {.name = "cdsParamEstoque", .table = "PARAMESTOQUE", .page = "Estoque",
         .getMethod = "GetParamEstoque", .setMethod = "SetParamEstoque",
         .rows = {.pageInserts = false, .stored = InsertRule::WhenTableEmpty}, .saving = keep(),
         .fields = {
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
        }},
        // Tax accounts by branch (table not named by the page).
        {.name = "cdsImpFil", .table = "IMPFILIAL", .page = "Imposto",
         .getMethod = "GetImpFilial", .getArgs = {Tx, Ref, Tx}, .setMethod = "SetImpFil",
         .rows = {.pageInserts = false, .storedDeletes = true}, .saving = keep(),
         .fields = {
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
        }},
        // Table not named by the page: the payable types' accounts per branch.
        {.name = "cdsTpConPagFil", .table = "TIPOCTPAGARFIL", .page = "Tipo de Conta a Pagar",
         .getMethod = "GetTpContPagFil", .getArgs = {Tx}, .setMethod = "SetTpConPagFil",
         .saving = keep(),
         .fields = {
            str("CDTPCTPAGAR", 6, "Código", K),
            str("DSTPCTPAGAR", 40, "Descrição do Tipo de Conta a Pagar", I),
            str("CDFILIAL", 4, "", K | H),
            str("CDCONTCTBL", 20, "Conta Contábil", ACC),
        }},
        // A rate identifies its row within the tax: two rows of one tax never share a rate.
        {.name = "cdsImpAliqContab", .table = "IMPALIQCONTAB", .page = "Imposto",
         .getMethod = "GetImpAliqContab", .getArgs = {Tx}, .setMethod = "SetImpAliqContab",
         .rows = kOwnRows, .saving = alsoOnDelete(quietDiscard()),
         .fields = {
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
        }},
        // Automatic product-account registration. Both datasets are only read
        // through their Get method; the replication methods take whole packets.
        {.name = "cdsFilialDestino", .table = "FILIAL",
         .getMethod = "getFilialDestino", .getArgs = {Tx}, .module = kModuleContaAutomatica,
         .fields = {
            str("IDMARCADO", 1, "", 0),
            str("CDFILIAL", 4, "Código", K),
            str("NMFILIAL", 30, "Nome", I),
        }},
        {.name = "cdsOrigProdFili", .table = "PRODFILI",
         .getMethod = "GetProdFili", .getArgs = {Tx, Tx, Tx}, .module = kModuleContaAutomatica,
         .fields = {
            str("CDFILIAL", 4, "", K),
            str("CDPRODUTO", 10, "", K),
            str("CDCTBLIMPLPF", 20, "", P),
            str("CDCTBLPRODPF", 20, "", P),
            str("CDCTBLCPROPF", 20, "", P),
            str("CDCTBLENTRPF", 20, "", P),
            str("CDCTBLAJUSPF", 20, "", P),
            str("CDCTBLPRACPF", 20, "", P),
            str("CDCTBLSAIDPF", 20, "", P),
        }},
        // The change history of one record (window "Histórico de Alterações"),
        // newest first: one row per changed field, read from the audit table.
        // The values are as the editor shows them, codes still bare; the
        // picture type says which of the shell's pictures a code takes.
        {.name = "cdsHistorico", .table = "CTBAUDITORIA",
         .getMethod = "GetHistorico", .getArgs = {Tx, ArgKind::Packet},
         .fields = {
            str("DTHORA", 30, "Data/Hora", I),
            str("CDOPERADOR", 30, "Operador", I),
            str("DSOPERACAO", 10, "Operação", I),
            str("DSCAMPO", 60, "Campo", I),
            str("DSVALANT", 250, "Valor Anterior", I),
            str("DSVALNOV", 250, "Valor Novo", I),
            str("NMCAMPO", 30, "", I | H),
            {QStringLiteral("NRMASCARA"), FieldType::Integer, 0, QString(), I | H},
        }},
    };
}

} // namespace

// Takes the first kind whose flag is set, so AccountMask would win over ProductMask in a field
// that had both. Callers must test for -1 and not for zero: CDARVPROD yields 0, CDCONTCTBL yields
// 2, and NMPRODUTO, with neither flag, yields -1.
int FieldSpec::pictureType() const
{
    struct MaskKind { FieldFlag flag; int pictureType; };
    // The numbers are those the shell's dbPict() takes, so a new kind of code needs both a flag
    // and a type known there.
    static constexpr MaskKind kinds[] = {{AccountMask, 2}, {ProductMask, 0}};
    for (const MaskKind &k : kinds)
        if (has(k.flag))
            return k.pictureType;
    return -1;
}

// A linear search with an exact, case-sensitive match, so dsNavigator is not found as DSNAVIGATOR.
// The pointer leads into fields and holds as long as that list is neither changed nor destroyed;
// callers must allow for null.
const FieldSpec *DatasetSpec::field(const QString &fieldName) const
{
    for (const FieldSpec &f : fields)
        if (f.name == fieldName)
            return &f;
    return nullptr;
}

// Reduces the description to name, type and length, without labels, flags or titles. Lookup and
// hidden columns are kept and only Calculated ones are left out, so positions here can differ from
// positions in fields; match the two by name.
QList<FieldDesc> DatasetSpec::packetFields() const
{
    QList<FieldDesc> out;
    out.reserve(fields.size());
    // cdsContCorrent has eight fields, and dropping dsNavigator leaves seven. Lengths go only with
    // strings: NMFILIAL gets 30, while DTINTCTBBCO and NRMASCARA get 0 whatever their spec holds.
    for (const FieldSpec &f : fields)
        if (!f.has(Calculated))
            out << FieldDesc{f.name, f.type, f.type == FieldType::String ? f.size : 0};
    return out;
}


namespace {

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
    // The stock page's movement histories: wide columns, but the editor
    // stores a history code there (padded to four digits and looked up).
    {.field = "CDHISTPADRETEST", .check = ValueCheck::History},
    {.field = "CDHISTPADRETPRO", .check = ValueCheck::History},
    {.field = "CDHISTPADSAIEST", .check = ValueCheck::History},
    {.field = "CDHISTPADRAJIMP", .check = ValueCheck::History},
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
// program at its first look at the catalogue, as the other checks below do.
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

// A saved dataset without its page would have no one to edit it and no rules
// of its own, and a name twice would make find() answer one of them: both
// stop the program at its first look at the catalogue.
QList<DatasetSpec> checked(QList<DatasetSpec> datasets)
{
    QStringList problems;
    applyValueRules(datasets, problems);
    QSet<QString> names;
    for (const DatasetSpec &d : std::as_const(datasets)) {
        if (names.contains(d.name))
            problems << QStringLiteral("%1 declarado duas vezes").arg(d.name);
        names.insert(d.name);
        if (!d.setMethod.isEmpty() && d.page.isEmpty())
            problems << QStringLiteral("%1 é gravado por %2 mas não tem página").arg(d.name, d.setMethod);
        if (d.getMethod.isEmpty())
            problems << QStringLiteral("%1 não tem método de leitura").arg(d.name);
    }
    if (!problems.isEmpty())
        qFatal("Catálogo de conjuntos de dados incoerente:\n%s", qPrintable(problems.join(QLatin1Char('\n'))));
    return datasets;
}

} // namespace

const QList<DatasetSpec> &all()
{
    static const QList<DatasetSpec> datasets = checked(build());
    return datasets;
}

// An exact, case-sensitive lookup that gives null for an unknown name. The pointer belongs to the
// catalogue: it stays valid until the program's statics are destroyed and must not be deleted.
const DatasetSpec *find(const QString &datasetName)
{
    // The first call here also triggers all(), so the checks in withRules() have passed before any
    // address is taken. d must be a reference: with a copy, &d would be the address of a loop
    // variable that is gone after each turn.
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
    static const QStringList names = [] {
        QStringList out;
        for (const DatasetSpec &d : all())
            if (!d.page.isEmpty())
                out << d.name;
        return out;
    }();
    return names;
}

QList<const DatasetSpec *> datasetsOfPage(const QString &caption)
{
    QList<const DatasetSpec *> out;
    for (const DatasetSpec &d : all())
        if (d.page == caption)
            out << &d;
    return out;
}

// Ties each one-letter code, the width of IDTPIJURIMPO, to a title and to a dataset. The four
// datasets share the table IMPOSTOTPIJUR and the layout from counterpartFields(), so code can
// treat them alike once it has picked one from this list. The last string of each line must be a
// name that build() defines, or find() gives null for it.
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

/*
 * Fills a new database with a fixed demo data set: constant tables hold the codes and names,
 * populate() turns them into rows, and parameterRows() supplies the accounting parameters set on
 * top of them. Many parameter statements find their target by a code or name that an earlier loop
 * inserted, so the reference tables come first and the parameters after them. A code therefore has
 * to read the same in both places. Levels are derived from code lengths and the check digits of
 * registration numbers are computed, so the tables hold neither. Apart from the password hash,
 * which is made beforehand, the work runs inside one write transaction.
 */
#include "demo.h"

#include "auth.h"
#include "database.h"
#include "protocol/packet.h"

#include <QDate>
#include <QDateTime>

namespace srv::demo {

namespace {

// Cumulative code lengths of each level of a picture.
const int kAccountLevels[] = {1, 2, 3, 5, 9};   // 9.9.9.99.9999
// The lengths are running totals, not the width of each part: parts of 2, 3 and 5 digits give 2,
// 2+3 = 5 and 5+5 = 10.
const int kProductLevels[] = {2, 5, 10};        // 99.999.99999

// Derives a code's level from its length alone; the digits are not looked at. "11101" has 5
// characters, the fourth entry of kAccountLevels, so it is level 4, while as a product code the
// same length gives level 2. Taking the array by reference lets the compiler deduce N, so a
// picture with more levels needs no separate count.
template <size_t N> int levelOf(const int (&levels)[N], const QString &code)
{
    // The length must match exactly; a code of 4 digits lies between two account levels and
    // matches neither.
    for (size_t i = 0; i < N; ++i)
        if (code.size() == levels[i])
            return int(i) + 1;
    // Zero means that the length fits no level. populate() does not test for it, so a mistyped
    // code would be stored with level "0", and an account would count as a heading.
    return 0;
}

// A code and its name, the shape shared by every list that needs no further column. The texts are
// UTF-8 literals and become QString through s().
struct Named { const char *code; const char *name; };

// A parent stands before its children, and each prefix cut at a level boundary is an entry itself:
// "111010001" hangs under "11101", "111", "11" and "1". Keep both when adding an account. The
// parameter rows and the PARAMCTBL row refer to the nine-digit entries by code, so changing one
// here means changing it there too.
const Named kAccounts[] = {
    {"1", "ATIVO"},
    {"11", "ATIVO CIRCULANTE"},
    {"111", "DISPONIBILIDADES"},
    {"11101", "CAIXA"},
    {"111010001", "Caixa Geral"},
    {"111010002", "Fundo Fixo de Caixa"},
    {"11102", "BANCOS"},
    {"111020001", "Bancos Conta Movimento"},
    {"111020002", "Aplicações de Liquidez Imediata"},
    {"112", "CRÉDITOS"},
    {"11201", "CLIENTES"},
    {"112010001", "Clientes Nacionais"},
    {"112010002", "Clientes Estrangeiros"},
    {"11202", "TRIBUTOS A RECUPERAR"},
    {"112020001", "ICMS a Recuperar"},
    {"112020002", "IPI a Recuperar"},
    {"112020003", "PIS a Recuperar"},
    {"112020004", "COFINS a Recuperar"},
    {"112020005", "ICMS FECP a Recuperar"},
    {"113", "ESTOQUES"},
    {"11301", "MERCADORIAS E PRODUTOS"},
    {"113010001", "Mercadorias para Revenda"},
    {"113010002", "Matérias-Primas"},
    {"113010003", "Produtos Acabados"},
    {"113010004", "Produtos em Elaboração"},
    {"2", "PASSIVO"},
    {"21", "PASSIVO CIRCULANTE"},
    {"211", "OBRIGAÇÕES DE CURTO PRAZO"},
    {"21101", "FORNECEDORES"},
    {"211010001", "Fornecedores Nacionais"},
    {"211010002", "Fornecedores Estrangeiros"},
    {"21102", "TRIBUTOS A RECOLHER"},
    {"211020001", "ICMS a Recolher"},
    {"211020002", "IPI a Recolher"},
    {"211020003", "PIS a Recolher"},
    {"211020004", "COFINS a Recolher"},
    {"211020005", "ISS a Recolher"},
    {"211020006", "ICMS FECP a Recolher"},
    {"211020007", "ICMS DIFAL a Recolher"},
    {"21103", "CONTAS TRANSITÓRIAS"},
    {"211030001", "Transferências entre Filiais"},
    {"3", "PATRIMÔNIO LÍQUIDO"},
    {"31", "RESULTADOS ACUMULADOS"},
    {"311", "LUCROS OU PREJUÍZOS"},
    {"31101", "LUCROS OU PREJUÍZOS ACUMULADOS"},
    {"311010001", "Lucros e Perdas"},
    {"4", "RECEITAS"},
    {"41", "RECEITA OPERACIONAL"},
    {"411", "RECEITA BRUTA"},
    {"41101", "VENDAS"},
    {"411010001", "Venda de Mercadorias"},
    {"411010002", "Venda de Produtos"},
    {"411010003", "Receita de Serviços"},
    {"411010004", "Vendas Diferidas"},
    {"41102", "DEDUÇÕES DA RECEITA"},
    {"411020001", "Descontos Incondicionais Concedidos"},
    {"411020002", "Descontos Obtidos em Compras"},
    {"5", "CUSTOS E DESPESAS"},
    {"51", "CUSTOS"},
    {"511", "CUSTO DAS VENDAS"},
    {"51101", "CUSTO DAS MERCADORIAS"},
    {"511010001", "Custo das Mercadorias Vendidas"},
    {"511010002", "Custo da Produção"},
    {"511010003", "Ajustes de Estoque"},
    {"511010004", "Implantação de Estoque"},
    {"52", "DESPESAS"},
    {"521", "DESPESAS OPERACIONAIS"},
    {"52101", "DESPESAS TRIBUTÁRIAS"},
    {"521010001", "ICMS sobre Vendas"},
    {"521010002", "PIS sobre Faturamento"},
    {"521010003", "COFINS sobre Faturamento"},
    {"521010004", "ISS sobre Serviços"},
    {"521010005", "IPI sobre Vendas"},
    {"52102", "DESPESAS FINANCEIRAS"},
    {"521020001", "Juros Pagos"},
    {"521020002", "Tarifas Bancárias"},
};

// The parameter rows cite these four-digit codes as their CDHISTPADR values, so a code must keep
// its meaning: "0003" goes with payments, "0004" with receipts.
const Named kHistories[] = {
    {"0001", "Valor ref. NF de entrada"},
    {"0002", "Valor ref. NF de saída"},
    {"0003", "Pagamento de duplicata"},
    {"0004", "Recebimento de duplicata"},
    {"0005", "Transferência entre contas"},
    {"0006", "Baixa de estoque por requisição"},
    {"0007", "Ajuste de inventário"},
    {"0008", "Tarifa bancária"},
    {"0009", "ICMS sobre vendas conforme apuração"},
    {"0010", "Juros sobre pagamento em atraso"},
};

// cnpjBase holds the first 12 digits of the CNPJ, without the two check digits that cnpj() appends
// on insertion.
struct Company { const char *code; const char *name; const char *cnpjBase; };
// kBranches refers to these codes in its company field, so a company's code has to be changed in
// both lists.
const Company kCompanies[] = {
    {"01", "Distribuidora Horizonte Ltda", "112223330001"},
    {"02", "Indústria Serra Azul S.A.", "445556660001"},
};

// company is the code of an entry in kCompanies; cnpjBase again stops before the check digits.
struct Branch { const char *code; const char *name; const char *company; const char *cnpjBase; };
// In a CNPJ the first eight digits identify the company and the next four the establishment.
// Branches therefore share the eight digits of their company and count on from 0001: "0001" and
// "0010" carry the same number as their company, "0002" ends in 0002. The parameter rows use the
// codes "0001", "0002" and "0010".
const Branch kBranches[] = {
    {"0001", "Matriz São Paulo", "01", "112223330001"},
    {"0002", "Filial Campinas", "01", "112223330002"},
    {"0003", "Filial Belo Horizonte", "01", "112223330003"},
    {"0004", "Filial Curitiba", "01", "112223330004"},
    {"0010", "Fábrica Joinville", "02", "445556660001"},
    {"0011", "CD Porto Alegre", "02", "445556660002"},
};

// Person type 'J' legal entity (CNPJ), 'F' individual (CPF).
struct Party { const char *type; const char *base; const char *name; };
// The base needs 12 digits for type "J" and 9 for "F", since the type decides which check digit
// rule is applied. The names matter as well: the parameter UPDATE of FORNECEDOR leaves two
// suppliers out by their exact name, so renaming one of them only here would give it an account.
const Party kSuppliers[] = {
    {"J", "223334440001", "Metalúrgica Vale do Aço Ltda"},
    {"J", "334445550001", "Papelaria Central Comércio Ltda"},
    {"J", "556667770001", "Transportadora Rota Sul Ltda"},
    {"J", "667778880001", "Química Paulista Indústria S.A."},
    {"J", "778889990001", "Embalagens Nordeste Ltda"},
    {"F", "123456789", "José Carlos de Almeida"},
    {"F", "234567890", "Maria Aparecida Souza"},
};
// One customer is left without an account by comparing its exact name in the parameter UPDATE of
// CLIENTE, so its name must stay the same in both places.
const Party kCustomers[] = {
    {"J", "889990000001", "Supermercados Bom Preço Ltda"},
    {"J", "990001110001", "Construtora Alicerce S.A."},
    {"J", "101112130001", "Farmácia Saúde Total Ltda"},
    {"J", "121314150001", "Auto Peças Estrada Real Ltda"},
    {"F", "345678901", "Ana Paula Ferreira"},
    {"F", "456789012", "Carlos Eduardo Lima"},
    {"F", "567890123", "Fernanda Oliveira Santos"},
};

// Groups and items share one list, told apart by code length: "01" is level 1, "01001" level 2,
// "0100100001" level 3. The position counts too, because populate() numbers the entries in this
// order; one inserted in the middle shifts the CDPRODUTO of all that follow. "0200200002" and
// "0300100002" appear in no parameter row and so stay without accounts.
const Named kProducts[] = {
    {"01", "MATÉRIAS-PRIMAS"},
    {"01001", "Metais"},
    {"0100100001", "Chapa de Aço Carbono 2mm"},
    {"0100100002", "Barra de Alumínio 1 pol"},
    {"0100100003", "Bobina de Aço Galvanizado"},
    {"01002", "Químicos"},
    {"0100200001", "Tinta Epóxi Cinza 18L"},
    {"0100200002", "Solvente Industrial 5L"},
    {"02", "PRODUTOS ACABADOS"},
    {"02001", "Estantes"},
    {"0200100001", "Estante de Aço 5 Prateleiras"},
    {"0200100002", "Estante de Aço 7 Prateleiras"},
    {"02002", "Armários"},
    {"0200200001", "Armário de Aço 2 Portas"},
    {"0200200002", "Roupeiro de Aço 8 Portas"},
    {"03", "MERCADORIAS PARA REVENDA"},
    {"03001", "Embalagens"},
    {"0300100001", "Caixa de Papelão 40x30x20"},
    {"0300100002", "Filme Stretch 50cm"},
    {"0300100003", "Fita Adesiva Transparente 48mm"},
};

// The key is dir and code together, not code alone: "01" exists once under "E" and once under "S".
struct OperType { const char *dir; const char *code; const char *name; };
// The parameter UPDATE reaches "E" 01 to 03 and "S" 01, 02 and 05. "E" 04, "S" 03 and "S" 04 keep
// just the key and name they are inserted with.
const OperType kOperTypes[] = {
    {"E", "01", "Compra para Industrialização"},
    {"E", "02", "Compra para Revenda"},
    {"E", "03", "Devolução de Venda"},
    {"E", "04", "Transferência Recebida"},
    {"S", "01", "Venda de Produção Própria"},
    {"S", "02", "Venda de Mercadoria"},
    {"S", "03", "Devolução de Compra"},
    {"S", "04", "Transferência Enviada"},
    {"S", "05", "Remessa para Conserto"},
};

// code is what the parameter tables refer to; abbrev is stored beside the name as SGIMPOSTO.
struct Tax { const char *code; const char *abbrev; const char *name; };
// Each code here gets its accounts from the UPDATE of IMPOSTO, and "01" is also the tax used in
// the rows per person type, operation type, branch and rate.
const Tax kTaxes[] = {
    {"01", "ICMS", "Imposto sobre Circulação de Mercadorias"},
    {"02", "IPI", "Imposto sobre Produtos Industrializados"},
    {"03", "PIS", "Programa de Integração Social"},
    {"04", "COFINS", "Contrib. p/ Financ. da Seguridade Social"},
    {"05", "ISS", "Imposto sobre Serviços"},
};

// The parameters give accounts to "01", "02" and "04"; "03" and "05" stay without.
const Named kCharges[] = {
    {"01", "Frete"}, {"02", "Seguro"}, {"03", "Despesas Acessórias"}, {"04", "Juros"}, {"05", "Multa"},
};
// The codes are six digits wide, and the parameter rows match them as text, so "1" would not find
// "000001".
const Named kPayableTypes[] = {
    {"000001", "Duplicata de Fornecedor"}, {"000002", "Impostos e Taxas"},
    {"000003", "Folha de Pagamento"}, {"000004", "Aluguel"}, {"000005", "Serviços de Terceiros"},
};
// All four codes return as the last value of a row in the UPDATE of TIPOCTRECEBER, which sets
// their accounts and flags.
const Named kReceivableTypes[] = {
    {"000001", "Duplicata de Cliente"}, {"000002", "Cartão de Crédito"},
    {"000003", "Cheque Pré-Datado"}, {"000004", "Boleto Bancário"},
};

// All four fields are texts, so the leading zeros of agency and account survive.
struct BankAccount { const char *bank; const char *agency; const char *account; const char *name; };
// The parameter UPDATE of CONTCORR looks for the bank code alone. With one account per bank that
// hits a single row; a second account at bank "001" would receive the same CDREDUCONT "BB1" as the
// first.
const BankAccount kBankAccounts[] = {
    {"001", "1234", "0001234567", "Conta Movimento BB"},
    {"237", "0456", "0000987654", "Conta Cobrança"},
    {"341", "7890", "0000112233", "Conta Pagamentos"},
};

// right is "S" or "N" and goes to IDALTERAINTCTB unchanged.
struct Group { const char *code; const char *name; const char *right; };
// The administrator is inserted with group '01' written into the statement, so that code has to
// remain in this list.
const Group kGroups[] = {
    {"01", "Administradores", "S"},
    {"02", "Contabilidade", "S"},
    {"03", "Faturamento", "N"},
    {"04", "Compras", "N"},
};

// The literals hold accented letters as UTF-8 bytes, hence the explicit decoding; the short name
// keeps the value lists in populate() readable.
QString s(const char *t) { return QString::fromUtf8(t); }

// Parameter rows as a company would have them after setting up the
// integration: one statement and its rows per table ("" stores null). The
// branch list and the company and branch default rows start without
// parameters. A few parameters are left missing on purpose, so that the
// worklist "Pendências de Parametrização" has something to show: two suppliers
// and a customer without account, products without "Contra Prova" (two of them
// without any account), operation types without product account, the taxes'
// accounts per counterpart type barely begun, a payable type posted without
// account.
struct ParamRows {
    // Run once for each entry of rows. Several statements copy CDPRODUTO out of PRODUTO with
    // INSERT ... SELECT, because the rows know a product by its tree code, not by the number given
    // on insertion.
    const char *sql;
    // Values are bound by position, so a row needs as many entries as the statement has question
    // marks, in the same order. In the updates by code the key comes last: the UPDATE of ENCARGO
    // takes two accounts and then CDENCARGO, as in "113010001", "411010001", "01". Numbers are
    // written as texts too, such as the rate "7".
    QList<QStringList> rows;
};

// Returns the parameter statements in the order populate() runs them. An UPDATE or INSERT ...
// SELECT whose key matches nothing changes no row and raises no SQL error, so a mistyped code
// shows up only as a missing parameter.
const QList<ParamRows> &parameterRows()
{
    // Built on the first call and kept for the life of the process, which is why a reference to it
    // can be returned.
    static const QList<ParamRows> list = {
        {"UPDATE PRODUTO SET CDCTBLENTRPR = ?, CDCTBLSAIDPR = ?, CDCTBLPRODPR = ?, CDCTBLCPROPR = ?, CDCTBLAJUSPR = ?,"
         " CDCTBLIMPLPR = ?, CDCTBLPRACPR = ?, CDHISTPADR = ? WHERE CDARVPROD = ?",
         {{"113010002", "411010002", "511010002", "", "511010003", "511010004", "511010001", "0006", "0100100001"},
          {"113010002", "411010002", "511010002", "", "511010003", "511010004", "511010001", "0006", "0100100002"},
          {"113010003", "411010002", "", "", "511010003", "511010004", "511010001", "0002", "0200100001"},
          {"113010001", "411010001", "", "", "511010003", "511010004", "511010001", "0002", "0300100001"},
          {"113010002", "411010002", "511010002", "113010002", "511010003", "511010004", "511010001", "0006", "0100100003"},
          {"113010002", "411010002", "511010002", "113010002", "511010003", "511010004", "511010001", "0006", "0100200001"},
          {"113010002", "411010002", "511010002", "113010002", "511010003", "511010004", "511010001", "0006", "0100200002"},
          {"113010003", "411010002", "511010002", "113010003", "511010003", "511010004", "511010001", "0002", "0200100002"},
          {"113010003", "411010002", "511010002", "113010003", "511010003", "511010004", "511010001", "0002", "0200200001"},
          {"113010001", "411010001", "511010002", "113010001", "511010003", "511010004", "511010001", "0002", "0300100003"}}},
        {"INSERT INTO PRODFILI (CDFILIAL, CDPRODUTO, CDCTBLENTRPF, CDCTBLSAIDPF, CDCTBLPRODPF, CDCTBLCPROPF,"
         " CDCTBLPRACPF, CDCTBLAJUSPF, CDCTBLIMPLPF) SELECT ?, CDPRODUTO, ?, ?, ?, ?, ?, ?, ? FROM PRODUTO WHERE CDARVPROD = ?",
         {{"0001", "113010002", "411010002", "511010002", "", "511010001", "511010003", "511010004", "0100100001"},
          {"0001", "113010003", "411010002", "", "", "511010001", "511010003", "511010004", "0200100001"},
          {"0010", "113010002", "411010002", "511010002", "", "511010001", "511010003", "511010004", "0100100001"}}},
        {"UPDATE TIPOOPERAC SET CDCONTFORCLI = ?, CDCONTPROD = ?, IDCONTABOPER = ?, IDORIGDESTOP = 'N', IDTPOPVENDA = ?,"
         " IDDTCONTAB = ?, CDHISTPADR = ?, CDREFLOTECTBTO = '', CDCTBLTPOPERCMV = ?, IDNFESTCANC = 'N'"
         " WHERE IDENTRSAIDOP = ? AND CDTIPOOPER = ?",
         {{"211010001", "113010002", "S", "N", "E", "0001", "", "E", "01"},
          {"211010001", "113010001", "S", "N", "E", "0001", "", "E", "02"},
          {"112010001", "113010001", "S", "N", "M", "0001", "", "E", "03"},
          {"112010001", "411010002", "S", "S", "E", "0002", "511010001", "S", "01"},
          {"112010001", "411010001", "S", "S", "E", "0002", "511010001", "S", "02"},
          {"211010001", "113010002", "N", "N", "M", "0002", "", "S", "05"}}},
        {"INSERT INTO CTBPRDTPOPER (IDENTRSAIDOP, CDTIPOOPER, CDPRODUTO, CDCTBLPRODTO, CDCTBPRTPOPECMV)"
         " SELECT ?, ?, CDPRODUTO, ?, ? FROM PRODUTO WHERE CDARVPROD = ?",
         {{"S", "01", "411010002", "511010001", "0200100001"}, {"S", "01", "411010002", "511010001", "0200100002"},
          {"E", "02", "113010001", "", "0300100001"}}},
        {"UPDATE IMPOSTO SET CDCCTBLATIV = ?, CDCCTBLDESP = ?, CDCCTBLPASS = ?, CDCCTBLDADM = ?, CDCCTBLATIVFECP = ?,"
         " CDCCTBLDESPFECP = ?, CDCCTBLPASSFECP = ?, CDCCTBLATIVDEST = ?, CDCCTBLDESPDEST = ?, CDCCTBLPASSDEST = ?"
         " WHERE CDIMPOSTO = ?",
         {{"112020001", "521010001", "211020001", "521010001", "112020005", "521010001", "211020006", "", "521010001", "211020007", "01"},
          {"112020002", "521010005", "211020002", "521010005", "", "", "", "", "", "", "02"},
          {"112020003", "521010002", "211020003", "521010002", "", "", "", "", "", "", "03"},
          {"112020004", "521010003", "211020004", "521010003", "", "", "", "", "", "", "04"},
          {"", "521010004", "211020005", "521010004", "", "", "", "", "", "", "05"}}},
        {"INSERT INTO IMPOSTOTPIJUR (CDIMPOSTO, IDTPIJURIMPO, CDCCTBATIVIF, CDCCTBDESPIF, CDCCTBPASSIF, CDCCTBDADMIF)"
         " VALUES (?, ?, ?, ?, ?, ?)",
         {{"01", "J", "112020001", "521010001", "211020001", "521010001"}, {"01", "F", "", "521010001", "211020001", ""}}},
        {"INSERT INTO IMPTIPOOPER (IDENTRSAIDOP, CDTIPOOPER, CDIMPOSTO, CDCCTBATIVTO, CDCCTBDESPTO, CDCCTBPASSTO, CDCCTBDADMTO)"
         " VALUES (?, ?, ?, ?, ?, ?, ?)",
         {{"S", "02", "01", "", "521010001", "211020001", "521010001"}, {"E", "01", "01", "112020001", "", "", ""}}},
        {"INSERT INTO IMPFILIAL (CDFILIAL, IDENTRSAIDOP, CDTIPOOPER, CDIMPOSTO, CDCONTATIVO, CDCONTDESPESA, CDCONTPASSIVO,"
         " CDCONTDESPTRIB) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         {{"0001", "S", "02", "01", "", "521010001", "211020001", "521010001"}}},
        {"INSERT INTO IMPALIQCONTAB (CDIMPOSTO, VRALIQUOTA, CDCCTBLATIV, CDCCTBLDESP, CDCCTBLPASS, CDCCTBLDADM)"
         " VALUES (?, ?, ?, ?, ?, ?)",
         {{"01", "7", "112020001", "521010001", "211020001", "521010001"},
          {"01", "12", "112020001", "521010001", "211020001", "521010001"},
          {"01", "18", "112020001", "521010001", "211020001", "521010001"}}},
        {"UPDATE ENCARGO SET CDCTBLENTREN = ?, CDCTBLSAIDEN = ? WHERE CDENCARGO = ?",
         {{"113010001", "411010001", "01"}, {"113010001", "411010001", "02"}, {"521020001", "", "04"}}},
        {"INSERT INTO TIPORETI (CDTIPORETI, NMTIPORETI, CDCONTCTBL, CDHISTPADR, IDCONTABCMV, IDCONTABILIZA) VALUES (?, ?, ?, ?, ?, ?)",
         {{"01", "Requisição para Consumo Interno", "511010003", "0006", "N", "S"},
          {"02", "Requisição para Produção", "511010002", "0006", "S", "S"},
          {"03", "Perda por Avaria", "511010003", "0007", "N", "S"},
          {"04", "Amostra Grátis", "", "", "N", "N"}}},
        {"INSERT INTO PARAMESTOQUE (NRPARAMESTOQUE, CDHISTPADRGGF, CDHISTPADRTRANSGGF, CDREFLOTECTBRET, CDREFLOTECTBPRO,"
         " CDREFLOTECTBSAI, CDREFLOTECTBIMP, CDHISTPADRETEST, CDHISTPADRETPRO, CDHISTPADSAIEST, CDHISTPADRAJIMP)"
         " VALUES ('1', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         {{"0006", "0005", "EST-RET", "EST-PRO", "EST-SAI", "EST-IMP", "0006", "0006", "0002", "0007"}}},
        {"UPDATE TIPOCTPAGAR SET CDCONTCTBL = ?, CDREFLOTECTBTP = '', IDCTBLCTPAG = ?, IDCTBTPCNTBPAG = ?, CDHISTPADR = ?,"
         " IDCTBTIPOOPERBX = ? WHERE CDTPCTPAGAR = ?",
         {{"211010001", "S", "S", "0003", "N", "000001"}, {"211020001", "S", "N", "0003", "N", "000002"},
          {"", "N", "S", "0003", "N", "000003"}, {"521020002", "S", "S", "0003", "N", "000004"},
          {"211010001", "S", "S", "0003", "S", "000005"}}},
        {"INSERT INTO TIPOCTPAGARFIL (CDFILIAL, CDTPCTPAGAR, CDCONTCTBL) VALUES (?, ?, ?)",
         {{"0001", "000001", "211010001"}, {"0001", "000002", "211020001"}, {"0001", "000005", "211010002"},
          {"0002", "000001", "211010001"}}},
        {"UPDATE TIPOCTRECEBER SET CDCONTCTBLCNC = ?, CDCONTCTBL = ?, CDCONTCTBLRENEGO = ?, CDREFLOTECTBTR = '',"
         " CDHISTPADR = ?, IDCTBLCTREC = ?, IDCTBTPCNTBREC = ?, IDCTBTIPOOPERBX = 'N' WHERE CDTPCTRECEB = ?",
         {{"111020001", "112010001", "112010002", "0004", "S", "N", "000001"},
          {"111020001", "112010001", "", "0004", "S", "N", "000002"},
          {"", "112010001", "", "0004", "N", "S", "000003"},
          {"111020001", "112010001", "", "0004", "N", "S", "000004"}}},
        {"INSERT INTO TIPOAJPAGAR (CDAJUCTPAG, DSAJUCTPAG, CDCONTCTBL, CDHISTPADR, CDREFLOTECTBTAP, IDCTBAJCTPAG) VALUES (?, ?, ?, ?, ?, ?)",
         {{"0001", "Desconto Obtido", "411020002", "0003", "", "S"}, {"0002", "Juros por Atraso", "521020001", "0010", "", "S"},
          {"0003", "Abatimento Negociado", "", "0003", "", "N"}}},
        {"INSERT INTO TIPOAJRECEBER (CDAJUCTREC, DSAJUCTREC, CDCONTCTBL, CDHISTPADR, CDREFLOTECTBTAR, IDCTBAJCTREC) VALUES (?, ?, ?, ?, ?, ?)",
         {{"0001", "Desconto Concedido", "411020001", "0004", "", "S"}, {"0002", "Juros Recebidos", "", "0004", "", "N"}}},
        {"INSERT INTO TPCREDBANC (CDTPCREDBANC, DSTPCREDBANC, CDCONTCTBL, CDHISTPADR, CDREFLOTECTBTCB) VALUES (?, ?, ?, ?, ?)",
         {{"0001", "Depósito em Dinheiro", "111010001", "0005", ""}, {"0002", "Resgate de Aplicação", "111020002", "0005", ""},
          {"0003", "Transferência Recebida", "111020001", "0005", ""}}},
        {"INSERT INTO TPDEBIBANC (CDTPDEBIBANC, DSTPDEBIBANC, CDCONTCTBL, CDHISTPADR, CDREFLOTECTBTDB) VALUES (?, ?, ?, ?, ?)",
         {{"0001", "Tarifa de Manutenção", "521020002", "0008", ""}, {"0002", "Aplicação Financeira", "111020002", "0005", ""},
          {"0003", "Transferência Enviada", "111020001", "0005", ""}}},
        {"INSERT INTO TIPOBAIXAPAG (CDTPBAIXAPAG, NMTPBAIXAPAG, IDCTBLBXPAG, CDHISTPADR, CDREFLOTECTBTBP, IDPARTIDABOLPAG) VALUES (?, ?, ?, ?, ?, ?)",
         {{"01", "Pagamento em Dinheiro", "S", "0003", "", "N"}, {"02", "Pagamento por Boleto", "S", "0003", "", "S"},
          {"03", "Compensação de Créditos", "N", "", "", "N"}}},
        {"INSERT INTO TIPOBAIXAREC (CDTPBAIXAREC, NMTPBAIXAREC, IDCTBLBXREC, CDHISTPADR, CDREFLOTECTBTBR, IDPARTIDABOLREC) VALUES (?, ?, ?, ?, ?, ?)",
         {{"01", "Recebimento em Dinheiro", "S", "0004", "", "N"}, {"02", "Recebimento por Boleto", "S", "0004", "", "S"},
          {"03", "Cartão de Crédito", "S", "0004", "", "N"}}},
        {"UPDATE FORNECEDOR SET CDCONTCTBL = ? WHERE NMRAZSOCFORN NOT IN (?, ?)",
         {{"211010001", "Maria Aparecida Souza", "Transportadora Rota Sul Ltda"}}},
        {"UPDATE CLIENTE SET CDCONTCTBL = ? WHERE NMRAZSOCCLIE <> ?", {{"112010001", "Construtora Alicerce S.A."}}},
        {"UPDATE CONTCORR SET CDREDUCONT = ?, CDCONTCTBL = ?, CDPICTCONT = ? WHERE CDBANCO = ?",
         {{"BB1", "111020001", "9999999999", "001"}, {"BR1", "111020001", "9999999999", "237"}, {"IT1", "111020001", "9999999999", "341"}}},
    };
    return list;
}

// Computes one modulo 11 check digit. Weights start at 2 on the rightmost digit, rise by one
// towards the left and go back to 2 after maxWeight. For "112223330001" with maxWeight 9 the
// products add up to 102; 102 % 11 is 3, and 11 - 3 gives the digit 8. The text must consist of
// decimal digits, as digitValue() yields -1 for other characters.
int mod11(const QString &digits, int maxWeight)
{
    int sum = 0, w = 2;
    // Runs from the right because the weights are tied to the distance from the last digit; the
    // cast to a signed int lets the loop end at -1, also for an empty text.
    for (int i = int(digits.size()) - 1; i >= 0; --i) {
        sum += digits.at(i).digitValue() * w;
        // With 9 as the limit the weights run 2 to 9 and start over, so the ninth digit from the
        // right weighs 2 again.
        w = w == maxWeight ? 2 : w + 1;
    }
    const int r = sum % 11;
    // Remainders 0 and 1 would give 11 and 10, which do not fit in one digit, so both become 0.
    return r < 2 ? 0 : 11 - r;
}

// Appends two check digits to base, which is taken by value because it grows here. For
// "112223330001" and 9 the digits are 8 and 1, giving "11222333000181".
QString withCheckDigits(QString base, int maxWeight)
{
    // The second round must see the first digit: it weighs "1122233300018", sums to 120, leaves 10
    // and so yields 1. Computing both from the original base would give the same digit twice.
    for (int i = 0; i < 2; ++i)
        base += QString::number(mod11(base, maxWeight));
    return base;
}

} // namespace

// Twelve digits become fourteen. The weights stop at 9, so they wrap around within the number.
QString cnpj(const QString &base12) { return withCheckDigits(base12, 9); }
// Nine digits become eleven. The limit 11 is reached just at the tenth digit of the second round,
// so the weights never wrap: "123456789" sums to 210, remainder 1, digit 0; then "1234567890" sums
// to 255, remainder 2, digit 9.
QString cpf(const QString &base9) { return withCheckDigits(base9, 11); }

// The inserts use fixed codes and do not look for existing rows, so the tables have to be empty
// beforehand. Reference rows go in first, then the administrator, the parameter rows and finally
// the single PARAMCTBL row.
void populate(QSqlDatabase &db, const QByteArray &adminPassword)
{
    // Hashed before the transaction begins, so that this work is not done while it is open; only
    // the hash is stored, not the password.
    const QString adminHash = auth::hashPassword(adminPassword);
    // Despite its name it runs any statement, including the UPDATEs among the parameter rows. The
    // values are bound in the order of the question marks.
    const auto insert = [&db](const char *sql, const QVariantList &values) { exec(db, QString::fromUtf8(sql), values); };
    inWriteTransaction(db, [&] {
        for (const Named &a : kAccounts) {
            const int level = levelOf(kAccountLevels, s(a.code));
            // Only accounts of the deepest level, the fifth, get "A"; those above get "S". So
            // "111010001" is stored with level 5 and "A", "11101" with level 4 and "S". Comparing
            // with the size of kAccountLevels keeps this right if the picture gains a level.
            insert("INSERT INTO CONTCTBL (CDCONTCTBL, CDNVCONTCTBL, NMCONTCTBL, IDTIPOCONT) VALUES (?, ?, ?, ?)",
                   {s(a.code), QString::number(level), s(a.name), level == int(std::size(kAccountLevels)) ? "A" : "S"});
        }
        for (const Named &h : kHistories)
            insert("INSERT INTO HISTPADR (CDHISTPADR, DSHISTPADR) VALUES (?, ?)", {s(h.code), s(h.name)});
        // Companies precede the branches, whose CDEMPRESA refers to them.
        for (const Company &c : kCompanies)
            insert("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA, NRCNPJEMPRESA) VALUES (?, ?, ?)",
                   {s(c.code), s(c.name), cnpj(s(c.cnpjBase))});
        for (const Branch &b : kBranches)
            insert("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA, NRCNPJFILIAL, IDCONTTRANSIT) VALUES (?, ?, ?, ?, 'N')",
                   {s(b.code), s(b.name), s(b.company), cnpj(s(b.cnpjBase))});
        // Any type other than 'J' is treated as an individual, so the base must then have 9
        // digits. Suppliers and customers share this rule.
        const auto number = [](const Party &p) { return p.type[0] == 'J' ? cnpj(s(p.base)) : cpf(s(p.base)); };
        for (const Party &p : kSuppliers)
            insert("INSERT INTO FORNECEDOR (NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN) VALUES (?, ?, ?)",
                   {number(p), s(p.name), s(p.type)});
        for (const Party &p : kCustomers)
            insert("INSERT INTO CLIENTE (NRINSJURCLIE, NMRAZSOCCLIE, IDTPIJURCLIE) VALUES (?, ?, ?)",
                   {number(p), s(p.name), s(p.type)});
        // Counts groups as well as items, so the numbers are consecutive over the whole list: "01"
        // becomes "0000000001" and "0100100001", the third entry, "0000000003".
        int seq = 0;
        for (const Named &p : kProducts)
            insert("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) VALUES (?, ?, ?, ?)",
                   {QStringLiteral("%1").arg(++seq, 10, 10, QLatin1Char('0')), s(p.code), s(p.name),
                    QString::number(levelOf(kProductLevels, s(p.code)))});
        // Sets only the key and the name; the accounts and flags follow from parameterRows(),
        // which expects these rows to exist.
        for (const OperType &o : kOperTypes)
            insert("INSERT INTO TIPOOPERAC (IDENTRSAIDOP, CDTIPOOPER, NMTIPOOPER) VALUES (?, ?, ?)",
                   {s(o.dir), s(o.code), s(o.name)});
        for (const Tax &t : kTaxes)
            insert("INSERT INTO IMPOSTO (CDIMPOSTO, SGIMPOSTO, NMIMPOSTO) VALUES (?, ?, ?)", {s(t.code), s(t.abbrev), s(t.name)});
        for (const Named &c : kCharges)
            insert("INSERT INTO ENCARGO (CDENCARGO, NMENCARGO) VALUES (?, ?)", {s(c.code), s(c.name)});
        for (const Named &t : kPayableTypes)
            insert("INSERT INTO TIPOCTPAGAR (CDTPCTPAGAR, DSTPCTPAGAR) VALUES (?, ?)", {s(t.code), s(t.name)});
        for (const Named &t : kReceivableTypes)
            insert("INSERT INTO TIPOCTRECEBER (CDTPCTRECEB, DSTPCTRECEB) VALUES (?, ?)", {s(t.code), s(t.name)});
        for (const BankAccount &b : kBankAccounts)
            insert("INSERT INTO CONTCORR (CDBANCO, CDAGENCIA, CDCONTCORR, DSCONTCORR) VALUES (?, ?, ?, ?)",
                   {s(b.bank), s(b.agency), s(b.account), s(b.name)});
        for (const Group &g : kGroups)
            insert("INSERT INTO GRUPOPER (CDGRUPOPER, DSGRUPOPER, IDALTERAINTCTB) VALUES (?, ?, ?)",
                   {s(g.code), s(g.name), s(g.right)});
        // Group '01' was inserted by the loop just above. IDADMIN is 'S' here, and this is the
        // only operator created.
        insert("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDGRUPOPER, IDADMIN, DSHASHSENHA) VALUES (?, ?, '01', 'S', ?)",
               {kAdminLogin, QStringLiteral("Administrador"), adminHash});
        // Has to come after the loops above: the UPDATEs and the INSERT ... SELECT statements work
        // on rows those loops created.
        for (const ParamRows &t : parameterRows())
            for (const QStringList &r : t.rows) {
                QVariantList values;
                // A null of string type is bound for an empty cell, so the column ends up without
                // a value instead of with an empty text. This covers the cells only; a '' written
                // inside a statement's SQL is left as it stands.
                for (const QString &v : r)
                    values << (v.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v));
                insert(t.sql, values);
            }
        // The global row as a company would have it after setting up the integration.
        const double start = proto::toDays(QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        // The ten question marks all take the same start value: nine stand before 'F' and one, for
        // DTINTCTBEXP, after it. The accounts are written into the statement and must exist in
        // kAccounts, for example '411010004'.
        insert("INSERT INTO PARAMCTBL (NRPARAMCTBL, CDCONTFORN, CDCONTCLIE, DTINTCTBBCO, DTINTCTBDFE, DTINTCTBDFS,"
               " DTINTCTBEST, DTINTCTBFAC, DTINTCTBFAS, DTINTCTBFIS, DTINTCTBPAG, DTINTCTBREC, IDCALCSALINT,"
               " DTINTCTBEXP, CDCONTDIFE, CDCTBLPERDPA, CDCONTDITSA, CDCONTDITEN, CDREFLOTECTBL, IDTPGERACAOCONT)"
               " VALUES ('1', '211010001', '112010001', ?, ?, ?, ?, ?, ?, ?, ?, ?, 'F', ?,"
               " '411010004', '311010001', '411020001', '411020002', ' ', 'O')",
               {start, start, start, start, start, start, start, start, start, start});
    });
}

} // namespace srv::demo

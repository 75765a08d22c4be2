// The editor's frame: tree navigation and page entry, the commands (Alterar,
// Confirmar, Cancelar, Incluir, Excluir, Verificar, Procurar), the command
// state, the tree lock and the persistence cycle. What each page and tab does
// is written as tables; pages add only their own handlers.

#include "Cli_ger02900.h"

#include "page.h"
#include "tree.h"

#include "data/methods.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/messages.h"
#include "kit/netconnection.h"
#include "kit/newdbgrid.h"
#include "kit/shell.h"
#include "protocol/catalogue.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTreeWidget>

namespace {

// ---- where a rule applies ----

// A page caption with, optionally, the tab its tab control must show ("" any).
struct Where {
    const char *page;
    const char *tab = "";
};

// The tab control of each page that has one.
struct PageTabs { const char *page; const char *tabControl; };
constexpr PageTabs kPageTabs[] = {
    {"Tipo de Operação", "pgcTipoOper"},   {"Produto", "pgcProduto"},
    {"Filial", "pgcFili"},                 {"Cliente", "pgcCliente"},
    {"Fornecedor", "pgcFornecedor"},       {"Padrão", "pgcContPadrao"},
    {"Imposto", "pgcContaContabil"},       {"Tipo de Conta a Pagar", "pgcTpContPagar"},
};

const char *tabControlOf(const QString &page)
{
    for (const PageTabs &p : kPageTabs)
        if (page == QString::fromUtf8(p.page))
            return p.tabControl;
    return nullptr;
}

// ---- arguments of the read methods ----

enum class Arg {
    ProductLevels, // number of levels of the product picture, as text
    EditText,      // the text of an edit, as it stands
    CurrentField,  // a field of the current row of a dataset
    FirstLetter,   // the first letter of a combo box's text
};
struct ArgSpec {
    Arg kind;
    const char *name = "";  // control or dataset
    const char *field = ""; // for CurrentField
};

// ---- page entry ----

enum class Entry { None, TipoOperFilter, TipoRetiAlterar, IntegracaoCommands, ImpostoTab };

struct EntryRule {
    const char *page;
    const char *showTab;   // tab shown first ("" none)
    const char *dataset;   // loaded when not open ("" none)
    const char *method;
    QList<ArgSpec> args;
    const char *captionSource; // data source of the record caption; "" clears the field; nullptr leaves it
    const char *captionField;
    const char *navigator;     // data source of the navigator; "" detaches; nullptr leaves it
    bool navigatorNeedsRows;
    Entry special;
};

const QList<EntryRule> &entryRules()
{
    static const QList<EntryRule> rules = {
        {"Fornecedor", "", "cdsFornecedor", "GetFornecedor", {}, "dtsFornecedor", "NMRAZSOCFORN", "dtsFornecedor", true, Entry::None},
        {"Cliente", "", "cdsCliente", "GetCliente", {}, "dtsCliente", "NMRAZSOCCLIE", "dtsCliente", true, Entry::None},
        {"Filial", "", "cdsFilialCtbl", "GetFilialCtbl", {}, "dtsFilialCtbl", "NMFILIAL", "dtsFilialCtbl", true, Entry::None},
        {"Produto", "tshProduto", "cdsProduto", "GetProduto", {{Arg::ProductLevels}}, "dtsProduto", "NMPRODUTO", "dtsProduto", true, Entry::None},
        {"Encargo", "", "cdsEncargo", "GetEncargo", {}, "dtsEncargo", "NMENCARGO", "dtsEncargo", false, Entry::None},
        {"Tipo de Operação", "tshTpOperPadrao", "cdsTipoOper", "GetTipoOper", {}, "dtsTipoOper", "NMTIPOOPER", "dtsTipoOper", false, Entry::TipoOperFilter},
        {"Tipo de Retirada", "", "cdsTipoReti", "GetTipoReti", {}, "dtsTipoReti", "NMTIPORETI", "dtsTipoReti", false, Entry::TipoRetiAlterar},
        {"Estoque", "", "cdsParamEstoque", "GetParamEstoque", {}, "", "", "", false, Entry::None},
        {"Padrão", "tshPadraoGer", "", "", {}, "", "", "", false, Entry::IntegracaoCommands},
        {"Integração Contábil", "", "", "", {}, "", "", "", false, Entry::IntegracaoCommands},
        {"Tipo de Conta a Pagar", "", "cdsTpConPag", "GetTpConPag", {}, "dtsTpConPag", "DSTPCTPAGAR", "dtsTpConPag", false, Entry::None},
        {"Tipo de Conta a Receber", "", "cdsTpContRec", "GetTpContRec", {}, "dtsTpContRec", "DSTPCTRECEB", "dtsTpContRec", false, Entry::None},
        {"Tipo de Ajuste de Conta a Pagar", "", "cdsTpAjustContPag", "GetTpAjustContPag", {}, "dtsTpAjustContPag", "DSAJUCTPAG", "dtsTpAjustContPag", false, Entry::None},
        {"Tipo de Ajuste de Conta a Receber", "", "cdsTpAjustContRec", "GetTpAjustContRec", {}, "dtsTpAjustContRec", "DSAJUCTREC", "dtsTpAjustContRec", false, Entry::None},
        {"Conta Corrente", "", "cdsContCorrent", "GetContCorrent", {}, "dtsContCorrent", "dsNavigator", "dtsContCorrent", false, Entry::None},
        {"Tipo de Crédito Bancário", "", "cdsTpCredBanc", "GetTpCredBanc", {}, "dtsTpCredBanc", "DSTPCREDBANC", "dtsTpCredBanc", false, Entry::None},
        {"Tipo de Débito Bancário", "", "cdsTpDebBanc", "GetTpDebBanc", {}, "dtsTpDebBanc", "DSTPDEBIBANC", "dtsTpDebBanc", false, Entry::None},
        {"Tipo de Baixa a Pagar", "", "cdsTipoBaixaPag", "GetTipoBaixaPag", {}, "dtsTipoBaixaPag", "NMTPBAIXAPAG", "dtsTipoBaixaPag", false, Entry::None},
        {"Tipo de Baixa a Receber", "", "cdsTipoBaixaRec", "GetTipoBaixaRec", {}, "dtsTipoBaixaRec", "NMTPBAIXAREC", "dtsTipoBaixaRec", false, Entry::None},
        {"Imposto", "tshPadrao", "", "", {}, nullptr, nullptr, nullptr, false, Entry::ImpostoTab},
    };
    return rules;
}

// Pages whose list can be searched from the tree (Imposto only on its first tab).
const QStringList kTreeSearchPages = {"Fornecedor", "Cliente", "Produto", "Filial", "Encargo",
                                      "Tipo de Operação", "Tipo de Retirada", "Estoque"};

// ---- Alterar ----

// ColumnOnly selects the column of the grid named in focus without focusing it.
enum class Alter { Plain, ImpAliq, ImpTipoOper, BaseAction, FieldControl, ColumnOnly };

struct AlterRule {
    Where where;
    const char *focus;  // control focused first ("" none); the grid of the column
    const char *column; // grid column selected ("" none)
    const char *dataset;
    Alter special = Alter::Plain;
};

const QList<AlterRule> &alterRules()
{
    static const QList<AlterRule> rules = {
        {{"Fornecedor"}, "dbgFornecedor", "CDCONTCTBL", "cdsFornecedor"},
        {{"Cliente"}, "dbgCliente", "CDCONTCTBL", "cdsCliente"},
        {{"Filial"}, "dbgFilial", "CDCONTCTBL", "cdsFilialCtbl"},
        {{"Produto", "tshProduto"}, "dbgProduto", "", "cdsProduto"},
        {{"Produto", "tshProdFili"}, "dbgProdFili", "", "cdsProdFili"},
        {{"Imposto", "tshPadrao"}, "dbgImposto", "CDCCTBLATIV", "cdsImposto"},
        {{"Imposto", "tshImpAliq"}, "dbgImpAliq", "CDCCTBLATIV", "cdsImpAliqContab", Alter::ImpAliq},
        {{"Imposto", "tshTipoOperac"}, "dbgImpTipoOper", "CDCCTBATIVTO", "cdsImpTipoOper", Alter::ImpTipoOper},
        {{"Imposto", "tshImpostoFil"}, "dbgImpFil", "CDCONTATIVO", "cdsImpFil", Alter::ColumnOnly},
        {{"Imposto", "tshPessJuridica"}, "dbeJRecup", "", "cdsPessJuridica"},
        {{"Imposto", "tshPessFisica"}, "dbeFRecup", "", "cdsPessFisica"},
        {{"Imposto", "tshInscJuridica"}, "dbeIRecuperar", "", "cdsInscJuridica"},
        {{"Imposto", "tshOutros"}, "dbeORecuperar", "", "cdsOutros"},
        {{"Padrão", "tshPadraoGer"}, "", "", "cdsParamCtbl"},
        {{"Padrão", "tshFilial"}, "", "", "cdsParamFilial"},
        {{"Padrão", "tshPadrEmpr"}, "", "", "cdsParamEmpresa"},
        {{"Encargo"}, "dbgEncargo", "CDCTBLENTREN", "cdsEncargo"},
        {{"Tipo de Operação", "tshTpOperProduto"}, "", "", "cdsCtbPrdTpOper"},
        {{"Tipo de Operação"}, "", "", "cdsTipoOper"},
        {{"Tipo de Retirada"}, "CDCONTCTBL", "", "cdsTipoReti", Alter::FieldControl},
        {{"Integração Contábil"}, "", "", "cdsParamCtbl", Alter::BaseAction},
        {{"Estoque"}, "dbeLoteRetiradas", "", "cdsParamEstoque"},
        {{"Tipo de Conta a Pagar", "tshTpContPag"}, "dbgTpConPag", "CDCONTCTBL", "cdsTpConPag"},
        {{"Tipo de Conta a Pagar", "tshTpConPagFil"}, "dbgTpConPagFil", "CDCONTCTBL", "cdsTpConPagFil"},
        {{"Tipo de Conta a Receber"}, "dbgTpContRec", "CDCONTCTBL", "cdsTpContRec"},
        {{"Tipo de Ajuste de Conta a Pagar"}, "dbgTpAjustContPag", "CDCONTCTBL", "cdsTpAjustContPag"},
        {{"Tipo de Ajuste de Conta a Receber"}, "dbgTpAjustContRec", "CDCONTCTBL", "cdsTpAjustContRec"},
        {{"Conta Corrente"}, "dbgContCorrent", "CDCONTCTBL", "cdsContCorrent"},
        {{"Tipo de Crédito Bancário"}, "dbgTpCredBanc", "CDCONTCTBL", "cdsTpCredBanc"},
        {{"Tipo de Débito Bancário"}, "dbgTpDebBanc", "CDCONTCTBL", "cdsTpDebBanc"},
        {{"Tipo de Baixa a Pagar"}, "dbgTipoBaixaPag", "IDCTBLBXPAG", "cdsTipoBaixaPag"},
        {{"Tipo de Baixa a Receber"}, "dbgTipoBaixaRec", "IDCTBLBXREC", "cdsTipoBaixaRec"},
    };
    return rules;
}

// ---- Confirmar ----

enum class Step {
    Post,        // post the dataset when it is editing
    PostAlways,  // post without a state test
    PageConfirm, // the page's own confirmation (its checks and posts)
    GrupOper,    // pending operator-group changes saved, then the reload
    ParamCtbl,   // every page: exit of the focused edit, then post the global record
    Counterpart, // every page: exits of the four account edits, then post
};

struct ConfirmStep {
    const char *page; // "" every page
    const char *tab;  // "" any tab
    const char *dataset;
    Step step;
    QList<const char *> exits = {}; // Counterpart: the account edits whose exits run
};

const QList<ConfirmStep> &confirmSteps()
{
    static const QList<ConfirmStep> steps = {
        {"Fornecedor", "", "cdsFornecedor", Step::Post},
        {"Cliente", "", "cdsCliente", Step::Post},
        {"Filial", "", "cdsFilialCtbl", Step::Post},
        {"Produto", "tshProduto", "cdsProduto", Step::Post},
        {"Produto", "tshProdFili", "cdsProdFili", Step::Post},
        {"Imposto", "", "cdsImposto", Step::Post},
        {"Imposto", "tshImpAliq", "cdsImpAliqContab", Step::Post},
        {"Imposto", "tshTipoOperac", "cdsImpTipoOper", Step::Post},
        {"Imposto", "tshImpostoFil", "cdsImpFil", Step::PostAlways},
        {"Encargo", "", "cdsEncargo", Step::Post},
        {"Estoque", "", "cdsParamEstoque", Step::PostAlways},
        {"Tipo de Operação", "", "cdsCtbPrdTpOper", Step::Post},
        {"Tipo de Operação", "", "cdsTipoOper", Step::Post},
        {"Tipo de Retirada", "", "cdsTipoReti", Step::Post},
        {"Padrão", "", "", Step::PageConfirm},
        {"Integração Contábil", "", "", Step::PageConfirm},
        {"Integração Contábil", "", "cdsGrupOper", Step::GrupOper},
        {"", "", "cdsParamCtbl", Step::ParamCtbl},
        {"", "", "cdsPessJuridica", Step::Counterpart, {"dbeJRecup", "dbeJSobreVendas", "dbeJRecolher", "dbeJDespTribut"}},
        {"", "", "cdsPessFisica", Step::Counterpart, {"dbeFRecup", "dbeFSobreVendas", "dbeFRecolher", "dbeFDespTribut"}},
        {"", "", "cdsInscJuridica", Step::Counterpart, {"dbeIRecuperar", "dbeISobreVendas", "dbeIRecolher", "dbeITribut"}},
        {"", "", "cdsOutros", Step::Counterpart, {"dbeORecuperar", "dbeOSobreVendas", "dbeORecolher", "dbeOTribut"}},
        {"Tipo de Conta a Pagar", "", "cdsTpConPag", Step::Post},
        {"Tipo de Conta a Pagar", "", "cdsTpConPagFil", Step::Post},
        {"Tipo de Conta a Receber", "", "cdsTpContRec", Step::Post},
        {"Tipo de Ajuste de Conta a Pagar", "", "cdsTpAjustContPag", Step::Post},
        {"Tipo de Ajuste de Conta a Receber", "", "cdsTpAjustContRec", Step::Post},
        {"Conta Corrente", "", "cdsContCorrent", Step::Post},
        {"Tipo de Crédito Bancário", "", "cdsTpCredBanc", Step::Post},
        {"Tipo de Débito Bancário", "", "cdsTpDebBanc", Step::Post},
        {"Tipo de Baixa a Pagar", "", "cdsTipoBaixaPag", Step::Post},
        {"Tipo de Baixa a Receber", "", "cdsTipoBaixaRec", Step::Post},
    };
    return steps;
}

// ---- Cancelar ----

// OrElse: the dataset when it is editing, otherwise the fallback one.
enum class Cancel { Plain, OrElse, ThenReload, ImpostoTab };

struct CancelStep {
    const char *page; // "" every page
    const char *tab;  // "" any tab
    const char *dataset;
    Cancel how = Cancel::Plain;
    const char *fallback = ""; // OrElse
};

const QList<CancelStep> &cancelSteps()
{
    static const QList<CancelStep> steps = {
        {"Fornecedor", "", "cdsFornecedor"},
        {"Cliente", "", "cdsCliente"},
        {"Filial", "", "cdsFilialCtbl"},
        {"Produto", "tshProduto", "cdsProduto"},
        {"Produto", "tshProdFili", "cdsProdFili"},
        {"Imposto", "tshImpAliq", "cdsImpAliqContab"},
        {"Imposto", "tshTipoOperac", "cdsImpTipoOper"},
        {"Imposto", "tshImpostoFil", "cdsImpFil"},
        {"Imposto", "", "cdsImposto", Cancel::ImpostoTab},
        {"Padrão", "tshFilial", "cdsParamFilial"},
        {"Padrão", "tshPadrEmpr", "cdsParamEmpresa"},
        {"Encargo", "", "cdsEncargo"},
        {"Tipo de Operação", "", "cdsCtbPrdTpOper", Cancel::OrElse, "cdsTipoOper"},
        {"Tipo de Retirada", "", "cdsTipoReti"},
        {"Integração Contábil", "", "cdsGrupOper", Cancel::ThenReload},
        {"Estoque", "", "cdsParamEstoque"},
        {"", "", "cdsParamCtbl"},
        {"", "", "cdsPessJuridica"},
        {"", "", "cdsPessFisica"},
        {"", "", "cdsInscJuridica"},
        {"", "", "cdsOutros"},
        {"Tipo de Conta a Pagar", "", "cdsTpConPag"},
        {"Tipo de Conta a Pagar", "", "cdsTpConPagFil"},
        {"Tipo de Conta a Receber", "", "cdsTpContRec"},
        {"Tipo de Ajuste de Conta a Pagar", "", "cdsTpAjustContPag"},
        {"Tipo de Ajuste de Conta a Receber", "", "cdsTpAjustContRec"},
        {"Conta Corrente", "", "cdsContCorrent"},
        {"Tipo de Crédito Bancário", "", "cdsTpCredBanc"},
        {"Tipo de Débito Bancário", "", "cdsTpDebBanc"},
        {"Tipo de Baixa a Pagar", "", "cdsTipoBaixaPag"},
        {"Tipo de Baixa a Receber", "", "cdsTipoBaixaRec"},
    };
    return steps;
}

// ---- Verificar (reload) ----

enum class Reload { Plain, ImpFilial };

struct ReloadRow {
    Where where;
    const char *needsFocus; // the focused control must be this one ("" any)
    const char *method;
    QList<ArgSpec> args;
    const char *dataset;
    Reload how = Reload::Plain;
    const char *alsoPage = ""; // a second page the row applies to (any tab)
};

const QList<ReloadRow> &reloadRows()
{
    static const QList<ReloadRow> rows = {
        {{"Cliente"}, "", "GetCliente", {}, "cdsCliente"},
        {{"Filial"}, "", "GetFilialCtbl", {}, "cdsFilialCtbl"},
        {{"Produto", "tshProduto"}, "", "GetProduto", {{Arg::ProductLevels}}, "cdsProduto"},
        {{"Fornecedor"}, "", "GetFornecedor", {}, "cdsFornecedor"},
        {{"Encargo"}, "", "GetEncargo", {}, "cdsEncargo"},
        {{"Tipo de Operação", "tshTpOperProduto"}, "", "GetCtbPrdTpOper",
         {{Arg::CurrentField, "cdsTipoOper", "IDENTRSAIDOP"}, {Arg::CurrentField, "cdsTipoOper", "CDTIPOOPER"}, {Arg::ProductLevels}},
         "cdsCtbPrdTpOper"},
        {{"Tipo de Operação", "!tshTpOperProduto"}, "", "GetTipoOper", {}, "cdsTipoOper"},
        {{"Tipo de Retirada"}, "", "GetTipoReti", {}, "cdsTipoReti"},
        {{"Estoque"}, "", "GetParamEstoque", {}, "cdsParamEstoque"},
        {{"Imposto", "tshPessJuridica"}, "", "GetPessJuridica", {{Arg::CurrentField, "cdsImposto", "CDIMPOSTO"}}, "cdsPessJuridica"},
        {{"Imposto", "tshPessFisica"}, "", "GetPessFisica", {{Arg::CurrentField, "cdsImposto", "CDIMPOSTO"}}, "cdsPessFisica"},
        {{"Imposto", "tshInscJuridica"}, "", "GetInscJuridica", {{Arg::CurrentField, "cdsImposto", "CDIMPOSTO"}}, "cdsInscJuridica"},
        {{"Imposto", "tshOutros"}, "", "GetOutros", {{Arg::CurrentField, "cdsImposto", "CDIMPOSTO"}}, "cdsOutros"},
        {{"Imposto", "tshImpAliq"}, "", "GetImpAliqContab", {{Arg::EditText, "medImposto"}}, "cdsImpAliqContab"},
        {{"Imposto", "tshImpostoFil"}, "dbgImpFil", "GetImpFilial", {}, "cdsImpFil", Reload::ImpFilial},
        {{"Imposto"}, "", "GetImposto", {}, "cdsImposto"},
        {{"Imposto"}, "", "GetImpTipoOper", {{Arg::EditText, "medCdTipoOper"}, {Arg::FirstLetter, "cbbEntSaid"}}, "cdsImpTipoOper"},
        {{"Padrão", "tshPadrEmpr"}, "", "GetParamEmpresa", {{Arg::EditText, "medCDEmpresa"}}, "cdsParamEmpresa"},
        {{"Padrão", "tshFilial"}, "", "GetParamFilial", {{Arg::EditText, "medCdFilial"}}, "cdsParamFilial"},
        {{"Produto", "tshProdFili"}, "", "GetProdFili", {{Arg::EditText, "medCdProdFilial"}}, "cdsProdFili"},
        {{"Integração Contábil"}, "", "GetGrupOper", {}, "cdsGrupOper"},
        {{"Padrão", "tshPadraoGer"}, "", "GetParamCtbl", {}, "cdsParamCtbl", Reload::Plain, "Integração Contábil"},
        {{"Tipo de Conta a Pagar", "tshTpContPag"}, "", "GetTpConPag", {}, "cdsTpConPag"},
        {{"Tipo de Conta a Pagar", "tshTpConPagFil"}, "dbgTpConPagFil", "GetTpContPagFil", {{Arg::EditText, "medCdFilialTpConPagFil"}}, "cdsTpConPagFil"},
        {{"Tipo de Conta a Receber"}, "", "GetTpContRec", {}, "cdsTpContRec"},
        {{"Tipo de Ajuste de Conta a Pagar"}, "", "GetTpAjustContPag", {}, "cdsTpAjustContPag"},
        {{"Tipo de Ajuste de Conta a Receber"}, "", "GetTpAjustContRec", {}, "cdsTpAjustContRec"},
        {{"Conta Corrente"}, "", "GetContCorrent", {}, "cdsContCorrent"},
        {{"Tipo de Crédito Bancário"}, "", "GetTpCredBanc", {}, "cdsTpCredBanc"},
        {{"Tipo de Débito Bancário"}, "", "GetTpDebBanc", {}, "cdsTpDebBanc"},
        {{"Tipo de Baixa a Pagar"}, "", "GetTipoBaixaPag", {}, "cdsTipoBaixaPag"},
        {{"Tipo de Baixa a Receber"}, "", "GetTipoBaixaRec", {}, "cdsTipoBaixaRec"},
    };
    return rows;
}

// ---- Procurar ----

struct SearchRule { Where where; const char *dataset; };

const QList<SearchRule> &searchRules()
{
    static const QList<SearchRule> rules = {
        {{"Produto", "tshProduto"}, "cdsProduto"},
        {{"Produto", "tshProdFili"}, "cdsProdFili"},
        {{"Fornecedor"}, "cdsFornecedor"},
        {{"Cliente"}, "cdsCliente"},
        {{"Filial"}, "cdsFilialCtbl"},
        {{"Imposto", "tshImpAliq"}, "cdsImpAliqContab"},
        {{"Imposto", "tshTipoOperac"}, "cdsImpTipoOper"},
        {{"Imposto"}, "cdsImposto"},
        {{"Encargo"}, "cdsEncargo"},
        {{"Tipo de Operação", "tshTpOperPadrao"}, "cdsTipoOper"},
        {{"Tipo de Operação"}, "cdsCtbPrdTpOper"},
        {{"Tipo de Retirada"}, "cdsTipoReti"},
        {{"Tipo de Conta a Pagar", "tshTpContPag"}, "cdsTpConPag"},
        {{"Tipo de Conta a Pagar", "tshTpConPagFil"}, "cdsTpConPagFil"},
        {{"Tipo de Conta a Receber"}, "cdsTpContRec"},
        {{"Tipo de Ajuste de Conta a Pagar"}, "cdsTpAjustContPag"},
        {{"Tipo de Ajuste de Conta a Receber"}, "cdsTpAjustContRec"},
        {{"Conta Corrente"}, "cdsContCorrent"},
        {{"Tipo de Crédito Bancário"}, "cdsTpCredBanc"},
        {{"Tipo de Débito Bancário"}, "cdsTpDebBanc"},
        {{"Tipo de Baixa a Pagar"}, "cdsTipoBaixaPag"},
        {{"Tipo de Baixa a Receber"}, "cdsTipoBaixaRec"},
    };
    return rules;
}

// Datasets whose rows the pages never create, and those whose rows they never delete.
const QStringList kNoInsert = {"cdsFilialCtbl", "cdsProduto", "cdsCliente", "cdsFornecedor", "cdsTpConPag",
                               "cdsProdFili", "cdsTipoReti", "cdsImposto", "cdsEncargo", "cdsImpTipoOper",
                               "cdsCtbPrdTpOper", "cdsTipoBaixaPag", "cdsTpDebBanc", "cdsTpCredBanc",
                               "cdsContCorrent", "cdsTpAjustContPag", "cdsTpContRec", "cdsTpAjustContRec",
                               "cdsTipoBaixaRec", "cdsParamEstoque", "cdsImpFil"};
const QStringList kNoDelete = {"cdsImposto", "cdsImpTipoOper", "cdsCtbPrdTpOper", "cdsEncargo"};

// Tabs of the counterpart tax accounts, where the navigation popup moves the tax list.
const QStringList kCounterpartTabs = {"tshPessJuridica", "tshPessFisica", "tshInscJuridica", "tshOutros"};

bool editing(const kit::ClientDataSet *ds) { return ds && ds->editing(); }

// The tab shown by the tab control of a page ("" for a page without one).
QString tabOf(const TfrmParamContabil &ed, const QString &page)
{
    const char *tc = tabControlOf(page);
    return tc ? ed.activeTab(QLatin1String(tc)) : QString();
}
bool hasRows(const kit::ClientDataSet *ds) { return ds && ds->active() && !ds->isEmpty(); }

} // namespace

// ---------------------------------------------------------------------------

QString TfrmParamContabil::activeTab(const QString &tabControl) const
{
    auto *tabs = findChild<kit::TPageControl *>(tabControl);
    return tabs && tabs->activePage() ? tabs->activePage()->objectName() : QString();
}

QWidget *TfrmParamContabil::control(const QString &name) const { return findChild<QWidget *>(name); }

ger02900::EditorPage *TfrmParamContabil::page(const QString &caption) const { return m_pages.value(caption); }

namespace {

// The shown page and its tab satisfy a rule's place. A tab written "!name"
// means any tab but that one.
bool matches(const TfrmParamContabil &ed, const QString &page, const char *rulePage, const char *ruleTab)
{
    if (*rulePage && page != QString::fromUtf8(rulePage))
        return false;
    if (!*ruleTab)
        return true;
    const QString tab = tabOf(ed, page);
    if (*ruleTab == '!')
        return tab != QLatin1String(ruleTab + 1);
    return tab == QLatin1String(ruleTab);
}

QWidget *focusedControl()
{
    QWidget *w = QApplication::focusWidget();
    QWidget *c = w ? kit::kitControlOf(w) : nullptr;
    return c ? c : w;
}

QVariantList argumentsFor(const TfrmParamContabil &ed, const QList<ArgSpec> &specs)
{
    QVariantList args;
    for (const ArgSpec &a : specs) {
        switch (a.kind) {
        case Arg::ProductLevels:
            args << ed.productLevels();
            break;
        case Arg::EditText: {
            QWidget *w = ed.control(QLatin1String(a.name));
            if (auto *m = qobject_cast<kit::TMaskEdit *>(w))
                args << m->text();
            else if (auto *e = qobject_cast<QLineEdit *>(w))
                args << e->text();
            else
                args << QString();
            break;
        }
        case Arg::CurrentField: {
            kit::ClientDataSet *ds = ed.cds(QLatin1String(a.name));
            args << (hasRows(ds) ? ds->fieldByName(QLatin1String(a.field))->asString() : QString());
            break;
        }
        case Arg::FirstLetter: {
            auto *c = ed.findChild<QComboBox *>(QLatin1String(a.name));
            args << (c ? c->currentText().left(1) : QString());
            break;
        }
        }
    }
    return args;
}

} // namespace

// ---------------------------------------------------------------------------
// Wiring

void TfrmParamContabil::wireFrame()
{
    for (const QString &name : m_datasetNames) {
        kit::ClientDataSet *ds = cds(name);
        if (kNoInsert.contains(name))
            ds->beforeInsert = [](kit::ClientDataSet &) { throw kit::Abort(); };
        if (kNoDelete.contains(name))
            ds->beforeDelete = [](kit::ClientDataSet &) { throw kit::Abort(); };
        if (const data::WriteMethod *w = data::writeMethodFor(name)) {
            // Operator groups are saved by Confirmar on their page, not on post.
            if (w->variant != data::SaveVariant::C || name != QLatin1String("cdsGrupOper"))
                ds->afterPost = [this](kit::ClientDataSet &x) { persist(&x); };
            if (w->afterDelete)
                ds->afterDelete = [this](kit::ClientDataSet &x) { persist(&x); };
        }
        dts(name)->onStateChange = [this, ds](kit::DataSource &) { stateChangeGeneric(ds); };
    }
    dts(QStringLiteral("cdsGrupOper"))->onStateChange = [this](kit::DataSource &) { Ativa_arvore(); };

    kit::eventsOf(treetipoMovi).onExit = [this] { treetipoMoviExit(); };
}

// ---------------------------------------------------------------------------
// Tree and page entry

void TfrmParamContabil::treetipoMoviChange(QTreeWidgetItem *node)
{
    if (!node || node->childCount() > 0)
        return; // group nodes change nothing
    if (!nbkParamContab->showPageByCaption(node->text(0), true))
        return;
    const QString p = activePageCaption();

    const bool search = kTreeSearchPages.contains(p)
        || (p == QLatin1String("Imposto") && activeTab(QStringLiteral("pgcContaContabil")) == QLatin1String("tshPadrao"));
    setEnabledWithTwin(sbtProcurar, search);

    if (p != QStringLiteral("Padrão") && p != QLatin1String("Filial")
        && activeTab(QStringLiteral("pgcContPadrao")) == QLatin1String("tshPadrEmpr"))
        Habilit(true);

    pageEntry(p, node);

    const bool cadAuto = (p == QLatin1String("Produto") && activeTab(QStringLiteral("pgcProduto")) == QLatin1String("tshProdFili"))
        || (p == QLatin1String("Tipo de Conta a Pagar")
            && activeTab(QStringLiteral("pgcTpContPagar")) == QLatin1String("tshTpConPagFil"));
    btnCadAuto->setEnabled(cadAuto);
    mnuCadAuto->setEnabled(cadAuto);
}

// Leaving the tree runs Verificar's action, as the button would: not while it
// is disabled. Starting an edit disables the tree and so moves the focus off
// it; a reload then would throw the edit away.
void TfrmParamContabil::treetipoMoviExit()
{
    if (sbtVerificar->isEnabled())
        sbtVerificarClick();
}

void TfrmParamContabil::pageEntry(const QString &caption, QTreeWidgetItem *node)
{
    for (const EntryRule &r : entryRules()) {
        if (caption != QString::fromUtf8(r.page))
            continue;
        if (*r.showTab)
            if (auto *tabs = findChild<kit::TPageControl *>(QLatin1String(tabControlOf(caption))))
                if (QWidget *t = tabs->page(QLatin1String(r.showTab)))
                    tabs->SetActivePage(t);
        kit::ClientDataSet *ds = *r.dataset ? cds(QLatin1String(r.dataset)) : nullptr;
        if (ds && !ds->active())
            loadDataset(ds, QLatin1String(r.method), argumentsFor(*this, r.args));
        switch (r.special) {
        case Entry::TipoOperFilter: {
            const bool entrada = node && node->data(0, ger02900::kStateIndexRole).toInt() == 1;
            ds->setFiltered(false);
            ds->setFilter(entrada ? QStringLiteral("IDENTRSAIDOP ='E'") : QStringLiteral("IDENTRSAIDOP ='S'"));
            ds->setFiltered(true);
            break;
        }
        case Entry::TipoRetiAlterar:
            setEnabledWithTwin(sbtAlterar, !editing(ds));
            break;
        case Entry::ImpostoTab:
            if (auto *tabs = findChild<kit::TPageControl *>(QStringLiteral("pgcContaContabil")))
                if (tabs->onChange)
                    tabs->onChange();
            break;
        default:
            break;
        }
        if (r.captionSource) {
            dbtDescricao->setDataField(QString());
            if (*r.captionSource) {
                dbtDescricao->setDataSource(findChild<kit::DataSource *>(QLatin1String(r.captionSource)));
                dbtDescricao->setDataField(QLatin1String(r.captionField));
            }
        }
        if (r.navigator) {
            dbnPadrao->setDataSource(*r.navigator ? findChild<kit::DataSource *>(QLatin1String(r.navigator)) : nullptr);
            if (r.navigatorNeedsRows)
                dbnPadrao->setEnabled(hasRows(ds));
        }
        if (r.special == Entry::IntegracaoCommands) {
            setEnabledWithTwin(sbtVerificar, !editing(cdsParamCtbl));
            ChangeButtons(editing(cdsParamCtbl), QStringLiteral("IntegCont"));
        }
        break;
    }
    if (ger02900::EditorPage *pg = page(caption))
        pg->entered();
}


// ---------------------------------------------------------------------------
// Alterar, Confirmar, Cancelar, Incluir, Excluir

void TfrmParamContabil::sbtAlterarClick()
{
    const QString p = activePageCaption();
    for (const AlterRule &r : alterRules()) {
        if (!matches(*this, p, r.where.page, r.where.tab))
            continue;
        kit::ClientDataSet *ds = cds(QLatin1String(r.dataset));
        bool focus = *r.focus;
        bool column = *r.column;
        switch (r.special) {
        case Alter::BaseAction:
            kit::TfrmPadrao::sbtAlterarClick();
            return;
        case Alter::ColumnOnly:
            focus = false;
            break;
        case Alter::ImpAliq: {
            auto *imposto = qobject_cast<QLineEdit *>(control(QStringLiteral("medImposto")));
            if (imposto && kit::EmptyString(imposto->text())) {
                imposto->setFocus();
                kit::MensErro(msgPadrao->Msg(QStringLiteral("Imp_Inf")));
            }
            break;
        }
        case Alter::ImpTipoOper: {
            QWidget *focused = focusedControl();
            auto *tipo = qobject_cast<QLineEdit *>(control(QStringLiteral("medCdTipoOper")));
            if (focused && focused->objectName() == QLatin1String(r.focus)) {
                focus = false; // the grid has the focus and takes the column
                break;
            }
            if (tipo && focused == tipo && !kit::EmptyString(tipo->text())) {
                column = false; // coming from the code: the grid takes the focus only
                break;
            }
            if (tipo)
                tipo->setFocus();
            kit::MensErro(msgPadrao->Msg(QStringLiteral("TipoOper_inf")));
        }
        case Alter::FieldControl: {
            // The page's data-aware control of that field.
            QWidget *pageWidget = nbkParamContab->currentWidget();
            for (auto *e : pageWidget->findChildren<kit::TDBEdit *>())
                if (e->dataField() == QLatin1String(r.focus)) {
                    e->setFocus();
                    break;
                }
            ds->edit();
            return;
        }
        case Alter::Plain:
            break;
        }
        if (focus)
            if (QWidget *w = control(QLatin1String(r.focus)))
                w->setFocus();
        if (column)
            if (auto *grid = findChild<kit::TNewDBGrid *>(QLatin1String(r.focus)))
                if (int col = kit::IndiceCol(grid, QLatin1String(r.column)); col >= 0)
                    grid->setSelectedIndex(col);
        ds->edit();
        return;
    }
}

namespace {

// Runs the exit handler of the focused kit control (its validation).
void runFocusedExit()
{
    if (QWidget *w = focusedControl())
        if (auto *ev = dynamic_cast<kit::ControlEvents *>(w))
            ev->doExit();
}

} // namespace

void TfrmParamContabil::sbtConfirmarClick()
{
    const QString p = activePageCaption();
    for (const ConfirmStep &s : confirmSteps()) {
        if (!matches(*this, p, s.page, s.tab))
            continue;
        kit::ClientDataSet *ds = *s.dataset ? cds(QLatin1String(s.dataset)) : nullptr;
        switch (s.step) {
        case Step::Post:
            if (editing(ds))
                ds->post();
            break;
        case Step::PostAlways:
            if (ds && ds->active())
                ds->post();
            break;
        case Step::PageConfirm:
            if (ger02900::EditorPage *pg = page(p))
                pg->confirm();
            break;
        case Step::GrupOper:
            if (ds->active() && ds->changeCount() > 0) {
                if (editing(ds))
                    ds->post();
                persist(ds);
                sbtVerificarClick();
            }
            break;
        case Step::ParamCtbl:
            if (editing(ds)) {
                runFocusedExit();
                ds->post();
            }
            break;
        case Step::Counterpart:
            if (editing(ds)) {
                for (const char *name : s.exits)
                    if (auto *ev = dynamic_cast<kit::ControlEvents *>(control(QLatin1String(name))))
                        ev->doExit();
                ds->post();
            }
            break;
        }
    }
}

void TfrmParamContabil::sbtCancelarClick()
{
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Canc"), kit::MsgType::Confirmation, kit::mbYes | kit::mbNo)
        != kit::mbYes)
        return;
    const QString p = activePageCaption();
    for (const CancelStep &s : cancelSteps()) {
        if (!matches(*this, p, s.page, s.tab))
            continue;
        kit::ClientDataSet *ds = cds(QLatin1String(s.dataset));
        switch (s.how) {
        case Cancel::Plain:
            ds->cancel();
            break;
        case Cancel::OrElse: // decided before either is cancelled
            (editing(ds) ? ds : cds(QLatin1String(s.fallback)))->cancel();
            break;
        case Cancel::ImpostoTab: { // the tax list itself only on the tabs without their own dataset
            static const QStringList own = {"tshImpAliq", "tshTipoOperac", "tshImpostoFil"};
            if (!own.contains(activeTab(QStringLiteral("pgcContaContabil"))))
                ds->cancel();
            break;
        }
        case Cancel::ThenReload:
            ds->cancelUpdates();
            sbtVerificarClick();
            break;
        }
    }
}

void TfrmParamContabil::sbtIncluirClick()
{
    if (activeTab(QStringLiteral("pgcContaContabil")) == QLatin1String("tshImpAliq")) {
        auto *grid = findChild<kit::TNewDBGrid *>(QStringLiteral("dbgImpAliq"));
        if (grid) {
            grid->setFocus();
            if (int col = kit::IndiceCol(grid, QStringLiteral("VRALIQUOTA")); col >= 0)
                grid->setSelectedIndex(col);
        }
        cds(QStringLiteral("cdsImpAliqContab"))->insert();
        return;
    }
    kit::TfrmPadrao::sbtIncluirClick();
}

void TfrmParamContabil::sbtExcluirClick()
{
    if (activeTab(QStringLiteral("pgcContaContabil")) == QLatin1String("tshImpAliq"))
        cds(QStringLiteral("cdsImpAliqContab"))->deleteRecord();
    else
        kit::TfrmPadrao::sbtExcluirClick();
    sbtVerificarClick();
    kit::DataSource *aliq = dts(QStringLiteral("cdsImpAliqContab"));
    if (aliq->onStateChange)
        aliq->onStateChange(*aliq);
}

// ---------------------------------------------------------------------------
// Command state and tree lock

void TfrmParamContabil::ChangeButtons(bool editingNow, const QString &)
{
    const QString p = activePageCaption();
    const QString tab = tabOf(*this, p);
    mnuCancelar->setEnabled(editingNow);
    mnuConfirmar->setEnabled(editingNow);
    const bool emptyProdFili = p == QLatin1String("Produto") && tab == QLatin1String("tshProdFili")
        && !hasRows(cds(QStringLiteral("cdsProdFili")));
    mnuAlterar->setEnabled(!emptyProdFili && !editingNow);

    static const QStringList searchable = {"Fornecedor", "Cliente", "Filial", "Produto", "Encargo", "Tipo de Retirada"};
    bool search = false;
    if (!editingNow) {
        search = searchable.contains(p)
            || (p == QLatin1String("Imposto")
                && (tab == QLatin1String("tshPadrao")
                    || (tab == QLatin1String("tshImpAliq") && hasRows(cds(QStringLiteral("cdsImpAliqContab"))))
                    || (tab == QLatin1String("tshTipoOperac") && hasRows(cds(QStringLiteral("cdsImpTipoOper"))))))
            || (p == QStringLiteral("Tipo de Operação")
                && (tab == QLatin1String("tshTpOperPadrao")
                    || (tab == QLatin1String("tshTpOperProduto") && hasRows(cds(QStringLiteral("cdsCtbPrdTpOper"))))));
    }
    sbtProcurar->setEnabled(search);
    sbtVerificar->setEnabled(!editingNow);
    sbtCancelar->setEnabled(mnuCancelar->isEnabled());
    sbtConfirmar->setEnabled(mnuConfirmar->isEnabled());
    sbtAlterar->setEnabled(mnuAlterar->isEnabled());
    mnuProcurar->setEnabled(sbtProcurar->isEnabled());
    mnuVerificar->setEnabled(sbtVerificar->isEnabled());

    const bool cadAuto = (p == QLatin1String("Produto") && tab == QLatin1String("tshProdFili"))
        || (p == QLatin1String("Tipo de Conta a Pagar") && tab == QLatin1String("tshTpConPagFil") && sbtVerificar->isEnabled());
    btnCadAuto->setEnabled(cadAuto);
    mnuCadAuto->setEnabled(cadAuto);
    repaint();
}

void TfrmParamContabil::Habilit(bool value)
{
    const QString p = activePageCaption();
    const QString tab = tabOf(*this, p);
    const bool prodFiliRows = hasRows(cds(QStringLiteral("cdsProdFili")));
    sbtAlterar->setEnabled(value && prodFiliRows);
    sbtVerificar->setEnabled(value && prodFiliRows);
    static const QStringList searchable = {"Fornecedor", "Cliente", "Filial", "Encargo", "Tipo de Retirada"};
    const bool search = value
        && (searchable.contains(p)
            || (p == QLatin1String("Produto") && (tab == QLatin1String("tshProduto") || (tab == QLatin1String("tshProdFili") && prodFiliRows)))
            || (p == QLatin1String("Imposto") && tab == QLatin1String("tshPadrao"))
            || (p == QStringLiteral("Tipo de Operação")
                && (tab == QLatin1String("tshTpOperPadrao") || tab == QLatin1String("tshTpOperProduto"))));
    sbtProcurar->setEnabled(search);
    mnuAlterar->setEnabled(sbtAlterar->isEnabled());
    mnuVerificar->setEnabled(sbtVerificar->isEnabled());
    mnuProcurar->setEnabled(sbtProcurar->isEnabled());
}

void TfrmParamContabil::Ativa_arvore()
{
    bool anyEditing = false;
    for (const QString &name : proto::catalogue::parameterDatasets())
        anyEditing = anyEditing || editing(cds(name));
    treetipoMovi->setEnabled(!anyEditing);
}

void TfrmParamContabil::stateChangeGeneric(kit::ClientDataSet *x, kit::TNewDBGrid *grid, const QStringList &buttonFields)
{
    const bool ed = editing(x);
    setEnabledWithTwin(sbtVerificar, !ed);
    setEnabledWithTwin(sbtProcurar, !ed);
    ChangeButtons(ed, x->objectName().mid(3));
    dbnPadrao->setEnabled(x->state() == kit::DataSetState::Browse);
    if (grid)
        for (const QString &f : buttonFields)
            if (int col = kit::IndiceCol(grid, f); col >= 0)
                grid->setColumnButton(col, ed);
    Ativa_arvore();
}

// ---------------------------------------------------------------------------
// Persistence

void TfrmParamContabil::persist(kit::ClientDataSet *x)
{
    const data::WriteMethod *w = data::writeMethodFor(x->objectName());
    if (!w || x->changeCount() == 0)
        return;
    const bool withText = w->variant != data::SaveVariant::C;
    try {
        kit::ActiveShowAvi(kit::shell().mainForm(), 1, withText ? msgPadrao->Msg(QStringLiteral("Atual_Oper")) : QString());
        QVariantList args{QVariant::fromValue(x->delta())};
        kit::CheckResultServ(netParamContabil->call(w->method, args), true, 0);
        kit::DeactiveShowAvi();
        if (w->variant != data::SaveVariant::C || x->logChanges())
            x->mergeChangeLog();
        if (!w->cacheTable.isEmpty())
            kit::AtualizaLocalCache({w->cacheTable});
    } catch (...) {
        kit::DeactiveShowAvi();
        if (w->variant != data::SaveVariant::A)
            x->cancelUpdates();
        throw;
    }
}

// ---------------------------------------------------------------------------
// Verificar and Procurar

void TfrmParamContabil::sbtVerificarClick()
{
    const QString p = activePageCaption();
    for (const ReloadRow &r : reloadRows()) {
        const bool here = matches(*this, p, r.where.page, r.where.tab)
            || (*r.alsoPage && p == QString::fromUtf8(r.alsoPage));
        if (!here)
            continue;
        if (*r.needsFocus) {
            QWidget *f = focusedControl();
            if (!f || f->objectName() != QLatin1String(r.needsFocus))
                continue;
        }
        QVariantList args = argumentsFor(*this, r.args);
        if (r.how == Reload::ImpFilial) {
            // Branch, direction (by reference) and operation type of the tax accounts by branch.
            const QString indicator = cbbEntrSaid->currentIndex() == 0 ? QStringLiteral("E") : QStringLiteral("S");
            auto *branch = qobject_cast<QLineEdit *>(control(QStringLiteral("medImpCdFil")));
            auto *tipo = qobject_cast<QLineEdit *>(control(QStringLiteral("medTipoOper")));
            const QString branchText = argumentsFor(*this, {{Arg::EditText, "medImpCdFil"}}).value(0).toString();
            const QString tipoText = argumentsFor(*this, {{Arg::EditText, "medTipoOper"}}).value(0).toString();
            if (kit::EmptyString(branchText)) {
                if (branch)
                    branch->setFocus();
                kit::MensErro(msgPadrao->Msg(QStringLiteral("FIL_DEV")));
            }
            if (kit::EmptyString(tipoText)) {
                if (tipo)
                    tipo->setFocus();
                kit::MensErro(msgPadrao->Msg(QStringLiteral("TIPO_DEV")));
            }
            args = {branchText, indicator, tipoText};
        }
        loadDataset(cds(QLatin1String(r.dataset)), QLatin1String(r.method), args);
    }
}

void TfrmParamContabil::sbtProcurarClick()
{
    const QString p = activePageCaption();
    for (const SearchRule &r : searchRules())
        if (matches(*this, p, r.where.page, r.where.tab)) {
            kit::Procura(cds(QLatin1String(r.dataset)));
            return;
        }
}

// ---------------------------------------------------------------------------
// Navigation popup and the hidden view commands

void TfrmParamContabil::navigate(int move)
{
    auto step = [move](kit::ClientDataSet *ds) {
        if (!ds || !ds->active())
            return;
        switch (move) {
        case 0: ds->first(); break;
        case 1: ds->prior(); break;
        case 2: ds->next(); break;
        default: ds->last(); break;
        }
    };
    if (activePageCaption() == QLatin1String("Imposto")
        && kCounterpartTabs.contains(activeTab(QStringLiteral("pgcContaContabil"))))
        step(cds(QStringLiteral("cdsImposto")));
    if (auto *grid = qobject_cast<kit::TNewDBGrid *>(focusedControl()))
        if (grid->dataSource())
            step(grid->dataSource()->dataSet());
}

void TfrmParamContabil::Primeiro1Click() { navigate(0); }
void TfrmParamContabil::Anterior1Click() { navigate(1); }
void TfrmParamContabil::Proximo1Click() { navigate(2); }
void TfrmParamContabil::Ultimo1Click() { navigate(3); }

namespace {

// A pending company or branch code is completed before the view changes.
void completeKeyEntry()
{
    QWidget *f = focusedControl();
    if (f && (f->objectName() == QLatin1String("medCdFilial") || f->objectName() == QLatin1String("medCDEmpresa")))
        runFocusedExit();
}

} // namespace

void TfrmParamContabil::mnuFolhaDadosClick()
{
    completeKeyEntry();
    if (sbtConfirmar->isEnabled())
        sbtConfirmarClick();
    pgcPadrao->SetActivePage(tshFolhaDados);
}

void TfrmParamContabil::mnuFormularioClick()
{
    completeKeyEntry();
    if (sbtConfirmar->isEnabled())
        sbtConfirmarClick();
    pgcPadrao->SetActivePage(tshFormulario);
}

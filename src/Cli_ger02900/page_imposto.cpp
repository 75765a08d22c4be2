#include "page_imposto.h"

#include "pages.h"

#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

#include <QComboBox>
#include <QFormLayout>

namespace ger02900 {

namespace {

// A counterpart tab: its dataset, the edit Alterar focuses and the four
// account edits whose exits Confirmar runs before the post.
struct Counterpart {
    const char *tab;
    const char *dataset;
    const char *firstEdit; // focused by Alterar
    const char *exits[4];
};
constexpr Counterpart kCounterparts[] = {
    {"tshPessJuridica", "cdsPessJuridica", "dbeJRecup", {"dbeJRecup", "dbeJSobreVendas", "dbeJRecolher", "dbeJDespTribut"}},
    {"tshPessFisica", "cdsPessFisica", "dbeFRecup", {"dbeFRecup", "dbeFSobreVendas", "dbeFRecolher", "dbeFDespTribut"}},
    {"tshInscJuridica", "cdsInscJuridica", "dbeIRecuperar", {"dbeIRecuperar", "dbeISobreVendas", "dbeIRecolher", "dbeITribut"}},
    {"tshOutros", "cdsOutros", "dbeORecuperar", {"dbeORecuperar", "dbeOSobreVendas", "dbeORecolher", "dbeOTribut"}},
};

const QString kTabs = QStringLiteral("pgcContaContabil");

} // namespace

TPageImposto::TPageImposto(EditorContext &editor) : EditorPage(editor, QStringLiteral("Imposto")) {}

void TPageImposto::build(QWidget *page)
{
    kit::TPageControl *tabs = buildTabs(page, kTabs, caption(),
                                        {{"tshPadrao", "Padrão"},
                                         {"tshPessJuridica", "Pessoa Jurídica"},
                                         {"tshPessFisica", "Pessoa Física"},
                                         {"tshInscJuridica", "Inscrição Jurídica"},
                                         {"tshOutros", "Outros"},
                                         {"tshTipoOperac", "Tipo de Operação"},
                                         {"tshImpostoFil", "Filial"},
                                         {"tshImpAliq", "Imposto por Alíquota"}});
    auto *tipoOperac = new QFormLayout(tabs->page(QStringLiteral("tshTipoOperac")));
    cbbEntSaid = new QComboBox(tabs);
    cbbEntSaid->setObjectName(QStringLiteral("cbbEntSaid"));
    cbbEntSaid->setAccessibleName(QStringLiteral("Entrada/Saída do tipo de operação"));
    medCdTipoOper = new kit::TMaskEdit(tabs);
    medCdTipoOper->setObjectName(QStringLiteral("medCdTipoOper"));
    medCdTipoOper->setAccessibleName(QStringLiteral("Tipo de Operação"));
    tipoOperac->addRow(QStringLiteral("Entrada/Saída"), cbbEntSaid);
    tipoOperac->addRow(QStringLiteral("Tipo de Operação"), medCdTipoOper);

    auto *filial = new QFormLayout(tabs->page(QStringLiteral("tshImpostoFil")));
    cbbEntrSaid = new QComboBox(tabs);
    cbbEntrSaid->setObjectName(QStringLiteral("cbbEntrSaid"));
    cbbEntrSaid->setAccessibleName(QStringLiteral("Entrada/Saída"));
    filial->addRow(QStringLiteral("Entrada/Saída"), cbbEntrSaid);
    for (QComboBox *c : {cbbEntSaid, cbbEntrSaid})
        c->addItems({QStringLiteral("Entrada"), QStringLiteral("Saída")});

    auto *aliq = new QFormLayout(tabs->page(QStringLiteral("tshImpAliq")));
    medImposto = new kit::TMaskEdit(tabs);
    medImposto->setObjectName(QStringLiteral("medImposto"));
    medImposto->setAccessibleName(QStringLiteral("Imposto"));
    aliq->addRow(QStringLiteral("Imposto"), medImposto);
}

PageRules TPageImposto::rules() const
{
    // Every reload ends with the catalogue and the accounts of the operation
    // type on screen; a counterpart tab reads its tax's accounts before that.
    const QList<ReloadRow> tail = {
        {.load = {"cdsImposto"}},
        {.load = {"cdsImpTipoOper", {{Arg::EditText, "medCdTipoOper"}, {Arg::FirstLetter, "cbbEntSaid"}}}},
    };
    const PostStep imposto{"cdsImposto"};
    QList<TabRules> tabs = {
        {.tab = "tshPadrao",
         .alter = AlterRule{"cdsImposto"},
         .confirm = {imposto},
         .cancel = {{"cdsImposto"}},
         .reload = tail,
         .search = "cdsImposto",
         .searchOnEntry = always(),
         .searchWhenIdle = always(),
         .searchByHabilit = always()},
        {.tab = "tshTipoOperac",
         .alter = AlterRule{"cdsImpTipoOper"},
         .confirm = {imposto, {"cdsImpTipoOper"}},
         .cancel = {{"cdsImpTipoOper"}},
         .reload = tail,
         .search = "cdsImpTipoOper",
         .searchWhenIdle = withRows("cdsImpTipoOper")},
        {.tab = "tshImpostoFil",
         .alter = AlterRule{"cdsImpFil"},
         .confirm = {imposto, {.dataset = "cdsImpFil", .always = true}},
         .cancel = {{"cdsImpFil"}},
         .reload = tail,
         .search = "cdsImposto"},
        {.tab = "tshImpAliq",
         .alter = AlterRule{"cdsImpAliqContab"},
         .confirm = {imposto, {"cdsImpAliqContab"}},
         .cancel = {{"cdsImpAliqContab"}},
         .reload = QList<ReloadRow>{{.load = {"cdsImpAliqContab", {{Arg::EditText, "medImposto"}}}}} + tail,
         .search = "cdsImpAliqContab",
         .searchWhenIdle = withRows("cdsImpAliqContab")},
    };
    for (const Counterpart &c : kCounterparts)
        tabs << TabRules{.tab = c.tab,
                         .alter = AlterRule{.dataset = c.dataset},
                         .confirm = {imposto},
                         .cancel = {{"cdsImposto"}},
                         .reload = QList<ReloadRow>{{.load = {c.dataset, {{Arg::CurrentField, "cdsImposto", "CDIMPOSTO"}}}}}
                             + tail,
                         .search = "cdsImposto"};
    QStringList datasets = {"cdsImposto", "cdsImpTipoOper", "cdsImpFil", "cdsImpAliqContab"};
    for (const Counterpart &c : kCounterparts)
        datasets << c.dataset;
    return {
        .entry = {.showTab = "tshPadrao"},
        .keeps = SharedRecords::Counterparts,
        .tabControl = kTabs,
        .tabs = tabs,
        .datasets = datasets,
    };
}

void TPageImposto::started()
{
    cbbEntSaid->setCurrentIndex(0);
    cbbEntrSaid->setCurrentIndex(0);
}

void TPageImposto::entered(QTreeWidgetItem *)
{
    if (kit::TPageControl *tabs = tabControl(); tabs && tabs->onChange)
        tabs->onChange();
}

bool TPageImposto::alterar()
{
    const QString tab = shownTab();
    if (tab == QLatin1String("tshImpAliq")) {
        if (kit::EmptyString(medImposto->text())) {
            medImposto->setFocus();
            kit::MensErro(ed.messages().Msg(QStringLiteral("Imp_Inf")));
        }
        if (auto *grid = qobject_cast<kit::TNewDBGrid *>(ed.control(QStringLiteral("dbgImpAliq")))) {
            grid->setFocus();
            grid->setSelectedIndex(kit::IndiceCol(grid, QStringLiteral("CDCCTBLATIV")));
        }
        ed.cds(QStringLiteral("cdsImpAliqContab"))->edit();
        return true;
    }
    if (tab == QLatin1String("tshTipoOperac")) {
        QWidget *focused = focusedControl();
        auto *grid = qobject_cast<kit::TNewDBGrid *>(ed.control(QStringLiteral("dbgImpTipoOper")));
        if (grid && focused == grid) {
            grid->setSelectedIndex(kit::IndiceCol(grid, QStringLiteral("CDCCTBATIVTO")));
        } else if (focused == medCdTipoOper && !kit::EmptyString(medCdTipoOper->text())) {
            if (grid)
                grid->setFocus(); // coming from the code: the grid takes the focus only
        } else {
            medCdTipoOper->setFocus();
            kit::MensErro(ed.messages().Msg(QStringLiteral("TipoOper_inf")));
        }
        ed.cds(QStringLiteral("cdsImpTipoOper"))->edit();
        return true;
    }
    for (const Counterpart &c : kCounterparts)
        if (tab == QLatin1String(c.tab)) {
            if (QWidget *first = ed.control(QLatin1String(c.firstEdit)))
                first->setFocus();
            ed.cds(QLatin1String(c.dataset))->edit();
            return true;
        }
    return false;
}

// Whatever page is shown: each counterpart record being edited has its four
// account edits checked, then is posted.
void TPageImposto::confirmShared()
{
    for (const Counterpart &c : kCounterparts) {
        kit::ClientDataSet *ds = ed.cds(QLatin1String(c.dataset));
        if (!ds->editing())
            continue;
        for (const char *name : c.exits)
            if (auto *ev = dynamic_cast<kit::ControlEvents *>(ed.control(QLatin1String(name))))
                ev->doExit();
        ds->post();
    }
}

void TPageImposto::cancelShared()
{
    for (const Counterpart &c : kCounterparts)
        ed.cds(QLatin1String(c.dataset))->cancel();
}

bool TPageImposto::rateTabShown() const { return shownTab() == QLatin1String("tshImpAliq"); }

bool TPageImposto::insertRow()
{
    if (!rateTabShown())
        return false;
    if (auto *grid = qobject_cast<kit::TNewDBGrid *>(ed.control(QStringLiteral("dbgImpAliq")))) {
        grid->setFocus();
        if (int col = kit::IndiceCol(grid, QStringLiteral("VRALIQUOTA")); col >= 0)
            grid->setSelectedIndex(col);
    }
    ed.cds(QStringLiteral("cdsImpAliqContab"))->insert();
    return true;
}

bool TPageImposto::deleteRow()
{
    if (!rateTabShown())
        return false;
    ed.cds(QStringLiteral("cdsImpAliqContab"))->deleteRecord();
    return true;
}

void TPageImposto::deleted()
{
    kit::DataSource *aliq = ed.dts(QStringLiteral("cdsImpAliqContab"));
    if (aliq->onStateChange)
        aliq->onStateChange(*aliq);
}

void TPageImposto::navigate(NavigateMove move)
{
    const QString tab = shownTab();
    bool counterpart = false;
    for (const Counterpart &c : kCounterparts)
        counterpart = counterpart || tab == QLatin1String(c.tab);
    kit::ClientDataSet *ds = ed.cds(QStringLiteral("cdsImposto"));
    if (!counterpart || !ds->active())
        return;
    switch (move) {
    case NavigateMove::First: ds->first(); break;
    case NavigateMove::Prior: ds->prior(); break;
    case NavigateMove::Next: ds->next(); break;
    case NavigateMove::Last: ds->last(); break;
    }
}

EditorPage *makePageImposto(EditorContext &editor, const QString &) { return new TPageImposto(editor); }

} // namespace ger02900

#include "page_estoque.h"


#include "data/lookups.h"
#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/messages.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

struct LoteDef {
    const char *label;
    const char *edit;
    const char *field;
};

const LoteDef kLotes[] = {
    {"Retiradas", "dbeLoteRetiradas", "CDREFLOTECTBRET"},
    {"Retiradas para Produção", "dbeLoteRetiradasProd", "CDREFLOTECTBPRO"},
    {"Saídas", "dbeLoteSaidas", "CDREFLOTECTBSAI"},
    {"Ajustes e Implantações", "dbeLoteImplAjus", "CDREFLOTECTBIMP"},
};

struct HistDef {
    const char *label;
    const char *code, *codeField;
    const char *button;
    const char *name, *nameField;
    bool alwaysChecked; // on every post; else when it changed since it was read
};

// Position is the row number the history handlers use: entry 1 pairs button btnHistPadrRetProd
// with fields CDHISTPADRETPRO and DSHISTPADRETPRO. buildHistories must append its widgets in this
// order.
const HistDef kHistories[] = {
    {"Retiradas", "dbeCDHistPadrRetiradas", "CDHISTPADRETEST", "btnHistPadrRetiradas", "dbeNMHistPadrRetiradas",
     "DSHISTPADRETEST", true},
    {"Retiradas para Produção", "dbeCDHistPadrRetiradasProd", "CDHISTPADRETPRO", "btnHistPadrRetProd",
     "dbeNMHistPadrRetiradasProd", "DSHISTPADRETPRO", true},
    {"Saídas", "dbeCDHistPadrSaidas", "CDHISTPADSAIEST", "btnHistPadrSaidas", "dbeNMHistPadrSaidas",
     "DSHISTPADSAIEST", true},
    {"Ajustes e Implantações", "dbeCDHistPadrImplAjus", "CDHISTPADRAJIMP", "btnHistPadrAjuImpl",
     "dbeNMHistPadrImplAjus", "DSHISTPADRAJIMP", true},
    {"Rateio GGF", "dbeCdHistGGF", "CDHISTPADRGGF", "BtnHistRatGGF", "dbeNmHistRatGGF", "DSHISTPADRAGGF", false},
    {"Transf.GGF", "dbeCdHistTransfGGF", "CDHISTPADRTRANSGGF", "BtnHistTransfGGF", "dbeNmTransfGGF",
     "DSHISTPADRATRANSFGGF", false},
};
constexpr int kHistoryCount = int(std::size(kHistories));

// The labels hold accented letters, so the table strings are read as UTF-8 and not as Latin-1.
QString u(const char *s) { return QString::fromUtf8(s); }

QGroupBox *boldGroup(const QString &title, const QString &objectName, QWidget *parent)
{
    // Child widgets inherit the box's font, which is why the builders pass labels and edits
    // through normalWeight.
    auto *g = new QGroupBox(title, parent);
    g->setObjectName(objectName);
    QFont bold = g->font();
    bold.setBold(true);
    g->setFont(bold);
    return g;
}

// The controls inside a bold group keep the normal weight.
void normalWeight(QWidget *w)
{
    QFont f = w->font();
    f.setBold(false);
    w->setFont(f);
}

} // namespace

TPageEstoque::TPageEstoque(EditorContext &editor)
    : EditorPage(editor, QStringLiteral("Estoque")), cdsParamEstoque(editor.cds(QStringLiteral("cdsParamEstoque"))),
      dtsParamEstoque(editor.dts(QStringLiteral("cdsParamEstoque")))
{
}

void TPageEstoque::build(QWidget *page)
{
    pgcEstoque = buildTabs(page, QStringLiteral("pgcEstoque"), caption(), {{QStringLiteral("tshEstoque"), caption()}});
    tshEstoque = pgcEstoque->page(QStringLiteral("tshEstoque"));
    auto *layout = new QVBoxLayout(tshEstoque);
    // Both boxes must exist before buildLotes and buildHistories, which use them as parents.
    gpbEstoque = boldGroup(QStringLiteral("Código do Lote"), QStringLiteral("gpbEstoque"), tshEstoque);
    gpbHistPadr = boldGroup(QStringLiteral("Histórico Padrão"), QStringLiteral("gpbHistPadr"), tshEstoque);
    layout->addWidget(gpbEstoque);
    layout->addWidget(gpbHistPadr);
    layout->addStretch(1);
    buildLotes();
    buildHistories();
}

void TPageEstoque::buildLotes()
{
    auto *grid = new QGridLayout(gpbEstoque);
    for (const LoteDef &l : kLotes) {
        // Read before the row's widgets are added, so both land on a fresh row below the earlier
        // ones.
        const int r = grid->rowCount();
        auto *lbl = new QLabel(u(l.label), gpbEstoque);
        auto *edit = new kit::TDBEdit(gpbEstoque);
        edit->setObjectName(u(l.edit));
        edit->setDataSource(dtsParamEstoque);
        edit->setDataField(u(l.field));
        edit->setMaximumWidth(180);
        edit->setAccessibleName(QStringLiteral("Código do lote: ") + u(l.label));
        lbl->setBuddy(edit);
        normalWeight(lbl);
        normalWeight(edit);
        grid->addWidget(lbl, r, 0);
        grid->addWidget(edit, r, 1);
        m_lotes << edit;
    }
    // Column 2 holds no widget and takes the spare width, which keeps the edits next to their
    // labels.
    grid->setColumnStretch(2, 1);
}

void TPageEstoque::buildHistories()
{
    auto *grid = new QGridLayout(gpbHistPadr);
    for (const HistDef &h : kHistories) {
        const int r = grid->rowCount();
        const QString label = u(h.label);
        auto *lbl = new QLabel(label, gpbHistPadr);
        auto *code = new kit::TDBEdit(gpbHistPadr);
        code->setObjectName(u(h.code));
        code->setDataSource(dtsParamEstoque);
        code->setDataField(u(h.codeField));
        code->setMaximumWidth(80);
        code->setAccessibleName(QStringLiteral("Histórico padrão: ") + label);
        lbl->setBuddy(code);
        auto *btn = new kit::TBtnPesquisa(gpbHistPadr);
        btn->setObjectName(u(h.button));
        btn->setToolTip(QStringLiteral("Pesquisar"));
        btn->setAccessibleName(QStringLiteral("Pesquisar histórico: ") + label);
        btn->Title = ed.messages().Msg(QStringLiteral("Hist"));
        btn->EmptyError = ed.messages().Msg(QStringLiteral("HISTORICO_N_CAD"));
        btn->setDataSource(ed.sharedLookups().dtsHistPadr);
        btn->FieldCodigo = QStringLiteral("CDHISTPADR");
        btn->FieldNome = QStringLiteral("DSHISTPADR");
        btn->setAssociate(code);
        auto *name = new kit::TDBEdit(gpbHistPadr);
        name->setObjectName(u(h.name));
        name->setDataSource(dtsParamEstoque);
        name->setDataField(u(h.nameField));
        name->setEnabled(false);
        name->setAccessibleName(QStringLiteral("Descrição do histórico: ") + label);
        for (QWidget *w : {static_cast<QWidget *>(lbl), static_cast<QWidget *>(code), static_cast<QWidget *>(name)})
            normalWeight(w);
        grid->addWidget(lbl, r, 0);
        grid->addWidget(code, r, 1);
        grid->addWidget(btn, r, 2);
        grid->addWidget(name, r, 3);
        m_codes << code;
        m_buttons << btn;
        m_names << name;
    }
    grid->setColumnStretch(3, 1);
}

PageRules TPageEstoque::rules() const
{
    return {
        // One record: nothing to name in the caption, nothing to navigate.
        .entry = {.load = Load{"cdsParamEstoque"}, .caption = Caption{}, .navigator = QString()},
        .tabControl = "pgcEstoque",
        .tabs = {{
            .alter = AlterRule{.dataset = "cdsParamEstoque", .focus = "dbeLoteRetiradas"},
            .confirm = {{.dataset = "cdsParamEstoque", .always = true}},
            .cancel = {{"cdsParamEstoque"}},
            .reload = {{.load = {"cdsParamEstoque"}}},
            .searchWhen = always(),
        }},
        .datasets = {"cdsParamEstoque"},
    };
}

void TPageEstoque::wire()
{
    // The index is captured by value, so each handler keeps its own row after the loop ends.
    for (int i = 0; i < kHistoryCount; ++i) {
        m_codes[i]->onChange = [this, i] { histChange(i); };
        m_codes[i]->onExit = [this, i] { histExit(i); };
        m_buttons[i]->onBeforePesq = [this, i](kit::TBtnPesquisa &, bool &proceed) { histBeforePesq(i, proceed); };
        m_buttons[i]->onAfterPesq = [this, i](kit::TBtnPesquisa &) { histAfterPesq(i); };
    }
    cdsParamEstoque->beforePost = [this](kit::ClientDataSet &) { cdsParamEstoqueBeforePost(); };
}

void TPageEstoque::histChange(int row)
{
    // Outside editing, a change of text can come from loading the record, and the stored
    // description must then stay.
    if (cdsParamEstoque->editing())
        cdsParamEstoque->fieldByName(u(kHistories[row].nameField))->setAsString(QString());
}

void TPageEstoque::histExit(int row)
{
    kit::TDBEdit *code = m_codes[row];
    if (!cdsParamEstoque->editing() || kit::EmptyString(code->text()))
        return;
    const QString padded = kit::Ajusta(code->text(), 4);
    if (code->text() != padded)
        code->setValueText(padded);
    const std::optional<data::History> found = ed.sharedLookups().requireHistory(padded, {code});
    const HistDef &h = kHistories[row];
    cdsParamEstoque->fieldByName(u(h.codeField))->setAsString(found->code);
    cdsParamEstoque->fieldByName(u(h.nameField))->setAsString(found->description);
}

// The row is ignored because one shared list serves all rows, and proceed is left as it came; this
// handler only opens the list.
void TPageEstoque::histBeforePesq(int, bool &) { ed.sharedLookups().openHistoryList(); }

void TPageEstoque::histAfterPesq(int row)
{
    // The search can be used while the record is only being viewed, and its fields can be written
    // only once it is in edit state.
    if (cdsParamEstoque->state() == kit::DataSetState::Browse)
        cdsParamEstoque->edit();
    const HistDef &h = kHistories[row];
    cdsParamEstoque->fieldByName(u(h.codeField))->setAsString(m_buttons[row]->chosenCode());
    cdsParamEstoque->fieldByName(u(h.nameField))->setAsString(m_buttons[row]->chosenName());
}

// The movement histories are checked on every post, the overhead ones when
// they changed since the record was read: either way no history the edit's
// exit would refuse is stored because Confirmar came before the exit.
void TPageEstoque::cdsParamEstoqueBeforePost()
{
    for (int i = 0; i < kHistoryCount; ++i) {
        const kit::Field *f = cdsParamEstoque->fieldByName(u(kHistories[i].codeField));
        if (kHistories[i].alwaysChecked || f->asString() != f->oldValue().toString())
            histExit(i);
    }
}

EditorPage *makePageEstoque(EditorContext &editor, const QString &) { return new TPageEstoque(editor); }

} // namespace ger02900

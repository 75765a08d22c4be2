#include "page_integracao.h"

#include "pages.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

struct DateDef {
    const char *label;
    const char *editor;
    const char *field;
    int tabOrder;
};

// Layout order: the first five form the left column, the last five the right.
const DateDef kDates[] = {
    {"Controle Bancário", "dbdDtIniBco", "DTINTCTBBCO", 0},
    {"Contas a Pagar", "dbdDtIniPag", "DTINTCTBPAG", 1},
    {"Contas a Receber", "dbdDtIniRec", "DTINTCTBREC", 2},
    {"Doc. Fiscais de Entrada", "dbdDtIniDfe", "DTINTCTBDFE", 3},
    {"Doc. Fiscais de Saída", "dbdDtIniDfs", "DTINTCTBDFS", 4},
    {"Expedição", "dbdDtIniExp", "DTINTCTBEXP", 9},
    {"Estoque", "dbdDtIniEst", "DTINTCTBEST", 5},
    {"Faturamento Comissaria", "dbdDtIniFac", "DTINTCTBFAC", 6},
    {"Faturamento de Serviços", "dbdDtIniFas", "DTINTCTBFAS", 7},
    {"Fiscal", "dbdDtIniFis", "DTINTCTBFIS", 8},
};
constexpr int kDateCount = int(std::size(kDates));
constexpr int kRowsPerColumn = 5;

QString u(const char *s) { return QString::fromUtf8(s); }

} // namespace

TPageIntegracao::TPageIntegracao(EditorContext &editor) : EditorPage(editor, QStringLiteral("Integração Contábil")) {}

void TPageIntegracao::build(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    grbIntCont = new QGroupBox(QStringLiteral("Datas Iniciais de Contabilização"), page);
    grbIntCont->setObjectName(QStringLiteral("grbIntCont"));
    auto *grid = new QGridLayout(grbIntCont);
    QList<kit::TDBDateEditPlus *> byTabOrder(kDateCount);
    for (int i = 0; i < kDateCount; ++i) {
        const DateDef &d = kDates[i];
        auto *lbl = new QLabel(u(d.label), grbIntCont);
        lbl->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(d.editor).mid(3));
        auto *editor = new kit::TDBDateEditPlus(grbIntCont);
        editor->setObjectName(u(d.editor));
        editor->setDataSource(ed.padraoSource());
        editor->setDataField(u(d.field));
        lbl->setBuddy(editor);
        editor->setAccessibleName(u(d.label));
        const int column = (i / kRowsPerColumn) * 2;
        grid->addWidget(lbl, i % kRowsPerColumn, column);
        grid->addWidget(editor, i % kRowsPerColumn, column + 1);
        byTabOrder[d.tabOrder] = editor;
    }
    m_dates = byTabOrder;
    for (int i = 1; i < kDateCount; ++i)
        QWidget::setTabOrder(m_dates[i - 1], m_dates[i]);
    dbdDtIniExp = m_dates.back();
    layout->addWidget(grbIntCont);

    DBRadioGroup1 = new kit::TDBRadioGroup(page);
    DBRadioGroup1->setObjectName(QStringLiteral("DBRadioGroup1"));
    DBRadioGroup1->setTitle(QStringLiteral("Contabilização"));
    DBRadioGroup1->setItems({QStringLiteral("On Line"), QStringLiteral("Lote")}, {QStringLiteral("O"), QStringLiteral("L")}, 2);
    DBRadioGroup1->setDataSource(ed.padraoSource());
    DBRadioGroup1->setDataField(QStringLiteral("IDTPGERACAOCONT"));
    DBRadioGroup1->setEnabled(false);
    DBRadioGroup1->setVisible(false);
    layout->addWidget(DBRadioGroup1);

    GroupBox9 = new QGroupBox(QStringLiteral("Grupo de Operadores para Manutenção de Integração Contábil"), page);
    GroupBox9->setObjectName(QStringLiteral("GroupBox9"));
    new QVBoxLayout(GroupBox9);
    layout->addWidget(GroupBox9, 1);
}

void TPageIntegracao::wire()
{
    for (kit::TDBDateEditPlus *d : std::as_const(m_dates)) {
        if (d == dbdDtIniExp)
            d->onExit = [this] { dbdDtIniExpExit(); };
        else
            d->onExit = [this, d] { dbdDtIniBcoExit(d); };
    }
}

void TPageIntegracao::dbdDtIniBcoExit(kit::TDBDateEditPlus *sender) { sender->CheckValidDate(); }

void TPageIntegracao::dbdDtIniExpExit() { dbdDtIniExp->CheckValidDate(); }

PageRules TPageIntegracao::rules() const
{
    return {
        .entry = {.caption = Caption{}, .navigator = QString()},
        .tabs = {{.alter = AlterRule{"cdsParamCtbl"},
                  .reload = {{.load = {"cdsGrupOper"}}, {.load = {"cdsParamCtbl"}}}}},
        .datasets = {"cdsGrupOper"},
    };
}

void globalRecordCommands(EditorContext &ed)
{
    const bool editing = ed.cds(QStringLiteral("cdsParamCtbl"))->editing();
    ed.setVerificarEnabled(!editing);
    ed.ChangeButtons(editing);
}

void TPageIntegracao::entered(QTreeWidgetItem *) { globalRecordCommands(ed); }

bool TPageIntegracao::alterar()
{
    ed.runBaseAlterar();
    return true;
}

void TPageIntegracao::confirm(Stage stage)
{
    if (stage != Stage::BeforeShared)
        return;
    if (ed.cds(QStringLiteral("cdsParamCtbl"))->editing())
        for (kit::TDBDateEditPlus *d : std::as_const(m_dates))
            d->CheckValidDate();
    kit::ClientDataSet *groups = ed.cds(QStringLiteral("cdsGrupOper"));
    if (groups->active() && groups->changeCount() > 0) {
        if (groups->editing())
            groups->post();
        ed.persist(groups);
        ed.runVerificar();
    }
}

void TPageIntegracao::cancel()
{
    ed.cds(QStringLiteral("cdsGrupOper"))->cancelUpdates();
    ed.runVerificar();
}

void TPageIntegracao::stateChanged(kit::ClientDataSet &) { ed.Ativa_arvore(); }

EditorPage *makePageIntegracao(EditorContext &editor, const QString &) { return new TPageIntegracao(editor); }

} // namespace ger02900

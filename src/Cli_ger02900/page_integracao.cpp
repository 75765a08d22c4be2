#include "page_integracao.h"


#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ger02900 {

namespace {

// One date editor: caption, object name, bound field and place in the tab order. The tab numbers
// must be a permutation of 0 to kDateCount - 1, because build uses them as list indexes.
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
// Splits the table into two columns: entry 7 goes to the second column (7 / 5 = 1) and to row 2 (7
// % 5).
constexpr int kRowsPerColumn = 5;

QString u(const char *s) { return QString::fromUtf8(s); }

const QColor kOlive(128, 128, 0); // background of the check pictures, drawn as transparent
// The field holding a group's mark, 'S' or 'N'. The grid column, the click handlers and the
// painter all find the mark through this name.
const QString kMark = QStringLiteral("IDALTERAINTCTB");

// A 16x16 check box on olive, ticked or empty.
QPixmap checkPicture(bool ticked)
{
    QPixmap pm(16, 16);
    pm.fill(kOlive);
    QPainter p(&pm);
    p.setPen(QColor(128, 128, 128));
    p.setBrush(Qt::white);
    // With the one-pixel pen the outline covers pixels 2 to 13 both ways, which leaves an olive
    // margin around the box.
    p.drawRect(2, 2, 11, 11);
    if (ticked) {
        // Switched on after the box is drawn, so its edges stay whole pixels. The tick's points
        // lie within the white area, so its soft edges blend with white and not with olive, which
        // withoutOlive could no longer match exactly.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::black, 2));
        p.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
    }
    return pm;
}

// The picture with its olive pixels made transparent.
QPixmap withoutOlive(const QPixmap &pm)
{
    // This format has an alpha channel, which the loop needs to store fully transparent pixels.
    // The comparison is exact: a pixel one shade away from olive would stay visible.
    QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == kOlive)
                img.setPixel(x, y, qRgba(0, 0, 0, 0));
    return QPixmap::fromImage(img);
}

// The label merely carries a picture: it is hidden, is put in no layout and belongs to its parent.
QLabel *pictureLabel(QWidget *parent, const char *name, const char *description, bool ticked)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAccessibleName(u(description));
    l->setPixmap(checkPicture(ticked));
    l->setVisible(false);
    return l;
}

} // namespace

// TPagePadrao::dtsPadraoStateChange compares the active page's caption with this same text, so the
// two strings have to change together.
TPageIntegracao::TPageIntegracao(EditorContext &editor) : EditorPage(editor, QStringLiteral("Integração Contábil")) {}

void TPageIntegracao::build(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    grbIntCont = new QGroupBox(QStringLiteral("Datas Iniciais de Contabilização"), page);
    grbIntCont->setObjectName(QStringLiteral("grbIntCont"));
    auto *grid = new QGridLayout(grbIntCont);
    // Sized in advance because the loop fills it out of order. A gap in the tab numbers would
    // leave a null pointer here, which wire would then dereference.
    QList<kit::TDBDateEditPlus *> byTabOrder(kDateCount);
    for (int i = 0; i < kDateCount; ++i) {
        const DateDef &d = kDates[i];
        auto *lbl = new QLabel(u(d.label), grbIntCont);
        // The label's name reuses the editor's without its three-letter prefix: "dbdDtIniBco"
        // gives "lblDtIniBco".
        lbl->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(d.editor).mid(3));
        auto *editor = new kit::TDBDateEditPlus(grbIntCont);
        editor->setObjectName(u(d.editor));
        editor->setDataSource(ed.padraoSource());
        editor->setDataField(u(d.field));
        lbl->setBuddy(editor);
        editor->setAccessibleName(u(d.label));
        // Each table column takes two grid columns, label and editor: entry 7 has its label in
        // grid column 2 and its editor in column 3.
        const int column = (i / kRowsPerColumn) * 2;
        grid->addWidget(lbl, i % kRowsPerColumn, column);
        grid->addWidget(editor, i % kRowsPerColumn, column + 1);
        byTabOrder[d.tabOrder] = editor;
    }
    m_dates = byTabOrder;
    // Chaining neighbours makes the focus follow the tab numbers and not the layout: Expedição
    // heads the right column but is reached last.
    for (int i = 1; i < kDateCount; ++i)
        QWidget::setTabOrder(m_dates[i - 1], m_dates[i]);
    // Relies on Expedição having the highest tab number, 9. If another entry took that place, wire
    // would give it the handler meant for this editor.
    dbdDtIniExp = m_dates.back();
    layout->addWidget(grbIntCont);

    DBRadioGroup1 = new kit::TDBRadioGroup(page);
    DBRadioGroup1->setObjectName(QStringLiteral("DBRadioGroup1"));
    DBRadioGroup1->setTitle(QStringLiteral("Contabilização"));
    DBRadioGroup1->setItems({QStringLiteral("On Line"), QStringLiteral("Lote")}, {QStringLiteral("O"), QStringLiteral("L")}, 2);
    DBRadioGroup1->setDataSource(ed.padraoSource());
    DBRadioGroup1->setDataField(QStringLiteral("IDTPGERACAOCONT"));
    // The group stays bound to its field, but being disabled and hidden it offers the user no way
    // to change the value on this page.
    DBRadioGroup1->setEnabled(false);
    DBRadioGroup1->setVisible(false);
    layout->addWidget(DBRadioGroup1);

    GroupBox9 = new QGroupBox(QStringLiteral("Grupo de Operadores para Manutenção de Integração Contábil"), page);
    GroupBox9->setObjectName(QStringLiteral("GroupBox9"));
    auto *groups = new QVBoxLayout(GroupBox9);
    dbgGrupOper = new kit::TNewDBGrid(GroupBox9);
    dbgGrupOper->setObjectName(QStringLiteral("dbgGrupOper"));
    dbgGrupOper->setAccessibleName(GroupBox9->title());
    // Marks are not typed into cells: they change through the click handlers attached in wire,
    // which also start the editing of the global row.
    dbgGrupOper->setEditing(false);
    dbgGrupOper->setShowGrid(true);
    dbgGrupOper->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgGrupOper->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    dbgGrupOper->horizontalHeader()->setSectionsMovable(false);
    dbgGrupOper->horizontalHeader()->setMinimumSectionSize(16);
    dbgGrupOper->setDataSource(ed.dts(QStringLiteral("cdsGrupOper")));
    // The title is a check mark.
    dbgGrupOper->addColumn(kMark, QStringLiteral("\u2714"), 22).alignment = Qt::AlignCenter;
    dbgGrupOper->addColumn(QStringLiteral("CDGRUPOPER"), QString(), 50).readOnly = true;
    dbgGrupOper->addColumn(QStringLiteral("DSGRUPOPER"), QString(), 250).readOnly = true;
    dbgGrupOper->applyColumns();
    groups->addWidget(dbgGrupOper);
    imgCheck = pictureLabel(GroupBox9, "imgCheck", "Marcado", true);
    imgUncheck = pictureLabel(GroupBox9, "imgUncheck", "Desmarcado", false);
    // The transparent copies are made once, so that painting a cell needs no pass over the pixels.
    m_checkDrawn = withoutOlive(imgCheck->pixmap());
    m_uncheckDrawn = withoutOlive(imgUncheck->pixmap());
    layout->addWidget(GroupBox9, 1);
}

void TPageIntegracao::wire()
{
    // The editors differ in the method called on exit, not in the check made. The pointer d is
    // captured by value, since the loop variable is gone when the handler runs.
    for (kit::TDBDateEditPlus *d : std::as_const(m_dates)) {
        if (d == dbdDtIniExp)
            d->onExit = [this] { dbdDtIniExpExit(); };
        else
            d->onExit = [this, d] { dbdDtIniBcoExit(d); };
    }
    dbgGrupOper->onCellClick = [this] { dbgGrupOperCellClick(); };
    dbgGrupOper->onTitleClick = [this](int column) { dbgGrupOperTitleClick(column); };
    dbgGrupOper->onDrawColumnCell = [this](QPainter *p, const QRect &r, kit::Field *f, QStyleOptionViewItem &o) {
        dbgGrupOperDrawColumnCell(p, r, f, o);
    };
    // The key is passed by reference, which lets the handler swallow it by setting it to 0.
    dbgGrupOper->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { dbgGrupOperKeyDown(key, mods); };
}

bool TPageIntegracao::groupsListed() const
{
    // Guards the clicks and the painting. The active test comes first, so a closed dataset is not
    // asked whether it is empty.
    const kit::ClientDataSet *groups = ed.cds(QStringLiteral("cdsGrupOper"));
    return groups->active() && !groups->isEmpty();
}

// What the Alterar button does on this page, while it is offered.
void TPageIntegracao::pressAlterar()
{
    // A second click on a mark finds the global row already in editing and must not start Alterar
    // again.
    if (!ed.cds(QStringLiteral("cdsParamCtbl"))->editing())
        alterar();
}

// Works on the dataset's current row and does not look at the column, so a click on the group's
// code or name toggles the mark too.
void TPageIntegracao::dbgGrupOperCellClick()
{
    if (!groupsListed())
        return;
    pressAlterar();
    kit::ClientDataSet *groups = ed.cds(QStringLiteral("cdsGrupOper"));
    groups->edit();
    kit::Field *mark = groups->fieldByName(kMark);
    // An empty mark becomes 'N' first and needs another click to become 'S'.
    mark->setAsString(mark->asString() == QLatin1String("N") ? QStringLiteral("S") : QStringLiteral("N"));
    groups->post();
}

void TPageIntegracao::dbgGrupOperTitleClick(int column)
{
    if (column != kit::IndiceCol(dbgGrupOper, kMark) || !groupsListed())
        return;
    pressAlterar();
    kit::ClientDataSet *groups = ed.cds(QStringLiteral("cdsGrupOper"));
    groups->first();
    // Read once before the loop, because the first row is itself changed by it. Marks N, S, N all
    // become S; marks S, N, N all become N.
    const QString mark = groups->fieldByName(kMark)->asString() == QLatin1String("N") ? QStringLiteral("S")
                                                                                       : QStringLiteral("N");
    // Must be paired with endUpdate on both ways out, hence the catch that rethrows. Rows posted
    // before a failure keep their new mark.
    dbgGrupOper->beginUpdate();
    try {
        for (; !groups->eof(); groups->next()) {
            groups->edit();
            groups->fieldByName(kMark)->setAsString(mark);
            groups->post();
        }
    } catch (...) {
        dbgGrupOper->endUpdate();
        throw;
    }
    dbgGrupOper->endUpdate();
    // The loop leaves the cursor past the last row, so it is brought back to a real one.
    groups->first();
}

void TPageIntegracao::dbgGrupOperDrawColumnCell(QPainter *painter, const QRect &rect, kit::Field *field,
                                                const QStyleOptionViewItem &option)
{
    if (!field || field->fieldName() != kMark || !groupsListed())
        return;
    // Covers the cell first, so that nothing drawn there earlier shows through the transparent
    // parts of the picture.
    painter->fillRect(rect, dbgGrupOper->palette().brush(QPalette::Base));
    // The grid's option may come without its index: the row is the one under the cell.
    const int row = option.index.isValid() ? option.index.row() : dbgGrupOper->indexAt(rect.center()).row();
    // Read by row number, because the field itself gives the value of the current row while the
    // grid paints all visible rows.
    const QString value = field->dataSet()->valueAt(row, field->index()).toString();
    const QLabel *picture = value == QLatin1String("S") ? imgCheck : value == QLatin1String("N") ? imgUncheck : nullptr;
    if (!picture)
        return;
    // Copied at 2 pixels from the cell's left edge and at its top, as high as
    // the cell allows, the olive background left out.
    const QPixmap &pm = picture == imgCheck ? m_checkDrawn : m_uncheckDrawn;
    // In a row 12 pixels high the top 12 of the picture's 16 lines are drawn; in a row of 20 the
    // whole picture is.
    painter->drawPixmap(QPoint(rect.left() + 2, rect.top()), pm, QRect(0, 0, pm.width(), qMin(pm.height(), rect.height())));
}

void TPageIntegracao::dbgGrupOperKeyDown(int &key, Qt::KeyboardModifiers mods)
{
    if (key == Qt::Key_Delete && (mods & Qt::ControlModifier))
        key = 0;
}

void TPageIntegracao::dbdDtIniBcoExit(kit::TDBDateEditPlus *sender) { sender->CheckValidDate(); }

void TPageIntegracao::dbdDtIniExpExit() { dbdDtIniExp->CheckValidDate(); }

PageRules TPageIntegracao::rules() const
{
    // The groups are reloaded before the global row, yet both are read again. This is why confirm
    // has to save changed dates before it asks for the reload.
    return {
        .entry = {.caption = Caption{}, .navigator = QString()},
        .tabs = {{.alter = AlterRule{"cdsParamCtbl"},
                  .reload = {{.load = {"cdsGrupOper"}}, {.load = {"cdsParamCtbl"}}}}},
        .datasets = {"cdsGrupOper"},
    };
}

bool TPageIntegracao::alterar()
{
    ed.runBaseAlterar();
    return true;
}

void TPageIntegracao::confirm(Stage stage)
{
    if (stage != Stage::BeforeShared)
        return;
    kit::ClientDataSet *global = ed.cds(QStringLiteral("cdsParamCtbl"));
    // The dates are checked before anything is saved, so an exception from a check leaves the
    // marks pending.
    if (global->editing())
        for (kit::TDBDateEditPlus *d : std::as_const(m_dates))
            d->CheckValidDate();
    kit::ClientDataSet *groups = ed.cds(QStringLiteral("cdsGrupOper"));
    // Without pending marks nothing is saved or reloaded here, and a changed global row is left to
    // TPagePadrao::confirmShared.
    if (groups->active() && groups->changeCount() > 0) {
        if (groups->editing())
            groups->post();
        // The reload below reads the global row again: a change made to it in
        // the same edit (the start dates) is posted and saved first.
        if (global->editing() && global->modified()) {
            // Optional: the focus may be on no kit control.
            if (auto *ev = dynamic_cast<kit::ControlEvents *>(focusedControl()))
                ev->doExit();
            global->post();
        }
        ed.persist(groups);
        // Reached when persist returns normally; an exception from the save skips the reload.
        ed.runVerificar();
    }
}

void TPageIntegracao::cancel()
{
    // Drops every local change, including marks already posted by clicks, which cancelling the
    // current row alone would keep.
    ed.cds(QStringLiteral("cdsGrupOper"))->cancelUpdates();
    ed.runVerificar();
}

EditorPage *makePageIntegracao(EditorContext &editor, const QString &) { return new TPageIntegracao(editor); }

} // namespace ger02900

// TNewDBGrid over a small dataset: cursor, editing, pick lists, column exits,
// ellipsis buttons, key hooks and display suspension.

#include "fixture.h"
#include "support/gridtyping.h"

#include "kit/consiste.h"
#include "kit/dialogs.h"
#include "kit/newdbgrid.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>

using namespace kit;

namespace {

// Three suppliers with an account and a flag; grid columns in that order.
struct GridFixture {
    // Members are destroyed in reverse order, so w and the grid it owns go first while src and the
    // dataset still exist. Declaring w above them would leave the grid bound to a dead source
    // during teardown.
    std::unique_ptr<ClientDataSet> ds = fx::strings(
        {"NMRAZSOCFORN:40", "CDCONTCTBL", "IDCONTABOPER:1"},
        {{"Alfa", "11", "S"}, {"Beta", "12", "N"}, {"Gama", "", "S"}});
    DataSource src;
    QWidget w;
    // The grid and the line edit are children of w, which deletes them; the raw pointers here own
    // nothing.
    TNewDBGrid *grid = new TNewDBGrid(&w);
    QLineEdit *other = new QLineEdit(&w);
    GridFixture()
    {
        src.setDataSet(ds.get());
        grid->setObjectName("dbgFornecedor");
        grid->addColumn("NMRAZSOCFORN", "Nome do Fornecedor", 160).readOnly = true;
        grid->addColumn("CDCONTCTBL", "Conta Contábil", 100);
        // The dataset holds S or N while the cell shows the word starting with that letter, so
        // checks on cell text and checks on the field expect different strings.
        grid->addColumn("IDCONTABOPER", "Contabilizar", 60).pickList = {"Sim", "Não"};
        grid->setDataSource(&src);
        grid->resize(400, 200);
        // Sits below the 200-pixel-high grid and only serves as another widget to take the focus.
        other->move(0, 210);
        w.resize(420, 260);
    }
    QModelIndex cell(int r, int c) const { return grid->model()->index(r, c); }
};

} // namespace

class TstGrid : public QObject {
    Q_OBJECT
private slots:
    void cursorFollowsBothWays();
    void pickListShowsWordStoresLetter_data();
    void pickListShowsWordStoresLetter();
    void typingEditsAndWrites();
    void columnExitVetoesMove();
    void columnExitOnFocusLoss();
    void ellipsisOnOff();
    void ctrlDelete();
    void ctrlCCopiesRowsForASpreadsheet();
    void codesShownThroughTheirPicture();
    void ownerDrawSeesTheRowPainted();
    void indiceColAndSelection();
    void updatesSuspended();
    void accessibleName();
    void titlesOfAClosedDataset();
    void f9SearchesOnRelease_data();
    void f9SearchesOnRelease();
    void titleClickSortsKeepingEditsAndRecord();
    void titleClickHandlerReplacesSort();
    void escapeRestoresTheCell_data();
    void escapeRestoresTheCell();
};

namespace {

void clickTitle(TNewDBGrid *grid, int column)
{
    // The header is a scroll area, so the click has to go to its viewport. The section's position
    // is already in viewport coordinates; 5 pixels further in lands inside the title.
    QHeaderView *h = grid->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(column) + 5, 5));
}

// Reads the display text through the model in row order, so it reflects the current sort and gives
// pick-list words rather than the stored letters.
QStringList column(TNewDBGrid *grid, int c)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, c).data().toString();
    return out;
}

} // namespace

// A click on a title sorts by that column, a second one descending; the edit
// typed into a cell is posted first and stays in the change log, and the
// cursor stays on the record it was on.
void TstGrid::titleClickSortsKeepingEditsAndRecord()
{
    GridFixture f;
    QVERIFY(fx::showActive(&f.w));
    // Record numbers start at 0, so this is Alfa, and they compare directly with the grid's row
    // numbers.
    f.ds->setRecNo(0);
    QVERIFY(typeIntoCell(f.grid, 1, "19")); // Alfa's account, the editor still open
    clickTitle(f.grid, 1);
    QCOMPARE(column(f.grid, 0), QStringList({"Gama", "Beta", "Alfa"})); // empty first, then 12, 19
    // Back in Browse, so the title click posted the open edit before sorting. Alfa went from row 0
    // to row 2, and the cursor has to follow the record, not stay on the row number.
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.ds->fieldByName("NMRAZSOCFORN")->asString(), QStringLiteral("Alfa"));
    QCOMPARE(f.grid->currentIndex().row(), 2);
    QCOMPARE(f.grid->currentIndex().row(), f.ds->recNo());
    QCOMPARE(f.grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    // Descending gives 19, 12, empty, which returns Alfa to row 0.
    clickTitle(f.grid, 1);
    QCOMPARE(column(f.grid, 0), QStringList({"Alfa", "Beta", "Gama"}));
    QCOMPARE(f.ds->recNo(), 0);
    QCOMPARE(f.grid->currentIndex().row(), 0);
    QCOMPARE(f.grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(f.grid->horizontalHeader()->sortIndicatorSection(), 1);

    // Another column, ascending again; the record moved to stays current.
    f.ds->setRecNo(1); // Beta
    // Beta holds N and the other two S, so ascending order moves Beta from row 1 to row 0, and it
    // must still be the current record.
    clickTitle(f.grid, 2);
    QCOMPARE(column(f.grid, 2), QStringList({"Não", "Sim", "Sim"}));
    QCOMPARE(f.ds->fieldByName("NMRAZSOCFORN")->asString(), QStringLiteral("Beta"));

    // Three sorts have run since the edit; none of them may add to the change log or drop the one
    // entry in it.
    QCOMPARE(f.ds->changeCount(), 1);
    // Old and new values are indexed by field position: 0 is the supplier's name, 1 the account.
    // The name proves that the entry still belongs to Alfa after the rows moved.
    const proto::Delta d = f.ds->delta();
    QCOMPARE(d.rows.size(), 1);
    QCOMPARE(d.rows[0].oldValues.value(1).toString(), QStringLiteral("11"));
    QCOMPARE(d.rows[0].newValues.value(1).toString(), QStringLiteral("19"));
    QCOMPARE(d.rows[0].newValues.value(0).toString(), QStringLiteral("Alfa"));

    // Cancelled, the edit goes and the order stays.
    f.ds->cancelUpdates();
    // Alfa's account is 11 again, yet the rows stay sorted by the flag: Beta, Alfa, Gama. Loading
    // order would have given 11, 12, empty.
    QCOMPARE(column(f.grid, 1), QStringList({"12", "11", ""}));
}

// A grid whose page handles title clicks itself does not sort.
void TstGrid::titleClickHandlerReplacesSort()
{
    GridFixture f;
    QList<int> clicked;
    // Once set, the handler receives the column index and takes the place of the built-in sort, so
    // the rows must keep their loading order.
    f.grid->onTitleClick = [&](int c) { clicked << c; };
    QVERIFY(fx::showActive(&f.w));
    clickTitle(f.grid, 1);
    QCOMPARE(clicked, QList<int>{1});
    QCOMPARE(column(f.grid, 0), QStringList({"Alfa", "Beta", "Gama"}));
    QCOMPARE(f.ds->sortField(), QString());
}

void TstGrid::escapeRestoresTheCell_data()
{
    // Tells whether the dataset is in edit before the cell editor opens, which decides how much
    // Esc undoes: the whole record edit or just this cell.
    QTest::addColumn<bool>("recordEditedBefore");
    QTest::newRow("the editor began the edit: cancelled") << false;
    QTest::newRow("record already in edit: only the cell") << true;
}

// Esc in a cell editor gives back the cell's value and closes the editor; the
// dialog holding the grid stays open.
void TstGrid::escapeRestoresTheCell()
{
    QFETCH(bool, recordEditedBefore);
    QDialog dlg; // made first: the fixture's window leaves it before it goes
    GridFixture f;
    // A QDialog rejects itself on an Esc that reaches it, so having one as parent shows whether
    // the grid lets the key through.
    f.w.setParent(&dlg);
    dlg.resize(f.w.size());
    QVERIFY(fx::showActive(&dlg));
    f.ds->setRecNo(1);
    if (recordEditedBefore) {
        // Changes Beta's flag from N to S as a pending edit in another field, which Esc in the
        // account cell must not discard.
        f.ds->edit();
        f.ds->fieldByName("IDCONTABOPER")->setAsString("S");
    }
    QVERIFY(typeIntoCell(f.grid, 1, "77"));
    // Typing reaches the field before the editor closes, so Esc has to restore the field as well
    // as close the editor.
    QCOMPARE(f.ds->fieldByName("CDCONTCTBL")->asString(), QStringLiteral("77"));
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    // The key goes to the focused widget, which is the open cell editor and not the grid.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!f.grid->editorOpen());
    QVERIFY(dlg.isVisible());
    QCOMPARE(rejected.count(), 0);
    QCOMPARE(f.ds->fieldByName("CDCONTCTBL")->asString(), QStringLiteral("12"));
    QCOMPARE(f.grid->model()->index(1, 1).data().toString(), QStringLiteral("12"));
    QCOMPARE(f.ds->editing(), recordEditedBefore);
    QCOMPARE(f.ds->fieldByName("IDCONTABOPER")->asString(), QString::fromLatin1(recordEditedBefore ? "S" : "N"));
    // With an earlier edit, the flag change is posted and counts as one change. Without one, Esc
    // has already cancelled the record edit and nothing may be logged.
    f.ds->post();
    QCOMPARE(f.ds->changeCount(), recordEditedBefore ? 1 : 0);
}

void TstGrid::cursorFollowsBothWays()
{
    GridFixture f;
    QVERIFY(fx::showActive(&f.w));
    f.grid->setFocus();
    // First direction: moving the dataset moves the grid's row. The Up key below tests the other
    // one, from row 2 to record 1.
    f.ds->setRecNo(2);
    QCOMPARE(f.grid->currentIndex().row(), 2);
    QTest::keyClick(f.grid, Qt::Key_Up);
    QCOMPARE(f.ds->recNo(), 1);
    QCOMPARE(f.grid->selectedField()->fieldName(), QStringLiteral("NMRAZSOCFORN"));
}

void TstGrid::pickListShowsWordStoresLetter_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("stored");
    // The last column is the letter expected in the field: the first letter of the chosen word.
    QTest::newRow("Sim") << QStringList{"Sim", "Não"} << 0 << "S";
    QTest::newRow("Não") << QStringList{"Sim", "Não"} << 1 << "N";
    QTest::newRow("Movimentação") << QStringList{"Movimentação", "Emissão"} << 0 << "M";
    QTest::newRow("Emissão") << QStringList{"Movimentação", "Emissão"} << 1 << "E";
}

void TstGrid::pickListShowsWordStoresLetter()
{
    QFETCH(QStringList, words);
    QFETCH(int, chosen);
    QFETCH(QString, stored);
    GridFixture f;
    f.grid->column(2).pickList = words;
    QVERIFY(fx::showActive(&f.w));
    // Beta stores N. With Sim/Não it shows as Não; in the other list no word starts with N, so the
    // cell falls back to the bare letter.
    QCOMPARE(f.cell(1, 2).data().toString(), words[0] == "Sim" ? QStringLiteral("Não") : QStringLiteral("N"));
    f.grid->setFocus();
    f.ds->setRecNo(1);
    f.grid->setSelectedIndex(2);
    f.grid->edit(f.cell(1, 2));
    auto *cb = f.grid->viewport()->findChild<QComboBox *>();
    QVERIFY(cb);
    // Opening the pick list is enough to put the record in edit, before anything is chosen.
    QCOMPARE(f.ds->state(), DataSetState::Edit);
    cb->setCurrentIndex(chosen);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test has to
    // emit it itself.
    emit cb->activated(chosen);
    // The letter is in the field as soon as the choice is made, before commitEditor closes the
    // edit.
    QCOMPARE(f.ds->fieldByName("IDCONTABOPER")->asString(), stored);
    QCOMPARE(f.grid->GridText(), words[chosen]);
    f.grid->commitEditor();
    QCOMPARE(f.cell(1, 2).data().toString(), words[chosen]);
}

void TstGrid::typingEditsAndWrites()
{
    GridFixture f;
    QVERIFY(fx::showActive(&f.w));
    f.grid->setFocus();
    f.grid->setSelectedIndex(1);
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    // The first key goes to the grid, which opens the editor with it; the rest must go to the
    // editor itself. Together they give 234, replacing the old 11 instead of being appended to it.
    QTest::keyClicks(f.grid, "2");
    auto *editor = f.grid->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClicks(editor, "34");
    QCOMPARE(f.ds->state(), DataSetState::Edit);
    QCOMPARE(f.grid->GridText(), QStringLiteral("234"));
    QCOMPARE(f.ds->fieldByName("CDCONTCTBL")->asString(), QStringLiteral("234"));
    // A read-only column opens no editor and leaves the row alone.
    f.ds->cancel();
    f.grid->setSelectedIndex(0);
    QTest::keyClicks(f.grid, "x");
    QCOMPARE(f.ds->state(), DataSetState::Browse);
    QCOMPARE(f.ds->fieldByName("NMRAZSOCFORN")->asString(), QStringLiteral("Alfa"));
}

void TstGrid::columnExitVetoesMove()
{
    ScriptedDialogs dlg;
    GridFixture f;
    bool refuse = true;
    QList<int> seen;
    f.grid->onColExit = [&] {
        // Inside the handler the selected index is still the column being left, so both the
        // refused and the allowed move record 1.
        seen << f.grid->selectedIndex();
        if (refuse)
            MensErro(QStringLiteral("Conta contábil não cadastrada."));
    };
    QVERIFY(fx::showActive(&f.w));
    f.grid->setFocus();
    f.grid->setSelectedIndex(1);
    QTest::keyClick(f.grid, Qt::Key_Right);
    // The grid's own column index and the view's current cell must both stay put; a veto that held
    // back only one would leave them out of step.
    QCOMPARE(f.grid->selectedIndex(), 1);
    QCOMPARE(f.grid->currentIndex().column(), 1);
    QCOMPARE(dlg.messages(), QStringList({"Conta contábil não cadastrada."}));
    refuse = false;
    QTest::keyClick(f.grid, Qt::Key_Right);
    QCOMPARE(f.grid->selectedIndex(), 2);
    QCOMPARE(seen, QList<int>({1, 1})); // the column being left
    QTest::keyClick(f.grid, Qt::Key_Down); // a row move is no column exit
    QCOMPARE(seen.size(), 2);
    QCOMPARE(f.ds->recNo(), 1);
}

void TstGrid::columnExitOnFocusLoss()
{
    ScriptedDialogs dlg;
    GridFixture f;
    int exits = 0;
    // The handler takes the focus back before it reports the error. The count of 1 below shows
    // that returning the focus this way does not run the exit a second time.
    f.grid->onColExit = [&] {
        ++exits;
        f.grid->setFocus();
        MensErro(QStringLiteral("Conta contábil não cadastrada."));
    };
    QVERIFY(fx::showActive(&f.w));
    f.grid->setFocus();
    f.other->setFocus();
    QCOMPARE(exits, 1);
    QCOMPARE(QApplication::focusWidget(), f.grid);
}

void TstGrid::ellipsisOnOff()
{
    GridFixture f;
    int clicks = 0;
    f.grid->onEditButtonClick = [&clicks] { ++clicks; };
    QVERIFY(fx::showActive(&f.w));
    f.grid->setFocus();
    f.grid->setSelectedIndex(1);
    // The button's rectangle is available even while the column has no button, so the same point
    // can be clicked with the button off and then on.
    const QModelIndex cur = f.grid->currentIndex();
    const QPoint inButton = f.grid->buttonRect(cur).center();
    QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, inButton);
    QCOMPARE(clicks, 0);
    f.grid->setColumnButton(1, true);
    QVERIFY(f.grid->columnButton(1));
    QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, inButton);
    QCOMPARE(clicks, 1);
    // Ctrl+Enter runs the same handler as a click on the button, and like the click it does
    // nothing once the column's button is off.
    QTest::keyClick(f.grid, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks, 2);
    f.grid->setColumnButton(1, false);
    QTest::keyClick(f.grid, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks, 2);
    int dbl = 0;
    f.grid->onDblClick = [&dbl] { ++dbl; };
    // The account column is editable, so this also shows that a double click with a handler set
    // does not open the cell editor.
    QTest::mouseDClick(f.grid->viewport(), Qt::LeftButton, {}, f.grid->visualRect(cur).center());
    QCOMPARE(dbl, 1);
    QVERIFY(!f.grid->editorOpen());
}

void TstGrid::ctrlDelete()
{
    ScriptedDialogs dlg;
    GridFixture f;
    QVERIFY(fx::showActive(&f.w));
    f.grid->setFocus();
    // The key is passed by reference: setting it to 0 swallows it, so the grid neither asks for
    // confirmation nor deletes.
    f.grid->onKeyDown = [](int &key, Qt::KeyboardModifiers m) {
        if (key == Qt::Key_Delete && (m & Qt::ControlModifier))
            key = 0;
    };
    QTest::keyClick(f.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.ds->recordCount(), 3);
    QVERIFY(dlg.events().isEmpty());

    f.grid->onKeyDown = nullptr;
    // The answer is set before the key press because the confirmation is asked while the key is
    // being handled. No keeps all three records, Yes removes one.
    dlg.answer(mbNo);
    QTest::keyClick(f.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.ds->recordCount(), 3);
    QCOMPARE(dlg.lastMessage(), QStringLiteral("Confirma a exclusão do registro?"));
    dlg.answer(mbYes);
    QTest::keyClick(f.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.ds->recordCount(), 2);
}

// Ctrl+C puts the selected rows on the clipboard as tab-separated lines under
// the titles, the flags as shown; without a selection, the current row.
void TstGrid::ctrlCCopiesRowsForASpreadsheet()
{
    GridFixture f;
    QVERIFY(fx::showActive(&f.w));
    f.grid->setFocus();
    f.ds->setRecNo(1);
    QTest::keyClick(f.grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Nome do Fornecedor\tConta Contábil\tContabilizar\nBeta\t12\tNão\n"));
    // Covers all three rows. Gama's empty account must still give its two tabs in a row, or the
    // flag would slide into the account column.
    f.grid->selectionModel()->select(QItemSelection(f.cell(0, 0), f.cell(2, 2)), QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(f.grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("Nome do Fornecedor\tConta Contábil\tContabilizar\nAlfa\t11\tSim\nBeta\t12\tNão\nGama\t\tSim\n"));
    QCOMPARE(f.ds->recordCount(), 3); // nothing else happened
}

// A code column shows its picture on every row, before and after a post,
// while the field keeps the bare code.
void TstGrid::codesShownThroughTheirPicture()
{
    GridFixture f;
    f.ds->fieldByName("CDCONTCTBL")->setEditMask(QStringLiteral("9.9;0; "));
    // The picture puts a dot between the two digits, so 11 reads 1.1, while Gama's empty account
    // stays empty instead of showing a lone dot.
    QCOMPARE(f.cell(0, 1).data().toString(), QStringLiteral("1.1"));
    QCOMPARE(f.cell(1, 1).data().toString(), QStringLiteral("1.2"));
    QCOMPARE(f.cell(2, 1).data().toString(), QString());
    f.ds->setRecNo(1);
    f.ds->edit();
    f.ds->fieldByName("CDCONTCTBL")->setAsString(QStringLiteral("21"));
    f.ds->post();
    QCOMPARE(f.ds->fieldByName("CDCONTCTBL")->asString(), QStringLiteral("21"));
    QCOMPARE(f.cell(1, 1).data().toString(), QStringLiteral("2.1"));
    f.grid->setSelectedIndex(1);
    QCOMPARE(f.grid->GridText(), QStringLiteral("21")); // what the checks read stays bare
}

// The owner-draw handler learns which row it paints from option.index.
void TstGrid::ownerDrawSeesTheRowPainted()
{
    GridFixture f;
    QStringList painted;
    // Reads the value by the painted row, not from the current record, which stays the same while
    // all rows are drawn. Reading the field directly would give the same name for every row.
    f.grid->onDrawColumnCell = [&](QPainter *, const QRect &, Field *field, QStyleOptionViewItem &opt) {
        if (field && field->fieldName() == QLatin1String("NMRAZSOCFORN") && opt.index.isValid())
            painted << field->dataSet()->valueAt(opt.index.row(), field->index()).toString();
    };
    f.w.show();
    // Rendering to a pixmap runs the paint code, and so the handler, before the call returns.
    f.grid->grab();
    QVERIFY(painted.contains(QStringLiteral("Alfa")) && painted.contains(QStringLiteral("Beta"))
            && painted.contains(QStringLiteral("Gama")));
}

void TstGrid::indiceColAndSelection()
{
    GridFixture f;
    // The lookup ignores case and gives -1 for an unknown field as well as for a null grid.
    QCOMPARE(IndiceCol(f.grid, "CDCONTCTBL"), 1);
    QCOMPARE(IndiceCol(f.grid, "cdcontctbl"), 1);
    QCOMPARE(IndiceCol(f.grid, "NADA"), -1);
    QCOMPARE(IndiceCol(nullptr, "CDCONTCTBL"), -1);
    int exits = 0;
    f.grid->onColExit = [&exits] { ++exits; };
    f.grid->setSelectedIndex(2);
    QCOMPARE(f.grid->selectedIndex(), 2);
    QCOMPARE(f.grid->selectedField()->fieldName(), QStringLiteral("IDCONTABOPER"));
    QCOMPARE(f.grid->GridText(), QStringLiteral("Sim"));
    QCOMPARE(exits, 0); // setting the column runs no exit
    f.grid->setColumnButton(7, true); // out of range: ignored
    QVERIFY(!f.grid->columnButton(7));
}

void TstGrid::updatesSuspended()
{
    GridFixture f;
    // Until endUpdate the grid keeps its row, although the dataset moves to the last record and
    // posts a change. endUpdate then catches up with both: row 2 and the new 99.
    f.grid->beginUpdate();
    f.ds->last();
    f.ds->edit();
    f.ds->fieldByName("CDCONTCTBL")->setAsString("99");
    f.ds->post();
    QCOMPARE(f.grid->currentIndex().row(), 0); // display held
    f.grid->endUpdate();
    QCOMPARE(f.grid->currentIndex().row(), 2);
    QCOMPARE(f.cell(2, 1).data().toString(), QStringLiteral("99"));
    QCOMPARE(f.grid->model()->rowCount(), 3);
    // Closing the dataset must empty the grid rather than leave the old rows on display.
    f.ds->close();
    QCOMPARE(f.grid->model()->rowCount(), 0);
}

void TstGrid::accessibleName()
{
    GridFixture f;
    f.grid->setAccessibleName("Fornecedor");
    QCOMPARE(f.grid->accessibleName(), QStringLiteral("Fornecedor"));
    // The header gives the column's title, not its field name, and setting the grid's accessible
    // name leaves it alone.
    QCOMPARE(f.grid->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Conta Contábil"));
}

// A grid over a dataset not loaded yet shows the titles it will show once
// loaded: the persistent fields' labels, else the catalogue's, never column names.
void TstGrid::titlesOfAClosedDataset()
{
    ClientDataSet persistent;
    persistent.addField({"CDARVPROD", proto::FieldType::String, 20})->setDisplayLabel("Código");
    persistent.addField({"NMPRODUTO", proto::FieldType::String, 50})->setDisplayLabel("Produto");
    ClientDataSet bare; // no fields of its own: the catalogue names them
    bare.setObjectName("cdsProduto");
    for (ClientDataSet *ds : {&persistent, &bare}) {
        DataSource src;
        src.setDataSet(ds);
        TNewDBGrid grid;
        grid.addColumn("CDARVPROD");
        grid.addColumn("NMPRODUTO");
        if (ds == &bare)
            grid.addColumn("CDCTBLENTRPR");
        grid.addColumn("NAOEXISTE");
        grid.setDataSource(&src);
        QVERIFY(!ds->active());
        QStringList titles;
        for (int c = 0; c < grid.model()->columnCount(); ++c)
            titles << grid.model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, ds == &bare ? QStringList({"Código", "Produto", "Entrada", "NAOEXISTE"})
                                     : QStringList({"Código", "Produto", "NAOEXISTE"}));
    }
}

void TstGrid::f9SearchesOnRelease_data()
{
    QTest::addColumn<bool>("searchOnF9");
    QTest::addColumn<bool>("fromEditor");
    QTest::newRow("grid") << true << false;
    QTest::newRow("open cell editor") << true << true;
    QTest::newRow("grid without the search") << false << false;
}

// Releasing F9 runs the grid's search once, from the grid or from the cell
// being typed (whose text is kept); pressing it does nothing. Every release
// reaches onKeyUp.
void TstGrid::f9SearchesOnRelease()
{
    QFETCH(bool, searchOnF9);
    QFETCH(bool, fromEditor);
    ScriptedDialogs dlg;
    GridFixture f;
    QVERIFY(fx::showActive(&f.w));
    f.grid->searchOnF9 = searchOnF9;
    int searches = 0;
    QList<int> released;
    f.grid->onEditButtonClick = [&] { ++searches; };
    f.grid->onKeyUp = [&](int &key, Qt::KeyboardModifiers) { released << key; };
    f.grid->setFocus();
    f.grid->setSelectedIndex(1);
    QWidget *target = f.grid;
    if (fromEditor) {
        QVERIFY(typeIntoCell(f.grid, 1, "9"));
        target = QApplication::focusWidget();
    }
    released.clear();
    QTest::keyPress(target, Qt::Key_F9);
    QCOMPARE(searches, 0);
    QTest::keyRelease(target, Qt::Key_F9);
    QCOMPARE(searches, searchOnF9 ? 1 : 0);
    QCOMPARE(released, QList<int>{Qt::Key_F9});
    QCOMPARE(f.grid->editorOpen(), fromEditor && !searchOnF9);
    if (fromEditor)
        QCOMPARE(f.ds->fieldByName("CDCONTCTBL")->asString(), QStringLiteral("9"));
}

// Supplies main with an application object and runs the slots. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TstGrid)
#include "tst_grid.moc"

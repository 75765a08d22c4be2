// The supplier, customer and branch account lists as an accountant uses them:
// pick the page in the tree, Alterar, type or search an account in the grid,
// leave the column, Confirmar; against a real server and its demo database.

#include "support/editorfixture.h"
#include "support/columnwidths.h"
#include "support/gridtyping.h"

#include "kit/dataset.h"
#include "kit/masks.h"
#include "kit/newdbgrid.h"

#include <QCollator>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>

namespace {

// A test names a page by its caption and takes the other names from here, so one test body serves
// several lists. The strings are object names, field names and SQL identifiers used exactly as
// written.
struct ListPage {
    const char *node;     // tree path
    const char *caption;  // notebook page
    const char *tabs;     // tab control
    const char *tab;
    const char *grid;
    // Handed to the editor's cds() to find the dataset. Without its first three letters and with
    // "Set" in front it also gives the save call the tests count: "cdsFilialCtbl" becomes
    // "SetFilialCtbl", which is not the table's name.
    const char *dataset;
    const char *table;    // stored table, also the local cache refreshed by a save
    // Serves as a dataset field, as a grid column and as the WHERE column of the queries, so the
    // name has to be the same in all three.
    const char *key;      // key column of a row
};

// Looked up by caption, so the order is free but captions must stay unique: the first match wins.
// The caption is also what pages() expects as the tab's caption and as the grid's accessible name.
const ListPage kPages[] = {
    {"Documentos Fiscais de Entrada/Fornecedor", "Fornecedor", "pgcFornecedor", "tshFornecedor", "dbgFornecedor",
     "cdsFornecedor", "FORNECEDOR", "NRINSJURFORN"},
    {"Documentos Fiscais de Entrada/Cliente", "Cliente", "pgcCliente", "tshCliente", "dbgCliente", "cdsCliente",
     "CLIENTE", "NRINSJURCLIE"},
    {"Documentos Fiscais de Entrada/Filial", "Filial", "pgcFili", "tshFili", "dbgFilial", "cdsFilialCtbl", "FILIAL",
     "CDFILIAL"},
};

// The reference points into the constant table, so it stays valid for the whole run.
const ListPage &pageNamed(const QString &caption)
{
    for (const ListPage &p : kPages)
        if (caption == QLatin1String(p.caption))
            return p;
    // A misspelt caption in a data row aborts the whole test program instead of failing one row,
    // and no caller has to handle a missing page.
    qFatal("no list page %s", qPrintable(caption));
}

// Compared as the complete list of messages, so a change of wording, or a second message next to
// it, fails the test.
const QString kNotRegistered = QStringLiteral("Conta contábil não cadastrada.");
// The whole text recorded for a search, with the bar and the sentence after it, is compared with
// this.
const QString kSearchTitle = QStringLiteral("Conta Contábil|Conta contábil não cadastrada.");

} // namespace

class TestPagesContas : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    // Reopened by init() for each test and data row. grid and ds are found inside this editor by
    // enter(), so a test has to call enter() before it uses them or the helpers built on them.
    TfrmParamContabil *ed = nullptr;
    kit::TNewDBGrid *grid = nullptr;
    kit::ClientDataSet *ds = nullptr;

    // Shows the page through the tree, leaves the tree for the grid (which
    // reloads the page) and puts the cursor on row.
    bool enter(const ListPage &p, int row = 0)
    {
        // The caption is checked as well, so that a tree path leading to some other page counts as
        // a failure.
        if (!EditorFixture::select(ed, QLatin1String(p.node)) || ed->activePageCaption() != QLatin1String(p.caption))
            return false;
        // Kept in the members because col(), cell(), key() and rowWithout() work on whichever page
        // was entered last.
        grid = ed->findChild<kit::TNewDBGrid *>(QLatin1String(p.grid));
        ds = ed->cds(QLatin1String(p.dataset));
        if (!grid || !ds)
            return false;
        // The focus change is what triggers the reload, so the events are processed before the
        // dataset is looked at; rows read earlier could be those from before the reload.
        grid->setFocus();
        QApplication::processEvents();
        // Rows count from 0, so row 3 needs at least four records. A list too short gives false
        // here instead of a puzzling failure later in the test.
        if (!ds->active() || ds->recordCount() <= row)
            return false;
        ds->setRecNo(row);
        // Done last, so messages and events recorded while the page opened don't count against a
        // test that expects none.
        fx->dialogs->clear();
        return true;
    }
    // Moves to the first row from `from` on whose field does not hold value,
    // so that typing value is a change (the demo rows carry accounts).
    bool rowWithout(const QString &field, const QString &value, int from = 0)
    {
        // valueAt() reads a row by number, so the cursor moves only when a row fits. If none does,
        // it stays where it was and the result is false.
        for (int r = from; r < ds->recordCount(); ++r)
            if (ds->valueAt(r, ds->fieldByName(field)->index()).toString() != value) {
                ds->setRecNo(r);
                return true;
            }
        return false;
    }
    // Columns are addressed by field name, which keeps the tests independent of the column order
    // that only pages() fixes.
    int col(const char *field) const { return kit::IndiceCol(grid, QLatin1String(field)); }
    // Reads what the grid displays through its model, which may differ from the field's value: an
    // account appears with its mask and a flag as a word.
    QString cell(int row, const char *field) const
    {
        return grid->model()->index(row, col(field)).data().toString();
    }
    // Belongs to the current row, so tests take it before they edit, sort or save, and use it
    // afterwards to find the same row in the table.
    QString key(const ListPage &p) const { return ds->fieldByName(QLatin1String(p.key))->asString(); }
    QVariant storedOf(const ListPage &p, const char *column, const QString &keyValue)
    {
        // Table and column names can't be bound as parameters and go into the text; the key value
        // is bound. COALESCE turns NULL into an empty string, so an account stored either way
        // compares equal to an empty QString.
        return fx->stored(QStringLiteral("SELECT COALESCE(%1, '') FROM %2 WHERE %3 = ?")
                              .arg(QLatin1String(column), QLatin1String(p.table), QLatin1String(p.key)),
                          {keyValue});
    }
    // The log is only counted here and not cleared, so a test compares the number before and after
    // its own save.
    int refreshes(const ListPage &p) const
    {
        return int(fx->sh->localCache().refreshLog().count(QLatin1String(p.table)));
    }

    // Opens the cell editor of field on the current row and types text over
    // whatever it held, as a person would.
    void typeCell(const char *field, const QString &text) { QVERIFY2(typeIntoCell(grid, col(field), text), "no cell editor"); }
    // Sent to the widget with the focus and not to the grid, because while a cell is being typed
    // in the focus lies in its editor.
    void leaveColumn() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    void confirmar() { ed->sbtConfirmar->click(); }

private Q_SLOTS:
    // Runs once for the whole class. If the check fails, Qt Test runs none of the test functions,
    // so they may rely on a ready fixture.
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    // Qt Test calls this before each data row too, so no row inherits an editing state, a sort
    // order or a cursor position from the one before.
    void init()
    {
        ed = fx->openActive();
        QVERIFY(ed);
    }
    // Runs after a failed test as well, so an editor left in the middle of an edit is closed
    // before the next one opens.
    void cleanup() { fx->close(); }
    void cleanupTestCase() { fx.reset(); }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("readOnly");
        QTest::newRow("Fornecedor") << "Fornecedor"
                                    << QStringList{"Fornecedor", "Nome do Fornecedor", "Conta Contábil", "Descrição da Conta"}
                                    << QList<int>{125, 167, 100, 162} << QList<int>{0, 1, 3};
        QTest::newRow("Cliente") << "Cliente"
                                 << QStringList{"Cliente", "Nome do Cliente", "Conta Contábil", "Descrição da Conta"}
                                 << QList<int>{125, 167, 100, 162} << QList<int>{0, 1, 3};
        QTest::newRow("Filial") << "Filial"
                                << QStringList{"Filial", "Nome da Filial", "Conta Contábil", "Descrição da Conta",
                                               "Conta Transitória", "Descrição da Conta", "Considera Ct.Transitória"}
                                << QList<int>{30, 213, 100, 202, 100, 202, 145} << QList<int>{0, 1, 3};
    }
    // Names, captions and columns the lists are known by; every demo row listed.
    void pages()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, readOnly);
        const ListPage &p = pageNamed(page);
        QVERIFY(enter(p));
        auto *tabs = ed->findChild<kit::TPageControl *>(QLatin1String(p.tabs));
        QVERIFY(tabs);
        QCOMPARE(tabs->activePage()->objectName(), QLatin1String(p.tab));
        QCOMPARE(tabs->pageCaption(tabs->activePage()), page);
        QCOMPARE(grid->accessibleName(), page);
        QVERIFY(grid->isVisible());
        QStringList shown;
        QList<int> shownWidths, shownReadOnly;
        for (int i = 0; i < grid->columnCount(); ++i) {
            shown << grid->model()->headerData(i, Qt::Horizontal).toString();
            shownWidths << grid->columnWidth(i);
            if (grid->column(i).readOnly)
                shownReadOnly << i;
        }
        QCOMPARE(shown, titles);
        QCOMPARE(shownWidths.size(), widths.size());
        for (int i = 0; i < widths.size(); ++i)
            QVERIFY_FITTED(grid, i, widths.at(i));
        QCOMPARE(shownReadOnly, readOnly);
        QCOMPARE(ds->recordCount(), fx->stored(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(p.table))).toInt());
    }

    void typedAccount_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("nameField");
        QTest::addColumn<QString>("name");
        QTest::newRow("Fornecedor") << "Fornecedor" << "211010001" << "CDCONTCTBL" << "NMCONTCTBL" << "Fornecedores Nacionais";
        QTest::newRow("Cliente") << "Cliente" << "112010002" << "CDCONTCTBL" << "NMCONTCTBL" << "Clientes Estrangeiros";
        QTest::newRow("Filial") << "Filial" << "111010001" << "CDCONTCTBL" << "NMCONTCTBL" << "Caixa Geral";
        // Same page, but the second account column with its own description field; it proves that
        // the two pairs are filled independently of the first one's names.
        QTest::newRow("Filial transit") << "Filial" << "211030001" << "CDCONTTRANSIT" << "NMCONTCTBLIT"
                                        << "Transferências entre Filiais";
    }
    // Alterar, type, leave the column: the name appears; Confirmar stores the
    // row and refreshes the local cache of the table once.
    void typedAccount()
    {
        QFETCH(QString, page);
        QFETCH(QString, code);
        QFETCH(QString, field);
        QFETCH(QString, nameField);
        QFETCH(QString, name);
        const ListPage &p = pageNamed(page);
        QVERIFY(enter(p));
        // The search starts at row 1, so the edit takes place on a row other than the one the page
        // opens on. Without a real change the checks on the stored value would pass even if
        // nothing were saved.
        QVERIFY(rowWithout(field, code, 1));
        const QString k = key(p);
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        // Alterar selects the main account column even when the data row is about the transit
        // account; typeCell() then goes to the column the test wants.
        QCOMPARE(grid->selectedField()->fieldName(), QStringLiteral("CDCONTCTBL"));
        typeCell(field.toLatin1(), code);
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        // Checked before Confirmar: the description has to come from leaving the column, not from
        // the save.
        QCOMPARE(ds->fieldByName(nameField)->asString(), name);
        QCOMPARE(ds->fieldByName(field)->asString(), code);

        // Read, like the clearing of the calls below, right before Confirmar, so that only what
        // the save itself does is counted.
        const int before = refreshes(p);
        fx->calls.clear();
        confirmar();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!ds->editing());
        QVERIFY(ed->treetipoMovi->isEnabled());
        // No change may stay pending after the save, or a later one would send it again.
        QCOMPARE(ds->changeCount(), 0);
        // mid(3) drops "cds", so "cdsCliente" gives "SetCliente". Exactly one such call is
        // allowed: none means nothing was sent, two that the row was sent twice.
        QCOMPARE(fx->calls.count(QStringLiteral("Set") + QLatin1String(p.dataset).mid(3)), 1);
        QCOMPARE(storedOf(p, field.toLatin1(), k).toString(), code);
        QCOMPARE(refreshes(p), before + 1);
    }

    // A click on a title while an account is typed in: the list is sorted by
    // that column (twice: descending), the edited supplier stays current with
    // its account, and Confirmar stores it.
    void titleClickSortsKeepingTheEdit()
    {
        const ListPage &p = pageNamed(QStringLiteral("Fornecedor"));
        QVERIFY(enter(p));
        QVERIFY(rowWithout(QStringLiteral("CDCONTCTBL"), QStringLiteral("211010001"), 1));
        const QString k = key(p);
        const int rows = ds->recordCount();
        ed->sbtAlterar->click();
        // The column is not left with Tab here, so the header click arrives while the account is
        // still being typed and has to deal with that text itself.
        typeCell("CDCONTCTBL", QStringLiteral("211010001"));
        QHeaderView *h = grid->horizontalHeader();
        // The position is worked out anew for each click and lies five pixels inside the section,
        // on the title and not on its left edge.
        for (int click = 0; click < 2; ++click)
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(col("NMRAZSOCFORN")) + 5, 5));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QStringList names;
        for (int r = 0; r < ds->recordCount(); ++r)
            names << cell(r, "NMRAZSOCFORN");
        // The expected order is the shown list sorted again. A stable sort leaves equal names as
        // they stand, so a list already descending comes out unchanged and ties can't cause a
        // false failure.
        QStringList descending = names;
        // Brazilian Portuguese rules place accented letters beside their plain forms; comparing by
        // character code would put them after "z" and expect another order.
        const QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
        std::stable_sort(descending.begin(), descending.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) > 0; });
        QCOMPARE(names, descending);
        // If all the names were equal, any order would pass the comparison above.
        QVERIFY(names.first() != names.last());
        QCOMPARE(ds->recordCount(), rows);
        // The key, not the row number, shows that the same supplier is still current, since
        // sorting may have moved it.
        QCOMPARE(key(p), k);
        QCOMPARE(grid->currentIndex().row(), ds->recNo());
        // The grid shows the account with its mask, so the expected text goes through the field's
        // own mask instead of being written out.
        QCOMPARE(cell(ds->recNo(), "CDCONTCTBL"), kit::applyMask(QStringLiteral("211010001"), ds->fieldByName("CDCONTCTBL")->editMask()));
        QCOMPARE(ds->fieldByName(QStringLiteral("NMCONTCTBL"))->asString(), QStringLiteral("Fornecedores Nacionais"));

        confirmar();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(storedOf(p, "CDCONTCTBL", k).toString(), QStringLiteral("211010001"));
    }

    // Esc in the cell being typed gives back its account; the editor stays in
    // Alterar (no question of Cancelar) and Confirmar stores nothing new.
    void escapeInCellRestoresTheAccount()
    {
        const ListPage &p = pageNamed(QStringLiteral("Fornecedor"));
        QVERIFY(enter(p, 2));
        const QString k = key(p);
        const QString before = storedOf(p, "CDCONTCTBL", k).toString();
        // Kept beside the stored value because the cell shows the masked text; both forms have to
        // come back after Esc.
        const QString shown = cell(2, "CDCONTCTBL");
        ed->sbtAlterar->click();
        typeCell("CDCONTCTBL", QStringLiteral("511010001"));
        // Goes to the cell's editor, which has the focus. The checks that follow make sure that
        // only this editor closed and that the key did not also cancel the edit or close the
        // window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!grid->editorOpen());
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(ed->isVisible());
        QVERIFY(ed->sbtConfirmar->isEnabled());
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString(), before);
        QCOMPARE(cell(2, "CDCONTCTBL"), shown);
        confirmar();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(storedOf(p, "CDCONTCTBL", k).toString(), before);
    }

    void refusedAccount_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown") << "Fornecedor" << "CDCONTCTBL" << "211010099";
        QTest::newRow("not last level") << "Cliente" << "CDCONTCTBL" << "11201";
        QTest::newRow("unknown transit") << "Filial" << "CDCONTTRANSIT" << "999999999";
    }
    // An account that is not a last-level one is refused when its column is
    // left: the cursor goes back to it, the row stays editing, and Confirmar
    // refuses the post the same way, also once the cursor went to another
    // column (every account the row changed is checked); nothing reaches the
    // database.
    void refusedAccount()
    {
        QFETCH(QString, page);
        QFETCH(QString, field);
        QFETCH(QString, code);
        const ListPage &p = pageNamed(page);
        QVERIFY(enter(p, 2));
        const QString k = key(p);
        const QString storedBefore = storedOf(p, field.toLatin1(), k).toString();
        ed->sbtAlterar->click();
        typeCell(field.toLatin1(), code);
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNotRegistered});
        QCOMPARE(grid->selectedIndex(), col(field.toLatin1()));
        QCOMPARE(grid->currentIndex().column(), col(field.toLatin1()));
        QVERIFY(grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(ds->editing());
        QCOMPARE(grid->GridText(), code);
        QVERIFY(!ed->treetipoMovi->isEnabled());

        fx->dialogs->clear();
        fx->calls.clear();
        confirmar();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNotRegistered});
        QVERIFY(ds->editing());
        QVERIFY(!fx->calls.contains(QStringLiteral("Set") + QLatin1String(p.dataset).mid(3)));
        QCOMPARE(storedOf(p, field.toLatin1(), k).toString(), storedBefore);

        grid->setSelectedIndex(0); // the code column, which takes no check
        fx->dialogs->clear();
        confirmar();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNotRegistered});
        QVERIFY(ds->editing());
        QCOMPARE(grid->selectedIndex(), col(field.toLatin1()));
        QCOMPARE(storedOf(p, field.toLatin1(), k).toString(), storedBefore);
    }

    // Also supplies the pages for nothingRemovedOrAdded() and commandState(), so a page added here
    // runs in those tests too.
    void emptyAccount_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("Fornecedor") << "Fornecedor";
        QTest::newRow("Cliente") << "Cliente";
        QTest::newRow("Filial") << "Filial";
    }
    // Emptying an account empties its name and stores an empty account.
    void emptyAccount()
    {
        QFETCH(QString, page);
        const ListPage &p = pageNamed(page);
        QVERIFY(enter(p, 3));
        const QString k = key(p);
        ed->sbtAlterar->click();
        // An account is stored first, so that emptying it is a real change whatever the row held
        // before.
        typeCell("CDCONTCTBL", QStringLiteral("511010001"));
        leaveColumn();
        confirmar();
        QCOMPARE(storedOf(p, "CDCONTCTBL", k).toString(), QStringLiteral("511010001"));

        ed->sbtAlterar->click();
        typeCell("CDCONTCTBL", QString());
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ds->fieldByName(QStringLiteral("NMCONTCTBL"))->asString(), QString());
        confirmar();
        QVERIFY(!ds->editing());
        QCOMPARE(fx->dialogs->messages(), QStringList());
        // Passes for NULL and for an empty string alike, since storedOf() turns one into the
        // other.
        QCOMPARE(storedOf(p, "CDCONTCTBL", k).toString(), QString());
    }

    void accountSearch_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("nameField");
        QTest::addColumn<bool>("ellipsis"); // else a double click on the cell, from browse state
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("Fornecedor double click") << "Fornecedor" << "CDCONTCTBL" << "NMCONTCTBL" << false
                                                 << "211010002" << "Fornecedores Estrangeiros";
        QTest::newRow("Cliente ellipsis") << "Cliente" << "CDCONTCTBL" << "NMCONTCTBL" << true << "112010001"
                                          << "Clientes Nacionais";
        QTest::newRow("Filial transit ellipsis") << "Filial" << "CDCONTTRANSIT" << "NMCONTCTBLIT" << true
                                                 << "211030001" << "Transferências entre Filiais";
        QTest::newRow("Filial double click") << "Filial" << "CDCONTCTBL" << "NMCONTCTBL" << false << "111020001"
                                             << "Bancos Conta Movimento";
    }
    // The search lists the last-level accounts under its title; the choice
    // fills code and name, a browsing row going into edit; Confirmar stores it.
    void accountSearch()
    {
        QFETCH(QString, page);
        QFETCH(QString, field);
        QFETCH(QString, nameField);
        QFETCH(bool, ellipsis);
        QFETCH(QString, code);
        QFETCH(QString, name);
        const ListPage &p = pageNamed(page);
        QVERIFY(enter(p));
        // Starting at row 4 needs a list of at least five records; on a shorter one the check
        // fails here.
        QVERIFY(rowWithout(field, code, 4));
        const QString k = key(p);
        const int row = ds->recNo();
        const QModelIndex idx = grid->model()->index(row, col(field.toLatin1()));
        // Prepared before the search opens, because it is answered during the click. The code is
        // looked for under CDCONTCTBL, the column of the account list, even when the choice ends
        // up in CDCONTTRANSIT.
        fx->dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), code);
        if (ellipsis) {
            ed->sbtAlterar->click();
            // The ellipsis is clicked where the grid says it is drawn; the check on columnButton()
            // first makes sure that the column has one.
            grid->setSelectedIndex(idx.column());
            QVERIFY(grid->columnButton(idx.column()));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->buttonRect(idx).center());
        } else {
            // The double click has to work from browse state, so Alterar is not pressed and the
            // later check on editing() shows that the search itself began the edit.
            QVERIFY(!ds->editing());
            const QPoint at = grid->visualRect(idx).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        }
        const auto &events = fx->dialogs->events();
        // Exactly one search, which also guarantees that find_if below has something to find and
        // its result can be dereferenced.
        QCOMPARE(std::count_if(events.begin(), events.end(), [](const auto &e) { return e.kind == "pesquisar"; }), 1);
        auto search = std::find_if(events.begin(), events.end(), [](const auto &e) { return e.kind == "pesquisar"; });
        QCOMPARE(search->text, kSearchTitle);
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(field)->asString(), code);
        QCOMPARE(ds->fieldByName(nameField)->asString(), name);
        QCOMPARE(cell(row, nameField.toLatin1()), name);
        confirmar();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(storedOf(p, field.toLatin1(), k).toString(), code);
    }

    void noSearch_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("emptyList");
        QTest::newRow("branch name") << "Filial" << "NMFILIAL" << false;
        QTest::newRow("supplier name") << "Fornecedor" << "NMRAZSOCFORN" << false;
        // Uses an account column on purpose, so that only the lack of rows can be what keeps the
        // search closed.
        QTest::newRow("empty list") << "Cliente" << "CDCONTCTBL" << true;
    }
    // A double click outside the account columns, or on an empty list, opens
    // no search and starts no edit.
    void noSearch()
    {
        QFETCH(QString, page);
        QFETCH(QString, field);
        QFETCH(bool, emptyList);
        QVERIFY(enter(pageNamed(page)));
        grid->setSelectedIndex(col(field.toLatin1()));
        // Taken before the list is emptied, because a cell that no longer exists has no rectangle.
        const QRect cellRect = grid->visualRect(grid->model()->index(0, col(field.toLatin1())));
        if (emptyList)
            ds->emptyDataSet();
        // With no rows there is no cell to aim at, so the click goes five pixels below the top of
        // the viewport, within the column's width.
        const QPoint at = emptyList ? QPoint(grid->columnViewportPosition(col(field.toLatin1())) + 5, 5) : cellRect.center();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        for (const auto &e : fx->dialogs->events())
            QVERIFY2(e.kind != "pesquisar", qPrintable(e.text));
        QVERIFY(!ds->editing());
        QVERIFY(ed->treetipoMovi->isEnabled());
    }

    // The transit flag: 'S' "Sim", 'N' "Não", anything else an empty cell, on
    // every row; picking "Sim" stores 'S'; other words leave the flag alone.
    void transitFlag()
    {
        const ListPage &p = pageNamed(QStringLiteral("Filial"));
        {
            // Changed through a separate connection before the page is entered, because enter()
            // reloads the list and so reads these values. The inner block ends the query and the
            // database handle before the editor goes on.
            QSqlDatabase db = fx->server.openDatabase(QStringLiteral("flags"));
            QSqlQuery q(db);
            // 'X' is neither 'S' nor 'N', so this row tests the empty cell and, further down, that
            // an unknown value survives.
            QVERIFY(q.exec(QStringLiteral("UPDATE FILIAL SET IDCONTTRANSIT = 'X' WHERE CDFILIAL = '0010'")));
            QVERIFY(q.exec(QStringLiteral("UPDATE FILIAL SET IDCONTTRANSIT = 'S' WHERE CDFILIAL = '0011'")));
        }
        QVERIFY(enter(p));
        QVERIFY(ds->locate(QStringLiteral("CDFILIAL"), {QStringLiteral("0010")}));
        const int odd = ds->recNo();
        QVERIFY(ds->locate(QStringLiteral("CDFILIAL"), {QStringLiteral("0011")}));
        const int yes = ds->recNo();
        QVERIFY(ds->locate(QStringLiteral("CDFILIAL"), {QStringLiteral("0002")})); // 'N'
        const int no = ds->recNo();
        // Moves away from the three rows: their texts are first read while none of them is
        // current, since a flag taken from the current record would then show the wrong word.
        ds->first();
        QVERIFY(ds->recNo() != no && ds->recNo() != odd && ds->recNo() != yes);
        QCOMPARE(cell(no, "IDCONTTRANSIT"), QStringLiteral("Não"));
        QCOMPARE(cell(odd, "IDCONTTRANSIT"), QString());
        QCOMPARE(cell(yes, "IDCONTTRANSIT"), QStringLiteral("Sim"));

        ds->setRecNo(odd);
        QCOMPARE(cell(odd, "IDCONTTRANSIT"), QString()); // also as the current row
        ed->sbtAlterar->click();
        kit::Field *flag = ds->fieldByName(QStringLiteral("IDCONTTRANSIT"));
        // Neither of the two words, so the field has to keep its 'X' and not fall back to 'N' or
        // to nothing.
        flag->setText(QStringLiteral("Talvez"));
        QCOMPARE(flag->asString(), QStringLiteral("X"));
        grid->setFocus();
        grid->setSelectedIndex(col("IDCONTTRANSIT"));
        // F2 opens the cell's editor, which takes the focus; the cast below gives null if that
        // editor is not a combo box.
        QTest::keyClick(grid, Qt::Key_F2);
        auto *picker = qobject_cast<QComboBox *>(QApplication::focusWidget());
        QVERIFY(picker);
        QCOMPARE(picker->count(), 2);
        picker->setCurrentIndex(picker->findText(QStringLiteral("Sim")));
        // Setting the index from code doesn't emit activated(), which Qt keeps for a choice made
        // by the user, so the signal is sent by hand.
        Q_EMIT picker->activated(picker->currentIndex());
        // The flag is written as soon as the word is picked, before the column is left.
        QCOMPARE(flag->asString(), QStringLiteral("S"));
        leaveColumn();
        confirmar();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(fx->stored(QStringLiteral("SELECT IDCONTTRANSIT FROM FILIAL WHERE CDFILIAL = '0010'")).toString(),
                 QStringLiteral("S"));
        QCOMPARE(cell(odd, "IDCONTTRANSIT"), QStringLiteral("Sim"));
    }

    void registrationNumbers_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("typeField");
        QTest::newRow("Fornecedor") << "Fornecedor" << "IDTPIJURFORN";
        QTest::newRow("Cliente") << "Cliente" << "IDTPIJURCLIE";
    }
    // Every row shows its registration number with the punctuation of its
    // person type while the dataset and the table keep the bare digits.
    void registrationNumbers()
    {
        QFETCH(QString, page);
        QFETCH(QString, typeField);
        const ListPage &p = pageNamed(page);
        QVERIFY(enter(p));
        // Cuts the digits by position. Type "J" takes 14: "11222333000144" becomes
        // "11.222.333/0001-44". Type "F" takes 11: "11122233344" becomes "111.222.333-44". A
        // number of another type is expected unchanged.
        const auto punctuated = [](const QString &n, const QString &type) {
            if (type == QLatin1String("J"))
                return QStringLiteral("%1.%2.%3/%4-%5").arg(n.mid(0, 2), n.mid(2, 3), n.mid(5, 3), n.mid(8, 4), n.mid(12, 2));
            if (type == QLatin1String("F"))
                return QStringLiteral("%1.%2.%3-%4").arg(n.mid(0, 3), n.mid(3, 3), n.mid(6, 3), n.mid(9, 2));
            return n;
        };
        QSet<QString> types;
        // Rows are read by number and the cursor stays on row 0, so the current row and the others
        // go through the same comparison.
        for (int r = ds->recordCount() - 1; r >= 0; --r) { // current row last: row 0
            const QString bare = ds->valueAt(r, ds->fieldByName(QLatin1String(p.key))->index()).toString();
            const QString type = ds->valueAt(r, ds->fieldByName(typeField)->index()).toString();
            // The conversion gives 0 for text holding anything but digits, so punctuation that had
            // slipped into the dataset would fail here. Fourteen digits fit easily into 64 bits.
            QVERIFY2(!bare.isEmpty() && bare.toULongLong() > 0, qPrintable(bare));
            QCOMPARE(cell(r, p.key), punctuated(bare, type));
            // Looking for the bare digits in the table shows that it holds them in that form, and
            // that the key finds a single row.
            QCOMPARE(fx->stored(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(QLatin1String(p.table), QLatin1String(p.key)),
                                {bare}).toInt(), 1);
            types << type;
        }
        // Without a row of each type one of the two formats would go untested and the loop would
        // still pass.
        QVERIFY(types.contains(QStringLiteral("J")) && types.contains(QStringLiteral("F")));
    }

    void nothingRemovedOrAdded_data() { emptyAccount_data(); }
    // Ctrl+Delete removes no row (and asks nothing); Incluir adds none.
    void nothingRemovedOrAdded()
    {
        QFETCH(QString, page);
        QVERIFY(enter(pageNamed(page)));
        const int rows = ds->recordCount();
        // Pressed once while browsing and once more after Alterar, because the two states could
        // treat the key differently.
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        ed->sbtAlterar->click();
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(ds->recordCount(), rows);
        kit::guard([&] { ed->sbtCancelarClick(); });
        // The handler is called directly, and append() on the dataset after it, so the refusal is
        // tested below the button too and doesn't depend on whether that is enabled.
        kit::guard([&] { ed->sbtIncluirClick(); });
        kit::guard([&] { ds->append(); });
        QCOMPARE(ds->recordCount(), rows);
        // An added row not yet posted would show as an edit or a pending change, even with the
        // record count unchanged.
        QVERIFY(!ds->editing());
        QCOMPARE(ds->changeCount(), 0);
    }

    void commandState_data() { emptyAccount_data(); }
    // Editing locks the tree, swaps the commands and shows the ellipsis on the
    // account columns; Cancelar (confirmed) brings everything back.
    void commandState()
    {
        QFETCH(QString, page);
        QVERIFY(enter(pageNamed(page)));
        // The branch list has two account columns and the others one; the ellipsis has to appear
        // and vanish on each of them.
        QStringList accounts{QStringLiteral("CDCONTCTBL")};
        if (page == QLatin1String("Filial"))
            accounts << QStringLiteral("CDCONTTRANSIT");
        // True only if all the account columns agree with the value asked for, so buttons(false)
        // means that none has an ellipsis, not just that one is missing.
        const auto buttons = [&](bool on) {
            for (const QString &f : accounts)
                if (grid->columnButton(kit::IndiceCol(grid, f)) != on)
                    return false;
            return true;
        };
        QVERIFY(ed->sbtVerificar->isEnabled() && ed->sbtProcurar->isEnabled() && ed->sbtAlterar->isEnabled());
        ed->sbtAlterar->click();
        QVERIFY(buttons(true));
        QVERIFY(!ed->sbtVerificar->isEnabled() && !ed->sbtProcurar->isEnabled() && !ed->sbtAlterar->isEnabled());
        QVERIFY(ed->sbtConfirmar->isEnabled() && ed->sbtCancelar->isEnabled());
        QVERIFY(!ed->dbnPadrao->isEnabled());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        QVERIFY(!grid->columnButton(col("NMCONTCTBL")));
        // The answer has to be ready before the click, because Cancelar asks its question while
        // the click is being handled.
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        QVERIFY(!ds->editing());
        QVERIFY(buttons(false));
        QVERIFY(ed->sbtVerificar->isEnabled() && ed->sbtProcurar->isEnabled() && ed->sbtAlterar->isEnabled());
        QVERIFY(ed->dbnPadrao->isEnabled());
        QVERIFY(ed->treetipoMovi->isEnabled());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after
// the class because a Q_OBJECT class defined in a .cpp file needs its generated code compiled
// where the definition is visible.
QTEST_MAIN(TestPagesContas)
#include "tst_pages_contas.moc"

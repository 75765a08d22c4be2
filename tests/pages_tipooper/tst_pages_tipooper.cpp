// The page "Tipo de Operação" (operation types and their product accounts) and
// the operator groups of the page "Integração Contábil", as an accountant uses
// them: pick the node, Alterar, type, pick or search in the grid, leave the
// column, Confirmar; against a real server and its demo database.

#include "support/editorfixture.h"
#include "support/columnwidths.h"
#include "support/gridtyping.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"
#include "protocol/catalogue.h"
#include "protocol/packet.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSqlError>

namespace {

// Both node paths lead to the same page: enterTypes demands the caption "Tipo de Operação" for
// either, although the two child names differ in the capital O. The part before the slash decides
// whether entries or exits are listed.
const QString kEntrada = QStringLiteral("Documentos Fiscais de Entrada/Tipo de Operação");
const QString kSaida = QStringLiteral("Documentos Fiscais de Saída/Tipo de operação");
const QString kIntegracao = QStringLiteral("Integração Contábil");
// This and the other message texts are compared whole with what the fixture's dialogs recorded, so
// a changed wording, accent or full stop in the program has to be changed here too.
const QString kNotRegistered = QStringLiteral("Conta contábil não cadastrada.");
const QString kHistNotRegistered = QStringLiteral("Histórico padrão não cadastrado.");
// Text expected in the recorded event of an account search: the title, a bar and the same sentence
// as kNotRegistered. The history search is expected with its title alone.
const QString kAccountSearch = QStringLiteral("Conta Contábil|Conta contábil não cadastrada.");
const QString kLoading = QStringLiteral("Carregando dados...");
// The operator that initTestCase registers and reopenAs signs in. The server refuses its saves
// with kNoRight, which is how the tests get a change that stays unsaved.
const QString kNoRightLogin = QStringLiteral("consulta");
const QString kNoRightPassword = QStringLiteral("consulta-teste-2");
const QString kNoRight = QStringLiteral("Operador sem permissão para alterar a integração contábil.");

} // namespace

class TestPagesTipoOper : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    // Set by init and reopenAs. The pointers below are lookups inside this editor, so after a
    // close and a new open they have to be bound again before use.
    TfrmParamContabil *ed = nullptr;
    kit::ClientDataSet *tipo = nullptr;
    kit::ClientDataSet *prod = nullptr;
    kit::ClientDataSet *groups = nullptr;
    kit::TNewDBGrid *dbgTipoOper = nullptr;
    kit::TNewDBGrid *dbgTpOperProd = nullptr;
    kit::TNewDBGrid *dbgGrupOper = nullptr;
    // Holds the types tab and the products tab of the operation type page.
    kit::TPageControl *tabs = nullptr;

    // Needs ed to be set. The lookups go by object name, and findChild gives null for a name it
    // does not find; init checks the grids and the tab control right after its call.
    void bind()
    {
        tipo = ed->cds(QStringLiteral("cdsTipoOper"));
        prod = ed->cds(QStringLiteral("cdsCtbPrdTpOper"));
        groups = ed->cds(QStringLiteral("cdsGrupOper"));
        dbgTipoOper = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgTipoOper"));
        dbgTpOperProd = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgTpOperProd"));
        dbgGrupOper = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgGrupOper"));
        tabs = ed->findChild<kit::TPageControl *>(QStringLiteral("pgcTipoOper"));
    }
    // Keyboard focus exists only in an active window: without this wait
    // QApplication::focusWidget() may be null, and the helpers that send keys to it would have no
    // target.
    bool activate()
    {
        QWidget *window = ed->window();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }
    // Signs in another operator by closing the editor, changing the login and opening it again, in
    // that order, so that the new editor starts under the new login. False means a refused login,
    // no editor or a window that did not become active; the pointers are then not bound again, so
    // callers stop with QVERIFY. The next init signs the usual operator back in.
    bool reopenAs(const QString &login, const QString &password)
    {
        fx->close();
        // checkLogin answers with the error text; an empty one means that the login was accepted.
        const QString error = fx->sh->checkLogin(login, password);
        ed = fx->open();
        if (!error.isEmpty() || !ed || !activate())
            return false;
        bind();
        return true;
    }
    // Shows the page from node, leaves the tree for the types grid (which
    // reloads the types) and puts the cursor on the type code.
    bool enterTypes(const QString &node, const QString &code)
    {
        // The caption is compared as well, since selecting a node does not by itself prove which
        // page came up.
        if (!EditorFixture::select(ed, node) || ed->activePageCaption() != QStringLiteral("Tipo de Operação"))
            return false;
        // The locate has to follow the focus change and its events: the reload they start would
        // otherwise come after it and could move the cursor off the wanted type.
        dbgTipoOper->setFocus();
        QApplication::processEvents();
        if (!tipo->active() || !tipo->locate(QStringLiteral("CDTIPOOPER"), {code}))
            return false;
        // From here on the dialogs, the server calls and the cache log hold just what the test
        // itself causes, so the tests can compare whole lists.
        fx->dialogs->clear();
        fx->calls.clear();
        fx->sh->localCache().clearLog();
        return true;
    }
    // Shows the tab as a click on it would.
    void showTab(const char *name)
    {
        tabs->setCurrentWidget(tabs->page(QLatin1String(name)));
        QApplication::processEvents();
    }
    // Goes through enterTypes first because the products are read for the type under the cursor.
    // Returns false also when that type lists no products, so a test never goes on with an empty
    // grid.
    bool enterProducts(const QString &node, const QString &code)
    {
        if (!enterTypes(node, code))
            return false;
        showTab("tshTpOperProduto");
        dbgTpOperProd->setFocus();
        QApplication::processEvents();
        // Drops the wait text and the read that showing the tab caused. The cache log needs no
        // second clearing for the tests that check it after a save, as enterTypes emptied it.
        fx->dialogs->clear();
        fx->calls.clear();
        return prod->active() && !prod->isEmpty();
    }
    // Demands exactly the four groups of the demo, because the group tests rely on fixed
    // positions: row 1 is group 02 and row 3 is group 04.
    bool enterGroups()
    {
        if (!EditorFixture::select(ed, kIntegracao))
            return false;
        dbgGrupOper->setFocus();
        QApplication::processEvents();
        fx->dialogs->clear();
        fx->calls.clear();
        fx->sh->localCache().clearLog();
        return groups->active() && groups->recordCount() == 4;
    }

    // Lets the tests name a column by its field, so apart from grids() and a few clicks on the
    // groups grid they do not depend on the column order.
    static int col(const kit::TNewDBGrid *grid, const char *field) { return kit::IndiceCol(grid, QLatin1String(field)); }
    // Gives the text the grid shows, where field() gives the value in the dataset: after "Não" is
    // picked in IDCONTABOPER, field() returns "N" and cell() returns "Não". Works for any row
    // without moving the cursor.
    static QString cell(const kit::TNewDBGrid *grid, int row, const char *field)
    {
        return grid->model()->index(row, col(grid, field)).data().toString();
    }
    static QStringList titles(const kit::TNewDBGrid *grid)
    {
        QStringList t;
        for (int i = 0; i < grid->columnCount(); ++i)
            t << grid->model()->headerData(i, Qt::Horizontal).toString();
        return t;
    }
    // Returns positions, not names, so grids() checks the column order at the same time.
    static QList<int> readOnlyColumns(const kit::TNewDBGrid *grid)
    {
        QList<int> r;
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->column(i).readOnly)
                r << i;
        return r;
    }
    // The answer depends on the state of the dataset: the types grid gives 5 and 8 while browsing,
    // and 3, 4, 5 and 8 while editing.
    static QList<int> buttonColumns(const kit::TNewDBGrid *grid)
    {
        QList<int> r;
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->columnButton(i))
                r << i;
        return r;
    }
    // A failed QVERIFY returns from this helper alone; the test is marked as failed, but the
    // calling function goes on with its next line.
    void typeCell(kit::TNewDBGrid *grid, const char *field, const QString &text)
    {
        QVERIFY2(typeIntoCell(grid, col(grid, field), text), "no cell editor");
    }
    // The key goes to the widget that has the focus, not to the grid, because after typing that
    // may be the cell editor inside the grid.
    static void leaveColumn() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    // Value of the current row, including what an open edit has already put into it. The cursor
    // must be on the wanted row.
    QString field(kit::ClientDataSet *ds, const char *name) const { return ds->fieldByName(QLatin1String(name))->asString(); }
    // Reads what the server really holds, past the editor and its datasets. NULL comes back as '',
    // so a column never filled compares equal to an empty QString. The column name is set into the
    // text because a placeholder can stand for a value but not for a name.
    QVariant storedType(const char *column, const char *dir, const char *code)
    {
        return fx->stored(QStringLiteral("SELECT COALESCE(%1, '') FROM TIPOOPERAC WHERE IDENTRSAIDOP = ? AND CDTIPOOPER = ?")
                              .arg(QLatin1String(column)),
                          {QLatin1String(dir), QLatin1String(code)});
    }
    // The mark in the database; marks() gives those in the dataset, with clicks not yet saved.
    QString storedMark(const QString &group)
    {
        return fx->stored(QStringLiteral("SELECT IDALTERAINTCTB FROM GRUPOPER WHERE CDGRUPOPER = ?"), {group}).toString();
    }
    // Reads by row number instead of moving the cursor, so the tests can check recNo() afterwards
    // and nothing that follows the cursor is set off.
    QStringList marks() const
    {
        QStringList m;
        const int f = groups->fieldByName(QStringLiteral("IDALTERAINTCTB"))->index();
        for (int r = 0; r < groups->recordCount(); ++r)
            m << groups->valueAt(r, f).toString();
        return m;
    }
    // Writes straight to the server's database on a connection of its own, so the open editor does
    // not learn of it. Call it before the page that should show the change is entered.
    void sql(const QString &statement)
    {
        QSqlDatabase db = fx->server.openDatabase(QStringLiteral("tipooper"));
        QSqlQuery q(db);
        QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
    }
    // The texts of the wait displays since the last clear, in order; an empty list shows that a
    // read was done without one.
    QStringList waits() const
    {
        QStringList w;
        for (const auto &e : fx->dialogs->events())
            if (e.kind == QLatin1String("wait"))
                w << e.text;
        return w;
    }
    // One entry for each search opened, also for one that ends without a choice.
    QStringList searches() const
    {
        QStringList s;
        for (const auto &e : fx->dialogs->events())
            if (e.kind == QLatin1String("pesquisar"))
                s << e.text;
        return s;
    }
    // Picks word from the pick list of the current cell, as a click on the
    // selected cell and a choice in the list would.
    void pick(kit::TNewDBGrid *grid, const char *fieldName, const QString &word)
    {
        // The grid needs the focus and the right current cell before edit(): the list is then the
        // focused widget, which is how it is found below.
        grid->setFocus();
        grid->setSelectedIndex(col(grid, fieldName));
        grid->edit(grid->currentIndex());
        auto *picker = qobject_cast<QComboBox *>(QApplication::focusWidget());
        QVERIFY(picker);
        // findText gives -1 for a word that is not in the list, and setting that index would
        // silently clear the choice.
        QCOMPARE(picker->findText(word) >= 0, true);
        picker->setCurrentIndex(picker->findText(word));
        // Changing the index in code does not emit activated(), which QComboBox sends for a user's
        // choice, so it is emitted here by hand.
        Q_EMIT picker->activated(picker->currentIndex());
    }

private Q_SLOTS:
    // Runs once for the class. The operator without the right is added here because the database
    // lives as long as the fixture, and adding it again for each test would meet the existing one.
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        // The right is withheld at the server, so the editor still lets this operator edit and the
        // refusal comes at Confirmar.
        QVERIFY2(fx->server.addOperator(kNoRightLogin, QStringLiteral("03"), false, kNoRightPassword),
                 qPrintable(fx->server.errorString()));
    }
    // Order matters: the marks are set and the login is made before the editor opens, and bind()
    // needs the editor open.
    void init()
    {
        // The groups' marks as the demo has them, whatever a test saved.
        sql(QStringLiteral("UPDATE GRUPOPER SET IDALTERAINTCTB = CASE WHEN CDGRUPOPER IN ('01', '02') THEN 'S' ELSE 'N' END"));
        // Needed for each test because reopenAs may have left the operator without the right
        // signed in.
        QVERIFY(fx->sh->checkLogin(fx->server.login(), fx->server.password()).isEmpty());
        ed = fx->openActive();
        QVERIFY(ed);
        bind();
        QVERIFY(dbgTipoOper && dbgTpOperProd && dbgGrupOper && tabs);
    }
    // Runs after failed tests too, so it asks for the live editor instead of trusting ed: a test
    // can stop at any point, also between the close and the open of reopenAs. Cancelling comes
    // first, then the close.
    void cleanup()
    {
        // An edit a test leaves refused must not hold the editor open.
        if (TfrmParamContabil *open = ger02900::editorInstance())
            for (const QString &name : open->datasetNames())
                open->cds(name)->cancel();
        fx->close();
    }
    void cleanupTestCase() { fx.reset(); }

    // The grids as they are known: titles, read-only columns, ellipsis
    // buttons while browsing and while editing.
    void grids()
    {
        QVERIFY(enterTypes(kEntrada, QStringLiteral("01")));
        QCOMPARE(tabs->pageCaption(tabs->page(QStringLiteral("tshTpOperPadrao"))), QStringLiteral("Tipo Operação"));
        QCOMPARE(tabs->pageCaption(tabs->page(QStringLiteral("tshTpOperProduto"))), QStringLiteral("Produto"));
        QCOMPARE(titles(dbgTipoOper),
                 (QStringList{"E/S", "Cód.", "Nome", "Forn./Cliente (Conta)", "Produto (Conta)", "CMV", "Contabilizar",
                              "Data Contabilização", "Hist.", "Desc. Histórico Padrão", "Código do Lote"}));
        QCOMPARE(readOnlyColumns(dbgTipoOper), (QList<int>{0, 1, 2, 9}));
        QCOMPARE(buttonColumns(dbgTipoOper), (QList<int>{5, 8}));
        QCOMPARE(dbgTipoOper->column(6).pickList, (QStringList{"Sim", "Não"}));
        QCOMPARE(dbgTipoOper->column(7).pickList, (QStringList{"Movimentação", "Emissão"}));
        ed->sbtAlterar->click();
        QVERIFY(tipo->editing());
        QCOMPARE(buttonColumns(dbgTipoOper), (QList<int>{3, 4, 5, 8}));
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        QCOMPARE(buttonColumns(dbgTipoOper), (QList<int>{5, 8}));

        showTab("tshTpOperProduto");
        QCOMPARE(titles(dbgTpOperProd), (QStringList{"Código", "Nome", "Conta Contábil", "CMV"}));
        QCOMPARE(readOnlyColumns(dbgTpOperProd), (QList<int>{0, 1}));
        QCOMPARE(buttonColumns(dbgTpOperProd), QList<int>{});
        ed->sbtAlterar->click();
        QVERIFY(prod->editing());
        QCOMPARE(buttonColumns(dbgTpOperProd), (QList<int>{2, 3}));
        // Alterar on the products starts on the product account.
        QCOMPARE(dbgTpOperProd->selectedField()->fieldName(), QStringLiteral("CDCTBLPRODTO"));
        QVERIFY(dbgTpOperProd->hasFocus());
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();

        QVERIFY(EditorFixture::select(ed, kIntegracao));
        auto *check = ed->findChild<QLabel *>(QStringLiteral("imgCheck"));
        auto *uncheck = ed->findChild<QLabel *>(QStringLiteral("imgUncheck"));
        QVERIFY(check && uncheck);
        QVERIFY(!check->isVisible() && !uncheck->isVisible());
        QCOMPARE(check->pixmap().size(), QSize(16, 16));
        QCOMPARE(titles(dbgGrupOper), (QStringList{QStringLiteral("\u2714"), "Código", "Descrição"}));
        QVERIFY_FITTED(dbgGrupOper, 0, 22);
        QCOMPARE(readOnlyColumns(dbgGrupOper), (QList<int>{1, 2}));
    }

    // Each row names a type of the demo by node and code and gives the words expected for its
    // stored letters. The third covers a type with nothing stored: posting shows "Sim", while the
    // date stays empty.
    void displayTexts_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("contabilizar");
        QTest::addColumn<QString>("dataContab");
        QTest::newRow("entry, issue date") << kEntrada << "01" << "Entrada" << "Sim" << "Emissão";
        QTest::newRow("entry, movement date") << kEntrada << "03" << "Entrada" << "Sim" << "Movimentação";
        QTest::newRow("entry, nothing stored: Sim, no date") << kEntrada << "04" << "Entrada" << "Sim" << "";
        QTest::newRow("exit, not posted") << kSaida << "05" << "Saída" << "Não" << "Movimentação";
    }
    // What the coded columns show, on the current row and on another.
    void displayTexts()
    {
        QFETCH(QString, node);
        QFETCH(QString, code);
        QFETCH(QString, direction);
        QFETCH(QString, contabilizar);
        QFETCH(QString, dataContab);
        QVERIFY(enterTypes(node, code));
        // Remembered before the cursor moves, since the same row is read in both rounds.
        const int row = tipo->recNo();
        // In the second round the cursor stands on another row (row 0 sends it to 1, any other row
        // to 0). A text worked out from the current record instead of the row being drawn would
        // pass the first round and fail the second.
        for (bool current : {true, false}) {
            if (!current)
                tipo->setRecNo(row == 0 ? 1 : 0);
            QCOMPARE(cell(dbgTipoOper, row, "IDENTRSAIDOP"), direction);
            QCOMPARE(cell(dbgTipoOper, row, "IDCONTABOPER"), contabilizar);
            QCOMPARE(cell(dbgTipoOper, row, "IDDTCONTAB"), dataContab);
        }
    }

    // The refused codes are of two kinds: unknown ones, and "11301", which is the beginning of the
    // registered 113010003 and so names a group of accounts, not one at the last level.
    void accountColumns_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("supplier/customer, registered") << "CDCONTFORCLI" << "211010002" << true;
        QTest::newRow("supplier/customer, unknown") << "CDCONTFORCLI" << "211010099" << false;
        QTest::newRow("product, registered") << "CDCONTPROD" << "113010003" << true;
        QTest::newRow("product, not the last level") << "CDCONTPROD" << "11301" << false;
        QTest::newRow("CMV, registered") << "CDCTBLTPOPERCMV" << "511010002" << true;
        QTest::newRow("CMV, unknown") << "CDCTBLTPOPERCMV" << "999999999" << false;
    }
    // Leaving an account column checks it at the last level: a refused one
    // keeps the cursor there and Confirmar refuses the post the same way;
    // an accepted one is stored by Confirmar.
    void accountColumns()
    {
        QFETCH(QString, column);
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        // A local byte array, because the helpers take the field name as a const char pointer that
        // must stay valid through the test.
        const QByteArray c = column.toLatin1();
        QVERIFY(enterTypes(kEntrada, QStringLiteral("02")));
        // Read before the edit, so a refused code can be shown to have left the database alone.
        const QString before = storedType(c, "E", "02").toString();
        ed->sbtAlterar->click();
        typeCell(dbgTipoOper, c, code);
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), accepted ? QStringList{} : QStringList{kNotRegistered});
        // Compares two truths: the cursor is still on the column exactly when the code was
        // refused.
        QCOMPARE(dbgTipoOper->selectedIndex() == col(dbgTipoOper, c), !accepted);
        if (!accepted) {
            // The focus may be on the grid or on the cell editor within it; both keep the user at
            // the refused code.
            QVERIFY(dbgTipoOper->hasFocus() || dbgTipoOper->isAncestorOf(QApplication::focusWidget()));
            // Without this the message at Confirmar would be the second in the list, and the check
            // after it expects exactly one.
            fx->dialogs->clear();
        }
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), accepted ? QStringList{} : QStringList{kNotRegistered});
        QCOMPARE(tipo->editing(), !accepted);
        // A refused code must be stopped in the editor, before any save is sent to the server.
        QCOMPARE(fx->calls.contains(QStringLiteral("SetTipoOper")), accepted);
        QCOMPARE(storedType(c, "E", "02").toString(), accepted ? code : before);
        // A saved type makes the local copy of TIPOOPERAC stale, so it must be refreshed, and once
        // is enough.
        if (accepted)
            QCOMPARE(fx->sh->localCache().refreshLog().count(QStringLiteral("TIPOOPERAC")), 1);
    }

    // The first row shows the padding: "5" becomes "0005", filled with zeros on the left to four
    // digits. The third is already four long, so it is refused for not being registered and not
    // for its form.
    void history_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");      // "" refused
        QTest::addColumn<QString>("description");
        QTest::newRow("padded to four") << "5" << "0005" << "Transferência entre contas";
        QTest::newRow("as typed") << "0010" << "0010" << "Juros sobre pagamento em atraso";
        QTest::newRow("not registered") << "0099" << "" << "";
    }
    // Every column exit while editing checks the history: padded, its
    // description shown; an unregistered code is refused, also at Confirmar.
    void history()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, description);
        QVERIFY(enterTypes(kSaida, QStringLiteral("01")));
        const QString storedBefore = storedType("CDHISTPADR", "S", "01").toString();
        ed->sbtAlterar->click();
        typeCell(dbgTipoOper, "CDHISTPADR", typed);
        QCOMPARE(field(tipo, "DSHISTPADR"), QString()); // a new code empties the description
        leaveColumn();
        if (stored.isEmpty()) {
            QCOMPARE(fx->dialogs->messages(), QStringList{kHistNotRegistered});
            fx->dialogs->clear();
            // Leaving another column checks the history again.
            dbgTipoOper->setSelectedIndex(col(dbgTipoOper, "CDREFLOTECTBTO"));
            // Tab goes straight to the grid here, as no cell editor is open. The column left is
            // the lot code, yet the history's message must come.
            QTest::keyClick(dbgTipoOper, Qt::Key_Tab);
            QCOMPARE(fx->dialogs->messages(), QStringList{kHistNotRegistered});
            fx->dialogs->clear();
            ed->sbtConfirmar->click();
            QCOMPARE(fx->dialogs->messages(), QStringList{kHistNotRegistered});
            QVERIFY(tipo->editing());
            QCOMPARE(storedType("CDHISTPADR", "S", "01").toString(), storedBefore);
            // The refused row ends with its edit still open; cleanup cancels it before closing.
            return;
        }
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        QCOMPARE(field(tipo, "CDHISTPADR"), stored);
        // The description was empty after typing, so this text must come from the check made on
        // leaving the column.
        QCOMPARE(cell(dbgTipoOper, tipo->recNo(), "DSHISTPADR"), description);
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        QCOMPARE(storedType("CDHISTPADR", "S", "01").toString(), stored);
    }

    // A type with nothing in "Contabilizar" is posted as 'S'.
    void emptyContabilizarStoredAsSim()
    {
        QVERIFY(enterTypes(kSaida, QStringLiteral("03")));
        // The start of the case: the database holds nothing, although the grid already shows "Sim"
        // on the next line. The word shown is no proof of a stored 'S'.
        QCOMPARE(storedType("IDCONTABOPER", "S", "03").toString(), QString());
        QCOMPARE(cell(dbgTipoOper, tipo->recNo(), "IDCONTABOPER"), QStringLiteral("Sim"));
        ed->sbtAlterar->click();
        // The edit touches another column alone, so the 'S' found in the database afterwards can
        // come only from the save.
        typeCell(dbgTipoOper, "CDREFLOTECTBTO", QStringLiteral("LOTE-3"));
        leaveColumn();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        QCOMPARE(storedType("IDCONTABOPER", "S", "03").toString(), QStringLiteral("S"));
        QCOMPARE(storedType("CDREFLOTECTBTO", "S", "03").toString(), QStringLiteral("LOTE-3"));
    }

    // The word is what the list offers and the letter is what the field keeps: "Não" gives N and
    // "Movimentação" gives M.
    void codedColumns_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("next"); // the column Tab moves to
        QTest::newRow("Contabilizar") << "IDCONTABOPER" << "Não" << "N" << "IDDTCONTAB";
        QTest::newRow("Data Contabilização") << "IDDTCONTAB" << "Movimentação" << "M" << "CDHISTPADR";
    }
    // The coded columns take no typing (letters, Delete, F2, Enter): only Tab
    // and the arrows act there; a word picked stores its first letter.
    void codedColumns()
    {
        QFETCH(QString, column);
        QFETCH(QString, word);
        QFETCH(QString, letter);
        QFETCH(QString, next);
        const QByteArray c = column.toLatin1();
        QVERIFY(enterTypes(kSaida, QStringLiteral("02")));
        // Kept to show that none of the keys below changes the value, Delete and Backspace
        // included.
        const QString before = field(tipo, c);
        ed->sbtAlterar->click();
        dbgTipoOper->setFocus();
        dbgTipoOper->setSelectedIndex(col(dbgTipoOper, c));
        // N and M begin words of the pick lists, and letters and F2 are common ways to open an
        // editor in an item view. The keys go to the grid itself, so one that opened an editor
        // would show in the focus check that follows.
        for (Qt::Key k : {Qt::Key_N, Qt::Key_M, Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_F2, Qt::Key_Return,
                          Qt::Key_Space})
            QTest::keyClick(dbgTipoOper, k);
        QCOMPARE(QApplication::focusWidget(), dbgTipoOper); // no cell editor opened
        QCOMPARE(field(tipo, c), before);
        // Return must not end the edit either.
        QVERIFY(tipo->editing());

        // The mouse way in still has to work on the same cell that just refused the keys.
        pick(dbgTipoOper, c, word);
        QCOMPARE(field(tipo, c), letter);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // With the word chosen, Tab moves on by one column, so the list does not hold the cursor.
        QCOMPARE(dbgTipoOper->selectedField()->fieldName(), next);
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        QCOMPARE(storedType(c, "S", "02").toString(), letter);
        // The page shows the word while the database, checked just above, holds the letter.
        QCOMPARE(cell(dbgTipoOper, tipo->recNo(), c), word);
    }

    // keyField is the column of the searched list that holds the code: CDCONTCTBL for the three
    // account columns, whatever their own names, and CDHISTPADR for the history. The ellipsis is
    // used for the two columns that show it while browsing.
    void search_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("ellipsis"); // else a double click
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description"); // the history's
        QTest::newRow("supplier/customer account") << "CDCONTFORCLI" << false << "CDCONTCTBL" << "112010002"
                                                   << kAccountSearch << "";
        QTest::newRow("product account") << "CDCONTPROD" << false << "CDCONTCTBL" << "411010001" << kAccountSearch << "";
        QTest::newRow("CMV account") << "CDCTBLTPOPERCMV" << true << "CDCONTCTBL" << "511010003" << kAccountSearch << "";
        QTest::newRow("history") << "CDHISTPADR" << true << "CDHISTPADR" << "0004" << "Histórico Padrão"
                                 << "Recebimento de duplicata";
    }
    // A search on a browsing row starts its edit (no Alterar); the choice is
    // stored by Confirmar.
    void search()
    {
        QFETCH(QString, column);
        QFETCH(bool, ellipsis);
        QFETCH(QString, keyField);
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, description);
        const QByteArray c = column.toLatin1();
        QVERIFY(enterTypes(kSaida, QStringLiteral("04")));
        // Makes sure that the edit found later was started by the search.
        QVERIFY(!tipo->editing());
        const QModelIndex idx = dbgTipoOper->model()->index(tipo->recNo(), col(dbgTipoOper, c));
        dbgTipoOper->setSelectedIndex(idx.column());
        // The choice is prepared before the click, because the search opens and ends within the
        // mouse event.
        fx->dialogs->chooseValue(keyField, code);
        if (ellipsis) {
            QVERIFY(dbgTipoOper->columnButton(idx.column()));
            QTest::mouseClick(dbgTipoOper->viewport(), Qt::LeftButton, {}, dbgTipoOper->buttonRect(idx).center());
        } else {
            // Item views take mouse events on their viewport, and visualRect() is given in the
            // viewport's coordinates, so the two belong together.
            QTest::mouseDClick(dbgTipoOper->viewport(), Qt::LeftButton, {}, dbgTipoOper->visualRect(idx).center());
        }
        QCOMPARE(searches(), QStringList{title});
        QVERIFY(tipo->editing());
        // While an edit is open the tree is locked, so the user cannot leave the page with the row
        // unsaved.
        QVERIFY(!ed->treetipoMovi->isEnabled());
        QCOMPARE(field(tipo, c), code);
        // The choice fills in the description itself; no column has been left at this point,
        // unlike in history().
        if (!description.isEmpty())
            QCOMPARE(field(tipo, "DSHISTPADR"), description);
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        QVERIFY(!tipo->editing());
        QCOMPARE(storedType(c, "S", "04").toString(), code);
    }

    // A search chosen nothing leaves the row as it was, browsing.
    void searchCancelledStartsNothing()
    {
        QVERIFY(enterTypes(kSaida, QStringLiteral("04")));
        const QModelIndex idx = dbgTipoOper->model()->index(tipo->recNo(), col(dbgTipoOper, "CDCONTFORCLI"));
        dbgTipoOper->setSelectedIndex(idx.column());
        // Prepares a search that ends with no row chosen.
        fx->dialogs->choose(-1);
        QTest::mouseDClick(dbgTipoOper->viewport(), Qt::LeftButton, {}, dbgTipoOper->visualRect(idx).center());
        // The search did open; without this check a double click that did nothing would pass the
        // test as well.
        QCOMPARE(searches().size(), 1);
        QVERIFY(!tipo->editing());
        // An enabled tree shows that no edit was started and then left half open.
        QVERIFY(ed->treetipoMovi->isEnabled());
    }

    void noRowsAddedOrRemoved_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("types") << "types";
        QTest::newRow("products") << "products";
        QTest::newRow("operator groups") << "groups";
    }
    // Ctrl+Delete removes nothing and asks nothing; no type or product row
    // can be added or removed.
    void noRowsAddedOrRemoved()
    {
        QFETCH(QString, list);
        const bool products = list == QLatin1String("products"), groupList = list == QLatin1String("groups");
        QVERIFY(groupList  ? enterGroups()
                : products ? enterProducts(kSaida, QStringLiteral("01"))
                           : enterTypes(kSaida, QStringLiteral("01")));
        kit::ClientDataSet *ds = groupList ? groups : products ? prod : tipo;
        kit::TNewDBGrid *grid = groupList ? dbgGrupOper : products ? dbgTpOperProd : dbgTipoOper;
        const int rows = ds->recordCount();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        QCOMPARE(ds->recordCount(), rows);
        if (groupList)
            return;
        kit::guard([&] { ds->append(); });
        kit::guard([&] { ds->deleteRecord(); });
        QVERIFY(!ds->editing());
        QCOMPARE(ds->recordCount(), rows);
        QCOMPARE(ds->changeCount(), 0);
        QVERIFY(!fx->calls.contains(products ? QStringLiteral("SetCtbPrdTpOper") : QStringLiteral("SetTipoOper")));
        // The refusal is the catalogue's row rule, not one of the page's own.
        const proto::catalogue::DatasetSpec *def = proto::catalogue::find(ds->objectName());
        QVERIFY(def && !def->rows.pageInserts && !def->rows.pageDeletes);
    }

    // The products are read for the type under the cursor when their tab is
    // shown (with the wait text) and follow the cursor only while it is shown;
    // back on the types tab the types are read again.
    void productTabReads()
    {
        QVERIFY(enterTypes(kSaida, QStringLiteral("01")));
        // Moves the cursor away and back to type 01, with the types tab showing. The empty list of
        // calls proves that neither move read products.
        tipo->next();
        tipo->prior();
        QCOMPARE(fx->calls, QStringList{});

        // The focus on the tabs themselves, as a click on them leaves it.
        tabs->setFocus();
        QApplication::processEvents();
        // Drops whatever the focus change called, so the next check counts the tab change alone.
        fx->calls.clear();
        showTab("tshTpOperProduto");
        QCOMPARE(fx->calls, QStringList{"GetCtbPrdTpOper"});
        QCOMPARE(waits(), QStringList{kLoading});
        // The wait display was shown and also taken down again.
        QCOMPARE(fx->dialogs->waitDepth(), 0);
        QVERIFY(prod->locate(QStringLiteral("CDARVPROD"), {QStringLiteral("0200100001")}));
        // Product 0200100001 is the probe for which type was read: it has account 411010002 under
        // type 01 and none under type 02, as the second locate below shows.
        QCOMPARE(field(prod, "CDCTBLPRODTO"), QStringLiteral("411010002"));

        fx->calls.clear();
        fx->dialogs->clear();
        QVERIFY(tipo->locate(QStringLiteral("CDTIPOOPER"), {QStringLiteral("02")}));
        QCOMPARE(fx->calls, QStringList{"GetCtbPrdTpOper"});
        // Following the cursor reads the products again, but without the wait text that showing
        // the tab brings.
        QCOMPARE(waits(), QStringList{});
        QVERIFY(prod->locate(QStringLiteral("CDARVPROD"), {QStringLiteral("0200100001")}));
        QCOMPARE(field(prod, "CDCTBLPRODTO"), QString());

        // The reload command reads the products on this tab.
        fx->calls.clear();
        // Calls the handler directly, inside guard, and requires that it goes through.
        QVERIFY(kit::guard([&] { ed->sbtVerificarClick(); }));
        QCOMPARE(fx->calls, QStringList{"GetCtbPrdTpOper"});

        fx->calls.clear();
        showTab("tshTpOperPadrao");
        QCOMPARE(fx->calls, QStringList{"GetTipoOper"});
        QCOMPARE(waits(), QStringList{kLoading});
        // After the reload the list must still be limited to exits, as the node asks; entries
        // would otherwise mix in.
        QCOMPARE(tipo->filter(), QStringLiteral("IDENTRSAIDOP ='S'"));
        fx->calls.clear();
        // With the products hidden again, moving through the types must not read them.
        tipo->first();
        tipo->next();
        QCOMPARE(fx->calls, QStringList{});
    }

    // A type being edited is not read again when its tab comes back (the
    // read would throw the edit away), the products' read leaves the commands
    // of the edit, and Confirmar then stores it.
    void tabChangeKeepsTypeEdit()
    {
        QVERIFY(enterTypes(kSaida, QStringLiteral("05")));
        ed->sbtAlterar->click();
        // Leaves an unsaved value in the row; its survival through both tab changes is what the
        // test follows.
        typeCell(dbgTipoOper, "CDREFLOTECTBTO", QStringLiteral("LOTE-5"));
        tabs->setFocus();
        QApplication::processEvents();
        fx->calls.clear();
        showTab("tshTpOperProduto");
        // The products are read although the type is in edit, since they are a dataset of their
        // own.
        QCOMPARE(fx->calls, QStringList{"GetCtbPrdTpOper"});
        showTab("tshTpOperPadrao");
        // Still the one earlier entry: coming back added no GetTipoOper.
        QCOMPARE(fx->calls, QStringList{"GetCtbPrdTpOper"});
        QVERIFY(tipo->editing());
        QCOMPARE(field(tipo, "CDREFLOTECTBTO"), QStringLiteral("LOTE-5"));
        QVERIFY(ed->sbtConfirmar->isEnabled() && ed->sbtCancelar->isEnabled());
        // Reload and tree stay locked, because the edit is still open and either could replace the
        // row under it.
        QVERIFY(!ed->sbtVerificar->isEnabled() && !ed->treetipoMovi->isEnabled());
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        QCOMPARE(storedType("CDREFLOTECTBTO", "S", "05").toString(), QStringLiteral("LOTE-5"));
    }

    // "5110" is the beginning of codes such as 511010004, so it stands for a level above the last;
    // 411019999 is simply not registered.
    void productAccounts_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("account") << "CDCTBLPRODTO" << "411010001" << true;
        QTest::newRow("CMV") << "CDCTBPRTPOPECMV" << "511010004" << true;
        QTest::newRow("unknown account") << "CDCTBLPRODTO" << "411019999" << false;
        QTest::newRow("CMV not the last level") << "CDCTBPRTPOPECMV" << "5110" << false;
    }
    // A product's account is checked on leaving it and again by Confirmar;
    // the saved row carries the key of the operation type shown.
    void productAccounts()
    {
        QFETCH(QString, column);
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        const QByteArray c = column.toLatin1();
        QVERIFY(enterProducts(kEntrada, QStringLiteral("03")));
        QVERIFY(prod->locate(QStringLiteral("CDARVPROD"), {QStringLiteral("0100200001")}));
        // The list is searched by CDARVPROD, but the table CTBPRDTPOPER is queried by CDPRODUTO,
        // so this code is taken while the cursor is on the product.
        const QString product = field(prod, "CDPRODUTO");
        // The query is fixed to entry type 03, the one shown, so a row saved under another type
        // would not be found. With no matching row or a NULL the text is empty.
        const auto stored = [&] {
            return fx->stored(QStringLiteral("SELECT COALESCE(%1, '') FROM CTBPRDTPOPER WHERE IDENTRSAIDOP = 'E'"
                                             " AND CDTIPOOPER = '03' AND CDPRODUTO = ?")
                                  .arg(column),
                              {product})
                .toString();
        };
        const QString before = stored();
        ed->sbtAlterar->click();
        // The same Alterar button works on the products here because their tab is the one in use.
        QVERIFY(prod->editing());
        typeCell(dbgTpOperProd, c, code);
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), accepted ? QStringList{} : QStringList{kNotRegistered});
        // As with the types, the cursor stays on the column exactly when the code was refused.
        QCOMPARE(dbgTpOperProd->selectedIndex() == col(dbgTpOperProd, c), !accepted);
        fx->dialogs->clear();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), accepted ? QStringList{} : QStringList{kNotRegistered});
        QCOMPARE(prod->editing(), !accepted);
        QCOMPARE(stored(), accepted ? code : before);
        // Saving a product account refreshes no local table, unlike saving a type, which refreshes
        // TIPOOPERAC.
        if (accepted)
            QCOMPARE(fx->sh->localCache().refreshLog(), QStringList{});
    }

    // A product account searched on a browsing row starts its edit.
    void productSearch()
    {
        QVERIFY(enterProducts(kEntrada, QStringLiteral("04")));
        // Row and product are noted first; the row serves again for the second double click, after
        // the save.
        const int row = prod->recNo();
        const QString product = field(prod, "CDPRODUTO");
        const QModelIndex idx = dbgTpOperProd->model()->index(row, col(dbgTpOperProd, "CDCTBPRTPOPECMV"));
        dbgTpOperProd->setSelectedIndex(idx.column());
        fx->dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), QStringLiteral("511010001"));
        QTest::mouseDClick(dbgTpOperProd->viewport(), Qt::LeftButton, {}, dbgTpOperProd->visualRect(idx).center());
        QCOMPARE(searches(), QStringList{kAccountSearch});
        QVERIFY(prod->editing());
        // Confirmar follows the choice directly, with no column left in between, so the chosen
        // code must already be in the row.
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        QCOMPARE(fx->stored(QStringLiteral("SELECT CDCTBPRTPOPECMV FROM CTBPRDTPOPER WHERE IDENTRSAIDOP = 'E'"
                                           " AND CDTIPOOPER = '04' AND CDPRODUTO = ?"),
                            {product})
                     .toString(),
                 QStringLiteral("511010001"));

        // A double click on the product's own columns searches nothing.
        fx->dialogs->clear();
        // The name column is read-only and has nothing to search; the double click must not start
        // an edit there either.
        const QModelIndex name = dbgTpOperProd->model()->index(row, col(dbgTpOperProd, "NMPRODUTO"));
        dbgTpOperProd->setSelectedIndex(name.column());
        QTest::mouseDClick(dbgTpOperProd->viewport(), Qt::LeftButton, {}, dbgTpOperProd->visualRect(name).center());
        QCOMPARE(searches(), QStringList{});
        QVERIFY(!prod->editing());
    }

    void productEditAbandoned_data()
    {
        QTest::addColumn<bool>("byCancelar"); // else by going back to the types grid
        QTest::newRow("Cancelar") << true;
        QTest::newRow("types grid focused") << false;
    }
    // A product edit is abandoned by Cancelar, which throws away every unsaved
    // product change, also one a refused save left behind; going back to the
    // types keeps them all for Confirmar or Cancelar.
    void productEditAbandoned()
    {
        QFETCH(bool, byCancelar);
        QVERIFY(reopenAs(kNoRightLogin, kNoRightPassword));
        QVERIFY(enterProducts(kSaida, QStringLiteral("01")));
        QVERIFY(prod->locate(QStringLiteral("CDARVPROD"), {QStringLiteral("0200100001")}));
        ed->sbtAlterar->click();
        typeCell(dbgTpOperProd, "CDCTBLPRODTO", QStringLiteral("411010001"));
        leaveColumn();
        ed->sbtConfirmar->click(); // refused: the change stays unsaved
        QCOMPARE(fx->dialogs->messages(), QStringList{kNoRight});
        QCOMPARE(prod->changeCount(), 1);

        prod->next();
        ed->sbtAlterar->click();
        typeCell(dbgTpOperProd, "CDCTBLPRODTO", QStringLiteral("411010002"));
        if (byCancelar) {
            fx->dialogs->answer(kit::mbYes);
            ed->sbtCancelar->click();
        } else {
            showTab("tshTpOperPadrao");
            dbgTipoOper->setFocus();
            QApplication::processEvents();
        }
        if (!byCancelar) {
            QVERIFY(prod->editing());
            QCOMPARE(field(prod, "CDCTBLPRODTO"), QStringLiteral("411010002"));
            QVERIFY(!ed->treetipoMovi->isEnabled());
            QVERIFY(ed->sbtConfirmar->isEnabled() && ed->sbtCancelar->isEnabled());
            return;
        }
        QVERIFY(!prod->editing());
        QCOMPARE(prod->changeCount(), 0);
        QVERIFY(prod->locate(QStringLiteral("CDARVPROD"), {QStringLiteral("0200100001")}));
        QCOMPARE(field(prod, "CDCTBLPRODTO"), QStringLiteral("411010002"));
        QVERIFY(ed->treetipoMovi->isEnabled());
    }

    // Of the three marks only 'N' turns into 'S'; an empty one is treated like 'S' and becomes
    // 'N'.
    void groupCellClick_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("save");
        QTest::newRow("S becomes N") << "02" << "S" << "N" << true;
        QTest::newRow("N becomes S") << "04" << "N" << "S" << true;
        // A mark the list may bring that is neither 'S' nor 'N' (the stored
        // table holds no such value, so it is given here and not saved).
        QTest::newRow("empty becomes N") << "03" << "" << "N" << false;
    }
    // A click on a group's cell presses Alterar, toggles the mark and keeps it
    // locally; Confirmar saves it through SetGrupOper, refreshes AUTGRUPOP and
    // reads the page again.
    void groupCellClick()
    {
        QFETCH(QString, group);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, save);
        QVERIFY(enterGroups());
        QVERIFY(groups->locate(QStringLiteral("CDGRUPOPER"), {group}));
        const int row = groups->recNo();
        if (before.isEmpty()) {
            // With the log off, the value planted here is not counted as a change. The count of 1
            // checked after the click is then the click's own, so the log must be on again before
            // it.
            groups->setLogChanges(false);
            groups->edit();
            groups->fieldByName(QStringLiteral("IDALTERAINTCTB"))->setAsString(QString());
            groups->post();
            groups->setLogChanges(true);
        }
        QCOMPARE(field(groups, "IDALTERAINTCTB"), before);
        // Column 2 is the description, so the click shows that any part of the row toggles the
        // mark, not just the mark's own cell.
        const QRect cellRect = dbgGrupOper->visualRect(dbgGrupOper->model()->index(row, 2));
        QTest::mouseClick(dbgGrupOper->viewport(), Qt::LeftButton, {}, cellRect.center());
        QCOMPARE(groups->recNo(), row);
        QCOMPARE(field(groups, "IDALTERAINTCTB"), after);
        // The toggle is posted at once: the groups are back to browsing with one pending change,
        // and the open edit is that of cdsParamCtbl.
        QVERIFY(!groups->editing());
        QCOMPARE(groups->changeCount(), 1);
        QVERIFY(ed->cdsParamCtbl->editing()); // Alterar was pressed
        QVERIFY(ed->sbtConfirmar->isEnabled());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        // Nothing goes to the server until Confirmar.
        QCOMPARE(fx->calls, QStringList{});
        if (!save)
            return;

        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{});
        // The save comes first and the two reads after it; reading first would bring back the old
        // marks.
        QCOMPARE(fx->calls, (QStringList{"SetGrupOper", "GetGrupOper", "GetParamCtbl"}));
        QCOMPARE(fx->sh->localCache().refreshLog(), QStringList{"AUTGRUPOP"});
        QCOMPARE(storedMark(group), after);
        QCOMPARE(groups->changeCount(), 0);
        QVERIFY(ed->treetipoMovi->isEnabled());
    }

    // init marks groups 01 and 02, so the list starts as S S N N or, with the first changed, N S N
    // N. The results are N N N N and S S S S: the first group decides, not the majority.
    void groupTitleClick_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("all");
        QTest::newRow("first marked: none") << "S" << "N";
        QTest::newRow("first unmarked: all") << "N" << "S";
    }
    // A click on the mark's title gives every group the opposite of the first
    // group's mark; Cancelar gives back the marks as they were.
    void groupTitleClick()
    {
        QFETCH(QString, first);
        QFETCH(QString, all);
        // Done before the page is entered; the check of the first mark below confirms that the
        // page has read it.
        sql(QStringLiteral("UPDATE GRUPOPER SET IDALTERAINTCTB = '%1' WHERE CDGRUPOPER = '01'").arg(first));
        QVERIFY(enterGroups());
        const QStringList before = marks();
        QCOMPARE(before.value(0), first);
        // Puts the cursor on the last group, so that recNo() being 0 after the click is an effect
        // of the click.
        groups->last();
        // Clicks 5 pixels inside the section of column 0, which is wide enough at 22 pixels. The
        // header has a viewport of its own, apart from the grid's.
        QTest::mouseClick(dbgGrupOper->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(dbgGrupOper->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
        QCOMPARE(marks(), QStringList(4, all));
        QCOMPARE(groups->recNo(), 0);
        QVERIFY(!groups->editing());
        QVERIFY(ed->cdsParamCtbl->editing());

        // A click on another title changes nothing.
        QTest::mouseClick(dbgGrupOper->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(dbgGrupOper->horizontalHeader()->sectionViewportPosition(2) + 5, 5));
        QCOMPARE(marks(), QStringList(4, all));

        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        // Gives back the mixed marks, not a uniform list, so the old values must have been kept
        // and not worked out by toggling again.
        QCOMPARE(marks(), before);
        QCOMPARE(groups->changeCount(), 0);
        QVERIFY(!fx->calls.contains(QStringLiteral("SetGrupOper")));
        QVERIFY(ed->treetipoMovi->isEnabled());
    }

    // A refused save shows the server's text and gives back every mark as it
    // was before the unsaved clicks.
    void groupSaveRefused()
    {
        // Signed in before the page is entered, since reopenAs replaces the editor and its
        // datasets.
        QVERIFY(reopenAs(kNoRightLogin, kNoRightPassword));
        QVERIFY(enterGroups());
        const QStringList before = marks();
        // Rows 1 and 3 are groups 02 and 04, one going from S to N and the other from N to S, so
        // both directions have to be undone.
        for (int row : {1, 3}) {
            const QRect r = dbgGrupOper->visualRect(dbgGrupOper->model()->index(row, 1));
            QTest::mouseClick(dbgGrupOper->viewport(), Qt::LeftButton, {}, r.center());
        }
        QCOMPARE(groups->changeCount(), 2);
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNoRight});
        // The wait display must come down on the refused path too.
        QCOMPARE(fx->dialogs->waitDepth(), 0);
        QCOMPARE(marks(), before);
        QCOMPARE(groups->changeCount(), 0);
        // The database keeps the marks that init gave these two groups, so neither of the two
        // changes was stored.
        QCOMPARE(storedMark(QStringLiteral("02")), QStringLiteral("S"));
        QCOMPARE(storedMark(QStringLiteral("04")), QStringLiteral("N"));
    }

    // Marks and start dates changed in the same edit are both saved by one
    // Confirmar: the global row goes before the reload that reads it again.
    void groupsAndDatesBothKept()
    {
        QVERIFY(enterGroups());
        // The dates need Alterar pressed first; the click on a group further down then joins an
        // edit that is already open.
        ed->sbtAlterar->click();
        auto *date = ed->findChild<QLineEdit *>(QStringLiteral("dbdDtIniRec"));
        QVERIFY(date);
        date->setFocus();
        QApplication::processEvents();
        // Empties the field and puts the cursor at its start with nothing selected, so that the
        // ten characters of the date go in from the first position.
        QTest::keyClick(date, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(date, Qt::Key_Delete);
        date->home(false);
        QTest::keyClicks(date, QStringLiteral("20/05/2024"));
        const QRect r = dbgGrupOper->visualRect(dbgGrupOper->model()->index(3, 1));
        QTest::mouseClick(dbgGrupOper->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(field(groups, "IDALTERAINTCTB"), QStringLiteral("S"));
        // Cleared late, so the list compared below holds exactly the calls made by Confirmar.
        fx->calls.clear();
        ed->sbtConfirmar->click();
        QVERIFY2(fx->dialogs->messages().isEmpty(), qPrintable(fx->dialogs->messages().join('\n')));
        // GetParamCtbl reads the global row again at the end. Were SetParamCtbl not sent before
        // it, the read would bring back the old date over the typed one.
        QCOMPARE(fx->calls, (QStringList{"SetParamCtbl", "SetGrupOper", "GetGrupOper", "GetParamCtbl"}));
        QVERIFY(!ed->cdsParamCtbl->editing());
        // The column holds the date as a number of days, so the expected day is converted by the
        // same protocol function, at midnight.
        QCOMPARE(fx->stored(QStringLiteral("SELECT DTINTCTBREC FROM PARAMCTBL")).toDouble(),
                 proto::toDays(QDateTime(QDate(2024, 5, 20), QTime(0, 0))));
        QCOMPARE(storedMark(QStringLiteral("04")), QStringLiteral("S"));
        // Checks the dataset after the reload, so the date came back from the server and is not
        // just what was typed.
        QCOMPARE(ed->cdsParamCtbl->fieldByName(QStringLiteral("DTINTCTBREC"))->asDateTime().date(), QDate(2024, 5, 20));
    }

    // The mark column draws the ticked picture for 'S', the empty one for 'N'
    // and nothing else; the olive background never shows.
    void groupMarksDrawn()
    {
        QVERIFY(enterGroups());
        // Plants a mark that is neither 'S' nor 'N' without logging it as a change; it exists in
        // this dataset alone and is never saved.
        groups->setLogChanges(false);
        QVERIFY(groups->locate(QStringLiteral("CDGRUPOPER"), {QStringLiteral("03")}));
        groups->edit();
        groups->fieldByName(QStringLiteral("IDALTERAINTCTB"))->setAsString(QStringLiteral("X"));
        groups->post();
        groups->setLogChanges(true);
        // Takes the cursor off group 03, which the locate had made current, before the picture is
        // taken.
        groups->first();
        QApplication::processEvents();
        // The image is read at the positions visualRect() gives, which fits when one image pixel
        // stands for one widget pixel.
        const QImage shot = dbgGrupOper->viewport()->grab().toImage();

        // The area of the picture: 16 pixels wide and starting 2 from the cell's left edge, so it
        // ends at 18 of the column's 22. The height is cut to the cell's, so a low row does not
        // count pixels of the next one.
        const auto box = [&](int row) {
            const QRect c = dbgGrupOper->visualRect(dbgGrupOper->model()->index(row, 0));
            return QRect(c.left() + 2, c.top(), 16, qMin(16, c.height()));
        };
        // Counts the pixels of the rectangle that meet the condition; right() and bottom() of a
        // QRect are the last pixels inside it, hence the <=.
        const auto count = [&](const QRect &r, auto &&pred) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += pred(QColor(shot.pixel(x, y))) ? 1 : 0;
            return n;
        };
        // The limit of 60 keeps the background apart from the tick: olive (128, 128, 0) has a
        // lightness of 64 and is not counted as dark.
        const auto dark = [](const QColor &c) { return c.lightness() < 60; };
        const auto olive = [](const QColor &c) { return c == QColor(128, 128, 0); };
        const auto white = [](const QColor &c) { return c == QColor(Qt::white); };
        // Rows: 01 'S', 02 'S', 03 'X', 04 'N'.
        QVERIFY(count(box(0), dark) > 4);
        QCOMPARE(count(box(3), dark), 0);
        // The unmarked group must show the light inside of its empty box; having no dark pixels
        // alone would also fit a cell with no picture.
        QVERIFY(count(box(3), white) > 50);
        QCOMPARE(count(box(2), dark), 0); // no picture, and the letter is painted over
        // Looks at all four rows, including the one without a picture, where the background would
        // be the easiest to see.
        for (int row = 0; row < 4; ++row)
            QCOMPARE(count(box(row), olive), 0);
    }
};

// Supplies a main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestPagesTipoOper)
#include "tst_pages_tipooper.moc"

// The page "Imposto" as an accountant uses it: the tax catalogue, the
// accounts per counterpart type, per operation type, per branch and per rate;
// picked in the tree, Alterar, typed or searched, Confirmar; against a real
// server and its demo database.

#include "support/editorfixture.h"
#include "support/gridtyping.h"

#include "kit/btnpesquisa.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"
#include "shell/localcache.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTabBar>

namespace {

// Path of the page in the form's tree, parent and node parted by a slash. enterPage() and
// emptyCatalogue() both select the page through it.
const QString kNode = QStringLiteral("Documentos Fiscais de Entrada/Imposto");
// Compared word for word with what the form reports, so a changed message in the form has to be
// changed here too.
const QString kNotRegistered = QStringLiteral("Conta contábil não cadastrada.");
// Expected text of a recorded account search: the window title and the "nothing found" message in
// one string, parted by a bar.
const QString kSearchTitle = QStringLiteral("Conta Contábil|Conta contábil não cadastrada.");

} // namespace

class TestPagesImposto : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    // Set by init() from the fixture and closed through the fixture in cleanup(). It is good only
    // within one test, and no test deletes it.
    TfrmParamContabil *ed = nullptr;

    // Finds a control by object name, at any depth of the form. The type counts too: a control of
    // the right name but another class is taken as missing. A miss ends the whole program through
    // qFatal, so callers use the result without a null check. With no type given it looks for a
    // QLineEdit.
    template <typename W = QLineEdit> W *w(const char *name) const
    {
        auto *c = ed->findChild<W *>(QLatin1String(name));
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    kit::TNewDBGrid *grid(const char *name) const { return w<kit::TNewDBGrid>(name); }
    kit::ClientDataSet *cds(const char *name) const { return ed->cds(QLatin1String(name)); }
    QStringList messages() const { return fx->dialogs->messages(); }
    // Runs the SQL on the database apart from the form's own datasets. Some tests also pass UPDATE
    // or DELETE through it to change rows behind the form's back, and then ignore the result.
    QVariant stored(const QString &sql, const QVariantList &binds = {}) { return fx->stored(sql, binds); }
    // Looks the column up by field name, so tests that type into a cell don't depend on the order
    // of the columns.
    int col(const char *gridName, const char *field) const { return kit::IndiceCol(grid(gridName), QLatin1String(field)); }
    // True also when a child of c has the focus, as happens with a cell editor open inside a grid.
    // With no focus widget at all it is false.
    bool focusIn(QWidget *c) const
    {
        QWidget *f = QApplication::focusWidget();
        return f && (f == c || c->isAncestorOf(f));
    }

    // Moving the focus is what sets off the form's checks and reads on entering and leaving a
    // control. The events are processed at once so that whatever those handlers post is done
    // before the test looks at the result.
    void focus(QWidget *c)
    {
        c->setFocus();
        QApplication::processEvents();
    }
    void focus(const char *name) { focus(w<QWidget>(name)); }
    // Focus into the edit, wipe it and type as a person would.
    void type(const char *name, const QString &t)
    {
        QLineEdit *e = w(name);
        focus(e);
        // The old text goes by key events rather than setText(), so the edit sees the same changes
        // as from a person. The cursor is then put at position 0 without a selection, so the new
        // text starts at the first place. An empty t just wipes the edit. The focus stays in the
        // edit, so the check made on leaving it has not run when this returns.
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        e->home(false);
        QTest::keyClicks(e, t);
    }
    // Leaves the cell editor open after typing. Where a test wants the column's check to run, it
    // calls leaveColumn() next.
    void typeCell(const char *gridName, const char *field, const QString &text)
    {
        QVERIFY2(typeIntoCell(grid(gridName), col(gridName, field), text), "no cell editor");
    }
    // The Tab goes to whatever holds the focus, which after typeCell() is the cell editor and not
    // the grid itself.
    void leaveColumn() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    // Shows the page through the tree and leaves the tree for the catalogue
    // (which reloads the page); shows tab with the focus on its control
    // first; then puts the catalogue on the tax of code tax.
    void enterPage(const QString &tax = QStringLiteral("01"), const char *tab = nullptr)
    {
        // The macros leave the function by a plain return, which is why this helper and typeCell()
        // return void.
        QVERIFY(EditorFixture::select(ed, kNode));
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Imposto"));
        focus("dbgImposto");
        if (tab) {
            auto *tabs = w<kit::TPageControl>("pgcContaContabil");
            tabs->setCurrentWidget(tabs->page(QLatin1String(tab))); // as a click on the tab
            QApplication::processEvents();
            focus(firstOf(tab));
        }
        kit::ClientDataSet *imposto = cds("cdsImposto");
        QVERIFY(imposto->active());
        // A tax code that isn't in the catalogue fails here, before the test can work on the wrong
        // row.
        QVERIFY(imposto->locate(QStringLiteral("CDIMPOSTO"), {tax}));
        // Loading the page and moving the catalogue have made server calls of their own. Both
        // records are emptied last, so a test finds only what it caused itself.
        fx->dialogs->clear();
        fx->calls.clear();
    }
    // The control a person would click first on a tab.
    static const char *firstOf(const char *tab)
    {
        // Keyed by the page's object name. An unknown key gives a null pointer, which enterPage()
        // would pass on to focus(), so a new tab needs its entry here before a test can open it.
        static const QHash<QString, const char *> first = {
            {"tshPadrao", "dbgImposto"}, {"tshPessJuridica", "dbeJRecup"}, {"tshPessFisica", "dbeFRecup"},
            {"tshInscJuridica", "dbeIRecuperar"}, {"tshOutros", "dbeORecuperar"}, {"tshTipoOperac", "cbbEntSaid"},
            {"tshImpostoFil", "medImpCdFil"}, {"tshImpAliq", "medImposto"}};
        return first.value(QLatin1String(tab));
    }
    // Counts over the whole log, earlier tests included, so a test takes the number before its
    // action and compares the difference.
    int refreshes(const char *table) const { return int(fx->sh->localCache().refreshLog().count(QLatin1String(table))); }
    void cancelar()
    {
        // The Yes is laid ready before the click, because a question asked by Cancelar has to be
        // answered within that very call. The record is emptied afterwards so that the question
        // doesn't count as a message of the test.
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        fx->dialogs->clear();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Built once for the run. If it isn't ready, the failure in initTestCase() makes Qt Test
        // skip all the tests, and the fixture's error text says why.
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    void init()
    {
        // Runs before each test and before each row of a data-driven test, so each data row starts
        // on a newly opened form.
        ed = fx->openActive();
        QVERIFY(ed);
    }
    void cleanup() { fx->close(); }
    void cleanupTestCase() { fx.reset(); }

    // ------------------------------------------------------------ catalogue

    // Tabs, columns and titles of the catalogue; the DIF columns show no
    // ellipsis button, the normal and FECP ones only while editing.
    void catalogueLayout()
    {
        enterPage();
        auto *tabs = w<kit::TPageControl>("pgcContaContabil");
        QStringList captions;
        // The captions are gathered into one list so that a single comparison covers their number,
        // wording and order.
        for (int i = 0; i < tabs->count(); ++i)
            captions << tabs->tabText(i);
        QCOMPARE(captions, (QStringList{"Padrão", "Filial", "Pessoa Jurídica", "Pessoa Física", "Inscrição Jurídica",
                                        "Outros", "Tipo de Operação", "Imposto por Alíquota"}));
        QCOMPARE(ed->activeTab(QStringLiteral("pgcContaContabil")), QStringLiteral("tshPadrao"));
        kit::TNewDBGrid *g = grid("dbgImposto");
        QStringList titles;
        for (int i = 0; i < g->columnCount(); ++i)
            titles << g->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"Sigla Imposto", "A Recuperar", "Sobre Vendas", "A Recolher", "Despesa Tributária",
                                      "A Recuperar (FECP)", "Sobre Vendas (FECP)", "A Recolher (FECP)",
                                      "A Recuperar (DIF.DEST)", "Sobre Vendas (DIF.DEST)", "A Recolher (DIF.DEST)"}));
        // Column 0 holds the tax's own abbreviation and not an account. That is why it is
        // read-only, why the button loops start at 1 and why Alterar puts the cursor on the next
        // column, CDCCTBLATIV.
        QVERIFY(g->column(0).readOnly);
        // The expected number is counted in the table rather than written here, so the test holds
        // when the demo data gains a tax.
        QCOMPARE(cds("cdsImposto")->recordCount(), stored(QStringLiteral("SELECT COUNT(*) FROM IMPOSTO")).toInt());
        QVERIFY(ed->sbtProcurar->isEnabled());
        for (int i = 1; i < g->columnCount(); ++i)
            QVERIFY(!g->columnButton(i));

        // From Alterar until Confirmar or Cancelar the tree is disabled, so the user can't leave
        // the page with an edit open. The end of the test checks that Cancelar gives it back.
        ed->sbtAlterar->click();
        QVERIFY(cds("cdsImposto")->editing());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        QCOMPARE(g->selectedField()->fieldName(), QStringLiteral("CDCCTBLATIV"));
        // Columns 1 to 4 are the normal accounts and 5 to 7 the FECP ones, so these get a button;
        // 8 to 10 are the DIF columns and get none. For i = 7 both sides are true, for i = 8 both
        // are false.
        for (int i = 1; i < g->columnCount(); ++i)
            QCOMPARE(g->columnButton(i), i <= 7);
        cancelar();
        QVERIFY(!cds("cdsImposto")->editing());
        QVERIFY(!g->columnButton(1));
        QVERIFY(ed->treetipoMovi->isEnabled());
    }

    // One accepted code for each of the three account sets, then two refused ones. "52101" is the
    // start of the accepted "521010004": it stands for a group above it and is refused for its
    // level, not for being unknown in form.
    void catalogueAccount_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("normal set") << "CDCCTBLDESP" << "521010004" << true;
        QTest::newRow("FECP set") << "CDCCTBLATIVFECP" << "112020005" << true;
        QTest::newRow("DIF set") << "CDCCTBLATIVDEST" << "112020001" << true;
        QTest::newRow("unknown") << "CDCCTBLPASS" << "299999999" << false;
        QTest::newRow("not last level") << "CDCCTBLDADM" << "52101" << false;
    }
    // A typed account is checked when its column is left: a last-level one
    // is stored by Confirmar (cache "IMPOSTO" refreshed), any other is refused
    // with the cursor back on it, and Confirmar refuses it the same way.
    void catalogueAccount()
    {
        QFETCH(QString, field);
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        enterPage(QStringLiteral("03"));
        const QByteArray fieldName = field.toLatin1();
        // COALESCE turns a null account into an empty string, so an account that was never set
        // compares equal before and after.
        const QString before = stored(QStringLiteral("SELECT COALESCE(%1, '') FROM IMPOSTO WHERE CDIMPOSTO = '03'").arg(field)).toString();
        ed->sbtAlterar->click();
        // The typed code is not checked until leaveColumn() sends the Tab; the message looked at
        // below comes from that step.
        typeCell("dbgImposto", fieldName.constData(), code);
        leaveColumn();
        // Taken before Confirmar, so that the "+ 1" further down counts the refresh made by this
        // save alone.
        const int refreshed = refreshes("IMPOSTO");
        if (!accepted) {
            QCOMPARE(messages(), QStringList{kNotRegistered});
            QCOMPARE(grid("dbgImposto")->selectedIndex(), col("dbgImposto", fieldName.constData()));
            QVERIFY(cds("cdsImposto")->editing());
            // Without this the message from leaving the column would still be listed, and the next
            // comparison could not show that Confirmar refuses the code by itself.
            fx->dialogs->clear();
            ed->sbtConfirmar->click();
            QCOMPARE(messages(), QStringList{kNotRegistered});
            QVERIFY(cds("cdsImposto")->editing());
            // The refusal has to come before anything is sent: no save call may be listed, and
            // after Cancelar the stored account must be what it was.
            QVERIFY(!fx->calls.contains(QStringLiteral("SetImposto")));
            cancelar();
            QCOMPARE(stored(QStringLiteral("SELECT COALESCE(%1, '') FROM IMPOSTO WHERE CDIMPOSTO = '03'").arg(field)).toString(),
                     before);
            return;
        }
        QCOMPARE(messages(), QStringList());
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList());
        QVERIFY(!cds("cdsImposto")->editing());
        QCOMPARE(fx->calls.count(QStringLiteral("SetImposto")), 1);
        QCOMPARE(refreshes("IMPOSTO"), refreshed + 1);
        QCOMPARE(stored(QStringLiteral("SELECT %1 FROM IMPOSTO WHERE CDIMPOSTO = '03'").arg(field)).toString(), code);
    }

    // A double click searches the last-level accounts also on a DIF column,
    // which has no button; the choice puts the catalogue into edit state.
    void catalogueDoubleClickOnDif()
    {
        enterPage(QStringLiteral("04"));
        kit::TNewDBGrid *g = grid("dbgImposto");
        const int column = col("dbgImposto", "CDCCTBLDESPDEST");
        // The current record's number serves as the row of the model, so the point is the middle
        // of the DIF cell in the row enterPage() chose.
        const QPoint at = g->visualRect(g->model()->index(cds("cdsImposto")->recNo(), column)).center();
        // The choice is handed over first, because the search opens and ends within the double
        // click below.
        fx->dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), QStringLiteral("521010003"));
        // A real double click begins with a press on the cell. The single click does that part and
        // makes the cell current before the double click arrives.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
        const auto &events = fx->dialogs->events();
        // Other dialogs may be recorded as well, so the first event of the search kind is picked
        // out instead of taking the first in the list.
        auto search = std::find_if(events.begin(), events.end(), [](const auto &e) { return e.kind == "pesquisar"; });
        QVERIFY(search != events.end());
        QCOMPARE(search->text, kSearchTitle);
        // Alterar was never clicked in this test: the edit state can only come from the search's
        // choice being put into the field.
        QVERIFY(cds("cdsImposto")->editing());
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList());
        QCOMPARE(stored(QStringLiteral("SELECT CDCCTBLDESPDEST FROM IMPOSTO WHERE CDIMPOSTO = '04'")).toString(),
                 QStringLiteral("521010003"));
    }

    // A save the server refuses (the row was changed meanwhile by someone
    // else) reports the server's text and discards the catalogue's changes.
    void catalogueFailedSaveDiscards()
    {
        enterPage(QStringLiteral("05"));
        // Runs after the page has read the row, so the form still holds the old CDCCTBLDADM. The
        // test then edits another field, CDCCTBLATIV: the save must be refused because the row
        // changed, not because both touched the same account.
        stored(QStringLiteral("UPDATE IMPOSTO SET CDCCTBLDADM = '521020002' WHERE CDIMPOSTO = '05'"));
        ed->sbtAlterar->click();
        typeCell("dbgImposto", "CDCCTBLATIV", QStringLiteral("112020004"));
        leaveColumn();
        ed->sbtConfirmar->click();
        QCOMPARE(messages().size(), 1);
        // The text comes from the server, so the test asks only that there is one and doesn't fix
        // its wording.
        QVERIFY(!messages().constFirst().isEmpty());
        kit::ClientDataSet *imposto = cds("cdsImposto");
        QVERIFY(!imposto->editing());
        QCOMPARE(imposto->changeCount(), 0);
        // Discarding the changes may move the current record, so the tax is looked up again before
        // its field is read.
        QVERIFY(imposto->locate(QStringLiteral("CDIMPOSTO"), {QStringLiteral("05")}));
        // The typed 112020004 must be gone from the form as well as from the table. A null QString
        // equals an empty one in this comparison, so it fits both reads.
        QCOMPARE(imposto->fieldByName(QStringLiteral("CDCCTBLATIV"))->asString(), QString());
        QCOMPARE(stored(QStringLiteral("SELECT COALESCE(CDCCTBLATIV, '') FROM IMPOSTO WHERE CDIMPOSTO = '05'")).toString(),
                 QString());
        QVERIFY(ed->treetipoMovi->isEnabled());
    }

    // ------------------------------------------------------------ counterparts

    // The counterpart tabs show the accounts of the current tax; moving the
    // catalogue with the navigation popup refills all four.
    void counterpartFollowsCatalogue()
    {
        enterPage(QStringLiteral("01"), "tshPessJuridica");
        // The edit shows the account with dots between its levels; they are taken out to compare
        // the bare code.
        QCOMPARE(w("dbeJRecup")->text().remove(QLatin1Char('.')), QStringLiteral("112020001"));
        QCOMPARE(w("dbeJNmRecup")->text(), QStringLiteral("ICMS a Recuperar"));
        QCOMPARE(w("dbeJNmSobreVendas")->text(), QStringLiteral("ICMS sobre Vendas"));
        // The account's name is derived from the code, so its edit can't be typed into.
        QVERIFY(!w("dbeJNmRecup")->isEnabled());
        QCOMPARE(w("dbeJRecup")->accessibleName(), QStringLiteral("A Recuperar"));
        // Emptied so that the list below holds the reads of this one step: the four counterparts
        // in tab order, with no new read of the catalogue itself.
        fx->calls.clear();
        ed->Proximo1->trigger();
        QCOMPARE(cds("cdsImposto")->fieldByName(QStringLiteral("CDIMPOSTO"))->asString(), QStringLiteral("02"));
        QCOMPARE(fx->calls, (QStringList{"GetPessJuridica", "GetPessFisica", "GetInscJuridica", "GetOutros"}));
        // Tax 02 has no account here. The dots and blanks the edit may still show are removed
        // first, so that only digits could make this fail.
        QCOMPARE(w("dbeJRecup")->text().remove(QLatin1Char('.')).trimmed(), QString());
        QCOMPARE(w("dbeJNmRecup")->text(), QString());
        // Going back must bring the name again, which shows that the emptied edits were refilled
        // and not just cleared.
        ed->Anterior1->trigger();
        QCOMPARE(w("dbeJNmRecup")->text(), QStringLiteral("ICMS a Recuperar"));
    }

    void counterpartSearchStoresRow_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("nameEdit");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("Pessoa Jurídica") << "tshPessJuridica" << "btpJRecupDif" << "CDCCTBATIVIFDEST" << "dbeJNmRecupDIF"
                                         << "J" << "112020001" << "ICMS a Recuperar";
        QTest::newRow("Pessoa Física FECP") << "tshPessFisica" << "btpFSobreVendasFECP" << "CDCCTBDESPIFFECP"
                                            << "dbeFNmSobreVendasFECP" << "F" << "521010001" << "ICMS sobre Vendas";
        QTest::newRow("Pessoa Física DIF") << "tshPessFisica" << "btpFSobreVendasDIF" << "CDCCTBDESPIFDEST"
                                           << "dbeFNmSobreVendasDIF" << "F" << "521010002" << "PIS sobre Faturamento";
        QTest::newRow("Inscrição Jurídica") << "tshInscJuridica" << "btpRecolherDIF" << "CDCCTBPASSIFDEST"
                                            << "dbeINmRecolherDIF" << "I" << "211020007" << "ICMS DIFAL a Recolher";
        QTest::newRow("Outros") << "tshOutros" << "btpOSobreVendasDIF" << "CDCCTBDESPIFDEST" << "dbeONmSobreVendasDif"
                                << "O" << "521010003" << "COFINS sobre Faturamento";
    }
    // A tax without a row for the counterpart: the search button fills its
    // own field (the dataset gaining its row) and the name; Confirmar stores
    // the row with the tax and the type letter.
    void counterpartSearchStoresRow()
    {
        QFETCH(QString, tab);
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, nameEdit);
        QFETCH(QString, letter);
        QFETCH(QString, code);
        QFETCH(QString, name);
        enterPage(QStringLiteral("03"), tab.toLatin1().constData());
        const QString count = QStringLiteral("SELECT COUNT(*) FROM IMPOSTOTPIJUR WHERE CDIMPOSTO = '03' AND IDTPIJURIMPO = ?");
        auto *btn = w<kit::TBtnPesquisa>(button.toLatin1().constData());
        // Has to come before btn->click(), since the search is answered while the click is still
        // running.
        fx->dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), code);
        btn->click();
        QApplication::processEvents();
        // The dataset is reached through the button's own edit. This proves the wiring from button
        // to edit to dataset, and the data rows needn't name the dataset.
        auto *edit = qobject_cast<kit::TDBEdit *>(btn->associate());
        QVERIFY(edit && edit->dataSource());
        kit::ClientDataSet *ds = edit->dataSource()->dataSet();
        // Alterar was not clicked: taking the search's choice is enough to put the dataset into
        // edit state and to lock the tree.
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(field)->asString(), code);
        QCOMPARE(w(nameEdit.toLatin1().constData())->text(), name);
        QVERIFY(!ed->treetipoMovi->isEnabled());
        fx->calls.clear();
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList());
        QVERIFY(!ds->editing());
        // Exactly one row for this tax and letter: zero would mean nothing was saved, two that a
        // row was added where one was there.
        QCOMPARE(stored(count, {letter}).toInt(), 1);
        QCOMPARE(stored(QStringLiteral("SELECT %1 FROM IMPOSTOTPIJUR WHERE CDIMPOSTO = '03' AND IDTPIJURIMPO = ?").arg(field),
                        {letter})
                     .toString(),
                 code);
    }

    // Confirmar checks the four normal-set accounts of a counterpart record
    // again, and every FECP and DIF account typed since it was read, with the
    // focus still in its edit or gone from the window (its exit never ran):
    // an unregistered one is stored nowhere, its edit has the focus (its tab
    // shown) and the record stays confirmable.
    void confirmChecksEveryAccount_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("focusAway");
        struct Tab {
            const char *tab, *dataset, *letter;
            const char *edits[7];
        };
        static const Tab tabs[] = {
            {"tshPessJuridica", "cdsPessJuridica", "J",
             {"dbeJRecolher", "dbeJRecupFECP", "dbeJSobreVendasFECP", "dbeJRecolherFECP", "dbeJRecupDIF",
              "dbeJSobreVendasDIF", "dbeJRecolherDIF"}},
            {"tshPessFisica", "cdsPessFisica", "F",
             {"dbeFRecolher", "dbeFRecupFECP", "dbeFSobreVendasFECP", "dbeFRecolherFECP", "dbeFRecupDIF",
              "dbeFSobreVendasDIF", "dbeFRecolherDIF"}},
            {"tshInscJuridica", "cdsInscJuridica", "I",
             {"dbeIRecolher", "dbeIRecuperarFECP", "dbeISobreVendasFECP", "dbeIRecolherFECP", "dbeIRecuperarDIF",
              "dbeISobreVendasDIF", "dbeIRecolherDIF"}},
            {"tshOutros", "cdsOutros", "O",
             {"dbeORecolher", "dbeORecuperarFECP", "dbeOSobreVendasFECP", "dbeORecolherFECP", "dbeORecuperarDIF",
              "dbeOSobreVendasDIF7", "dbeORecolherDIF"}},
        };
        static const char *const fields[7] = {"CDCCTBPASSIF",     "CDCCTBATIVIFFECP", "CDCCTBDESPIFFECP", "CDCCTBPASSIFFECP",
                                              "CDCCTBATIVIFDEST", "CDCCTBDESPIFDEST", "CDCCTBPASSIFDEST"};
        for (const Tab &t : tabs)
            for (int i = 0; i < 7; ++i)
                for (const bool away : {false, true})
                    QTest::addRow("%s %s%s", t.letter, fields[i], away ? ", focus away" : "")
                        << t.tab << t.dataset << t.letter << t.edits[i] << fields[i] << away;
    }
    void confirmChecksEveryAccount()
    {
        QFETCH(QString, tab);
        QFETCH(QString, dataset);
        QFETCH(QString, letter);
        QFETCH(QString, edit);
        QFETCH(QString, field);
        QFETCH(bool, focusAway);
        const QByteArray editName = edit.toLatin1();
        enterPage(QStringLiteral("02"), tab.toLatin1().constData());
        kit::ClientDataSet *ds = cds(dataset.toLatin1().constData());
        const QString storedCode =
            QStringLiteral("SELECT COALESCE(%1, '') FROM IMPOSTOTPIJUR WHERE CDIMPOSTO = '02' AND IDTPIJURIMPO = ?").arg(field);
        const QString before = stored(storedCode, {letter}).toString();
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        type(editName.constData(), QStringLiteral("299999999"));
        if (focusAway) {
            QApplication::focusWidget()->clearFocus(); // another window took it
            QApplication::processEvents();
            QCOMPARE(messages(), QStringList());
        }
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList{kNotRegistered});
        QVERIFY(ds->editing());
        QVERIFY(focusIn(w(editName.constData())));
        QVERIFY(!fx->calls.contains(QStringLiteral("Set") + dataset.mid(3)));
        QCOMPARE(stored(storedCode, {letter}).toString(), before);
        QVERIFY(ed->sbtConfirmar->isEnabled());
        cancelar();
        QVERIFY(!ds->editing());
        QCOMPARE(stored(storedCode, {letter}).toString(), before);
    }

    // The check at Confirmar brings the failing account's tab to the front
    // when another tab is shown (the edit left for another window, the
    // catalogue's tab clicked); a registered account is then stored.
    void confirmShowsTheFailingTab()
    {
        enterPage(QStringLiteral("02"), "tshOutros");
        ed->sbtAlterar->click();
        type("dbeORecolherDIF", QStringLiteral("299999999"));
        // Another window takes the focus, then the catalogue's tab is clicked.
        QApplication::focusWidget()->clearFocus();
        auto *tabs = w<kit::TPageControl>("pgcContaContabil");
        tabs->setCurrentWidget(tabs->page(QStringLiteral("tshPadrao")));
        QApplication::processEvents();
        QCOMPARE(messages(), QStringList());
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList{kNotRegistered});
        QCOMPARE(tabs->currentWidget(), tabs->page(QStringLiteral("tshOutros")));
        QVERIFY(focusIn(w("dbeORecolherDIF")));
        fx->dialogs->clear();
        type("dbeORecolherDIF", QStringLiteral("211020007"));
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList());
        QVERIFY(!cds("cdsOutros")->editing());
        QCOMPARE(stored(QStringLiteral("SELECT CDCCTBPASSIFDEST FROM IMPOSTOTPIJUR WHERE CDIMPOSTO = '02' AND IDTPIJURIMPO = 'O'"))
                     .toString(),
                 QStringLiteral("211020007"));
    }

    // A refused account on a counterpart tab keeps its tab: a click on
    // another tab (or on the catalogue's) while the edit holds a code the
    // chart does not have says "Conta_cad" once, and the tab bar, the page
    // shown and the focus stay together on the tab of the refused edit, which
    // keeps what was typed; with a registered code the click goes through.
    // (Ctrl+Tab does not change the tab from an edit, so only clicks can.)
    void refusedAccountKeepsItsTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("other");
        QTest::newRow("Pessoa Jurídica to Pessoa Física") << "tshPessJuridica" << "dbeJRecup" << "tshPessFisica";
        QTest::newRow("Pessoa Física to Outros") << "tshPessFisica" << "dbeFRecup" << "tshOutros";
        QTest::newRow("Inscrição Jurídica to the catalogue") << "tshInscJuridica" << "dbeIRecuperar" << "tshPadrao";
        QTest::newRow("Outros to Pessoa Jurídica") << "tshOutros" << "dbeORecuperar" << "tshPessJuridica";
    }
    void refusedAccountKeepsItsTab()
    {
        QFETCH(QString, tab);
        QFETCH(QString, edit);
        QFETCH(QString, other);
        enterPage(QStringLiteral("01"), tab.toLatin1().constData());
        ed->sbtAlterar->click();
        const QByteArray editName = edit.toLatin1();
        type(editName.constData(), QStringLiteral("299999999"));
        auto *tabs = w<kit::TPageControl>("pgcContaContabil");
        QTabBar *bar = tabs->tabBar();
        QWidget *next = tabs->page(other);
        const auto change = [&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(next)).center());
            QApplication::processEvents();
        };
        change();
        QCOMPARE(messages(), QStringList{kNotRegistered});
        QCOMPARE(tabs->currentWidget(), tabs->page(tab));
        QCOMPARE(bar->currentIndex(), tabs->indexOf(tabs->page(tab)));
        QVERIFY(tabs->page(tab)->isVisible());
        QVERIFY(!next->isVisible());
        QVERIFY(focusIn(w(editName.constData())));
        QCOMPARE(w(editName.constData())->text().remove(QRegularExpression(QStringLiteral("\\D"))), QStringLiteral("299999999"));
        fx->dialogs->clear();

        type(editName.constData(), QStringLiteral("112010001"));
        change();
        QCOMPARE(messages(), QStringList());
        QCOMPARE(tabs->currentWidget(), next);
        QCOMPARE(bar->currentIndex(), tabs->indexOf(next));
        QVERIFY(next->isVisible());
        cancelar();
    }

    // The same for a filter code typed on its tab: a code the lookup does
    // not find keeps the tab with the message said once; emptied, the click
    // goes through.
    void refusedFilterKeepsItsTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("message");
        QTest::newRow("operation type") << "tshTipoOperac" << "medCdTipoOper" << "Tipo de operação não cadastrado.";
        QTest::newRow("branch") << "tshImpostoFil" << "medImpCdFil" << "Filial não cadastrada.";
    }
    void refusedFilterKeepsItsTab()
    {
        QFETCH(QString, tab);
        QFETCH(QString, edit);
        QFETCH(QString, message);
        enterPage(QStringLiteral("01"), tab.toLatin1().constData());
        const QByteArray editName = edit.toLatin1();
        type(editName.constData(), QStringLiteral("99"));
        auto *tabs = w<kit::TPageControl>("pgcContaContabil");
        QTabBar *bar = tabs->tabBar();
        QWidget *catalogue = tabs->page(QStringLiteral("tshPadrao"));
        const auto click = [&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(catalogue)).center());
            QApplication::processEvents();
        };
        click();
        QCOMPARE(messages(), QStringList{message});
        QCOMPARE(tabs->currentWidget(), tabs->page(tab));
        QCOMPARE(bar->currentIndex(), tabs->indexOf(tabs->page(tab)));
        QVERIFY(focusIn(w(editName.constData())));
        QVERIFY(w(editName.constData())->isVisible());
        fx->dialogs->clear();

        type(editName.constData(), QString());
        click();
        QCOMPARE(messages(), QStringList());
        QCOMPARE(tabs->currentWidget(), catalogue);
        QCOMPARE(bar->currentIndex(), tabs->indexOf(catalogue));
    }

    // A stored account the chart refuses is marked in its edit with the tip
    // saying why (not in the chart, or not of its last level); the others
    // are not, and nothing asks anything of the person.
    void storedAccountMarked()
    {
        {
            QSqlQuery q(fx->server.openDatabase(QStringLiteral("imposto")));
            QVERIFY(q.exec(QStringLiteral("UPDATE IMPOSTOTPIJUR SET CDCCTBATIVIFFECP = '299999999', "
                                          "CDCCTBPASSIFDEST = '52101' WHERE CDIMPOSTO = '01' AND IDTPIJURIMPO = 'J'")));
        }
        enterPage(QStringLiteral("01"), "tshPessJuridica");
        QCOMPARE(w<kit::TDBEdit>("dbeJRecupFECP")->mark(), QStringLiteral("Conta contábil não cadastrada no plano de contas."));
        QCOMPARE(w<kit::TDBEdit>("dbeJRecupFECP")->toolTip(),
                 QStringLiteral("Conta contábil não cadastrada no plano de contas."));
        QCOMPARE(w<kit::TDBEdit>("dbeJRecolherDIF")->mark(),
                 QStringLiteral("Conta contábil não é do último nível do plano de contas."));
        QCOMPARE(w<kit::TDBEdit>("dbeJRecup")->mark(), QString());
        QCOMPARE(w<kit::TDBEdit>("dbeJRecup")->toolTip(), QString());
        QCOMPARE(messages(), QStringList());
        QSqlQuery q(fx->server.openDatabase(QStringLiteral("imposto")));
        QVERIFY(q.exec(QStringLiteral("UPDATE IMPOSTOTPIJUR SET CDCCTBATIVIFFECP = NULL, CDCCTBPASSIFDEST = NULL "
                                      "WHERE CDIMPOSTO = '01' AND IDTPIJURIMPO = 'J'")));
    }

    // Typing a code empties the row's name; leaving it names the account.
    // On "Inscrição Jurídica" an emptied account is stored as null.
    void inscricaoEmptiedIsNull()
    {
        enterPage(QStringLiteral("04"), "tshInscJuridica");
        ed->sbtAlterar->click();
        type("dbeIRecuperar", QStringLiteral("112020004"));
        // The focus is still in the code's edit here. The old name must not stand beside a
        // half-typed code.
        QCOMPARE(w("dbeINmRecuperar")->text(), QString());
        // Typing into the next edit first moves the focus there, and that leaving is what looks up
        // the name of 112020004.
        type("dbeISobreVendas", QStringLiteral("521010003"));
        QCOMPARE(w("dbeINmRecuperar")->text(), QStringLiteral("COFINS a Recuperar"));
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList());
        const QString sql = QStringLiteral("SELECT %1 FROM IMPOSTOTPIJUR WHERE CDIMPOSTO = '04' AND IDTPIJURIMPO = 'I'");
        QCOMPARE(stored(sql.arg(QStringLiteral("CDCCTBATIVIF"))).toString(), QStringLiteral("112020004"));

        ed->sbtAlterar->click();
        // An empty account is allowed: leaving the wiped edit gives no message and no name.
        type("dbeIRecuperar", QString());
        focus("dbeISobreVendas");
        QCOMPARE(messages(), QStringList());
        QCOMPARE(w("dbeINmRecuperar")->text(), QString());
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList());
        // The placeholder takes an expression instead of a column name. The query gives 1 for a
        // null account and 0 for an empty string, which a plain read of the column could blur.
        QCOMPARE(stored(sql.arg(QStringLiteral("CDCCTBATIVIF IS NULL"))).toInt(), 1);
        // The other account of the same row must survive the save that empties its neighbour.
        QCOMPARE(stored(sql.arg(QStringLiteral("CDCCTBDESPIF"))).toString(), QStringLiteral("521010003"));
    }

    // ------------------------------------------------------------ reload

    void reloadOrder_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QStringList>("calls");
        // What any reload of the catalogue causes: the catalogue itself, then the four
        // counterparts, as it comes to stand on a row.
        const QStringList scroll = {"GetImposto", "GetPessJuridica", "GetPessFisica", "GetInscJuridica", "GetOutros"};
        QTest::newRow("Padrão") << "tshPadrao" << "dbgImposto" << scroll + QStringList{"GetImpTipoOper"};
        // GetPessFisica comes twice: once for the shown tab and again when the catalogue refills
        // the counterparts. The full list has seven calls, and the repeat is expected.
        QTest::newRow("Pessoa Física") << "tshPessFisica" << "dbeFRecup"
                                       << QStringList{"GetPessFisica"} + scroll + QStringList{"GetImpTipoOper"};
        // On the branch tab the rows are read only with the focus in the grid. From the branch
        // edit the reload is the same as on the first tab.
        QTest::newRow("Filial, focus outside the grid") << "tshImpostoFil" << "medImpCdFil"
                                                        << scroll + QStringList{"GetImpTipoOper"};
        QTest::newRow("Filial, focus in the grid") << "tshImpostoFil" << "dbgImpFil"
                                                   << QStringList{"GetImpFilial"} + scroll + QStringList{"GetImpTipoOper"};
        QTest::newRow("Imposto por Alíquota") << "tshImpAliq" << "dbgImpAliq"
                                              << QStringList{"GetImpAliqContab"} + scroll + QStringList{"GetImpTipoOper"};
    }
    // Verificar reads the shown tab's rows first, then the catalogue (whose
    // first row refills the counterparts) and the operation-type accounts.
    void reloadOrder()
    {
        QFETCH(QString, tab);
        QFETCH(QString, focused);
        QFETCH(QStringList, calls);
        enterPage(QStringLiteral("01"), tab.toLatin1().constData());
        // The branch grid can't be entered without a branch and a type. The branch comes first,
        // and leaving its edit is what opens the edit for the type.
        if (focused == QLatin1String("dbgImpFil")) {
            type("medImpCdFil", QStringLiteral("0001"));
            focus("cbbEntrSaid");
            type("medTipoOper", QStringLiteral("02"));
        }
        if (tab == QLatin1String("tshImpAliq"))
            type("medImposto", QStringLiteral("01"));
        focus(focused.toLatin1().constData());
        QCOMPARE(messages(), QStringList());
        // Entering a grid already reads its rows. The list is emptied after the focus has moved,
        // so it shows only what Verificar reads.
        fx->calls.clear();
        ed->sbtVerificar->click();
        QCOMPARE(messages(), QStringList());
        // Compares the whole list, so a call too many, one missing or two in the wrong order all
        // fail.
        QCOMPARE(fx->calls, calls);
    }

    // ------------------------------------------------------------ operation type

    void tipoOperCode_data()
    {
        // The direction is the index in the combo box: 0 for inbound, 1 for outbound. Code 05
        // appears twice on purpose: it is found as outbound and refused as inbound.
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("inbound") << 0 << "1" << "01" << "Compra para Industrialização" << "";
        QTest::newRow("outbound") << 1 << "5" << "05" << "Remessa para Conserto" << "";
        QTest::newRow("not inbound") << 0 << "5" << "05" << "" << "Tipo de operação não cadastrado.";
    }
    // The code is padded to two digits and checked for the chosen direction.
    void tipoOperCode()
    {
        QFETCH(int, direction);
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        enterPage(QStringLiteral("01"), "tshTipoOperac");
        // Set before the code is typed, because the check on leaving the edit looks for the code
        // within the chosen direction.
        w<QComboBox>("cbbEntSaid")->setCurrentIndex(direction);
        type("medCdTipoOper", typed);
        focus("cbbEntSaid");
        // Holds for the refused case too: "5" becomes "05" before the check, and the padded code
        // stays in the edit while the name stays empty.
        QCOMPARE(w("medCdTipoOper")->text(), code);
        QCOMPARE(w("edtNmTipoOper")->text(), name);
        QCOMPARE(messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // On a refusal the focus has to jump back from the combo box to the code; on a good code
        // it must stay where the user put it.
        QCOMPARE(focusIn(w("medCdTipoOper")), !message.isEmpty());
    }

    // Entering the grid without a type reports it and reads nothing; Alterar
    // without a type the same.
    void tipoOperGridNeedsType()
    {
        enterPage(QStringLiteral("01"), "tshTipoOperac");
        focus("dbgImpTipoOper");
        QCOMPARE(messages(), QStringList{QStringLiteral("Tipo de operação deve ser informado.")});
        // The focus was sent into the grid but has to end in the empty edit, so the user can type
        // the missing type straight away.
        QVERIFY(focusIn(w("medCdTipoOper")));
        QVERIFY(!fx->calls.contains(QStringLiteral("GetImpTipoOper")));
        // Emptied so that the message below is the one from Alterar and not the one from entering
        // the grid.
        fx->dialogs->clear();
        ed->sbtAlterar->click();
        QCOMPARE(messages(), QStringList{QStringLiteral("Tipo de operação deve ser informado.")});
        QVERIFY(!cds("cdsImpTipoOper")->editing());
    }

    // Entering the grid reads the taxes of the type; Alterar from the type
    // edit edits them; Confirmar stores a new row with the type and direction
    // and changes a stored one, DIF accounts included.
    void tipoOperStored()
    {
        enterPage(QStringLiteral("01"), "tshTipoOperac");
        w<QComboBox>("cbbEntSaid")->setCurrentIndex(1);
        type("medCdTipoOper", QStringLiteral("2"));
        // Clicked with the focus still in the type's edit. Alterar has to finish the code itself,
        // "2" becoming "02", and read the rows before it can edit them.
        ed->sbtAlterar->click();
        QCOMPARE(messages(), QStringList());
        kit::ClientDataSet *ds = cds("cdsImpTipoOper");
        QVERIFY(fx->calls.contains(QStringLiteral("GetImpTipoOper")));
        QVERIFY(ds->editing());
        // The grid has a row for each tax, even where nothing is stored for the type yet. That is
        // what lets the test fill in tax 02 below.
        QCOMPARE(ds->recordCount(), stored(QStringLiteral("SELECT COUNT(*) FROM IMPOSTO")).toInt());
        kit::TNewDBGrid *g = grid("dbgImpTipoOper");
        QVERIFY(g->columnButton(col("dbgImpTipoOper", "CDCCTBATIVTO")));
        QVERIFY(!g->columnButton(col("dbgImpTipoOper", "CDCCTBPASSTODEST")));
        // Tax 01 already has an account stored for this type, so editing it changes a row; tax 02
        // further down makes a new one.
        QVERIFY(ds->locate(QStringLiteral("CDIMPOSTO"), {QStringLiteral("01")}));
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCCTBDESPTO"))->asString(), QStringLiteral("521010001"));
        typeCell("dbgImpTipoOper", "CDCCTBPASSTODEST", QStringLiteral("211020007"));
        leaveColumn();
        QCOMPARE(messages(), QStringList());
        // Moves to another tax with the first edit not yet confirmed. The one Confirmar below has
        // to store both.
        QVERIFY(ds->locate(QStringLiteral("CDIMPOSTO"), {QStringLiteral("02")}));
        typeCell("dbgImpTipoOper", "CDCCTBATIVTO", QStringLiteral("112020002"));
        leaveColumn();
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList());
        QVERIFY(!ds->editing());
        const QString sql = QStringLiteral("SELECT %1 FROM IMPTIPOOPER WHERE IDENTRSAIDOP = 'S' AND CDTIPOOPER = '02' AND CDIMPOSTO = ?");
        QCOMPARE(stored(sql.arg(QStringLiteral("CDCCTBPASSTODEST")), {QStringLiteral("01")}).toString(), QStringLiteral("211020007"));
        QCOMPARE(stored(sql.arg(QStringLiteral("CDCCTBATIVTO")), {QStringLiteral("02")}).toString(), QStringLiteral("112020002"));
    }

    // An edit of the operation-type accounts stays with the type it was read
    // for: changing the filter and confirming stores it under that type, and
    // entering the grid again posts it before the rows are read anew.
    void tipoOperEditKeepsItsType()
    {
        enterPage(QStringLiteral("01"), "tshTipoOperac");
        w<QComboBox>("cbbEntSaid")->setCurrentIndex(1);
        type("medCdTipoOper", QStringLiteral("05"));
        // Entering the grid reads the rows of type 05, which is the type these rows belong to from
        // now on.
        focus("dbgImpTipoOper");
        kit::ClientDataSet *ds = cds("cdsImpTipoOper");
        QVERIFY(ds->locate(QStringLiteral("CDIMPOSTO"), {QStringLiteral("04")}));
        ed->sbtAlterar->click();
        typeCell("dbgImpTipoOper", "CDCCTBDESPTO", QStringLiteral("521010003"));
        leaveColumn();
        // The filter changes while the edit is still open. This must neither report anything nor
        // end the edit, and the rows in the grid are still those of 05.
        type("medCdTipoOper", QStringLiteral("01"));
        focus("cbbEntSaid");
        QCOMPARE(messages(), QStringList());
        QVERIFY(ds->editing());
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList());
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM IMPTIPOOPER WHERE IDENTRSAIDOP = 'S' AND CDTIPOOPER = ?"
                                           " AND CDIMPOSTO = '04' AND CDCCTBDESPTO = '521010003'");
        // Both counts are needed: one row under the type the rows were read for, none under the
        // type now standing in the filter.
        QCOMPARE(stored(sql, {QStringLiteral("05")}).toInt(), 1);
        QCOMPARE(stored(sql, {QStringLiteral("01")}).toInt(), 0);

        // Only now, with 01 in the filter, are the rows of 01 read; the rest of the test edits
        // those.
        focus("dbgImpTipoOper");
        QVERIFY(ds->locate(QStringLiteral("CDIMPOSTO"), {QStringLiteral("04")}));
        ed->sbtAlterar->click();
        typeCell("dbgImpTipoOper", "CDCCTBPASSTO", QStringLiteral("211020004"));
        leaveColumn();
        // Out of the grid and in again with the edit open and no Confirmar. The entry must post
        // and store the edit before it reads, or the typed account would be overwritten by the
        // rows from the server.
        focus("medCdTipoOper");
        focus("dbgImpTipoOper");
        QCOMPARE(messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(stored(QStringLiteral("SELECT CDCCTBPASSTO FROM IMPTIPOOPER WHERE IDENTRSAIDOP = 'S' AND CDTIPOOPER = '01'"
                                       " AND CDIMPOSTO = '04'"))
                     .toString(),
                 QStringLiteral("211020004"));
    }

    // The expected length of each list is given as SQL, so it follows the demo data. An empty
    // combo means that the search has no direction to choose first.
    void filterSearch_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("combo");     // direction chooser set to "Saída" first, if any
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("nameEdit");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("listed");    // SQL counting the rows the list offers
        QTest::newRow("operation type") << "tshTipoOperac" << "cbbEntSaid" << "btnTipoOper" << "CDTIPOOPER" << "05"
                                        << "medCdTipoOper" << "edtNmTipoOper" << "Remessa para Conserto"
                                        << "Tipo de Operação|Não há tipo de operação cadastrado."
                                        << "SELECT COUNT(*) FROM TIPOOPERAC WHERE IDENTRSAIDOP = 'S'";
        QTest::newRow("branch") << "tshImpostoFil" << "" << "btpFilImp" << "CDFILIAL" << "0010" << "medImpCdFil"
                                << "medImpNmFil" << "Fábrica Joinville" << "Filial|Não há filial cadastrada."
                                << "SELECT COUNT(*) FROM FILIAL";
        QTest::newRow("branch operation type") << "tshImpostoFil" << "cbbEntrSaid" << "btpTipoOper" << "CDTIPOOPER"
                                               << "03" << "medTipoOper" << "medNmTipoOper" << "Devolução de Compra"
                                               << "Tipo de Operação|Não há tipo de operação cadastrado."
                                               << "SELECT COUNT(*) FROM TIPOOPERAC WHERE IDENTRSAIDOP = 'S'";
        QTest::newRow("tax") << "tshImpAliq" << "" << "btpPesqImposto" << "CDIMPOSTO" << "04" << "medImposto"
                             << "EdtImposto" << "COFINS" << "Imposto|Não há Imposto cadastrado."
                             << "SELECT COUNT(*) FROM IMPOSTO";
    }
    // The filter searches list what the filter may hold (the operation types
    // of the chosen direction) and fill code and name.
    void filterSearch()
    {
        QFETCH(QString, tab);
        QFETCH(QString, combo);
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, code);
        QFETCH(QString, edit);
        QFETCH(QString, nameEdit);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, listed);
        enterPage(QStringLiteral("01"), tab.toLatin1().constData());
        // The type's edit and button on the branch tab are disabled until a valid branch is in
        // place, so one is typed and left first.
        if (button == QLatin1String("btpTipoOper")) {
            type("medImpCdFil", QStringLiteral("0001"));
            focus("cbbEntrSaid");
        }
        // Index 1 is "Saída" in both combo boxes, which matches the 'S' in the SQL of these rows.
        if (!combo.isEmpty())
            w<QComboBox>(combo.toLatin1().constData())->setCurrentIndex(1);
        focus(edit.toLatin1().constData());
        auto *btn = w<kit::TBtnPesquisa>(button.toLatin1().constData());
        QCOMPARE(btn->toolTip(), QStringLiteral("Pesquisar"));
        fx->dialogs->chooseValue(field, code);
        btn->click();
        QApplication::processEvents();
        const auto &events = fx->dialogs->events();
        auto search = std::find_if(events.begin(), events.end(), [](const auto &e) { return e.kind == "pesquisar"; });
        QVERIFY(search != events.end());
        QCOMPARE(search->text, title);
        // Counts the rows of the dataset behind the list. For operation types this fails if the
        // list also offers those of the other direction.
        QCOMPARE(btn->dataSource()->dataSet()->recordCount(), stored(listed).toInt());
        QCOMPARE(w(edit.toLatin1().constData())->text().trimmed(), code);
        QCOMPARE(w(nameEdit.toLatin1().constData())->text(), name);
        QCOMPARE(messages(), QStringList());
    }

    // ------------------------------------------------------------ branch

    // The type waits for a branch and the grid for a type; codes are padded
    // and checked, an unregistered branch is reported.
    void filialFilters()
    {
        enterPage(QStringLiteral("01"), "tshImpostoFil");
        QVERIFY(!w("medTipoOper")->isEnabled());
        QVERIFY(!w<QWidget>("panImpFilGrid")->isEnabled());
        // An unregistered branch: it is reported on leaving the edit, and the focus returns to it.
        type("medImpCdFil", QStringLiteral("9"));
        focus("cbbEntrSaid");
        QCOMPARE(messages(), QStringList{QStringLiteral("Filial não cadastrada.")});
        QVERIFY(focusIn(w("medImpCdFil")));
        fx->dialogs->clear();
        type("medImpCdFil", QStringLiteral("1"));
        focus("cbbEntrSaid");
        QCOMPARE(messages(), QStringList());
        // Branch codes are padded to four places, "1" to "0001"; the operation types below are
        // padded to two.
        QCOMPARE(w("medImpCdFil")->text().trimmed(), QStringLiteral("0001"));
        QCOMPARE(w("medImpNmFil")->text(), QStringLiteral("Matriz São Paulo"));
        QVERIFY(w("medTipoOper")->isEnabled());
        QVERIFY(w<QWidget>("btpTipoOper")->isEnabled());
        w<QComboBox>("cbbEntrSaid")->setCurrentIndex(1);
        type("medTipoOper", QStringLiteral("5"));
        // Checked while the focus is still in the type's edit: the grid is enabled as the code is
        // typed, not when the edit is left. Otherwise the user could not go straight from the edit
        // into the grid.
        QVERIFY(w<QWidget>("panImpFilGrid")->isEnabled());
        focus("cbbEntrSaid");
        QCOMPARE(messages(), QStringList());
        QCOMPARE(w("medTipoOper")->text().trimmed(), QStringLiteral("05"));
        QCOMPARE(w("medNmTipoOper")->text(), QStringLiteral("Remessa para Conserto"));
        // The same code 05 is now held against the inbound types. The focus goes into the edit and
        // out again so that it is checked anew, and this time it is refused.
        w<QComboBox>("cbbEntrSaid")->setCurrentIndex(0);
        focus("medTipoOper");
        focus("cbbEntrSaid");
        QCOMPARE(messages(), QStringList{QStringLiteral("Tipo de operação não cadastrado.")});
        fx->dialogs->clear();
        // Wiping the type must lock the grid and empty the name at once, with no need to leave the
        // edit.
        type("medTipoOper", QString());
        QVERIFY(!w<QWidget>("panImpFilGrid")->isEnabled());
        QCOMPARE(w("medNmTipoOper")->text(), QString());
    }

    // The grid reads its rows when entered and empties them when left, a
    // pending edit being posted and stored first; entering again reads them
    // from the server.
    void filialGridStoresOnLeaving()
    {
        enterPage(QStringLiteral("01"), "tshImpostoFil");
        type("medImpCdFil", QStringLiteral("0002"));
        focus("cbbEntrSaid");
        w<QComboBox>("cbbEntrSaid")->setCurrentIndex(1);
        type("medTipoOper", QStringLiteral("01"));
        focus("dbgImpFil");
        QCOMPARE(messages(), QStringList());
        kit::ClientDataSet *ds = cds("cdsImpFil");
        // One entry into the grid, one read. A second call here would mean that typing the filters
        // had already read the rows.
        QCOMPARE(fx->calls.count(QStringLiteral("GetImpFilial")), 1);
        QCOMPARE(ds->recordCount(), stored(QStringLiteral("SELECT COUNT(*) FROM IMPOSTO")).toInt());
        QVERIFY(ds->locate(QStringLiteral("CDIMPOSTO"), {QStringLiteral("03")}));
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        // As in the catalogue, Alterar puts the cursor on the first account column.
        QCOMPARE(grid("dbgImpFil")->selectedField()->fieldName(), QStringLiteral("CDCONTATIVO"));
        QVERIFY(grid("dbgImpFil")->columnButton(col("dbgImpFil", "CDCONTATIVO")));
        QVERIFY(!grid("dbgImpFil")->columnButton(col("dbgImpFil", "CDCONTATIVODEST")));
        typeCell("dbgImpFil", "CDCONTATIVO", QStringLiteral("112020003"));
        leaveColumn();
        QCOMPARE(messages(), QStringList());
        // Leaving the grid is the save: Confirmar isn't clicked in this test.
        focus("medTipoOper");
        QCOMPARE(messages(), QStringList());
        // The rows are dropped on leaving, so that the grid can't show accounts of one branch and
        // type under the filters of another.
        QVERIFY(ds->isEmpty());
        QVERIFY(fx->calls.contains(QStringLiteral("SetImpFil")));
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTATIVO FROM IMPFILIAL WHERE CDFILIAL = '0002' AND IDENTRSAIDOP = 'S'"
                                       " AND CDTIPOOPER = '01' AND CDIMPOSTO = '03'"))
                     .toString(),
                 QStringLiteral("112020003"));
        // Emptied so that the next comparison proves a single new read. The account found in it
        // then comes from the server and not from rows kept in the form.
        fx->calls.clear();
        focus("dbgImpFil");
        QCOMPARE(fx->calls, QStringList{QStringLiteral("GetImpFilial")});
        QVERIFY(ds->locate(QStringLiteral("CDIMPOSTO"), {QStringLiteral("03")}));
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCONTATIVO"))->asString(), QStringLiteral("112020003"));
    }

    // ------------------------------------------------------------ rate

    // Rates show as "#,##0.0000" under "Alíquota"; the commands of the tab
    // follow the list: a tax for Incluir, rows for Alterar and Excluir.
    void rateListAndCommands()
    {
        enterPage(QStringLiteral("01"), "tshImpAliq");
        // With no tax in the filter a new rate would belong to nothing, so even Incluir is off.
        QVERIFY(!ed->sbtIncluir->isEnabled());
        QVERIFY(!ed->sbtAlterar->isEnabled());
        type("medImposto", QStringLiteral("01"));
        focus("dbgImpAliq");
        QCOMPARE(messages(), QStringList());
        QCOMPARE(w("EdtImposto")->text(), QStringLiteral("ICMS"));
        kit::TNewDBGrid *g = grid("dbgImpAliq");
        QCOMPARE(g->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Alíquota"));
        QStringList rates;
        for (int r = 0; r < g->model()->rowCount(); ++r)
            rates << g->model()->index(r, 0).data().toString();
        // Shown with four decimals and a decimal comma, so the stored 7 reads "7,0000". All three
        // rates must still be there: rateDeleteAndRefusedSave(), which removes 18 from this tax,
        // is declared further down and runs later.
        QCOMPARE(rates, (QStringList{"7,0000", "12,0000", "18,0000"}));
        for (kit::TButtonFlat *b : {ed->sbtIncluir, ed->sbtAlterar, ed->sbtExcluir, ed->sbtVerificar})
            QVERIFY(b->isEnabled());
        QVERIFY(!ed->sbtConfirmar->isEnabled());
        ed->sbtIncluir->click();
        QVERIFY(cds("cdsImpAliqContab")->state() == kit::DataSetState::Insert);
        QCOMPARE(g->selectedField()->fieldName(), QStringLiteral("VRALIQUOTA"));
        // While the new row is open Confirmar is enabled and these four commands are not, so
        // nothing else can be started from here on a row that isn't stored yet.
        for (kit::TButtonFlat *b : {ed->sbtIncluir, ed->sbtAlterar, ed->sbtExcluir, ed->sbtVerificar})
            QVERIFY(!b->isEnabled());
        QVERIFY(ed->sbtConfirmar->isEnabled());
        QVERIFY(g->columnButton(col("dbgImpAliq", "CDCCTBLATIV")));
        QVERIFY(!g->columnButton(col("dbgImpAliq", "CDCCTBLPASSPARTDEST")));
        QVERIFY(!ed->treetipoMovi->isEnabled());
        cancelar();
        // The cancelled new row must be gone, leaving the three rates from before.
        QCOMPARE(cds("cdsImpAliqContab")->recordCount(), 3);

        // An unregistered tax empties the filter and reads the rates of no tax.
        fx->calls.clear();
        type("medImposto", QStringLiteral("99"));
        // Leaves the tax's edit for its search button first, and only then goes to the grid; one
        // message must come out of the whole walk.
        focus("btpPesqImposto");
        focus("dbgImpAliq");
        QCOMPARE(messages(), QStringList{QStringLiteral("Imposto deve ser informado.")});
        QCOMPARE(w("medImposto")->text(), QString());
        // The read still happens, with no tax in the filter. It is what clears the rates of the
        // tax shown before, so they can't be taken for those of 99.
        QVERIFY(fx->calls.contains(QStringLiteral("GetImpAliqContab")));
        QVERIFY(cds("cdsImpAliqContab")->isEmpty());
        QVERIFY(!ed->sbtIncluir->isEnabled());
    }

    // The rows sit on the limits: 0 is refused and 100 allowed, while "100,0001" is over by the
    // last decimal the grid shows. An empty rate gets the same message as 0. "4,5" shows that the
    // comma is read as a decimal sign.
    void rateCheck_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << "0" << "Alíquota informada deve ser maior que 0.";
        QTest::newRow("negative") << "-5" << "Alíquota informada deve ser maior que 0.";
        QTest::newRow("empty") << "" << "Alíquota informada deve ser maior que 0.";
        QTest::newRow("above 100") << "100,0001" << "Alíquota informada não deve ser superior a 100%.";
        QTest::newRow("100") << "100" << "";
        QTest::newRow("fraction") << "4,5" << "";
    }
    // A rate must be above 0 and at most 100; a refused one keeps the row
    // inserting on its rate column, an accepted one is stored for the tax.
    void rateCheck()
    {
        QFETCH(QString, rate);
        QFETCH(QString, message);
        enterPage(QStringLiteral("01"), "tshImpAliq");
        type("medImposto", QStringLiteral("02"));
        focus("dbgImpAliq");
        const QString count = QStringLiteral("SELECT COUNT(*) FROM IMPALIQCONTAB WHERE CDIMPOSTO = '02'");
        // The expected count is built on this number, because each accepted row adds a rate to the
        // same tax.
        const int before = stored(count).toInt();
        ed->sbtIncluir->click();
        typeCell("dbgImpAliq", "VRALIQUOTA", rate);
        leaveColumn();
        // The account is filled in even for a bad rate, so the rate is the one thing that can be
        // refused.
        typeCell("dbgImpAliq", "CDCCTBLATIV", QStringLiteral("112020002"));
        leaveColumn();
        ed->sbtConfirmar->click();
        kit::ClientDataSet *ds = cds("cdsImpAliqContab");
        if (!message.isEmpty()) {
            QCOMPARE(messages(), QStringList{message});
            QVERIFY(ds->editing());
            // The cursor was last in the account column. It has to come back to the rate for the
            // user to mend it.
            QCOMPARE(grid("dbgImpAliq")->selectedField()->fieldName(), QStringLiteral("VRALIQUOTA"));
            cancelar();
            QCOMPARE(stored(count).toInt(), before);
            return;
        }
        QCOMPARE(messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(stored(count).toInt(), before + 1);
        QCOMPARE(stored(QStringLiteral("SELECT CDCCTBLATIV FROM IMPALIQCONTAB WHERE CDIMPOSTO = '02' AND VRALIQUOTA = ?"),
                        {QString(rate).replace(QLatin1Char(','), QLatin1Char('.')).toDouble()})
                     .toString(),
                 QStringLiteral("112020002"));
    }

    // Excluir removes the current rate at once; a rate the server refuses
    // (one the tax already has) is reported and discarded.
    void rateDeleteAndRefusedSave()
    {
        enterPage(QStringLiteral("01"), "tshImpAliq");
        type("medImposto", QStringLiteral("01"));
        focus("dbgImpAliq");
        kit::ClientDataSet *ds = cds("cdsImpAliqContab");
        QVERIFY(ds->locate(QStringLiteral("VRALIQUOTA"), {18.0}));
        // No Confirmar follows: the deletion is sent to the server by the click itself, as the
        // call and the count below show.
        ed->sbtExcluir->click();
        QCOMPARE(messages(), QStringList());
        QVERIFY(fx->calls.contains(QStringLiteral("SetImpAliqContab")));
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM IMPALIQCONTAB WHERE CDIMPOSTO = '01' AND VRALIQUOTA = 18")).toInt(), 0);
        // Of 7, 12 and 18 the first two remain, so Alterar stays enabled.
        QCOMPARE(ds->recordCount(), 2);
        QVERIFY(ed->sbtAlterar->isEnabled());

        ed->sbtIncluir->click();
        // Tax 01 already has a rate of 12. The value passes the form's own limits, so the refusal
        // has to come from the server.
        typeCell("dbgImpAliq", "VRALIQUOTA", QStringLiteral("12"));
        leaveColumn();
        ed->sbtConfirmar->click();
        QCOMPARE(messages().size(), 1);
        QVERIFY(!ds->editing());
        // A refused new rate may not linger as a pending change, or the next save would send it
        // again. Form and table both end with two rates.
        QCOMPARE(ds->changeCount(), 0);
        QCOMPARE(ds->recordCount(), 2);
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM IMPALIQCONTAB WHERE CDIMPOSTO = '01'")).toInt(), 2);
    }

    // The rate tab's Incluir and its commands after Excluir belong to the
    // page "Imposto": shown on another page they touch no rate and leave that
    // page's commands alone.
    void rateCommandsStayOnTheirPage()
    {
        enterPage(QStringLiteral("01"), "tshImpAliq");
        type("medImposto", QStringLiteral("03"));
        focus("dbgImpAliq");
        // Tax 03 has no rates, yet Incluir is enabled, since it needs only the tax. This leaves
        // the rate tab ready to insert at the moment the page is changed.
        QVERIFY(cds("cdsImpAliqContab")->isEmpty());
        QVERIFY(ed->sbtIncluir->isEnabled());
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        focus("dbgFornecedor");
        ed->sbtIncluir->click();
        // Neither dataset may start editing: not the rates hidden on the other page, nor the one
        // of the page now shown.
        QVERIFY(!cds("cdsImpAliqContab")->editing());
        QVERIFY(!cds("cdsFornecedor")->editing());
        QVERIFY(ed->sbtAlterar->isEnabled());
        // The No is laid ready for the question Excluir asks, so nothing is deleted; the point is
        // the state of Alterar afterwards.
        fx->dialogs->answer(kit::mbNo);
        ed->sbtExcluir->click();
        QVERIFY(ed->sbtAlterar->isEnabled());
        // The base form's own Incluir acts on the global record: nothing of it is kept.
        if (ed->cdsParamCtbl->editing())
            cancelar();
    }

    // ------------------------------------------------------------ empty catalogue (last: it empties the taxes)

    // Without taxes the counterpart tabs are disabled and a double click on
    // the catalogue opens no search.
    void emptyCatalogue()
    {
        // The tables that refer to a tax are emptied before IMPOSTO itself, so that no row is left
        // pointing at a deleted tax.
        for (const char *table : {"IMPOSTOTPIJUR", "IMPTIPOOPER", "IMPFILIAL", "IMPALIQCONTAB", "IMPOSTO"})
            stored(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // The page is selected by hand, after the deletion, so that it loads empty. enterPage()
        // can't be used, as it insists on finding a tax.
        QVERIFY(EditorFixture::select(ed, kNode));
        focus("dbgImposto");
        QVERIFY(cds("cdsImposto")->isEmpty());
        auto *tabs = w<kit::TPageControl>("pgcContaContabil");
        // These four show accounts of the current tax, and there is none. The rate tab has its own
        // filter for the tax and stays open, as checked after the loop.
        for (const char *tab : {"tshPessJuridica", "tshPessFisica", "tshInscJuridica", "tshOutros"})
            QVERIFY(!tabs->isTabEnabled(tabs->indexOf(tabs->page(QLatin1String(tab)))));
        QVERIFY(tabs->isTabEnabled(tabs->indexOf(tabs->page(QStringLiteral("tshImpAliq")))));
        fx->dialogs->clear();
        kit::TNewDBGrid *g = grid("dbgImposto");
        // There is no cell to aim at, so a fixed point near the top left of the grid is used,
        // where the first row would be.
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        const auto &events = fx->dialogs->events();
        QVERIFY(std::none_of(events.begin(), events.end(), [](const auto &e) { return e.kind == "pesquisar"; }));
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included after the
// class because its Q_OBJECT stands in a .cpp file.
QTEST_MAIN(TestPagesImposto)
#include "tst_pages_imposto.moc"

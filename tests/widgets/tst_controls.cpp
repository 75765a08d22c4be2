// Focus/exit mechanism, data-aware edits, masked edit, date editor, search
// button, page control and notebook.

#include "fixture.h"

#include "kit/btnpesquisa.h"
#include "kit/consiste.h"
#include "kit/dbcontrols.h"
#include "kit/dialogs.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

using namespace kit;

namespace {

// A form with two edits and a plain line edit; counts enters and exits.
struct Form {
    QWidget w;
    TMaskEdit *a = new TMaskEdit(&w);
    TMaskEdit *b = new TMaskEdit(&w);
    QLineEdit *plain = new QLineEdit(&w);
    QStringList log;
    Form()
    {
        auto *lay = new QVBoxLayout(&w);
        lay->addWidget(a);
        lay->addWidget(b);
        lay->addWidget(plain);
        a->onEnter = [this] { log << "enter a"; };
        a->onExit = [this] { log << "exit a"; };
        b->onEnter = [this] { log << "enter b"; };
        b->onExit = [this] { log << "exit b"; };
    }
    // e's exit fails as a check does: it logs, takes the focus back, then
    // shows the error.
    void failOnExit(TMaskEdit *e, const QString &name)
    {
        e->onExit = [this, e, name] {
            log << "exit " + name;
            e->setFocus();
            MensErro(QStringLiteral("Conta contábil não cadastrada."));
        };
    }
};

// A panel holding two edits and a group box with a third, beside an edit
// outside; the log holds the controls' and the containers' events in order.
struct Nested : Form {
    QFrame *panel = new QFrame(&w);
    TMaskEdit *first = new TMaskEdit(panel);
    TMaskEdit *second = new TMaskEdit(panel);
    QGroupBox *group = new QGroupBox(panel);
    TMaskEdit *deep = new TMaskEdit(group);
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    Nested()
    {
        first->setObjectName(QStringLiteral("first"));
        deep->setObjectName(QStringLiteral("deep"));
        a->setObjectName(QStringLiteral("a"));
        b->setObjectName(QStringLiteral("b"));
        auto *inPanel = new QVBoxLayout(panel);
        inPanel->addWidget(first);
        inPanel->addWidget(second);
        inPanel->addWidget(group);
        (new QVBoxLayout(group))->addWidget(deep);
        w.layout()->addWidget(panel);
        first->onEnter = [this] { log << "enter first"; };
        first->onExit = [this] { log << "exit first"; };
        const auto named = [](QWidget *x) { return x ? x->objectName() : QStringLiteral("-"); };
        kit::trackContainer(panel, context.get(),
                            {.onEnter = [=, this](const FocusMove &m) { log << "enter panel from " + named(m.from); },
                             .onExit = [=, this](const FocusMove &m) { log << "exit panel to " + named(m.to); }});
        kit::trackContainer(group, context.get(), {.onEnter = [this](const FocusMove &) { log << "enter group"; }});
    }
};

// Puts the focus into a popup of w (a search list, a menu), then closes it.
void visitPopup(QWidget &w)
{
    QFrame popup(&w, Qt::Popup);
    auto *inPopup = new QLineEdit(&popup);
    popup.show();
    inPopup->setFocus();
    popup.close();
}

} // namespace

class TstControls : public QObject {
    Q_OBJECT
private slots:
    void exitRunsOnMoveWithinForm();
    void exitSkipsPopupAndOtherWindow();
    void failingExitKeepsFocus_data();
    void failingExitKeepsFocus();
    void containersSeeTheFocusCrossTheirEdge();
    void keyHooksSwallowAndReplace();
    void dbEditTypingEditsAndWrites_data();
    void dbEditTypingEditsAndWrites();
    void dbEditRefusedEditRestores();
    void dbEditReadOnlyAndName();
    void maskEditText_data();
    void maskEditText();
    void dateCheck_data();
    void dateCheck();
    void dateWritesField();
    void datePlaceholderShowsEmpty();
    void pesquisaChoiceWritesAssociate();
    void pesquisaRefusedOrNothingChosen();
    void pageControlAndNotebook();
    void navigatorAndText();
};

// Four moves, a to b to plain to a, give five entries. The move to plain logs only "exit b", and
// the move back logs only "enter a".
void TstControls::exitRunsOnMoveWithinForm()
{
    Form f;
    QVERIFY(fx::showActive(&f.w));
    f.a->setFocus();
    f.b->setFocus();
    f.plain->setFocus();
    f.a->setFocus();
    QCOMPARE(f.log, QStringList({"enter a", "exit a", "enter b", "exit b", "enter a"}));
}

void TstControls::exitSkipsPopupAndOtherWindow()
{
    Form f;
    QVERIFY(fx::showActive(&f.w));
    f.a->setFocus();
    f.log.clear();

    visitPopup(f.w);
    f.a->setFocus();
    QCOMPARE(f.log, QStringList());

    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    QVERIFY(fx::showActive(&other));
    otherEdit->setFocus();
    QVERIFY(fx::showActive(&f.w));
    f.a->setFocus();
    QCOMPARE(f.log, QStringList()); // back to the control that had the focus

    f.b->setFocus();
    QCOMPARE(f.log, QStringList({"exit a", "enter b"}));
}

// A failing exit keeps the focus where the check put it back; inside a
// panel, the panel is not left either.
void TstControls::failingExitKeepsFocus_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("inPanel");
    QTest::newRow("between two controls") << "a" << "b" << false;
    QTest::newRow("out of a panel") << "first" << "a" << true;
}

void TstControls::failingExitKeepsFocus()
{
    QFETCH(QString, failing);
    QFETCH(QString, next);
    QFETCH(bool, inPanel);
    ScriptedDialogs dlg;
    Nested f;
    auto *from = f.w.findChild<TMaskEdit *>(failing);
    auto *to = f.w.findChild<TMaskEdit *>(next);
    QVERIFY(from && to);
    f.failOnExit(from, failing);
    QVERIFY(fx::showActive(&f.w));
    from->setFocus();
    f.log.clear();
    to->setFocus();
    QCOMPARE(QApplication::focusWidget(), from);
    QCOMPARE(f.log, QStringList({"exit " + failing})); // the next was not entered, the panel not left
    QCOMPARE(kit::focusInside(f.panel), inPanel);
    QCOMPARE(dlg.messages(), QStringList({"Conta contábil não cadastrada."}));
    to->setFocus(); // the exit runs again on the next attempt
    QCOMPARE(dlg.messages().size(), 2);
    QCOMPARE(QApplication::focusWidget(), from);
}

// Given a panel with a group box inside, when the focus moves around, then
// each container hears it come in and go out once, after the controls, and
// moves within, to a popup or another window are no crossing.
void TstControls::containersSeeTheFocusCrossTheirEdge()
{
    Nested f;
    QVERIFY(fx::showActive(&f.w));
    f.a->setFocus();
    f.log.clear();

    f.first->setFocus();
    QCOMPARE(f.log, QStringList({"exit a", "enter first", "enter panel from a"}));
    f.log.clear();
    f.second->setFocus();
    QCOMPARE(f.log, QStringList({"exit first"}));
    f.log.clear();

    visitPopup(f.w);
    QWidget other;
    auto *otherEdit = new QLineEdit(&other);
    QVERIFY(fx::showActive(&other));
    otherEdit->setFocus();
    QVERIFY(fx::showActive(&f.w));
    f.deep->setFocus();
    QCOMPARE(f.log, QStringList({"enter group"})); // the panel was never left

    f.log.clear();
    f.a->setFocus();
    QCOMPARE(f.log, QStringList({"enter a", "exit panel to a"}));
    QVERIFY(!kit::focusInside(f.panel));
    f.deep->setFocus();
    QVERIFY(kit::focusInside(f.panel));
    QVERIFY(kit::focusInside(f.group));

    // Once the object the handlers use is gone, they no longer run.
    f.a->setFocus();
    f.log.clear();
    f.context.reset();
    f.first->setFocus();
    QCOMPARE(f.log, QStringList({"exit a", "enter first"}));
}

void TstControls::keyHooksSwallowAndReplace()
{
    Form f;
    QVERIFY(fx::showActive(&f.w));
    f.a->setFocus();
    // The hook gets the character by reference. Setting it to a null QChar swallows the key, and
    // any other value is typed in place of the original, so "axb" arrives as "AB".
    f.a->onKeyPress = [](QChar &c) {
        if (c == QLatin1Char('x'))
            c = QChar();
        else
            c = c.toUpper();
    };
    int downs = 0;
    // The same idea one step earlier, with the key code: 0 stops the key before the edit acts on
    // it.
    f.a->onKeyDown = [&downs](int &key, Qt::KeyboardModifiers) {
        ++downs;
        if (key == Qt::Key_Delete)
            key = 0;
    };
    QTest::keyClicks(f.a, QStringLiteral("axb"));
    QCOMPARE(f.a->text(), QStringLiteral("AB"));
    // Puts the cursor before "A". At the end of the text Delete has nothing to remove, and the
    // check would pass even without the hook.
    f.a->home(false);
    QTest::keyClick(f.a, Qt::Key_Delete);
    QCOMPARE(f.a->text(), QStringLiteral("AB"));
    // Three letters and Delete make four. The x is counted too, since the key-down hook runs for
    // it before onKeyPress swallows it.
    QCOMPARE(downs, 4);
}

// The second part of a mask decides whether its literals are stored: typing 1234 into 99.99 stores
// "1234" with 0 and "12.34" with 1. The "branch" row fills two of four places and expects "12", so
// unfilled places must not reach the field as blanks.
void TstControls::dbEditTypingEditsAndWrites_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("no mask") << QString() << "abc" << "abc";
    QTest::newRow("literals not saved") << "99.99;0;_" << "1234" << "1234";
    QTest::newRow("literals saved") << "99.99;1;_" << "1234" << "12.34";
    QTest::newRow("branch") << "9999;0; " << "12" << "12";
}

void TstControls::dbEditTypingEditsAndWrites()
{
    QFETCH(QString, mask);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    auto ds = fx::strings({"CODIGO:10"}, {{""}});
    // The mask is set on the field and never on the edit, so the edit has to pick it up through
    // its binding.
    ds->fieldByName("CODIGO")->setEditMask(mask);
    DataSource src;
    src.setDataSet(ds.get());
    QWidget w;
    auto *e = new TDBEdit(&w);
    e->setDataSource(&src);
    e->setDataField("CODIGO");
    QVERIFY(fx::showActive(&w));
    e->setFocus();
    // In a masked edit typing starts at the cursor, so it is moved to the first place before any
    // key is sent.
    e->home(false);
    // Taking the focus and moving the cursor must leave the dataset browsing; only the first typed
    // key may start an edit.
    QCOMPARE(ds->state(), DataSetState::Browse);
    QTest::keyClicks(e, typed);
    QCOMPARE(ds->state(), DataSetState::Edit);
    // The field is compared before post as well as after it: the typed text reaches the field
    // while the edit still has the focus.
    QCOMPARE(ds->fieldByName("CODIGO")->asString(), stored);
    ds->post();
    QCOMPARE(ds->fieldByName("CODIGO")->asString(), stored);
}

void TstControls::dbEditRefusedEditRestores()
{
    auto ds = fx::strings({"CODIGO"}, {{"01"}});
    // Throwing Abort from beforeEdit refuses the change to Edit state. The keystroke must then be
    // undone in the control as well, or it would show a value the dataset does not hold.
    ds->beforeEdit = [](ClientDataSet &) { throw Abort(); };
    DataSource src;
    src.setDataSet(ds.get());
    QWidget w;
    auto *e = new TDBEdit(&w);
    e->setDataSource(&src);
    e->setDataField("CODIGO");
    QVERIFY(fx::showActive(&w));
    e->setFocus();
    // With the cursor at the end an accepted key would give "019", so the text "01" below proves
    // that it was dropped.
    e->end(false);
    QTest::keyClick(e, '9');
    QCOMPARE(ds->state(), DataSetState::Browse);
    QCOMPARE(e->text(), QStringLiteral("01"));
    QCOMPARE(ds->fieldByName("CODIGO")->asString(), QStringLiteral("01"));
}

// The accessible name comes from the buddy label with its "&" removed, or, for an edit without a
// buddy, from the field's display label. The rest follows the two ways an edit becomes read-only:
// through its source and through its field.
void TstControls::dbEditReadOnlyAndName()
{
    auto ds = fx::strings({"CODIGO", "NOME"}, {{"01", "Um"}, {"02", "Dois"}});
    DataSource src;
    src.setDataSet(ds.get());
    QWidget w;
    auto *lbl = new QLabel(QStringLiteral("&Fornecedor"), &w);
    auto *e = new TDBEdit(&w);
    lbl->setBuddy(e);
    auto *n = new TDBEdit(&w);
    ds->fieldByName("NOME")->setDisplayLabel(QStringLiteral("Nome"));
    e->setDataSource(&src);
    e->setDataField("CODIGO");
    n->setDataSource(&src);
    n->setDataField("NOME");
    w.show();
    QCOMPARE(e->accessibleName(), QStringLiteral("Fornecedor"));
    QCOMPARE(n->accessibleName(), QStringLiteral("Nome"));
    QVERIFY(!e->isReadOnly());
    ds->next();
    QCOMPARE(e->text(), QStringLiteral("02"));
    // Disabling the source both locks the edit and blanks it, although the dataset is still open
    // on the second row.
    src.setEnabled(false);
    QVERIFY(e->isReadOnly());
    QCOMPARE(e->text(), QString());
    // Enabled again first, so the read-only state checked at the end can only come from the field.
    src.setEnabled(true);
    ds->fieldByName("CODIGO")->setReadOnly(true);
    ds->first();
    QVERIFY(e->isReadOnly());
}

// Both "99.99" masks give the same result as in the data-bound edit. With nothing typed the text
// is "" even when literals are saved, not a lone ".", and one digit in a two-place mask gives "1"
// without a trailing blank.
void TstControls::maskEditText_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("company") << "99;0; " << "1" << "1";
    QTest::newRow("literals not saved") << "99.99;0;_" << "1234" << "1234";
    QTest::newRow("literals saved") << "99.99;1;_" << "1234" << "12.34";
    QTest::newRow("nothing typed") << "99.99;1;_" << "" << "";
}

void TstControls::maskEditText()
{
    QFETCH(QString, mask);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QWidget w;
    auto *m = new TMaskEdit(&w);
    m->setEditMask(mask);
    int changes = 0;
    // Set after the mask, so a change made by setEditMask is not counted.
    m->onChange = [&changes] { ++changes; };
    QVERIFY(fx::showActive(&w));
    m->setFocus();
    m->home(false);
    QTest::keyClicks(m, typed);
    QCOMPARE(m->text(), text);
    // Only whether the handler ran is compared, not how often. The empty row shows that focus and
    // cursor moves alone do not run it.
    QCOMPARE(changes > 0, !typed.isEmpty());
}

// An empty date is valid. The digits are read day first, so 29022024 is a real leap day while
// 31022023 names a day February does not have.
void TstControls::dateCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("date") << "31122023" << true;
    QTest::newRow("leap day") << "29022024" << true;
    QTest::newRow("no such day") << "31022023" << false;
    QTest::newRow("incomplete") << "121" << false;
}

void TstControls::dateCheck()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    ScriptedDialogs dlg;
    QWidget w;
    auto *d = new TDBDateEditPlus(&w);
    auto *other = new QLineEdit(&w);
    QVERIFY(fx::showActive(&w));
    // The focus starts elsewhere, so that d having it afterwards shows that CheckValidDate moved
    // it there.
    other->setFocus();
    d->setText(typed);
    // The message check sits inside the catch and is skipped when nothing is thrown. The flag is
    // what makes an invalid date that passes, or a valid one that fails, break the test.
    bool threw = false;
    try {
        d->CheckValidDate();
    } catch (const Error &e) {
        threw = true;
        QCOMPARE(e.text(), QStringLiteral("Data inválida."));
    }
    QCOMPARE(threw, !valid);
    QCOMPARE(d->hasFocus(), !valid); // the editor is focused before the error
    QCOMPARE(TDBDateEditPlus::weekdayNames().first(), QStringLiteral("Domingo"));
    QCOMPARE(TDBDateEditPlus::weekdayNames().last(), QStringLiteral("Sábado"));
}

void TstControls::dateWritesField()
{
    proto::DataPacket p;
    p.fields = {{"DTINI", proto::FieldType::DateTime, 0}};
    // The row starts with a null date, so the value read back below can only come from the typing.
    p.rows = {{QVariant()}};
    ClientDataSet ds;
    ds.loadPacket(p);
    DataSource src;
    src.setDataSet(&ds);
    QWidget w;
    auto *d = new TDBDateEditPlus(&w);
    d->setDataSource(&src);
    d->setDataField("DTINI");
    QVERIFY(fx::showActive(&w));
    d->setFocus();
    d->home(false);
    // Only digits are sent, since the mask supplies the separators: 05032024 becomes 5 March 2024.
    QTest::keyClicks(d, QStringLiteral("05032024"));
    QCOMPARE(ds.state(), DataSetState::Edit);
    QCOMPARE(ds.fieldByName("DTINI")->asDateTime().date(), QDate(2024, 3, 5));
    QCOMPARE(d->palette().color(QPalette::Text), QColor(Qt::blue));
    d->setDate(QDate());
    QVERIFY(ds.fieldByName("DTINI")->isNull());
    QVERIFY(d->isEmptyDate());
}

// The placeholder a save stores in an empty start date (a few minutes into
// 30/12/1899) reads as an empty date, not as that day; real dates show.
void TstControls::datePlaceholderShowsEmpty()
{
    proto::DataPacket p;
    p.fields = {{"DTINI", proto::FieldType::DateTime, 0}};
    p.rows = {{QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 3)))}, {QVariant(QDateTime(QDate(2024, 1, 2), QTime(0, 0)))}};
    ClientDataSet ds;
    ds.loadPacket(p);
    DataSource src;
    src.setDataSet(&ds);
    QWidget w;
    auto *d = new TDBDateEditPlus(&w);
    d->setDataSource(&src);
    d->setDataField("DTINI");
    QVERIFY(d->isEmptyDate());
    QVERIFY(!d->text().contains(QLatin1String("1899")));
    ds.next();
    QCOMPARE(d->text(), QStringLiteral("02/01/2024"));
    // Going back checks that the placeholder also clears an editor that has just shown a real
    // date.
    ds.prior();
    QVERIFY(d->isEmptyDate());
}

void TstControls::pesquisaChoiceWritesAssociate()
{
    ScriptedDialogs dlg;
    auto contas = fx::strings({"CDCONTCTBL", "NMCONTCTBL:40", "CDNVCONTCTBL:2"},
                              {{"11", "Caixa", "5"}, {"12", "Bancos", "5"}});
    contas->close(); // the before-search handler opens the lookup
    DataSource dtsContCtbl;
    dtsContCtbl.setDataSet(contas.get());
    auto params = fx::strings({"CDCONTFORN"}, {{""}});
    DataSource dtsPadrao;
    dtsPadrao.setDataSet(params.get());

    QWidget w;
    auto *edit = new TDBEdit(&w);
    edit->setDataSource(&dtsPadrao);
    edit->setDataField("CDCONTFORN");
    auto *btn = new TBtnPesquisa(&w);
    btn->setDataSource(&dtsContCtbl);
    btn->setAssociate(edit);
    btn->Title = QStringLiteral("Conta Contábil");
    btn->EmptyError = QStringLiteral("Não há conta contábil cadastrada.");
    btn->FieldCodigo = QStringLiteral("CDCONTCTBL");
    btn->FieldNome = QStringLiteral("NMCONTCTBL");
    btn->FieldNivel = QStringLiteral("CDNVCONTCTBL");
    btn->pesqType = PesqType::ptArvore;
    btn->PesqNivCompleto = true;
    QStringList steps;
    // Runs before the list opens and fills contas, which was closed above. The bool parameter is
    // left alone, so the search goes on.
    btn->onBeforePesq = [&](TBtnPesquisa &, bool &) {
        steps << "before";
        auto fresh = fx::strings({"CDCONTCTBL", "NMCONTCTBL:40", "CDNVCONTCTBL:2"},
                                 {{"11", "Caixa", "5"}, {"12", "Bancos", "5"}});
        contas->loadPacket(fresh->packet());
    };
    // The chosen code and name are read from the button, so both must be set before this handler
    // runs.
    btn->onAfterPesq = [&](TBtnPesquisa &b) { steps << "after " + b.chosenCode() + " " + b.chosenName(); };
    QCOMPARE(btn->toolTip(), QStringLiteral("Pesquisar"));
    QCOMPARE(btn->focusPolicy(), Qt::NoFocus);

    // Queued before the click, because the list is opened and answered inside click().
    dlg.chooseValue("CDCONTCTBL", "12");
    btn->click();
    QCOMPARE(steps, QStringList({"before", "after 12 Bancos"}));
    QCOMPARE(dlg.events().last().kind, QStringLiteral("pesquisar"));
    QCOMPARE(dlg.events().last().text, QStringLiteral("Conta Contábil|Não há conta contábil cadastrada."));
    // The choice puts the associate's dataset into Edit and writes the field, but does not post
    // it.
    QCOMPARE(params->state(), DataSetState::Edit);
    QCOMPARE(params->fieldByName("CDCONTFORN")->asString(), QStringLiteral("12"));
    QCOMPARE(edit->text(), QStringLiteral("12"));
}

void TstControls::pesquisaRefusedOrNothingChosen()
{
    ScriptedDialogs dlg;
    auto contas = fx::strings({"CDCONTCTBL"}, {{"11"}});
    DataSource src;
    src.setDataSet(contas.get());
    QWidget w;
    auto *code = new TMaskEdit(&w);
    auto *btn = new TBtnPesquisa(&w);
    btn->setDataSource(&src);
    btn->setAssociate(code);
    btn->FieldCodigo = QStringLiteral("CDCONTCTBL");
    bool proceed = false;
    // proceed is captured by reference, so changing it between clicks switches the same handler
    // from refusing to allowing.
    btn->onBeforePesq = [&](TBtnPesquisa &, bool &p) { p = proceed; };
    int after = 0;
    btn->onAfterPesq = [&](TBtnPesquisa &) { ++after; };
    btn->click();
    QVERIFY(dlg.events().isEmpty()); // refused before the list
    proceed = true;
    btn->click(); // the list opens, nothing chosen
    // One event means that the list opened this time. With no choice queued the associate stays
    // empty and the after handler does not run.
    QCOMPARE(dlg.events().size(), 1);
    QCOMPARE(code->text(), QString());
    dlg.choose(0);
    btn->click();
    QCOMPARE(code->text(), QStringLiteral("11"));
    // Of three clicks only the last chose a row, so the after handler ran once.
    QCOMPARE(after, 1);
}

void TstControls::pageControlAndNotebook()
{
    TPageControl pgc;
    QWidget *a = pgc.addSheet("tshA", "Padrão");
    QWidget *b = pgc.addSheet("tshB", "Padrão por &Empresa");
    int changes = 0;
    // Set after the sheets are added, so that only later page changes are counted.
    pgc.onChange = [&changes] { ++changes; };
    QCOMPARE(pgc.page("tshB"), b);
    QCOMPARE(pgc.page("nada"), nullptr);
    pgc.SetActivePage(b);
    QCOMPARE(pgc.activePage(), b);
    QCOMPARE(changes, 0); // SetActivePage runs no change handler
    pgc.setCurrentIndex(0); // as a tab click does
    QCOMPARE(pgc.activePage(), a);
    QCOMPARE(changes, 1);
    QCOMPARE(pgc.pageCaption(b), QStringLiteral("Padrão por Empresa"));

    TNotebook nbk;
    nbk.addPage("pagTipoOper", "Tipo de Operação");
    nbk.addPage("pagAbertura", "Abertura");
    int shown = 0;
    nbk.onChange = [&shown] { ++shown; };
    // The second argument ignores case when true. That is why "Tipo de operação" fails with false
    // below and finds "Tipo de Operação" with true.
    QVERIFY(nbk.showPageByCaption("Abertura", false));
    QCOMPARE(nbk.activePageCaption(), QStringLiteral("Abertura"));
    QVERIFY(!nbk.showPageByCaption("Tipo de operação", false));
    QVERIFY(nbk.showPageByCaption("Tipo de operação", true));
    QCOMPARE(nbk.currentWidget(), nbk.page("pagTipoOper"));
    // The two successful calls each ran onChange, unlike SetActivePage above; the failed one did
    // not.
    QCOMPARE(shown, 2);
    // A caption that matches no page returns false and leaves the current page showing.
    QVERIFY(!nbk.showPageByCaption("Inexistente", true));
    QCOMPARE(nbk.activePageCaption(), QStringLiteral("Tipo de Operação"));
}

void TstControls::navigatorAndText()
{
    auto ds = fx::strings({"NOME"}, {{"Um"}, {"Dois"}, {"Três"}});
    DataSource src;
    src.setDataSet(ds.get());
    TDBNavigator nav;
    TDBText caption;
    nav.setDataSource(&src);
    caption.setDataSource(&src);
    caption.setDataField("NOME");
    QCOMPARE(caption.text(), QStringLiteral("Um"));
    QVERIFY(!nav.button(TDBNavigator::nbPrior)->isEnabled());
    QVERIFY(nav.button(TDBNavigator::nbNext)->isEnabled());
    nav.button(TDBNavigator::nbLast)->click();
    // recNo counts from 0, so the last of three rows is 2.
    QCOMPARE(ds->recNo(), 2);
    QCOMPARE(caption.text(), QStringLiteral("Três"));
    QVERIFY(!nav.button(TDBNavigator::nbNext)->isEnabled());
    QCOMPARE(nav.button(TDBNavigator::nbNext)->accessibleName(), QStringLiteral("Próximo"));
    // An empty field name unbinds the caption, which must then go blank instead of keeping "Três".
    caption.setDataField(QString());
    QCOMPARE(caption.text(), QString());
    // Without a source there is nothing to move through, so even the button for the first row is
    // disabled.
    nav.setDataSource(nullptr);
    QVERIFY(!nav.button(TDBNavigator::nbFirst)->isEnabled());
}

QTEST_MAIN(TstControls)
#include "tst_controls.moc"

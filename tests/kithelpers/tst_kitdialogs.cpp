// The Qt dialogs service driven offscreen: message boxes, search lists, the
// record search, the wait overlay, and the accessibility pass of Trad.

#include "kitfixture.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <functional>

using namespace kit;

namespace {

// Runs act on the next modal window once it is up (the call that opens it
// blocks in its own event loop).
void onModal(std::function<void(QWidget *)> act)
{
    // The zero timer fires only when an event loop runs, so onModal has to be called before the
    // call that blocks. The timer then runs inside the dialog's own loop, while the test function
    // waits; that is why act may capture the test's locals by reference.
    QTimer::singleShot(0, [act] {
        QWidget *w = QApplication::activeModalWidget();
        // The timer can fire before the window is up. In that case act is queued again, and this
        // goes on until some modal window is active.
        if (!w)
            return onModal(act);
        act(w);
    });
}

// Every control a person can reach has an object name and an accessible name.
void checkNamed(QWidget *dialog)
{
    // The search covers the whole tree below the dialog, so controls inside nested panels and
    // button boxes are checked too.
    const auto controls = dialog->findChildren<QWidget *>();
    for (QWidget *w : controls) {
        if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<QLineEdit *>(w) && !qobject_cast<QTableView *>(w)
            && !qobject_cast<QComboBox *>(w))
            continue;
        if (w->parentWidget() && qobject_cast<QComboBox *>(w->parentWidget()))
            continue; // a combo box's own inner edit
        // Visibility is asked relative to the dialog, so the answer does not depend on the dialog
        // itself being on screen. Controls that are hidden on purpose need no name.
        if (!w->isVisibleTo(dialog))
            continue;
        // The object name is checked first because the next check uses it to say which control
        // failed; here only the class name is certain to be there.
        QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    }
}

// As a keyboard types it, characters beyond ASCII too.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QAbstractButton *button(QWidget *w, const char *name)
{
    return w->findChild<QAbstractButton *>(QString::fromLatin1(name));
}

} // namespace

class TestKitDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Contabilidade")); }
    void init()
    {
        cds.loadPacket(branchPacket());
        dts.setDataSet(&cds);
    }
    void messageButtons_data();
    void messageButtons();
    void pesquisarFilterAndEnter();
    void pesquisarEscape();
    void pesquisarEmpty();
    void pesquisarTitlesPicturesAndSort();
    void pesquisarFilter_data();
    void pesquisarFilter();
    void pesquisarSelectsFirstStart_data();
    void pesquisarSelectsFirstStart();
    void pesquisaListaMarks();
    void procura_data();
    void procura();
    void waitOverlay();
    void tradNames();

private:
    QtDialogs qt;
    // Declared before dts, so it is destroyed after the source that points to it.
    ClientDataSet cds;
    DataSource dts;
};

void TestKitDialogs::messageButtons_data()
{
    // The button sets travel as plain int because the or of two flags has to fit the column type
    // exactly; each row casts for the same reason.
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("press"); // object name, or "esc"
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("yes") << int(mbYes | mbNo) << "btnSim" << int(mbYes) << QStringList{"Sim", "Não"};
    QTest::newRow("no") << int(mbYes | mbNo) << "btnNao" << int(mbNo) << QStringList{"Sim", "Não"};
    // Escape has to answer with the declining button that is offered: No in this row, Cancel in
    // the next. A caller therefore gets a button it asked for, not a separate code for a closed
    // box.
    QTest::newRow("esc is no") << int(mbYes | mbNo) << "esc" << int(mbNo) << QStringList{"Sim", "Não"};
    QTest::newRow("esc is cancel") << int(mbOK | mbCancel) << "esc" << int(mbCancel)
                                   << QStringList{"OK", "Cancelar"};
    // With no buttons requested the box still needs a way out, so a single OK appears and is the
    // result.
    QTest::newRow("no buttons: OK") << int(mbNone) << "btnOK" << int(mbOK) << QStringList{"OK"};
}

void TestKitDialogs::messageButtons()
{
    QFETCH(int, buttons);
    QFETCH(QString, press);
    QFETCH(QStringList, texts);
    QFETCH(int, result);
    QString title, shown;
    QStringList seen;
    // Queued before qt.message below, which does not return until this lambda has closed the box.
    // Title, text and captions are copied out now, since the box is only in reach while it is
    // open.
    onModal([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        title = box->windowTitle();
        shown = box->text();
        for (QAbstractButton *b : box->buttons())
            seen.append(b->text());
        checkNamed(box);
        if (press == u"esc")
            QTest::keyClick(box, Qt::Key_Escape);
        else
            button(box, press.toLatin1().constData())->click();
    });
    QCOMPARE(qt.message(QStringLiteral("Deseja cancelar as alterações?"), MsgType::Confirmation, buttons, 0), result);
    QCOMPARE(title, QStringLiteral("Contabilidade"));
    QCOMPARE(shown, QStringLiteral("Deseja cancelar as alterações?"));
    // Both lists are sorted because the order of buttons in a box follows the platform's layout.
    // For OK and Cancelar both sides become Cancelar, OK, whichever stood first on screen.
    seen.sort();
    texts.sort();
    QCOMPARE(seen, texts);
}

void TestKitDialogs::pesquisarFilterAndEnter()
{
    QString title;
    int shownRows = -1;
    onModal([&](QWidget *w) {
        title = w->windowTitle();
        checkNamed(w);
        auto *filter = w->findChild<QLineEdit *>(QStringLiteral("edtFiltro"));
        auto *grid = w->findChild<QTableView *>(QStringLiteral("grdPesquisa"));
        // Upper case is typed on purpose: "NORTE" has to find "Filial Norte", the one name of the
        // three that contains it.
        QTest::keyClicks(filter, QStringLiteral("NORTE"));
        // Counted before Enter closes the list, and through the grid's own model, so the number is
        // that of the rows left by the filter and not of the dataset's three.
        shownRows = grid->model()->rowCount();
        QTest::keyClick(filter, Qt::Key_Return);
    });
    QVERIFY(qt.pesquisar(&dts, QStringLiteral("Filial|Filial não cadastrada.")));
    QCOMPARE(title, QStringLiteral("Filial"));
    QCOMPARE(shownRows, 1);
    // Record numbers count from 0, so the third branch is 2. The filtered list had it in row 0,
    // which means the choice was mapped back to the dataset's row.
    QCOMPARE(cds.recNo(), 2);
    QCOMPARE(cds.fieldByName(QStringLiteral("NMFILIAL"))->asString(), QStringLiteral("Filial Norte"));

    // The arrow keys move through the list from the filter.
    onModal([&](QWidget *w) {
        auto *filter = w->findChild<QLineEdit *>(QStringLiteral("edtFiltro"));
        // This works only because the list opens on the dataset's current record, left at 2 by the
        // search above. One step up gives 1, while a list opening on its first row would end at 0.
        QTest::keyClick(filter, Qt::Key_Up); // from "Filial Norte" to "Filial Sul"
        QTest::keyClick(filter, Qt::Key_Return);
    });
    QVERIFY(qt.pesquisar(&dts, QStringLiteral("Filial|Filial não cadastrada.")));
    QCOMPARE(cds.recNo(), 1);

    // A double click on a row chooses it.
    onModal([&](QWidget *w) {
        auto *grid = w->findChild<QTableView *>(QStringLiteral("grdPesquisa"));
        // visualRect answers in viewport coordinates, so the mouse events go to the viewport and
        // not to the grid, whose origin is shifted by its headers.
        const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    });
    QVERIFY(qt.pesquisar(&dts, QStringLiteral("Filial|Filial não cadastrada.")));
    QCOMPARE(cds.recNo(), 0);
}

// The search list titles its columns with the fields' labels, shows codes
// through their picture, and sorts by a click on a title; the row chosen in
// the sorted list is the one the dataset moves to.
void TestKitDialogs::pesquisarTitlesPicturesAndSort()
{
    proto::DataPacket p;
    p.fields = {{QStringLiteral("CDCONTCTBL"), proto::FieldType::String, 20},
                {QStringLiteral("NMCONTCTBL"), proto::FieldType::String, 40}};
    p.rows = {{QStringLiteral("111010001"), QStringLiteral("Caixa")},
              {QStringLiteral("111010002"), QStringLiteral("Bancos")},
              {QStringLiteral("211010001"), QStringLiteral("Fornecedores")}};
    ClientDataSet contas;
    // Label and mask belong to the field, so the fields are added and set up before the packet
    // brings the rows.
    contas.addField(p.fields[0])->setDisplayLabel(QStringLiteral("Código"));
    contas.addField(p.fields[1])->setDisplayLabel(QStringLiteral("Nome"));
    // The mask holds 1+1+1+2+4 = 9 digits, the length of the stored codes, so "111010001" shows as
    // "1.1.1.01.0001". The middle flag 0 says that the points are not part of the stored value.
    contas.fieldByName(QStringLiteral("CDCONTCTBL"))->setEditMask(QStringLiteral("9.9.9.99.9999;0; "));
    contas.loadPacket(p);
    DataSource src;
    src.setDataSet(&contas);
    QStringList titles, codes, sortedNames;
    onModal([&](QWidget *w) {
        auto *grid = w->findChild<QTableView *>(QStringLiteral("grdPesquisa"));
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
        // Read before the click on the title, so these codes are in the dataset's order, while
        // sortedNames is read after it.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            codes << grid->model()->index(r, 0).data().toString();
        QHeaderView *header = grid->horizontalHeader();
        // The click has to hit the middle of the second title inside the header's viewport. Near
        // the edge of a section it would count as grabbing the resize handle instead of sorting.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2));
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            sortedNames << grid->model()->index(r, 1).data().toString();
        // Row 0 of the sorted list is row 1 of the dataset. If Enter used the list's row number
        // directly, the dataset would land on "Caixa" and the last comparison would fail.
        grid->setCurrentIndex(grid->model()->index(0, 0)); // "Bancos", first by name
        QTest::keyClick(w->findChild<QLineEdit *>(QStringLiteral("edtFiltro")), Qt::Key_Return);
    });
    QVERIFY(qt.pesquisar(&src, QStringLiteral("Conta Contábil")));
    QCOMPARE(titles, (QStringList{"Código", "Nome"}));
    QCOMPARE(codes, (QStringList{"1.1.1.01.0001", "1.1.1.01.0002", "2.1.1.01.0001"}));
    QCOMPARE(sortedNames, (QStringList{"Bancos", "Caixa", "Fornecedores"}));
    QCOMPARE(contas.fieldByName(QStringLiteral("NMCONTCTBL"))->asString(), QStringLiteral("Bancos"));
}

void TestKitDialogs::pesquisarFilter_data()
{
    QTest::addColumn<QString>("typed"); // '\b' stands for a backspace
    QTest::addColumn<bool>("byNameDescending");
    QTest::addColumn<QStringList>("listed"); // names, in the list's order
    const QStringList all{"Caixa Geral", "Bancos Conta Movimento", "Fornecedores Nacionais", "Tarifas Bancárias",
                          "AÇÃO Comércio Ltda", "Temperatura 5\u212A", "Filial Sul"};
    QTest::newRow("code as shown") << "1.1.1" << false << QStringList{"Caixa Geral", "Bancos Conta Movimento"};
    QTest::newRow("code without its separators") << "111010001" << false << QStringList{"Caixa Geral"};
    QTest::newRow("code with other separators") << "1-1-1-02" << false << QStringList{"Bancos Conta Movimento"};
    QTest::newRow("accents not typed") << "bancarias" << false << QStringList{"Tarifas Bancárias"};
    QTest::newRow("accents not typed, capitals") << "ACAO COMERCIO" << false << QStringList{"AÇÃO Comércio Ltda"};
    QTest::newRow("accent typed, none stored") << "cáixa" << false << QStringList{"Caixa Geral"};
    QTest::newRow("a word inside a name") << "nacionais" << false << QStringList{"Fornecedores Nacionais"};
    QTest::newRow("any case, any column") << "BANC" << false << QStringList{"Bancos Conta Movimento", "Tarifas Bancárias"};
    QTest::newRow("accented text") << "bancá" << false << QStringList{"Tarifas Bancárias"};
    QTest::newRow("accents in any case") << "ação co" << false << QStringList{"AÇÃO Comércio Ltda"};
    QTest::newRow("letter folding to ASCII") << "5k" << false << QStringList{"Temperatura 5\u212A"};
    QTest::newRow("number column") << "42" << false << QStringList{"Fornecedores Nacionais"};
    QTest::newRow("text picked by OnGetText") << "sul" << false << QStringList{"Filial Sul"};
    QTest::newRow("narrowed, then widened") << "caixaz\b" << false << QStringList{"Caixa Geral"};
    QTest::newRow("text replaced") << "for\b\b\bta" << false
                                   << QStringList{"Bancos Conta Movimento", "Tarifas Bancárias"};
    QTest::newRow("emptied") << "xyz\b\b\b" << false << all;
    QTest::newRow("sorted, then filtered") << "a" << true
                                           << QStringList{"Temperatura 5\u212A", "Tarifas Bancárias", "Fornecedores Nacionais",
                                                          "Filial Sul", "Caixa Geral", "Bancos Conta Movimento",
                                                          "AÇÃO Comércio Ltda"};
}

// The filter lists the rows with a cell holding the typed text as the list
// shows it, letter case ignored as in Unicode, whatever was typed before it;
// the row chosen is the one the dataset moves to.
void TestKitDialogs::pesquisarFilter()
{
    QFETCH(QString, typed);
    QFETCH(bool, byNameDescending);
    QFETCH(QStringList, listed);
    proto::DataPacket p;
    p.fields = {{QStringLiteral("CDCONTCTBL"), proto::FieldType::String, 20},
                {QStringLiteral("NMCONTCTBL"), proto::FieldType::String, 40},
                {QStringLiteral("NRSEQ"), proto::FieldType::Integer, 0},
                {QStringLiteral("IDTIPO"), proto::FieldType::String, 1}};
    p.rows = {{QStringLiteral("111010001"), QStringLiteral("Caixa Geral"), qint64(1), QStringLiteral("A")},
              {QStringLiteral("111020001"), QStringLiteral("Bancos Conta Movimento"), qint64(2), QStringLiteral("A")},
              {QStringLiteral("211010001"), QStringLiteral("Fornecedores Nacionais"), qint64(42), QStringLiteral("P")},
              {QStringLiteral("521020002"), QStringLiteral("Tarifas Bancárias"), qint64(3), QStringLiteral("D")},
              {QStringLiteral("311010001"), QStringLiteral("AÇÃO Comércio Ltda"), qint64(4), QStringLiteral("R")},
              {QStringLiteral("411010001"), QStringLiteral("Temperatura 5\u212A"), qint64(5), QStringLiteral("R")},
              {QStringLiteral("611010001"), QStringLiteral("Filial"), qint64(6), QStringLiteral("S")}};
    ClientDataSet contas;
    for (const proto::FieldDesc &f : p.fields)
        contas.addField(f);
    contas.fieldByName(QStringLiteral("CDCONTCTBL"))->setEditMask(QStringLiteral("9.9.9.99.9999;0; "));
    // A name the list shows through OnGetText, beside what is stored.
    contas.fieldByName(QStringLiteral("NMCONTCTBL"))->onGetText = [&contas](const Field &f, bool) {
        return contas.fieldByName(QStringLiteral("IDTIPO"))->asString() == u"S" ? f.asString() + QStringLiteral(" Sul")
                                                                               : f.asString();
    };
    // Hidden from the list, yet still readable by the callback above.
    contas.fieldByName(QStringLiteral("IDTIPO"))->setVisible(false);
    contas.loadPacket(p);
    DataSource src;
    src.setDataSet(&contas);
    QStringList names;
    QString chosenName;
    onModal([&](QWidget *w) {
        auto *grid = w->findChild<QTableView *>(QStringLiteral("grdPesquisa"));
        auto *filter = w->findChild<QLineEdit *>(QStringLiteral("edtFiltro"));
        // Sorting comes before typing, so the filter is applied to a list that is already ordered.
        if (byNameDescending) {
            grid->sortByColumn(1, Qt::DescendingOrder);
            QCOMPARE(grid->horizontalHeader()->sortIndicatorSection(), 1);
        }
        // Each character is its own key event, so the filter runs at each intermediate text,
        // including those a later backspace takes away.
        for (const QChar c : typed) {
            if (c == u'\b')
                QTest::keyClick(filter, Qt::Key_Backspace);
            else // as a keyboard types it, also characters beyond Latin-1
                QTest::sendKeyEvent(QTest::Click, filter, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            names << grid->model()->index(r, 1).data().toString();
        // Without rows there is no current index to read; Enter is still pressed below, and the
        // search must then report that nothing was chosen.
        if (!names.isEmpty()) {
            // End moves the cursor within the text. If the list took this key, it would jump to
            // its last row instead.
            QTest::keyClick(filter, Qt::Key_End); // the filter keeps the keys it edits with
            // Up and Down do go to the list. The chosen name is read from the current row
            // afterwards, so the check holds wherever the key has led.
            QTest::keyClick(filter, names.size() > 1 ? Qt::Key_Down : Qt::Key_Up);
            chosenName = grid->currentIndex().siblingAtColumn(1).data().toString();
        }
        QTest::keyClick(filter, Qt::Key_Return);
    });
    QCOMPARE(qt.pesquisar(&src, QStringLiteral("Conta Contábil")), !listed.isEmpty());
    QCOMPARE(names, listed);
    // Compared by display text, because the list shows "Filial Sul" where the field stores
    // "Filial".
    if (!listed.isEmpty())
        QCOMPARE(contas.fieldByName(QStringLiteral("NMCONTCTBL"))->displayText(), chosenName);
}

void TestKitDialogs::pesquisarSelectsFirstStart_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("selected");
    QTest::newRow("a name starting with it, after one holding it")
        << "caixa" << QStringList{"Bancos e Caixa", "Caixa Econômica", "Fundo Caixa"} << "Caixa Econômica";
    QTest::newRow("only held inside: the first listed") << "econo" << QStringList{"Caixa Econômica"}
                                                        << "Caixa Econômica";
    QTest::newRow("a code starting with it") << "0003" << QStringList{"Fundo Caixa"} << "Fundo Caixa";
}

// Typing into the filter selects the first row that starts with the text, so
// Enter takes the row a person meant.
void TestKitDialogs::pesquisarSelectsFirstStart()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    proto::DataPacket p = branchPacket();
    p.rows = {{QStringLiteral("0001"), QStringLiteral("Bancos e Caixa")},
              {QStringLiteral("0002"), QStringLiteral("Caixa Econômica")},
              {QStringLiteral("0003"), QStringLiteral("Fundo Caixa")}};
    ClientDataSet ds;
    for (const proto::FieldDesc &f : p.fields)
        ds.addField(f);
    ds.loadPacket(p);
    DataSource src;
    src.setDataSet(&ds);
    QStringList names;
    QString current;
    onModal([&](QWidget *w) {
        auto *grid = w->findChild<QTableView *>(QStringLiteral("grdPesquisa"));
        auto *filter = w->findChild<QLineEdit *>(QStringLiteral("edtFiltro"));
        QTest::keyClicks(filter, typed);
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            names << grid->model()->index(r, 1).data().toString();
        current = grid->currentIndex().siblingAtColumn(1).data().toString();
        QTest::keyClick(filter, Qt::Key_Return);
    });
    QVERIFY(qt.pesquisar(&src, QStringLiteral("Filial")));
    QCOMPARE(names, listed);
    QCOMPARE(current, selected);
    QCOMPARE(ds.fieldByName(QStringLiteral("NMFILIAL"))->asString(), selected);
}

void TestKitDialogs::pesquisarEscape()
{
    // A position other than 0 tells a cursor left alone from one that was reset.
    cds.setRecNo(1);
    // The key goes to the dialog itself, so Escape has to work without help from the filter.
    onModal([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
    QVERIFY(!qt.pesquisar(&dts, QStringLiteral("Filial|Filial não cadastrada.")));
    QCOMPARE(cds.recNo(), 1);
}

void TestKitDialogs::pesquisarEmpty()
{
    cds.emptyDataSet();
    QString shown;
    onModal([&](QWidget *w) {
        // The cast tells the two outcomes apart: an empty dataset must bring up a message box with
        // the part of the title after the bar, and not an empty search list.
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        shown = box->text();
        button(box, "btnOK")->click();
    });
    QVERIFY(!qt.pesquisar(&dts, QStringLiteral("Conta Contábil|Conta contábil não cadastrada.")));
    QCOMPARE(shown, QStringLiteral("Conta contábil não cadastrada."));
}

void TestKitDialogs::pesquisaListaMarks()
{
    // Without rows: the empty text is shown and the list stays as it was.
    QString list = QStringLiteral("0001"), shown;
    onModal([&](QWidget *box) {
        shown = qobject_cast<QMessageBox *>(box)->text();
        button(box, "btnOK")->click();
    });
    // The free function passes the request to the current dialogs service and takes the list as
    // text. A null source counts as a list without rows.
    QVERIFY(!PesquisaLista(nullptr, QStringLiteral("CDFILIAL"), QStringLiteral("Filial|Nenhuma filial."), false, list));
    QCOMPARE(shown, QStringLiteral("Nenhuma filial."));
    QCOMPARE(list, QStringLiteral("0001"));

    bool firstMarked = false;
    onModal([&](QWidget *w) {
        checkNamed(w);
        auto *grid = w->findChild<QTableView *>(QStringLiteral("grdPesquisa"));
        QAbstractItemModel *m = grid->model();
        // The first row must arrive marked because "0001" is in the list handed in. The mark is
        // read before anything is changed.
        firstMarked = m->data(m->index(0, 0), Qt::CheckStateRole).toInt() == Qt::Checked;
        QVERIFY(m->setData(m->index(2, 0), Qt::Checked, Qt::CheckStateRole));
        button(w, "btnEscolher")->click();
    });
    // The list goes in as the marks to start with and comes out as the marks at the end: "0001"
    // in, "0001" and "0003" out, in row order.
    QStringList chosen{QStringLiteral("0001")};
    QVERIFY(qt.pesquisaLista(&dts, QStringLiteral("CDFILIAL"), QStringLiteral("Filial|Nenhuma filial."), &chosen));
    QVERIFY(firstMarked);
    QCOMPARE(chosen, (QStringList{QStringLiteral("0001"), QStringLiteral("0003")}));

    // "Marcar todos" marks what the filter shows; cancelling keeps the list.
    onModal([&](QWidget *w) {
        QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("edtFiltro")), QStringLiteral("filial"));
        // "filial" hides Matriz and leaves two rows. Clearing then drops the mark of "0003" only,
        // and marking adds "0002" and "0003". "0001" survives because neither button touches a
        // hidden row; otherwise the result would lack it.
        button(w, "btnDesmarcar")->click();
        button(w, "btnMarcar")->click();
        button(w, "btnEscolher")->click();
    });
    QVERIFY(qt.pesquisaLista(&dts, QStringLiteral("CDFILIAL"), QStringLiteral("Filial|Nenhuma filial."), &chosen));
    QCOMPARE(chosen, (QStringList{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003")}));
    onModal([](QWidget *w) { button(w, "btnCancelar")->click(); });
    QVERIFY(!qt.pesquisaLista(&dts, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), &chosen));
    QCOMPARE(chosen.size(), 3);
}

namespace {
// Suppliers as the Procurar of their page lists them: the CNPJ through its
// picture, names with accents.
proto::DataPacket supplierPacket()
{
    proto::DataPacket p;
    p.fields = {{QStringLiteral("CDCNPJ"), proto::FieldType::String, 14},
                {QStringLiteral("NMFORNEC"), proto::FieldType::String, 40}};
    p.rows = {{QStringLiteral("11222333000144"), QStringLiteral("Química Paulista Ltda")},
              {QStringLiteral("66777888000199"), QStringLiteral("Paulista Comércio São João")},
              {QStringLiteral("66777000000100"), QStringLiteral("INDÚSTRIA NORTE")}};
    return p;
}
} // namespace

void TestKitDialogs::procura_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("row"); // -1: not found
    QTest::newRow("name, any case") << 1 << "química p" << 0;
    QTest::newRow("accents and case ignored") << 1 << "QUIMICA" << 0;
    QTest::newRow("accent typed, none stored") << 1 << "indústria" << 2;
    QTest::newRow("inside a name when nothing starts with it") << 1 << "sao joao" << 1;
    QTest::newRow("a name starting with it before one holding it") << 1 << "paulista" << 1;
    QTest::newRow("code as shown") << 0 << "66.777.888" << 1;
    QTest::newRow("code without separators") << 0 << "66777888" << 1;
    QTest::newRow("code, first of two") << 0 << "66777" << 1;
    QTest::newRow("code, inside") << 0 << "777000" << 2;
    QTest::newRow("code, other separators") << 0 << "66 777-000" << 2;
    QTest::newRow("not found") << 1 << "Norte Sul" << -1;
    QTest::newRow("name typed in the code column") << 0 << "quimica" << -1;
}

// Procurar finds a record by the text of a column as the grid shows it,
// forgiving letter case, accents and a code's separators; a record whose text
// starts with it comes first, one holding it anywhere else.
void TestKitDialogs::procura()
{
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, row);
    ClientDataSet forn;
    const proto::DataPacket p = supplierPacket();
    for (const proto::FieldDesc &f : p.fields)
        forn.addField(f);
    forn.fieldByName(QStringLiteral("CDCNPJ"))->setEditMask(QStringLiteral("99.999.999/9999-99;0; "));
    forn.loadPacket(p);
    QString notFound;
    QStringList columns;
    onModal([&](QWidget *w) {
        checkNamed(w);
        auto *cbb = w->findChild<QComboBox *>(QStringLiteral("cbbCampo"));
        for (int i = 0; i < cbb->count(); ++i)
            columns << cbb->itemText(i);
        cbb->setCurrentIndex(column);
        typeText(w->findChild<QLineEdit *>(QStringLiteral("edtTexto")), typed);
        if (row < 0)
            onModal([&](QWidget *box) {
                notFound = qobject_cast<QMessageBox *>(box)->text();
                button(box, "btnOK")->click();
            });
        button(w, "btnOK")->click();
    });
    QCOMPARE(qt.procura(&forn), row >= 0);
    QCOMPARE(columns, (QStringList{"CDCNPJ", "NMFORNEC"}));
    QCOMPARE(forn.recNo(), row >= 0 ? row : 0);
    QCOMPARE(notFound, row >= 0 ? QString() : QStringLiteral("Registro não encontrado."));
}

void TestKitDialogs::waitOverlay()
{
    FakeShell sh;
    QWidget main;
    main.resize(800, 600);
    main.show();
    // The overlay takes its parent from the shell's main form, so this is set before the first
    // showWait.
    sh.main = &main;

    // An empty text stands for the default one, "Aguarde...".
    qt.showWait(0, {});
    QWidget *w = qt.waitWidget();
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), &main);
    QVERIFY(w->isVisible());
    auto *label = w->findChild<QLabel *>(QStringLiteral("lblAguarde"));
    QCOMPARE(label->text(), QStringLiteral("Aguarde..."));
    // A child's geometry is in its parent's coordinates, so it is compared with rect() and not
    // with the position on screen.
    QVERIFY(main.rect().contains(w->geometry()));

    // A nested wait reuses the widget and replaces its text. The accessible name has to follow, or
    // a screen reader would keep announcing the old text.
    qt.showWait(1, QStringLiteral("Atualizando dados..."));
    QCOMPARE(qt.waitWidget(), w);
    QCOMPARE(label->text(), QStringLiteral("Atualizando dados..."));
    QCOMPARE(w->accessibleName(), QStringLiteral("Atualizando dados..."));
    // Waits are counted: this call goes from two to one, keeps the overlay and brings back the
    // text of the outer wait. The next call reaches zero and removes it.
    qt.hideWait();
    QVERIFY(qt.waitWidget());
    QCOMPARE(label->text(), QStringLiteral("Aguarde..."));
    qt.hideWait();
    QVERIFY(!qt.waitWidget());
    qt.hideWait(); // unbalanced: nothing happens
    // Looked up by name among the form's children, which shows that the widget has left the form
    // and was not merely forgotten by the service.
    QVERIFY(!main.findChild<QWidget *>(QStringLiteral("frmAguarde")));
}

void TestKitDialogs::tradNames()
{
    QWidget form;
    form.setWindowTitle(QStringLiteral("Parâmetros para Contabilização"));
    auto *lbl = new QLabel(QStringLiteral("&Filial:"), &form);
    auto *medCdFilial = new QLineEdit(&form);
    // The buddy link is what ties the label to the edit. The edit's name is the label's text
    // without the shortcut mark, so "&Filial:" gives "Filial:" with the colon kept.
    lbl->setBuddy(medCdFilial);
    auto *sbtConfirmar = new QPushButton(QStringLiteral("&Confirmar"), &form);
    auto *grb = new QGroupBox(QStringLiteral("Contas"), &form);
    auto *named = new QLineEdit(grb);
    // A name given by hand must win over whatever Trad could derive.
    named->setAccessibleName(QStringLiteral("Já tem nome"));
    auto *tips = new QLineEdit(grb);
    // No label points to this edit, so its tooltip is the source of the name.
    tips->setToolTip(QStringLiteral("Conta de fornecedores"));
    auto *pgc = new QTabWidget(&form);
    auto *tsh = new QWidget;
    // The page has no text of its own; its name comes from the title of the tab that holds it.
    // addTab also makes the page a child of the tab widget, so the form owns it.
    pgc->addTab(tsh, QStringLiteral("Padrão por Filial"));
    auto *bare = new QLineEdit(&form);

    Trad(&form);
    QCOMPARE(form.windowTitle(), QStringLiteral("Parâmetros para Contabilização"));
    QCOMPARE(lbl->text(), QStringLiteral("&Filial:")); // texts stay
    QCOMPARE(medCdFilial->accessibleName(), QStringLiteral("Filial:"));
    QCOMPARE(sbtConfirmar->accessibleName(), QStringLiteral("Confirmar"));
    QCOMPARE(grb->accessibleName(), QStringLiteral("Contas"));
    QCOMPARE(named->accessibleName(), QStringLiteral("Já tem nome"));
    QCOMPARE(tips->accessibleName(), QStringLiteral("Conta de fornecedores"));
    QCOMPARE(tsh->accessibleName(), QStringLiteral("Padrão por Filial"));
    QCOMPARE(form.accessibleName(), QStringLiteral("Parâmetros para Contabilização"));
    QVERIFY(bare->accessibleName().isEmpty()); // nothing to name it by
}

// The tests build real widgets, so the main function made here has to create a QApplication before
// any test runs.
QTEST_MAIN(TestKitDialogs)
#include "tst_kitdialogs.moc"

// Changing tab on the editor's tabbed pages while an edit or grid holds a
// value: however the tab is changed (a click on the tab bar, Ctrl+PgDn /
// Ctrl+PgUp, a program's SetActivePage), the exit of what is being
// left runs once, before the tab changes. Refused, the message is said once,
// the tab bar and the page shown stay in step on the tab left, the focus stays
// on the visible offending control and nothing is stored; accepted, the tab
// changes and the exit's server reads are not doubled.

#include "support/editorfixture.h"
#include "support/gridtyping.h"

#include "Cli_ger02900/page.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/forms.h"
#include "kit/newdbgrid.h"

#include <QLineEdit>
#include <QTabBar>

namespace {

const QString kContaCad = QStringLiteral("Conta contábil não cadastrada.");
const QString kFilialInf = QStringLiteral("Filial não cadastrada.");

struct Case {
    const char *name;
    const char *node;
    const char *tabs;   // the page's tab control
    const char *tab;    // the tab the case starts on
    QStringList steps;  // "type:edit=text", "focus:control", "alter", "cell:grid.FIELD=text", in order
    const char *focus;  // control holding the focus when the tab is changed
    QString message;    // said once when refused; empty: accepted
    const char *stored = ""; // refused: a count of rows holding the refused value (must stay 0)
    const char *reads = "";  // accepted: a read the exit makes, counted once
    int readCount = 0;
    bool keys = true;   // the keyboard reaches the tab control (a grid keeps its keys for its cells)
    bool entryRead = false; // the read is the new tab's own, which SetActivePage (quiet) does not run
};

const QList<Case> &cases()
{
    static const QList<Case> c = {
        {"Produto, refused account", "Documentos Fiscais de Entrada/Produto", "pgcProduto", "tshProduto",
         {"focus:dbgProduto", "alter", "cell:dbgProduto.CDCTBLENTRPR=999999999"}, "dbgProduto", kContaCad,
         "SELECT COUNT(*) FROM PRODUTO WHERE CDCTBLENTRPR = '999999999'", "", 0, false},
        {"Produto, accepted account", "Documentos Fiscais de Entrada/Produto", "pgcProduto", "tshProduto",
         {"focus:dbgProduto", "alter", "cell:dbgProduto.CDCTBLENTRPR=113010001"}, "dbgProduto", {}, "", "GetProdFili",
         0, false},
        {"Produtos por Filial, refused branch", "Documentos Fiscais de Entrada/Produto", "pgcProduto", "tshProdFili",
         {"type:medCdProdFilial=99"}, "medCdProdFilial", kFilialInf},
        {"Produtos por Filial, refused account", "Documentos Fiscais de Entrada/Produto", "pgcProduto", "tshProdFili",
         {"type:medCdProdFilial=0001", "focus:dbgProdFili", "alter", "cell:dbgProdFili.CDCTBLIMPLPF=999999999"},
         "dbgProdFili", kContaCad, "SELECT COUNT(*) FROM PRODFILI WHERE CDCTBLIMPLPF = '999999999'", "", 0, false},
        {"Produtos por Filial, accepted branch", "Documentos Fiscais de Entrada/Produto", "pgcProduto", "tshProdFili",
         {"type:medCdProdFilial=1"}, "medCdProdFilial", {}, "", "GetProduto", 1, true, true},
        {"Tipo de Conta a Pagar / Filial, refused branch", "Lançamento Contas a Pagar/Tipo de Conta a Pagar",
         "pgcTpContPagar", "tshTpConPagFil", {"type:medCdFilialTpConPagFil=99"}, "medCdFilialTpConPagFil", kFilialInf},
        {"Tipo de Conta a Pagar / Filial, accepted branch", "Lançamento Contas a Pagar/Tipo de Conta a Pagar",
         "pgcTpContPagar", "tshTpConPagFil", {"type:medCdFilialTpConPagFil=1"}, "medCdFilialTpConPagFil", {}, "",
         "GetTpConPagFil", 0},
        {"Imposto por Alíquota, refused account", "Documentos Fiscais de Entrada/Imposto", "pgcContaContabil",
         "tshImpAliq", {"type:medImposto=01", "focus:dbgImpAliq", "alter", "cell:dbgImpAliq.CDCCTBLDESP=999999999"},
         "dbgImpAliq", kContaCad, "SELECT COUNT(*) FROM IMPALIQCONTAB WHERE CDCCTBLDESP = '999999999'", "", 0, false},
        {"Imposto por Alíquota, accepted tax", "Documentos Fiscais de Entrada/Imposto", "pgcContaContabil",
         "tshImpAliq", {"type:medImposto=01"}, "medImposto", {}, "", "GetImpAliqContab", 1},
        {"Imposto / Pessoa Física, refused account", "Documentos Fiscais de Entrada/Imposto", "pgcContaContabil",
         "tshPessFisica", {"focus:dbeFRecup", "alter", "type:dbeFRecup=299999999"}, "dbeFRecup", kContaCad,
         "SELECT COUNT(*) FROM IMPOSTOTPIJUR WHERE CDCONTATIVO = '299999999'"},
        {"Padrão, refused account", "Documentos Fiscais de Entrada/Padrão", "pgcContPadrao", "tshPadraoGer",
         {"focus:dbeCdContClie", "alter", "type:dbeCdContClie=299999999"}, "dbeCdContClie", kContaCad,
         "SELECT COUNT(*) FROM PARAMCTBL WHERE CDCONTCLIE = '299999999'"},
    };
    return c;
}

// The ways of changing tab: the tab a way goes to from the case's tab.
enum class Way { Click, CtrlPgDn, CtrlPgUp, Program };

int wayTarget(Way way, int from, const kit::TPageControl *tabs)
{
    const int n = tabs->count();
    const int step = way == Way::CtrlPgUp ? -1 : 1;
    for (int i = 1; i < n; ++i) {
        const int t = (from + step * i + n) % n;
        if (tabs->isTabEnabled(t))
            return t;
    }
    return from;
}

} // namespace

Q_DECLARE_METATYPE(Way)

class TestTabs : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;

    QWidget *control(const QString &name) const { return ed->findChild<QWidget *>(name); }
    static QWidget *focused()
    {
        QWidget *f = QApplication::focusWidget();
        QWidget *c = f ? kit::kitControlOf(f) : nullptr;
        return c ? c : f;
    }

    bool run(const QString &step)
    {
        if (step == QLatin1String("alter")) {
            if (!ed->sbtAlterar->isEnabled())
                return false;
            ed->sbtAlterar->click();
            QApplication::processEvents();
            return true;
        }
        const QString what = step.section(QLatin1Char(':'), 1);
        const QString target = what.section(QLatin1Char('='), 0, 0);
        const QString text = what.section(QLatin1Char('='), 1);
        if (step.startsWith(QLatin1String("cell:"))) {
            auto *grid = ed->findChild<kit::TNewDBGrid *>(target.section(QLatin1Char('.'), 0, 0));
            return grid && typeIntoCell(grid, kit::IndiceCol(grid, target.section(QLatin1Char('.'), 1)), text);
        }
        QWidget *c = control(target);
        if (step.startsWith(QLatin1String("type:"))) {
            auto *edit = qobject_cast<QLineEdit *>(c);
            if (edit)
                typeInto(edit, text);
            return edit;
        }
        if (c) {
            c->setFocus();
            QApplication::processEvents();
        }
        return c;
    }

    void change(Way way, kit::TPageControl *tabs, int to)
    {
        QTabBar *bar = tabs->tabBar();
        QWidget *f = QApplication::focusWidget();
        switch (way) {
        case Way::Click: QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(to).center()); break;
        case Way::CtrlPgDn: QTest::keyClick(f, Qt::Key_PageDown, Qt::ControlModifier); break;
        case Way::CtrlPgUp: QTest::keyClick(f, Qt::Key_PageUp, Qt::ControlModifier); break;
        case Way::Program: tabs->SetActivePage(tabs->widget(to)); break;
        }
        QApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    // An edit a case left is given up as the editor closes.
    void cleanup()
    {
        fx->close();
        ed = nullptr;
    }
    void cleanupTestCase() { fx.reset(); }

    void leavingATab_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Way>("way");
        // (Ctrl+Tab belongs to the shell's window area, which goes to the
        // next window with it; the tab control itself is tested in the kit.)
        const QList<std::pair<const char *, Way>> ways = {{"click", Way::Click},
                                                          {"Ctrl+PgDn", Way::CtrlPgDn},
                                                          {"Ctrl+PgUp", Way::CtrlPgUp},
                                                          {"program", Way::Program}};
        for (int i = 0; i < cases().size(); ++i)
            for (const auto &[name, way] : ways) {
                const bool key = way != Way::Click && way != Way::Program;
                if (key && !cases()[i].keys)
                    continue;
                QTest::addRow("%s, %s", cases()[i].name, name) << i << way;
            }
    }
    void leavingATab()
    {
        QFETCH(int, index);
        QFETCH(Way, way);
        const Case &c = cases()[index];
        ed = fx->openActive();
        QVERIFY(ed);
        QVERIFY(EditorFixture::select(ed, QString::fromUtf8(c.node)));
        auto *tabs = ed->findChild<kit::TPageControl *>(QLatin1String(c.tabs));
        QVERIFY(tabs);
        QWidget *own = tabs->page(QLatin1String(c.tab));
        QVERIFY(own);
        tabs->setCurrentWidget(own);
        QApplication::processEvents();
        // Leaving the tree reloads the page: done now, before the steps.
        control(QLatin1String(c.focus))->setFocus();
        QApplication::processEvents();
        for (const QString &step : c.steps)
            QVERIFY2(run(step), qPrintable(step));
        QCOMPARE(focused(), control(QLatin1String(c.focus)));
        fx->dialogs->clear();
        fx->calls.clear();

        const int from = tabs->indexOf(own);
        const int to = wayTarget(way, from, tabs);
        QVERIFY(to != from);
        change(way, tabs, to);
        QTabBar *bar = tabs->tabBar();
        QCOMPARE(bar->currentIndex(), tabs->indexOf(tabs->currentWidget()));
        if (!c.message.isEmpty()) {
            QCOMPARE(fx->dialogs->messages(), QStringList{c.message});
            QCOMPARE(tabs->currentWidget(), own);
            QCOMPARE(focused(), control(QLatin1String(c.focus)));
            QVERIFY(focused()->isVisible());
            // A second try keeps the tab too, saying it at most once more (a
            // branch refused once is not said again until the code changes).
            fx->dialogs->clear();
            change(way, tabs, to);
            QVERIFY(fx->dialogs->messages().size() <= 1);
            QVERIFY(fx->dialogs->messages().isEmpty() || fx->dialogs->messages().first() == c.message);
            QCOMPARE(tabs->currentWidget(), own);
            QCOMPARE(bar->currentIndex(), from);
            if (*c.stored) {
                fx->dialogs->answer(kit::mbYes);
                ed->sbtConfirmar->click();
                QCOMPARE(fx->stored(QString::fromUtf8(c.stored)).toInt(), 0);
            }
            return;
        }
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(tabs->currentWidget(), tabs->widget(to));
        if (*c.reads)
            QCOMPARE(int(fx->calls.count(QString::fromUtf8(c.reads))), c.entryRead && way == Way::Program ? 0 : c.readCount);
        QVERIFY(!focused() || focused()->isVisible());
    }
};

QTEST_MAIN(TestTabs)
#include "tst_frame_tabs.moc"

// The tab control and the pending exit, without a server: a code edit on the
// first tab refuses "99" and counts its exits; every way of asking for the
// second tab (a click, the wheel, Ctrl+Tab, Ctrl+PgDn, the tab's mnemonic,
// SetActivePage) runs that exit exactly once, before the page changes.
// Refused, the message is said once and the tab bar, the page and the focus
// stay; accepted, the tab changes and the new page is entered once.

#include "fixture.h"

#include "kit/consiste.h"
#include "kit/dbcontrols.h"
#include "kit/dialogs.h"
#include "kit/forms.h"

#include <QTabBar>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace kit;

namespace {

const QString kRefused = QStringLiteral("Filial não cadastrada.");

enum class Way { Click, Wheel, CtrlTab, CtrlPgDn, Mnemonic, Program };

struct Form {
    QWidget w;
    TPageControl *tabs = new TPageControl(&w);
    TMaskEdit *code = nullptr, *other = nullptr;
    QStringList log;

    Form()
    {
        markForm(&w);
        auto *lay = new QVBoxLayout(&w);
        lay->addWidget(tabs);
        QWidget *first = tabs->addSheet(QStringLiteral("tshPrimeira"), QStringLiteral("&Primeira"));
        QWidget *second = tabs->addSheet(QStringLiteral("tshSegunda"), QStringLiteral("&Segunda"));
        code = new TMaskEdit(first);
        code->setObjectName(QStringLiteral("medCodigo"));
        (new QVBoxLayout(first))->addWidget(code);
        other = new TMaskEdit(second);
        other->setObjectName(QStringLiteral("medOutro"));
        (new QVBoxLayout(second))->addWidget(other);
        code->onExit = [this] {
            log << QStringLiteral("exit code");
            if (code->text() == QLatin1String("99")) {
                code->setFocus(Qt::OtherFocusReason);
                MensErro(kRefused);
            }
        };
        other->onEnter = [this] { log << QStringLiteral("enter other"); };
        tabs->onChange = [this] { log << QStringLiteral("change"); };
        w.resize(400, 200);
    }

    void ask(Way way)
    {
        QTabBar *bar = tabs->tabBar();
        switch (way) {
        case Way::Click: QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center()); break;
        case Way::Wheel: {
            const QPointF at = bar->tabRect(0).center();
            QWheelEvent e(at, bar->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(bar, &e);
            break;
        }
        case Way::CtrlTab: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier); break;
        case Way::CtrlPgDn: QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier); break;
        case Way::Mnemonic: QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier); break;
        case Way::Program: tabs->SetActivePage(tabs->widget(1)); break;
        }
        QApplication::processEvents();
    }
};

} // namespace

Q_DECLARE_METATYPE(Way)

class TstPageControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leavingRunsTheExitOnce_data();
    void leavingRunsTheExitOnce();
    void correctionAfterARefusalGoesThrough();
};

void TstPageControl::leavingRunsTheExitOnce_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("typed");
    const QList<std::pair<const char *, Way>> ways = {{"click", Way::Click},       {"wheel", Way::Wheel},
                                                      {"Ctrl+Tab", Way::CtrlTab},  {"Ctrl+PgDn", Way::CtrlPgDn},
                                                      {"mnemonic", Way::Mnemonic}, {"program", Way::Program}};
    for (const auto &[name, way] : ways) {
        QTest::addRow("%s, refused", name) << way << "99";
        QTest::addRow("%s, accepted", name) << way << "01";
    }
}

void TstPageControl::leavingRunsTheExitOnce()
{
    QFETCH(Way, way);
    QFETCH(QString, typed);
    ScriptedDialogs dlg;
    Form f;
    QVERIFY(fx::showActive(&f.w));
    f.code->setFocus();
    QTest::keyClicks(f.code, typed);
    f.log.clear();

    f.ask(way);
    const bool refused = typed == QLatin1String("99");
    QCOMPARE(f.tabs->tabBar()->currentIndex(), f.tabs->currentIndex());
    QCOMPARE(f.tabs->currentWidget(), f.tabs->widget(refused ? 0 : 1));
    if (refused) {
        QCOMPARE(dlg.messages(), QStringList{kRefused});
        QCOMPARE(f.log, QStringList{"exit code"});
        QCOMPARE(QApplication::focusWidget(), f.code);
        QVERIFY(f.code->isVisible());
        // Corrected, the same way goes through, the exit running once more.
        f.code->setText(QStringLiteral("01"));
        f.log.clear();
        f.ask(way);
        QCOMPARE(f.tabs->currentWidget(), f.tabs->widget(1));
    } else {
        QCOMPARE(dlg.messages(), QStringList());
    }
    QCOMPARE(f.log.count(QStringLiteral("exit code")), 1);
    QCOMPARE(f.log.count(QStringLiteral("change")), way == Way::Program ? 0 : 1);
    QVERIFY(f.log.indexOf(QStringLiteral("exit code")) == 0);
}

// A refusal met by leaving the edit some other way is no refusal of a later
// tab change: the value corrected by typing, Ctrl+PgDn goes through.
void TstPageControl::correctionAfterARefusalGoesThrough()
{
    ScriptedDialogs dlg;
    Form f;
    QVERIFY(fx::showActive(&f.w));
    f.code->setFocus();
    QTest::keyClicks(f.code, QStringLiteral("99"));
    QTest::mouseClick(f.tabs->tabBar(), Qt::LeftButton, {}, f.tabs->tabBar()->tabRect(0).center());
    QCOMPARE(dlg.messages(), QStringList{kRefused});
    QCOMPARE(QApplication::focusWidget(), f.code);
    QTest::keyClick(f.code, Qt::Key_Backspace);
    QTest::keyClick(f.code, Qt::Key_Backspace);
    QTest::keyClicks(f.code, QStringLiteral("01"));
    f.log.clear();
    f.ask(Way::CtrlPgDn);
    QCOMPARE(f.tabs->currentWidget(), f.tabs->widget(1));
    QCOMPARE(f.log, (QStringList{"exit code", "change", "enter other"}));
    QCOMPARE(dlg.messages(), QStringList{kRefused});
}

QTEST_MAIN(TstPageControl)
#include "tst_pagecontrol.moc"

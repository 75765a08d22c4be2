// The shell's workspace as a person meets it after the login: an empty area
// that says where to start, "Janelas" listing the open windows and arranging
// them, the program's own icon on its windows, Qt's dialogs in Portuguese.

#include "support/editorfixture.h"

#include "Cli_ger02903/Cli_ger02903.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/newdbgrid.h"
#include "shell/workspace.h"
#include "support/gridtyping.h"

#include <QFileIconProvider>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>

namespace {

QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isChecked() ? QStringLiteral(" ✓") : QString()));
    return out;
}

} // namespace

class TestWorkspace : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;

    QMdiArea *area() const { return fx->sh->mdiArea(); }
    QMenu *janelas() const
    {
        QMenu *m = fx->sh->mainWindow()->findChild<QMenu *>(QStringLiteral("mnuJanelas"));
        Q_EMIT m->aboutToShow(); // as opening it does
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        shell::installQtTranslations();
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    void cleanupTestCase() { fx.reset(); }

    // Given the workspace right after the login, it says where to start;
    // the hint goes while a window is open and comes back when none is.
    void emptyWorkspaceSaysWhereToStart()
    {
        auto *hint = area()->viewport()->findChild<QLabel *>(QStringLiteral("lblInicio"));
        QVERIFY(hint);
        QVERIFY(hint->isVisible());
        QCOMPARE(hint->text(), shell::workspaceHintText());
        QVERIFY(hint->text().startsWith(QStringLiteral("Para começar, abra Contabilidade › Parâmetros para Contabilização")));
        QCOMPARE(texts(janelas()), (QStringList{"Nenhuma janela aberta", "-", "&Cascata", "&Lado a lado", "&Próxima", "&Anterior"}));

        QVERIFY(fx->openActive());
        QVERIFY(!hint->isVisible());
        fx->close();
        QApplication::processEvents();
        QVERIFY(hint->isVisible());
    }

    // "Janelas" lists the editor and the worklist by title, the current one
    // checked; choosing one brings it forward; Próxima goes to the other.
    void janelasListsTheOpenWindows()
    {
        TfrmParamContabil *ed = fx->openActive();
        QVERIFY(ed);
        ger02900::AbrePendencias();
        QApplication::processEvents();
        auto *worklist = fx->sh->mainWindow()->findChild<TfrmPendencias *>(QStringLiteral("frmPendencias"));
        QVERIFY(worklist);
        QCOMPARE(area()->activeSubWindow(), worklist->parentWidget());

        QMenu *menu = janelas();
        const QStringList shown = texts(menu);
        QCOMPARE(shown.mid(0, 2), (QStringList{"&1 " + ed->parentWidget()->windowTitle(), "&2 Pendências de Parametrização ✓"}));
        QCOMPARE(shown.mid(2), (QStringList{"-", "&Cascata", "&Lado a lado", "&Próxima", "&Anterior"}));
        menu->findChild<QAction *>(QStringLiteral("mnuJanela1"))->trigger();
        QCOMPARE(area()->activeSubWindow(), ed->parentWidget());
        QAction *next = janelas()->findChild<QAction *>(QStringLiteral("mnuProxima"));
        QCOMPARE(next->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F6));
        next->trigger();
        QCOMPARE(area()->activeSubWindow(), worklist->parentWidget());
        janelas()->findChild<QAction *>(QStringLiteral("mnuLadoALado"))->trigger();
        QVERIFY(!ed->parentWidget()->geometry().intersects(worklist->parentWidget()->geometry()));

        // Every window carries the program's icon.
        QCOMPARE(QApplication::windowIcon().cacheKey(), shell::programIcon().cacheKey());
        for (QWidget *w : {static_cast<QWidget *>(fx->sh->mainWindow()), ed->parentWidget(), worklist->parentWidget()})
            QCOMPARE(w->windowIcon().cacheKey(), shell::programIcon().cacheKey());

        worklist->parentWidget()->close();
        fx->close();
    }

    // Given a supplier's account typed in the editor, when F10 is pressed,
    // then it is stored and the status bar says what was stored.
    void f10ConfirmsAndTheStatusBarSaysWhatWasStored()
    {
        TfrmParamContabil *ed = fx->openActive();
        QVERIFY(ed);
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        auto *grid = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgFornecedor"));
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsFornecedor"));
        QVERIFY(grid && ds);
        grid->setFocus();
        QApplication::processEvents();
        const QString supplier = ds->fieldByName(QStringLiteral("NRINSJURFORN"))->asString();
        const QString account = ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString() == u"211010002"
            ? QStringLiteral("211010001") : QStringLiteral("211010002");
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, kit::IndiceCol(grid, QStringLiteral("CDCONTCTBL")), account));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(ds->editing());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(fx->stored(QStringLiteral("SELECT CDCONTCTBL FROM FORNECEDOR WHERE NRINSJURFORN = ?"), {supplier}).toString(),
                 account);
        QCOMPARE(fx->sh->mainWindow()->statusBar()->currentMessage(), QStringLiteral("Gravado: 1 registro(s) de Fornecedor"));
        fx->close();
    }

    // Qt's own dialogs in Brazilian Portuguese, the file dialog's folders too.
    void qtDialogsInPortuguese()
    {
        QTemporaryDir dir;
        QCOMPARE(QFileIconProvider().type(QFileInfo(dir.path())), QStringLiteral("Pasta"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Salvar como"));
        QCOMPARE(QCoreApplication::translate("QPrintPreviewDialog", "Print Preview"), QStringLiteral("Visualizar impressão"));
    }
};

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"

// F1 opens help in Portuguese for what is shown: each page of the editor, the
// worklist, the search dialog; the help is shipped with the program, its
// links lead to pages that exist and its pictures load, offline.

#include "support/editorfixture.h"

#include "Cli_ger02903/Cli_ger02903.h"
#include "kit/dbcontrols.h"
#include "kit/dialogs.h"
#include "kit/forms.h"
#include "kit/help.h"

#include <QListWidget>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

namespace {

struct Opened {
    QString title, heading, source;
    bool picturesLoaded = true;
};

// Runs trigger (which opens the help modally), reads the help window and closes it.
std::optional<Opened> helpOpenedBy(const std::function<void()> &trigger)
{
    std::optional<Opened> seen;
    QTimer::singleShot(0, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->objectName() != u"dlgAjuda")
            return;
        auto *browser = w->findChild<QTextBrowser *>(QStringLiteral("txbAjuda"));
        Opened o{w->windowTitle(), {}, browser->source().toString()};
        const QString html = browser->toHtml();
        static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
        for (auto it = img.globalMatch(html); it.hasNext();) {
            const QUrl url(it.next().captured(1));
            o.picturesLoaded = o.picturesLoaded && !browser->loadResource(QTextDocument::ImageResource, url).isNull();
        }
        o.heading = browser->document()->firstBlock().text();
        seen = o;
        w->close();
    });
    trigger();
    return seen;
}

} // namespace

class TestHelp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every link of every help page leads to a page of the help, and every
    // page has a title and a heading in Portuguese.
    void pagesAndLinks()
    {
        const QStringList topics = kit::helpTopics();
        QVERIFY(topics.size() >= 25);
        QCOMPARE(topics.first(), QStringLiteral("indice"));
        static const QRegularExpression href(QStringLiteral("href=\"([^\"#]+)\\.html\""));
        QStringList broken;
        for (const QString &t : topics) {
            QFile f(QStringLiteral(":/ajuda/") + t + QStringLiteral(".html"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString html = QString::fromUtf8(f.readAll());
            QVERIFY2(html.contains(QStringLiteral("lang=\"pt-BR\"")), qPrintable(t));
            QVERIFY2(kit::helpTitle(t) != t, qPrintable(t));
            for (auto it = href.globalMatch(html); it.hasNext();)
                if (const QString target = it.next().captured(1); !kit::hasHelp(target))
                    broken << t + QStringLiteral(" → ") + target;
        }
        QCOMPARE(broken, QStringList());
    }

    // Given the editor on each page of its notebook, F1 opens that page's
    // help, titled by the page, its pictures loaded.
    void f1OnEveryPage()
    {
        EditorFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        TfrmParamContabil *ed = fx.openActive();
        QVERIFY(ed);
        auto *notebook = ed->findChild<kit::TNotebook *>(QStringLiteral("nbkParamContab"));
        QVERIFY(notebook);

        // "Abertura", as the editor opens: the editor's own page.
        ed->treetipoMovi->setFocus();
        std::optional<Opened> o = helpOpenedBy([&] { QTest::keyClick(ed->treetipoMovi, Qt::Key_F1); });
        QVERIFY(o);
        QCOMPARE(o->title, QStringLiteral("Ajuda - Parâmetros para Contabilização"));

        QSet<QString> pagesSeen;
        QStringList wrong;
        for (const QString &path : EditorFixture::nodePaths(ed)) {
            QVERIFY2(EditorFixture::select(ed, path), qPrintable(path));
            const QString page = notebook->currentWidget()->objectName();
            if (page == u"pagAbertura")
                continue;
            pagesSeen.insert(page);
            // Where the page's entry put the focus, else the tree.
            QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : ed->treetipoMovi;
            o = helpOpenedBy([&] { QTest::keyClick(focus, Qt::Key_F1); });
            if (!o) {
                wrong << path + QStringLiteral(": no help opened");
                continue;
            }
            const QString caption = notebook->activePageCaption();
            if (o->title != QStringLiteral("Ajuda - ") + caption || o->heading != caption
                || !o->source.endsWith(page + QStringLiteral(".html")) || !o->picturesLoaded)
                wrong << QStringLiteral("%1: %2 | %3 | %4").arg(path, o->title, o->heading, o->source);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
        // Every page of the notebook the tree reaches has been seen.
        QCOMPARE(pagesSeen.size(), notebook->count() - 1);
        fx.close();
    }

    // The commands' tooltips say what they do, not their caption again.
    void commandTipsSayWhatTheyDo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("item"); // the menu item as shown
        QTest::addColumn<QKeySequence>("key"); // bound to the item
        QTest::newRow("Confirmar") << "sbtConfirmar" << "Gravar as alterações no servidor (F10)" << "C&onfirmar"
                                   << QKeySequence(Qt::Key_F10);
        QTest::newRow("Cancelar: Esc, the form's own key")
            << "sbtCancelar" << "Desfazer as alterações ainda não gravadas (Esc)" << "Ca&ncelar\tEsc" << QKeySequence();
        QTest::newRow("Alterar") << "sbtAlterar" << "Começar a alterar o registro mostrado" << "&Alterar" << QKeySequence();
        QTest::newRow("Verificar") << "sbtVerificar" << "Ler de novo os dados gravados no servidor" << "&Verificar"
                                   << QKeySequence();
    }
    void commandTipsSayWhatTheyDo()
    {
        QFETCH(QString, button);
        QFETCH(QString, tip);
        QFETCH(QString, item);
        QFETCH(QKeySequence, key);
        kit::TfrmPadrao form;
        auto *b = form.findChild<kit::TButtonFlat *>(button);
        QVERIFY(b);
        QCOMPARE(b->toolTip(), tip);
        QAction *a = form.findChild<QAction *>(QStringLiteral("mnu") + button.mid(3));
        QCOMPARE(a->text(), item);
        QCOMPARE(a->shortcut(), key);
        QVERIFY(a->statusTip().startsWith(tip.section(QStringLiteral(" ("), 0, 0)));
        QCOMPARE(form.actions().contains(a), !key.isEmpty());
    }

    // In the worklist and in a search list, F1 opens their own help.
    void f1InTheModulesWindows()
    {
        EditorFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        ger02900::AbrePendencias();
        QApplication::processEvents();
        auto *worklist = fx.sh->mainWindow()->findChild<TfrmPendencias *>(QStringLiteral("frmPendencias"));
        QVERIFY(worklist);
        worklist->edtFiltro->setFocus();
        std::optional<Opened> o = helpOpenedBy([&] { QTest::keyClick(worklist->edtFiltro, Qt::Key_F1); });
        QVERIFY(o);
        QCOMPARE(o->title, QStringLiteral("Ajuda - Pendências de Parametrização"));
        QVERIFY(o->picturesLoaded);
        worklist->parentWidget()->close();

        // The record search's list, a modal dialog over the editor.
        kit::ClientDataSet ds;
        ds.addField({QStringLiteral("CDFILIAL"), proto::FieldType::String, 4});
        ds.createDataSet();
        ds.append();
        ds.fieldByName(QStringLiteral("CDFILIAL"))->setAsString(QStringLiteral("0001"));
        ds.post();
        kit::DataSource src;
        src.setDataSet(&ds);
        kit::setDialogs(nullptr); // the Qt dialogs, as a person meets them
        QTimer::singleShot(0, [&] {
            QWidget *list = QApplication::activeModalWidget();
            QVERIFY(list && list->objectName() == u"dlgPesquisa");
            QWidget *filter = list->findChild<QWidget *>(QStringLiteral("edtFiltro"));
            QVERIFY(filter);
            o = helpOpenedBy([&] { QTest::keyClick(filter, Qt::Key_F1); });
            list->close();
        });
        kit::dialogs().pesquisar(&src, QStringLiteral("Filial"));
        QVERIFY(o);
        QCOMPARE(o->title, QStringLiteral("Ajuda - Pesquisas"));
        kit::setDialogs(fx.dialogs.get());
        fx.close();
    }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"

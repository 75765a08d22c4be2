// The right-click menu of the grids: the form's navigation entries kept, then
// Copiar, Copiar tudo, Exportar CSV... and Imprimir..., on a page of the
// editor against a real server and on a grid of its own.

#include "support/editorfixture.h"

#include "kit/dataset.h"
#include "kit/gridmenu.h"
#include "kit/newdbgrid.h"
#include "protocol/csv.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QStringList texts(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QAction *action(const QMenu *menu, const char *name)
{
    for (QAction *a : menu->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

void onModal(std::function<void(QWidget *)> act)
{
    QTimer::singleShot(0, [act] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return onModal(act);
        act(w);
    });
}

} // namespace

class TestGridMenu : public QObject {
    Q_OBJECT
    kit::ClientDataSet ds;
    kit::DataSource src;
    std::unique_ptr<kit::TNewDBGrid> grid;

private Q_SLOTS:
    void init()
    {
        proto::DataPacket p;
        p.fields = {{QStringLiteral("CDFILIAL"), proto::FieldType::String, 4},
                    {QStringLiteral("NMFILIAL"), proto::FieldType::String, 30}};
        p.rows = {{QStringLiteral("0001"), QStringLiteral("Matriz São Paulo")},
                  {QStringLiteral("0002"), QStringLiteral("=Filial; \"Sul\"")}};
        ds.close();
        ds.loadPacket(p);
        src.setDataSet(&ds);
        grid = std::make_unique<kit::TNewDBGrid>();
        grid->setAccessibleName(QStringLiteral("Filial"));
        grid->setDataSource(&src);
        grid->addColumn(QStringLiteral("CDFILIAL"), QStringLiteral("Código"), 50);
        grid->addColumn(QStringLiteral("NMFILIAL"), QStringLiteral("Nome"), 200);
        grid->applyColumns();
        grid->resize(500, 200);
        grid->show();
    }
    void cleanup() { grid.reset(); }

    // Without a form around it, the grid brings its own navigation entries.
    void entriesAndNavigation()
    {
        std::unique_ptr<QMenu> menu(kit::gridMenu(*grid));
        QCOMPARE(texts(menu.get()), (QStringList{"Primeiro", "Anterior", "Próximo", "Último", "-", "Copiar", "Copiar tudo",
                                                 "Exportar CSV...", "Imprimir..."}));
        QCOMPARE(action(menu.get(), "mnuGridCopiar")->shortcut(), QKeySequence(QKeySequence::Copy));
        action(menu.get(), "mnuGridUltimo")->trigger();
        QCOMPARE(ds.recNo(), 1);
        action(menu.get(), "mnuGridPrimeiro")->trigger();
        QCOMPARE(ds.recNo(), 0);

        // The right click itself opens it.
        menu.reset();
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), grid->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(grid->viewport(), &click);
        auto *shown = grid->findChild<QMenu *>(QStringLiteral("pmnGrade"));
        QVERIFY(shown && shown->isVisible());
        shown->close();
    }

    void copyAndExport()
    {
        std::unique_ptr<QMenu> menu(kit::gridMenu(*grid));
        action(menu.get(), "mnuGridCopiarTudo")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("Código\tNome\n0001\tMatriz São Paulo\n0002\t=Filial; \"Sul\"\n"));
        action(menu.get(), "mnuGridCopiar")->trigger(); // the current row
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Código\tNome\n0001\tMatriz São Paulo\n"));

        kit::ScriptedDialogs dialogs;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("filiais.csv"));
        dialogs.chooseFile(path);
        action(menu.get(), "mnuGridExportar")->trigger();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF" "Código;Nome\r\n0001;Matriz São Paulo\r\n0002;\"'=Filial; \"\"Sul\"\"\"\r\n"));
        QCOMPARE(dialogs.events().first().kind, QStringLiteral("saveFile"));
        QCOMPARE(dialogs.events().first().text, QStringLiteral("Exportar CSV"));
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("2 registro(s) exportado(s) para %1.").arg(path)});
    }

    // Imprimir... shows the rows in a print preview, titled by the grid.
    void printPreview()
    {
        QVERIFY(kit::gridPrintHtml(*grid).contains(QStringLiteral("<td>Matriz São Paulo</td>")));
        QString title;
        onModal([&](QWidget *w) {
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(w))
                title = preview->windowTitle();
            w->close();
        });
        std::unique_ptr<QMenu> menu(kit::gridMenu(*grid));
        action(menu.get(), "mnuGridImprimir")->trigger();
        QCOMPARE(title, QStringLiteral("Imprimir: Filial"));
    }

    // On a page of the editor, the menu starts with the form's own navigation entries.
    void editorGridKeepsTheFormsNavigation()
    {
        EditorFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        TfrmParamContabil *ed = fx.openActive();
        QVERIFY(ed);
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        auto *g = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgFornecedor"));
        QVERIFY(g);
        std::unique_ptr<QMenu> menu(kit::gridMenu(*g));
        const QStringList shown = texts(menu.get());
        QCOMPARE(shown.mid(0, 4), (QStringList{"Primeiro", "Anterior", "Próximo", "Último"}));
        QCOMPARE(menu->actions().first(), ed->Primeiro1);
        QCOMPARE(shown.mid(4), (QStringList{"-", "Copiar", "Copiar tudo", "Exportar CSV...", "Imprimir..."}));
        menu.reset();
        fx.close();
    }
};

QTEST_MAIN(TestGridMenu)
#include "tst_gridmenu.moc"

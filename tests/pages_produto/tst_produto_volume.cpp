// The product lists over the benchmark database's 100,000 products (the page
// "Produto" and the product tab of "Tipo de Operação"): showing them and
// going to the last row ask the grid's cells only of the rows on screen,
// never of the whole list.

#include "support/editorfixture.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"

#include <QScrollBar>

namespace {

constexpr int kProducts = 100000;

} // namespace

class TestProdutoVolume : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        const ServerFixture::Result seeded = fx->server.seedProducts(kProducts);
        QVERIFY2(seeded.exitCode == 0, qPrintable(seeded.output));
    }
    void cleanupTestCase() { fx.reset(); }

    void cellsAskedOnlyForVisibleRows_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("tabs"); // the page's tab control, when the grid is on one of its tabs
        QTest::addColumn<QString>("tab");
        QTest::newRow("Produto") << QStringLiteral("Documentos Fiscais de Entrada/Produto") << QStringLiteral("dbgProduto")
                                 << QString() << QString();
        QTest::newRow("Tipo de operação, produtos")
            << QStringLiteral("Documentos Fiscais de Saída/Tipo de operação") << QStringLiteral("dbgTpOperProd")
            << QStringLiteral("pgcTipoOper") << QStringLiteral("tshTpOperProduto");
    }
    void cellsAskedOnlyForVisibleRows()
    {
        QFETCH(QString, node);
        QFETCH(QString, grid);
        QFETCH(QString, tabs);
        QFETCH(QString, tab);
        TfrmParamContabil *ed = fx->openActive();
        QVERIFY(ed);
        auto *g = ed->findChild<kit::TNewDBGrid *>(grid);
        QVERIFY(g);
        kit::ClientDataSet *ds = g->dataSource()->dataSet();
        // Every cell text of the product names the grid asks for, counted.
        int asked = 0;
        ds->fieldByName(QStringLiteral("NMPRODUTO"))->onGetText = [&asked](const kit::Field &f, bool) {
            ++asked;
            return f.asString();
        };
        QVERIFY(EditorFixture::select(ed, node));
        if (!tabs.isEmpty()) {
            auto *pc = ed->findChild<kit::TPageControl *>(tabs);
            QVERIFY(pc);
            pc->setFocus();
            QApplication::processEvents();
            pc->setCurrentWidget(pc->page(tab));
            QApplication::processEvents();
        }
        QVERIFY(ds->recordCount() >= kProducts);
        g->viewport()->repaint();
        const int visible = g->viewport()->height() / qMax(1, g->rowHeight(0)) + 2;
        QVERIFY(asked > 0);
        QVERIFY2(asked < 50 * visible, qPrintable(QString::number(asked)));

        asked = 0;
        g->setFocus();
        QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
        ds->last();
        g->verticalScrollBar()->setValue(g->verticalScrollBar()->maximum());
        QApplication::processEvents();
        g->viewport()->repaint();
        QCOMPARE(ds->recNo(), ds->recordCount() - 1);
        QVERIFY(asked > 0);
        QVERIFY2(asked < 50 * visible, qPrintable(QString::number(asked)));
        ds->fieldByName(QStringLiteral("NMPRODUTO"))->onGetText = nullptr;
        fx->close();
    }
};

QTEST_MAIN(TestProdutoVolume)
#include "tst_produto_volume.moc"

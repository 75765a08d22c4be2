// The product tab of "Tipo de Operação" over the benchmark database's products:
// showing it and going to the last row ask the grid's cells only of the rows
// on screen, never of the whole list.

#include "support/editorfixture.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"

#include <QScrollBar>

namespace {

constexpr int kProducts = 100000;

} // namespace

class TestTipoOperVolume : public QObject {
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

    void productCellsAskedOnlyForVisibleRows()
    {
        TfrmParamContabil *ed = fx->openActive();
        QVERIFY(ed);
        auto *grid = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgTpOperProd"));
        auto *tabs = ed->findChild<kit::TPageControl *>(QStringLiteral("pgcTipoOper"));
        QVERIFY(grid && tabs);
        kit::ClientDataSet *ds = grid->dataSource()->dataSet();
        // Every cell text of the product names the grid asks for, counted.
        int asked = 0;
        ds->fieldByName(QStringLiteral("NMPRODUTO"))->onGetText = [&asked](const kit::Field &f, bool) {
            ++asked;
            return f.asString();
        };
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Saída/Tipo de operação")));
        tabs->setFocus();
        QApplication::processEvents();
        tabs->setCurrentWidget(tabs->page(QStringLiteral("tshTpOperProduto")));
        QApplication::processEvents();
        QVERIFY(ds->recordCount() >= kProducts);
        grid->viewport()->repaint();
        const int visible = grid->viewport()->height() / qMax(1, grid->rowHeight(0)) + 2;
        QVERIFY(asked > 0);
        QVERIFY2(asked < 50 * visible, qPrintable(QString::number(asked)));

        asked = 0;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        ds->last();
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QApplication::processEvents();
        grid->viewport()->repaint();
        QCOMPARE(ds->recNo(), ds->recordCount() - 1);
        QVERIFY(asked > 0);
        QVERIFY2(asked < 50 * visible, qPrintable(QString::number(asked)));
        fx->close();
    }
};

QTEST_MAIN(TestTipoOperVolume)
#include "tst_tipooper_volume.moc"

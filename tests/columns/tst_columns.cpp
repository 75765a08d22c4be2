// Columns that show their values, measured with the font in use: a code at
// its picture's full length, a title, the widest name shown; the last column
// to the grid's edge; a width the person sets stays through reloads. Then
// every grid the editor shows, page by page, on the demo database: no cell
// and no title cut.

#include "support/editorfixture.h"

#include "kit/dataset.h"
#include "kit/gridcolumns.h"
#include "kit/newdbgrid.h"

#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

namespace {

// Room the grid's cell drawing takes beside the text (the focus frame's margins).
int cellMargin(const QWidget *w) { return 2 * (w->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1); }

// What is cut on grid: "column: text" for every title and shown cell (of the
// rows on screen) wider than its column; the last column is measured to the
// grid's edge.
QStringList cutTexts(const kit::TNewDBGrid *grid)
{
    QStringList cut;
    const QAbstractItemModel *m = grid->model();
    const QFontMetrics cells = grid->fontMetrics(), titles = grid->horizontalHeader()->fontMetrics();
    const int rows = std::min(m->rowCount(), grid->viewport()->height() / std::max(1, grid->rowHeight(0)) + 1);
    for (int c = 0; c < m->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        const int width = grid->columnWidth(c);
        const QString title = m->headerData(c, Qt::Horizontal).toString();
        if (titles.horizontalAdvance(title) + cellMargin(grid) > width)
            cut << QStringLiteral("%1 (título, %2 px)").arg(title).arg(width);
        for (int r = 0; r < rows; ++r) {
            const QString text = m->index(r, c).data().toString();
            if (cells.horizontalAdvance(text) + cellMargin(grid) > width)
                cut << QStringLiteral("%1: %2 (%3 px)").arg(title, text).arg(width);
        }
    }
    return cut;
}

proto::DataPacket suppliers()
{
    proto::DataPacket p;
    p.fields = {{QStringLiteral("NRINSJURFORN"), proto::FieldType::String, 14},
                {QStringLiteral("CDFILIAL"), proto::FieldType::String, 4},
                {QStringLiteral("NMRAZSOCFORN"), proto::FieldType::String, 60},
                {QStringLiteral("CDCONTCTBL"), proto::FieldType::String, 20}};
    p.rows = {{QStringLiteral("22333444000181"), QStringLiteral("0001"), QStringLiteral("Pagamento e Recebimento Ltda"),
               QStringLiteral("211010001")},
              {QStringLiteral("66777888000199"), QStringLiteral("0002"),
               QStringLiteral("Indústria Química Paulista de Embalagens Plásticas S.A."), QStringLiteral("211010002")}};
    return p;
}

// The dataset of fields declared as p's, holding p's rows.
void load(kit::ClientDataSet &ds, const proto::DataPacket &p)
{
    for (const proto::FieldDesc &f : p.fields)
        ds.addField(f);
    ds.loadPacket(p);
}

} // namespace

class TestColumns : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Given declared widths drawn for a smaller font, when the grid shows its
    // rows, then every code, title and name fits its column, and the last
    // column reaches the grid's edge.
    void columnsShowTheirValues()
    {
        kit::ClientDataSet ds;
        const proto::DataPacket p = suppliers();
        load(ds, p);
        ds.fieldByName(QStringLiteral("NRINSJURFORN"))->setEditMask(QStringLiteral("99.999.999/9999-99;0; "));
        kit::DataSource src;
        src.setDataSet(&ds);
        kit::TNewDBGrid grid;
        grid.resize(900, 200);
        grid.setDataSource(&src);
        grid.addColumn(QStringLiteral("NRINSJURFORN"), QStringLiteral("Fornecedor"), 60);
        grid.addColumn(QStringLiteral("CDFILIAL"), QStringLiteral("Filial de Origem"), 20);
        grid.addColumn(QStringLiteral("NMRAZSOCFORN"), QStringLiteral("Nome"), 80);
        grid.addColumn(QStringLiteral("CDCONTCTBL"), QStringLiteral("Conta"), 40);
        grid.applyColumns();
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        QCOMPARE(grid.model()->index(0, 0).data().toString(), QStringLiteral("22.333.444/0001-81"));
        QCOMPARE(cutTexts(&grid), QStringList());
        // A code fits at its picture's full length, whatever the rows hold.
        QVERIFY(grid.columnWidth(0) >= grid.fontMetrics().horizontalAdvance(QStringLiteral("00.000.000/0000-00")) + cellMargin(&grid));
        // Never narrower than declared.
        QVERIFY(grid.columnWidth(3) >= 40);
        // The last column takes the rest of the width.
        QHeaderView *h = grid.horizontalHeader();
        QCOMPARE(h->sectionViewportPosition(3) + grid.columnWidth(3), grid.viewport()->width());

        // A longer name arriving with a reload widens its column.
        proto::DataPacket longer = p;
        longer.rows[0][2] = QStringLiteral("Cooperativa Agroindustrial dos Produtores Rurais do Vale do Ribeira");
        ds.loadPacket(longer);
        QCOMPARE(cutTexts(&grid), QStringList());
    }

    // A width the person gives a column stays when the rows are read again;
    // the others keep fitting.
    void thePersonsWidthStays()
    {
        kit::ClientDataSet ds;
        const proto::DataPacket p = suppliers();
        load(ds, p);
        kit::DataSource src;
        src.setDataSet(&ds);
        kit::TNewDBGrid grid;
        grid.resize(900, 200);
        grid.setDataSource(&src);
        for (const proto::FieldDesc &f : p.fields)
            grid.addColumn(f.name, QString(), 50);
        grid.applyColumns();
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const int fitted = grid.columnWidth(1);
        QCOMPARE(kit::widthSetByUser(grid, 2), 0);

        // The edge of the name's title dragged to 90 pixels.
        QHeaderView *h = grid.horizontalHeader();
        const int edge = h->sectionViewportPosition(2) + h->sectionSize(2) - 1;
        const int y = h->height() / 2;
        QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(h->sectionViewportPosition(2) + 90 - 1, y),
                         h->viewport()->mapToGlobal(QPointF(h->sectionViewportPosition(2) + 90 - 1, y)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h->viewport(), &move);
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(2) + 90 - 1, y));
        QCOMPARE(grid.columnWidth(2), 90);
        QCOMPARE(kit::widthSetByUser(grid, 2), 90);

        ds.loadPacket(p);
        QCOMPARE(grid.columnWidth(2), 90);
        QCOMPARE(grid.columnWidth(1), fitted);
    }

    // Given the tree walked by keyboard, each page's list shows its rows as
    // soon as the page is entered, before its grid is ever clicked.
    void rowsOnEntry_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("table");
        QTest::newRow("Imposto") << "Documentos Fiscais de Entrada/Imposto" << "dbgImposto" << "IMPOSTO";
        QTest::newRow("Fornecedor") << "Documentos Fiscais de Entrada/Fornecedor" << "dbgFornecedor" << "FORNECEDOR";
        QTest::newRow("Encargo") << "Documentos Fiscais de Entrada/Encargo" << "dbgEncargo" << "ENCARGO";
        QTest::newRow("Tipo de Retirada") << "Retirada de Estoque/Tipo de Retirada" << "dbgTipoReti" << "TIPORETI";
    }
    void rowsOnEntry()
    {
        QFETCH(QString, node);
        QFETCH(QString, grid);
        QFETCH(QString, table);
        EditorFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        TfrmParamContabil *ed = fx.openActive();
        QVERIFY(ed);
        QVERIFY(EditorFixture::select(ed, node));
        QVERIFY(ed->treetipoMovi->hasFocus()); // the tree keeps the keyboard
        auto *g = ed->findChild<kit::TNewDBGrid *>(grid);
        QVERIFY(g && g->isVisible());
        const int rows = fx.stored(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
        QVERIFY(rows > 0);
        QCOMPARE(g->model()->rowCount(), rows);
        fx.close();
    }

    // Every grid of every page as the editor shows it on entry, at the
    // default font: no value and no title cut.
    void noPageCutsAValue()
    {
        EditorFixture fx;
        QVERIFY2(fx.isReady(), qPrintable(fx.errorString()));
        TfrmParamContabil *ed = fx.openActive();
        QVERIFY(ed);
        QStringList cut;
        int grids = 0;
        for (const QString &path : EditorFixture::nodePaths(ed)) {
            QVERIFY2(EditorFixture::select(ed, path), qPrintable(path));
            for (kit::TNewDBGrid *g : ed->findChildren<kit::TNewDBGrid *>()) {
                if (!g->isVisible() || g->model()->rowCount() == 0)
                    continue;
                ++grids;
                for (const QString &c : cutTexts(g))
                    cut << path + QStringLiteral(" › ") + g->objectName() + QStringLiteral(" › ") + c;
            }
        }
        QVERIFY(grids >= 10);
        QCOMPARE(cut, QStringList());
        fx.close();
    }
};

QTEST_MAIN(TestColumns)
#include "tst_columns.moc"

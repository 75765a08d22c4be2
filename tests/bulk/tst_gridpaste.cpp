// Pasting a spreadsheet block into the supplier grid while it is edited, as an
// accountant does with a list kept in a spreadsheet, against a real server on
// the demo database: accounts with or without the picture's separators, each
// checked as if typed, the refused cells listed in one message and left as
// they were, the grid's own copy pasted back, and blocks that do not fit or
// land one row off refused whole; stored accounts the chart refuses marked.

#include "support/editorfixture.h"
#include "support/gridtyping.h"

#include "kit/dataset.h"
#include "kit/gridextras.h"
#include "kit/newdbgrid.h"

#include <QClipboard>
#include <QHelpEvent>
#include <QToolTip>

class TestGridPaste : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;
    kit::TNewDBGrid *grid = nullptr;
    kit::ClientDataSet *ds = nullptr;

    // The suppliers in the grid's order: registration and name as shown.
    QStringList shown(int row, const QList<int> &columns) const
    {
        QStringList out;
        for (int c : columns)
            out << grid->model()->index(row, c).data().toString();
        return out;
    }
    QString account(int row) const { return ds->valueAt(row, ds->fieldByName(QStringLiteral("CDCONTCTBL"))->index()).toString(); }
    QString storedAccount(int row)
    {
        const QString key = ds->valueAt(row, ds->fieldByName(QStringLiteral("NRINSJURFORN"))->index()).toString();
        return fx->stored(QStringLiteral("SELECT COALESCE(CDCONTCTBL, '') FROM FORNECEDOR WHERE NRINSJURFORN = ?"), {key}).toString();
    }
    int col(const char *field) const { return kit::IndiceCol(grid, QLatin1String(field)); }

    void paste(const QString &text, int row, const char *field)
    {
        if (ds->recNo() != row)
            ds->setRecNo(row);
        grid->setFocus();
        grid->setSelectedIndex(col(field));
        QGuiApplication::clipboard()->setText(text);
        fx->dialogs->clear();
        QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
    }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    void init()
    {
        ed = fx->openActive();
        QVERIFY(ed);
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        grid = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgFornecedor"));
        QVERIFY(grid);
        ds = grid->dataSource()->dataSet();
        QVERIFY(ds->recordCount() >= 4);
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        fx->dialogs->clear();
    }
    void cleanup() { fx->close(); }
    void cleanupTestCase() { fx.reset(); }

    // Four accounts down the account column: masked, bare, one the chart
    // does not have and one longer than the picture (never stored cut
    // short); the first two are taken (rows moved over are saved as moving
    // the cursor saves them, the last one stays edited until Confirmar), the
    // others are listed and keep their values.
    void accountsCheckedAsTyped()
    {
        const QString third = account(2), fourth = account(3);
        paste(QStringLiteral("2.1.1.01.0002\r\n211020001\r\n999\r\n2110100012\r\n"), 0, "CDCONTCTBL");
        QCOMPARE(fx->dialogs->messages(),
                 QStringList{"Não foi possível colar 2 célula(s); elas ficaram como estavam:\n"
                             "Linha 3, Conta Contábil, \"999\": Conta contábil não cadastrada.\n"
                             "Linha 4, Conta Contábil, \"2110100012\": valor maior que o campo"});
        QCOMPARE(account(0), QStringLiteral("211010002"));
        QCOMPARE(account(1), QStringLiteral("211020001"));
        QCOMPARE(account(2), third);
        QCOMPARE(account(3), fourth);
        QCOMPARE(ds->recNo(), 3);
        QVERIFY(ds->editing());
        fx->dialogs->clear();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(storedAccount(0), QStringLiteral("211010002"));
        QCOMPARE(storedAccount(1), QStringLiteral("211020001"));
        QCOMPARE(storedAccount(2), third);
        QCOMPARE(storedAccount(3), fourth);
        QCOMPARE(fx->stored(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA WHERE NMTABELA = 'FORNECEDOR'"
                                           " AND DSVALNOV LIKE '%211010002%'")).toInt(), 1);
    }

    // The grid's own Ctrl+C (titles and every shown column) pasted back on
    // the rows it came from, with an account changed in the spreadsheet: the
    // titles are skipped, the codes and names match, the account is stored.
    void ownCopyPastedBack()
    {
        const QList<int> all = {0, 1, 2, 3};
        QStringList row1 = shown(1, all);
        QStringList row2 = shown(2, all);
        row2[2] = QStringLiteral("2.1.1.01.0001");
        const QString block = QStringList{grid->model()->headerData(0, Qt::Horizontal).toString() + "\t"
                                              + grid->model()->headerData(1, Qt::Horizontal).toString() + "\t"
                                              + grid->model()->headerData(2, Qt::Horizontal).toString() + "\t"
                                              + grid->model()->headerData(3, Qt::Horizontal).toString(),
                                          row1.join('\t'), row2.join('\t')}
                                  .join('\n');
        paste(block, 1, "NRINSJURFORN");
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(account(2), QStringLiteral("211010001"));
        ed->sbtConfirmar->click();
        QCOMPARE(storedAccount(2), QStringLiteral("211010001"));
    }

    // Blocks refused whole, with nothing changed: one row off (the codes do
    // not match the rows), wider or longer than the grid from the current cell.
    void refusedBlocks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("shift"); // the block is made of the rows this far below
        QTest::addColumn<QString>("message");
        QTest::newRow("one row off") << 0 << "NRINSJURFORN" << 1 << "Colagem recusada: na linha 1, a coluna \"%1\" traz"
                                                                    " \"%2\", mas a grade mostra \"%3\". Confira se o bloco"
                                                                    " foi colado na linha certa; nada foi colado.";
        QTest::newRow("too wide") << 0 << "CDCONTCTBL" << 0
                                  << "O bloco colado tem 4 coluna(s), mas a grade só tem 2 a partir da coluna atual;"
                                     " nada foi colado.";
    }
    void refusedBlocks()
    {
        QFETCH(int, row);
        QFETCH(QString, field);
        QFETCH(int, shift);
        QFETCH(QString, message);
        const QList<int> all = {0, 1, 2, 3};
        QStringList source = shown(row + shift, all);
        source[2] = QStringLiteral("211010002");
        const QStringList before = {account(0), account(1), account(2)};
        paste(source.join('\t'), row, field.toLatin1());
        if (message.contains(QLatin1String("%1")))
            message = message.arg(grid->model()->headerData(0, Qt::Horizontal).toString(), shown(row + shift, all).at(0),
                                  shown(row, all).at(0));
        QCOMPARE(fx->dialogs->messages(), QStringList{message});
        QCOMPARE((QStringList{account(0), account(1), account(2)}), before);
    }

    void tooLong()
    {
        const int rows = ds->recordCount();
        QString block;
        for (int i = 0; i < 3; ++i)
            block += QStringLiteral("211010001\n");
        paste(block, rows - 2, "CDCONTCTBL");
        QCOMPARE(fx->dialogs->messages(),
                 QStringList{"O bloco colado tem 3 linha(s), mas a grade só tem 2 a partir da linha atual; nada foi colado."});
    }

    // Stored accounts the chart refuses are marked, with a tip saying why;
    // nothing else is, and the page goes on as usual.
    void invalidAccountsMarked()
    {
        ed->sbtCancelar->click();
        const auto keyOf = [&](int row) { return ds->valueAt(row, ds->fieldByName(QStringLiteral("NRINSJURFORN"))->index()).toString(); };
        const QString first = keyOf(0), second = keyOf(1), firstAccount = account(0), secondAccount = account(1);
        fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = '211' WHERE NRINSJURFORN = ?"), {first});
        fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = '299999999' WHERE NRINSJURFORN = ?"), {second});
        ed->sbtVerificar->click();
        QCOMPARE(keyOf(0), first);
        const int c = col("CDCONTCTBL");
        QCOMPARE(kit::cellProblem(*grid, 0, c), QStringLiteral("Conta contábil não é do último nível do plano de contas."));
        QCOMPARE(kit::cellProblem(*grid, 1, c), QStringLiteral("Conta contábil não cadastrada no plano de contas."));
        QCOMPARE(kit::cellProblem(*grid, 2, c), QString());
        QCOMPARE(kit::cellProblem(*grid, 0, col("NRINSJURFORN")), QString());

        // The mark is painted over the cell; the tip tells why.
        grid->viewport()->repaint();
        const QRect cell = grid->visualRect(grid->model()->index(0, c));
        const QImage shot = grid->viewport()->grab().toImage();
        const QColor edge = shot.pixelColor(cell.center().x(), cell.top() + 2);
        QVERIFY2(edge.red() > 150 && edge.green() < 90, qPrintable(edge.name()));
        QHelpEvent tip(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid->viewport(), &tip);
        QCOMPARE(QToolTip::text(), QStringLiteral("Conta contábil não é do último nível do plano de contas."));
        QToolTip::hideText();

        fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = ? WHERE NRINSJURFORN = ?"), {firstAccount, first});
        fx->stored(QStringLiteral("UPDATE FORNECEDOR SET CDCONTCTBL = ? WHERE NRINSJURFORN = ?"), {secondAccount, second});
    }

    // A grid that takes no typing takes no paste either.
    void readOnlyGridTakesNone()
    {
        grid->setEditing(false);
        const QString first = account(0);
        paste(QStringLiteral("211010002"), 0, "CDCONTCTBL");
        grid->setEditing(true);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(account(0), first);
    }
};

QTEST_MAIN(TestGridPaste)
#include "tst_gridpaste.moc"

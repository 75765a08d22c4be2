// The declarative list page's column types as an accountant meets them: a
// history code typed in its column is padded, looked up and described (or
// refused), a flag reads and takes "Sim"/"Não", and the row saves through
// Confirmar. The list is a definition row over the withdrawal types, shown on
// their page, against a real server and its demo database.

#include "support/editorfixture.h"
#include "support/gridtyping.h"

#include "Cli_ger02900/listpage.h"

#include "kit/dataset.h"
#include "kit/errors.h"
#include "kit/newdbgrid.h"

#include <QVBoxLayout>

namespace {

using ger02900::ColumnType;

const ger02900::ListPageDef kWithdrawals{
    .caption = "Tipo de Retirada",
    .dataset = "cdsTipoReti",
    .captionField = "NMTIPORETI",
    .grid = "dbgListaTeste",
    .columns = {
        {.field = "CDTIPORETI", .width = 40, .readOnly = true},
        {.field = "NMTIPORETI", .width = 200, .readOnly = true},
        {.field = "CDCONTCTBL", .type = ColumnType::Account, .nameField = "NMCONTCTBL", .width = 100},
        {.field = "CDHISTPADR", .type = ColumnType::History, .nameField = "DSHISTPADR", .width = 60},
        {.field = "IDCONTABILIZA", .type = ColumnType::Flag, .width = 80},
    },
};

const QString kNoHistory = QStringLiteral("Histórico padrão não cadastrado.");

} // namespace

class TestListPage : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;
    ger02900::ListPage *page = nullptr;
    kit::TNewDBGrid *grid = nullptr;
    kit::ClientDataSet *ds = nullptr;

    int col(const char *field) const { return kit::IndiceCol(grid, QLatin1String(field)); }
    QString cell(const char *field) const { return grid->model()->index(ds->recNo(), col(field)).data().toString(); }
    QString history(const QString &code)
    {
        return fx->stored(QStringLiteral("SELECT DSHISTPADR FROM HISTPADR WHERE CDHISTPADR = ?"), {code}).toString();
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
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Retirada de Estoque/Tipo de Retirada")));
        page = new ger02900::ListPage(*ed, kWithdrawals); // owned by the editor
        // The list stands on the shown page, beside the page's own controls.
        QWidget *shown = ed->nbkParamContab->page(QStringLiteral("pagTipoRetirada"));
        auto *host = new QWidget(shown);
        if (!shown->layout())
            new QVBoxLayout(shown);
        shown->layout()->addWidget(host);
        host->show();
        page->build(host);
        page->wire();
        grid = page->grid();
        ds = page->dataSet();
        QVERIFY(grid && ds->active() && ds->recordCount() >= 3);
        // Leaving the tree reloads the page: only then is the row chosen.
        grid->setFocus();
        QApplication::processEvents();
        ds->setRecNo(2);
        QCOMPARE(ds->fieldByName(QStringLiteral("CDTIPORETI"))->asString(), QStringLiteral("03")); // history 0007, posted
        fx->dialogs->clear();
    }
    void cleanup() { fx->close(); }
    void cleanupTestCase() { fx.reset(); }

    // A history typed in its column is checked when the column is left:
    // padded to four digits and described, emptied with its description, or
    // refused with the focus back on the column and the row still edited.
    void historyColumn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");    // stored in the row afterwards
        QTest::addColumn<QString>("message"); // "" none
        QTest::newRow("padded and described") << "6" << "0006" << "";
        QTest::newRow("blank empties the description") << "" << "" << "";
        QTest::newRow("not registered") << "9876" << "9876" << kNoHistory;
    }
    void historyColumn()
    {
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QString, message);
        ds->edit();
        QVERIFY(typeIntoCell(grid, col("CDHISTPADR"), typed));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), code);
        if (message.isEmpty()) {
            QCOMPARE(ds->fieldByName(QStringLiteral("DSHISTPADR"))->asString(), code.isEmpty() ? QString() : history(code));
        } else {
            QVERIFY(grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget()));
            QCOMPARE(grid->selectedField()->fieldName(), QStringLiteral("CDHISTPADR"));
        }
    }

    // Confirmar posts the row: the history under the cursor is checked again
    // and the padded code is stored.
    void historySavedPadded()
    {
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        QVERIFY(typeIntoCell(grid, col("CDHISTPADR"), QStringLiteral("6")));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(fx->stored(QStringLiteral("SELECT CDHISTPADR FROM TIPORETI WHERE CDTIPORETI = '03'")).toString(),
                 QStringLiteral("0006"));
        QCOMPARE(cell("CDHISTPADR"), QStringLiteral("0006"));
    }

    // A flag shows "Sim"/"Não"; those texts store their letter and any other
    // text leaves the flag as it was.
    void flagColumn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Não") << "Não" << "N";
        QTest::newRow("Sim") << "Sim" << "S";
        QTest::newRow("anything else") << "Talvez" << "S";
    }
    void flagColumn()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QCOMPARE(cell("IDCONTABILIZA"), QStringLiteral("Sim"));
        ds->edit();
        ds->fieldByName(QStringLiteral("IDCONTABILIZA"))->setText(text);
        QCOMPARE(ds->fieldByName(QStringLiteral("IDCONTABILIZA"))->asString(), stored);
        QCOMPARE(cell("IDCONTABILIZA"), stored == QLatin1String("S") ? QStringLiteral("Sim") : QStringLiteral("Não"));
    }

    // A name page code relies on that the editor lacks is a mistake in the
    // code: it fails in every build with an error naming it, which the guard
    // shows, rather than reading as nothing (an empty name still means none).
    void namesTheCodeReliesOnFailLoudly()
    {
        QCOMPARE(ed->cds(QString()), nullptr);
        QCOMPARE(ed->findCds(QStringLiteral("cdsNaoExiste")), nullptr);
        const ger02900::EditorPage *products = ed->page(QStringLiteral("Produto"));
        QVERIFY(products);
        products->editText(QStringLiteral("medCdProdFilial")); // there: no error
        const QList<std::pair<std::function<void()>, QString>> mistakes = {
            {[&] { ed->cds(QStringLiteral("cdsNaoExiste")); }, "conjunto de dados cdsNaoExiste inexistente no editor"},
            {[&] { ed->dts(QStringLiteral("cdsNaoExiste")); }, "fonte de dados de cdsNaoExiste inexistente no editor"},
            {[&] { products->editText(QStringLiteral("medNaoExiste")); },
             "a página Produto não tem o controle medNaoExiste do tipo pedido"},
            {[&] { products->requiredControl<kit::TNewDBGrid>(QStringLiteral("medCdProdFilial")); },
             "a página Produto não tem o controle medCdProdFilial do tipo pedido"},
            {[&] { ed->activeTab(QStringLiteral("pgcNaoExiste")); }, "controle de abas pgcNaoExiste inexistente no editor"},
        };
        for (const auto &[mistake, text] : mistakes) {
            fx->dialogs->clear();
            QVERIFY(!kit::guard(mistake));
            QCOMPARE(fx->dialogs->messages(), QStringList{QStringLiteral("Erro interno do editor: %1.").arg(text)});
        }
    }
};

QTEST_MAIN(TestListPage)
#include "tst_listpage.moc"

// Typing into the editor's pages as a person does, against a real server and
// its demo database: every edit mask of a parameter field reaches the field
// and its cell takes only what the mask holds; letters typed over an account
// never blank it; a rate keeps its sign, so the page's rule can refuse it.

#include "support/editorfixture.h"

#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"
#include "protocol/catalogue.h"

#include <QLineEdit>

namespace {

struct MaskedField {
    const char *node, *grid, *dataset, *field, *mask;
    const char *typed = nullptr; // typed over the cell's value (nullptr: a cell not typed into)
    const char *kept = nullptr;  // what the field holds afterwards
};

const MaskedField kMasked[] = {
    {"Documentos Fiscais de Entrada/Tipo de Operação", "dbgTipoOper", "cdsTipoOper", "CDHISTPADR", "9999;0; ", "ab",
     nullptr},
    {"Documentos Fiscais de Entrada/Tipo de Operação", "dbgTipoOper", "cdsTipoOper", "CDHISTPADR", "9999;0; ", "1x2",
     "12"},
    {"Documentos Fiscais de Entrada/Tipo de Operação", "dbgTipoOper", "cdsTipoOper", "IDDTCONTAB", ">a;0; "},
    {"Retirada de Estoque/Tipo de Retirada", "dbgTipoReti", "cdsTipoReti", "CDHISTPADR", "9999;0; ", "xyz", nullptr},
    {"Retirada de Estoque/Tipo de Retirada", "dbgTipoReti", "cdsTipoReti", "CDHISTPADR", "9999;0; ", "7a", "7"},
    {"Retirada de Estoque/Tipo de Retirada", "dbgTipoReti", "cdsTipoReti", "CDTIPORETI", "99;0; "},
    {"Lançamento Contas a Pagar/Tipo de Ajuste de Conta a Pagar", "dbgTpAjustContPag", "cdsTpAjustContPag",
     "CDAJUCTPAG", "9999;0; "},
    {"Lançamento em Conta Corrente/Tipo de Crédito Bancário", "dbgTpCredBanc", "cdsTpCredBanc", "CDTPCREDBANC",
     "9999;0; "},
    {"Lançamento em Conta Corrente/Tipo de Débito Bancário", "dbgTpDebBanc", "cdsTpDebBanc", "CDTPDEBIBANC",
     "9999;0; "},
};

const QString kImposto = QStringLiteral("Documentos Fiscais de Entrada/Imposto");
const QString kRateNotPositive = QStringLiteral("Alíquota informada deve ser maior que 0.");

} // namespace

class TestEditorTyping : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;

    // Shows the page of node through the tree and leaves the tree for grid
    // (which reloads the page).
    kit::TNewDBGrid *enterGrid(const QString &node, const char *grid)
    {
        if (!EditorFixture::select(ed, node))
            return nullptr;
        auto *g = ed->findChild<kit::TNewDBGrid *>(QLatin1String(grid));
        if (g) {
            g->setFocus();
            QApplication::processEvents();
        }
        return g;
    }
    // Opens the cell with F2 and types over its selected text.
    static void overSelection(kit::TNewDBGrid *grid, const char *field, const QString &text)
    {
        grid->setFocus();
        grid->setSelectedIndex(kit::IndiceCol(grid, QLatin1String(field)));
        QTest::keyClick(grid, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        ed = fx->openActive();
        QVERIFY(ed);
    }
    void cleanupTestCase() { fx.reset(); }
    void cleanup()
    {
        // Whatever a test left edited is dropped, so the next one starts browsing.
        for (kit::ClientDataSet *ds : ed->unsaved()) {
            if (ds->editing())
                ds->cancel();
            ds->cancelUpdates();
        }
        fx->dialogs->clear();
    }

    void maskReachesTheField_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kMasked)); ++i)
            QTest::addRow("%s.%s %s", kMasked[i].dataset, kMasked[i].field, kMasked[i].typed ? kMasked[i].typed : "")
                << i;
    }
    // The field carries the mask its catalogue row declares; typing into its
    // cell keeps only what the mask holds, and letters never blank the value.
    void maskReachesTheField()
    {
        QFETCH(int, row);
        const MaskedField &m = kMasked[row];
        const QString field = QLatin1String(m.field);
        const proto::catalogue::DatasetSpec *def = proto::catalogue::find(QLatin1String(m.dataset));
        QVERIFY(def && def->field(field));
        QCOMPARE(def->field(field)->editMask, QLatin1String(m.mask));
        kit::TNewDBGrid *grid = enterGrid(QString::fromUtf8(m.node), m.grid);
        kit::ClientDataSet *ds = ed->cds(QLatin1String(m.dataset));
        QVERIFY(grid && ds);
        QVERIFY(ds->active() && !ds->isEmpty());
        QCOMPARE(ds->fieldByName(field)->editMask(), QLatin1String(m.mask));
        if (!m.typed)
            return;
        const QString before = ds->fieldByName(field)->asString();
        fx->dialogs->clear();
        overSelection(grid, m.field, QLatin1String(m.typed));
        QCOMPARE(ds->fieldByName(field)->asString(), m.kept ? QLatin1String(m.kept) : before);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        grid->commitEditor();
        if (ds->editing())
            ds->cancel();
    }

    // Letters typed over a supplier's account are refused as typed: the
    // account stays, and Confirmar stores nothing and writes no audit row.
    void lettersNeverBlankAnAccount()
    {
        kit::TNewDBGrid *grid = enterGrid(QStringLiteral("Documentos Fiscais de Entrada/Fornecedor"), "dbgFornecedor");
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsFornecedor"));
        QVERIFY(grid && ds);
        QVERIFY(ds->locate(QStringLiteral("CDCONTCTBL"), {QStringLiteral("211010001")}));
        const QString key = ds->fieldByName(QStringLiteral("NRINSJURFORN"))->asString();
        const QString audits = QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA");
        const int auditsBefore = fx->stored(audits).toInt();
        fx->dialogs->clear();
        ed->sbtAlterar->click();
        overSelection(grid, "CDCONTCTBL", QStringLiteral("abc"));
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString(), QStringLiteral("211010001"));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(fx->stored(QStringLiteral("SELECT CDCONTCTBL FROM FORNECEDOR WHERE NRINSJURFORN = ?"), {key}).toString(),
                 QStringLiteral("211010001"));
        QCOMPARE(fx->stored(audits).toInt(), auditsBefore);
    }

    // Digits typed right after Alterar land in the empty account edit the
    // tab shows first (the caret starts on its first blank, not after the mask).
    void digitsAfterAlterarLand()
    {
        QVERIFY(enterGrid(kImposto, "dbgImposto"));
        kit::ClientDataSet *tax = ed->cds(QStringLiteral("cdsImposto"));
        QVERIFY(tax->locate(QStringLiteral("CDIMPOSTO"), {QStringLiteral("03")}));
        auto *tabs = ed->findChild<kit::TPageControl *>(QStringLiteral("pgcContaContabil"));
        tabs->setCurrentWidget(tabs->page(QStringLiteral("tshOutros")));
        QApplication::processEvents();
        auto *edit = ed->findChild<kit::TDBEdit *>(QStringLiteral("dbeORecuperar"));
        QVERIFY(edit);
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsOutros"));
        kit::Field *account = ds->fieldByName(QStringLiteral("CDCCTBATIVIF"));
        QVERIFY2(account->asString().isEmpty(), qPrintable(account->asString()));
        fx->dialogs->clear();
        ed->sbtAlterar->click();
        edit->setFocus();
        QApplication::processEvents();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("999"));
        QCOMPARE(account->asString(), QStringLiteral("999"));
        QCOMPARE(edit->displayText(), QStringLiteral("9.9.9.__.____"));
    }

    void rateKeepsItsSign_data()
    {
        QTest::addColumn<QString>("first");  // typed into the new row's rate, then Confirmar
        QTest::addColumn<QString>("second"); // typed over it with F2 (empty: nothing)
        QTest::addColumn<double>("kept");    // the rate the row holds
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("-5 over a refused 0") << "0" << "-5" << -5.0 << QStringList{kRateNotPositive, kRateNotPositive};
        QTest::newRow("5- typed") << "5-" << "" << 5.0 << QStringList{};
        QTest::newRow("-5 typed") << "-5" << "" << -5.0 << QStringList{kRateNotPositive};
    }
    // The rate cell stores what it shows: a minus sign is never lost (the
    // page's rule then refuses the rate), a sign after the digits is refused
    // as typed, with no box and no crash.
    void rateKeepsItsSign()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(double, kept);
        QFETCH(QStringList, messages);
        QVERIFY(enterGrid(kImposto, "dbgImposto"));
        auto *tabs = ed->findChild<kit::TPageControl *>(QStringLiteral("pgcContaContabil"));
        tabs->setCurrentWidget(tabs->page(QStringLiteral("tshImpAliq")));
        QApplication::processEvents();
        auto *medImposto = ed->findChild<QLineEdit *>(QStringLiteral("medImposto"));
        medImposto->setFocus();
        QApplication::processEvents();
        QTest::keyClicks(medImposto, QStringLiteral("02"));
        auto *grid = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgImpAliq"));
        grid->setFocus();
        QApplication::processEvents();
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsImpAliqContab"));
        const QString count = QStringLiteral("SELECT COUNT(*) FROM IMPALIQCONTAB WHERE CDIMPOSTO = '02'");
        const int before = fx->stored(count).toInt();
        fx->dialogs->clear();
        QVERIFY(ed->sbtIncluir->isEnabled());
        ed->sbtIncluir->click();
        overSelection(grid, "VRALIQUOTA", first);
        if (!second.isEmpty()) {
            ed->sbtConfirmar->click();
            overSelection(grid, "VRALIQUOTA", second);
        }
        kit::Field *rate = ds->fieldByName(QStringLiteral("VRALIQUOTA"));
        QCOMPARE(rate->asFloat(), kept);
        grid->commitEditor();
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        QCOMPARE(grid->model()->index(ds->recNo(), kit::IndiceCol(grid, QStringLiteral("VRALIQUOTA"))).data().toString(),
                 br.toString(kept, 'f', 4));
        if (kept <= 0) {
            ed->sbtConfirmar->click();
            QVERIFY(ds->editing());
        }
        QCOMPARE(fx->dialogs->messages(), messages);
        QCOMPARE(fx->stored(count).toInt(), before);
    }
};

QTEST_MAIN(TestEditorTyping)
#include "tst_editortyping.moc"

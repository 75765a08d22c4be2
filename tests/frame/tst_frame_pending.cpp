// What the editor promises on every page and every tab: while nothing is
// pending, nothing waits for Confirmar and the tree is free; while any
// parameter dataset is edited, Confirmar and Cancelar are offered, the tree
// is locked, Verificar and Procurar are not; and no tab change, command,
// search, reload (leaving the tree included) or question answered No drops
// what was typed: it is still pending, or it was stored.

#include "support/editorfixture.h"
#include "support/gridtyping.h"

#include "Cli_ger02900/page.h"
#include "Cli_ger02900/pages.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/forms.h"
#include "kit/newdbgrid.h"
#include "protocol/catalogue.h"

#include <QLineEdit>
#include <QSet>

namespace {

const QString kIn = QStringLiteral("Documentos Fiscais de Entrada/");

// Accounts of the last level in the demo database; the one the row does not
// hold is typed.
const QStringList kAccounts = {QStringLiteral("111010001"), QStringLiteral("111010002")};
const QStringList kTexts = {QStringLiteral("LOTE-PEND1"), QStringLiteral("LOTE-PEND2")};
const QString kNotRegistered = QStringLiteral("Conta contábil não cadastrada.");

struct Walk {
    const char *node;
    const char *tab;         // object name of the tab ("" for the page's only one)
    QStringList steps;       // "type:edit=text" typed, "focus:control" focused, in order
    bool searchable;         // Procurar offered while nothing is edited
    const char *field = "";  // field typed (empty: the dataset's first account)
    const char *row = "";    // "FIELD=value" of the row edited (empty: the first)
};

// Every page and tab of the editor, with what a person does before Alterar.
const QList<Walk> &walks()
{
    static const QList<Walk> w = {
        {"Documentos Fiscais de Entrada/Padrão", "tshPadraoGer", {}, false},
        {"Documentos Fiscais de Entrada/Padrão", "tshPadrEmpr", {"type:medCDEmpresa=01", "focus:dbeFornecedor"}, false},
        {"Documentos Fiscais de Entrada/Padrão", "tshFilial", {"type:medCdFilial=0001", "focus:dbeFornec"}, false},
        {"Documentos Fiscais de Entrada/Fornecedor", "", {}, true},
        {"Documentos Fiscais de Entrada/Cliente", "", {}, true},
        {"Documentos Fiscais de Entrada/Filial", "", {}, true},
        {"Documentos Fiscais de Entrada/Produto", "tshProduto", {}, true},
        {"Documentos Fiscais de Entrada/Produto", "tshProdFili", {"type:medCdProdFilial=0001", "focus:dbgProdFili"}, true},
        {"Documentos Fiscais de Entrada/Encargo", "", {}, true},
        {"Documentos Fiscais de Entrada/Tipo de Operação", "tshTpOperPadrao", {}, true},
        {"Documentos Fiscais de Entrada/Tipo de Operação", "tshTpOperProduto", {}, true},
        {"Documentos Fiscais de Entrada/Imposto", "tshPadrao", {}, true},
        {"Documentos Fiscais de Entrada/Imposto", "tshPessJuridica", {}, false},
        {"Documentos Fiscais de Entrada/Imposto", "tshPessFisica", {}, false},
        {"Documentos Fiscais de Entrada/Imposto", "tshInscJuridica", {}, false},
        {"Documentos Fiscais de Entrada/Imposto", "tshOutros", {}, false},
        {"Documentos Fiscais de Entrada/Imposto", "tshTipoOperac", {"type:medCdTipoOper=01", "focus:dbgImpTipoOper"}, true},
        {"Documentos Fiscais de Entrada/Imposto", "tshImpostoFil",
         {"type:medImpCdFil=0001", "focus:cbbEntrSaid", "type:medTipoOper=02", "focus:dbgImpFil"}, false},
        {"Documentos Fiscais de Entrada/Imposto", "tshImpAliq", {"type:medImposto=01", "focus:dbgImpAliq"}, true},
        {"Retirada de Estoque/Tipo de Retirada", "", {}, true},
        {"Retirada de Estoque/Estoque", "", {}, true, "CDREFLOTECTBRET"},
        {"Integração Contábil", "", {}, false, "CDREFLOTECTBL"},
        {"Lançamento Contas a Pagar/Tipo de Conta a Pagar", "tshTpContPag", {"focus:dbgTpConPag"}, true, "", "CDTPCTPAGAR=000002"},
        {"Lançamento Contas a Pagar/Tipo de Conta a Pagar", "tshTpConPagFil",
         {"type:medCdFilialTpConPagFil=0001", "focus:dbgTpConPagFil"}, false},
        {"Lançamento Contas a Receber/Tipo de Conta a Receber", "", {}, true},
        {"Lançamento Contas a Pagar/Tipo de Ajuste de Conta a Pagar", "", {}, true},
        {"Lançamento Contas a Receber/Tipo de Ajuste de Conta a Receber", "", {}, true},
        {"Lançamento em Conta Corrente/Conta Corrente", "", {}, true},
        {"Lançamento em Conta Corrente/Tipo de Crédito Bancário", "", {}, true},
        {"Lançamento em Conta Corrente/Tipo de Débito Bancário", "", {}, true},
        {"Baixa(Pagamento)/Tipo de Baixa a Pagar", "", {}, true, "CDREFLOTECTBTBP"},
        {"Baixa (Recebimento)/Tipo de Baixa a Receber", "", {}, true, "CDREFLOTECTBTBR"},
    };
    return w;
}

QString caption(const Walk &w)
{
    const QString node = QString::fromUtf8(w.node);
    return node.mid(node.lastIndexOf(QLatin1Char('/')) + 1);
}

// The first ledger account the dataset's rows hold.
QString firstAccount(const QString &dataset)
{
    namespace cat = proto::catalogue;
    if (const cat::DatasetSpec *def = cat::find(dataset))
        for (const cat::FieldSpec &f : def->fields)
            if (f.has(cat::AccountMask) && f.has(cat::Param))
                return f.name;
    return {};
}

} // namespace

class TestPending : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;

    // Runs the walk's steps as a person would; false when a control is missing.
    bool prepare(const Walk &w)
    {
        for (const QString &step : w.steps) {
            const QString what = step.section(QLatin1Char(':'), 1);
            QWidget *c = ed->findChild<QWidget *>(what.section(QLatin1Char('='), 0, 0));
            if (!c)
                return false;
            c->setFocus();
            QApplication::processEvents();
            if (step.startsWith(QLatin1String("type:"))) {
                auto *edit = qobject_cast<QLineEdit *>(c);
                if (!edit)
                    return false;
                typeInto(edit, what.section(QLatin1Char('='), 1));
            }
        }
        QApplication::processEvents();
        return true;
    }

    // Stored rows of the dataset's table whose field holds value.
    int storedWith(const kit::ClientDataSet *ds, const QString &field, const QString &value)
    {
        const proto::catalogue::DatasetSpec *def = proto::catalogue::find(ds->objectName());
        return def ? fx->stored(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(def->table, field), {value}).toInt()
                   : -1;
    }

    // The promise while something is pending, with what is wrong when broken.
    QString brokenWhilePending() const
    {
        QStringList wrong;
        if (!ed->sbtConfirmar->isEnabled() || !ed->mnuConfirmar->isEnabled())
            wrong << QStringLiteral("Confirmar desligado");
        if (!ed->sbtCancelar->isEnabled() || !ed->mnuCancelar->isEnabled())
            wrong << QStringLiteral("Cancelar desligado");
        if (ed->treetipoMovi->isEnabled())
            wrong << QStringLiteral("árvore livre");
        if (ed->sbtVerificar->isEnabled() || ed->mnuVerificar->isEnabled())
            wrong << QStringLiteral("Verificar ligado");
        if (ed->sbtProcurar->isEnabled() || ed->mnuProcurar->isEnabled())
            wrong << QStringLiteral("Procurar ligado");
        return wrong.join(QStringLiteral(", "));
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
    }
    void cleanup() { fx->close(); }
    void cleanupTestCase() { fx.reset(); }

    // The walks name every page of the editor and every tab of each page.
    void everyPageAndTabIsWalked()
    {
        QSet<QString> walked, pages;
        for (const Walk &w : walks())
            walked << caption(w) + QLatin1Char('/') + QLatin1String(w.tab);
        for (const ger02900::PageDef &d : ger02900::notebookPages()) {
            const ger02900::EditorPage *pg = ed->page(d.caption);
            if (!pg)
                continue;
            const kit::TPageControl *tabs = pg->tabControl();
            if (!tabs || tabs->count() == 1) {
                pages << pg->caption() + QLatin1Char('/');
                continue;
            }
            for (int i = 0; i < tabs->count(); ++i)
                pages << pg->caption() + QLatin1Char('/') + tabs->widget(i)->objectName();
        }
        const QSet<QString> missing = pages - walked, unknown = walked - pages;
        QVERIFY2(missing.isEmpty(), qPrintable(QStringList(missing.begin(), missing.end()).join(QStringLiteral("; "))));
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringList(unknown.begin(), unknown.end()).join(QStringLiteral("; "))));
    }

    void editStaysConfirmable_data()
    {
        QTest::addColumn<int>("walk");
        for (int i = 0; i < walks().size(); ++i) {
            const Walk &w = walks().at(i);
            QTest::newRow(qPrintable(caption(w) + QLatin1Char('/') + QLatin1String(w.tab))) << i;
        }
    }
    // Given the tab shown with nothing edited, when Alterar starts an edit
    // and a value is typed, then every tab change, command, reload and "No"
    // keeps it confirmable, and Confirmar stores it.
    void editStaysConfirmable()
    {
        QFETCH(int, walk);
        const Walk &w = walks().at(walk);
        QVERIFY(EditorFixture::select(ed, QString::fromUtf8(w.node)));
        ger02900::EditorPage *pg = ed->shownPage();
        QVERIFY(pg);
        kit::TPageControl *tabs = pg->tabControl();
        if (*w.tab) {
            QVERIFY(tabs && tabs->page(QLatin1String(w.tab)));
            tabs->setCurrentWidget(tabs->page(QLatin1String(w.tab))); // as a click on the tab
            QApplication::processEvents();
        }
        QVERIFY(prepare(w));
        QCOMPARE(fx->dialogs->messages().join(u'|'), QString());

        // Nothing pending: nothing to confirm, the tree free, the search as the page offers it.
        QVERIFY(!ed->sbtConfirmar->isEnabled() && !ed->sbtCancelar->isEnabled());
        QVERIFY(ed->treetipoMovi->isEnabled());
        QCOMPARE(ed->sbtProcurar->isEnabled(), w.searchable);
        QCOMPARE(ed->mnuProcurar->isEnabled(), w.searchable);

        const ger02900::TabRules *rules = pg->tabRules();
        QVERIFY(rules && rules->alter);
        kit::ClientDataSet *ds = ed->cds(rules->alter->dataset);
        const QString field = *w.field ? QLatin1String(w.field) : firstAccount(ds->objectName());
        QVERIFY2(!field.isEmpty(), qPrintable(ds->objectName()));
        if (*w.row) {
            // The row is picked in its grid, as a click would.
            QVERIFY(ds->locate(QString::fromLatin1(w.row).section(u'=', 0, 0), {QString::fromLatin1(w.row).section(u'=', 1)}));
            for (kit::TNewDBGrid *g : ed->findChildren<kit::TNewDBGrid *>())
                if (g->dataSource() && g->dataSource()->dataSet() == ds)
                    g->setCurrentIndex(g->model()->index(ds->recNo(), 0));
        }
        if (ed->sbtAlterar->isEnabled())
            ed->sbtAlterar->click();
        if (!ds->editing())
            ds->edit(); // a tab whose Alterar waits for its rows: the first cell typed starts it
        QVERIFY2(ds->editing(), qPrintable(ds->objectName()));
        const QStringList &values = *w.field ? kTexts : kAccounts;
        const QString typed = ds->fieldByName(field)->asString() == values[0] ? values[1] : values[0];
        const int storedBefore = storedWith(ds, field, typed);
        ds->fieldByName(field)->setAsString(typed);
        QApplication::processEvents();

        // Still pending, with the promise kept; or posted with its checks and stored.
        const auto kept = [&](const QString &after) {
            if (ds->active() && (ds->editing() || ds->changeCount() > 0)) {
                QVERIFY2(ds->fieldByName(field)->asString() == typed, qPrintable(after));
                const QString broken = brokenWhilePending();
                QVERIFY2(broken.isEmpty(), qPrintable(after + QStringLiteral(": ") + broken));
            } else {
                QVERIFY2(storedWith(ds, field, typed) == storedBefore + 1, qPrintable(after + QStringLiteral(": perdido")));
            }
        };
        kept(QStringLiteral("Alterar"));

        QWidget *home = tabs ? tabs->currentWidget() : nullptr;
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            QWidget *other = tabs->widget(i);
            if (other == home || !tabs->isTabEnabled(i))
                continue;
            tabs->setCurrentWidget(other);
            QApplication::processEvents();
            kept(QStringLiteral("aba ") + other->objectName());
            if (QTest::currentTestFailed())
                return;
            tabs->setCurrentWidget(home);
            QApplication::processEvents();
            kept(QStringLiteral("volta de ") + other->objectName());
            if (QTest::currentTestFailed())
                return;
        }
        ed->treetipoMoviExit(); // the tree's exit reloads when Verificar may
        kept(QStringLiteral("saída da árvore"));
        for (kit::TButtonFlat *b : {ed->sbtVerificar, ed->sbtProcurar, ed->sbtAlterar, ed->sbtIncluir, ed->sbtExcluir}) {
            b->click();
            QApplication::processEvents();
            kept(b->objectName());
            if (QTest::currentTestFailed())
                return;
        }
        if (ed->sbtCancelar->isEnabled()) {
            fx->dialogs->answer(kit::mbNo);
            ed->sbtCancelar->click();
            kept(QStringLiteral("Cancelar, Não"));
            QCOMPARE(fx->dialogs->messages(), QStringList{QStringLiteral("Deseja cancelar as alterações?")});
        }

        fx->dialogs->clear();
        if (ed->sbtConfirmar->isEnabled())
            ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages().join(u'|'), QString());
        QVERIFY(!ds->editing());
        QCOMPARE(ds->changeCount(), 0);
        QCOMPARE(storedWith(ds, field, typed), storedBefore + 1);
        QVERIFY(!ed->sbtConfirmar->isEnabled());
        QVERIFY(ed->treetipoMovi->isEnabled());
    }

    void refusedAccountNeverStored_data()
    {
        QTest::addColumn<int>("walk");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QString>("field");
        const auto row = [](const char *page, const char *tab, const char *grid, const char *field) {
            for (int i = 0; i < walks().size(); ++i)
                if (caption(walks().at(i)) == QString::fromUtf8(page) && qstrcmp(walks().at(i).tab, tab) == 0)
                    QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QString::fromUtf8(page), QLatin1String(tab))))
                        << i << QString::fromLatin1(grid) << QString::fromLatin1(field);
        };
        row("Fornecedor", "", "dbgFornecedor", "CDCONTCTBL");
        row("Produto", "tshProduto", "dbgProduto", "CDCTBLENTRPR");
        row("Produto", "tshProdFili", "dbgProdFili", "CDCTBLENTRPF");
        row("Encargo", "", "dbgEncargo", "CDCTBLENTREN");
        row("Tipo de Operação", "tshTpOperPadrao", "dbgTipoOper", "CDCONTFORCLI");
        row("Tipo de Operação", "tshTpOperProduto", "dbgTpOperProd", "CDCTBLPRODTO");
        row("Imposto", "tshPadrao", "dbgImposto", "CDCCTBLATIV");
        row("Imposto", "tshTipoOperac", "dbgImpTipoOper", "CDCCTBATIVTO");
        row("Imposto", "tshImpostoFil", "dbgImpFil", "CDCONTATIVO");
    }
    // An account refused when its column was left stays refused once the
    // cursor went to another column: Confirmar says so again, puts the
    // cursor back on it and stores nothing.
    void refusedAccountNeverStored()
    {
        QFETCH(int, walk);
        QFETCH(QString, grid);
        QFETCH(QString, field);
        const Walk &w = walks().at(walk);
        QVERIFY(EditorFixture::select(ed, QString::fromUtf8(w.node)));
        ger02900::EditorPage *pg = ed->shownPage();
        if (*w.tab) {
            pg->tabControl()->setCurrentWidget(pg->tabControl()->page(QLatin1String(w.tab)));
            QApplication::processEvents();
        }
        QVERIFY(prepare(w));
        auto *g = ed->findChild<kit::TNewDBGrid *>(grid);
        QVERIFY(g && g->dataSource());
        kit::ClientDataSet *ds = g->dataSource()->dataSet();
        g->setFocus();
        QApplication::processEvents();
        QVERIFY(ds->active() && !ds->isEmpty());
        const QString unknown = QStringLiteral("999999999");
        const int before = storedWith(ds, field, unknown);
        if (ed->sbtAlterar->isEnabled())
            ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(g, kit::IndiceCol(g, field), unknown));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNotRegistered});
        QVERIFY(ds->editing());
        g->setSelectedIndex(0);

        fx->dialogs->clear();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNotRegistered});
        QVERIFY(ds->editing());
        QVERIFY(g->selectedField());
        QCOMPARE(g->selectedField()->fieldName(), field);
        QCOMPARE(storedWith(ds, field, unknown), before);
    }
};

QTEST_MAIN(TestPending)
#include "tst_frame_pending.moc"

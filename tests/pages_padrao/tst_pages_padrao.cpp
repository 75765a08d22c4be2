// Default accounts (global, per company, per branch) and the integration start
// dates, driven through the real widgets offscreen against a real server.

#include "support/editorfixture.h"

#include "kit/btnpesquisa.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/shell.h"
#include "protocol/packet.h"

#include <QLineEdit>
#include <QTabBar>

namespace {

// Handed to EditorFixture::select through enterPage, so it has to match the captions in the
// editor's tree letter for letter, accents included.
const QString kNode = QStringLiteral("Documentos Fiscais de Entrada/Padrão");
// Compared as a one-element list of messages, so a changed wording fails the test and so does a
// second dialog.
const QString kNotRegistered = QStringLiteral("Conta contábil não cadastrada.");

// The shell as it runs bound to one branch.
class BoundShell : public kit::ShellServices {
public:
    // Keeps a reference to the wrapped shell, which must outlive this object; the branch is copied
    // in and never changes afterwards.
    BoundShell(kit::ShellServices &base, QString branch) : b(base), m_branch(std::move(branch)) {}
    QString webUrl() const override { return b.webUrl(); }
    int webPort() const override { return b.webPort(); }
    QString dbPict(int type) const override { return b.dbPict(type); }
    // This answer and moduFili() are the two that differ from the wrapped shell; everything else
    // is passed through, so a test run with it still reaches the same server, database and main
    // window.
    QString filiProc() const override { return m_branch; }
    bool moduFili() const override { return true; }
    QString operatorLogin() const override { return b.operatorLogin(); }
    QString operatorPassword() const override { return b.operatorPassword(); }
    QSqlDatabase lookupDatabase() const override { return b.lookupDatabase(); }
    QWidget *mainForm() const override { return b.mainForm(); }
    QMdiArea *mdiArea() const override { return b.mdiArea(); }
    void atualizaLocalCache(const QStringList &t) override { b.atualizaLocalCache(t); }

private:
    kit::ShellServices &b;
    QString m_branch;
};

} // namespace

class TestPagesPadrao : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    // Not owned here. Set by init and valid until cleanup closes the editor, so nothing may use it
    // outside a running test.
    TfrmParamContabil *ed = nullptr;

    // Finds a control by object name and type; a right name with the wrong type counts as not
    // found. The type defaults to QLineEdit, which suits the account, name and date edits.
    template <typename W = QLineEdit> W *w(const char *name) const
    {
        auto *c = ed->findChild<W *>(QLatin1String(name));
        // Ends the whole run instead of failing one test: QVERIFY returns without a value and
        // cannot be used in a function that returns a pointer. Callers can therefore use the
        // result without a null check.
        if (!c)
            qFatal("no control %s", name);
        return c;
    }
    QString text(const char *name) const { return w(name)->text(); }
    // Null when no widget of the application has the focus.
    QWidget *focused() const { return QApplication::focusWidget(); }
    QStringList messages() const { return fx->dialogs->messages(); }

    // Focus into the edit, wipe it and type as a person would.
    void type(const char *name, const QString &t)
    {
        QLineEdit *e = w(name);
        e->setFocus();
        // Lets the exit of the edit being left and the entry into this one finish before the first
        // key arrives.
        QApplication::processEvents();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        // With an input mask the cursor may stand past the first position after the wipe, and the
        // keys would then land in the wrong places. The method ends with the focus still in the
        // edit, so its exit check has not run yet.
        e->home(false);
        QTest::keyClicks(e, t);
    }
    void focus(const char *name)
    {
        // Moving the focus is what triggers the exit check of the edit being left. A refusal can
        // send the focus back, so after this call it need not be on the named control.
        w<QWidget>(name)->setFocus();
        QApplication::processEvents();
    }
    // Selects the page and leaves the tree for the page, as a click would.
    void enterPage(const QString &node, const char *firstControl)
    {
        // A failed QVERIFY leaves this helper only; the calling test is marked as failed but
        // carries on.
        QVERIFY(EditorFixture::select(ed, node));
        focus(firstControl);
        // Cleared last, because selecting the node and leaving the tree may themselves open
        // dialogs or call the server. What a test finds later comes from its own steps.
        fx->dialogs->clear();
        fx->calls.clear();
    }
    void showTab(const char *tab)
    {
        // Unlike enterPage, this clears neither dialogs nor calls, so a test can check what
        // entering the tab sent, as boundToOneBranch does with GetParamFilial.
        auto *tabs = w<kit::TPageControl>("pgcContPadrao");
        tabs->setCurrentWidget(tabs->page(QLatin1String(tab))); // as a click on the tab
        QApplication::processEvents();
    }
    QVariant stored(const QString &sql, const QVariantList &binds = {}) { return fx->stored(sql, binds); }
    bool treeLocked() const { return !ed->treetipoMovi->isEnabled(); }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        // When this fails, Qt Test runs none of the test functions, so they need not check the
        // fixture again.
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    void init()
    {
        ed = fx->openActive();
        QVERIFY(ed);
    }
    void cleanup()
    {
        // boundToOneBranch installs a shell that lives on its own stack. Restoring the fixture's
        // shell here also covers a test that stopped at a failed check, and it comes before
        // close() so that closing the editor uses a live shell.
        kit::setShell(fx->sh.get());
        fx->close();
    }
    void cleanupTestCase() { fx.reset(); }

    void globalAccountTypedAndStored()
    {
        enterPage(kNode, "dbeCdContForn");
        // The page opens on the global tab, whose names are already filled in from the stored
        // codes before any edit.
        QCOMPARE(ed->activeTab(QStringLiteral("pgcContPadrao")), QStringLiteral("tshPadraoGer"));
        QCOMPARE(text("edtNmContForn"), QStringLiteral("Fornecedores Nacionais"));
        QCOMPARE(text("edtNmLucroPerd"), QStringLiteral("Lucros e Perdas"));
        QCOMPARE(w<QWidget>("dbeCdContForn")->accessibleName(), QStringLiteral("Fornecedor"));

        QVERIFY(ed->sbtAlterar->isEnabled());
        ed->sbtAlterar->click();
        QVERIFY(ed->cdsParamCtbl->editing());
        QVERIFY(treeLocked());
        type("dbeVendasDif", QStringLiteral("111010001"));
        QCOMPARE(text("edtNmVendasDif"), QString()); // named once the edit is left
        focus("dbeLucroPerd");
        QCOMPARE(text("edtNmVendasDif"), QStringLiteral("Caixa Geral"));
        QVERIFY(messages().isEmpty());

        ed->sbtConfirmar->click();
        QVERIFY(messages().isEmpty());
        QVERIFY(!ed->cdsParamCtbl->editing());
        QVERIFY(!treeLocked());
        // enterPage emptied the list of calls, so this one comes from the steps of this test.
        QVERIFY(fx->calls.contains(QStringLiteral("SetParamCtbl")));
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTDIFE FROM PARAMCTBL")).toString(), QStringLiteral("111010001"));
        // An account that was not touched must come through the post unchanged.
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTFORN FROM PARAMCTBL")).toString(), QStringLiteral("211010001"));
    }

    void unregisteredAccountKeepsFocus_data()
    {
        QTest::addColumn<QString>("typed");
        // 21101 is the beginning of the registered 211010001 but not an account of the last level;
        // 299999999 is not registered at all. Both must give the same message.
        QTest::newRow("upper level") << "21101";
        QTest::newRow("unknown") << "299999999";
    }
    void unregisteredAccountKeepsFocus()
    {
        QFETCH(QString, typed);
        enterPage(kNode, "dbeCdContClie");
        ed->sbtAlterar->click();
        type("dbeCdContClie", typed);
        focus("dbeVendasDif");
        QCOMPARE(messages(), QStringList{kNotRegistered});
        // The focus had been moved to dbeVendasDif; the refusal brings it back to the edit with
        // the bad code.
        QCOMPARE(focused(), w<QWidget>("dbeCdContClie"));
        QVERIFY(ed->cdsParamCtbl->editing());
        QVERIFY(treeLocked());

        // Cancelar answered No keeps editing; Yes drops the change.
        fx->dialogs->answer(kit::mbNo);
        // The answer is queued before the click, because the question is asked and answered while
        // click() is still running.
        ed->sbtCancelar->click();
        QVERIFY(ed->cdsParamCtbl->editing());
        QVERIFY(treeLocked());
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        QVERIFY(!ed->cdsParamCtbl->editing());
        QVERIFY(!treeLocked());
        // The refused code must not have reached the table, so the account stored before is still
        // there.
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTCLIE FROM PARAMCTBL")).toString(), QStringLiteral("112010001"));
    }

    // A click on another tab while an account edit holds a refused code says
    // "Conta_cad" once and keeps the tab, the page shown and the focus on
    // that edit; with a registered code the click goes through.
    void refusedAccountKeepsItsTab_data()
    {
        QTest::addColumn<QString>("other");
        QTest::newRow("to the company tab") << "tshPadrEmpr";
        QTest::newRow("to the branch tab") << "tshFilial";
    }
    void refusedAccountKeepsItsTab()
    {
        QFETCH(QString, other);
        enterPage(kNode, "dbeCdContClie");
        ed->sbtAlterar->click();
        type("dbeCdContClie", QStringLiteral("299999999"));
        auto *tabs = w<kit::TPageControl>("pgcContPadrao");
        QTabBar *bar = tabs->tabBar();
        QWidget *own = tabs->page(QStringLiteral("tshPadraoGer"));
        QWidget *next = tabs->page(other);
        const auto click = [&] {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tabs->indexOf(next)).center());
            QApplication::processEvents();
        };
        click();
        QCOMPARE(messages(), QStringList{kNotRegistered});
        QCOMPARE(tabs->currentWidget(), own);
        QCOMPARE(bar->currentIndex(), tabs->indexOf(own));
        QCOMPARE(focused(), w<QWidget>("dbeCdContClie"));
        QVERIFY(focused()->isVisible());
        fx->dialogs->clear();

        type("dbeCdContClie", QStringLiteral("112010001"));
        click();
        QCOMPARE(messages(), QStringList());
        QCOMPARE(tabs->currentWidget(), next);
        QCOMPARE(bar->currentIndex(), tabs->indexOf(next));
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
    }

    void confirmChecksEveryChangedAccount_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("code"); // company or branch typed first
        QTest::addColumn<QString>("codeEdit");
        QTest::addColumn<QString>("edit");  // the account edit typed into
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("global") << "tshPadraoGer" << "" << "" << "dbeCdContClie" << "PARAMCTBL" << "CDCONTCLIE";
        QTest::newRow("company") << "tshPadrEmpr" << "01" << "medCDEmpresa" << "dbeCliente" << "PARAMEMPRESA"
                                 << "CDCONCLIEEM";
        QTest::newRow("branch") << "tshFilial" << "0001" << "medCdFilial" << "dbeClie" << "PARAMFILIAL"
                                << "CDCONCLIEFI";
    }
    // An account refused when its edit was left, the focus then taken away
    // from the edits (as a message box closing may leave it): Confirmar checks
    // every account the record changed, says why, puts the cursor on it and
    // stores nothing.
    void confirmChecksEveryChangedAccount()
    {
        QFETCH(QString, tab);
        QFETCH(QString, code);
        QFETCH(QString, codeEdit);
        QFETCH(QString, edit);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QVERIFY(EditorFixture::select(ed, kNode));
        showTab(qPrintable(tab));
        if (!code.isEmpty())
            type(qPrintable(codeEdit), code);
        focus(tab == QLatin1String("tshPadraoGer") ? "dbeCdContForn" : qPrintable(edit));
        const QString before = stored(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '999999999'").arg(table, column)).toString();
        fx->dialogs->clear();
        ed->sbtAlterar->click();
        type(qPrintable(edit), QStringLiteral("9.9.9.99.9999"));
        QApplication::focusWidget()->clearFocus();
        QApplication::processEvents();
        fx->dialogs->clear();
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList{kNotRegistered});
        QCOMPARE(focused(), w<QWidget>(qPrintable(edit)));
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '999999999'").arg(table, column)).toString(), before);
        QVERIFY(treeLocked());
        QVERIFY(ed->sbtConfirmar->isEnabled() && ed->sbtCancelar->isEnabled());
    }

    // Alterar puts the cursor on the first account of the tab shown, so what
    // is typed next goes there.
    void alterarFocusesTheFirstAccount_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("codeEdit");
        QTest::addColumn<QString>("first");
        QTest::newRow("global") << "tshPadraoGer" << "" << "" << "dbeCdContForn";
        QTest::newRow("company") << "tshPadrEmpr" << "01" << "medCDEmpresa" << "dbeFornecedor";
        QTest::newRow("branch") << "tshFilial" << "0001" << "medCdFilial" << "dbeFornec";
    }
    void alterarFocusesTheFirstAccount()
    {
        QFETCH(QString, tab);
        QFETCH(QString, code);
        QFETCH(QString, codeEdit);
        QFETCH(QString, first);
        QVERIFY(EditorFixture::select(ed, kNode));
        showTab(qPrintable(tab));
        if (!code.isEmpty()) {
            type(qPrintable(codeEdit), code);
            QTest::keyClick(focused(), Qt::Key_Tab);
            QApplication::processEvents();
        }
        w<kit::TPageControl>("pgcContPadrao")->tabBar()->setFocus(); // the tab just clicked
        QApplication::processEvents();
        fx->dialogs->clear();
        QVERIFY(ed->sbtAlterar->isEnabled());
        ed->sbtAlterar->click();
        QCOMPARE(messages(), QStringList());
        QCOMPARE(focused(), w<QWidget>(qPrintable(first)));
    }

    // A search that first runs the exit of the account edit being left (the
    // profit-and-loss one) lists every account, not the one that exit looked up.
    void searchFromAnotherEditListsEveryAccount_data()
    {
        QTest::addColumn<QString>("typed"); // into the edit left, before the search
        // An empty value means that the stored account is left as it is, not that a blank is
        // typed.
        QTest::newRow("stored account") << QString();
        QTest::newRow("account typed") << "211010001";
    }
    void searchFromAnotherEditListsEveryAccount()
    {
        QFETCH(QString, typed);
        // The highest level number marks the accounts that can be posted to, so this is the length
        // of the full list the search should offer.
        const int accounts = stored(QStringLiteral("SELECT COUNT(*) FROM CONTCTBL WHERE CDNVCONTCTBL = "
                                                   "(SELECT MAX(CDNVCONTCTBL) FROM CONTCTBL)")).toInt();
        // With a single account, a list narrowed to one row could not be told from the full one.
        QVERIFY(accounts > 1);
        enterPage(kNode, "dbeCdContClie");
        ed->sbtAlterar->click();
        if (typed.isEmpty())
            focus("dbeCdContClie");
        else
            type("dbeCdContClie", typed);
        // Drops whatever entering or typing produced, so that the count of events below covers the
        // click alone.
        fx->dialogs->clear();
        fx->dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), QStringLiteral("521020002"));
        w<kit::TBtnPesquisa>("btnLucosPerd")->click();
        QCOMPARE(messages(), QStringList());
        const auto &events = fx->dialogs->events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().kind, QStringLiteral("pesquisar"));
        // A filter left behind by the exit lookup would give fewer rows here, for instance 1.
        QCOMPARE(events.first().rows, accounts);
        const kit::ClientDataSet *param = ed->cdsParamCtbl;
        QCOMPARE(param->fieldByName(QStringLiteral("CDCTBLPERDPA"))->asString(), QStringLiteral("521020002"));
        QCOMPARE(text("edtNmLucroPerd"), QStringLiteral("Tarifas Bancárias"));
        // The choice belongs to the profit-and-loss account; the customer account being left keeps
        // the stored 112010001, or 211010001 in the row that types it.
        QCOMPARE(param->fieldByName(QStringLiteral("CDCONTCLIE"))->asString(), typed.isEmpty() ? QStringLiteral("112010001") : typed);
        // Gives up the edit so that the chosen account is not stored and cleanup does not close
        // the editor on a pending row.
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
    }

    void accountSearchFillsCodeAndName()
    {
        enterPage(kNode, "dbeDescItemEn");
        fx->dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), QStringLiteral("521020002"));
        // Alterar is not clicked first: choosing an account in the search has to put the dataset
        // into edit state by itself.
        w<kit::TBtnPesquisa>("btpPesqDescEn")->click();
        QVERIFY(ed->cdsParamCtbl->editing());
        QCOMPARE(ed->cdsParamCtbl->fieldByName(QStringLiteral("CDCONTDITEN"))->asString(), QStringLiteral("521020002"));
        QCOMPARE(text("edtNmDescItEn"), QStringLiteral("Tarifas Bancárias"));
        // The search receives its title and the message for an empty list as one text, parted by a
        // bar.
        QCOMPARE(fx->dialogs->events().first().text, QStringLiteral("Conta Contábil|Não há conta contábil cadastrada."));
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
    }

    // The profit-and-loss search opens nothing while the focus is outside the
    // page's data-aware edits.
    void profitAndLossSearchNeedsAnEdit()
    {
        enterPage(kNode, "dbeCdContForn");
        // The tree takes the focus away from dbeCdContForn, where enterPage had put it; without
        // this the search would have an edit to work for.
        ed->treetipoMovi->setFocus();
        QApplication::processEvents();
        fx->dialogs->clear();
        w<kit::TBtnPesquisa>("btnLucosPerd")->click();
        QVERIFY(fx->dialogs->events().isEmpty());
        QVERIFY(!ed->cdsParamCtbl->editing());
    }

    // An empty global account is stored as a single blank, an empty date as
    // the placeholder; a company row keeps its empty accounts empty.
    void emptyGlobalValuesOnPost()
    {
        enterPage(kNode, "dbeDescItemSa");
        ed->sbtAlterar->click();
        type("dbeDescItemSa", QString());
        // Emptied in the dataset directly, so this covers the rule applied on posting, not the
        // date edit's own handling.
        ed->cdsParamCtbl->fieldByName(QStringLiteral("DTINTCTBFIS"))->clear();
        ed->sbtConfirmar->click();
        QVERIFY(messages().isEmpty());
        // Exactly one blank, not an empty text; the account edit itself was wiped to nothing.
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTDITSA FROM PARAMCTBL")).toString(), QStringLiteral(" "));
        QCOMPARE(stored(QStringLiteral("SELECT DTINTCTBFIS FROM PARAMCTBL")).toDouble(), 0.0020898641588296763);
        // DTINTCTBACA is not touched by this test yet holds the placeholder too, while DTINTCTBBCO
        // below keeps its real date.
        QCOMPARE(stored(QStringLiteral("SELECT DTINTCTBACA FROM PARAMCTBL")).toDouble(), 0.0020898641588296763);
        QCOMPARE(stored(QStringLiteral("SELECT DTINTCTBBCO FROM PARAMCTBL")).toDouble(),
                 proto::toDays(QDateTime(QDate(2024, 1, 1), QTime(0, 0))));
    }

    void companyRowCreatedForTheCodeOnScreen()
    {
        enterPage(kNode, "dbeCdContForn");
        showTab("tshPadrEmpr");
        QVERIFY(ed->cdsParamEmpresa->active());
        QVERIFY(!ed->sbtAlterar->isEnabled()); // no company yet
        type("medCDEmpresa", QStringLiteral("2"));
        focus("dbeFornecedor"); // leaves the code and enters the account box
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
        // The code is padded to two digits when it is left, 2 becoming 02; branch codes are padded
        // to four.
        QCOMPARE(text("medCDEmpresa"), QStringLiteral("02"));
        QCOMPARE(text("edtEmpresa"), QStringLiteral("Indústria Serra Azul S.A."));
        QVERIFY(fx->calls.contains(QStringLiteral("GetParamEmpresa")));
        QVERIFY(ed->sbtAlterar->isEnabled());

        ed->sbtAlterar->click();
        // Company 02 has no row yet, so Alterar starts an insert rather than an edit, with the key
        // taken from the code on screen.
        QCOMPARE(ed->cdsParamEmpresa->state(), kit::DataSetState::Insert);
        QCOMPARE(ed->cdsParamEmpresa->fieldByName(QStringLiteral("CDEMPRESA"))->asString(), QStringLiteral("02"));
        QVERIFY(!w<QWidget>("medCDEmpresa")->isEnabled()); // the company is fixed while its row is edited
        type("dbeFornecedor", QStringLiteral("211010002"));
        ed->sbtConfirmar->click(); // runs the focused edit's check first
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
        // The name is filled in although the focus never left the edit: the check that Confirmar
        // runs does the same lookup as an exit.
        QCOMPARE(text("edtFornecedor"), QStringLiteral("Fornecedores Estrangeiros"));
        QVERIFY(!ed->cdsParamEmpresa->editing());
        QCOMPARE(stored(QStringLiteral("SELECT CDCONFORNEM FROM PARAMEMPRESA WHERE CDEMPRESA = ?"), {"02"}).toString(),
                 QStringLiteral("211010002"));
        // COALESCE lets a null pass as empty, but the single blank used for the global accounts
        // would fail here.
        QCOMPARE(stored(QStringLiteral("SELECT COALESCE(CDCONCLIEEM, '') FROM PARAMEMPRESA WHERE CDEMPRESA = ?"), {"02"})
                     .toString(),
                 QString());
        QVERIFY(w<QWidget>("medCDEmpresa")->isEnabled());
    }

    void companyAndBranchCodeChecks_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("accountEdit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown company") << "tshPadrEmpr" << "medCDEmpresa" << "dbeCliente" << "77"
                                         << "Empresa não cadastrada.";
        QTest::newRow("unknown branch") << "tshFilial" << "medCdFilial" << "dbeClie" << "0099"
                                        << "Filial não cadastrada.";
        QTest::newRow("typing without company") << "tshPadrEmpr" << "medCDEmpresa" << "dbeLucPerdEmp" << ""
                                                << "Empresa deve ser informada.";
        QTest::newRow("typing without branch") << "tshFilial" << "medCdFilial" << "dbeVendasFili" << ""
                                               << "Filial deve ser informada.";
    }
    void companyAndBranchCodeChecks()
    {
        QFETCH(QString, tab);
        QFETCH(QString, code);
        QFETCH(QString, accountEdit);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        enterPage(kNode, "dbeCdContForn");
        // The pointer from qPrintable lasts until the end of the statement, which is enough
        // because the helpers do not keep it.
        showTab(qPrintable(tab));
        type(qPrintable(code), typed);
        // The two kinds of bad code are caught at different moments: an unknown one when its edit
        // is left, a blank one when a key is pressed in an account edit.
        if (typed.isEmpty()) {
            // The account edit is reached by a click; a keystroke there is refused.
            auto *acc = w(qPrintable(accountEdit));
            fx->dialogs->clear();
            acc->setFocus();
            QApplication::processEvents();
            // Discards what the move of the focus itself reported, so the message compared below
            // must come from the keystroke.
            fx->dialogs->clear();
            QTest::keyClicks(acc, QStringLiteral("1"));
            QCOMPARE(acc->text(), QString());
        } else {
            focus(qPrintable(accountEdit));
        }
        // value(0) yields an empty text when there was no dialog, so a missing message fails the
        // comparison instead of reading past the end of the list.
        QCOMPARE(messages().value(0), message);
        QCOMPARE(focused(), w<QWidget>(qPrintable(code)));
        // Without a valid code the tab's data source stays disabled, which keeps the account edits
        // from being bound to a row.
        QVERIFY(!ed->dts(tab == QLatin1String("tshFilial") ? QStringLiteral("cdsParamFilial") : QStringLiteral("cdsParamEmpresa"))
                     ->enabled());
    }

    void branchRowCreated()
    {
        enterPage(kNode, "dbeCdContForn");
        showTab("tshFilial");
        QCOMPARE(text("medCdFilial"), QString());
        type("medCdFilial", QStringLiteral("3"));
        focus("dbeFornec");
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
        QCOMPARE(text("medCdFilial"), QStringLiteral("0003"));
        QCOMPARE(text("edtNmFilial"), QStringLiteral("Filial Belo Horizonte"));
        ed->sbtAlterar->click();
        // Branch 0003 has no row yet, so this is an insert, as on the company tab.
        QCOMPARE(ed->cdsParamFilial->state(), kit::DataSetState::Insert);
        type("dbeLucPerdFilial", QStringLiteral("311010001"));
        ed->sbtConfirmar->click();
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
        QCOMPARE(stored(QStringLiteral("SELECT CDCTBLPERDFI FROM PARAMFILIAL WHERE CDFILIAL = ?"), {"0003"}).toString(),
                 QStringLiteral("311010001"));

        // Back on the branch tab the code starts empty again.
        showTab("tshPadraoGer");
        showTab("tshFilial");
        QCOMPARE(text("medCdFilial"), QString());
    }

    void boundToOneBranch()
    {
        // Installed before the branch tab is shown, since entering that tab is when the branch is
        // taken from the shell. It wraps the fixture's shell and lives until the end of this
        // function.
        BoundShell bound(*fx->sh, QStringLiteral("0002"));
        kit::setShell(&bound);
        enterPage(kNode, "dbeCdContForn");
        showTab("tshFilial");
        QCOMPARE(text("medCdFilial"), QStringLiteral("0002"));
        QCOMPARE(text("edtNmFilial"), QStringLiteral("Filial Campinas"));
        QVERIFY(!w<QWidget>("medCdFilial")->isEnabled());
        QVERIFY(!w<QWidget>("btpFilial")->isEnabled());
        QVERIFY(fx->calls.contains(QStringLiteral("GetParamFilial")));
        QVERIFY(ed->dtsParamFilial->enabled());
        ed->sbtAlterar->click();
        QCOMPARE(ed->cdsParamFilial->fieldByName(QStringLiteral("CDFILIAL"))->asString(), QStringLiteral("0002"));
        type("dbeClie", QStringLiteral("112010002"));
        ed->sbtConfirmar->click();
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
        QCOMPARE(stored(QStringLiteral("SELECT CDCONCLIEFI FROM PARAMFILIAL WHERE CDFILIAL = ?"), {"0002"}).toString(),
                 QStringLiteral("112010002"));
        // The end of an edit enables the company code again on its own tab; here the code must
        // stay locked, because the branch comes from the shell.
        QVERIFY(!w<QWidget>("medCdFilial")->isEnabled());
    }

    void startDatesTypedAndStored()
    {
        enterPage(QStringLiteral("Integração Contábil"), "dbdDtIniBco");
        ed->sbtAlterar->click();
        QVERIFY(ed->cdsParamCtbl->editing());
        type("dbdDtIniPag", QStringLiteral("15/03/2024"));
        // The first date is checked by leaving its edit; the second still has the focus when
        // Confirmar is clicked, so both ways of taking a typed date are covered.
        focus("dbdDtIniRec");
        type("dbdDtIniExp", QStringLiteral("01/07/2024"));
        ed->sbtConfirmar->click();
        QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
        QVERIFY(!ed->cdsParamCtbl->editing());
        // The table holds a date as a number, so the expected value goes through the same
        // proto::toDays conversion, at midnight.
        QCOMPARE(stored(QStringLiteral("SELECT DTINTCTBPAG FROM PARAMCTBL")).toDouble(),
                 proto::toDays(QDateTime(QDate(2024, 3, 15), QTime(0, 0))));
        QCOMPARE(stored(QStringLiteral("SELECT DTINTCTBEXP FROM PARAMCTBL")).toDouble(),
                 proto::toDays(QDateTime(QDate(2024, 7, 1), QTime(0, 0))));
    }

    void invalidDateRefused()
    {
        enterPage(QStringLiteral("Integração Contábil"), "dbdDtIniBco");
        ed->sbtAlterar->click();
        // Complete and well formed, but February has no day 31, so the calendar check has to
        // refuse it and not the layout of the text.
        type("dbdDtIniFas", QStringLiteral("31/02/2024"));
        focus("dbdDtIniFis");
        QCOMPARE(messages(), QStringList{QStringLiteral("Data inválida.")});
        QCOMPARE(focused(), w<QWidget>("dbdDtIniFas"));
        fx->dialogs->clear();
        // The focus is back in the bad date, so Confirmar checks it once more, shows the message
        // again and leaves the row in edit state.
        ed->sbtConfirmar->click();
        QCOMPARE(messages(), QStringList{QStringLiteral("Data inválida.")});
        QVERIFY(ed->cdsParamCtbl->editing());
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        QVERIFY(!ed->cdsParamCtbl->editing());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestPagesPadrao)
#include "tst_pages_padrao.moc"

// The editor's frame as an accountant meets it: the movement-type tree, the
// commands and their enabled state, the tree lock, saving and reloading.

#include "support/editorfixture.h"

#include "Cli_ger02900/pages.h"

#include "Cli_ger02900/page.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/forms.h"
#include "kit/newdbgrid.h"

#include <QAction>
#include <QTreeWidgetItemIterator>

namespace {

// An operator of a group without the right to change the integration.
const QString kNoRightLogin = QStringLiteral("consulta");
// It must match the password given to addOperator in initTestCase, because reopenAs passes it to
// checkLogin and a wrong one makes the refused rows fail at login instead of at the save.
const QString kNoRightPassword = QStringLiteral("consulta-teste-1");
// Persistence compares the list of dialog messages with exactly this one text, so a changed word,
// or a second message after a refused save, fails the test.
const QString kNoRight = QStringLiteral("Operador sem permissão para alterar a integração contábil.");

// "Method" or "Method("a", "b")" for text arguments; other arguments as "…".
QString described(const QString &method, const QVariantList &args)
{
    // A call without arguments is logged as its bare name, so the expected lists say "GetCliente"
    // and not "GetCliente()".
    if (args.isEmpty())
        return method;
    QStringList parts;
    // Only a QString is written out, in quotes: "02" sent to GetParamEmpresa is logged as
    // GetParamEmpresa("02"), and an empty code as GetParamEmpresa(""), which keeps "sent empty"
    // apart from "no argument". A number or a delta shows as the ellipsis, so the lists check that
    // it is there but not what it holds.
    for (const QVariant &a : args)
        parts << (a.metaType() == QMetaType::fromType<QString>() ? QLatin1Char('"') + a.toString() + QLatin1Char('"')
                                                                 : QStringLiteral("…"));
    return method + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The key code edit of a tab of "Padrão" (nullptr for the general tab).
const char *keyCodeOf(const QString &tab)
{
    // The two names are the edits a code is typed into. The other tabs, and the empty tab name of
    // a page without tabs, reach the final nullptr, so a data row that gives a code has to name
    // one of these two tabs.
    if (tab == QLatin1String("tshPadrEmpr"))
        return "medCDEmpresa";
    if (tab == QLatin1String("tshFilial"))
        return "medCdFilial";
    return nullptr;
}

// isAncestorOf is false for the widget itself, hence the separate equality test. A grid may hand
// its focus to a child such as a cell editor, and both count as inside.
// QApplication::focusWidget() can be null, which gives false here.
bool within(const QWidget *w, const QWidget *target) { return w && target && (w == target || target->isAncestorOf(w)); }

// Captions of the thirteen top-level nodes that have children, in the order of the tree. treeShape
// compares the order as well, and groupNodesChangeNothing makes one data row of each, so a group
// added to the tree has to be added here at its place.
QStringList groupRoots()
{
    return {"Documentos Fiscais de Entrada", "Documentos Fiscais de Saída", "Retirada de Estoque",
            "Retirada de Produção", "Saídas de Estoque", "Ajustes/Implantações", "Lançamento Contas a Pagar",
            "Lançamento Contas a Receber", "Lançamento em Conta Corrente", "Transferência entre Conta Correntes",
            "Baixa(Pagamento)", "Baixa (Recebimento)", "Lançamento FOS/VND"};
}

// A page whose rules name what the editor does not have.
class MistypedPage : public ger02900::EditorPage {
public:
    // The caption given to the base class is the text that begins each line checkRules reports for
    // this page.
    explicit MistypedPage(ger02900::EditorContext &ed) : EditorPage(ed, QStringLiteral("Página de teste")) {}
    // No widgets are made: the test reads only the rules, and the controls they name are looked
    // for in the editor.
    void build(QWidget *) override {}
    ger02900::PageRules rules() const override
    {
        using namespace ger02900;
        // Seven names are wrong, one for each line the test expects. cdsCliente exists but has no
        // field NMRAZSOCFORN, while pgcContPadrao, cdsFornecedor and cdsParamFilial are right on
        // purpose, so that the check gets past them to the tab, the column and the edit that are
        // missing.
        return {.entry = {.load = Load{"cdsFornecedr"}, .caption = Caption{"cdsCliente", "NMRAZSOCFORN"}},
                .tabControl = "pgcContPadrao",
                .tabs = {{.tab = "tshNenhuma",
                          .alter = AlterRule{.dataset = "cdsFornecedor", .focus = "dbgFornecdor", .column = "CDCONTA"},
                          .reload = {{.load = {"cdsParamFilial", {{Arg::EditText, "medCdFilal"}}}}},
                          .search = "cdsNenhum"}}};
    }
};

// Reads that do not match their dataset's read method: arguments missing or
// too many, and an edit that is not one.
class MisreadPage : public ger02900::EditorPage {
public:
    explicit MisreadPage(ger02900::EditorContext &ed) : EditorPage(ed, QStringLiteral("Página de teste")) {}
    void build(QWidget *) override {}
    ger02900::PageRules rules() const override
    {
        using namespace ger02900;
        return {.entry = {.load = Load{"cdsProduto"}},
                .tabs = {{.reload = {{.load = {"cdsFornecedor", {{Arg::ProductLevels}}}},
                                     {.load = {"cdsParamFilial", {{Arg::EditText, "dbgFornecedor"}}}},
                                     {.load = {"cdsProdFili"}, .arguments = [] { return QVariantList{"0001"}; }}}}}};
    }
};

} // namespace

class TestFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    // Set by init and again by reopenAs from what the fixture opens, and not deleted here. Once
    // fx->close() has run, the old pointer must not be used, which is why reopenAs assigns it
    // anew.
    TfrmParamContabil *ed = nullptr;
    // Filled by the same observer as fx->calls, one entry per call in the same order. Tests that
    // care about codes and filters compare this list, the others the plain names in fx->calls.
    QStringList sent; // server calls with their text arguments
    // True while the last login was not the server's standard operator. It tells cleanup to log
    // that one in again, so the next test does not run without the right to save.
    bool otherLogin = false;

    // Both logs are emptied together so that they go on describing the same calls. A test that
    // clears only fx->calls may afterwards compare only fx->calls.
    void clearCalls()
    {
        fx->calls.clear();
        sent.clear();
    }
    // Filters the plain method names, so arguments do not appear in the result; order and repeats
    // are kept. With the prefix "Set", a save that also fetches something still compares equal to
    // its list of writes.
    QStringList sentMatching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &c : fx->calls)
            if (c.startsWith(prefix))
                out << c;
        return out;
    }
    // Looked up on each use and not kept, because every test gets a newly opened editor. The
    // result is nullptr when no such control is found, which showPage checks before using it.
    kit::TPageControl *padraoTabs() const { return ed->findChild<kit::TPageControl *>(QStringLiteral("pgcContPadrao")); }

    // Shows the page of node as a user would: the node, then on "Padrão" the
    // tab, and a company or branch code typed and left with Tab.
    bool showPage(const QString &node, const QString &tab = {}, const QString &code = {})
    {
        // An empty node leaves the editor on the page it opened with; the "Abertura" rows use this
        // to test the commands before anything is chosen in the tree.
        if (!node.isEmpty() && !EditorFixture::select(ed, node))
            return false;
        if (!tab.isEmpty()) {
            kit::TPageControl *tabs = padraoTabs();
            if (!tabs || !tabs->page(tab))
                return false;
            // The switch goes through the control's own SetActivePage inside kit::guard, and a
            // false from the guard makes showPage fail, so the caller stops at its QVERIFY instead
            // of testing a tab that was not shown.
            if (!kit::guard([&] { tabs->SetActivePage(tabs->page(tab)); }))
                return false;
        }
        if (!code.isEmpty()) {
            auto *edit = qobject_cast<QLineEdit *>(ed->control(QLatin1String(keyCodeOf(tab))));
            if (!edit)
                return false;
            // The edit needs the focus before the keys are sent, since it is the Tab out of it
            // that counts as leaving the field. Setting the text directly would put the code on
            // screen without that step.
            edit->setFocus();
            QTest::keyClicks(edit, code);
            QTest::keyClick(edit, Qt::Key_Tab);
            // Lets events still queued by the focus change run here, so that they do not fall into
            // the caller's measured part after it has cleared the logs.
            QApplication::processEvents();
        }
        return true;
    }
    // Logs in again as login (the editor opened next connects as that operator).
    bool reopenAs(const QString &login, const QString &password)
    {
        // The editor that init opened belongs to the earlier operator, so it is closed before the
        // login changes and a new one is opened after it.
        fx->close();
        const QString error = fx->sh->checkLogin(login, password);
        // Set before open() is tried, so cleanup returns to the standard operator even when the
        // editor does not open and the test stops there.
        otherLogin = login != fx->server.login();
        ed = fx->open();
        return error.isEmpty() && ed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Built once for all tests. If the fixture is not ready or the second operator cannot be
        // added, QVERIFY2 fails this function and Qt Test skips the test functions.
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        QVERIFY2(fx->server.addOperator(kNoRightLogin, QStringLiteral("03"), false, kNoRightPassword),
                 qPrintable(fx->server.errorString()));
        // One observer feeds both logs, so the two cannot differ in number or order. It sees the
        // calls of each connection, as the connection argument is ignored, and it goes on
        // recording after the editor is closed and reopened.
        kit::TNetConnection::setCallObserver([this](const kit::TNetConnection &, const QString &m, const QVariantList &a) {
            fx->calls << m;
            sent << described(m, a);
        });
    }
    void init()
    {
        ed = fx->open();
        QVERIFY(ed);
        QWidget *window = ed->window();
        // Several tests depend on keyboard focus moving between tree, edits and grids, and Qt
        // gives focus to a widget only in an active window. Without the wait, focus checks could
        // run before the window system has answered.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Comes last, so calls made while the editor opens are not counted by the test. pageEntry
        // relies on this when it compares the log right after its first selection.
        clearCalls();
    }
    void cleanup()
    {
        // Closed before the login below, so the editor of the other operator is gone when the
        // standard one returns.
        fx->close();
        if (otherLogin) {
            // Done only after a test that changed the operator, which spares a login per test. The
            // flag is cleared so that the next cleanup does not repeat it.
            fx->sh->checkLogin(fx->server.login(), fx->server.password());
            otherLogin = false;
        }
    }
    void cleanupTestCase() { fx.reset(); }

    void treeShape()
    {
        QTreeWidget *tree = ed->treetipoMovi;
        // Thirteen groups and one top-level node without children, "Integração Contábil", which is
        // checked below as index 13, the last one.
        QCOMPARE(tree->topLevelItemCount(), 14);
        QStringList groups;
        int children = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // Only nodes with children are taken as groups, so the childless root stays out of the
            // list compared with groupRoots().
            if (tree->topLevelItem(i)->childCount())
                groups << tree->topLevelItem(i)->text(0);
            children += tree->topLevelItem(i)->childCount();
        }
        QCOMPARE(groups, groupRoots());
        // One term per group in the order of groupRoots(), 52 in all. Only the total is compared,
        // so a child moved from one group to another would not show here.
        QCOMPARE(children, 8 + 8 + 3 + 2 + 4 + 2 + 3 + 3 + 3 + 1 + 5 + 5 + 5);
        QCOMPARE(tree->topLevelItem(13)->text(0), QStringLiteral("Integração Contábil"));
        // The exit group writes "operação" with a small letter where the entry group has "Tipo de
        // Operação". The data rows that select these nodes use the same two spellings.
        QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("Tipo de operação"));

        // Wide enough for every node's text ("Transferência entre Conta Correntes" was cut).
        QVERIFY(tree->width() >= 232);
        // A node inside a collapsed group has no visible rectangle, and visualItemRect would
        // return an empty one for it. Expanding everything first makes the width check count for
        // the children too.
        tree->expandAll();
        QApplication::processEvents();
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QRect r = tree->visualItemRect(*it);
            // The left edge already contains the indentation, so deeper nodes have less room. A
            // node starting at 40 with a text 180 wide ends at 220, which must not exceed the
            // width of the viewport, the area left inside the frame and beside a scroll bar.
            const int textEnd = r.left() + tree->fontMetrics().horizontalAdvance((*it)->text(0));
            QVERIFY2(textEnd <= tree->viewport()->width(), qPrintable((*it)->text(0)));
        }
        tree->collapseAll();
    }

    void groupNodesChangeNothing_data()
    {
        QTest::addColumn<QString>("group");
        for (const QString &g : groupRoots())
            QTest::newRow(qPrintable(g)) << g;
    }
    void groupNodesChangeNothing()
    {
        QFETCH(QString, group);
        // Starts from a known page, so that "nothing changed" can be seen as the same caption
        // afterwards. The calls of this first selection are then cleared and do not count.
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        fx->calls.clear();
        QVERIFY(EditorFixture::select(ed, group));
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Integração Contábil"));
        QCOMPARE(fx->calls, QStringList());
    }

    // A child shows the page of its caption, ignoring case.
    void childSelectsPageIgnoringCase()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Saída/Padrão")));
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Padrão"));
        // This node is itself top-level, yet it shows a page: what separates it from the groups,
        // which leave the page as it is, is that it has no children.
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Integração Contábil"));
    }

    // Leaving the tree reloads the page shown; twice, two full reloads.
    void leavingTheTreeReloads()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        fx->calls.clear();
        for (int i = 0; i < 2; ++i) {
            // Each round must begin inside the tree, because only a change of focus out of it
            // starts the reload; the second round would do nothing if the focus had stayed on the
            // form.
            ed->treetipoMovi->setFocus();
            QApplication::processEvents();
            // The focus moves twice after leaving the tree, first to the page and then to the
            // button's parent. The expected list holds one pair of calls per round, so the second
            // move must not reload again.
            ed->nbkParamContab->currentWidget()->setFocus();
            ed->sbtConfirmar->parentWidget()->setFocus(); // somewhere in the form that is not the tree
            QApplication::processEvents();
        }
        // Four names for two rounds: the groups and then the global row, twice. A round that
        // skipped its reload because the data was already there would leave only two.
        QCOMPARE(fx->calls, (QStringList{"GetGrupOper", "GetParamCtbl", "GetGrupOper", "GetParamCtbl"}));
    }

    // Alterar puts the global record in edit: tree locked, commands follow;
    // Cancelar answered No keeps editing, Yes ends it and unlocks the tree.
    void editCycleCommandsAndTreeLock()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        QVERIFY(ed->sbtAlterar->isEnabled());
        // The handler is called directly; that the command is enabled was checked just before,
        // since a direct call would run even with the button disabled.
        ed->sbtAlterarClick();
        QVERIFY(ed->cdsParamCtbl->editing());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        QVERIFY(ed->sbtConfirmar->isEnabled() && ed->sbtCancelar->isEnabled());
        QVERIFY(!ed->sbtAlterar->isEnabled() && !ed->sbtVerificar->isEnabled() && !ed->sbtProcurar->isEnabled());
        QCOMPARE(ed->mnuConfirmar->isEnabled(), true);

        // The answer is set before the command runs, because the question is asked and answered
        // inside sbtCancelarClick. The guard's result is not checked in either case: what counts
        // is whether the record is still in edit.
        fx->dialogs->answer(kit::mbNo);
        kit::guard([&] { ed->sbtCancelarClick(); });
        QCOMPARE(fx->dialogs->lastMessage(), QStringLiteral("Deseja cancelar as alterações?"));
        QVERIFY(ed->cdsParamCtbl->editing());
        fx->dialogs->answer(kit::mbYes);
        kit::guard([&] { ed->sbtCancelarClick(); });
        QVERIFY(!ed->cdsParamCtbl->editing());
        // The tree lock and the commands must both come back with the end of the edit. A tree left
        // disabled would leave the accountant unable to choose another page.
        QVERIFY(ed->treetipoMovi->isEnabled());
        QVERIFY(ed->sbtAlterar->isEnabled() && ed->sbtVerificar->isEnabled());
        QVERIFY(!ed->sbtConfirmar->isEnabled());
    }

    // Confirmar with nothing changed sends nothing; a change is saved with the
    // wait text, merged, and stored.
    void confirmSavesOnlyChanges()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        // The first post may store the blanks and placeholder dates the record
        // takes before posting; after it, an untouched record sends nothing.
        ed->sbtAlterarClick();
        QVERIFY(kit::guard([&] { ed->sbtConfirmarClick(); }));
        ed->sbtAlterarClick();
        // Cleared after Alterar and before Confirmar, so the empty list below speaks of the
        // confirmation alone.
        fx->calls.clear();
        QVERIFY(kit::guard([&] { ed->sbtConfirmarClick(); }));
        QCOMPARE(fx->calls, QStringList());
        QVERIFY(!ed->cdsParamCtbl->editing());

        ed->sbtAlterarClick();
        ed->cdsParamCtbl->fieldByName(QStringLiteral("CDREFLOTECTBL"))->setAsString(QStringLiteral("LOTE-7"));
        QVERIFY(kit::guard([&] { ed->sbtConfirmarClick(); }));
        // Tests that the write is among the calls and not that it is the only one, so other calls
        // made while saving do not matter here. persistence checks the exact list of writes.
        QVERIFY(fx->calls.contains(QStringLiteral("SetParamCtbl")));
        // No pending change may remain after a save; otherwise the next Confirmar would send the
        // same change again.
        QCOMPARE(ed->cdsParamCtbl->changeCount(), 0);
        // Reads the table itself, since the dataset would show the typed text even if the server
        // had not stored it.
        QCOMPARE(fx->stored(QStringLiteral("SELECT CDREFLOTECTBL FROM PARAMCTBL")).toString(), QStringLiteral("LOTE-7"));
        bool waited = false;
        for (const auto &e : fx->dialogs->events())
            waited = waited || (e.kind == QLatin1String("wait") && e.text == QLatin1String("Atualizando dados..."));
        QVERIFY(waited);
        // The event shows that a wait was opened; a depth of zero shows that every wait opened was
        // also closed, so no wait text stays on screen after saving.
        QCOMPARE(fx->dialogs->waitDepth(), 0);
    }

    // Page entry: what a node loads the first time, the record caption and
    // navigator it binds, the search command; shown again it loads nothing and
    // binds the same (the filter of the operation types follows the node).
    void pageEntry_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("captionSource"); // "" not checked
        QTest::addColumn<QString>("captionField");
        QTest::addColumn<QString>("navigator");     // "" detached
        QTest::addColumn<bool>("search");           // on the second entry, where no load runs
                                                    // (the financial lists search as every list does)
        QTest::addColumn<QString>("again");         // node selected for the second entry
        QTest::addColumn<QString>("direction");     // operation types shown ("" no filter)
        QTest::addColumn<QString>("directionAgain");

        const QString in = QStringLiteral("Documentos Fiscais de Entrada/");
        QTest::newRow("Fornecedor") << in + "Fornecedor" << QStringList{"GetFornecedor"} << "dtsFornecedor"
                                    << "NMRAZSOCFORN" << "dtsFornecedor" << true << in + "Fornecedor" << "" << "";
        QTest::newRow("Cliente") << "Lançamento Contas a Receber/Cliente" << QStringList{"GetCliente"} << "dtsCliente"
                                 << "NMRAZSOCCLIE" << "dtsCliente" << true << in + "Cliente" << "" << "";
        QTest::newRow("Filial") << in + "Filial" << QStringList{"GetFilialCtbl"} << "dtsFilialCtbl" << "NMFILIAL"
                                << "dtsFilialCtbl" << true << in + "Filial" << "" << "";
        QTest::newRow("Produto: level count of the product picture")
            << in + "Produto" << QStringList{"GetProduto(\"3\")"} << "dtsProduto" << "NMPRODUTO" << "dtsProduto" << true
            << "Retirada de Produção/Produto" << "" << "";
        QTest::newRow("Encargo") << in + "Encargo" << QStringList{"GetEncargo"} << "dtsEncargo" << "NMENCARGO"
                                 << "dtsEncargo" << true << in + "Encargo" << "" << "";
        QTest::newRow("Tipo de Operação: entry node, then an exit node")
            << in + "Tipo de Operação" << QStringList{"GetTipoOper"} << "dtsTipoOper" << "NMTIPOOPER" << "dtsTipoOper"
            << true << "Lançamento FOS/VND/Tipo de Operação" << "E" << "S";
        QTest::newRow("Tipo de operação: exit node, then the entry node")
            << "Documentos Fiscais de Saída/Tipo de operação" << QStringList{"GetTipoOper"} << "dtsTipoOper"
            << "NMTIPOOPER" << "dtsTipoOper" << true << in + "Tipo de Operação" << "S" << "E";
        QTest::newRow("Tipo de Retirada") << "Retirada de Estoque/Tipo de Retirada" << QStringList{"GetTipoReti"}
                                          << "dtsTipoReti" << "NMTIPORETI" << "dtsTipoReti" << true
                                          << "Saídas de Estoque/Tipo de Retirada" << "" << "";
        QTest::newRow("Estoque: search enabled, nothing bound")
            << "Retirada de Estoque/Estoque" << QStringList{"GetParamEstoque"} << "" << "" << "" << true
            << "Ajustes/Implantações/Estoque" << "" << "";
        QTest::newRow("Padrão: nothing loaded") << in + "Padrão" << QStringList{} << "" << "" << "" << false
                                                << "Documentos Fiscais de Saída/Padrão" << "" << "";
        QTest::newRow("Integração Contábil: nothing loaded") << "Integração Contábil" << QStringList{} << "" << "" << ""
                                                             << false << "Integração Contábil" << "" << "";
        QTest::newRow("Tipo de Conta a Receber")
            << "Lançamento Contas a Receber/Tipo de Conta a Receber" << QStringList{"GetTpContRec"} << "dtsTpContRec"
            << "DSTPCTRECEB" << "dtsTpContRec" << true << "Baixa (Recebimento)/Tipo de Conta a Receber" << "" << "";
        QTest::newRow("Conta Corrente: calculated caption")
            << "Lançamento em Conta Corrente/Conta Corrente" << QStringList{"GetContCorrent"} << "dtsContCorrent"
            << "dsNavigator" << "dtsContCorrent" << true << "Transferência entre Conta Correntes/Conta Corrente" << ""
            << "";
        QTest::newRow("Tipo de Ajuste de Conta a Pagar")
            << "Lançamento Contas a Pagar/Tipo de Ajuste de Conta a Pagar" << QStringList{"GetTpAjustContPag"}
            << "dtsTpAjustContPag" << "DSAJUCTPAG" << "dtsTpAjustContPag" << true
            << "Baixa(Pagamento)/Tipo de Ajuste de Conta a Pagar" << "" << "";
        QTest::newRow("Tipo de Baixa a Receber")
            << "Baixa (Recebimento)/Tipo de Baixa a Receber" << QStringList{"GetTipoBaixaRec"} << "dtsTipoBaixaRec"
            << "NMTPBAIXAREC" << "dtsTipoBaixaRec" << true << "Lançamento FOS/VND/Tipo de Baixa a Receber" << "" << "";
        QTest::newRow("Tipo de Débito Bancário")
            << "Lançamento em Conta Corrente/Tipo de Débito Bancário" << QStringList{"GetTpDebBanc"} << "dtsTpDebBanc"
            << "DSTPDEBIBANC" << "dtsTpDebBanc" << true << "Lançamento em Conta Corrente/Tipo de Débito Bancário" << ""
            << "";
    }
    void pageEntry()
    {
        QFETCH(QString, node);
        QFETCH(QStringList, calls);
        QFETCH(QString, captionSource);
        QFETCH(QString, captionField);
        QFETCH(QString, navigator);
        QFETCH(bool, search);
        QFETCH(QString, again);
        QFETCH(QString, direction);
        QFETCH(QString, directionAgain);

        const auto checkEntry = [&](const QString &dir, bool second) {
            QCOMPARE(ed->dbtDescricao->dataField(), captionField);
            if (!captionSource.isEmpty()) {
                QVERIFY(ed->dbtDescricao->dataSource());
                QCOMPARE(ed->dbtDescricao->dataSource()->objectName(), captionSource);
            }
            QCOMPARE(ed->dbnPadrao->dataSource() ? ed->dbnPadrao->dataSource()->objectName() : QString(), navigator);
            if (!navigator.isEmpty())
                QCOMPARE(ed->dbnPadrao->isEnabled(), !ed->dbnPadrao->dataSource()->dataSet()->isEmpty());
            // A first load runs the page's state-change handler, which has the
            // last word on the search command; shown again, the tree's rule decides.
            if (second) {
                QCOMPARE(ed->sbtProcurar->isEnabled(), search);
                QCOMPARE(ed->mnuProcurar->isEnabled(), search);
            }
            if (!dir.isEmpty()) {
                kit::ClientDataSet *tipo = ed->cds(QStringLiteral("cdsTipoOper"));
                QVERIFY(tipo->filtered());
                QCOMPARE(tipo->filter(), QStringLiteral("IDENTRSAIDOP ='%1'").arg(dir));
                QVERIFY(tipo->recordCount() > 0);
                const int f = tipo->fieldByName(QStringLiteral("IDENTRSAIDOP"))->index();
                for (int r = 0; r < tipo->recordCount(); ++r)
                    QCOMPARE(tipo->valueAt(r, f).toString(), dir);
            }
        };

        QVERIFY(EditorFixture::select(ed, node));
        QCOMPARE(sent, calls);
        checkEntry(direction, false);
        if (QTest::currentTestFailed())
            return;

        // Another page unbinds the caption; coming back binds it again without a call.
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        QCOMPARE(ed->dbtDescricao->dataField(), QString());
        clearCalls();
        QVERIFY(EditorFixture::select(ed, again));
        QCOMPARE(sent, QStringList());
        checkEntry(directionAgain, true);
    }

    // Reload: what Verificar fetches on each page and tab, in order, with the
    // codes on screen as they stand (an empty code is sent empty).
    void reload_data()
    {
        // The first three columns go straight to showPage: an empty node stays on the opening
        // page, an empty tab leaves the tabs alone, and an empty code types nothing.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("calls");

        const QString in = QStringLiteral("Documentos Fiscais de Entrada/");
        QTest::newRow("Abertura: nothing") << "" << "" << "" << QStringList{};
        QTest::newRow("Cliente") << in + "Cliente" << "" << "" << QStringList{"GetCliente"};
        QTest::newRow("Filial") << in + "Filial" << "" << "" << QStringList{"GetFilialCtbl"};
        QTest::newRow("Fornecedor") << in + "Fornecedor" << "" << "" << QStringList{"GetFornecedor"};
        QTest::newRow("Encargo") << in + "Encargo" << "" << "" << QStringList{"GetEncargo"};
        QTest::newRow("Tipo de Operação, first tab") << in + "Tipo de Operação" << "" << "" << QStringList{"GetTipoOper"};
        QTest::newRow("Tipo de Retirada") << "Retirada de Estoque/Tipo de Retirada" << "" << "" << QStringList{"GetTipoReti"};
        QTest::newRow("Estoque") << "Retirada de Estoque/Estoque" << "" << "" << QStringList{"GetParamEstoque"};
        QTest::newRow("Padrão, general tab") << in + "Padrão" << "tshPadraoGer" << "" << QStringList{"GetParamCtbl"};
        // An empty code is no reason to skip the call: the row expects one request with an empty
        // text argument, which described() writes as a pair of quotes.
        QTest::newRow("Padrão, company tab, no code")
            << in + "Padrão" << "tshPadrEmpr" << "" << QStringList{"GetParamEmpresa(\"\")"};
        QTest::newRow("Padrão, company tab, code typed")
            << in + "Padrão" << "tshPadrEmpr" << "02" << QStringList{"GetParamEmpresa(\"02\")"};
        QTest::newRow("Padrão, branch tab, no code")
            << in + "Padrão" << "tshFilial" << "" << QStringList{"GetParamFilial(\"\")"};
        QTest::newRow("Padrão, branch tab, code typed")
            << in + "Padrão" << "tshFilial" << "0003" << QStringList{"GetParamFilial(\"0003\")"};
        QTest::newRow("Integração Contábil: groups before the global row")
            << "Integração Contábil" << "" << "" << QStringList{"GetGrupOper", "GetParamCtbl"};
        QTest::newRow("Tipo de Conta a Receber")
            << "Lançamento Contas a Receber/Tipo de Conta a Receber" << "" << "" << QStringList{"GetTpContRec"};
        QTest::newRow("Tipo de Ajuste de Conta a Pagar")
            << "Lançamento Contas a Pagar/Tipo de Ajuste de Conta a Pagar" << "" << "" << QStringList{"GetTpAjustContPag"};
        QTest::newRow("Tipo de Ajuste de Conta a Receber")
            << "Lançamento Contas a Receber/Tipo de Ajuste de Conta a Receber" << "" << ""
            << QStringList{"GetTpAjustContRec"};
        QTest::newRow("Conta Corrente") << "Transferência entre Conta Correntes/Conta Corrente" << "" << ""
                                        << QStringList{"GetContCorrent"};
        QTest::newRow("Tipo de Crédito Bancário")
            << "Lançamento em Conta Corrente/Tipo de Crédito Bancário" << "" << "" << QStringList{"GetTpCredBanc"};
        QTest::newRow("Tipo de Débito Bancário")
            << "Lançamento em Conta Corrente/Tipo de Débito Bancário" << "" << "" << QStringList{"GetTpDebBanc"};
        QTest::newRow("Tipo de Baixa a Pagar")
            << "Baixa(Pagamento)/Tipo de Baixa a Pagar" << "" << "" << QStringList{"GetTipoBaixaPag"};
        QTest::newRow("Tipo de Baixa a Receber")
            << "Baixa (Recebimento)/Tipo de Baixa a Receber" << "" << "" << QStringList{"GetTipoBaixaRec"};
    }
    void reload()
    {
        QFETCH(QString, node);
        QFETCH(QString, tab);
        QFETCH(QString, code);
        QFETCH(QStringList, calls);
        QVERIFY(showPage(node, tab, code));
        // Confirms that the edit holds what the row says before the reload reads it, also when
        // nothing was typed and it must be empty. A code changed on leaving the field would
        // otherwise look like a fault of Verificar.
        if (const char *edit = keyCodeOf(tab))
            QCOMPARE(qobject_cast<QLineEdit *>(ed->control(QLatin1String(edit)))->text(), code);
        // Choosing the node, switching the tab and leaving the code edit may each have fetched
        // something. Clearing here leaves only what Verificar sends.
        clearCalls();
        QVERIFY(kit::guard([&] { ed->sbtVerificarClick(); }));
        QCOMPARE(sent, calls);
        QCOMPARE(fx->dialogs->messages(), QStringList());
    }

    // Alterar: the dataset put into edit, the control focused and the grid
    // column selected; the tree is locked while it edits.
    void alterar_data()
    {
        // The company and branch rows carry a code because those tabs edit the row that belongs to
        // it. Rows with a column also name the grid to be focused, and the test depends on that,
        // since it reads the column from that grid.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("focus");  // "" no focus asked for
        QTest::addColumn<QString>("column"); // field of the selected column

        const QString in = QStringLiteral("Documentos Fiscais de Entrada/");
        QTest::newRow("Fornecedor") << in + "Fornecedor" << "" << "" << "cdsFornecedor" << "dbgFornecedor" << "CDCONTCTBL";
        QTest::newRow("Cliente") << in + "Cliente" << "" << "" << "cdsCliente" << "dbgCliente" << "CDCONTCTBL";
        QTest::newRow("Filial") << in + "Filial" << "" << "" << "cdsFilialCtbl" << "dbgFilial" << "CDCONTCTBL";
        QTest::newRow("Padrão, general tab") << in + "Padrão" << "tshPadraoGer" << "" << "cdsParamCtbl" << "" << "";
        QTest::newRow("Padrão, company tab") << in + "Padrão" << "tshPadrEmpr" << "01" << "cdsParamEmpresa" << "" << "";
        QTest::newRow("Padrão, branch tab") << in + "Padrão" << "tshFilial" << "0001" << "cdsParamFilial" << "" << "";
        QTest::newRow("Integração Contábil") << "Integração Contábil" << "" << "" << "cdsParamCtbl" << "" << "";
        QTest::newRow("Encargo") << in + "Encargo" << "" << "" << "cdsEncargo" << "" << "";
        QTest::newRow("Tipo de Operação, first tab") << in + "Tipo de Operação" << "" << "" << "cdsTipoOper" << "" << "";
        QTest::newRow("Tipo de Conta a Receber")
            << "Lançamento Contas a Receber/Tipo de Conta a Receber" << "" << "" << "cdsTpContRec" << "" << "";
        QTest::newRow("Tipo de Baixa a Pagar") << "Baixa(Pagamento)/Tipo de Baixa a Pagar" << "" << ""
                                               << "cdsTipoBaixaPag" << "" << "";
    }
    void alterar()
    {
        QFETCH(QString, node);
        QFETCH(QString, tab);
        QFETCH(QString, code);
        QFETCH(QString, dataset);
        QFETCH(QString, focus);
        QFETCH(QString, column);
        QVERIFY(showPage(node, tab, code));
        kit::ClientDataSet *ds = ed->cds(dataset);
        auto *grid = focus.isEmpty() ? nullptr : ed->findChild<kit::TNewDBGrid *>(focus);
        // The grid is first moved to column 0, so that the column expected after Alterar has to be
        // chosen by the command and is not simply the one already selected.
        if (grid)
            grid->setSelectedIndex(0); // another column first
        QVERIFY(ed->sbtAlterar->isEnabled());
        // A real click and not a call of the handler: a disabled button ignores click(), so this
        // also proves that the command can be reached as a user would reach it.
        ed->sbtAlterar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(ds->editing());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        QVERIFY(ed->sbtConfirmar->isEnabled() && ed->sbtCancelar->isEnabled() && !ed->sbtAlterar->isEnabled());
        // Alterar may put only the page's own dataset in edit. Another one left editing would be
        // saved or cancelled later without the user having touched it.
        for (const QString &other : ed->datasetNames())
            if (other != dataset)
                QVERIFY2(!ed->cds(other)->editing(), qPrintable(other));
        if (!focus.isEmpty()) {
            // The lookup above gives nullptr for a misspelled grid name without complaint, so it
            // is checked here before the focus and the column are read from it.
            QVERIFY2(grid, qPrintable(focus));
            QVERIFY(within(QApplication::focusWidget(), grid));
        }
        if (!column.isEmpty()) {
            QVERIFY(grid->selectedField());
            QCOMPARE(grid->selectedField()->fieldName(), column);
        }
    }

    // Cancelar: "Canc" answered No keeps every edit; Yes cancels what the
    // shown page and every page cancel, and leaves the rest editing.
    void cancelar_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("edits");  // put into edit, in order
        QTest::addColumn<QStringList>("kept");   // still editing after Yes
        QTest::addColumn<QStringList>("calls");  // after Yes

        const QString in = QStringLiteral("Documentos Fiscais de Entrada/");
        QTest::newRow("Fornecedor, and the global row on every page")
            << in + "Fornecedor" << "" << "" << QStringList{"cdsFornecedor", "cdsParamCtbl"} << QStringList{} << QStringList{};
        QTest::newRow("Cliente keeps another page's edit")
            << in + "Cliente" << "" << "" << QStringList{"cdsCliente", "cdsFornecedor"} << QStringList{"cdsFornecedor"}
            << QStringList{};
        QTest::newRow("Filial") << in + "Filial" << "" << "" << QStringList{"cdsFilialCtbl"} << QStringList{}
                                << QStringList{};
        QTest::newRow("Padrão, general tab") << in + "Padrão" << "tshPadraoGer" << "" << QStringList{"cdsParamCtbl"}
                                             << QStringList{} << QStringList{};
        QTest::newRow("Padrão, branch tab") << in + "Padrão" << "tshFilial" << "0001" << QStringList{"cdsParamFilial"}
                                            << QStringList{} << QStringList{};
        QTest::newRow("Integração Contábil: then the reload")
            << "Integração Contábil" << "" << "" << QStringList{"cdsParamCtbl", "cdsGrupOper"} << QStringList{}
            << QStringList{"GetGrupOper", "GetParamCtbl"};
        QTest::newRow("Tipo de Operação: products per type first")
            << in + "Tipo de Operação" << "" << "" << QStringList{"cdsCtbPrdTpOper", "cdsTipoOper"}
            << QStringList{"cdsTipoOper"} << QStringList{};
        QTest::newRow("Tipo de Operação: the type alone")
            << in + "Tipo de Operação" << "" << "" << QStringList{"cdsTipoOper"} << QStringList{} << QStringList{};
        QTest::newRow("Tipo de Conta a Receber")
            << "Lançamento Contas a Receber/Tipo de Conta a Receber" << "" << "" << QStringList{"cdsTpContRec"}
            << QStringList{} << QStringList{};
    }
    void cancelar()
    {
        QFETCH(QString, node);
        QFETCH(QString, tab);
        QFETCH(QString, code);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, calls);
        QVERIFY(showPage(node, tab, code));
        for (const QString &name : edits) {
            kit::ClientDataSet *ds = ed->cds(name);
            if (!ds->active()) {
                // Products of the exit type "01", as their tab would fetch
                // them; any other list whole.
                const QVariantList args = name == QLatin1String("cdsCtbPrdTpOper")
                                              ? QVariantList{QStringLiteral("S"), QStringLiteral("01"), ed->productLevels()}
                                              : QVariantList{};
                QVERIFY(kit::guard([&] { ed->loadDataset(ds, args); }));
            }
            ds->edit();
            QVERIFY2(ds->editing(), qPrintable(name));
        }
        fx->dialogs->clear();
        fx->dialogs->answer(kit::mbNo);
        ed->sbtCancelar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{QStringLiteral("Deseja cancelar as alterações?")});
        for (const QString &name : edits)
            QVERIFY2(ed->cds(name)->editing(), qPrintable(name));

        clearCalls();
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        for (const QString &name : edits)
            QVERIFY2(ed->cds(name)->editing() == kept.contains(name), qPrintable(name));
        QCOMPARE(fx->calls, calls);
        QCOMPARE(ed->treetipoMovi->isEnabled(), kept.isEmpty());
    }

    // Saving: a post sends the delta to its Set method and refreshes the
    // cache the method names; nothing changed sends nothing; a refused save
    // shows the server's text and keeps (A) or discards (B, C) the changes.
    void persistence_data()
    {
        // Each row gives the change and the operator first, then the writes, the caches refreshed
        // and whether the change is still pending. A refused row still lists its write, because
        // the call is sent and it is the server that turns it down, but it lists no refreshed
        // cache.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("field"); // "" nothing changed
        QTest::addColumn<QStringList>("values"); // the first that differs from the row's is typed
        QTest::addColumn<bool>("refused"); // saved by an operator without the right
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QStringList>("refreshed");
        QTest::addColumn<bool>("keepsChanges");

        const QString in = QStringLiteral("Documentos Fiscais de Entrada/");
        // Two accounts, so that there is one to type whatever the row holds. If an earlier row
        // stored 111010002, the next one types 111010001; typing the same value again would be no
        // change and nothing would be sent.
        const QStringList accounts{"111010002", "111010001"};
        QTest::newRow("Fornecedor, nothing changed")
            << in + "Fornecedor" << "" << "" << "cdsFornecedor" << "" << QStringList{} << false << QStringList{}
            << QStringList{} << false;
        QTest::newRow("Fornecedor saved, FORNECEDOR refreshed")
            << in + "Fornecedor" << "" << "" << "cdsFornecedor" << "CDCONTCTBL" << accounts << false
            << QStringList{"SetFornecedor"} << QStringList{"FORNECEDOR"} << false;
        QTest::newRow("Cliente saved, CLIENTE refreshed")
            << in + "Cliente" << "" << "" << "cdsCliente" << "CDCONTCTBL" << accounts << false
            << QStringList{"SetCliente"} << QStringList{"CLIENTE"} << false;
        QTest::newRow("Filial saved, FILIAL refreshed")
            << in + "Filial" << "" << "" << "cdsFilialCtbl" << "CDCONTCTBL" << accounts << false
            << QStringList{"SetFilialCtbl"} << QStringList{"FILIAL"} << false;
        QTest::newRow("Tipo de Conta a Receber saved, no cache")
            << "Lançamento Contas a Receber/Tipo de Conta a Receber" << "" << "" << "cdsTpContRec" << "CDCONTCTBL"
            << accounts << false << QStringList{"SetTpContRec"} << QStringList{} << false;
        QTest::newRow("Tipo de Ajuste de Conta a Receber saved, TIPOAJRECEBER refreshed")
            << "Lançamento Contas a Receber/Tipo de Ajuste de Conta a Receber" << "" << "" << "cdsTpAjustContRec"
            << "CDCONTCTBL" << accounts << false << QStringList{"SetTpAjustContRec"} << QStringList{"TIPOAJRECEBER"}
            << false;
        QTest::newRow("Padrão, branch row saved, no cache")
            << in + "Padrão" << "tshFilial" << "0002" << "cdsParamFilial" << "CDCONFORNFI" << accounts << false
            << QStringList{"SetParamFilial"} << QStringList{} << false;
        QTest::newRow("operator groups saved, AUTGRUPOP refreshed")
            << "Integração Contábil" << "" << "" << "cdsGrupOper" << "IDALTERAINTCTB" << QStringList{"S", "N"} << false
            << QStringList{"SetGrupOper"}
            << QStringList{"AUTGRUPOP"} << false;
        QTest::newRow("refused A: Fornecedor keeps its changes")
            << in + "Fornecedor" << "" << "" << "cdsFornecedor" << "CDCONTCTBL" << accounts << true
            << QStringList{"SetFornecedor"} << QStringList{} << true;
        QTest::newRow("refused A: global row keeps its changes")
            << "Integração Contábil" << "" << "" << "cdsParamCtbl" << "CDREFLOTECTBL" << QStringList{"LOTE-9", "LOTE-8"}
            << true << QStringList{"SetParamCtbl"} << QStringList{} << true;
        QTest::newRow("refused B: branch row discarded")
            << in + "Padrão" << "tshFilial" << "0002" << "cdsParamFilial" << "CDCONFORNFI" << accounts << true
            << QStringList{"SetParamFilial"} << QStringList{} << false;
        QTest::newRow("refused C: operator groups discarded")
            << "Integração Contábil" << "" << "" << "cdsGrupOper" << "IDALTERAINTCTB" << QStringList{"S", "N"} << true
            << QStringList{"SetGrupOper"} << QStringList{}
            << false;
    }
    void persistence()
    {
        QFETCH(QString, node);
        QFETCH(QString, tab);
        QFETCH(QString, code);
        QFETCH(QString, dataset);
        QFETCH(QString, field);
        QFETCH(QStringList, values);
        QFETCH(bool, refused);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, refreshed);
        QFETCH(bool, keepsChanges);
        if (refused) {
            QVERIFY(reopenAs(kNoRightLogin, kNoRightPassword));
            // init activated the window of the editor that reopenAs has just closed. The new
            // window has to become active as well, or the focus and the typed code in showPage may
            // not work.
            QWidget *window = ed->window();
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
        }
        QVERIFY(showPage(node, tab, code));
        kit::ClientDataSet *ds = ed->cds(dataset);
        QVERIFY(ds->active());
        const bool groups = dataset == QLatin1String("cdsGrupOper");
        // A click on a group's mark presses Alterar and toggles the mark.
        ed->sbtAlterar->click();
        // For the groups the record is chosen after Alterar, and moving to the last one can end
        // the edit, so edit() is called again there.
        if (groups) {
            ds->last(); // the last group; the one without the right stays as it is
            ds->edit();
        }
        QVERIFY(ds->editing());
        // Kept because the reload at the end fetches the rows anew, and the value must be read
        // from this same row and not from the first one.
        const int row = ds->recNo();
        QString typed;
        if (!field.isEmpty()) {
            const QString before = ds->fieldByName(field)->asString();
            // The typed value has to differ from the one before. The last check of this test takes
            // "equal to typed" as proof of a save, which would be worthless if the row already
            // held that value.
            typed = values.value(0) == before ? values.value(1) : values.value(0);
            ds->fieldByName(field)->setAsString(typed);
        }
        if (groups)
            ds->post(); // the group list keeps its posts until Confirmar
        // All three logs are cleared directly before the click, so the writes, refreshed caches
        // and messages compared below come from this one confirmation.
        clearCalls();
        fx->sh->localCache().clearLog();
        fx->dialogs->clear();
        ed->sbtConfirmar->click();

        QCOMPARE(sentMatching(QStringLiteral("Set")), writes);
        QCOMPARE(fx->sh->localCache().refreshLog(), refreshed);
        QCOMPARE(fx->dialogs->messages(), refused ? QStringList{kNoRight} : QStringList{});
        QCOMPARE(fx->dialogs->waitDepth(), 0);
        // The edit has ended even after a refusal. A kept change is therefore not an open edit but
        // a posted change still waiting in the dataset, which the next line counts.
        QVERIFY(!ds->editing());
        QCOMPARE(ds->changeCount() > 0, keepsChanges);
        if (keepsChanges)
            QCOMPARE(ds->fieldByName(field)->asString(), typed);
        // Without a typed value there is nothing to look for on the server, and an empty field
        // name must not reach fieldByName below.
        if (field.isEmpty())
            return;

        // What the server holds now: the typed value only when it was saved.
        QVERIFY(kit::guard([&] { ed->sbtVerificarClick(); }));
        // After a reload nothing is pending, also in the refused rows that had kept their changes:
        // the fetched data replaces them, so the value read next is the server's own.
        QCOMPARE(ds->changeCount(), 0);
        ds->setRecNo(row);
        // Saved rows must show the typed value and refused ones must not, both in a single
        // comparison: for a refused save the left side is false and so is !refused.
        QCOMPARE(ds->fieldByName(field)->asString() == typed, !refused);
    }

    // A save the server refuses keeps the typed change (policy A): it stays
    // confirmable, the tree locked and no reload (leaving the tree included)
    // can drop it; Cancelar answered Yes does.
    void refusedSaveStaysConfirmable()
    {
        QVERIFY(reopenAs(kNoRightLogin, kNoRightPassword));
        QWidget *window = ed->window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(showPage(QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsFornecedor"));
        ed->sbtAlterar->click();
        const QString typed = ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString() == QLatin1String("111010001")
            ? QStringLiteral("111010002")
            : QStringLiteral("111010001");
        ds->fieldByName(QStringLiteral("CDCONTCTBL"))->setAsString(typed);
        fx->dialogs->clear();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNoRight});
        QVERIFY(!ds->editing());
        QCOMPARE(ds->changeCount(), 1);

        QVERIFY(ed->sbtConfirmar->isEnabled() && ed->sbtCancelar->isEnabled());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        QVERIFY(!ed->sbtVerificar->isEnabled() && !ed->sbtProcurar->isEnabled() && !ed->sbtAlterar->isEnabled());
        clearCalls();
        ed->treetipoMoviExit();
        ed->sbtVerificar->click();
        QCOMPARE(fx->calls, QStringList());
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString(), typed);

        // Confirmar sends the kept change again.
        fx->dialogs->clear();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->calls, QStringList{"SetFornecedor"});
        QCOMPARE(fx->dialogs->messages(), QStringList{kNoRight});
        QCOMPARE(ds->changeCount(), 1);

        fx->dialogs->clear();
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{QStringLiteral("Deseja cancelar as alterações?")});
        QCOMPARE(ds->changeCount(), 0);
        QVERIFY(ed->treetipoMovi->isEnabled() && ed->sbtVerificar->isEnabled());
        QVERIFY(!ed->sbtConfirmar->isEnabled());
    }

    // Every name a page's rule uses is checked when the editor is built: a
    // mistyped dataset, field, tab or control is reported, each by where the
    // rule uses it (the editor's own pages report nothing, or it would not start).
    void rulesNamingWhatIsMissingAreReported()
    {
        // Goes through the page list and skips the captions for which the editor returns no page.
        // Each real page must report nothing, which also shows that the seven lines expected below
        // come from the test page alone.
        for (const ger02900::PageDef &d : ger02900::notebookPages())
            if (ger02900::EditorPage *pg = ed->page(d.caption))
                QCOMPARE(ger02900::checkRules(*pg, *ed), QStringList());
        MistypedPage page(*ed);
        // declare() comes before checkRules, so the page has its rules when they are read. The
        // page is a local object that is never shown, and it ends with the test.
        page.declare();
        // The order is part of the check: the entry rules first, then for the tab its own name,
        // Alterar, Verificar and Procurar. Each line names the place of the rule and the wrong
        // name, so a mistake can be found from the text alone.
        QCOMPARE(ger02900::checkRules(page, *ed),
                 (QStringList{"Página de teste, entrada: conjunto de dados cdsFornecedr inexistente",
                              "Página de teste, entrada: campo NMRAZSOCFORN de cdsCliente inexistente",
                              "Página de teste, tshNenhuma: aba tshNenhuma inexistente",
                              "Página de teste, tshNenhuma (Alterar): controle dbgFornecdor inexistente",
                              "Página de teste, tshNenhuma (Alterar): campo CDCONTA de cdsFornecedor inexistente",
                              "Página de teste, tshNenhuma (Verificar): controle medCdFilal inexistente",
                              "Página de teste, tshNenhuma (Procurar): conjunto de dados cdsNenhum inexistente"}));
    }

    // A read that gives its method other arguments than the catalogue says
    // is caught when the editor is built, not when the server refuses it.
    void readsWithTheWrongArgumentsAreReported()
    {
        MisreadPage page(*ed);
        page.declare();
        QCOMPARE(ger02900::checkRules(page, *ed),
                 (QStringList{"Página de teste, entrada: cdsProduto lê GetProduto com 1 argumento(s), não 0",
                              "Página de teste, demais abas (Verificar): cdsFornecedor lê GetFornecedor com 0 argumento(s), não 1",
                              "Página de teste, demais abas (Verificar): campo de edição dbgFornecedor inexistente"}));
    }

    // A page shown again without a load ends with the commands of its own
    // state, whatever the page before left (the company tab's code wait, the
    // branch tab's empty code); leaving the tree then reloads it.
    void reenteredPageHasItsCommands_data()
    {
        // The tabs are clicked in the order given, and the last one has to be a tab that waits for
        // a code, because the test expects Verificar to be disabled when it leaves "Padrão".
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("tabs"); // tabs of "Padrão" clicked in between
        QTest::addColumn<QString>("reload");
        const QString in = QStringLiteral("Documentos Fiscais de Entrada/");
        QTest::newRow("Fornecedor after the company tab") << in + "Fornecedor" << QStringList{"tshPadrEmpr"}
                                                          << "GetFornecedor";
        QTest::newRow("Cliente after the branch tab twice")
            << in + "Cliente" << QStringList{"tshFilial", "tshPadraoGer", "tshFilial"} << "GetCliente";
    }
    void reenteredPageHasItsCommands()
    {
        QFETCH(QString, node);
        QFETCH(QStringList, tabs);
        QFETCH(QString, reload);
        // The first visit loads the page, so that the second one below comes without a load and
        // the commands cannot be set by one.
        QVERIFY(EditorFixture::select(ed, node));
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Padrão")));
        for (const QString &tab : tabs) {
            padraoTabs()->setCurrentWidget(padraoTabs()->page(tab)); // as a click on the tab
            QApplication::processEvents();
        }
        // Makes sure that the page before really left the commands disabled; otherwise finding
        // them enabled afterwards would prove nothing.
        QVERIFY(!ed->sbtVerificar->isEnabled()); // waiting for a code
        QVERIFY(EditorFixture::select(ed, node));
        // Buttons and menu entries share no nearer base than QObject, so the state is read through
        // the "enabled" property, which lets one loop check both kinds.
        for (QObject *command : {static_cast<QObject *>(ed->sbtAlterar), static_cast<QObject *>(ed->mnuAlterar),
                                 static_cast<QObject *>(ed->sbtVerificar), static_cast<QObject *>(ed->mnuVerificar)})
            QVERIFY2(command->property("enabled").toBool(), qPrintable(command->objectName()));
        QVERIFY(!ed->sbtConfirmar->isEnabled());
        clearCalls();
        ed->sbtConfirmar->parentWidget()->setFocus(); // leaves the tree
        QApplication::processEvents();
        // Exactly one call: the page shown is reloaded once, and nothing of "Padrão", which was
        // visited in between, is fetched.
        QCOMPARE(fx->calls, QStringList{reload});
    }

    // A reload tells the data source of the dataset it replaces, so the
    // commands follow it even when it stays in browse state.
    void reloadSetsTheCommands()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        // Switches the commands off by hand, so that finding them enabled later can only come from
        // the reload. The handler is then called directly, because a click on the disabled button
        // would do nothing.
        ed->Habilit(false);
        QVERIFY(!ed->sbtAlterar->isEnabled() && !ed->sbtVerificar->isEnabled());
        QVERIFY(kit::guard([&] { ed->sbtVerificarClick(); }));
        QVERIFY(ed->sbtAlterar->isEnabled() && ed->mnuAlterar->isEnabled());
        QVERIFY(ed->sbtVerificar->isEnabled() && ed->sbtProcurar->isEnabled());
    }

    // Closing the editor, or the main window, while a record is edited asks
    // first: Cancelar keeps the edit and the windows, Não discards it, Sim
    // confirms it; either of the last two closes the editor.
    void closingWhileEditing_data()
    {
        // Only Sim stores the text, and both Não and Sim close the editor. The second row closes
        // the main window instead and expects both windows to stay open after Cancelar.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("mainWindow"); // Sistema > Sair rather than the editor's own window
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Cancelar keeps the edit") << int(kit::mbCancel) << false << false << false;
        QTest::newRow("Sair, Cancelar keeps the edit and the main window") << int(kit::mbCancel) << true << false << false;
        QTest::newRow("Não discards the edit") << int(kit::mbNo) << false << true << false;
        QTest::newRow("Sim confirms the edit") << int(kit::mbYes) << false << true << true;
    }
    void closingWhileEditing()
    {
        QFETCH(int, answer);
        QFETCH(bool, mainWindow);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        ed->sbtAlterarClick();
        // The row's name is cut so that the whole has 20 characters: "LOTE-" leaves 15, so the
        // first row types "LOTE-Cancelar keeps ". The four texts stay different, so a text stored
        // by one row cannot be taken for another row's.
        const QString typed = QStringLiteral("LOTE-%1").arg(QTest::currentDataTag()).left(20);
        ed->cdsParamCtbl->fieldByName(QStringLiteral("CDREFLOTECTBL"))->setAsString(typed);
        fx->dialogs->clear();
        // Set before closing, because the question is asked while close() runs and the test could
        // not answer it afterwards.
        fx->dialogs->answer(answer);
        if (mainWindow)
            fx->sh->mainWindow()->close();
        else
            ed->parentWidget()->close();
        QApplication::processEvents();
        QCOMPARE(fx->dialogs->messages(),
                 QStringList{QStringLiteral("Há alterações não confirmadas. Deseja confirmá-las antes de fechar?")});
        QCOMPARE(ger02900::editorInstance() == nullptr, closes);
        // Only here may ed be used again; when the editor has closed, the pointer can refer to a
        // window that no longer exists, so the closed cases are judged by the stored value alone.
        if (!closes) {
            QVERIFY(ed->cdsParamCtbl->editing());
            QCOMPARE(ed->cdsParamCtbl->fieldByName(QStringLiteral("CDREFLOTECTBL"))->asString(), typed);
            QVERIFY(fx->sh->mainWindow()->isVisible());
        }
        // Equal to the typed text only for Sim. For Cancelar and Não the table must not hold it,
        // which also shows that a kept edit was not saved on the way.
        QCOMPARE(fx->stored(QStringLiteral("SELECT CDREFLOTECTBL FROM PARAMCTBL")).toString() == typed, saved);
    }

    // Procurar: the dataset whose search dialog opens on each page, or none.
    void search_data()
    {
        // There is no column for a code, so the company tab is tested with its code still empty.
        // On "Estoque" the command is enabled although no dialog opens, which is why this row
        // stands beside the pages where nothing can be searched.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("dataset"); // "" nothing searched

        const QString in = QStringLiteral("Documentos Fiscais de Entrada/");
        QTest::newRow("Abertura") << "" << "" << "";
        QTest::newRow("Fornecedor") << in + "Fornecedor" << "" << "cdsFornecedor";
        QTest::newRow("Cliente") << in + "Cliente" << "" << "cdsCliente";
        QTest::newRow("Filial") << in + "Filial" << "" << "cdsFilialCtbl";
        QTest::newRow("Padrão, general tab") << in + "Padrão" << "tshPadraoGer" << "";
        QTest::newRow("Padrão, company tab") << in + "Padrão" << "tshPadrEmpr" << "";
        QTest::newRow("Integração Contábil") << "Integração Contábil" << "" << "";
        QTest::newRow("Estoque: nothing to search") << "Retirada de Estoque/Estoque" << "" << "";
        QTest::newRow("Encargo") << in + "Encargo" << "" << "cdsEncargo";
        QTest::newRow("Tipo de Retirada") << "Retirada de Estoque/Tipo de Retirada" << "" << "cdsTipoReti";
        QTest::newRow("Tipo de Conta a Receber") << "Lançamento Contas a Receber/Tipo de Conta a Receber" << ""
                                                 << "cdsTpContRec";
        QTest::newRow("Conta Corrente") << "Lançamento em Conta Corrente/Conta Corrente" << "" << "cdsContCorrent";
        QTest::newRow("Tipo de Baixa a Pagar") << "Baixa(Pagamento)/Tipo de Baixa a Pagar" << "" << "cdsTipoBaixaPag";
    }
    void search()
    {
        QFETCH(QString, node);
        QFETCH(QString, tab);
        QFETCH(QString, dataset);
        QVERIFY(showPage(node, tab));
        fx->dialogs->clear();
        // The handler is called directly, since on some of these pages the button is disabled and
        // a click would not reach it. Even then it must end without an error and open nothing.
        QVERIFY(kit::guard([&] { ed->sbtProcurarClick(); }));
        QStringList searched;
        // The recorded event carries the dataset's name as its text. Collecting all of them and
        // comparing the list finds a dialog opened twice as well as one for the wrong dataset.
        for (const auto &e : fx->dialogs->events())
            if (e.kind == QLatin1String("procura"))
                searched << e.text;
        QCOMPARE(searched, dataset.isEmpty() ? QStringList{} : QStringList{dataset});
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestFrame)
#include "tst_frame_editor.moc"

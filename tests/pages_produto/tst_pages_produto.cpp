// The page "Produto" and the automatic registration dialog as an accountant
// meets them, against a real server and its demo database: accounts typed in
// either grid are checked when the column is left and, for the column under
// the cursor, before the post; the history is padded and described; searches
// start the edit; nothing is deleted or inserted; the per-branch tab follows
// the branch typed (or the branch the shell is bound to); the dialog sends
// exactly the calls its two modes need, asks before clearing, and the editor
// shows the branch's rows again afterwards.

#include "support/editorfixture.h"
#include "support/gridtyping.h"

#include "Cli_ger02901/Cli_ger02901.h"

#include "kit/btnpesquisa.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"
#include "kit/shell.h"

#include <QComboBox>
#include <QRadioButton>

namespace {

const QString kContaCad = QStringLiteral("Conta contábil não cadastrada.");
const QString kHistNaoCad = QStringLiteral("Histórico padrão não cadastrado.");
const QString kFilialInv = QStringLiteral("Filial deve ser informada.");
const QString kFilialInf = QStringLiteral("Filial não cadastrada.");
const QString kProdutoEmp = QStringLiteral("Não há produto cadastrado para a filial informada.");
const QString kSucesso = QStringLiteral("Cadastramento automático feito com sucesso.");
const QString kApagar = QStringLiteral("Apagar todas as contas cadastradas para o intervalo de produtos informados?");
const QString kLimpar = QStringLiteral(
    "Atenção! Todos os campos marcados para alteração e que estão vazios terão suas parametrizações apagadas nas "
    "filiais de destino! Deseja confirmar?");

// The shell as the fixture made it, bound to one branch.
class BoundShell : public kit::ShellServices {
public:
    BoundShell(kit::ShellServices &s, QString branch) : m_s(s), m_branch(std::move(branch)) {}
    QString webUrl() const override { return m_s.webUrl(); }
    int webPort() const override { return m_s.webPort(); }
    QString dbPict(int type) const override { return m_s.dbPict(type); }
    QString filiProc() const override { return m_branch; }
    bool moduFili() const override { return true; }
    QString operatorLogin() const override { return m_s.operatorLogin(); }
    QString operatorPassword() const override { return m_s.operatorPassword(); }
    QSqlDatabase lookupDatabase() const override { return m_s.lookupDatabase(); }
    QWidget *mainForm() const override { return m_s.mainForm(); }
    QMdiArea *mdiArea() const override { return m_s.mdiArea(); }
    void atualizaLocalCache(const QStringList &tables) override { m_s.atualizaLocalCache(tables); }

private:
    kit::ShellServices &m_s;
    QString m_branch;
};

struct Call {
    QString method;
    QVariantList args;
};

// Texts of a call's arguments (a packet shows as "<packet>").
QStringList texts(const QVariantList &args)
{
    QStringList out;
    for (const QVariant &a : args)
        out << (a.canConvert<QString>() ? a.toString() : QStringLiteral("<packet>"));
    return out;
}

} // namespace

class TestPagesProduto : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;

    template <class T> T *w(const char *name) const { return ed->findChild<T *>(QLatin1String(name)); }
    kit::TNewDBGrid *grid(const QString &name) const { return ed->findChild<kit::TNewDBGrid *>(name); }
    kit::ClientDataSet *dsOf(const kit::TNewDBGrid *g) const { return g->dataSource()->dataSet(); }
    kit::TMaskEdit *branchEdit() const { return w<kit::TMaskEdit>("medCdProdFilial"); }
    kit::TPageControl *tabs() const { return w<kit::TPageControl>("pgcProduto"); }
    int count(const QString &method) const { return int(fx->calls.count(method)); }
    // Calls of method with these arguments, since the calls were last cleared.
    int count(const QString &method, const QStringList &args) const
    {
        return int(m_calls.count(QStringList{method} + args));
    }
    QList<QStringList> m_calls; // every call of any connection: method, then its arguments

    void openProduto()
    {
        ed = fx->openActive();
        QVERIFY(ed);
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Produto")));
        QVERIFY(dsOf(grid("dbgProduto"))->active());
        // Leaving the tree reloads the page: done now, so that it does not
        // move the cursor later.
        grid("dbgProduto")->setFocus();
        QApplication::processEvents();
        fx->dialogs->clear();
        clearCalls();
    }
    void clearCalls()
    {
        fx->calls.clear();
        m_calls.clear();
    }
    // The per-branch tab shown as a click on it would; the branch typed into
    // its code and the grid entered (blank: only the grid entered).
    void showBranch(const QString &typed)
    {
        tabs()->setCurrentWidget(tabs()->page(QStringLiteral("tshProdFili")));
        QApplication::processEvents();
        kit::TMaskEdit *code = branchEdit();
        code->setFocus();
        code->selectAll();
        QTest::keyClick(code, Qt::Key_Delete);
        code->home(false);
        QTest::keyClicks(code, typed);
        grid(QStringLiteral("dbgProdFili"))->setFocus();
        QApplication::processEvents();
    }
    void leaveColumn() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    QString stored(const QString &sql, const QVariantList &binds) { return fx->stored(sql, binds).toString(); }
    QString prodFiliAccount(const QString &branch, const QString &product, const QString &column)
    {
        return stored(QStringLiteral("SELECT COALESCE(F.%1, '') FROM PRODFILI F JOIN PRODUTO P ON P.CDPRODUTO = F.CDPRODUTO"
                                     " WHERE F.CDFILIAL = ? AND P.CDARVPROD = ?").arg(column),
                      {branch, product});
    }
    // Moves the grid's cursor to the row of a product tree code.
    static bool toProduct(kit::ClientDataSet *ds, const QString &product)
    {
        for (int r = 0; r < ds->recordCount(); ++r)
            if (ds->valueAt(r, ds->fieldByName(QStringLiteral("CDARVPROD"))->index()).toString() == product) {
                ds->setRecNo(r);
                return true;
            }
        return false;
    }

    // ---- the dialog ----
    std::unique_ptr<TfrmContaAutomatica> dlg;
    QList<Call> dlgCalls;

    void openDialog(const QString &branch = QStringLiteral("0001"), const QString &name = QStringLiteral("Matriz São Paulo"))
    {
        if (!fx->dialogs)
            fx->dialogs = std::make_unique<kit::ScriptedDialogs>();
        dlgCalls.clear();
        dlg = std::make_unique<TfrmContaAutomatica>(branch, name, fx->sh->mainWindow());
        dlg->netCadAuto->onCall = [this](const QString &m, const QVariantList &a) { dlgCalls << Call{m, a}; };
        dlg->show();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        fx->dialogs->clear();
    }
    // Types into an edit of the dialog as a person would and leaves it with Tab.
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        edit->home(false);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    void range(const QString &first, const QString &last)
    {
        type(dlg->medProdIni, first);
        type(dlg->medProdFin, last);
    }
    QList<QStringList> dlgCallTexts() const
    {
        QList<QStringList> out;
        for (const Call &c : dlgCalls)
            out << (QStringList{c.method} + texts(c.args));
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        kit::TNetConnection::setCallObserver([this](const kit::TNetConnection &, const QString &m, const QVariantList &a) {
            fx->calls << m;
            m_calls << (QStringList{m} + texts(a));
        });
    }
    void cleanup()
    {
        dlg.reset();
        kit::setShell(fx->sh.get());
        // A row a test left edited is given up, so that the editor closes
        // without asking.
        if (ed)
            for (kit::ClientDataSet *ds : ed->findChildren<kit::ClientDataSet *>())
                if (ds->editing())
                    ds->cancel();
        fx->close();
        ed = nullptr;
    }
    void cleanupTestCase() { fx.reset(); }

    // ------------------------------------------------------------ the grids

    // The columns in order with their titles; the history's ellipsis shows
    // always, the accounts' only while the row is edited.
    void columns_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("Produto") << "tshProduto" << "dbgProduto"
            << QStringList{"CDARVPROD", "NMPRODUTO", "CDCTBLENTRPR", "CDCTBLSAIDPR", "CDCTBLPRODPR", "CDCTBLCPROPR",
                           "CDCTBLPRACPR", "CDCTBLAJUSPR", "CDCTBLIMPLPR", "CDHISTPADR", "DSHISTPADR"}
            << QStringList{"Código", "Produto", "Entrada", "Saída", "Custo da Produção", "Contra Prova", "CMV",
                           "Ajuste", "Implantação", "Hist.", "Descrição"};
        QTest::newRow("Produtos por Filial") << "tshProdFili" << "dbgProdFili"
            << QStringList{"CDARVPROD", "NMPRODUTO", "CDCTBLENTRPF", "CDCTBLSAIDPF", "CDCTBLPRODPF", "CDCTBLCPROPF",
                           "CDCTBLPRACPF", "CDCTBLAJUSPF", "CDCTBLIMPLPF"}
            << QStringList{"Código", "Produto", "Entrada", "Saída", "Custo da produção", "Contra Prova", "CMV",
                           "Ajuste", "Implantação"};
    }
    void columns()
    {
        QFETCH(QString, tab);
        QFETCH(QString, gridName);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, titles);
        openProduto();
        if (tab == QLatin1String("tshProdFili"))
            showBranch(QStringLiteral("1"));
        kit::TNewDBGrid *g = grid(gridName);
        QVERIFY(dsOf(g)->active() && !dsOf(g)->isEmpty());
        QStringList shownFields, shownTitles;
        for (int c = 0; c < g->columnCount(); ++c) {
            shownFields << g->column(c).fieldName;
            shownTitles << g->model()->headerData(c, Qt::Horizontal).toString();
        }
        QCOMPARE(shownFields, fields);
        QCOMPARE(shownTitles, titles);
        const auto buttons = [&] {
            QList<bool> b;
            for (int c = 2; c < 9; ++c)
                b << g->columnButton(c);
            return b;
        };
        QCOMPARE(buttons(), QList<bool>(7, false));
        if (fields.contains("CDHISTPADR"))
            QVERIFY(g->columnButton(kit::IndiceCol(g, QStringLiteral("CDHISTPADR"))));
        ed->sbtAlterar->click();
        QVERIFY(dsOf(g)->editing());
        QCOMPARE(buttons(), QList<bool>(7, true));
        if (fields.contains("CDHISTPADR"))
            QVERIFY(g->columnButton(kit::IndiceCol(g, QStringLiteral("CDHISTPADR"))));
    }

    // An account typed in either grid is checked when its column is left:
    // accounts of the last level only; blank is accepted; a refusal keeps the
    // cursor in the column and the row in edit state.
    void accountColumnExit_data()
    {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("produto: last level") << "dbgProduto" << "CDCTBLCPROPR" << "113010001" << "";
        QTest::newRow("produto: upper level") << "dbgProduto" << "CDCTBLCPROPR" << "11301" << kContaCad;
        QTest::newRow("produto: not registered") << "dbgProduto" << "CDCTBLENTRPR" << "999999999" << kContaCad;
        QTest::newRow("produto: blank") << "dbgProduto" << "CDCTBLENTRPR" << "" << "";
        QTest::newRow("filial: last level") << "dbgProdFili" << "CDCTBLCPROPF" << "113010001" << "";
        QTest::newRow("filial: not registered") << "dbgProdFili" << "CDCTBLIMPLPF" << "999999999" << kContaCad;
    }
    void accountColumnExit()
    {
        QFETCH(QString, gridName);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        openProduto();
        if (gridName == QLatin1String("dbgProdFili"))
            showBranch(QStringLiteral("1"));
        kit::TNewDBGrid *g = grid(gridName);
        fx->dialogs->clear();
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(g, kit::IndiceCol(g, field), typed));
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(dsOf(g)->editing());
        QCOMPARE(dsOf(g)->fieldByName(field)->asString(), typed);
        QCOMPARE(g->selectedField()->fieldName() == field, !message.isEmpty());
    }

    // Confirmar without leaving the column checks the account under the
    // cursor; a refused post keeps the row edited and sends nothing. A saved
    // product refreshes the shell's cache of PRODUTO, a saved branch row none.
    void confirmChecksColumnUnderCursor_data()
    {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("cache");
        QTest::newRow("produto: registered") << "dbgProduto" << "CDCTBLCPROPR" << "113010003" << "" << "SetProduto"
                                             << QStringList{"PRODUTO"};
        QTest::newRow("produto: blank") << "dbgProduto" << "CDCTBLAJUSPR" << "" << "" << "SetProduto"
                                        << QStringList{"PRODUTO"};
        QTest::newRow("produto: not registered") << "dbgProduto" << "CDCTBLCPROPR" << "888888888" << kContaCad
                                                 << "SetProduto" << QStringList();
        QTest::newRow("filial: registered") << "dbgProdFili" << "CDCTBLCPROPF" << "113010003" << "" << "SetProdFili"
                                            << QStringList();
        QTest::newRow("filial: not registered") << "dbgProdFili" << "CDCTBLCPROPF" << "888888888" << kContaCad
                                                << "SetProdFili" << QStringList();
    }
    void confirmChecksColumnUnderCursor()
    {
        QFETCH(QString, gridName);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, method);
        QFETCH(QStringList, cache);
        openProduto();
        const bool perBranch = gridName == QLatin1String("dbgProdFili");
        if (perBranch)
            showBranch(QStringLiteral("1"));
        kit::TNewDBGrid *g = grid(gridName);
        QVERIFY(toProduct(dsOf(g), QStringLiteral("0100100001")));
        fx->dialogs->clear();
        clearCalls();
        fx->sh->localCache().clearLog();
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(g, kit::IndiceCol(g, field), typed));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(dsOf(g)->editing(), !message.isEmpty());
        QCOMPARE(count(method), message.isEmpty() ? 1 : 0);
        QCOMPARE(fx->sh->localCache().refreshLog(), cache);
        if (message.isEmpty()) {
            const QString value = perBranch
                ? prodFiliAccount(QStringLiteral("0001"), QStringLiteral("0100100001"), field)
                : stored(QStringLiteral("SELECT COALESCE(%1, '') FROM PRODUTO WHERE CDARVPROD = ?").arg(field),
                         {QStringLiteral("0100100001")});
            QCOMPARE(value, typed);
        } else {
            QVERIFY(g->hasFocus() || g->isAncestorOf(QApplication::focusWidget()));
        }
    }

    // The history: padded to four digits and described when left, its
    // description emptied with it, an unknown code refused; Confirmar stores
    // the padded code.
    void historyColumn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        QTest::newRow("padded and described") << "7" << "0007" << "Ajuste de inventário" << "";
        QTest::newRow("blank empties the description") << "" << "" << "" << "";
        QTest::newRow("not registered") << "9876" << "9876" << "-" << kHistNaoCad;
    }
    void historyColumn()
    {
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QString, description);
        QFETCH(QString, message);
        openProduto();
        kit::TNewDBGrid *g = grid(QStringLiteral("dbgProduto"));
        kit::ClientDataSet *ds = dsOf(g);
        QVERIFY(toProduct(ds, QStringLiteral("0100100002")));
        const QString before = ds->fieldByName(QStringLiteral("DSHISTPADR"))->asString();
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(g, kit::IndiceCol(g, QStringLiteral("CDHISTPADR")), typed));
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), code);
        QCOMPARE(ds->fieldByName(QStringLiteral("DSHISTPADR"))->asString(), message.isEmpty() ? description : before);
        if (!message.isEmpty())
            return;
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(stored(QStringLiteral("SELECT COALESCE(CDHISTPADR, '') FROM PRODUTO WHERE CDARVPROD = ?"),
                        {QStringLiteral("0100100002")}),
                 code);
    }

    // A search chosen on a row in browse state starts editing it: the history
    // brings its description, an account its code.
    void searchStartsEdit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("keyField");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::newRow("history, ellipsis") << "CDHISTPADR" << "CDHISTPADR" << "0003" << "Histórico Padrão"
                                           << "Pagamento de duplicata";
        QTest::newRow("account, double click") << "CDCTBLCPROPR" << "CDCONTCTBL" << "113010001"
                                               << "Conta Contábil|Conta contábil não cadastrada." << "";
    }
    void searchStartsEdit()
    {
        QFETCH(QString, field);
        QFETCH(QString, keyField);
        QFETCH(QString, chosen);
        QFETCH(QString, title);
        QFETCH(QString, description);
        openProduto();
        kit::TNewDBGrid *g = grid(QStringLiteral("dbgProduto"));
        kit::ClientDataSet *ds = dsOf(g);
        QVERIFY(toProduct(ds, QStringLiteral("0200100002")));
        QVERIFY(!ds->editing());
        g->setFocus();
        g->setSelectedIndex(kit::IndiceCol(g, field));
        fx->dialogs->chooseValue(keyField, chosen);
        if (field == QLatin1String("CDHISTPADR"))
            g->editButtonClick();
        else
            g->onDblClick();
        QCOMPARE(fx->dialogs->events().value(0).kind, QStringLiteral("pesquisar"));
        QCOMPARE(fx->dialogs->events().value(0).text, title);
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(field)->asString(), chosen);
        if (!description.isEmpty())
            QCOMPARE(ds->fieldByName(QStringLiteral("DSHISTPADR"))->asString(), description);
    }

    // A branch without rows leaves an empty grid: a double click there opens
    // no search.
    void emptyGridOpensNothing()
    {
        openProduto();
        showBranch(QStringLiteral("2"));
        QCOMPARE(fx->dialogs->messages(), QStringList{kProdutoEmp});
        kit::TNewDBGrid *g = grid(QStringLiteral("dbgProdFili"));
        QVERIFY(dsOf(g)->isEmpty());
        fx->dialogs->clear();
        g->setSelectedIndex(kit::IndiceCol(g, QStringLiteral("CDCTBLENTRPF")));
        g->onDblClick();
        g->editButtonClick();
        QCOMPARE(fx->dialogs->events().size(), 0);
    }

    // Ctrl+Delete removes nothing from either grid, nothing is sent; rows
    // are never inserted here.
    void nothingDeletedOrInserted_data()
    {
        QTest::addColumn<QString>("gridName");
        QTest::newRow("produto") << "dbgProduto";
        QTest::newRow("filial") << "dbgProdFili";
    }
    void nothingDeletedOrInserted()
    {
        QFETCH(QString, gridName);
        openProduto();
        if (gridName == QLatin1String("dbgProdFili"))
            showBranch(QStringLiteral("1"));
        kit::TNewDBGrid *g = grid(gridName);
        kit::ClientDataSet *ds = dsOf(g);
        const int rows = ds->recordCount();
        clearCalls();
        fx->dialogs->clear();
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier);
        ds->last();
        QTest::keyClick(g, Qt::Key_Down);
        QTest::keyClick(g, Qt::Key_Insert);
        QCOMPARE(ds->recordCount(), rows);
        QVERIFY(!ds->editing());
        QCOMPARE(fx->calls, QStringList());
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(fx->stored(QStringLiteral("SELECT COUNT(*) FROM PRODFILI WHERE CDFILIAL = '0001'")).toInt(), 2);
    }

    // Entering the tab "Produto" always reads the products again.
    void produtoTabReloads()
    {
        openProduto();
        tabs()->setCurrentWidget(tabs()->page(QStringLiteral("tshProdFili")));
        tabs()->setCurrentWidget(tabs()->page(QStringLiteral("tshProduto")));
        QCOMPARE(count(QStringLiteral("GetProduto")), 1);
        QCOMPARE(count(QStringLiteral("GetProduto"), {QStringLiteral("3")}), 1);
        QCOMPARE(ed->dbtDescricao->dataField(), QStringLiteral("NMPRODUTO"));
        QCOMPARE(ed->dbnPadrao->dataSource(), grid(QStringLiteral("dbgProduto"))->dataSource());
    }

    // A product row edited when the tab is left stays as typed when the tab
    // is entered again (no reload throws it away) and is saved by Confirmar.
    void produtoTabKeepsEdit()
    {
        openProduto();
        kit::TNewDBGrid *g = grid(QStringLiteral("dbgProduto"));
        kit::ClientDataSet *ds = dsOf(g);
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(g, kit::IndiceCol(g, QStringLiteral("CDCTBLPRODPR")), QStringLiteral("511010003")));
        leaveColumn();
        tabs()->setCurrentWidget(tabs()->page(QStringLiteral("tshProdFili")));
        tabs()->setCurrentWidget(tabs()->page(QStringLiteral("tshProduto")));
        QApplication::processEvents();
        QCOMPARE(count(QStringLiteral("GetProduto")), 0);
        QVERIFY(ds->editing());
        QVERIFY(ed->sbtConfirmar->isEnabled());
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCTBLPRODPR"))->asString(), QStringLiteral("511010003"));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(stored(QStringLiteral("SELECT COALESCE(CDCTBLPRODPR, '') FROM PRODUTO WHERE CDARVPROD = ?"),
                        {ds->fieldByName(QStringLiteral("CDARVPROD"))->asString()}),
                 QStringLiteral("511010003"));
    }

    // ------------------------------------------------------------ per branch

    // The branch typed is padded and checked when left; entering the grid
    // reads its rows, or says why there are none.
    void branchCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rows"); // -1: not read
        QTest::newRow("padded to four") << "1" << "0001" << "Matriz São Paulo" << "" << 2;
        QTest::newRow("another branch") << "10" << "0010" << "Fábrica Joinville" << "" << 1;
        QTest::newRow("not registered") << "99" << "0099" << "" << kFilialInf << -1;
        QTest::newRow("without products") << "2" << "0002" << "Filial Campinas" << kProdutoEmp << 0;
        QTest::newRow("blank") << "" << "" << "" << kFilialInv << -1;
    }
    void branchCode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFETCH(int, rows);
        openProduto();
        showBranch(typed);
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(branchEdit()->text(), shown);
        QCOMPARE(w<QLineEdit>("edtNmProdFilial")->text(), name);
        // (A blank code is read by the reload of leaving the tree, not by the grid.)
        if (!shown.isEmpty())
            QCOMPARE(count(QStringLiteral("GetProdFili"), {shown}), rows < 0 ? 0 : 1);
        kit::ClientDataSet *ds = dsOf(grid(QStringLiteral("dbgProdFili")));
        if (rows >= 0)
            QCOMPARE(ds->recordCount(), rows);
        if (!message.isEmpty())
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(branchEdit()));
        else
            QCOMPARE(ed->dbtDescricao->text(), ds->fieldByName(QStringLiteral("NMPRODUTO"))->asString());
    }

    // The branch's rows are read every time the grid gets the focus; going
    // back to the branch empties the grid.
    void gridEnterReloadsEveryTime()
    {
        openProduto();
        showBranch(QStringLiteral("1"));
        kit::TNewDBGrid *g = grid(QStringLiteral("dbgProdFili"));
        QCOMPARE(count(QStringLiteral("GetProdFili"), {QStringLiteral("0001")}), 1);
        branchEdit()->setFocus();
        QApplication::processEvents();
        QVERIFY(!dsOf(g)->active());
        g->setFocus();
        QApplication::processEvents();
        QCOMPARE(count(QStringLiteral("GetProdFili"), {QStringLiteral("0001")}), 2);
        QCOMPARE(dsOf(g)->recordCount(), 2);
        QCOMPARE(fx->dialogs->messages(), QStringList());
    }

    // While a branch row is edited its branch cannot change; the saved row
    // reaches PRODFILI.
    void branchPanelLockedWhileEditing()
    {
        openProduto();
        showBranch(QStringLiteral("10"));
        kit::TNewDBGrid *g = grid(QStringLiteral("dbgProdFili"));
        QWidget *panel = w<QWidget>("panProdFilial");
        ed->sbtAlterar->click();
        QVERIFY(!panel->isEnabled());
        QVERIFY(typeIntoCell(g, kit::IndiceCol(g, QStringLiteral("CDCTBLCPROPF")), QStringLiteral("511010002")));
        leaveColumn();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(panel->isEnabled());
        QCOMPARE(prodFiliAccount(QStringLiteral("0010"), QStringLiteral("0100100001"), QStringLiteral("CDCTBLCPROPF")),
                 QStringLiteral("511010002"));
    }

    // A shell bound to one branch opens the tab on that branch, which cannot
    // be changed there.
    void boundToBranch()
    {
        openProduto();
        BoundShell bound(*fx->sh, QStringLiteral("0010"));
        kit::setShell(&bound);
        tabs()->setCurrentWidget(tabs()->page(QStringLiteral("tshProdFili")));
        QApplication::processEvents();
        QCOMPARE(branchEdit()->text(), QStringLiteral("0010"));
        QCOMPARE(w<QLineEdit>("edtNmProdFilial")->text(), QStringLiteral("Fábrica Joinville"));
        QVERIFY(!branchEdit()->isEnabled());
        QVERIFY(!w<QWidget>("btnPesqProdFili")->isEnabled());
        QVERIFY(!w<QWidget>("lblProdFili")->isEnabled());
        QVERIFY(count(QStringLiteral("GetProdFili"), {QStringLiteral("0010")}) >= 1);
        QCOMPARE(fx->calls.count(QStringLiteral("GetProdFili")), fx->calls.size());
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(dsOf(grid(QStringLiteral("dbgProdFili")))->recordCount(), 1);
        kit::setShell(fx->sh.get());
    }

    // ------------------------------------------------------------ launching the dialog

    // The command needs a branch on screen; without one no dialog opens.
    void cadAutoNeedsBranch()
    {
        openProduto();
        tabs()->setCurrentWidget(tabs()->page(QStringLiteral("tshProdFili")));
        QApplication::processEvents();
        QVERIFY(ed->btnCadAuto->isEnabled());
        clearCalls();
        ed->btnCadAuto->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kFilialInv});
        QCOMPARE(fx->calls, QStringList());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(branchEdit()));
    }

    // From the editor the dialog takes the branch on screen, writes the range
    // for it and, once closed, the editor shows the branch's rows again.
    void cadAutoFromEditor()
    {
        openProduto();
        showBranch(QStringLiteral("1"));
        kit::ClientDataSet *ds = dsOf(grid(QStringLiteral("dbgProdFili")));
        clearCalls();
        QString origin;
        QMetaObject::invokeMethod(qApp, [&] {
            auto *d = qobject_cast<TfrmContaAutomatica *>(QApplication::activeModalWidget());
            if (!d)
                return;
            d->rbtTipoCadFilial->click();
            origin = d->medOrigFili->text() + QLatin1Char('/') + d->edtNmOrigFili->text();
            d->rbtTipoCadProduto->click();
            d->medProdIni->setText(QStringLiteral("0200100001"));
            d->medProdFin->setText(QStringLiteral("0200100001"));
            d->accounts[3].code->setText(QStringLiteral("113010001"));
            d->sbtConfirma->click();
        }, Qt::QueuedConnection);
        ed->btnCadAuto->click();
        QCOMPARE(origin, QStringLiteral("0001/Matriz São Paulo"));
        QVERIFY(!TfrmContaAutomatica::created());
        QCOMPARE(fx->dialogs->messages(), QStringList{kSucesso});
        QCOMPARE(fx->calls, (QStringList{"UpDateProdFili", "GetProdFili"}));
        QCOMPARE(m_calls.last(), (QStringList{"GetProdFili", "0001"}));
        QCOMPARE(ds->recordCount(), 2);
        QVERIFY(toProduct(ds, QStringLiteral("0200100001")));
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCTBLCPROPF"))->asString(), QStringLiteral("113010001"));
        // The first four accounts were written as typed: three of them blank.
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCTBLENTRPF"))->asString(), QString());
    }

    // The command is offered while a branch row is edited: that row is saved
    // before the dialog opens, so that the reload afterwards loses nothing.
    void cadAutoSavesEditedRowFirst()
    {
        openProduto();
        showBranch(QStringLiteral("10"));
        kit::TNewDBGrid *g = grid(QStringLiteral("dbgProdFili"));
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(g, kit::IndiceCol(g, QStringLiteral("CDCTBLAJUSPF")), QStringLiteral("511010004")));
        QVERIFY(ed->btnCadAuto->isEnabled());
        clearCalls();
        bool opened = false;
        QMetaObject::invokeMethod(qApp, [&] {
            if (auto *d = qobject_cast<TfrmContaAutomatica *>(QApplication::activeModalWidget())) {
                opened = true;
                d->reject();
            }
        }, Qt::QueuedConnection);
        ed->btnCadAuto->click();
        QVERIFY(opened);
        QCOMPARE(fx->calls, (QStringList{"SetProdFili", "GetProdFili"}));
        QCOMPARE(prodFiliAccount(QStringLiteral("0010"), QStringLiteral("0100100001"), QStringLiteral("CDCTBLAJUSPF")),
                 QStringLiteral("511010004"));
        QVERIFY(!dsOf(g)->editing());
    }

    // ------------------------------------------------------------ the dialog

    void numericForm_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("form"); // -1: no number
        QTest::newRow("A01") << "A01" << 1001.0;
        QTest::newRow("B00") << "B00" << 1100.0;
        QTest::newRow("lower-case z") << "z1" << 351.0;
        QTest::newRow("digits") << "0100100001" << 100100001.0;
        QTest::newRow("past the tenth character") << "A123456789999" << 10123456789.0;
        QTest::newRow("no number") << "A0X" << -1.0;
    }
    void numericForm()
    {
        QFETCH(QString, code);
        QFETCH(double, form);
        const std::optional<double> v = TfrmContaAutomatica::numericForm(code);
        QCOMPARE(v.has_value(), form >= 0);
        if (v)
            QCOMPARE(*v, form);
    }

    // The creation state: mode "Produto", branch box and combos disabled,
    // every combo on "Replicar", "Lista" checked; "Filial" takes the
    // editor's branch and enables what it needs.
    void modes()
    {
        openDialog();
        QCOMPARE(dlgCalls.size(), 0);
        QVERIFY(dlg->rbtTipoCadProduto->isChecked());
        QVERIFY(!dlg->gbxFilial->isEnabled());
        QVERIFY(dlg->rbtListaFil->isChecked());
        for (const auto &a : dlg->accounts) {
            QCOMPARE(a.action->currentText(), QStringLiteral("Replicar"));
            QVERIFY(!a.action->isEnabled());
            QVERIFY(a.code->isEnabled());
        }
        dlg->accounts[0].code->setText(QStringLiteral("113010001"));
        dlg->rbtTipoCadFilial->click();
        QVERIFY(dlg->gbxFilial->isEnabled());
        QVERIFY(dlg->btnFilialDestino->isEnabled());
        QCOMPARE(dlg->medOrigFili->text(), QStringLiteral("0001"));
        QCOMPARE(dlg->edtNmOrigFili->text(), QStringLiteral("Matriz São Paulo"));
        for (const auto &a : dlg->accounts) {
            QVERIFY(a.action->isEnabled());
            QVERIFY(!a.code->isEnabled() && !a.button->isEnabled());
            QCOMPARE(a.code->text(), QString());
        }
        dlg->rbtTodasFil->click();
        QVERIFY(!dlg->btnFilialDestino->isEnabled());
        dlg->rbtTipoCadProduto->click();
        QVERIFY(!dlg->gbxFilial->isEnabled());
        QCOMPARE(dlg->medOrigFili->text(), QString());
        QVERIFY(dlg->accounts[6].code->isEnabled());
    }

    // An action back on "Replicar" empties its code and name.
    void replicarEmpties()
    {
        openDialog();
        dlg->rbtTipoCadFilial->click();
        auto &a = dlg->accounts[4];
        a.action->setCurrentIndex(TfrmContaAutomatica::Alterar);
        QVERIFY(a.code->isEnabled() && a.button->isEnabled());
        type(a.code, QStringLiteral("511010001"));
        QVERIFY(!a.name->text().isEmpty());
        a.action->setCurrentIndex(TfrmContaAutomatica::Replicar);
        QCOMPARE(a.code->text(), QString());
        QCOMPARE(a.name->text(), QString());
        QVERIFY(!a.code->isEnabled());
    }

    // Checks on leaving an edit: analytic accounts only, registered products
    // of the last level, registered origins (padded).
    void exitChecks_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("analytic account") << "medCusto" << "511010002" << "" << "";
        QTest::newRow("synthetic account") << "medCusto" << "51101" << "" << kContaCad;
        QTest::newRow("unknown account") << "medEntrada" << "999999999" << "" << kContaCad;
        QTest::newRow("product") << "medProdIni" << "0100200001" << "Tinta Epóxi Cinza 18L" << "";
        QTest::newRow("product of an upper level") << "medProdIni" << "01001" << "" << "Produto não cadastrado.";
        QTest::newRow("origin padded") << "medOrigFili" << "10" << "Fábrica Joinville" << "";
        QTest::newRow("unknown origin") << "medOrigFili" << "77" << "" << kFilialInf;
    }
    void exitChecks()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(QString, message);
        openDialog();
        if (edit == QLatin1String("medOrigFili"))
            dlg->rbtTipoCadFilial->click();
        auto *e = dlg->findChild<kit::TMaskEdit *>(edit);
        QVERIFY(e);
        type(e, typed);
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(e));
        if (!name.isEmpty()) {
            const QString nameEdit = edit == QLatin1String("medProdIni") ? "edtProdIni" : "edtNmOrigFili";
            QCOMPARE(dlg->findChild<QLineEdit *>(nameEdit)->text(), name);
        }
        if (edit == QLatin1String("medOrigFili") && message.isEmpty())
            QCOMPARE(e->text(), QStringLiteral("0010"));
        QCOMPARE(dlgCalls.size(), 0);
    }

    // Everything that stops the confirmation before anything is sent.
    void confirmationStops_data()
    {
        QTest::addColumn<QString>("mode");  // "P" Produto, "F" Filial
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("setup"); // what else the person did
        QTest::addColumn<QStringList>("messages");
        const QString a = QStringLiteral("0100100001"), b = QStringLiteral("0200100001");
        QTest::newRow("first product missing") << "P" << "" << b << "" << QStringList{"Produto deve ser informado."};
        QTest::newRow("last product missing") << "P" << a << "" << "" << QStringList{"Produto deve ser informado."};
        QTest::newRow("inverted range") << "P" << b << a << ""
                                        << QStringList{"O produto final deve ser maior que o produto inicial."};
        QTest::newRow("first four blank, answered No") << "P" << a << a << "cmv" << QStringList{kApagar};
        QTest::newRow("origin missing") << "F" << a << b << "no origin"
                                        << QStringList{"Filial de origem deve ser informada."};
        QTest::newRow("Alterar with a blank code, answered No") << "F" << a << b << "alterar blank"
                                                                << QStringList{kLimpar};
        QTest::newRow("list without branches") << "F" << a << b << "empty list"
                                               << QStringList{"Filial de destino deve ser informada."};
    }
    void confirmationStops()
    {
        QFETCH(QString, mode);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, setup);
        QFETCH(QStringList, messages);
        openDialog();
        if (mode == QLatin1String("F"))
            dlg->rbtTipoCadFilial->click();
        range(first, last);
        if (setup == QLatin1String("cmv"))
            type(dlg->accounts[4].code, QStringLiteral("511010001"));
        if (setup == QLatin1String("no origin"))
            dlg->medOrigFili->clear();
        if (setup == QLatin1String("alterar blank"))
            dlg->accounts[2].action->setCurrentIndex(TfrmContaAutomatica::Alterar);
        if (setup == QLatin1String("empty list")) {
            dlg->rbtTodasFil->click(); // clears the list kept from earlier openings
            dlg->rbtListaFil->click();
        }
        fx->dialogs->clear();
        fx->dialogs->answer(kit::mbNo);
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), messages);
        QCOMPARE(dlgCallTexts(), QList<QStringList>());
        QVERIFY(dlg->isVisible());
    }

    // Mode "Produto": the seven accounts go to the editor's branch for the
    // range, in the order of the call; blanks are sent as empty texts.
    void modeProduto()
    {
        openDialog(QStringLiteral("0010"), QStringLiteral("Fábrica Joinville"));
        range(QStringLiteral("0100100001"), QStringLiteral("0100100002"));
        const QStringList codes{"113010003", "411010001", "", "113010001", "511010004", "", "511010002"};
        for (int i = 0; i < codes.size(); ++i)
            if (!codes[i].isEmpty())
                type(dlg->accounts[i].code, codes[i]);
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kSucesso});
        QCOMPARE(dlgCallTexts(), (QList<QStringList>{{"UpDateProdFili", "113010003", "411010001", "", "113010001", "0010",
                                                      "0100100001", "0100100002", "511010004", "", "511010002",
                                                      "produto"}}));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(prodFiliAccount(QStringLiteral("0010"), QStringLiteral("0100100001"), QStringLiteral("CDCTBLENTRPF")),
                 QStringLiteral("113010003"));
        QCOMPARE(prodFiliAccount(QStringLiteral("0010"), QStringLiteral("0100100002"), QStringLiteral("CDCTBLIMPLPF")),
                 QStringLiteral("511010002"));
        QCOMPARE(prodFiliAccount(QStringLiteral("0010"), QStringLiteral("0100100002"), QStringLiteral("CDCTBLPRODPF")),
                 QString());
    }

    // Opened from the shell alone there is no branch for mode "Produto".
    void modeProdutoWithoutBranch()
    {
        openDialog(QString(), QString());
        range(QStringLiteral("0100100001"), QStringLiteral("0100100002"));
        type(dlg->accounts[0].code, QStringLiteral("113010003"));
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(),
                 QStringList{"Filial deve ser informada na aba \"Produtos por Filial\" dos parâmetros para contabilização."});
        QCOMPARE(dlgCalls.size(), 0);
        QVERIFY(dlg->isVisible());
    }

    // Mode "Filial" with every account replicated: the origin's rows are read
    // and sent back whole, to all branches ("T" and an empty list).
    void modeFilialReplicates()
    {
        openDialog();
        dlg->rbtTipoCadFilial->click();
        range(QStringLiteral("0100100001"), QStringLiteral("0200100001"));
        dlg->rbtTodasFil->click();
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kSucesso});
        QCOMPARE(dlgCallTexts(), (QList<QStringList>{{"GetProdFili", "0100100001", "0200100001", "0001"},
                                                     {"SetProdFiliOriDest", "", "T", "<packet>"}}));
        for (const char *branch : {"0003", "0011"})
            QCOMPARE(prodFiliAccount(QLatin1String(branch), QStringLiteral("0200100001"), QStringLiteral("CDCTBLENTRPF")),
                     prodFiliAccount(QStringLiteral("0001"), QStringLiteral("0200100001"), QStringLiteral("CDCTBLENTRPF")));
        QCOMPARE(TfrmContaAutomatica::listaDestino(), QString());
    }

    // One account changed: the per-account call, "R" for the others, to the
    // branches marked in the list; the list is still there at the next
    // opening and used without opening it again.
    void modeFilialChangesAndKeepsList()
    {
        openDialog();
        dlg->rbtTipoCadFilial->click();
        range(QStringLiteral("0100100001"), QStringLiteral("0100100001"));
        dlg->accounts[4].action->setCurrentIndex(TfrmContaAutomatica::Alterar);
        type(dlg->accounts[4].code, QStringLiteral("511010002"));
        fx->dialogs->chooseList({QStringLiteral("0002"), QStringLiteral("0004")});
        dlg->btnFilialDestino->click();
        QCOMPARE(TfrmContaAutomatica::listaDestino(), QStringLiteral("0002,0004"));
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kSucesso});
        const QStringList expected{"AlteraContasFilial", "0002,0004", "0001", "0100100001", "0100100001",
                                   "", "R", "", "R", "", "R", "", "R", "511010002", "A", "", "R", "", "R"};
        QCOMPARE(dlgCallTexts(), (QList<QStringList>{{"getFilialDestino", "0001"}, expected}));
        QCOMPARE(prodFiliAccount(QStringLiteral("0004"), QStringLiteral("0100100001"), QStringLiteral("CDCTBLPRACPF")),
                 QStringLiteral("511010002"));
        QCOMPARE(prodFiliAccount(QStringLiteral("0004"), QStringLiteral("0100100001"), QStringLiteral("CDCTBLENTRPF")),
                 prodFiliAccount(QStringLiteral("0001"), QStringLiteral("0100100001"), QStringLiteral("CDCTBLENTRPF")));

        dlg.reset();
        openDialog();
        dlg->rbtTipoCadFilial->click();
        range(QStringLiteral("0100100001"), QStringLiteral("0100100001"));
        dlg->accounts[4].action->setCurrentIndex(TfrmContaAutomatica::Alterar);
        type(dlg->accounts[4].code, QStringLiteral("511010003"));
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kSucesso});
        QCOMPARE(dlgCalls.value(0).method, QStringLiteral("AlteraContasFilial"));
        QCOMPARE(dlgCalls.value(0).args.value(0).toString(), QStringLiteral("0002,0004"));
    }

    // A refusal of the server is shown; the dialog stays open with what was
    // typed, and nothing more is sent.
    void serverRefusalKeepsDialogOpen()
    {
        openDialog();
        dlg->rbtTipoCadFilial->click();
        range(QStringLiteral("0100100001"), QStringLiteral("0100100001"));
        // A list naming a branch the server does not know (as one removed
        // meanwhile by someone else would be).
        fx->dialogs->chooseList({QStringLiteral("0002"), QStringLiteral("0099")});
        dlg->btnFilialDestino->click();
        dlgCalls.clear();
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{"Filial não cadastrada: 0099."});
        QCOMPARE(dlgCalls.size(), 2); // the origin's rows, then the refused replication
        QCOMPARE(dlgCalls.value(1).method, QStringLiteral("SetProdFiliOriDest"));
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->medProdIni->text(), QStringLiteral("0100100001"));
        QCOMPARE(fx->dialogs->waitDepth(), 0);
    }

    // With "Todas" the per-account call names every branch as "T"; a blank
    // code on "Alterar", confirmed, clears that account.
    void modeFilialAllBranchesClears()
    {
        openDialog(QStringLiteral("0010"), QStringLiteral("Fábrica Joinville"));
        dlg->rbtTipoCadFilial->click();
        range(QStringLiteral("0100100001"), QStringLiteral("0100100001"));
        dlg->rbtTodasFil->click();
        dlg->accounts[1].action->setCurrentIndex(TfrmContaAutomatica::Alterar);
        fx->dialogs->answer(kit::mbYes);
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), (QStringList{kLimpar, kSucesso}));
        QCOMPARE(dlgCalls.size(), 1);
        QCOMPARE(texts(dlgCalls[0].args).mid(0, 2), (QStringList{"T", "0010"}));
        QCOMPARE(texts(dlgCalls[0].args).mid(6, 2), (QStringList{"", "A"}));
        QCOMPARE(prodFiliAccount(QStringLiteral("0001"), QStringLiteral("0100100001"), QStringLiteral("CDCTBLSAIDPF")),
                 QString());
    }
};

QTEST_MAIN(TestPagesProduto)
#include "tst_pages_produto.moc"

// The page "Tipo de Conta a Pagar" as an accountant uses it: the global list
// of payable types (account, posting moment, history, supplier per operation
// type) edited in its grid and saved by Confirmar, and the accounts of one
// branch on the tab "Filial", loaded when the branch is given and its grid is
// entered; against a real server and its demo database.

#include "support/editorfixture.h"
#include "support/columnwidths.h"
#include "support/gridtyping.h"

#include "Cli_ger02900/page_tpcontpagar.h"

#include "kit/btnpesquisa.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

namespace {

const QString kNode = QStringLiteral("Lançamento Contas a Pagar/Tipo de Conta a Pagar");
const QString kBoth = QStringLiteral("Não pode contabilizar tanto no lançamento quando na baixa.");
const QString kNoAccount = QStringLiteral("Conta contábil deve ser informada.");
const QString kNotRegistered = QStringLiteral("Conta contábil não cadastrada.");
const QString kBadHistory = QStringLiteral("Histórico inválido.");
const QString kBranchMissing = QStringLiteral("Filial deve ser informada.");
const QString kBranchUnknown = QStringLiteral("Filial não cadastrada.");
const QString kAccountTitle = QStringLiteral("Conta Contábil|Conta contábil não cadastrada.");
const QString kHistoryTitle = QStringLiteral("Histórico de Integração.|Não há Histórico cadastrado.");

} // namespace

class TestPagesTpContPagar : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;
    ger02900::TPageTpContPagar *pg = nullptr;
    kit::ClientDataSet *pag = nullptr;
    kit::ClientDataSet *fil = nullptr;

    // The page through the tree; leaving the tree for the grid reloads it.
    bool enterGlobal(const QString &type = QStringLiteral("000001"))
    {
        if (!EditorFixture::select(ed, kNode) || ed->activePageCaption() != QStringLiteral("Tipo de Conta a Pagar"))
            return false;
        pg = dynamic_cast<ger02900::TPageTpContPagar *>(ed->page(ed->activePageCaption()));
        if (!pg)
            return false;
        pag = ed->cds(QStringLiteral("cdsTpConPag"));
        fil = ed->cds(QStringLiteral("cdsTpConPagFil"));
        pg->dbgTpConPag->setFocus();
        QApplication::processEvents();
        if (!pag->active() || !pag->locate(QStringLiteral("CDTPCTPAGAR"), {type}))
            return false;
        fx->dialogs->clear();
        fx->calls.clear();
        return true;
    }
    // The tab "Filial" shown as a click on it would.
    bool showBranchTab()
    {
        pg->pgcTpContPagar->setCurrentWidget(pg->tshTpConPagFil);
        QApplication::processEvents();
        return pg->pgcTpContPagar->activePage() == pg->tshTpConPagFil;
    }
    // Types the branch code and goes into the grid, as Tab would.
    void enterBranch(const QString &code)
    {
        pg->medCdFilialTpConPagFil->setFocus();
        pg->medCdFilialTpConPagFil->selectAll();
        QTest::keyClick(pg->medCdFilialTpConPagFil, Qt::Key_Delete);
        pg->medCdFilialTpConPagFil->home(false);
        QTest::keyClicks(pg->medCdFilialTpConPagFil, code);
        pg->dbgTpConPagFil->setFocus();
        QApplication::processEvents();
    }
    int col(kit::TNewDBGrid *grid, const char *field) const { return kit::IndiceCol(grid, QLatin1String(field)); }
    void leaveColumn() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    // The account is the branch grid's last column: Shift+Tab leaves it within the grid.
    void leaveBranchColumn() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier); }
    QString value(kit::ClientDataSet *ds, const char *field) const { return ds->fieldByName(QLatin1String(field))->asString(); }
    QStringList storedType(const QString &type)
    {
        QStringList row;
        for (const char *c : {"CDCONTCTBL", "IDCTBLCTPAG", "IDCTBTPCNTBPAG", "CDHISTPADR", "IDCTBTIPOOPERBX"})
            row << fx->stored(QStringLiteral("SELECT COALESCE(%1, '') FROM TIPOCTPAGAR WHERE CDTPCTPAGAR = ?")
                                  .arg(QLatin1String(c)),
                              {type})
                       .toString();
        return row;
    }
    QVariant storedBranchAccount(const QString &branch, const QString &type)
    {
        return fx->stored(QStringLiteral("SELECT COALESCE(CDCONTCTBL, '') FROM TIPOCTPAGARFIL WHERE CDFILIAL = ? AND CDTPCTPAGAR = ?"),
                          {branch, type});
    }
    int cacheRefreshes(const QString &table) const { return int(fx->sh->localCache().refreshLog().count(table)); }
    bool inGrid(kit::TNewDBGrid *grid) const
    {
        QWidget *f = QApplication::focusWidget();
        return f == grid || grid->isAncestorOf(f);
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
        QVERIFY(enterGlobal());
    }
    void cleanup()
    {
        // A row left editing by a refusal is dropped, so the editor closes.
        for (kit::ClientDataSet *ds : {pag, fil})
            if (ds && ds->editing())
                ds->cancel();
        fx->close();
        pag = fil = nullptr;
    }
    void cleanupTestCase() { fx.reset(); }

    // The two grids under their titles, the branch bar, every demo type
    // listed, flags shown as words and histories as their descriptions.
    void layout()
    {
        QCOMPARE(pg->pgcTpContPagar->activePage(), pg->tshTpContPag);
        QCOMPARE(pg->pgcTpContPagar->pageCaption(pg->tshTpContPag), QStringLiteral("Tipo de Conta a Pagar"));
        QCOMPARE(pg->pgcTpContPagar->pageCaption(pg->tshTpConPagFil), QStringLiteral("Filial"));
        const auto titles = [](kit::TNewDBGrid *g) {
            QStringList t;
            for (int i = 0; i < g->columnCount(); ++i)
                t << g->model()->headerData(i, Qt::Horizontal).toString();
            return t;
        };
        QCOMPARE(titles(pg->dbgTpConPag),
                 (QStringList{"Código", "Descrição do Tipo de Conta a Pagar", "Conta Contábil", "Contabiliza no Lançamento",
                              "Contabiliza na Baixa", "Histórico Integração", "Fornecedor por Tipo de Op. (Baixa)"}));
        QCOMPARE(titles(pg->dbgTpConPagFil),
                 (QStringList{"Código", "Descrição do Tipo de Conta a Pagar", "Conta Contábil"}));
        QVERIFY_FITTED(pg->dbgTpConPag, col(pg->dbgTpConPag, "DSTPCTPAGAR"), 269);
        QVERIFY_FITTED(pg->dbgTpConPagFil, col(pg->dbgTpConPagFil, "CDTPCTPAGAR"), 48);
        QCOMPARE(pag->recordCount(), fx->stored(QStringLiteral("SELECT COUNT(*) FROM TIPOCTPAGAR")).toInt());
        const QList<QWidget *> named = {pg->dbgTpConPag, pg->dbgTpConPagFil, pg->medCdFilialTpConPagFil,
                                        pg->btpFilialTpConPag, pg->medNmFilialTpConPag};
        for (QWidget *w : named)
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(pg->Label8->text(), QStringLiteral("Filial"));
        QVERIFY(!pg->medNmFilialTpConPag->isEnabled());

        // Demo type 000005: both flags 'S', supplier per operation type 'S', history 0003.
        QVERIFY(pag->locate(QStringLiteral("CDTPCTPAGAR"), {QStringLiteral("000005")}));
        const int row = pag->recNo();
        const auto cell = [&](const char *f) { return pg->dbgTpConPag->model()->index(row, col(pg->dbgTpConPag, f)).data().toString(); };
        QCOMPARE(cell("IDCTBLCTPAG"), QStringLiteral("Sim"));
        QCOMPARE(cell("IDCTBTIPOOPERBX"), QStringLiteral("Sim"));
        QVERIFY(pag->locate(QStringLiteral("CDTPCTPAGAR"), {QStringLiteral("000003")}));
        QCOMPARE(pg->dbgTpConPag->model()->index(pag->recNo(), col(pg->dbgTpConPag, "IDCTBLCTPAG")).data().toString(),
                 QStringLiteral("Não"));
        QCOMPARE(pg->dbgTpConPagHistText(row), QStringLiteral("Pagamento de duplicata"));
    }

    void globalPost_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("booking");    // pick-list word, or "" for an empty flag
        QTest::addColumn<QString>("settlement");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("bySupplier");
        QTest::addColumn<QString>("refusal");    // empty: saved
        QTest::addColumn<QString>("focusField"); // column selected after a refusal
        QTest::addColumn<QStringList>("stored"); // after a save: account, flags, history, supplier flag
        QTest::newRow("both moments") << "000002" << "211020001" << "Sim" << "Sim" << "0003" << "Não" << kBoth
                                      << "IDCTBTPCNTBPAG" << QStringList();
        QTest::newRow("on booking without account") << "000002" << "" << "Sim" << "Não" << "0003" << "Não" << kNoAccount
                                                    << "CDCONTCTBL" << QStringList();
        QTest::newRow("on settlement without account") << "000002" << "" << "Não" << "Sim" << "0003" << "Não"
                                                       << kNoAccount << "CDCONTCTBL" << QStringList();
        QTest::newRow("account not of the last level") << "000002" << "2110" << "Sim" << "Não" << "0003" << "Não"
                                                       << kNotRegistered << "" << QStringList();
        QTest::newRow("empty history") << "000002" << "211020001" << "Sim" << "Não" << "" << "Não" << kBadHistory
                                       << "CDHISTPADR" << QStringList();
        QTest::newRow("unknown history") << "000002" << "211020001" << "Sim" << "Não" << "77" << "Não" << kBadHistory
                                         << "CDHISTPADR" << QStringList();
        QTest::newRow("never posted, no account") << "000003" << "" << "Não" << "Não" << "0004" << "Não" << ""
                                                  << "" << QStringList{"", "N", "N", "0004", "N"};
        QTest::newRow("history padded, supplier flag empty") << "000002" << "211020002" << "Não" << "Sim" << "10" << ""
                                                             << "" << "" << QStringList{"211020002", "N", "S", "0010", "N"};
    }
    // Confirmar checks the row in order: account, not both moments, an
    // account when posted, the supplier flag defaulted to 'N', the history
    // (also when empty). A refusal leaves the row editing with the cursor on
    // the column concerned and sends nothing; a save stores the row and
    // refreshes the shell's cache of TIPOCTPAGAR.
    void globalPost()
    {
        QFETCH(QString, type);
        QFETCH(QString, account);
        QFETCH(QString, booking);
        QFETCH(QString, settlement);
        QFETCH(QString, history);
        QFETCH(QString, bySupplier);
        QFETCH(QString, refusal);
        QFETCH(QString, focusField);
        QFETCH(QStringList, stored);
        QVERIFY(pag->locate(QStringLiteral("CDTPCTPAGAR"), {type}));
        const QStringList before = storedType(type);
        ed->sbtAlterar->click();
        QVERIFY(pag->editing());
        QCOMPARE(pg->dbgTpConPag->selectedField()->fieldName(), QStringLiteral("CDCONTCTBL"));
        QVERIFY(!pg->pgcTpContPagar->isTabEnabled(pg->pgcTpContPagar->indexOf(pg->tshTpConPagFil)));
        pag->fieldByName(QStringLiteral("CDCONTCTBL"))->setAsString(account);
        const auto flag = [&](const char *f, const QString &word) {
            if (word.isEmpty())
                pag->fieldByName(QLatin1String(f))->setAsString(QString());
            else
                pag->fieldByName(QLatin1String(f))->setText(word);
        };
        flag("IDCTBLCTPAG", booking);
        flag("IDCTBTPCNTBPAG", settlement);
        flag("IDCTBTIPOOPERBX", bySupplier);
        pag->fieldByName(QStringLiteral("CDHISTPADR"))->setAsString(history);
        const int refreshes = cacheRefreshes(QStringLiteral("TIPOCTPAGAR"));
        ed->sbtConfirmar->click();
        if (!refusal.isEmpty()) {
            QCOMPARE(fx->dialogs->messages(), QStringList{refusal});
            QVERIFY(pag->editing());
            if (!focusField.isEmpty())
                QCOMPARE(pg->dbgTpConPag->selectedField()->fieldName(), focusField);
            QVERIFY(inGrid(pg->dbgTpConPag));
            QVERIFY(!fx->calls.contains(QStringLiteral("SetTpConPag")));
            QCOMPARE(storedType(type), before);
            QVERIFY(!ed->treetipoMovi->isEnabled());
            return;
        }
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!pag->editing());
        QCOMPARE(fx->calls.count(QStringLiteral("SetTpConPag")), 1);
        QCOMPARE(storedType(type), stored);
        QCOMPARE(value(pag, "DSHISTPADR"),
                 fx->stored(QStringLiteral("SELECT DSHISTPADR FROM HISTPADR WHERE CDHISTPADR = ?"), {stored.at(3)}).toString());
        QCOMPARE(pg->dbgTpConPag->model()->index(pag->recNo(), col(pg->dbgTpConPag, "IDCTBTIPOOPERBX")).data().toString(),
                 stored.at(4) == QLatin1String("S") ? QStringLiteral("Sim") : QStringLiteral("Não"));
        QCOMPARE(cacheRefreshes(QStringLiteral("TIPOCTPAGAR")), refreshes + 1);
        QVERIFY(ed->treetipoMovi->isEnabled());
        QVERIFY(pg->pgcTpContPagar->isTabEnabled(pg->pgcTpContPagar->indexOf(pg->tshTpConPagFil)));
    }

    void globalColumnExit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("code");        // the field after the exit
        QTest::addColumn<QString>("description"); // DSHISTPADR after the exit (history column)
        QTest::newRow("account") << "CDCONTCTBL" << "211010002" << QStringList() << "211010002" << "";
        QTest::newRow("account emptied") << "CDCONTCTBL" << "" << QStringList() << "" << "";
        QTest::newRow("account unknown") << "CDCONTCTBL" << "999999999" << QStringList{kNotRegistered} << "999999999" << "";
        QTest::newRow("history padded") << "CDHISTPADR" << "7" << QStringList() << "0007" << "Ajuste de inventário";
        QTest::newRow("history unknown") << "CDHISTPADR" << "99" << QStringList{kBadHistory} << "0099" << "";
    }
    // Leaving the account or history column while editing checks it; a
    // refused code keeps the cursor in its column.
    void globalColumnExit()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QStringList, messages);
        QFETCH(QString, code);
        QFETCH(QString, description);
        ed->sbtAlterar->click();
        const int c = col(pg->dbgTpConPag, field.toLatin1());
        QVERIFY(typeIntoCell(pg->dbgTpConPag, c, typed));
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), messages);
        QCOMPARE(pg->dbgTpConPag->selectedIndex() == c, !messages.isEmpty());
        QCOMPARE(pag->fieldByName(field)->asString(), code);
        if (field == QLatin1String("CDHISTPADR") && messages.isEmpty())
            QCOMPARE(value(pag, "DSHISTPADR"), description);
        QVERIFY(pag->editing());
    }

    // The history column shows the description, and the code only in the
    // cell whose editor is open.
    void historyShownAsDescription()
    {
        const int row = pag->recNo();
        QCOMPARE(value(pag, "CDHISTPADR"), QStringLiteral("0003"));
        QCOMPARE(pg->dbgTpConPagHistText(row), QStringLiteral("Pagamento de duplicata"));
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(pg->dbgTpConPag, col(pg->dbgTpConPag, "CDHISTPADR"), QStringLiteral("0001")));
        QCOMPARE(pg->dbgTpConPagHistText(row), QStringLiteral("0001"));
        leaveColumn();
        QCOMPARE(pg->dbgTpConPagHistText(row), QStringLiteral("Valor ref. NF de entrada"));
        // The owner drawing runs over every painted cell without complaint.
        pg->dbgTpConPag->grab();
        QCOMPARE(fx->dialogs->messages(), QStringList());
    }

    void typingRefused_data()
    {
        QTest::addColumn<QString>("field");
        for (const char *f : {"CDTPCTPAGAR", "DSTPCTPAGAR", "IDCTBLCTPAG", "IDCTBTPCNTBPAG", "IDCTBTIPOOPERBX"})
            QTest::newRow(f) << f;
    }
    // Typing in the code, description or flag columns changes nothing (the
    // flags change only through their pick lists).
    void typingRefused()
    {
        QFETCH(QString, field);
        const QString before = pag->fieldByName(field)->asString();
        pg->dbgTpConPag->setFocus();
        pg->dbgTpConPag->setSelectedIndex(col(pg->dbgTpConPag, field.toLatin1()));
        QTest::keyClicks(pg->dbgTpConPag, QStringLiteral("NS1"));
        QCOMPARE(pag->fieldByName(field)->asString(), before);
        QVERIFY(!pag->editing());
    }

    // A flag picked as a word stores its letter.
    void flagPickList()
    {
        ed->sbtAlterar->click();
        pg->dbgTpConPag->setFocus();
        pg->dbgTpConPag->setSelectedIndex(col(pg->dbgTpConPag, "IDCTBTPCNTBPAG"));
        QTest::keyClick(pg->dbgTpConPag, Qt::Key_F2);
        auto *combo = qobject_cast<QComboBox *>(QApplication::focusWidget());
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("Sim"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("Não")));
        Q_EMIT combo->activated(combo->currentIndex());
        QCOMPARE(value(pag, "IDCTBTPCNTBPAG"), QStringLiteral("N"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("Sim")));
        Q_EMIT combo->activated(combo->currentIndex());
        QCOMPARE(value(pag, "IDCTBTPCNTBPAG"), QStringLiteral("S"));
    }

    void globalSearch_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("how"); // 0 ellipsis, 1 double click, 2 F9 released
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("title");
        QTest::newRow("account ellipsis") << "CDCONTCTBL" << 0 << "211010002" << kAccountTitle;
        QTest::newRow("account double click") << "CDCONTCTBL" << 1 << "521020002" << kAccountTitle;
        QTest::newRow("account F9") << "CDCONTCTBL" << 2 << "211020001" << kAccountTitle;
        QTest::newRow("history ellipsis") << "CDHISTPADR" << 0 << "0008" << kHistoryTitle;
        QTest::newRow("history F9") << "CDHISTPADR" << 2 << "0005" << kHistoryTitle;
        QTest::newRow("account cancelled") << "CDCONTCTBL" << 1 << "" << kAccountTitle;
        QTest::newRow("history cancelled") << "CDHISTPADR" << 1 << "" << kHistoryTitle;
    }
    // The searches of the global grid under their titles: a chosen account or
    // history goes into the row (with the history's description), a browsing
    // row going into edit; an account search leaves the row editing even when
    // cancelled, a cancelled history search changes nothing.
    void globalSearch()
    {
        QFETCH(QString, field);
        QFETCH(int, how);
        QFETCH(QString, chosen);
        QFETCH(QString, title);
        const QString before = pag->fieldByName(field)->asString();
        const int c = col(pg->dbgTpConPag, field.toLatin1());
        pg->dbgTpConPag->setFocus();
        pg->dbgTpConPag->setSelectedIndex(c);
        const QModelIndex idx = pg->dbgTpConPag->model()->index(pag->recNo(), c);
        if (!chosen.isEmpty())
            fx->dialogs->chooseValue(field, chosen);
        switch (how) {
        case 0:
            QVERIFY(pg->dbgTpConPag->columnButton(c));
            QTest::mouseClick(pg->dbgTpConPag->viewport(), Qt::LeftButton, {}, pg->dbgTpConPag->buttonRect(idx).center());
            break;
        case 1:
            QTest::mouseDClick(pg->dbgTpConPag->viewport(), Qt::LeftButton, {}, pg->dbgTpConPag->visualRect(idx).center());
            break;
        default:
            QTest::keyRelease(pg->dbgTpConPag, Qt::Key_F9);
        }
        QList<QString> titles;
        for (const kit::ScriptedDialogs::Event &e : fx->dialogs->events())
            if (e.kind == QLatin1String("pesquisar"))
                titles << e.text;
        QCOMPARE(titles, QList<QString>{title});
        const bool account = field == QLatin1String("CDCONTCTBL");
        QCOMPARE(pag->fieldByName(field)->asString(), chosen.isEmpty() ? before : chosen);
        QCOMPARE(pag->editing(), account || !chosen.isEmpty());
        if (!account && !chosen.isEmpty())
            QCOMPARE(value(pag, "DSHISTPADR"),
                     fx->stored(QStringLiteral("SELECT DSHISTPADR FROM HISTPADR WHERE CDHISTPADR = ?"), {chosen}).toString());
    }

    void ctrlDeleteSwallowed_data()
    {
        QTest::addColumn<bool>("branch");
        QTest::newRow("global") << false;
        QTest::newRow("branch") << true;
    }
    // Ctrl+Delete removes no row from either grid, and asks nothing.
    void ctrlDeleteSwallowed()
    {
        QFETCH(bool, branch);
        kit::TNewDBGrid *grid = pg->dbgTpConPag;
        kit::ClientDataSet *ds = pag;
        if (branch) {
            QVERIFY(showBranchTab());
            enterBranch(QStringLiteral("0001"));
            grid = pg->dbgTpConPagFil;
            ds = fil;
        }
        QVERIFY(ds->active() && ds->recordCount() > 0);
        const int rows = ds->recordCount();
        fx->dialogs->clear();
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(ds->recordCount(), rows);
        QCOMPARE(fx->dialogs->messages(), QStringList());
    }

    // ---------------------------------------------------------------- branch tab

    // Showing the tab empties the branch list and puts the cursor on the
    // branch code; the record commands are off until the grid is entered.
    void branchTabShown()
    {
        QVERIFY(showBranchTab());
        enterBranch(QStringLiteral("0001"));
        QVERIFY(fil->recordCount() > 0);
        pg->medCdFilialTpConPagFil->setFocus();
        QApplication::processEvents();
        pg->pgcTpContPagar->setCurrentWidget(pg->tshTpContPag);
        QApplication::processEvents();
        QVERIFY(showBranchTab());
        QVERIFY(!fil->active() || fil->isEmpty());
        QCOMPARE(QApplication::focusWidget(), pg->medCdFilialTpConPagFil);
        QVERIFY(ed->btnCadAuto->isEnabled());
        for (kit::TButtonFlat *b : {ed->sbtIncluir, ed->sbtAlterar, ed->sbtExcluir, ed->sbtProcurar, ed->sbtVerificar})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(!ed->mnuAlterar->isEnabled());
        QVERIFY(!ed->mnuVerificar->isEnabled());
    }

    void branchEntry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("code"); // shown after the exit
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("loaded");  // GetTpContPagFil called, the grid holds the focus
        QTest::newRow("padded") << "1" << QStringList() << "0001" << "Matriz São Paulo" << true;
        QTest::newRow("no rows stored yet") << "0004" << QStringList() << "0004" << "Filial Curitiba" << true;
        QTest::newRow("empty") << "" << QStringList{kBranchMissing} << "" << "" << false;
        QTest::newRow("unknown") << "9999" << QStringList{kBranchUnknown} << "9999" << "" << false;
    }
    // The branch code is padded and looked up when left; entering the grid
    // loads the branch's rows, one per payable type; an empty or unknown
    // branch sends the cursor back to the code.
    void branchEntry()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, messages);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(bool, loaded);
        QVERIFY(showBranchTab());
        fx->calls.clear();
        enterBranch(typed);
        QCOMPARE(fx->dialogs->messages(), messages);
        QCOMPARE(pg->medCdFilialTpConPagFil->text(), code);
        if (loaded) {
            QCOMPARE(pg->medNmFilialTpConPag->text(),
                     fx->stored(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"), {code}).toString());
            QVERIFY(!name.isEmpty());
        }
        QCOMPARE(fx->calls.count(QStringLiteral("GetTpContPagFil")), loaded ? 1 : 0);
        QCOMPARE(inGrid(pg->dbgTpConPagFil), loaded);
        if (!loaded) {
            QCOMPARE(QApplication::focusWidget(), pg->medCdFilialTpConPagFil);
            return;
        }
        QCOMPARE(fil->recordCount(), fx->stored(QStringLiteral("SELECT COUNT(*) FROM TIPOCTPAGAR")).toInt());
        QVERIFY(ed->sbtAlterar->isEnabled());
        QVERIFY(ed->sbtVerificar->isEnabled());
        QVERIFY(!ed->sbtIncluir->isEnabled());
        QVERIFY(!ed->sbtExcluir->isEnabled());
        QVERIFY(!ed->sbtProcurar->isEnabled());
        QVERIFY(ed->dbnPadrao->isEnabled());

        // Verificar fetches the branch again while its grid has the focus.
        fx->calls.clear();
        ed->sbtVerificar->click();
        QCOMPARE(fx->calls, QStringList{"GetTpContPagFil"});
    }

    void refusedBranchSaidOnce_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << kBranchMissing;
        QTest::newRow("unknown") << "9999" << kBranchUnknown;
    }
    // A branch refused is said once, however often the grid takes the focus
    // back afterwards (as a message box closing may give it back): the cursor
    // stays on the code and no rows are read for it; a new code is judged anew.
    void refusedBranchSaidOnce()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QVERIFY(showBranchTab());
        fx->calls.clear();
        enterBranch(typed);
        for (int i = 0; i < 3; ++i) {
            pg->dbgTpConPagFil->setFocus();
            QApplication::processEvents();
        }
        QCOMPARE(fx->dialogs->messages().join(u'|'), message);
        QCOMPARE(QApplication::focusWidget(), pg->medCdFilialTpConPagFil);
        QCOMPARE(fx->calls.count(QStringLiteral("GetTpContPagFil")), 0);
        QVERIFY(!fil->active() || fil->isEmpty());
        QVERIFY(!ed->sbtAlterar->isEnabled());

        fx->dialogs->clear();
        enterBranch(QStringLiteral("0001"));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(inGrid(pg->dbgTpConPagFil));
        QVERIFY(fil->recordCount() > 0);
    }

    void branchSave_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("account");
        QTest::newRow("type without a row for the branch") << "0003" << "000002" << "211020002";
        QTest::newRow("stored row changed") << "0001" << "000001" << "211010002";
        QTest::newRow("stored row emptied") << "0001" << "000002" << "";
    }
    // Alterar, type the account, Confirmar: the branch's row is stored under
    // the branch on screen (also for a type that had no row for it), without
    // any cache refresh.
    void branchSave()
    {
        QFETCH(QString, branch);
        QFETCH(QString, type);
        QFETCH(QString, account);
        QVERIFY(showBranchTab());
        enterBranch(branch);
        QVERIFY(fil->locate(QStringLiteral("CDTPCTPAGAR"), {type}));
        const QStringList cache = fx->sh->localCache().refreshLog();
        fx->calls.clear();
        ed->sbtAlterar->click();
        QVERIFY(fil->editing());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        QVERIFY(!pg->pgcTpContPagar->isTabEnabled(pg->pgcTpContPagar->indexOf(pg->tshTpContPag)));
        QVERIFY(!ed->btnCadAuto->isEnabled());
        QCOMPARE(pg->dbgTpConPagFil->selectedField()->fieldName(), QStringLiteral("CDCONTCTBL"));
        QVERIFY(typeIntoCell(pg->dbgTpConPagFil, col(pg->dbgTpConPagFil, "CDCONTCTBL"), account));
        leaveBranchColumn();
        QVERIFY(inGrid(pg->dbgTpConPagFil));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!fil->editing());
        QCOMPARE(fx->calls.count(QStringLiteral("SetTpConPagFil")), 1);
        QCOMPARE(value(fil, "CDFILIAL"), branch);
        QCOMPARE(storedBranchAccount(branch, type).toString(), account);
        QCOMPARE(fx->sh->localCache().refreshLog(), cache);
        QVERIFY(ed->treetipoMovi->isEnabled());
        QVERIFY(pg->pgcTpContPagar->isTabEnabled(pg->pgcTpContPagar->indexOf(pg->tshTpContPag)));
        QVERIFY(ed->btnCadAuto->isEnabled());
    }

    // An account that is no last-level one is refused when the column is
    // left and on Confirmar; nothing is stored.
    void branchAccountRefused()
    {
        QVERIFY(showBranchTab());
        enterBranch(QStringLiteral("0002"));
        QVERIFY(fil->locate(QStringLiteral("CDTPCTPAGAR"), {QStringLiteral("000001")}));
        const QVariant before = storedBranchAccount(QStringLiteral("0002"), QStringLiteral("000001"));
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(pg->dbgTpConPagFil, col(pg->dbgTpConPagFil, "CDCONTCTBL"), QStringLiteral("21101")));
        leaveBranchColumn();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNotRegistered});
        QCOMPARE(pg->dbgTpConPagFil->selectedField()->fieldName(), QStringLiteral("CDCONTCTBL"));
        fx->dialogs->clear();
        fx->calls.clear();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kNotRegistered});
        QVERIFY(fil->editing());
        QVERIFY(!fx->calls.contains(QStringLiteral("SetTpConPagFil")));
        QCOMPARE(storedBranchAccount(QStringLiteral("0002"), QStringLiteral("000001")), before);
    }

    // The account search of the branch grid writes the chosen account.
    void branchSearch()
    {
        QVERIFY(showBranchTab());
        enterBranch(QStringLiteral("0002"));
        QVERIFY(fil->locate(QStringLiteral("CDTPCTPAGAR"), {QStringLiteral("000003")}));
        const int c = col(pg->dbgTpConPagFil, "CDCONTCTBL");
        pg->dbgTpConPagFil->setSelectedIndex(c);
        fx->dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), QStringLiteral("211020001"));
        const QModelIndex idx = pg->dbgTpConPagFil->model()->index(fil->recNo(), c);
        QTest::mouseDClick(pg->dbgTpConPagFil->viewport(), Qt::LeftButton, {}, pg->dbgTpConPagFil->visualRect(idx).center());
        QCOMPARE(fx->dialogs->events().value(0).text, kAccountTitle);
        QVERIFY(fil->editing());
        QCOMPARE(value(fil, "CDCONTCTBL"), QStringLiteral("211020001"));
        ed->sbtConfirmar->click();
        QCOMPARE(storedBranchAccount(QStringLiteral("0002"), QStringLiteral("000003")).toString(), QStringLiteral("211020001"));
    }

    // Leaving the grid empties the branch's rows, a row being edited being
    // saved first, and turns the record commands off.
    void leavingBranchGrid()
    {
        QVERIFY(showBranchTab());
        enterBranch(QStringLiteral("0010"));
        QVERIFY(fil->locate(QStringLiteral("CDTPCTPAGAR"), {QStringLiteral("000004")}));
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(pg->dbgTpConPagFil, col(pg->dbgTpConPagFil, "CDCONTCTBL"), QStringLiteral("521020002")));
        pg->medCdFilialTpConPagFil->setFocus();
        QApplication::processEvents();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(storedBranchAccount(QStringLiteral("0010"), QStringLiteral("000004")).toString(), QStringLiteral("521020002"));
        QVERIFY(fil->isEmpty());
        QVERIFY(!ed->sbtAlterar->isEnabled());
        QVERIFY(!ed->sbtVerificar->isEnabled());

        // Back in the grid, the rows come again.
        pg->dbgTpConPagFil->setFocus();
        QApplication::processEvents();
        QVERIFY(fil->recordCount() > 0);
        QCOMPARE(pg->dbgTpConPagFil->model()->rowCount(), fil->recordCount());
    }

    // Leaving the branch panel returns to the global tab, turns the
    // replication command off and clears the branch.
    void leavingBranchPanel()
    {
        QVERIFY(showBranchTab());
        enterBranch(QStringLiteral("0001"));
        ed->treetipoMovi->setFocus();
        QApplication::processEvents();
        QCOMPARE(pg->pgcTpContPagar->activePage(), pg->tshTpContPag);
        QCOMPARE(pg->medCdFilialTpConPagFil->text(), QString());
        QCOMPARE(pg->medNmFilialTpConPag->text(), QString());
        QVERIFY(!ed->btnCadAuto->isEnabled());
        QVERIFY(!ed->mnuCadAuto->isEnabled());
        QVERIFY(ed->sbtAlterar->isEnabled());
    }

    // The replication command refuses a branch on screen that names no branch
    // and shows no dialog.
    void replicationRefusesUnknownBranch()
    {
        QVERIFY(showBranchTab());
        enterBranch(QStringLiteral("0001"));
        pg->medCdFilialTpConPagFil->setFocus();
        pg->medCdFilialTpConPagFil->setText(QStringLiteral("9998"));
        fx->dialogs->clear();
        QVERIFY(ed->btnCadAuto->isEnabled());
        int shown = 0;
        ShowCounter counter(&shown);
        ed->btnCadAuto->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kBranchUnknown});
        QCOMPARE(shown, 0);
        QCOMPARE(QApplication::focusWidget(), pg->medCdFilialTpConPagFil);
    }

    // The replication command opens the dialog modally on the branch on
    // screen (code and name); closing it leaves the branch grid as it was.
    void replicationOpensDialog()
    {
        QVERIFY(showBranchTab());
        enterBranch(QStringLiteral("2"));
        const int rows = fil->recordCount();
        QString code, name, title;
        DialogCloser closer([&](QDialog *d) {
            code = d->findChild<QLineEdit *>(QStringLiteral("medCdFilial"))->text();
            name = d->findChild<QLineEdit *>(QStringLiteral("medNmFilial"))->text();
            title = d->windowTitle();
        });
        fx->calls.clear();
        ed->btnCadAuto->click();
        QCOMPARE(title, QStringLiteral("Cadastramento Automático de Tipo de Conta a Pagar"));
        QCOMPARE(code, QStringLiteral("0002"));
        QCOMPARE(name, QStringLiteral("Filial Campinas"));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(fil->recordCount(), rows);
        QVERIFY(!fx->calls.contains(QStringLiteral("GetTpContPagFil")));
    }

private:
    // Counts the replication dialogs shown while it lives.
    class ShowCounter : public QObject {
    public:
        explicit ShowCounter(int *count) : m_count(count) { qApp->installEventFilter(this); }
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && o->objectName() == QLatin1String("frmCadAutTipoContaP"))
                ++*m_count;
            return false;
        }
    private:
        int *m_count;
    };
    // When the replication dialog is shown: looks at it, then closes it once
    // its event loop runs (a queued call, no timer).
    class DialogCloser : public QObject {
    public:
        explicit DialogCloser(std::function<void(QDialog *)> look) : m_look(std::move(look)) { qApp->installEventFilter(this); }
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && o->objectName() == QLatin1String("frmCadAutTipoContaP"))
                if (auto *d = qobject_cast<QDialog *>(o)) {
                    m_look(d);
                    QMetaObject::invokeMethod(d, &QDialog::reject, Qt::QueuedConnection);
                }
            return false;
        }
    private:
        std::function<void(QDialog *)> m_look;
    };
};

QTEST_MAIN(TestPagesTpContPagar)
#include "tst_pages_tpcontpagar.moc"

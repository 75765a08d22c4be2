// The charges, the withdrawal types and the stock record as an accountant
// uses them: pick the page in the tree, Alterar, type or search an account or
// a history, leave the column or the edit, Confirmar; against a real server
// and its demo database, asserting on stored rows, the calls made and the
// texts shown.

#include "support/editorfixture.h"
#include "support/columnwidths.h"
#include "support/gridtyping.h"

#include "Cli_ger02900/page_estoque.h"

#include "kit/btnpesquisa.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/newdbgrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>

namespace {

const QString kNotRegistered = QStringLiteral("Conta contábil não cadastrada.");
const QString kNoHistory = QStringLiteral("Histórico padrão não cadastrado.");
const QString kAccountTitle = QStringLiteral("Conta Contábil|Conta contábil não cadastrada.");
const QString kConfirmDelete = QStringLiteral("Confirma a exclusão do registro?");

const char *const kEncargoNode = "Documentos Fiscais de Entrada/Encargo";
const char *const kTipoRetiNode = "Retirada de Estoque/Tipo de Retirada";
const char *const kEstoqueNode = "Retirada de Estoque/Estoque";

} // namespace

class TestPagesEstoque : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;
    kit::TNewDBGrid *grid = nullptr;
    kit::ClientDataSet *ds = nullptr;

    // Shows a grid page through the tree, leaves the tree for the grid (which
    // reloads the page) and puts the cursor on row.
    bool enterGrid(const char *node, const char *gridName, const char *dataset, int row)
    {
        if (!EditorFixture::select(ed, QLatin1String(node)))
            return false;
        grid = ed->findChild<kit::TNewDBGrid *>(QLatin1String(gridName));
        ds = ed->cds(QLatin1String(dataset));
        if (!grid || !ds)
            return false;
        grid->setFocus();
        QApplication::processEvents();
        if (!ds->active() || ds->recordCount() <= row)
            return false;
        ds->setRecNo(row);
        fx->dialogs->clear();
        fx->calls.clear();
        fx->sh->localCache().clearLog();
        return true;
    }
    bool enterEncargo(int row = 0) { return enterGrid(kEncargoNode, "dbgEncargo", "cdsEncargo", row); }
    bool enterTipoReti(int row = 0) { return enterGrid(kTipoRetiNode, "dbgTipoReti", "cdsTipoReti", row); }

    int col(const char *field) const { return kit::IndiceCol(grid, QLatin1String(field)); }
    QString cell(const char *field) const { return grid->model()->index(ds->recNo(), col(field)).data().toString(); }
    QString value(const char *field) const { return ds->fieldByName(QLatin1String(field))->asString(); }
    bool gridFocused() const { return grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget()); }
    void leave() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    QStringList searches() const
    {
        QStringList titles;
        for (const auto &e : fx->dialogs->events())
            if (e.kind == QLatin1String("pesquisar"))
                titles << e.text;
        return titles;
    }
    QString storedText(const QString &table, const char *column, const char *key, const QString &keyValue)
    {
        // The database may keep an empty text as NULL: both read as empty.
        return fx->stored(QStringLiteral("SELECT COALESCE(%1, '') FROM %2 WHERE %3 = ?")
                              .arg(QLatin1String(column), table, QLatin1String(key)),
                          {keyValue})
            .toString();
    }
    QString encargo(const char *column, const QString &code)
    {
        return storedText(QStringLiteral("ENCARGO"), column, "CDENCARGO", code);
    }
    QString tipoReti(const char *column, const QString &code)
    {
        return storedText(QStringLiteral("TIPORETI"), column, "CDTIPORETI", code);
    }
    QString estoque(const char *column)
    {
        return storedText(QStringLiteral("PARAMESTOQUE"), column, "NRPARAMESTOQUE", QStringLiteral("1"));
    }
    QString historyName(const QString &code)
    {
        return fx->stored(QStringLiteral("SELECT DSHISTPADR FROM HISTPADR WHERE CDHISTPADR = ?"), {code}).toString();
    }
    bool exec(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(fx->server.openDatabase(QStringLiteral("editorfixture")));
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        return q.exec();
    }

    // ---- stock page ----
    ger02900::TPageEstoque *estoquePage() const
    {
        return dynamic_cast<ger02900::TPageEstoque *>(ed->page(QStringLiteral("Estoque")));
    }
    template <class W> W *control(const char *name) const { return ed->findChild<W *>(QLatin1String(name)); }
    // Shows the stock page and leaves the tree for the first batch edit.
    bool enterEstoque()
    {
        if (!EditorFixture::select(ed, QLatin1String(kEstoqueNode)))
            return false;
        ds = ed->cds(QStringLiteral("cdsParamEstoque"));
        auto *first = control<kit::TDBEdit>("dbeLoteRetiradas");
        if (!first)
            return false;
        first->setFocus();
        QApplication::processEvents();
        fx->dialogs->clear();
        fx->calls.clear();
        fx->sh->localCache().clearLog();
        return ds->active() && ds->recordCount() == 1;
    }
    // Types text over what edit holds, as a person would (the focus moves there first).
    void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        QApplication::processEvents();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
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
    void cleanup()
    {
        // A case may end with a refused row still edited: closing then asks
        // whether to save, and No discards it.
        fx->dialogs->answer(kit::mbNo);
        fx->close();
    }
    void cleanupTestCase() { fx.reset(); }

    // ================================================================ Encargo

    void encargoGrid()
    {
        QVERIFY(enterEncargo());
        QCOMPARE(grid->accessibleName(), QStringLiteral("Encargo"));
        QStringList titles;
        for (int i = 0; i < grid->model()->columnCount(); ++i)
            titles << grid->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"Código", "Nome", "Conta Contábil Entrada", "Conta Contábil Saída"}));
        QCOMPARE(ed->activeTab(QStringLiteral("pgcEncargo")), QStringLiteral("tshEncargo"));
        // The ellipsis buttons come with the edit.
        QVERIFY(!grid->columnButton(col("CDCTBLENTREN")));
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        QVERIFY(gridFocused());
        QCOMPARE(grid->selectedField()->fieldName(), QStringLiteral("CDCTBLENTREN"));
        QVERIFY(grid->columnButton(col("CDCTBLENTREN")) && grid->columnButton(col("CDCTBLSAIDEN")));
        QVERIFY(!grid->columnButton(col("NMENCARGO")));
    }

    // Leaving an account column while editing checks it at the last level of
    // the account picture; a refused account keeps the cursor in its column.
    void encargoColumnExit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("entrada registered") << "CDCTBLENTREN" << "113010002" << "";
        QTest::newRow("saída of an upper level") << "CDCTBLSAIDEN" << "11301" << kNotRegistered;
        QTest::newRow("saída unknown") << "CDCTBLSAIDEN" << "599999999" << kNotRegistered;
        QTest::newRow("entrada emptied") << "CDCTBLENTREN" << "" << "";
    }
    void encargoColumnExit()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QVERIFY(enterEncargo());
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, col(field.toLatin1()), typed));
        leave();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(ds->editing());
        if (message.isEmpty()) {
            QVERIFY(grid->selectedField()->fieldName() != field);
        } else {
            QVERIFY(gridFocused());
            QCOMPARE(grid->selectedField()->fieldName(), field);
        }
        QVERIFY(fx->calls.isEmpty());
    }

    // Confirmar checks the column under the cursor, turns null texts into
    // empty ones and saves through SetEncargo, refreshing the cache "ENCARGO".
    void encargoSaved_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("entrada"); // stored afterwards
        QTest::addColumn<QString>("saida");
        QTest::newRow("entrada typed, not left") << 0 << "CDCTBLENTREN" << "113010002" << "" << "113010002" << "411010001";
        QTest::newRow("emptied account stored empty") << 1 << "CDCTBLSAIDEN" << "" << "" << "113010001" << "";
        QTest::newRow("null saída stored empty") << 2 << "CDCTBLENTREN" << "113010003" << "" << "113010003" << "";
        QTest::newRow("unregistered under the cursor") << 3 << "CDCTBLENTREN" << "599999999" << kNotRegistered
                                                       << "521020001" << "";
    }
    void encargoSaved()
    {
        QFETCH(int, row);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, entrada);
        QFETCH(QString, saida);
        QVERIFY(enterEncargo(row));
        const QString code = value("CDENCARGO");
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, col(field.toLatin1()), typed));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(ds->editing(), !message.isEmpty());
        QCOMPARE(fx->calls, message.isEmpty() ? QStringList{"SetEncargo"} : QStringList());
        QCOMPARE(fx->sh->localCache().refreshLog(), message.isEmpty() ? QStringList{"ENCARGO"} : QStringList());
        QCOMPARE(encargo("CDCTBLENTREN", code), entrada);
        QCOMPARE(encargo("CDCTBLSAIDEN", code), saida);
        if (!message.isEmpty())
            QCOMPARE(grid->selectedField()->fieldName(), field);
    }

    // A double click searches only on an account column; the row goes into
    // edit state before the list opens, so a cancelled search leaves it edited.
    void encargoSearch_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("choice"); // "" cancels the search
        QTest::addColumn<bool>("searched");
        QTest::newRow("name column") << "NMENCARGO" << "" << false;
        QTest::newRow("cancelled") << "CDCTBLENTREN" << "" << true;
        QTest::newRow("account chosen") << "CDCTBLSAIDEN" << "211010002" << true;
    }
    void encargoSearch()
    {
        QFETCH(QString, field);
        QFETCH(QString, choice);
        QFETCH(bool, searched);
        QVERIFY(enterEncargo());
        const QString before = value(field.toLatin1());
        if (choice.isEmpty())
            fx->dialogs->choose(-1);
        else
            fx->dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), choice);
        const QRect r = grid->visualRect(grid->model()->index(0, col(field.toLatin1())));
        // A double click starts with the press that selects the cell.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(searches(), searched ? QStringList{kAccountTitle} : QStringList());
        QCOMPARE(ds->editing(), searched);
        QCOMPARE(value(field.toLatin1()), choice.isEmpty() ? before : choice);
        QCOMPARE(fx->dialogs->messages(), QStringList());
    }

    void encargoSearchOnEmptyList()
    {
        QVERIFY(enterEncargo());
        ds->close();
        ds->createDataSet();
        grid->setSelectedIndex(col("CDCTBLSAIDEN"));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(fx->dialogs->messages(), QStringList{QStringLiteral("Não há encargo cadastrado.")});
        QCOMPARE(searches(), QStringList());
        QVERIFY(gridFocused());
        QVERIFY(!ds->editing());
    }

    // ======================================================= Tipo de Retirada

    void tipoRetiGrid()
    {
        QVERIFY(enterTipoReti());
        QStringList titles;
        for (int i = 0; i < grid->model()->columnCount(); ++i)
            titles << grid->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"Código", "Nome", "Conta Contábil", "Histórico Padrão", "CMV", "Contabiliza"}));
        QVERIFY_FITTED(grid, col("IDCONTABCMV"), 61);
        QVERIFY_FITTED(grid, col("IDCONTABILIZA"), 66);
        QCOMPARE(grid->column(col("IDCONTABCMV")).pickList, (QStringList{"Sim", "Não"}));
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        QVERIFY(gridFocused());
        QCOMPARE(grid->selectedField()->fieldName(), QStringLiteral("CDCONTCTBL"));
        QVERIFY(grid->columnButton(col("CDCONTCTBL")) && grid->columnButton(col("CDHISTPADR")));
    }

    // Leaving the account column runs the account check, leaving the history
    // column the history check; a refusal keeps the cursor in the column.
    void tipoRetiColumnExit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code");  // in the row afterwards
        QTest::addColumn<QString>("name");  // NMCONTCTBL or DSHISTPADR afterwards
        QTest::addColumn<QString>("message");
        QTest::newRow("account named") << "CDCONTCTBL" << "113010002" << "113010002" << "Matérias-Primas" << "";
        QTest::newRow("account of an upper level") << "CDCONTCTBL" << "11301" << "11301" << "" << kNotRegistered;
        QTest::newRow("history padded") << "CDHISTPADR" << "7" << "0007" << "Ajuste de inventário" << "";
        QTest::newRow("history unknown") << "CDHISTPADR" << "9876" << "9876" << "" << kNoHistory;
    }
    void tipoRetiColumnExit()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QVERIFY(enterTipoReti());
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, col(field.toLatin1()), typed));
        leave();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(ds->editing());
        QCOMPARE(value(field.toLatin1()), code);
        const char *nameField = field == QLatin1String("CDCONTCTBL") ? "NMCONTCTBL" : "DSHISTPADR";
        if (message.isEmpty()) {
            QCOMPARE(value(nameField), name);
        } else {
            QVERIFY(gridFocused());
            QCOMPARE(grid->selectedField()->fieldName(), field);
        }
    }

    // Confirmar checks account and history wherever the cursor is, turns null
    // texts into empty ones and saves through SetTipoReti, without a cache
    // refresh; a refused check sends nothing and focuses its column.
    void tipoRetiSaved_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused"); // column of the cursor afterwards
        QTest::addColumn<QString>("account"); // stored afterwards
        QTest::addColumn<QString>("history");
        QTest::newRow("history typed, not left") << 0 << "CDHISTPADR" << "2" << "" << "" << "511010003" << "0002";
        QTest::newRow("account emptied") << 2 << "CDCONTCTBL" << "" << "" << "" << "" << "0007";
        QTest::newRow("unknown history, cursor elsewhere") << 1 << "CDHISTPADR" << "9876" << kNoHistory << "CDHISTPADR"
                                                           << "511010002" << "0006";
    }
    void tipoRetiSaved()
    {
        QFETCH(int, row);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        QFETCH(QString, account);
        QFETCH(QString, history);
        QVERIFY(enterTipoReti(row));
        const QString code = value("CDTIPORETI");
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, col(field.toLatin1()), typed));
        if (!message.isEmpty()) {
            // The history is refused at the post although the cursor left it
            // for a column whose exit checks nothing.
            grid->commitEditor();
            grid->setSelectedIndex(col("NMTIPORETI"));
        }
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(ds->editing(), !message.isEmpty());
        QCOMPARE(fx->calls, message.isEmpty() ? QStringList{"SetTipoReti"} : QStringList());
        QCOMPARE(fx->sh->localCache().refreshLog(), QStringList());
        QCOMPARE(tipoReti("CDCONTCTBL", code), account);
        QCOMPARE(tipoReti("CDHISTPADR", code), history);
        if (!focused.isEmpty())
            QCOMPARE(grid->selectedField()->fieldName(), focused);
    }

    // A row whose account and history came as nulls is saved without a
    // complaint from either check.
    void tipoRetiNullsSavedEmpty()
    {
        QVERIFY(exec(QStringLiteral("UPDATE TIPORETI SET CDCONTCTBL = NULL, CDHISTPADR = NULL WHERE CDTIPORETI = '04'")));
        QVERIFY(enterTipoReti(3));
        QCOMPARE(value("CDTIPORETI"), QStringLiteral("04"));
        QVERIFY(ds->fieldByName(QStringLiteral("CDCONTCTBL"))->isNull());
        QVERIFY(ds->fieldByName(QStringLiteral("DSHISTPADR"))->isNull());
        ed->sbtAlterar->click();
        grid->setSelectedIndex(col("IDCONTABILIZA"));
        ds->fieldByName(QStringLiteral("IDCONTABILIZA"))->setText(QStringLiteral("Sim"));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(fx->calls, QStringList{"SetTipoReti"});
        QCOMPARE(tipoReti("CDCONTCTBL", "04"), QString());
        QCOMPARE(tipoReti("CDHISTPADR", "04"), QString());
        QCOMPARE(tipoReti("IDCONTABILIZA", "04"), QStringLiteral("S"));
    }

    // The flags read "Sim"/"Não"; the pick list's words and the letters S, s,
    // N, n store their letter, any other text leaves the flag as it was.
    void tipoRetiFlags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored"); // the flag starts as 'N'
        QTest::newRow("Sim") << "Sim" << "S";
        QTest::newRow("s") << "s" << "S";
        QTest::newRow("S") << "S" << "S";
        QTest::newRow("n") << "n" << "N";
        QTest::newRow("Não") << "Não" << "N";
        QTest::newRow("other letter") << "x" << "N";
        QTest::newRow("sim in lower case") << "sim" << "N";
        QTest::newRow("empty") << "" << "N";
    }
    void tipoRetiFlags()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QVERIFY(enterTipoReti(0));
        QCOMPARE(cell("IDCONTABCMV"), QStringLiteral("Não"));
        ds->edit();
        ds->fieldByName(QStringLiteral("IDCONTABCMV"))->setText(text);
        QCOMPARE(value("IDCONTABCMV"), stored);
        QCOMPARE(cell("IDCONTABCMV"), stored == QLatin1String("S") ? QStringLiteral("Sim") : QStringLiteral("Não"));
        ds->cancel();
    }

    // Picked in the grid's list and confirmed, the flag is stored; a stored
    // value other than 'S' or 'N' shows as an empty cell.
    void tipoRetiFlagPickedAndShown()
    {
        QVERIFY(exec(QStringLiteral("UPDATE TIPORETI SET IDCONTABILIZA = 'X' WHERE CDTIPORETI = '02'")));
        QVERIFY(enterTipoReti(1));
        QCOMPARE(cell("IDCONTABILIZA"), QString());
        QCOMPARE(cell("IDCONTABCMV"), QStringLiteral("Sim"));
        ed->sbtAlterar->click();
        grid->setFocus();
        grid->setSelectedIndex(col("IDCONTABCMV"));
        QTest::keyClick(grid, Qt::Key_F2);
        auto *list = qobject_cast<QComboBox *>(QApplication::focusWidget());
        QVERIFY(list);
        QTest::keyClick(list, Qt::Key_Down); // "Não"
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(tipoReti("IDCONTABCMV", "02"), QStringLiteral("N"));
        QCOMPARE(tipoReti("IDCONTABILIZA", "02"), QStringLiteral("X"));
        QCOMPARE(cell("IDCONTABCMV"), QStringLiteral("Não"));
        QVERIFY(exec(QStringLiteral("UPDATE TIPORETI SET IDCONTABILIZA = 'S', IDCONTABCMV = 'S' WHERE CDTIPORETI = '02'")));
    }

    // The ellipsis search of the account and history columns fills code and
    // name of the chosen row.
    void tipoRetiSearch_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("listField");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("nameField");
        QTest::addColumn<QString>("name");
        QTest::newRow("account") << "CDCONTCTBL" << "CDCONTCTBL" << "113010004" << kAccountTitle << "NMCONTCTBL"
                                 << "Produtos em Elaboração";
        QTest::newRow("history") << "CDHISTPADR" << "CDHISTPADR" << "0009" << "Histórico Padrão" << "DSHISTPADR"
                                 << "ICMS sobre vendas conforme apuração";
    }
    void tipoRetiSearch()
    {
        QFETCH(QString, field);
        QFETCH(QString, listField);
        QFETCH(QString, choice);
        QFETCH(QString, title);
        QFETCH(QString, nameField);
        QFETCH(QString, name);
        QVERIFY(enterTipoReti(2));
        ed->sbtAlterar->click();
        grid->setSelectedIndex(col(field.toLatin1()));
        fx->dialogs->chooseValue(listField, choice);
        QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(searches(), QStringList{title});
        QCOMPARE(value(field.toLatin1()), choice);
        QCOMPARE(value(nameField.toLatin1()), name);
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(tipoReti(field.toLatin1(), "03"), choice);
    }

    // Ctrl+Delete asks the grid's question; a Yes sends the deletion at once.
    void tipoRetiDeleted_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("No keeps the row") << int(kit::mbNo) << false;
        QTest::newRow("Yes sends the deletion") << int(kit::mbYes) << true;
    }
    void tipoRetiDeleted()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        QVERIFY(enterTipoReti(3));
        QCOMPARE(value("CDTIPORETI"), QStringLiteral("04"));
        const int rows = ds->recordCount();
        fx->dialogs->answer(answer);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(fx->dialogs->messages(), QStringList{kConfirmDelete});
        QCOMPARE(fx->calls, deleted ? QStringList{"SetTipoReti"} : QStringList());
        QCOMPARE(ds->recordCount(), deleted ? rows - 1 : rows);
        QCOMPARE(ds->changeCount(), 0);
        QCOMPARE(fx->stored(QStringLiteral("SELECT COUNT(*) FROM TIPORETI WHERE CDTIPORETI = '04'")).toInt(),
                 deleted ? 0 : 1);
        if (deleted)
            QVERIFY(exec(QStringLiteral("INSERT INTO TIPORETI (CDTIPORETI, NMTIPORETI, CDCONTCTBL, CDHISTPADR,"
                                        " IDCONTABCMV, IDCONTABILIZA) VALUES ('04', 'Amostra Grátis', '', '', 'N', 'N')")));
    }

    // ================================================================ Estoque

    void estoqueControls()
    {
        QVERIFY(enterEstoque());
        auto *page = estoquePage();
        QVERIFY(page);
        QCOMPARE(page->gpbEstoque->title(), QStringLiteral("Código do Lote"));
        QCOMPARE(page->gpbHistPadr->title(), QStringLiteral("Histórico Padrão"));
        QVERIFY(page->gpbEstoque->font().bold() && page->gpbHistPadr->font().bold());
        const char *lotes[] = {"dbeLoteRetiradas", "dbeLoteRetiradasProd", "dbeLoteSaidas", "dbeLoteImplAjus"};
        const char *lotesShown[] = {"EST-RET", "EST-PRO", "EST-SAI", "EST-IMP"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(control<kit::TDBEdit>(lotes[i])->text(), QLatin1String(lotesShown[i]));
        const char *codes[] = {"0006", "0006", "0002", "0007", "0006", "0005"};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(page->historyEdit(i)->text(), QLatin1String(codes[i]));
            QVERIFY(!page->descriptionEdit(i)->isEnabled());
            QCOMPARE(page->searchButton(i)->toolTip(), QStringLiteral("Pesquisar"));
            QVERIFY(!page->historyEdit(i)->accessibleName().isEmpty());
        }
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        QCOMPARE(QApplication::focusWidget(), control<kit::TDBEdit>("dbeLoteRetiradas"));
        QVERIFY(!ed->sbtProcurar->isEnabled());
        QVERIFY(!ed->treetipoMovi->isEnabled());
    }

    // Leaving a history edit while editing pads the code and looks it up; a
    // code that names no history is refused and keeps the focus; an empty one
    // is accepted.
    void estoqueHistoryExit_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code"); // in the edit afterwards
        QTest::addColumn<QString>("message");
        QTest::newRow("Retiradas padded") << "dbeCDHistPadrRetiradas" << "7" << "0007" << "";
        QTest::newRow("Saídas unknown") << "dbeCDHistPadrSaidas" << "9876" << "9876" << kNoHistory;
        QTest::newRow("Rateio GGF padded") << "dbeCdHistGGF" << "10" << "0010" << "";
        QTest::newRow("Transf.GGF unknown") << "dbeCdHistTransfGGF" << "55" << "0055" << kNoHistory;
        QTest::newRow("emptied") << "dbeCDHistPadrImplAjus" << "" << "" << "";
    }
    void estoqueHistoryExit()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QVERIFY(enterEstoque());
        auto *page = estoquePage();
        int row = 0;
        while (page->historyEdit(row)->objectName() != edit)
            ++row;
        ed->sbtAlterar->click();
        typeInto(page->historyEdit(row), typed);
        QCOMPARE(page->descriptionEdit(row)->text(), QString()); // cleared by the change
        leave();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(page->historyEdit(row)->text(), code);
        QCOMPARE(page->descriptionEdit(row)->text(), message.isEmpty() && !code.isEmpty() ? historyName(code) : QString());
        if (!message.isEmpty())
            QCOMPARE(QApplication::focusWidget(), page->historyEdit(row));
        QVERIFY(ds->editing());
    }

    // Confirmar checks the four movement histories whether or not their edits
    // were left, and the two overhead histories changed since the record was
    // read, with the focus still in the edit or gone from the window (no exit
    // ran): a refused one stores nothing and the record stays confirmable.
    // The batch references are stored as typed; no cache is refreshed.
    void estoqueSaved_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("focusAway");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("column"); // stored column
        QTest::addColumn<QString>("stored");
        QTest::newRow("batch reference, free text") << "dbeLoteSaidas" << "LOTE 9/x" << false << "" << "CDREFLOTECTBSAI"
                                                    << "LOTE 9/x";
        QTest::newRow("Retiradas para Produção padded at the post")
            << "dbeCDHistPadrRetiradasProd" << "4" << false << "" << "CDHISTPADRETPRO" << "0004";
        QTest::newRow("Ajustes e Implantações refused at the post")
            << "dbeCDHistPadrImplAjus" << "9876" << false << kNoHistory << "CDHISTPADRAJIMP" << "0007";
        for (const bool away : {false, true}) {
            const char *where = away ? ", focus away" : ", focus in the edit";
            QTest::addRow("Rateio GGF refused at the post%s", where)
                << "dbeCdHistGGF" << "9876" << away << kNoHistory << "CDHISTPADRGGF" << "0006";
            QTest::addRow("Transf.GGF refused at the post%s", where)
                << "dbeCdHistTransfGGF" << "55" << away << kNoHistory << "CDHISTPADRTRANSGGF" << "0005";
            QTest::addRow("Transf.GGF padded at the post%s", where)
                << "dbeCdHistTransfGGF" << "8" << away << "" << "CDHISTPADRTRANSGGF" << "0008";
        }
    }
    void estoqueSaved()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(bool, focusAway);
        QFETCH(QString, message);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        QVERIFY(enterEstoque());
        const QString before = estoque(column.toLatin1());
        ed->sbtAlterar->click();
        auto *e = control<kit::TDBEdit>(edit.toLatin1());
        typeInto(e, typed);
        if (focusAway) {
            e->clearFocus(); // another window took it: the edit's exit never ran
            QApplication::processEvents();
            QCOMPARE(fx->dialogs->messages(), QStringList());
        }
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(ds->editing(), !message.isEmpty());
        QCOMPARE(fx->calls, message.isEmpty() ? QStringList{"SetParamEstoque"} : QStringList());
        QCOMPARE(fx->sh->localCache().refreshLog(), QStringList());
        QCOMPARE(estoque(column.toLatin1()), stored);
        if (!message.isEmpty()) {
            QCOMPARE(QApplication::focusWidget(), e);
            // Still confirmable: a registered code is then stored.
            QVERIFY(ed->sbtConfirmar->isEnabled());
            fx->dialogs->clear();
            typeInto(e, before);
            ed->sbtConfirmar->click();
            QCOMPARE(fx->dialogs->messages(), QStringList());
            QVERIFY(!ds->editing());
            QCOMPARE(estoque(column.toLatin1()), before);
        }
        // Put back what the demo holds for the next case.
        if (message.isEmpty() && before != stored)
            QVERIFY(exec(QStringLiteral("UPDATE PARAMESTOQUE SET %1 = ?").arg(column), {before}));
    }

    // The search button lists every history; a choice made while browsing puts
    // the record into edit state and fills code and description.
    void estoqueSearch()
    {
        QVERIFY(enterEstoque());
        auto *page = estoquePage();
        QVERIFY(!ds->editing());
        fx->dialogs->chooseValue(QStringLiteral("CDHISTPADR"), QStringLiteral("0008"));
        page->searchButton(5)->click();
        QCOMPARE(searches(), QStringList{QStringLiteral("Histórico Padrão|Não há Histórico cadastrado.")});
        QVERIFY(ds->editing());
        QCOMPARE(page->historyEdit(5)->text(), QStringLiteral("0008"));
        QCOMPARE(page->descriptionEdit(5)->text(), QStringLiteral("Tarifa bancária"));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(estoque("CDHISTPADRTRANSGGF"), QStringLiteral("0008"));
        QVERIFY(exec(QStringLiteral("UPDATE PARAMESTOQUE SET CDHISTPADRTRANSGGF = '0005'")));
    }

    // A stored history the chart does not hold is marked in its edit (colour
    // and the tip saying why) without blocking anything: the record is
    // edited and confirmed, the unchanged history stored as it was.
    void estoqueStoredHistoryMarked()
    {
        QVERIFY(exec(QStringLiteral("UPDATE PARAMESTOQUE SET CDHISTPADRGGF = '9876'")));
        QVERIFY(enterEstoque());
        auto *page = estoquePage();
        auto *marked = qobject_cast<kit::TDBEdit *>(page->historyEdit(4));
        auto *good = qobject_cast<kit::TDBEdit *>(page->historyEdit(5));
        QVERIFY(marked && good);
        QCOMPARE(marked->mark(), kNoHistory);
        QCOMPARE(marked->toolTip(), kNoHistory);
        QCOMPARE(good->mark(), QString());
        QCOMPARE(good->toolTip(), QString());
        QVERIFY(marked->palette().color(QPalette::Base) != good->palette().color(QPalette::Base));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        ed->sbtAlterar->click();
        typeInto(control<kit::TDBEdit>("dbeLoteSaidas"), QStringLiteral("LOTE-M"));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(estoque("CDREFLOTECTBSAI"), QStringLiteral("LOTE-M"));
        QCOMPARE(estoque("CDHISTPADRGGF"), QStringLiteral("9876"));
        QCOMPARE(marked->mark(), kNoHistory);
        // A registered history typed over it takes the mark away.
        ed->sbtAlterar->click();
        typeInto(marked, QStringLiteral("0006"));
        leave();
        QCOMPARE(marked->mark(), QString());
        QCOMPARE(marked->palette().color(QPalette::Base), good->palette().color(QPalette::Base));
        fx->dialogs->answer(kit::mbYes);
        ed->sbtCancelar->click();
        QVERIFY(exec(QStringLiteral("UPDATE PARAMESTOQUE SET CDHISTPADRGGF = '0006', CDREFLOTECTBSAI = 'EST-SAI'")));
    }

    // While browsing a code edit's change keeps its description.
    void estoqueDescriptionsWhileBrowsing()
    {
        QVERIFY(enterEstoque());
        auto *page = estoquePage();
        QCOMPARE(page->descriptionEdit(3)->text(), historyName(QStringLiteral("0007")));
        ed->sbtVerificar->click();
        QCOMPARE(page->descriptionEdit(3)->text(), historyName(QStringLiteral("0007")));
        QVERIFY(!ds->editing());
    }
};

QTEST_MAIN(TestPagesEstoque)
#include "tst_pages_estoque.moc"

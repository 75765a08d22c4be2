// The financial list pages as an accountant uses them: pick the page in the
// tree, Alterar, type, pick or search in the grid, leave the column,
// Confirmar; against a real server and its demo database. What is asserted is
// what is stored, the server calls, the texts shown and the shell caches
// refreshed.

#include "support/editorfixture.h"
#include "support/columnwidths.h"
#include "support/gridtyping.h"

#include "kit/dataset.h"
#include "kit/newdbgrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlQuery>

namespace {

// A row of plain literals that ties one page to its widgets, dataset and table. The node and the
// caption hold accented letters and are read with QString::fromUtf8. The other strings are plain
// ASCII and go through QLatin1String.
struct Page {
    const char *node;    // tree path
    // Doubles as the lookup key: pageNamed() returns the first row whose caption matches, so
    // captions must be unique. enter() also compares it with the caption of the page the editor
    // shows.
    const char *caption; // notebook page
    // Read together with tab by movementLayout(), which checks that the tab control has the right
    // sheet in front. receivableLayout() spells out its own two names instead.
    const char *tabs;    // tab control
    const char *tab;
    const char *grid;
    const char *dataset;
    // Put into SQL text by stored() and by several tests, because a table or column name cannot be
    // a bound value.
    const char *table; // stored table
    // enter() locates a row and stored() reads one back by this column alone, so its value has to
    // pick out a single row. For Conta Corrente that means a row is named by its bank code.
    const char *key;   // key column
    // The name expected in fx->calls after a save. writes() keeps calls that begin with "Set", so
    // a write method with another prefix would not be seen by the tests.
    const char *write; // write method
};

// storedRowsSaveAsTheyAre() takes its data rows from this table, so a page added here gets the
// save check with no further code. Widget names cannot be derived from one another: the last two
// pages have tshTpBaixa... sheets but dbgTipoBaixa... grids.
const Page kPages[] = {
    {"Lançamento Contas a Receber/Tipo de Conta a Receber", "Tipo de Conta a Receber", "pgcTpContRec",
     "tshTpContRec", "dbgTpContRec", "cdsTpContRec", "TIPOCTRECEBER", "CDTPCTRECEB", "SetTpContRec"},
    {"Lançamento Contas a Pagar/Tipo de Ajuste de Conta a Pagar", "Tipo de Ajuste de Conta a Pagar",
     "pgcTpAjustContPag", "tshTpAjustContPag", "dbgTpAjustContPag", "cdsTpAjustContPag", "TIPOAJPAGAR", "CDAJUCTPAG",
     "SetTpAjustContPag"},
    {"Lançamento Contas a Receber/Tipo de Ajuste de Conta a Receber", "Tipo de Ajuste de Conta a Receber",
     "pgcTpAjustContRec", "tshTpAjustContRec", "dbgTpAjustContRec", "cdsTpAjustContRec", "TIPOAJRECEBER",
     "CDAJUCTREC", "SetTpAjustContRec"},
    {"Lançamento em Conta Corrente/Conta Corrente", "Conta Corrente", "pgcContCorrent", "tshContCorrent",
     "dbgContCorrent", "cdsContCorrent", "CONTCORR", "CDBANCO", "SetContCorrent"},
    {"Lançamento em Conta Corrente/Tipo de Crédito Bancário", "Tipo de Crédito Bancário", "pgcTpCredBanc",
     "tshTpCredBanc", "dbgTpCredBanc", "cdsTpCredBanc", "TPCREDBANC", "CDTPCREDBANC", "SetTpCredBanc"},
    {"Lançamento em Conta Corrente/Tipo de Débito Bancário", "Tipo de Débito Bancário", "pgcTpDebBanc",
     "tshTpDebBanc", "dbgTpDebBanc", "cdsTpDebBanc", "TPDEBIBANC", "CDTPDEBIBANC", "SetTpDebBanc"},
    {"Baixa(Pagamento)/Tipo de Baixa a Pagar", "Tipo de Baixa a Pagar", "pgcTpBaixaPag", "tshTpBaixaPag",
     "dbgTipoBaixaPag", "cdsTipoBaixaPag", "TIPOBAIXAPAG", "CDTPBAIXAPAG", "SetTipoBaixaPag"},
    {"Baixa (Recebimento)/Tipo de Baixa a Receber", "Tipo de Baixa a Receber", "pgcTpBaixaRec", "tshTpBaixaRec",
     "dbgTipoBaixaRec", "cdsTipoBaixaRec", "TIPOBAIXAREC", "CDTPBAIXAREC", "SetTipoBaixaRec"},
};

// Returns a reference into the static table, so callers may keep its address, as enter() does in
// page.
const Page &pageNamed(const QString &caption)
{
    for (const Page &p : kPages)
        if (caption == QString::fromUtf8(p.caption))
            return p;
    // An unknown caption is a mistake in the test itself, so the whole run is aborted. qFatal does
    // not return, which is why no value follows it.
    qFatal("no page %s", qPrintable(caption));
}

// Covers two cases with one text: a code that is not registered, and a code such as 11201 that
// stands above the last level. An empty account gets kContaInfor instead. Tests compare these
// texts whole, so a changed letter or full stop fails them.
const QString kContaCad = QStringLiteral("Conta contábil não cadastrada.");
const QString kContaInfor = QStringLiteral("Conta contábil deve ser informada.");
const QString kNContabiliza = QStringLiteral("Não pode contabilizar tanto no lançamento quando na baixa.");
// Tipo de Conta a Receber uses this one text for an empty history and for an unknown one. The
// adjustment and bank type pages tell the two apart with kHistInfor and kHistNaoCad.
const QString kHistoricoInv = QStringLiteral("Histórico inválido.");
const QString kHistInfor = QStringLiteral("Histórico padrão deve ser informado.");
const QString kHistNaoCad = QStringLiteral("Histórico padrão não cadastrado.");
// Compared whole, bar included, with the text that searches() takes from the dialog log.
const QString kAccountTitle = QStringLiteral("Conta Contábil|Conta contábil não cadastrada.");

// field=value settings applied to a row, in order ("" empties the field).
using Settings = QList<std::pair<QString, QString>>;

} // namespace

// Lets a QVariant carry a Settings value, which QTest::addColumn and QFETCH rely on. The macro has
// to stand at global scope, so it cannot move into the anonymous namespace above.
Q_DECLARE_METATYPE(Settings)

class TestPagesFinanceiro : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    // Set by init() before each data row from what the fixture opens; the test class does not own
    // it.
    TfrmParamContabil *ed = nullptr;
    // Like ds and page, filled by enter(). The helpers below use these pointers without a check,
    // so a test must call enter() and verify its result first.
    kit::TNewDBGrid *grid = nullptr;
    kit::ClientDataSet *ds = nullptr;
    // Several tests fetch a local QString that is also called page and hides this member; they
    // write this->page to reach it.
    const Page *page = nullptr;

    // Shows the page through the tree, leaves the tree for the grid (which
    // reloads the page) and puts the cursor on the row of key.
    bool enter(const QString &caption, const QString &keyValue = {})
    {
        page = &pageNamed(caption);
        if (!EditorFixture::select(ed, QString::fromUtf8(page->node)) || ed->activePageCaption() != caption)
            return false;
        grid = ed->findChild<kit::TNewDBGrid *>(QLatin1String(page->grid));
        ds = ed->cds(QLatin1String(page->dataset));
        if (!grid || !ds)
            return false;
        grid->setFocus();
        QApplication::processEvents();
        if (!ds->active() || ds->isEmpty())
            return false;
        if (!keyValue.isEmpty() && !ds->locate(QLatin1String(page->key), QVariantList{keyValue}))
            return false;
        fx->dialogs->clear();
        fx->calls.clear();
        fx->sh->localCache().clearLog();
        return true;
    }
    int col(const QString &field) const { return kit::IndiceCol(grid, field); }
    QString cell(const QString &field) const { return grid->model()->index(ds->recNo(), col(field)).data().toString(); }
    QString stored(const QString &column, const QString &keyValue)
    {
        return fx->stored(QStringLiteral("SELECT COALESCE(%1, '') FROM %2 WHERE %3 = ?")
                              .arg(column, QLatin1String(page->table), QLatin1String(page->key)),
                          {keyValue})
            .toString();
    }
    // Changes a stored row behind the editor's back (a history removed elsewhere).
    bool write(const QString &sql, const QVariantList &binds = {})
    {
        QSqlDatabase db = fx->server.openDatabase(QStringLiteral("financeiro"));
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        return q.exec();
    }
    QString key() const { return ds->fieldByName(QLatin1String(page->key))->asString(); }
    void apply(const Settings &settings)
    {
        for (const auto &[field, value] : settings)
            ds->fieldByName(field)->setAsString(value);
    }
    bool gridHasFocus() const { return grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget()); }
    QString selected() const { return grid->selectedField() ? grid->selectedField()->fieldName() : QString(); }
    void leaveColumn() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }
    QStringList searches() const
    {
        QStringList titles;
        for (const auto &e : fx->dialogs->events())
            if (e.kind == QLatin1String("pesquisar"))
                titles << e.text;
        return titles;
    }
    QStringList writes() const
    {
        QStringList w;
        for (const QString &c : fx->calls)
            if (c.startsWith(QLatin1String("Set")))
                w << c;
        return w;
    }
    QStringList headers() const
    {
        QStringList shown;
        for (int i = 0; i < grid->columnCount(); ++i)
            shown << grid->model()->headerData(i, Qt::Horizontal).toString();
        return shown;
    }
    QStringList readOnlyColumns() const
    {
        QStringList r;
        for (int i = 0; i < grid->columnCount(); ++i)
            if (grid->column(i).readOnly)
                r << grid->column(i).fieldName;
        return r;
    }

private Q_SLOTS:
    // The fixture is built once for the run. If it is not ready, a failure here makes Qt Test skip
    // the test functions instead of failing them one after another.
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
    // Qt Test calls this after a failed test function too, so an editor left in the middle of an
    // edit is still closed before the next data row.
    void cleanup() { fx->close(); }
    void cleanupTestCase() { fx.reset(); }

    // Every row as the demo database holds it passes the page's checks and
    // saves unchanged (rows the editor would refuse could never be re-saved).
    void storedRowsSaveAsTheyAre_data()
    {
        QTest::addColumn<QString>("caption");
        for (const Page &p : kPages)
            QTest::newRow(p.caption) << QString::fromUtf8(p.caption);
    }
    void storedRowsSaveAsTheyAre()
    {
        QFETCH(QString, caption);
        QVERIFY(enter(caption));
        // Records are numbered from 0, so the loop takes each one through Alterar and Confirmar.
        // The first refusal ends the test for that page.
        for (int r = 0; r < ds->recordCount(); ++r) {
            ds->setRecNo(r);
            ed->sbtAlterar->click();
            QVERIFY(ds->editing());
            ed->sbtConfirmar->click();
            // The loop has no data row per record, so the failure text carries the record's key
            // next to the message that was shown.
            QVERIFY2(fx->dialogs->messages().isEmpty(), qPrintable(key() + u' ' + fx->dialogs->lastMessage()));
            QVERIFY(!ds->editing());
        }
    }

    // ---- Tipo de Conta a Receber ----

    // The grid as the page shows it: titles, widths, read-only columns, the
    // flags as words and the history as its description.
    void receivableLayout()
    {
        QVERIFY(enter(QStringLiteral("Tipo de Conta a Receber"), QStringLiteral("000003")));
        auto *tabs = ed->findChild<kit::TPageControl *>(QStringLiteral("pgcTpContRec"));
        QVERIFY(tabs);
        QCOMPARE(tabs->activePage()->objectName(), QStringLiteral("tshTpContRec"));
        QCOMPARE(grid->accessibleName(), QStringLiteral("Tipo de Conta a Receber"));
        QCOMPARE(headers(), (QStringList{"Código", "Descrição do Tipo de Conta a Receber", "Conta Contábil",
                                         "Conta Contábil Conciliador", "Conta Contábil Renegociação",
                                         "Contabiliza no Lançamento", "Contabiliza na Baixa", "Histórico Integração",
                                         "Cliente por Tipo de Op. (Baixa)"}));
        const QList<int> declared{-1, 257, 100, -1, -1, 137, 111, 135, 151};
        for (int i = 0; i < declared.size(); ++i)
            if (declared.at(i) >= 0)
                QVERIFY_FITTED(grid, i, declared.at(i));
        QCOMPARE(readOnlyColumns(), (QStringList{"CDTPCTRECEB", "DSTPCTRECEB"}));
        QCOMPARE(ds->recordCount(), fx->stored(QStringLiteral("SELECT COUNT(*) FROM TIPOCTRECEBER")).toInt());
        QCOMPARE(cell(QStringLiteral("IDCTBLCTREC")), QStringLiteral("Não"));
        QCOMPARE(cell(QStringLiteral("IDCTBTPCNTBREC")), QStringLiteral("Sim"));
        QCOMPARE(cell(QStringLiteral("CDHISTPADR")), QStringLiteral("Recebimento de duplicata"));
        // Any value but 'S' reads "Não", an empty one included.
        ds->edit();
        ds->fieldByName(QStringLiteral("IDCTBTIPOOPERBX"))->setAsString(QString());
        QCOMPARE(cell(QStringLiteral("IDCTBTIPOOPERBX")), QStringLiteral("Não"));
        ds->cancel();
    }

    // Confirmar posts the row through its rules, in order; a refused row stays
    // edited with the focus on the column the rule names and nothing is sent.
    void receivablePost_data()
    {
        // Each data row names only how it departs from the valid record that receivablePost() sets
        // up first. An empty message means that the save must succeed.
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QString>("message"); // "" saved
        QTest::addColumn<QString>("focus");   // column selected after a refusal
        QTest::addColumn<Settings>("saved");  // stored columns after a save

        // The account is valid here, so the flags are the only conflict. The cursor goes to the
        // settlement flag, the second of the pair.
        QTest::newRow("posted both when booked and settled")
            << Settings{{"IDCTBLCTREC", "S"}, {"IDCTBTPCNTBREC", "S"}} << kNContabiliza << "IDCTBTPCNTBREC" << Settings{};
        // An empty account is refused when either flag is 'S'. This row and the next try one flag
        // each, so a rule that looked at only one of them would fail.
        QTest::newRow("posted when booked, no account")
            << Settings{{"CDCONTCTBL", ""}, {"IDCTBLCTREC", "S"}, {"IDCTBTPCNTBREC", "N"}} << kContaInfor
            << "CDCONTCTBL" << Settings{};
        QTest::newRow("posted when settled, no account")
            << Settings{{"CDCONTCTBL", ""}, {"IDCTBLCTREC", "N"}, {"IDCTBTPCNTBREC", "S"}} << kContaInfor
            << "CDCONTCTBL" << Settings{};
        // With both flags 'N' the three accounts may be empty. The operation flag goes in empty
        // and is read back as 'N', so the save fills it in.
        QTest::newRow("never posted: no account needed, empty operation flag saved as N")
            << Settings{{"CDCONTCTBL", ""}, {"CDCONTCTBLCNC", ""}, {"CDCONTCTBLRENEGO", ""}, {"IDCTBLCTREC", "N"},
                        {"IDCTBTPCNTBREC", "N"}, {"IDCTBTIPOOPERBX", ""}}
            << "" << ""
            << Settings{{"CDCONTCTBL", ""}, {"CDCONTCTBLCNC", ""}, {"IDCTBTIPOOPERBX", "N"}};
        // 11201 has five digits, while the accounts accepted on this page have nine, such as
        // 112010002. It gets the same message as an account that is not registered.
        QTest::newRow("renegotiation account above the last level")
            << Settings{{"CDCONTCTBLRENEGO", "11201"}} << kContaCad << "CDCONTCTBLRENEGO" << Settings{};
        QTest::newRow("reconciler account not registered")
            << Settings{{"CDCONTCTBLCNC", "999999999"}} << kContaCad << "CDCONTCTBLCNC" << Settings{};
        // Breaks two rules at once: 112 is not a last-level account, and both flags end up 'S',
        // since the starting values already hold 'S' for booking. The account message alone must
        // appear.
        QTest::newRow("account checked before the flags")
            << Settings{{"CDCONTCTBL", "112"}, {"IDCTBTPCNTBREC", "S"}} << kContaCad << "CDCONTCTBL" << Settings{};
        QTest::newRow("accounts of the last level saved")
            << Settings{{"CDCONTCTBLCNC", "111020002"}, {"CDCONTCTBLRENEGO", "112010002"}} << "" << ""
            << Settings{{"CDCONTCTBLCNC", "111020002"}, {"CDCONTCTBLRENEGO", "112010002"}};
        QTest::newRow("history naming none") << Settings{{"CDHISTPADR", "9999"}} << kHistoricoInv << "CDHISTPADR"
                                             << Settings{};
        QTest::newRow("empty history") << Settings{{"CDHISTPADR", ""}} << kHistoricoInv << "CDHISTPADR" << Settings{};
        // Confirmar fills the code with zeros to four digits before the lookup, so 5 is found and
        // stored as 0005. The column is never left here, so the padding comes from the post.
        QTest::newRow("history padded on post") << Settings{{"CDHISTPADR", "5"}} << "" << ""
                                                << Settings{{"CDHISTPADR", "0005"}};
    }
    void receivablePost()
    {
        QFETCH(Settings, settings);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QFETCH(Settings, saved);
        // Booked, not settled, account and history registered.
        QVERIFY(enter(QStringLiteral("Tipo de Conta a Receber"), QStringLiteral("000002")));
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        // These values make the record valid before each case. The cases share record 000002 and
        // some are saved, for instance with an empty account, so without this step a case would
        // depend on the one before it.
        apply({{"CDCONTCTBL", "112010001"}, {"CDCONTCTBLCNC", "111020001"}, {"CDCONTCTBLRENEGO", ""},
               {"CDHISTPADR", "0004"}, {"IDCTBLCTREC", "S"}, {"IDCTBTPCNTBREC", "N"}, {"IDCTBTIPOOPERBX", "N"}});
        // Applied second so that the case's values replace the valid ones above.
        apply(settings);
        ed->sbtConfirmar->click();
        // The list must hold exactly one message or none, which shows that checking stops at the
        // first broken rule.
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // Compared for saved and refused rows alike: this page refreshes no shell cache even when
        // its row is stored.
        QCOMPARE(fx->sh->localCache().refreshLog(), QStringList());
        if (!message.isEmpty()) {
            QVERIFY(ds->editing());
            QCOMPARE(writes(), QStringList());
            QVERIFY(gridHasFocus());
            QCOMPARE(selected(), focus);
            return;
        }
        QVERIFY(!ds->editing());
        QCOMPARE(writes(), QStringList{"SetTpContRec"});
        // The values are read back from the database, not from the dataset, so a change that
        // stayed in memory would be noticed.
        for (const auto &[column, value] : saved)
            QCOMPARE(stored(column, QStringLiteral("000002")), value);
    }

    // Leaving a column while editing checks what it holds: accounts at the
    // last level (renegotiation without the picture's normalising), the
    // history padded, looked up and described.
    void receivableColumnExit_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code"); // field afterwards
        QTest::addColumn<QString>("shown"); // cell afterwards ("" not compared)
        // A refused account stays in the field as typed; it is neither emptied nor put back to the
        // earlier value.
        QTest::newRow("renegotiation above the last level") << "CDCONTCTBLRENEGO" << "11201" << kContaCad << "11201" << "";
        QTest::newRow("renegotiation of the last level") << "CDCONTCTBLRENEGO" << "112010002" << "" << "112010002" << "";
        QTest::newRow("reconciler not registered") << "CDCONTCTBLCNC" << "999999999" << kContaCad << "999999999" << "";
        // 8 becomes 0008 in the field, while the cell shows the description that belongs to 0008.
        // That is why the code and the shown text are separate columns of this table.
        QTest::newRow("history padded and described") << "CDHISTPADR" << "8" << "" << "0008" << "Tarifa bancária";
        // Padding comes before the lookup, so even a refused code is left in its padded form: 77
        // becomes 0077.
        QTest::newRow("history naming none") << "CDHISTPADR" << "77" << kHistoricoInv << "0077" << "";
    }
    void receivableColumnExit()
    {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QVERIFY(enter(QStringLiteral("Tipo de Conta a Receber"), QStringLiteral("000002")));
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, col(column), typed));
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(column)->asString(), code);
        if (!message.isEmpty()) {
            QVERIFY(gridHasFocus());
            QCOMPARE(selected(), column);
        } else {
            // After an accepted value the cursor must have moved on. This proves that the Tab
            // really left the column and that silence was not due to the check never running.
            QVERIFY(selected() != column);
        }
        if (!shown.isEmpty())
            QCOMPARE(cell(column), shown);
    }

    // Code and description take no typing; keys typed in a flag change
    // nothing; Ctrl+Delete removes no row.
    void receivableKeys()
    {
        QVERIFY(enter(QStringLiteral("Tipo de Conta a Receber"), QStringLiteral("000002")));
        const int rows = ds->recordCount();
        ed->sbtAlterar->click();
        for (const char *readOnly : {"CDTPCTRECEB", "DSTPCTRECEB"}) {
            const QString before = ds->fieldByName(QLatin1String(readOnly))->asString();
            // A read-only column may refuse to open an editor, in which case nothing was typed and
            // there is nothing to leave. Both outcomes are allowed, as long as the field keeps its
            // value.
            if (typeIntoCell(grid, col(QLatin1String(readOnly)), QStringLiteral("X")))
                leaveColumn();
            QCOMPARE(ds->fieldByName(QLatin1String(readOnly))->asString(), before);
        }
        for (const char *flag : {"IDCTBLCTREC", "IDCTBTPCNTBREC", "IDCTBTIPOOPERBX"}) {
            const QString before = ds->fieldByName(QLatin1String(flag))->asString();
            grid->setFocus();
            grid->setSelectedIndex(col(QLatin1String(flag)));
            // The letters are sent twice, to the grid itself and then to whatever F2 opens,
            // because a cell could take keys by either way.
            QTest::keyClicks(grid, QStringLiteral("NS"));
            QTest::keyClick(grid, Qt::Key_F2);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("NS"));
            QCOMPARE(ds->fieldByName(QLatin1String(flag))->asString(), before);
        }
        // The edit is cancelled first, so Ctrl+Delete meets a browsing row, the state in which a
        // grid could delete the record outright.
        ed->sbtCancelar->click();
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(ds->recordCount(), rows);
        QCOMPARE(writes(), QStringList());
    }

    // F9 and the double click search the selected column: accounts of the last
    // level, or the histories under their own title, whose choice also brings
    // the description; a browsing row is put into edit.
    void receivableSearch_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("byF9");
        QTest::addColumn<QString>("title");
        // The search list is matched on its own field, which need not be the target column: the
        // renegotiation and reconciler accounts are both picked by the list's CDCONTCTBL.
        QTest::addColumn<QString>("chosenField"); // chosen by this field's value
        QTest::addColumn<QString>("chosen");
        QTest::newRow("renegotiation by double click")
            << "CDCONTCTBLRENEGO" << false << kAccountTitle << "CDCONTCTBL" << "112010002";
        QTest::newRow("reconciler by F9") << "CDCONTCTBLCNC" << true << kAccountTitle << "CDCONTCTBL" << "111010002";
        QTest::newRow("history by F9") << "CDHISTPADR" << true
                                       << "Histórico de Integração.|Não há Histórico cadastrado." << "CDHISTPADR"
                                       << "0008";
    }
    void receivableSearch()
    {
        QFETCH(QString, column);
        QFETCH(bool, byF9);
        QFETCH(QString, title);
        QFETCH(QString, chosenField);
        QFETCH(QString, chosen);
        QVERIFY(enter(QStringLiteral("Tipo de Conta a Receber"), QStringLiteral("000002")));
        QVERIFY(!ds->editing());
        grid->setFocus();
        grid->setSelectedIndex(col(column));
        // The answer has to be in place before the key or click, because the search opens and is
        // answered while that event is handled.
        fx->dialogs->chooseValue(chosenField, chosen);
        if (byF9) {
            QTest::keyClick(grid, Qt::Key_F9);
        } else {
            // The cell's rectangle is in viewport coordinates, so the double click goes to the
            // viewport and not to the grid widget.
            const QRect r = grid->visualRect(grid->model()->index(ds->recNo(), col(column)));
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        }
        QCOMPARE(searches(), QStringList{title});
        // The row was browsing before the search, so the choice itself must have put it into edit.
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(column)->asString(), chosen);
        if (column == QLatin1String("CDHISTPADR")) {
            // The choice fills the description field as well as the code, and the cell shows that
            // description at once, before anything is saved.
            QCOMPARE(ds->fieldByName(QStringLiteral("DSHISTPADR"))->asString(), QStringLiteral("Tarifa bancária"));
            QCOMPARE(cell(column), QStringLiteral("Tarifa bancária"));
        }
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(stored(column, QStringLiteral("000002")), chosen);
    }

    // ---- Adjustment types, bank credit and debit types ----

    void movementLayout_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("expected"); // -1 not compared
        QTest::addColumn<QString>("flag");      // "" none
        QTest::newRow("Tipo de Ajuste de Conta a Pagar")
            << "Tipo de Ajuste de Conta a Pagar"
            << QStringList{"Código", "Descrição do Tipo de Ajuste de Conta a Pagar", "Conta Contábil", "Histórico Padrão",
                           "Código do Lote", "Contabiliza na Baixa"}
            << QList<int>{40, 316, 100, 85, 113, 102} << "IDCTBAJCTPAG";
        QTest::newRow("Tipo de Ajuste de Conta a Receber")
            << "Tipo de Ajuste de Conta a Receber"
            << QStringList{"Código", "Descrição do Tipo de Ajuste de Conta a Receber", "Conta Contábil",
                           "Histórico Padrão", "Código do Lote", "Contabiliza na Baixa"}
            << QList<int>{40, 308, 100, 85, -1, -1} << "IDCTBAJCTREC";
        QTest::newRow("Tipo de Crédito Bancário")
            << "Tipo de Crédito Bancário"
            << QStringList{"Código", "Descrição do Tipo de Crédito Bancário", "Conta Contábil", "Histórico Padrão",
                           "Código do Lote"}
            << QList<int>{40, 307, 100, 85, -1} << "";
        QTest::newRow("Tipo de Débito Bancário")
            << "Tipo de Débito Bancário"
            << QStringList{"Código", "Descrição do Tipo de Débito Bancário", "Conta Contábil", "Histórico Padrão",
                           "Código do Lote"}
            << QList<int>{40, 315, 100, 102, -1} << "";
    }
    // Titles and widths; code and description read-only; the flag read as a
    // word ('S' "Sim", anything else "Não").
    void movementLayout()
    {
        QFETCH(QString, caption);
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, expected);
        QFETCH(QString, flag);
        QVERIFY(enter(caption));
        QCOMPARE(grid->accessibleName(), caption);
        auto *tabs = ed->findChild<kit::TPageControl *>(QLatin1String(page->tabs));
        QVERIFY(tabs);
        QCOMPARE(tabs->activePage()->objectName(), QLatin1String(page->tab));
        QCOMPARE(headers(), titles);
        for (int i = 0; i < expected.size(); ++i)
            if (expected.at(i) >= 0)
                QVERIFY_FITTED(grid, i, expected.at(i));
        QCOMPARE(readOnlyColumns(), (QStringList{grid->column(0).fieldName, grid->column(1).fieldName}));
        QCOMPARE(ds->recordCount(),
                 fx->stored(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(page->table))).toInt());
        if (flag.isEmpty())
            return;
        ds->edit();
        for (const auto &[value, word] : QList<std::pair<QString, QString>>{{"S", "Sim"}, {"N", "Não"}, {"", "Não"}}) {
            ds->fieldByName(flag)->setAsString(value);
            QCOMPARE(cell(flag), word);
        }
        ds->cancel();
    }

    // Confirmar: the account (required unless an adjustment is not posted at
    // settlement) at the last level, the history required and registered as
    // typed; the batch reference saved as typed; the cache of the receivable
    // adjustments refreshed, none other.
    void movementPost_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("row");
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QString>("message"); // "" saved
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("refreshed");

        const QString pag = QStringLiteral("Tipo de Ajuste de Conta a Pagar");
        const QString rec = QStringLiteral("Tipo de Ajuste de Conta a Receber");
        const QString cred = QStringLiteral("Tipo de Crédito Bancário");
        const QString deb = QStringLiteral("Tipo de Débito Bancário");
        // With the flag at 'N' the empty account is accepted. The batch reference contains a space
        // and a slash and must be stored unchanged.
        QTest::newRow("payable adjustment not posted, no account")
            << pag << "0003" << Settings{{"CDCONTCTBL", ""}, {"IDCTBAJCTPAG", "N"}, {"CDREFLOTECTBTAP", "AJ PAG/01"}}
            << "" << "" << QStringList{};
        QTest::newRow("payable adjustment posted, no account")
            << pag << "0001" << Settings{{"CDCONTCTBL", ""}, {"IDCTBAJCTPAG", "S"}} << kContaInfor << "CDCONTCTBL"
            << QStringList{};
        // The grid shows an empty flag as "Não", yet the account rule treats it like 'S': 'N'
        // lifts the need for an account, and an empty flag does not.
        QTest::newRow("payable adjustment, empty flag counts as posted")
            << pag << "0001" << Settings{{"CDCONTCTBL", ""}, {"IDCTBAJCTPAG", ""}} << kContaInfor << "CDCONTCTBL"
            << QStringList{};
        QTest::newRow("payable adjustment, account above the last level")
            << pag << "0001" << Settings{{"CDCONTCTBL", "41102"}} << kContaCad << "CDCONTCTBL" << QStringList{};
        QTest::newRow("receivable adjustment without history")
            << rec << "0002" << Settings{{"CDHISTPADR", ""}} << kHistInfor << "CDHISTPADR" << QStringList{};
        // Unlike Tipo de Conta a Receber, this page does not pad the code. 4 is looked up as it
        // stands and refused, although 0004 is a registered history.
        QTest::newRow("receivable adjustment, history not padded")
            << rec << "0001" << Settings{{"CDHISTPADR", "4"}} << kHistNaoCad << "CDHISTPADR" << QStringList{};
        // Of the saved rows in this table, this is the one that expects a cache refresh. The
        // payable adjustment and the credit type are stored with an empty refresh list.
        QTest::newRow("receivable adjustment saved, cache refreshed")
            << rec << "0001" << Settings{{"CDREFLOTECTBTAR", "AJ-REC 2"}, {"CDHISTPADR", "0007"}} << "" << ""
            << QStringList{"TIPOAJRECEBER"};
        QTest::newRow("credit type without account")
            << cred << "0001" << Settings{{"CDCONTCTBL", ""}} << kContaInfor << "CDCONTCTBL" << QStringList{};
        QTest::newRow("credit type saved") << cred << "0002"
                                           << Settings{{"CDHISTPADR", "0008"}, {"CDREFLOTECTBTCB", "CRED"}} << ""
                                           << "" << QStringList{};
        // Both the account and the history are wrong, and the account's message alone must appear.
        QTest::newRow("debit type, account checked before the history")
            << deb << "0001" << Settings{{"CDCONTCTBL", "999999999"}, {"CDHISTPADR", ""}} << kContaCad
            << "CDCONTCTBL" << QStringList{};
        QTest::newRow("debit type, history naming none")
            << deb << "0001" << Settings{{"CDHISTPADR", "0099"}} << kHistNaoCad << "CDHISTPADR" << QStringList{};
        QTest::newRow("debit type without history")
            << deb << "0003" << Settings{{"CDHISTPADR", ""}} << kHistInfor << "CDHISTPADR" << QStringList{};
    }
    void movementPost()
    {
        QFETCH(QString, page);
        QFETCH(QString, row);
        QFETCH(Settings, settings);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QFETCH(QStringList, refreshed);
        QVERIFY(enter(page, row));
        ed->sbtAlterar->click();
        QVERIFY(ds->editing());
        // Code and description are read-only on these pages, so Alterar puts the cursor on the
        // account, the first column that can be changed.
        QCOMPARE(selected(), QStringLiteral("CDCONTCTBL"));
        // No valid starting values are set here, unlike in receivablePost(): the columns a case
        // does not name keep what the database holds.
        apply(settings);
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(fx->sh->localCache().refreshLog(), refreshed);
        if (!message.isEmpty()) {
            QVERIFY(ds->editing());
            QCOMPARE(writes(), QStringList());
            QVERIFY(gridHasFocus());
            QCOMPARE(selected(), focus);
            return;
        }
        QVERIFY(!ds->editing());
        QCOMPARE(writes(), QStringList{QLatin1String(this->page->write)});
        // The settings serve as the expected result too, because these pages store what was
        // entered without padding or completing it.
        for (const auto &[column, value] : settings)
            QCOMPARE(stored(column, row), value);
    }

    // Leaving the history column looks a non-empty code up as it stands; the
    // receivable adjustments and the bank types do it also while browsing, so
    // a history removed elsewhere is reported by tabbing through the row.
    void movementHistoryExit_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("browsing");
        QTest::addColumn<QString>("message");
        // The same kind of unregistered code gives no message here: the payable adjustment looks
        // the history up only while editing, as the next row shows.
        QTest::newRow("payable adjustment, browsing") << "Tipo de Ajuste de Conta a Pagar" << "0002" << true << "";
        QTest::newRow("payable adjustment, editing")
            << "Tipo de Ajuste de Conta a Pagar" << "0002" << false << kHistNaoCad;
        QTest::newRow("receivable adjustment, browsing")
            << "Tipo de Ajuste de Conta a Receber" << "0001" << true << kHistNaoCad;
        QTest::newRow("credit type, browsing") << "Tipo de Crédito Bancário" << "0003" << true << kHistNaoCad;
        QTest::newRow("debit type, browsing") << "Tipo de Débito Bancário" << "0002" << true << kHistNaoCad;
    }
    void movementHistoryExit()
    {
        QFETCH(QString, page);
        QFETCH(QString, row);
        QFETCH(bool, browsing);
        QFETCH(QString, message);
        // Looked up directly because the member page is not set until enter() runs, and the row
        // has to be changed before that.
        const Page &p = pageNamed(page);
        QVERIFY(write(QStringLiteral("UPDATE %1 SET CDHISTPADR = '0077' WHERE %2 = ?")
                          .arg(QLatin1String(p.table), QLatin1String(p.key)),
                      {row}));
        QVERIFY(enter(page, row));
        // Confirms that the load brought in the changed code. Otherwise a case that expects no
        // message could pass on the old, valid one.
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), QStringLiteral("0077"));
        if (!browsing)
            ed->sbtAlterar->click();
        grid->setFocus();
        grid->setSelectedIndex(col(QStringLiteral("CDHISTPADR")));
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        // The cursor stays on the history exactly when a message was shown; without one, the Tab
        // must have moved it on.
        QCOMPARE(selected() == QLatin1String("CDHISTPADR"), !message.isEmpty());
        // The lookup must not change the state of the row: one that was browsing is still browsing
        // after the message.
        QCOMPARE(ds->editing(), !browsing);
        if (!browsing)
            ed->sbtCancelar->click();
        // 0005 is a registered history, so the row is valid again for later saves. It is a fixed
        // value, not the code the row held before.
        QVERIFY(write(QStringLiteral("UPDATE %1 SET CDHISTPADR = '0005' WHERE %2 = ?")
                          .arg(QLatin1String(p.table), QLatin1String(p.key)),
                      {row}));
    }

    // F9 on the account or history column lists all of them; the choice goes
    // into the column (a browsing row is put into edit); keys typed in the
    // adjustment flag change nothing; Ctrl+Delete removes no row.
    void movementSearchAndKeys_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("payable adjustment account")
            << "Tipo de Ajuste de Conta a Pagar" << "CDCONTCTBL" << kAccountTitle << "521020002";
        QTest::newRow("receivable adjustment history")
            << "Tipo de Ajuste de Conta a Receber" << "CDHISTPADR" << "Histórico Padrão" << "0002";
        QTest::newRow("credit type history") << "Tipo de Crédito Bancário" << "CDHISTPADR" << "Histórico Padrão" << "0001";
        QTest::newRow("debit type account") << "Tipo de Débito Bancário" << "CDCONTCTBL" << kAccountTitle << "521020001";
    }
    void movementSearchAndKeys()
    {
        QFETCH(QString, page);
        QFETCH(QString, column);
        QFETCH(QString, title);
        QFETCH(QString, chosen);
        QVERIFY(enter(page));
        const int rows = ds->recordCount();
        grid->setFocus();
        // Tried first, while the row is still browsing, because the search further down puts it
        // into edit.
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(ds->recordCount(), rows);
        grid->setSelectedIndex(col(column));
        fx->dialogs->chooseValue(column, chosen);
        QTest::keyClick(grid, Qt::Key_F9);
        QCOMPARE(searches(), QStringList{title});
        QVERIFY(ds->editing());
        QCOMPARE(ds->fieldByName(column)->asString(), chosen);
        // The adjustment pages have six columns with the flag last, at index 5. The bank types
        // have five, so -1 makes them skip the flag check.
        const int flag = grid->columnCount() == 6 ? 5 : -1;
        if (flag >= 0) {
            const QString before = ds->fieldByName(grid->column(flag).fieldName)->asString();
            grid->setSelectedIndex(flag);
            QTest::keyClick(grid, Qt::Key_F2);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("NSN"));
            QCOMPARE(ds->fieldByName(grid->column(flag).fieldName)->asString(), before);
        }
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        // The page was entered without a key, so the row to read back is the one under the cursor.
        QCOMPARE(stored(column, key()), chosen);
    }

    // ---- Conta Corrente ----

    // The account number and the record caption through the bank's picture
    // (its literals inserted, the rest unchanged); a null number shows empty.
    void currentAccountText_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("shown");
        QTest::newRow("picture without literals") << "9999999999" << "0001234567  Conta Movimento BB";
        QTest::newRow("no picture") << "" << "0001234567  Conta Movimento BB";
        // The stored digits 0001234567 fill the picture from the left: five digits, a hyphen, two
        // digits, a point and the last three give 00012-34.567. Two spaces and the account's
        // description follow.
        QTest::newRow("picture with literals") << "99999-99.999" << "00012-34.567  Conta Movimento BB";
    }
    void currentAccountText()
    {
        QFETCH(QString, picture);
        QFETCH(QString, shown);
        QVERIFY(write(QStringLiteral("UPDATE CONTCORR SET CDPICTCONT = ? WHERE CDBANCO = '001'"), {picture}));
        QVERIFY(enter(QStringLiteral("Conta Corrente"), QStringLiteral("001")));
        // The same text must appear in three places: the grid cell, the dsNavigator field and the
        // editor's description box. A change to the formatting has to reach them all.
        QCOMPARE(cell(QStringLiteral("CDCONTCORR")), shown);
        QCOMPARE(ds->fieldByName(QStringLiteral("dsNavigator"))->asString(), shown);
        QCOMPARE(ed->dbtDescricao->text(), shown);
        // Puts back a picture without literals, so later tests see the account number as plain
        // digits.
        QVERIFY(write(QStringLiteral("UPDATE CONTCORR SET CDPICTCONT = '9999999999' WHERE CDBANCO = '001'")));
    }

    // Only the account takes typing: the agency keeps its text whatever is
    // typed or deleted; the account is required and saved, refreshing the
    // shell's cache of CONTCORR.
    void currentAccountEdit()
    {
        QVERIFY(enter(QStringLiteral("Conta Corrente"), QStringLiteral("237")));
        ed->sbtAlterar->click();
        QCOMPARE(selected(), QStringLiteral("CDCONTCTBL"));
        const QString agency = ds->fieldByName(QStringLiteral("CDAGENCIA"))->asString();
        grid->setFocus();
        grid->setSelectedIndex(col(QStringLiteral("CDAGENCIA")));
        // Typing and deleting are tried on the closed cell and again after F2, since each could
        // change the field by its own path.
        QTest::keyClicks(grid, QStringLiteral("99"));
        QTest::keyClick(grid, Qt::Key_Backspace);
        QTest::keyClick(grid, Qt::Key_Delete);
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
        QCOMPARE(ds->fieldByName(QStringLiteral("CDAGENCIA"))->asString(), agency);

        QVERIFY(typeIntoCell(grid, col(QStringLiteral("CDCONTCTBL")), QStringLiteral("11102")));
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), QStringList{kContaCad});
        QCOMPARE(selected(), QStringLiteral("CDCONTCTBL"));
        fx->dialogs->clear();
        // The field is emptied directly and the column is not left, so the message below comes
        // from Confirmar and not from a check on leaving.
        ds->fieldByName(QStringLiteral("CDCONTCTBL"))->setAsString(QString());
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kContaInfor});
        QVERIFY(ds->editing());
        fx->dialogs->clear();

        QVERIFY(typeIntoCell(grid, col(QStringLiteral("CDCONTCTBL")), QStringLiteral("111020002")));
        leaveColumn();
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(writes(), QStringList{"SetContCorrent"});
        // One entry is expected although Confirmar was pressed twice: the refused attempt
        // refreshed nothing.
        QCOMPARE(fx->sh->localCache().refreshLog(), QStringList{"CONTCORR"});
        QCOMPARE(stored(QStringLiteral("CDCONTCTBL"), QStringLiteral("237")), QStringLiteral("111020002"));
        QCOMPARE(stored(QStringLiteral("CDAGENCIA"), QStringLiteral("237")), agency);
    }

    // ---- Tipo de Baixa a Pagar / a Receber ----

    // "Contabiliza": empty reads "Sim"; "Não" empties history and batch and
    // makes both read-only (the search then does nothing) until the flag is
    // "Sim" again, which brings nothing back.
    void settlementContabiliza_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("lote");
        QTest::newRow("payables") << "Tipo de Baixa a Pagar" << "IDCTBLBXPAG" << "CDREFLOTECTBTBP";
        QTest::newRow("receivables") << "Tipo de Baixa a Receber" << "IDCTBLBXREC" << "CDREFLOTECTBTBR";
    }
    void settlementContabiliza()
    {
        QFETCH(QString, page);
        QFETCH(QString, flag);
        QFETCH(QString, lote);
        const Page &p = pageNamed(page);
        QVERIFY(write(QStringLiteral("UPDATE %1 SET %2 = NULL, %3 = 'LOTE-01' WHERE %4 = '01'")
                          .arg(QLatin1String(p.table), flag, lote, QLatin1String(p.key))));
        QVERIFY(enter(page, QStringLiteral("01")));
        QCOMPARE(cell(flag), QStringLiteral("Sim"));
        ed->sbtAlterar->click();
        QCOMPARE(selected(), flag);
        // Picked from the list as a person would.
        QTest::keyClick(grid, Qt::Key_F2);
        auto *combo = qobject_cast<QComboBox *>(QApplication::focusWidget());
        QVERIFY(combo);
        QTest::keyClicks(combo, QStringLiteral("N")); // typing is ignored
        QVERIFY(ds->fieldByName(flag)->asString().isEmpty());
        QCOMPARE(combo->itemText(0), QStringLiteral("Sim"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Não"));
        for (int i = 0; i < 2 && combo->currentText() != QLatin1String("Não"); ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(ds->fieldByName(flag)->asString(), QStringLiteral("N"));
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), QString());
        QCOMPARE(ds->fieldByName(lote)->asString(), QString());
        leaveColumn();
        QVERIFY(grid->column(col(QStringLiteral("CDHISTPADR"))).readOnly);
        QVERIFY(grid->column(col(lote)).readOnly);
        QVERIFY(!typeIntoCell(grid, col(lote), QStringLiteral("X")) || ds->fieldByName(lote)->asString().isEmpty());
        grid->setSelectedIndex(col(QStringLiteral("CDHISTPADR")));
        grid->editButtonClick();
        QCOMPARE(searches(), QStringList());

        ds->fieldByName(flag)->setText(QStringLiteral("Sim"));
        QCOMPARE(ds->fieldByName(flag)->asString(), QStringLiteral("S"));
        QVERIFY(!grid->column(col(QStringLiteral("CDHISTPADR"))).readOnly);
        QVERIFY(!grid->column(col(lote)).readOnly);
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), QString());
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList()); // an empty history passes
        QCOMPARE(stored(flag, QStringLiteral("01")), QStringLiteral("S"));
        QCOMPARE(stored(QStringLiteral("CDHISTPADR"), QStringLiteral("01")), QString());
        QCOMPARE(stored(lote, QStringLiteral("01")), QString());
    }

    // "Partida por Boleto": exactly "Sim" stores 'S', any other text 'N'.
    void settlementBoleto_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Sim") << "Sim" << "S" << "Sim";
        QTest::newRow("Não") << "Não" << "N" << "Não";
        // The comparison is case-sensitive: "sim" does not count as "Sim" and is stored as 'N'.
        QTest::newRow("lower case sim") << "sim" << "N" << "Não";
        QTest::newRow("empty") << "" << "N" << "Não";
    }
    void settlementBoleto()
    {
        QFETCH(QString, text);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QVERIFY(enter(QStringLiteral("Tipo de Baixa a Receber"), QStringLiteral("03")));
        ed->sbtAlterar->click();
        ds->fieldByName(QStringLiteral("IDPARTIDABOLREC"))->setText(text);
        QCOMPARE(ds->fieldByName(QStringLiteral("IDPARTIDABOLREC"))->asString(), stored);
        QCOMPARE(cell(QStringLiteral("IDPARTIDABOLREC")), shown);
        ed->sbtConfirmar->click();
        // The fetched variable called stored hides the helper of the same name, hence this->.
        QCOMPARE(this->stored(QStringLiteral("IDPARTIDABOLREC"), QStringLiteral("03")), stored);
        QCOMPARE(fx->sh->localCache().refreshLog(), QStringList());
    }

    // The payable history is padded on leaving any column while editing and
    // looked up on leaving its own; the receivable one is looked up as typed.
    // Only the payables refresh a cache.
    void settlementHistory_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("refreshed");
        // 7 is padded to 0007, found and saved, and the save refreshes the TIPOBAIXAPAG cache.
        QTest::newRow("payables, padded") << "Tipo de Baixa a Pagar" << "7" << "" << "0007" << QStringList{"TIPOBAIXAPAG"};
        QTest::newRow("payables, naming none") << "Tipo de Baixa a Pagar" << "66" << kHistNaoCad << "0066"
                                               << QStringList{};
        // The same 7 that the payables accept is refused here, because this page does not pad it.
        // The next row shows that 0007 is registered.
        QTest::newRow("receivables, as typed") << "Tipo de Baixa a Receber" << "7" << kHistNaoCad << "7" << QStringList{};
        QTest::newRow("receivables, registered") << "Tipo de Baixa a Receber" << "0007" << "" << "0007" << QStringList{};
    }
    void settlementHistory()
    {
        QFETCH(QString, page);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QStringList, refreshed);
        QVERIFY(enter(page, QStringLiteral("02")));
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, col(QStringLiteral("CDHISTPADR")), typed));
        leaveColumn();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), code);
        if (!message.isEmpty()) {
            QCOMPARE(selected(), QStringLiteral("CDHISTPADR"));
            // The refused code is still in the row, and Confirmar on this page would store it
            // unchecked, so the edit is cancelled.
            ed->sbtCancelar->click();
            return;
        }
        ed->sbtConfirmar->click();
        QCOMPARE(writes(), QStringList{QLatin1String(this->page->write)});
        QCOMPARE(fx->sh->localCache().refreshLog(), refreshed);
        QCOMPARE(stored(QStringLiteral("CDHISTPADR"), QStringLiteral("02")), code);
    }

    // A history typed and confirmed at once, with the focus still in its cell
    // or gone from the window (the column never left), is checked as leaving
    // the column checks it: a refused one is stored nowhere, the grid is back
    // on the history column and the row stays confirmable.
    void settlementConfirmedAtOnce_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("focusAway");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code"); // stored when accepted
        for (const bool away : {false, true}) {
            const char *where = away ? ", focus away" : ", focus in the cell";
            QTest::addRow("payables, naming none%s", where) << "Tipo de Baixa a Pagar" << "0088" << away << kHistNaoCad << "";
            QTest::addRow("payables, padded%s", where) << "Tipo de Baixa a Pagar" << "4" << away << "" << "0004";
            QTest::addRow("receivables, naming none%s", where)
                << "Tipo de Baixa a Receber" << "0088" << away << kHistNaoCad << "";
            QTest::addRow("receivables, as typed%s", where) << "Tipo de Baixa a Receber" << "7" << away << kHistNaoCad << "";
        }
    }
    void settlementConfirmedAtOnce()
    {
        QFETCH(QString, page);
        QFETCH(QString, typed);
        QFETCH(bool, focusAway);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QVERIFY(enter(page, QStringLiteral("01")));
        const QString before = stored(QStringLiteral("CDHISTPADR"), QStringLiteral("01"));
        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, col(QStringLiteral("CDHISTPADR")), typed));
        if (focusAway) {
            QApplication::focusWidget()->clearFocus(); // another window took it
            QApplication::processEvents();
            QCOMPARE(fx->dialogs->messages(), QStringList());
        }
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        if (message.isEmpty()) {
            QVERIFY(!ds->editing());
            QCOMPARE(stored(QStringLiteral("CDHISTPADR"), QStringLiteral("01")), code);
            QVERIFY(write(QStringLiteral("UPDATE %1 SET CDHISTPADR = ? WHERE %2 = '01'")
                              .arg(QLatin1String(this->page->table), QLatin1String(this->page->key)),
                          {before}));
            return;
        }
        QCOMPARE(writes(), QStringList());
        QCOMPARE(stored(QStringLiteral("CDHISTPADR"), QStringLiteral("01")), before);
        QVERIFY(ds->editing());
        QVERIFY(gridHasFocus());
        QCOMPARE(selected(), QStringLiteral("CDHISTPADR"));
        QVERIFY(ed->sbtConfirmar->isEnabled());
        // Still confirmable: a registered history is then stored.
        fx->dialogs->clear();
        QVERIFY(typeIntoCell(grid, col(QStringLiteral("CDHISTPADR")), QStringLiteral("0004")));
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!ds->editing());
        QCOMPARE(stored(QStringLiteral("CDHISTPADR"), QStringLiteral("01")), QStringLiteral("0004"));
        QVERIFY(write(QStringLiteral("UPDATE %1 SET CDHISTPADR = ? WHERE %2 = '01'")
                          .arg(QLatin1String(this->page->table), QLatin1String(this->page->key)),
                      {before}));
    }

    // Tabbing out of a stored history that no longer exists while browsing
    // reports it; the history search fills the code.
    void settlementBrowsingAndSearch()
    {
        QVERIFY(write(QStringLiteral("UPDATE TIPOBAIXAREC SET CDHISTPADR = '0088' WHERE CDTPBAIXAREC = '01'")));
        QVERIFY(enter(QStringLiteral("Tipo de Baixa a Receber"), QStringLiteral("01")));
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), QStringLiteral("0088"));
        grid->setFocus();
        grid->setSelectedIndex(col(QStringLiteral("CDHISTPADR")));
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(fx->dialogs->messages(), QStringList{kHistNaoCad});
        QVERIFY(!ds->editing());
        fx->dialogs->clear();
        fx->dialogs->chooseValue(QStringLiteral("CDHISTPADR"), QStringLiteral("0004"));
        grid->editButtonClick();
        QCOMPARE(searches(), QStringList{"Histórico Padrão"});
        QVERIFY(ds->editing());
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(stored(QStringLiteral("CDHISTPADR"), QStringLiteral("01")), QStringLiteral("0004"));
    }
};

// Creates the QApplication that the widgets need and runs the slots, pairing each test with the
// slot of the same name ending in _data. The .moc include after it is required because the
// Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestPagesFinanceiro)
#include "tst_pages_financeiro.moc"

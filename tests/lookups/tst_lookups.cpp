// The lookups shared by the editor's pages (accounts of the last level,
// histories, companies, branches) and the validators that use them, run on
// the demo database through the shell's read-only lookup connection.

#include "support/serverfixture.h"

#include "Cli_ger02900/Cli_ger02900.h"
#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/dataset.h"
#include "kit/dialogs.h"
#include "kit/newdbgrid.h"
#include "shell/shellcore.h"

#include <QApplication>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>

class TestLookups : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> fx;
    std::unique_ptr<shell::Shell> sh;
    std::unique_ptr<kit::ScriptedDialogs> dialogs;
    std::unique_ptr<TfrmParamContabil> ed;

    // Valid only between initTestCase and cleanupTestCase, since it dereferences the editor.
    data::SharedLookups &lk() { return *ed->lookups; }

    // cdsTipoReti opened empty with one row being inserted, without the
    // page's handlers (its before-post runs the checks under test).
    kit::ClientDataSet *tipoRetiRow(const QString &account, const QString &history)
    {
        // The editor owns this dataset and every call returns the same object, so a new call
        // discards the row of the previous one.
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsTipoReti"));
        ds->close();
        // Cleared before append, which would otherwise run the insert handler. Nothing puts the
        // handlers back, so they stay off for the remaining tests too.
        ds->beforeInsert = nullptr;
        ds->beforePost = nullptr;
        ds->afterPost = nullptr;
        ds->createDataSet();
        // Leaves the dataset in insert state, which the validators require before they touch a
        // row. The caller decides whether to post.
        ds->append();
        ds->fieldByName(QStringLiteral("CDTIPORETI"))->setAsString(QStringLiteral("01"));
        ds->fieldByName(QStringLiteral("CDCONTCTBL"))->setAsString(account);
        ds->fieldByName(QStringLiteral("CDHISTPADR"))->setAsString(history);
        return ds;
    }

private slots:
    void initTestCase()
    {
        ServerFixture::Options o;
        o.start = false;
        fx = std::make_unique<ServerFixture>(o);
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        shell::ShellSettings s;
        s.dbUrl = fx->databaseUrl();
        s.pictures[0] = QStringLiteral("99.999.99999");
        // Groups of 1, 1, 1, 2 and 4 digits make five levels and nine digits: 211010001 reads as
        // 2.1.1.01.0001, while 21101 stops at the fourth level.
        s.pictures[2] = QStringLiteral("9.9.9.99.9999");
        sh = std::make_unique<shell::Shell>(s);
        // The connection is opened before the editor exists, because the lookups reached through
        // the editor run their queries on it.
        sh->openLookupDatabase();
        dialogs = std::make_unique<kit::ScriptedDialogs>();
        ed = std::make_unique<TfrmParamContabil>();
    }
    void init() { dialogs->clear(); }
    void cleanupTestCase()
    {
        // Reverse of the building order, so the editor goes while the dialogs and shell still
        // exist. The fixture is left to its member destructor and so outlives the shell connected
        // to its database.
        ed.reset();
        dialogs.reset();
        sh.reset();
    }

    // Only accounts of the last level of the picture are accepted; a typed
    // code is normalised to its bare form first.
    void accountCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("exists");
        // The lookup rewrites its argument, so the code is compared after the call even when the
        // account is refused.
        QTest::addColumn<QString>("normalised");
        QTest::newRow("last level") << "211010001" << true << "211010001";
        QTest::newRow("typed with separators") << "2.1.1.01.0001" << true << "211010001";
        QTest::newRow("upper level") << "21101" << false << "21101";
        QTest::newRow("root") << "2" << false << "2";
        QTest::newRow("unknown") << "999999999" << false << "999999999";
        // Empty counts as existing, which lets a caller accept a blank account without a message.
        QTest::newRow("empty is not looked up") << "" << true << "";
    }
    void accountCheck()
    {
        QFETCH(QString, typed);
        QFETCH(bool, exists);
        QFETCH(QString, normalised);
        // Both variants must give the same answer and the same bare code. Each pass starts from a
        // fresh copy, otherwise the second would receive a code already normalised by the first.
        for (bool pesq : {false, true}) {
            QString code = typed;
            QCOMPARE(pesq ? lk().contaExistePesq(code) : lk().contaExiste(code), exists);
            QCOMPARE(code, normalised);
        }
    }

    void accountTooLongIsRefused()
    {
        // Ten digits, one more than the picture holds. Such a code gets neither true nor false:
        // one message is shown and Abort leaves the call.
        QString code = QStringLiteral("2110100011");
        QVERIFY_THROWS_EXCEPTION(kit::Abort, lk().contaExiste(code));
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->lastMessage().startsWith(QStringLiteral("Código \"2110100011\"")));
    }

    void accountListHoldsLastLevelOnly()
    {
        lk().openAccountList();
        kit::TADOIBQuery *q = lk().qryContCtbl;
        // The expected count comes from a separate connection, so it does not depend on the query
        // being tested.
        QSqlDatabase db = fx->openDatabase(QStringLiteral("lookups"));
        QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM CONTCTBL WHERE CDNVCONTCTBL = '5'"), db);
        QVERIFY(count.next());
        QCOMPARE(q->recordCount(), count.value(0).toInt());
        // Keeps the test from passing on an empty list, where the counts would agree and the loop
        // would check nothing.
        QVERIFY(q->recordCount() > 10);
        QString previous;
        for (q->first(); !q->eof(); q->next()) {
            QCOMPARE(q->fieldByName(QStringLiteral("CDNVCONTCTBL"))->asString(), QStringLiteral("5"));
            // Strictly greater proves ascending order and rules out duplicates at once. The first
            // row passes because previous starts empty.
            QVERIFY(q->fieldByName(QStringLiteral("CDCONTCTBL"))->asString() > previous);
            previous = q->fieldByName(QStringLiteral("CDCONTCTBL"))->asString();
        }
    }

    void searchTitles()
    {
        dialogs->chooseValue(QStringLiteral("CDCONTCTBL"), QStringLiteral("311010001"));
        const std::optional<data::Account> account = lk().pesquisarConta(*ed->msgPadrao);
        QVERIFY(account);
        QCOMPARE(account->code, QStringLiteral("311010001"));
        QCOMPARE(account->name, QStringLiteral("Lucros e Perdas"));
        dialogs->chooseValue(QStringLiteral("CDHISTPADR"), QStringLiteral("0003"));
        const std::optional<data::History> history = lk().pesquisarHistorico(*ed->msgPadrao);
        QVERIFY(history);
        QCOMPARE(history->code, QStringLiteral("0003"));
        QCOMPARE(history->description, QStringLiteral("Pagamento de duplicata"));
        QStringList titles;
        for (const auto &e : dialogs->events())
            if (e.kind == QLatin1String("pesquisar"))
                titles << e.text;
        QCOMPARE(titles, QStringList({QStringLiteral("Conta Contábil|Conta contábil não cadastrada."),
                                      QStringLiteral("Histórico Padrão")}));
    }

    // The one account check: what it returns, the text a person sees and
    // where the focus goes, for a typed code and for a code taken as stored.
    void requireAccount_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("found"); // normalised code; empty: nothing returned
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        const QString notFound = QStringLiteral("Conta contábil não cadastrada.");
        QTest::newRow("last level") << "511010001" << false << "511010001" << "Custo das Mercadorias Vendidas" << "";
        QTest::newRow("typed with separators") << "5.1.1.01.0001" << false << "511010001"
                                               << "Custo das Mercadorias Vendidas" << "";
        QTest::newRow("stored with separators is not normalised") << "5.1.1.01.0001" << true << "" << "" << notFound;
        QTest::newRow("stored of the last level") << "511010001" << true << "511010001"
                                                  << "Custo das Mercadorias Vendidas" << "";
        QTest::newRow("upper level") << "51101" << false << "" << "" << notFound;
        QTest::newRow("blank passes without a lookup") << "   " << false << "" << "" << "";
        QTest::newRow("refused by the picture") << "5110100011" << false << "" << "" << "Código \"5110100011\"";
    }
    void requireAccount()
    {
        QFETCH(QString, code);
        QFETCH(bool, stored);
        QFETCH(QString, found);
        QFETCH(QString, name);
        QFETCH(QString, error);
        QWidget window;
        auto *other = new QLineEdit(&window);
        auto *edit = new QLineEdit(&window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        bool revealed = false;
        const data::FocusTarget target{edit, {}, [&] { revealed = true; }};
        const data::CodeForm form = stored ? data::CodeForm::Stored : data::CodeForm::Typed;
        std::optional<data::Account> got;
        if (error.isEmpty()) {
            got = lk().requireAccount(code, target, form);
            QVERIFY(dialogs->messages().isEmpty());
            QVERIFY(!revealed);
            QVERIFY(other->hasFocus());
        } else {
            QVERIFY_THROWS_EXCEPTION(kit::Abort, lk().requireAccount(code, target, form));
            QCOMPARE(dialogs->messages().size(), 1);
            QVERIFY2(dialogs->lastMessage().startsWith(error), qPrintable(dialogs->lastMessage()));
            QVERIFY(revealed);
            QVERIFY(edit->hasFocus());
        }
        QCOMPARE(got ? got->code : QString(), found);
        QCOMPARE(got ? got->name : QString(), name);
    }

    // A grid as the target: the column of the refused code is selected.
    void requireAccountSelectsTheColumn()
    {
        kit::ClientDataSet *ds = tipoRetiRow(QString(), QString());
        kit::DataSource src;
        src.setDataSet(ds);
        kit::TNewDBGrid grid;
        grid.setDataSource(&src);
        grid.addColumn(QStringLiteral("CDTIPORETI"));
        grid.addColumn(QStringLiteral("CDCONTCTBL"));
        grid.show();
        grid.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&grid));
        grid.setSelectedIndex(0);
        QVERIFY_THROWS_EXCEPTION(kit::Abort, lk().requireAccount(QStringLiteral("51101"), {&grid, QStringLiteral("CDCONTCTBL")}));
        QCOMPARE(grid.selectedIndex(), 1);
        QVERIFY(grid.hasFocus() || grid.isAncestorOf(QApplication::focusWidget()));
        ds->cancel();
    }

    void namesByCode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("name");
        QTest::newRow("account") << "conta" << "411010004" << true << "Vendas Diferidas";
        // nomeConta does not ask for the last level, unlike contaExiste, which refuses a code such
        // as 21101.
        QTest::newRow("account of an upper level has a name too") << "conta" << "41101" << true << "VENDAS";
        QTest::newRow("no account") << "conta" << "000" << false << "";
        QTest::newRow("company") << "empresa" << "02" << true << "Indústria Serra Azul S.A.";
        // No padding here: "2" is not found although "02" exists, whereas a history typed as "7"
        // becomes "0007".
        QTest::newRow("company code is taken as typed") << "empresa" << "2" << false << "";
        QTest::newRow("branch") << "filial" << "0010" << true << "Fábrica Joinville";
        QTest::newRow("no branch") << "filial" << "9999" << false << "";
    }
    void namesByCode()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        QFETCH(bool, found);
        QFETCH(QString, name);
        if (kind == QLatin1String("conta")) {
            // nomeConta has no found flag; an empty name is its only sign of a missing account.
            QCOMPARE(lk().nomeConta(code), name);
            return;
        }
        // A leftover value shows that a failed lookup clears the output: branch 9999 must give an
        // empty name, not "stale".
        QString got = QStringLiteral("stale");
        QCOMPARE(kind == QLatin1String("empresa") ? lk().empresaExiste(code, &got) : lk().filialExiste(code, &got), found);
        QCOMPARE(got, name);
    }

    void historyValidator_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("error");
        QTest::newRow("padded and described") << "7" << "0007" << "Ajuste de inventário" << "";
        QTest::newRow("blanks around") << " 10 " << "0010" << "Juros sobre pagamento em atraso" << "";
        QTest::newRow("empty accepted without lookup") << "" << "" << "kept" << "";
        // The padded code is written before the lookup refuses it, so 99 stays in the row as 0099
        // while the description is untouched.
        QTest::newRow("unknown") << "99" << "0099" << "kept" << "Histórico padrão não cadastrado.";
    }
    void historyValidator()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, description);
        QFETCH(QString, error);
        kit::ClientDataSet *ds = tipoRetiRow(QString(), typed);
        ds->fieldByName(QStringLiteral("DSHISTPADR"))->setAsString(QStringLiteral("kept"));
        // Closed beforehand so that a query still inactive at the end proves no lookup ran; an
        // earlier test may have left it open.
        lk().qryHistPadr->Close();
        if (error.isEmpty()) {
            ed->Vd_HistPadr(ds);
            QVERIFY(dialogs->messages().isEmpty());
        } else {
            QVERIFY_THROWS_EXCEPTION(kit::Abort, ed->Vd_HistPadr(ds));
            QCOMPARE(dialogs->messages(), QStringList{error});
        }
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), stored);
        QCOMPARE(ds->fieldByName(QStringLiteral("DSHISTPADR"))->asString(), description);
        // Holds after a refusal as well: the row stays open for correction.
        QVERIFY(ds->editing());
        if (typed.isEmpty())
            QVERIFY(!lk().qryHistPadr->active()); // nothing looked up
    }

    void historyValidatorNeedsEditing()
    {
        kit::ClientDataSet *ds = tipoRetiRow(QString(), QStringLiteral("99"));
        // Posting ends the insert state. Code 99 is unpadded and unregistered, so a validator that
        // ran anyway would change it to 0099 or show a message.
        ds->post();
        ed->Vd_HistPadr(ds);
        QCOMPARE(ds->fieldByName(QStringLiteral("CDHISTPADR"))->asString(), QStringLiteral("99"));
        QVERIFY(dialogs->messages().isEmpty());
    }

    void accountValidator_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("last level") << "511010001" << "Custo das Mercadorias Vendidas" << "";
        QTest::newRow("upper level") << "51101" << "" << "Conta contábil não cadastrada.";
        QTest::newRow("unknown") << "599999999" << "" << "Conta contábil não cadastrada.";
        QTest::newRow("empty") << "" << "" << "";
    }
    void accountValidator()
    {
        QFETCH(QString, account);
        QFETCH(QString, name);
        QFETCH(QString, error);
        tipoRetiRow(account, QString());
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsTipoReti"));
        // Vd_ContCtbl takes no dataset, so the row must already stand in the editor's cdsTipoReti.
        if (error.isEmpty())
            ed->Vd_ContCtbl();
        else
            QVERIFY_THROWS_EXCEPTION(kit::Abort, ed->Vd_ContCtbl());
        QCOMPARE(dialogs->messages(), error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(ds->fieldByName(QStringLiteral("NMCONTCTBL"))->asString(), name);
        // A refused account stays as typed, with its name left empty.
        QCOMPARE(ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString(), account);
    }

    // The global row's placeholder travels as this exact number of days.
    void nullsOfTheGlobalRow()
    {
        kit::ClientDataSet *ds = ed->cdsParamCtbl;
        ds->close();
        ds->createDataSet();
        ds->append();
        kit::Field *date = ds->fieldByName(QStringLiteral("DTINTCTBBCO"));
        kit::Field *setDate = ds->fieldByName(QStringLiteral("DTINTCTBDFE"));
        kit::Field *account = ds->fieldByName(QStringLiteral("CDCONTFORN"));
        kit::Field *setAccount = ds->fieldByName(QStringLiteral("CDCONTCLIE"));
        setDate->setValue(45292.0);
        setAccount->setAsString(QStringLiteral("112010001"));

        ed->IsNull(ds);
        QVERIFY(date->isNull()); // not a string: left alone although null
        QCOMPARE(account->asString(), QString());

        // Each check is run on one null and one filled field: only the null one may receive a
        // placeholder.
        TfrmParamContabil::VerificaData(date);
        TfrmParamContabil::VerificaData(setDate);
        TfrmParamContabil::VerificaNull(account);
        TfrmParamContabil::VerificaNull(setAccount);
        QCOMPARE(date->value().toDouble(), 0.0020898641588296763);
        // The fraction times 86400 seconds is about 180.564, hence three minutes and 564
        // milliseconds past day zero.
        QCOMPARE(date->asDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 3, 0, 564)));
        QCOMPARE(setDate->value().toDouble(), 45292.0);
        // The placeholder for text is a single space, which stays distinct from an empty string.
        QCOMPARE(account->asString(), QStringLiteral(" "));
        QCOMPARE(setAccount->asString(), QStringLiteral("112010001"));
        // Drops the unposted row, so the shared dataset is not left in the middle of an insert.
        ds->cancel();
    }

    void fieldIndexIsCaseSensitive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("first") << "NRPARAMCTBL" << 0;
        QTest::newRow("exact") << "CDCONTCLIE" << 2;
        QTest::newRow("other case") << "cdcontclie" << -1;
        QTest::newRow("absent") << "CDNADA" << -1;
    }
    void fieldIndexIsCaseSensitive()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        // Positions count from zero and -1 means no match, so a caller must spell the field name
        // in its exact case.
        QCOMPARE(TfrmParamContabil::IndiceCDS(ed->cdsParamCtbl, name), index);
    }
};

QTEST_MAIN(TestLookups)
#include "tst_lookups.moc"

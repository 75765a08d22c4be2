// The payable-type replication dialog on the editor's connection: the origin
// and the destinations checked before any call, the question for an origin
// without parameters, and the per-branch rows the server stores afterwards;
// against a real server and its demo database (branches 0001 to 0004, 0010,
// 0011; payable-type accounts stored for 0001 and 0002 only).

#include "support/editorfixture.h"

#include "Cli_ger02902/Cli_ger02902.h"

#include "kit/btnpesquisa.h"
#include "kit/dbcontrols.h"

#include <QRadioButton>

namespace {

const QString kOriginMissing = QStringLiteral("Filial deve ser informada.");
const QString kOriginUnknown = QStringLiteral("Filial não cadastrada.");
const QString kNoDestination = QStringLiteral("Filial de destino deve ser informada.");
const QString kSuccess = QStringLiteral("Replicação de parâmetros feita com sucesso.");
const QString kServerFailed = QStringLiteral("Erro ao acessar o banco de dados.");
const QString kEmptyOrigin = QStringLiteral(
    "A filial de origem selecionada não possui parametrização. A replicação da parametrização da mesma irá apagar a "
    "parametrização das filiais de destino! Deseja continuar?");

} // namespace

class TestCadAutTipoContaP : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;
    std::unique_ptr<TfrmCadAutTipoContaP> dlg;

    // A dialog as the editor creates it, shown (not modally, so the test drives it).
    void create(const QString &code, const QString &name = {})
    {
        dlg = std::make_unique<TfrmCadAutTipoContaP>(ed->connection(), code, name);
        dlg->initialize();
        dlg->show();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        fx->dialogs->clear();
        fx->calls.clear();
    }
    void typeOrigin(const QString &code)
    {
        dlg->medCdFilial->setFocus();
        dlg->medCdFilial->selectAll();
        QTest::keyClick(dlg->medCdFilial, Qt::Key_Delete);
        dlg->medCdFilial->home(false);
        QTest::keyClicks(dlg->medCdFilial, code);
    }
    // Every stored account of a branch, by payable type ("" for a type without one).
    QStringList accounts(const QString &branch)
    {
        QStringList out;
        QSqlDatabase db = fx->server.openDatabase(QStringLiteral("replication"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT P.CDTPCTPAGAR, COALESCE(F.CDCONTCTBL, '') FROM TIPOCTPAGAR P LEFT JOIN TIPOCTPAGARFIL F"
                                 " ON F.CDTPCTPAGAR = P.CDTPCTPAGAR AND F.CDFILIAL = ? ORDER BY P.CDTPCTPAGAR"));
        q.addBindValue(branch);
        if (q.exec())
            while (q.next())
                out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
        return out;
    }
    QStringList waitAndMessages() const
    {
        QStringList out;
        for (const kit::ScriptedDialogs::Event &e : fx->dialogs->events())
            if (e.kind != QLatin1String("pesquisar") && e.kind != QLatin1String("pesquisaLista"))
                out << (e.kind == QLatin1String("message") ? e.text : e.kind);
        return out;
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
        dlg.reset();
        fx->close();
    }
    void cleanupTestCase() { fx.reset(); }

    // The dialog starts on the editor's branch (padded) and name, "Lista"
    // checked and no destination; the destination list of an earlier dialog
    // is gone.
    void startsOnTheEditorsBranch()
    {
        create(QStringLiteral("2"), QStringLiteral("Filial Campinas"));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Cadastramento Automático de Tipo de Conta a Pagar"));
        QCOMPARE(dlg->medCdFilial->text(), QStringLiteral("0002"));
        QCOMPARE(dlg->medNmFilial->text(), QStringLiteral("Filial Campinas"));
        QVERIFY(!dlg->medNmFilial->isEnabled());
        QVERIFY(dlg->rbtLista->isChecked());
        QVERIFY(!dlg->rbtTodas->isChecked());
        QCOMPARE(dlg->Label1->text(), QStringLiteral("Filial de Origem"));
        QCOMPARE(dlg->Label2->text(), QStringLiteral("Filial Destino"));
        fx->dialogs->chooseList({QStringLiteral("0003")});
        dlg->btnListaFilial->click();
        QCOMPARE(TfrmCadAutTipoContaP::destinationList(), QStringLiteral("0003"));
        create(QStringLiteral("0001"));
        QCOMPARE(TfrmCadAutTipoContaP::destinationList(), QString());
    }

    // Leaving the origin pads it and shows its name; an unknown one is
    // refused with the cursor back on it; the search fills code and name.
    void originField()
    {
        create(QString());
        typeOrigin(QStringLiteral("3"));
        dlg->rbtLista->setFocus();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(dlg->medCdFilial->text(), QStringLiteral("0003"));
        QCOMPARE(dlg->medNmFilial->text(), QStringLiteral("Filial Belo Horizonte"));

        typeOrigin(QStringLiteral("77"));
        QCOMPARE(dlg->medNmFilial->text(), QString());
        dlg->rbtLista->setFocus();
        QCOMPARE(fx->dialogs->messages(), QStringList{kOriginUnknown});
        QCOMPARE(QApplication::focusWidget(), dlg->medCdFilial);

        fx->dialogs->clear();
        fx->dialogs->chooseValue(QStringLiteral("CDFILIAL"), QStringLiteral("0010"));
        dlg->btpFiliOrigem->click();
        QCOMPARE(dlg->medCdFilial->text(), QStringLiteral("0010"));
        QCOMPARE(dlg->medNmFilial->text(), QStringLiteral("Fábrica Joinville"));
        QCOMPARE(fx->dialogs->events().value(0).text, QStringLiteral("Filial|Filial não cadastrada."));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("destination"); // 0 "Lista" untouched, 1 "Todas" then "Lista", 2 "Todas"
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no origin") << "" << 2 << kOriginMissing << "medCdFilial";
        QTest::newRow("unknown origin") << "9999" << 2 << kOriginUnknown << "medCdFilial";
        QTest::newRow("no destination chosen") << "0001" << 0 << kNoDestination << "rbtLista";
        QTest::newRow("list emptied by Todas") << "0001" << 1 << kNoDestination << "rbtLista";
    }
    // Confirmar refuses a missing or unknown origin and an empty list of
    // destinations before any call; the dialog stays open.
    void refused()
    {
        QFETCH(QString, origin);
        QFETCH(int, destination);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        create(origin);
        if (destination == 1) {
            fx->dialogs->chooseList({QStringLiteral("0003")});
            dlg->btnListaFilial->click();
            QCOMPARE(TfrmCadAutTipoContaP::destinationList(), QStringLiteral("0003"));
        }
        if (destination >= 1)
            dlg->rbtTodas->click();
        if (destination == 1)
            dlg->rbtLista->click();
        QCOMPARE(dlg->rbtTodas->isChecked(), destination == 2);
        fx->dialogs->clear();
        fx->calls.clear();
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{message});
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QVERIFY(!fx->calls.contains(QStringLiteral("GetTpContaFil")));
        QVERIFY(!fx->calls.contains(QStringLiteral("SetCadAutTipoConta")));
        QVERIFY(dlg->isVisible());
        QCOMPARE(fx->dialogs->waitDepth(), 0);
    }

    // The chosen destinations take the origin's accounts, the others keep
    // theirs; the success is reported inside the wait indicator and the
    // dialog stays open with its fields as they were.
    void replicatesToTheList()
    {
        const QStringList origin = accounts(QStringLiteral("0001"));
        const QStringList untouched = accounts(QStringLiteral("0011"));
        QVERIFY(origin != accounts(QStringLiteral("0003")));
        create(QStringLiteral("1"));
        fx->dialogs->chooseList({QStringLiteral("0003"), QStringLiteral("0004")});
        dlg->btnListaFilial->click();
        QCOMPARE(fx->dialogs->events().value(0).kind, QStringLiteral("pesquisaLista"));
        QCOMPARE(fx->dialogs->events().value(0).text, QStringLiteral("Filial|Filial não cadastrada."));
        fx->dialogs->clear();
        dlg->sbtConfirma->click();
        QCOMPARE(waitAndMessages(), (QStringList{"wait", kSuccess, "endwait"}));
        QCOMPARE(fx->calls, (QStringList{"GetTpContaFil", "SetCadAutTipoConta"}));
        QCOMPARE(accounts(QStringLiteral("0003")), origin);
        QCOMPARE(accounts(QStringLiteral("0004")), origin);
        QCOMPARE(accounts(QStringLiteral("0011")), untouched);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->medCdFilial->text(), QStringLiteral("0001"));
        QVERIFY(dlg->rbtLista->isChecked());
        QCOMPARE(TfrmCadAutTipoContaP::destinationList(), QStringLiteral("0003,0004"));
    }

    void emptyOrigin_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << int(kit::mbNo);
        QTest::newRow("Yes") << int(kit::mbYes);
    }
    // An origin without accounts is replicated only after the question, and
    // then clears the destinations' accounts.
    void emptyOrigin()
    {
        QFETCH(int, answer);
        const QString empty = QStringLiteral("0011");
        const QStringList before = accounts(QStringLiteral("0002"));
        QVERIFY(before.join(QString()).contains(QLatin1String("211")));
        create(empty);
        fx->dialogs->chooseList({QStringLiteral("0002")});
        dlg->btnListaFilial->click();
        fx->dialogs->clear();
        fx->dialogs->answer(answer);
        dlg->sbtConfirma->click();
        const bool yes = answer == kit::mbYes;
        const QStringList shown = yes ? QStringList{"wait", kEmptyOrigin, kSuccess, "endwait"}
                                      : QStringList{"wait", kEmptyOrigin, "endwait"};
        QCOMPARE(waitAndMessages(), shown);
        QCOMPARE(fx->dialogs->events().at(1).type, kit::MsgType::Warning);
        QCOMPARE(fx->dialogs->events().at(1).buttons, int(kit::mbYes | kit::mbNo));
        QCOMPARE(fx->calls.contains(QStringLiteral("SetCadAutTipoConta")), yes);
        if (yes)
            QCOMPARE(accounts(QStringLiteral("0002")), accounts(empty));
        else
            QCOMPARE(accounts(QStringLiteral("0002")), before);
    }

    // "Todas" sends "T" whatever the list held: every branch takes the origin's accounts.
    void replicatesToAll()
    {
        QStringList sent;
        kit::TNetConnection::setCallObserver([&](const kit::TNetConnection &, const QString &m, const QVariantList &args) {
            if (m == QLatin1String("SetCadAutTipoConta"))
                sent << args.value(1).toString();
        });
        const QStringList origin = accounts(QStringLiteral("0001"));
        create(QStringLiteral("0001"));
        fx->dialogs->chooseList({QStringLiteral("0003")});
        dlg->btnListaFilial->click();
        dlg->rbtTodas->click();
        dlg->sbtConfirma->click();
        QCOMPARE(sent, QStringList{"T"});
        QCOMPARE(fx->dialogs->lastMessage(), kSuccess);
        kit::TNetConnection::setCallObserver(
            [this](const kit::TNetConnection &, const QString &m, const QVariantList &) { fx->calls << m; });
        for (const char *b : {"0002", "0003", "0004", "0010", "0011"})
            QCOMPARE(accounts(QLatin1String(b)), origin);
    }

    void serverFailure_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("breakIt");
        QTest::addColumn<QStringList>("mendIt");
        QTest::newRow("GetTpContaFil") << "GetTpContaFil"
                                       << QStringList{"ALTER TABLE TIPOCTPAGARFIL RENAME TO TIPOCTPAGARFIL_FORA"}
                                       << QStringList{"ALTER TABLE TIPOCTPAGARFIL_FORA RENAME TO TIPOCTPAGARFIL"};
        QTest::newRow("SetCadAutTipoConta")
            << "SetCadAutTipoConta"
            << QStringList{"CREATE TRIGGER TST_RECUSA_INS BEFORE INSERT ON TIPOCTPAGARFIL BEGIN SELECT RAISE(ABORT, 'recusado'); END",
                           "CREATE TRIGGER TST_RECUSA_UPD BEFORE UPDATE ON TIPOCTPAGARFIL BEGIN SELECT RAISE(ABORT, 'recusado'); END"}
            << QStringList{"DROP TRIGGER TST_RECUSA_INS", "DROP TRIGGER TST_RECUSA_UPD"};
    }
    // A server that fails either call: its error is shown after the wait
    // indicator is gone, no success is claimed and nothing is replicated.
    void serverFailure()
    {
        QFETCH(QString, method);
        QFETCH(QStringList, breakIt);
        QFETCH(QStringList, mendIt);
        const auto run = [this](const QStringList &statements) {
            QSqlDatabase db = fx->server.openDatabase(QStringLiteral("replication"));
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                if (!q.exec(sql))
                    return false;
            }
            return true;
        };
        create(QStringLiteral("0001"));
        fx->dialogs->chooseList({QStringLiteral("0003")});
        dlg->btnListaFilial->click();
        fx->dialogs->clear();
        // The destination differs from the origin, so that a replication writes.
        QVERIFY(run({QStringLiteral("DELETE FROM TIPOCTPAGARFIL WHERE CDFILIAL = '0003'")}));
        const QStringList before = accounts(QStringLiteral("0003"));
        QVERIFY(before != accounts(QStringLiteral("0001")));
        QVERIFY(run(breakIt));
        dlg->sbtConfirma->click();
        QVERIFY(run(mendIt));
        const QStringList shown = waitAndMessages();
        QCOMPARE(shown.mid(0, 2), (QStringList{"wait", "endwait"}));
        QCOMPARE(shown.size(), 3);
        QVERIFY2(!shown.contains(kSuccess), qPrintable(shown.join(u'|')));
        QCOMPARE(shown.at(2), kServerFailed);
        QCOMPARE(fx->dialogs->events().last().type, kit::MsgType::Error);
        QCOMPARE(fx->dialogs->waitDepth(), 0);
        QCOMPARE(fx->dialogs->callWaitDepth(), 0);
        QCOMPARE(fx->calls.last(), method);
        QCOMPARE(accounts(QStringLiteral("0003")), before);
        QVERIFY(dlg->isVisible());
    }
};

QTEST_MAIN(TestCadAutTipoContaP)
#include "tst_cadauttipocontap.moc"

// "Simular" and "Desfazer a última execução" of both bulk dialogs as an
// accountant uses them, against a real server on the demo database: the
// preview's rows and counts as shown, Ctrl+C, the write of what it showed
// (stored rows, audit rows, the run recorded), the refusal when another
// connection changed a row meanwhile, and the undo of the last run.

#include "support/editorfixture.h"

#include "Cli_ger02900/module.h"
#include "Cli_ger02901/Cli_ger02901.h"
#include "Cli_ger02902/Cli_ger02902.h"
#include "data/simulacao.h"
#include "kit/dbcontrols.h"

#include <QClipboard>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QString kSucesso = QStringLiteral("Cadastramento automático feito com sucesso.");
const QString kReplicado = QStringLiteral("Replicação de parâmetros feita com sucesso.");
const QString kMudou = QStringLiteral("Os registros mudaram desde a simulação: nada foi gravado. Simule novamente para ver"
                                      " o que a execução fará agora.\n\nSimular novamente?");

// What the preview showed when it opened.
struct Shown {
    QString counts;
    QList<QStringList> rows;
    QString copied;
};

} // namespace

class TestBulkDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;

    // While a preview is shown: reads it, copies its first row with Ctrl+C,
    // runs `meanwhile` and presses the button (Confirmar or Cancelar).
    void onPreview(Shown *shown, bool confirm, std::function<void()> meanwhile = {})
    {
        QMetaObject::invokeMethod(qApp, [=] {
            auto *p = qobject_cast<data::TfrmSimulacao *>(QApplication::activeModalWidget());
            if (!p)
                return;
            shown->counts = p->lblContagem->text();
            shown->rows = p->shownRows();
            p->trvSimulacao->setCurrentItem(p->trvSimulacao->topLevelItem(0));
            p->trvSimulacao->setFocus();
            QTest::keyClick(p->trvSimulacao, Qt::Key_C, Qt::ControlModifier);
            shown->copied = QGuiApplication::clipboard()->text();
            if (meanwhile)
                meanwhile();
            (confirm ? p->btnConfirmar : p->btnCancelar)->click();
        }, Qt::QueuedConnection);
    }

    std::unique_ptr<TfrmContaAutomatica> openCadastramento(const QString &branch, const QString &name)
    {
        auto d = std::make_unique<TfrmContaAutomatica>(branch, name, fx->sh->mainWindow());
        d->show();
        d->activateWindow();
        if (!QTest::qWaitForWindowActive(d.get()))
            return nullptr;
        fx->dialogs->clear();
        fx->calls.clear();
        return d;
    }

    static void type(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        edit->home(false);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }

    QString stored(const QString &sql) { return fx->stored(sql).toString(); }
    int count(const QString &sql) { return fx->stored(sql).toInt(); }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        fx->dialogs = std::make_unique<kit::ScriptedDialogs>();
    }

    void cleanupTestCase() { fx.reset(); }

    // Product mode for branch 0002: the preview lists the three products as
    // new with their accounts through the picture; Confirmar writes them as
    // one run; Desfazer then removes them again, and a second Desfazer finds
    // nothing left to undo.
    // The preview's export: the program's CSV with one byte-order mark (a
    // second showed as a stray character in the first title), titles first.
    void previewExportedOnce()
    {
        auto dlg = openCadastramento(QStringLiteral("0002"), QStringLiteral("Filial Campinas"));
        QVERIFY(dlg);
        type(dlg->medProdIni, QStringLiteral("0100100001"));
        type(dlg->medProdFin, QStringLiteral("0100100003"));
        type(dlg->accounts[0].code, QStringLiteral("113010001"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("simulacao.csv"));
        Shown shown;
        onPreview(&shown, false, [&] {
            fx->dialogs->chooseFile(path);
            qobject_cast<data::TfrmSimulacao *>(QApplication::activeModalWidget())->btnExportar->click();
        });
        dlg->btnSimular->click();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" "Filial;"));
        QCOMPARE(bytes.count("\xEF\xBB\xBF"), 1);
    }

    void previewConfirmAndUndo()
    {
        auto dlg = openCadastramento(QStringLiteral("0002"), QStringLiteral("Filial Campinas"));
        QVERIFY(dlg);
        type(dlg->medProdIni, QStringLiteral("0100100001"));
        type(dlg->medProdFin, QStringLiteral("0100100003"));
        type(dlg->accounts[0].code, QStringLiteral("113010001"));
        type(dlg->accounts[4].code, QStringLiteral("511010001"));
        const int auditsBefore = count(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA"));
        Shown shown;
        onPreview(&shown, true);
        dlg->btnSimular->click();
        QCOMPARE(shown.counts, QStringLiteral("Filial 0002: 3 novo(s), 0 alterado(s), 0 sem alteração, 0 removido(s)"));
        QCOMPARE(shown.rows.size(), 3);
        QCOMPARE(shown.rows.first(), (QStringList{"0002", "01.001.00001", "Chapa de Aço Carbono 2mm", "novo",
                                                  "Entrada: (vazio) → 1.1.3.01.0001; CMV: (vazio) → 5.1.1.01.0001"}));
        QCOMPARE(shown.copied, QStringLiteral("Filial\tCódigo\tNome\tSituação\tAlterações\n0002\t01.001.00001\tChapa de Aço"
                                              " Carbono 2mm\tnovo\tEntrada: (vazio) → 1.1.3.01.0001; CMV: (vazio) → 5.1.1.01.0001\n"));
        QCOMPARE(fx->dialogs->messages(), QStringList{kSucesso});
        QCOMPARE(fx->calls, (QStringList{"SimulaUpDateProdFili", "ConfirmaUpDateProdFili"}));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) || '|' || MIN(CDCTBLENTRPF) || '|' || MAX(CDCTBLPRACPF) FROM PRODFILI"
                                       " WHERE CDFILIAL = '0002'")),
                 QStringLiteral("3|113010001|511010001"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA")), auditsBefore + 3);
        const QString run = stored(QStringLiteral("SELECT MAX(NREXECUCAO) FROM CTBEXECUCAO"));

        dlg = openCadastramento(QStringLiteral("0002"), QStringLiteral("Filial Campinas"));
        QVERIFY(dlg);
        fx->dialogs->answer(kit::mbYes);
        dlg->btnDesfazer->click();
        const QStringList said = fx->dialogs->messages();
        QCOMPARE(said.size(), 2);
        QVERIFY2(said.at(0).startsWith(QStringLiteral("Desfazer a última execução?\n\nExecução nº %1 de ").arg(run))
                     && said.at(0).endsWith(QStringLiteral(", 3 registro(s)\n\nOs valores que os registros tinham antes"
                                                           " dela serão restaurados.")),
                 qPrintable(said.at(0)));
        QCOMPARE(said.at(1), QStringLiteral("Execução nº %1 desfeita: 3 registro(s) restaurado(s).").arg(run));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PRODFILI WHERE CDFILIAL = '0002'")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA WHERE IDOPERACAO = 'E' AND NMTABELA = 'PRODFILI'"
                                      " AND DSCHAVE LIKE '%\"0002\"%'")),
                 3);
        fx->dialogs->clear();
        dlg->btnDesfazer->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{"Não há execução sua desta ferramenta para desfazer."});
    }

    // Cancelar in the preview writes nothing; a row changed by another
    // connection while the preview is shown refuses Confirmar, nothing is
    // stored, and the person is offered a new preview (declined here).
    void cancelAndStaleWriteNothing()
    {
        auto dlg = openCadastramento(QStringLiteral("0001"), QStringLiteral("Matriz São Paulo"));
        QVERIFY(dlg);
        type(dlg->medProdIni, QStringLiteral("0100100001"));
        type(dlg->medProdFin, QStringLiteral("0100100001"));
        type(dlg->accounts[0].code, QStringLiteral("113010003"));
        Shown shown;
        onPreview(&shown, false);
        dlg->btnSimular->click();
        QCOMPARE(shown.rows.value(0).value(3), QStringLiteral("alterado"));
        QCOMPARE(fx->calls, QStringList{"SimulaUpDateProdFili"});
        QVERIFY(dlg->isVisible());

        const int runs = count(QStringLiteral("SELECT COUNT(*) FROM CTBEXECUCAO"));
        onPreview(&shown, true, [this] {
            fx->stored(QStringLiteral("UPDATE PRODFILI SET CDCTBLSAIDPF = '411010001' WHERE CDFILIAL = '0001'"
                                      " AND CDPRODUTO = '0000000003'"));
        });
        fx->dialogs->clear();
        fx->dialogs->answer(kit::mbNo);
        dlg->btnSimular->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kMudou});
        QCOMPARE(stored(QStringLiteral("SELECT CDCTBLENTRPF FROM PRODFILI WHERE CDFILIAL = '0001' AND CDPRODUTO = '0000000003'")),
                 QStringLiteral("113010002"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM CTBEXECUCAO")), runs);
        QVERIFY(dlg->isVisible());
    }

    // The server gone at Confirmar: the person reads why, the wait
    // indicator is gone, the dialog stays open with everything typed, and
    // nothing is stored; once the server is back, the same Confirmar works.
    void confirmWithServerGone()
    {
        auto dlg = openCadastramento(QStringLiteral("0003"), QStringLiteral("Filial"));
        QVERIFY(dlg);
        type(dlg->medProdIni, QStringLiteral("0100100001"));
        type(dlg->medProdFin, QStringLiteral("0100100002"));
        type(dlg->accounts[0].code, QStringLiteral("113010001"));
        fx->server.stop();
        auto restart = qScopeGuard([this] { fx->server.restart(); });
        fx->dialogs->clear();
        dlg->sbtConfirma->click();
        const QStringList said = fx->dialogs->messages();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QStringLiteral("A conexão com o servidor de aplicação foi perdida.")), qPrintable(said.first()));
        QCOMPARE(fx->dialogs->waitDepth(), 0);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->medProdIni->text(), QStringLiteral("0100100001"));
        QCOMPARE(dlg->accounts[0].code->text(), QStringLiteral("113010001"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PRODFILI WHERE CDFILIAL = '0003'")), 0);

        restart.dismiss();
        QVERIFY(fx->server.restart());
        fx->dialogs->clear();
        dlg->sbtConfirma->click();
        QCOMPARE(fx->dialogs->messages(), QStringList{kSucesso});
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PRODFILI WHERE CDFILIAL = '0003'")), 2);
        fx->stored(QStringLiteral("DELETE FROM PRODFILI WHERE CDFILIAL = '0003'"));
    }

    // Opened from the menu while the server is down: one message says so,
    // no empty dialog is left behind, and the next opening, with the server
    // back, shows the dialog.
    void openWithServerDown()
    {
        fx->server.stop();
        auto restart = qScopeGuard([this] { fx->server.restart(); });
        fx->dialogs->clear();
        QVERIFY(!kit::guard([] { ger02900::CriaContaAutomatica(QStringLiteral("0001"), QStringLiteral("Matriz")); }));
        QCOMPARE(fx->dialogs->messages().size(), 1);
        QVERIFY2(fx->dialogs->messages().first().startsWith(QStringLiteral("Não foi possível conectar ao servidor de aplicação")),
                 qPrintable(fx->dialogs->messages().first()));
        QCOMPARE(fx->dialogs->waitDepth(), 0);
        QVERIFY(!TfrmContaAutomatica::created());
        QVERIFY(!QApplication::activeModalWidget());

        restart.dismiss();
        QVERIFY(fx->server.restart());
        fx->dialogs->clear();
        bool shown = false;
        QTimer::singleShot(0, qApp, [&] {
            auto *d = qobject_cast<TfrmContaAutomatica *>(QApplication::activeModalWidget());
            shown = d != nullptr;
            if (d)
                d->reject();
        });
        QVERIFY(kit::guard([] { ger02900::CriaContaAutomatica(QStringLiteral("0001"), QStringLiteral("Matriz")); }));
        QVERIFY(shown);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(!TfrmContaAutomatica::created());
    }

    // The payable-type replication: the preview of all branches with its
    // counts, Confirmar replicating what it showed (the dialog stays open),
    // and Desfazer bringing the branches back.
    void payableReplicationPreviewAndUndo()
    {
        TfrmParamContabil *ed = fx->open();
        QVERIFY(ed);
        TfrmCadAutTipoContaP dlg(ed->connection(), QStringLiteral("0001"), QStringLiteral("Matriz São Paulo"));
        dlg.initialize();
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        const QString before = stored(QStringLiteral("SELECT COUNT(*) || '|' || COALESCE(MAX(CDCONTCTBL), '') FROM TIPOCTPAGARFIL"
                                                     " WHERE CDFILIAL = '0003'"));
        fx->dialogs->clear();
        dlg.rbtTodas->click();
        Shown shown;
        onPreview(&shown, true);
        dlg.btnSimular->click();
        QVERIFY2(shown.counts.split(QLatin1Char('\n')).contains(
                     QStringLiteral("Filial 0003: 3 novo(s), 0 alterado(s), 2 sem alteração, 0 removido(s)")),
                 qPrintable(shown.counts));
        QVERIFY(shown.rows.contains(QStringList{"0003", "000001", "Duplicata de Fornecedor", "novo",
                                                "Conta Contábil: (vazio) → 2.1.1.01.0001"}));
        QCOMPARE(fx->dialogs->messages(), QStringList{kReplicado});
        QVERIFY(dlg.isVisible());
        QCOMPARE(stored(QStringLiteral("SELECT CDCONTCTBL FROM TIPOCTPAGARFIL WHERE CDFILIAL = '0003' AND CDTPCTPAGAR = '000001'")),
                 QStringLiteral("211010001"));

        fx->dialogs->clear();
        fx->dialogs->answer(kit::mbYes);
        dlg.btnDesfazer->click();
        QCOMPARE(fx->dialogs->messages().size(), 2);
        QVERIFY2(fx->dialogs->messages().at(1).endsWith(QStringLiteral(" registro(s) restaurado(s).")),
                 qPrintable(fx->dialogs->messages().at(1)));
        QCOMPARE(stored(QStringLiteral("SELECT COUNT(*) || '|' || COALESCE(MAX(CDCONTCTBL), '') FROM TIPOCTPAGARFIL"
                                       " WHERE CDFILIAL = '0003'")),
                 before);
        dlg.close();
        fx->close();
    }
};

QTEST_MAIN(TestBulkDialogs)
#include "tst_bulkdialogs.moc"

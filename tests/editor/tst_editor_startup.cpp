// Start-up and lifecycle of the parameter editor, loaded from the module library
// by the shell and talking to a real ctbserver over loopback.

#include "support/serverfixture.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/dialogs.h"
#include "kit/masks.h"
#include "kit/netconnection.h"
#include "protocol/catalogue.h"
#include "shell/shellcore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTcpServer>
#include <QTest>
#include <QTreeWidget>

namespace {

// Records the method and module name of each observed call in two parallel lists, so index n in
// both describes the same call. The observer is a single static hook and its lambda holds this
// object's address. The tests therefore declare the log before the shell: locals die in reverse
// order, so calls made while the shell is torn down still reach live lists.
struct CallLog {
    QStringList methods;
    QStringList modules;
    CallLog()
    {
        kit::TNetConnection::setCallObserver([this](const kit::TNetConnection &c, const QString &m, const QVariantList &) {
            methods << m;
            modules << c.ServerName;
        });
    }
    // Unhooks the observer because its lambda would otherwise point at a destroyed object. It
    // clears whatever observer is set, so two logs with overlapping lifetimes would disturb each
    // other.
    ~CallLog() { kit::TNetConnection::setCallObserver(nullptr); }
};

// Takes the port apart from the fixture so that a test can aim the shell at a dead port while the
// database path stays valid.
shell::ShellSettings settingsFor(const ServerFixture &fx, int port)
{
    shell::ShellSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.dbUrl = QStringLiteral("sqlite://") + fx.databasePath();
    // Slots 0 and 2 are the ones codeMasks reads back through kit::DBPict. They must hold
    // different pictures, or that test could not tell a product field from an account field.
    s.pictures[0] = QStringLiteral("99.999.99999");
    s.pictures[2] = QStringLiteral("9.9.9.99.9999");
    s.connectTimeoutMs = 5000;
    s.callTimeoutMs = 20000;
    return s;
}

} // namespace

class TestEditorStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<ServerFixture> fx;

    // Builds a shell ready for runEntry: lookup database, then login, then main window. Port 0 and
    // an empty password stand for the fixture's own values. A refused login is only logged as a
    // warning and the shell is still returned, so the failure surfaces in the caller's own checks.
    // The caller owns the shell.
    std::unique_ptr<shell::Shell> makeShell(int port = 0, const QString &password = {})
    {
        auto sh = std::make_unique<shell::Shell>(settingsFor(*fx, port ? port : fx->port()));
        sh->openLookupDatabase();
        const QString refused = sh->checkLogin(fx->login(), password.isEmpty() ? fx->password() : password);
        if (!refused.isEmpty())
            qWarning("login: %s", qPrintable(refused));
        sh->createMainWindow().show();
        return sh;
    }

    // Searches by object name through all descendants of the main window and gives null when no
    // editor is open. The main window must already exist.
    static QWidget *editor(shell::Shell &sh)
    {
        return sh.mainWindow()->findChild<QWidget *>(QStringLiteral("frmParamContabil"));
    }
    static int editorCount(shell::Shell &sh)
    {
        // The cast to int lets QCOMPARE match the count against plain int literals, since it needs
        // both sides to have the same type.
        return int(sh.mainWindow()->findChildren<QWidget *>(QStringLiteral("frmParamContabil")).size());
    }
    // Does nothing when no editor is open. Otherwise it closes the window around the editor, which
    // is its parent widget, and falls back to the editor itself if it has no parent.
    static void closeEditor(shell::Shell &sh)
    {
        if (QWidget *ed = editor(sh)) {
            QWidget *window = ed->parentWidget() ? ed->parentWidget() : ed;
            window->close();
            // Deletion asked for with deleteLater normally waits for the event loop. Delivering
            // those events here makes the editor vanish before the function returns, which the
            // zero count in singleInstanceAndReopen depends on.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

private Q_SLOTS:
    // Qt Test runs this once before the other tests and skips them all if it fails, so they can
    // use the fixture without checking it.
    void initTestCase()
    {
        fx = std::make_unique<ServerFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    void cleanupTestCase() { fx.reset(); }

    // Start-up connects, fetches the global record, then the operator groups on
    // activation; it shows "Abertura" with nothing selected in the tree.
    void startupOrderAndFirstPage()
    {
        kit::ScriptedDialogs dialogs;
        CallLog log;
        auto sh = makeShell();
        QVERIFY(sh->runEntry(QStringLiteral("CriaDadosCTB")));
        QWidget *ed = editor(*sh);
        QVERIFY(ed);
        QTRY_VERIFY(log.methods.contains(QStringLiteral("GetGrupOper")));
        QCOMPARE(log.methods.mid(0, 2), (QStringList{"GetParamCtbl", "GetGrupOper"}));
        QCOMPARE(log.modules.first(), QStringLiteral("Ger02900.rdmParamContabil"));
        QCOMPARE(dialogs.messages(), QStringList());

        auto *nbk = ed->findChild<kit::TNotebook *>(QStringLiteral("nbkParamContab"));
        QVERIFY(nbk);
        QCOMPARE(nbk->count(), 21);
        QCOMPARE(nbk->activePageCaption(), QStringLiteral("Abertura"));
        auto *hint = ed->findChild<QLabel *>(QStringLiteral("lblAbertura"));
        QVERIFY(hint && hint->isVisible());
        QVERIFY(hint->text().startsWith(QStringLiteral("Escolha na árvore, à esquerda, o tipo de movimento")));
        auto *tree = ed->findChild<QTreeWidget *>(QStringLiteral("treetipoMovi"));
        QVERIFY(tree);
        QCOMPARE(tree->topLevelItemCount(), 14);
        QVERIFY(tree->selectedItems().isEmpty());
        QCOMPARE(ed->findChild<QComboBox *>(QStringLiteral("cbbEntSaid"))->currentText(), QStringLiteral("Entrada"));
        QCOMPARE(ed->findChild<QComboBox *>(QStringLiteral("cbbEntrSaid"))->currentText(), QStringLiteral("Entrada"));

        auto *param = ed->findChild<kit::ClientDataSet *>(QStringLiteral("cdsParamCtbl"));
        QVERIFY(param && param->active());
        QVERIFY(ed->findChild<kit::ClientDataSet *>(QStringLiteral("cdsGrupOper"))->active());
        QVERIFY(!ed->findChild<kit::DataSource *>(QStringLiteral("dtsParamFilial"))->enabled());
        QVERIFY(!ed->findChild<kit::DataSource *>(QStringLiteral("dtsParamEmpresa"))->enabled());
        QCOMPARE(ed->findChild<kit::TDBNavigator *>(QStringLiteral("dbnPadrao"))->dataSource(), nullptr);
        closeEditor(*sh);
    }

    // Each row names a dataset, its fields with the account picture and its fields with the
    // product picture. The test expects an empty mask on any field not listed, so giving a field a
    // mask in the editor means adding it here too.
    void codeMasks_data()
    {
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QStringList>("accountFields");
        QTest::addColumn<QStringList>("productFields");
        const QStringList one{"CDCONTCTBL"};
        for (const char *ds : {"cdsFornecedor", "cdsCliente", "cdsTipoReti", "cdsTpConPag", "cdsTpConPagFil",
                               "cdsTpAjustContPag", "cdsTpAjustContRec", "cdsContCorrent", "cdsTpCredBanc", "cdsTpDebBanc"})
            QTest::newRow(ds) << ds << one << QStringList();
        QTest::newRow("cdsFilialCtbl") << "cdsFilialCtbl" << QStringList{"CDCONTCTBL", "CDCONTTRANSIT"} << QStringList();
        QTest::newRow("cdsProduto") << "cdsProduto"
            << QStringList{"CDCTBLENTRPR", "CDCTBLSAIDPR", "CDCTBLPRODPR", "CDCTBLCPROPR", "CDCTBLPRACPR", "CDCTBLAJUSPR", "CDCTBLIMPLPR"}
            << QStringList{"CDARVPROD"};
        // Same seven account fields as cdsProduto with the ending PF in place of PR; the product
        // field keeps its name in both.
        QTest::newRow("cdsProdFili") << "cdsProdFili"
            << QStringList{"CDCTBLENTRPF", "CDCTBLSAIDPF", "CDCTBLPRODPF", "CDCTBLCPROPF", "CDCTBLPRACPF", "CDCTBLAJUSPF", "CDCTBLIMPLPF"}
            << QStringList{"CDARVPROD"};
        QTest::newRow("cdsCtbPrdTpOper") << "cdsCtbPrdTpOper" << QStringList{"CDCTBLPRODTO", "CDCTBPRTPOPECMV"} << QStringList{"CDARVPROD"};
        QTest::newRow("cdsTipoOper") << "cdsTipoOper" << QStringList{"CDCONTFORCLI", "CDCONTPROD", "CDCTBLTPOPERCMV"} << QStringList();
        QTest::newRow("cdsEncargo") << "cdsEncargo" << QStringList{"CDCTBLENTREN", "CDCTBLSAIDEN"} << QStringList();
        QTest::newRow("cdsTpContRec") << "cdsTpContRec" << QStringList{"CDCONTCTBL", "CDCONTCTBLCNC", "CDCONTCTBLRENEGO"} << QStringList();
        QTest::newRow("cdsParamCtbl") << "cdsParamCtbl"
            << QStringList{"CDCONTFORN", "CDCONTCLIE", "CDCONTDIFE", "CDCTBLPERDPA", "CDCONTDITEN", "CDCONTDITSA"} << QStringList();
        QTest::newRow("cdsParamEmpresa") << "cdsParamEmpresa" << QStringList{"CDCONFORNEM", "CDCONCLIEEM", "CDCONTDIFEEM", "CDCTBLPERDEM"} << QStringList();
        QTest::newRow("cdsParamFilial") << "cdsParamFilial" << QStringList{"CDCONFORNFI", "CDCONCLIEFI", "CDCONTDIFEFI", "CDCTBLPERDFI"} << QStringList();
        QTest::newRow("cdsImposto") << "cdsImposto"
            << QStringList{"CDCCTBLATIV", "CDCCTBLPASS", "CDCCTBLDESP", "CDCCTBLDADM", "CDCCTBLATIVFECP", "CDCCTBLPASSFECP",
                           "CDCCTBLDESPFECP", "CDCCTBLATIVDEST", "CDCCTBLDESPDEST", "CDCCTBLPASSDEST"} << QStringList();
        // The first seven names equal those of cdsImposto. Only the last three differ, with
        // PARTDEST where that dataset has DEST.
        QTest::newRow("cdsImpAliqContab") << "cdsImpAliqContab"
            << QStringList{"CDCCTBLATIV", "CDCCTBLPASS", "CDCCTBLDESP", "CDCCTBLDADM", "CDCCTBLATIVFECP", "CDCCTBLPASSFECP",
                           "CDCCTBLDESPFECP", "CDCCTBLATIVPARTDEST", "CDCCTBLDESPPARTDEST", "CDCCTBLPASSPARTDEST"} << QStringList();
        QTest::newRow("cdsImpTipoOper") << "cdsImpTipoOper"
            << QStringList{"CDCCTBATIVTO", "CDCCTBPASSTO", "CDCCTBDESPTO", "CDCCTBDADMTO", "CDCCTBATIVTOFECP", "CDCCTBPASSTOFECP",
                           "CDCCTBDESPTOFECP", "CDCCTBATIVTODEST", "CDCCTBDESPTODEST", "CDCCTBPASSTODEST"} << QStringList();
        const QStringList counterpart{"CDCCTBATIVIF", "CDCCTBDADMIF", "CDCCTBPASSIF", "CDCCTBDESPIF", "CDCCTBATIVIFFECP",
                                      "CDCCTBPASSIFFECP", "CDCCTBDESPIFFECP", "CDCCTBATIVIFDEST", "CDCCTBPASSIFDEST", "CDCCTBDESPIFDEST"};
        for (const char *ds : {"cdsPessJuridica", "cdsPessFisica", "cdsInscJuridica", "cdsOutros"})
            QTest::newRow(ds) << ds << counterpart << QStringList();
        QTest::newRow("cdsImpFil") << "cdsImpFil"
            << QStringList{"CDCONTATIVO", "CDCONTDESPTRIB", "CDCONTPASSIVO", "CDCONTDESPESA", "CDCONTATIVOFECP", "CDCONTPASSIVOFECP",
                           "CDCONTDESPESAFECP", "CDCONTDESPESADEST", "CDCONTPASSIVODEST", "CDCONTATIVODEST"} << QStringList();
        // Both lists are empty, so these rows check that no field of the dataset carries a mask.
        for (const char *ds : {"cdsTipoBaixaPag", "cdsTipoBaixaRec", "cdsParamEstoque", "cdsGrupOper"})
            QTest::newRow(ds) << ds << QStringList() << QStringList();
    }

    // Account fields edit through the account picture, product tree codes
    // through the product picture, and no other field has a mask but the one
    // its catalogue row declares.
    void codeMasks()
    {
        QFETCH(QString, dataset);
        QFETCH(QStringList, accountFields);
        QFETCH(QStringList, productFields);
        kit::ScriptedDialogs dialogs;
        auto sh = makeShell();
        QVERIFY(sh->runEntry(QStringLiteral("CriaDadosCTB")));
        auto *ds = editor(*sh)->findChild<kit::ClientDataSet *>(dataset);
        QVERIFY2(ds, qPrintable(dataset));
        const QString account = kit::DBPict(2), product = kit::DBPict(0);
        QVERIFY(!account.isEmpty() && account != product);
        for (int i = 0; i < ds->fieldCount(); ++i) {
            kit::Field *f = ds->field(i);
            const proto::catalogue::FieldSpec *def = proto::catalogue::find(dataset)->field(f->fieldName());
            const QString expected = accountFields.contains(f->fieldName()) ? account
                                   : productFields.contains(f->fieldName()) ? product
                                   : def ? def->editMask : QString();
            QVERIFY2(f->editMask() == expected, qPrintable(f->fieldName() + ": " + f->editMask()));
        }
        for (const QString &name : accountFields + productFields)
            QVERIFY2(ds->findField(name), qPrintable(name));
        closeEditor(*sh);
    }

    // A second entry call brings the same editor forward and restores it; after
    // closing, IniProc starts a fresh editor that fetches the record again.
    void singleInstanceAndReopen()
    {
        kit::ScriptedDialogs dialogs;
        CallLog log;
        auto sh = makeShell();
        QVERIFY(sh->runEntry(QStringLiteral("CriaDadosCTB")));
        QWidget *first = editor(*sh);
        QWidget *window = first->parentWidget();
        // Minimised first so that the second entry call has a visible effect to prove: the window
        // must come back restored.
        window->showMinimized();
        QVERIFY(window->isMinimized());
        QVERIFY(sh->runEntry(QStringLiteral("CriaDadosCTB")));
        QCOMPARE(editorCount(*sh), 1);
        QCOMPARE(editor(*sh), first);
        QVERIFY(!window->isMinimized());
        // Still one fetch after two entry calls, which shows the second call reused the loaded
        // editor.
        QCOMPARE(log.methods.count(QStringLiteral("GetParamCtbl")), 1);

        closeEditor(*sh);
        QCOMPARE(editorCount(*sh), 0);
        QVERIFY(sh->runEntry(QStringLiteral("IniProc")));
        QCOMPARE(editorCount(*sh), 1);
        // The log runs across both editors, so the total is 2: one fetch from the first and one
        // from the reopened editor.
        QCOMPARE(log.methods.count(QStringLiteral("GetParamCtbl")), 2);
        closeEditor(*sh);
    }

    // Becoming the active child again fetches the operator groups again.
    void activationRefetchesGroups()
    {
        kit::ScriptedDialogs dialogs;
        CallLog log;
        auto sh = makeShell();
        QVERIFY(sh->runEntry(QStringLiteral("CriaDadosCTB")));
        QMdiArea *area = sh->mdiArea();
        QMdiSubWindow *edWindow = area->activeSubWindow();
        QVERIFY(edWindow);
        // Waits for the fetch of the first activation. Without this, a late first call could be
        // mistaken for the one caused by switching back.
        QTRY_COMPARE(log.methods.count(QStringLiteral("GetGrupOper")), 1);
        auto *other = area->addSubWindow(new QWidget);
        other->show();
        // The editor has to lose activation before it can gain it again; activating the window
        // that is already active would change nothing.
        area->setActiveSubWindow(other);
        area->setActiveSubWindow(edWindow);
        QTRY_COMPARE(log.methods.count(QStringLiteral("GetGrupOper")), 2);
        other->close();
        closeEditor(*sh);
    }

    // Marks changed and not yet confirmed survive a trip to another window:
    // the activation fetches the groups again only when nothing is pending.
    void activationKeepsUnconfirmedGroupMarks()
    {
        kit::ScriptedDialogs dialogs;
        CallLog log;
        auto sh = makeShell();
        QVERIFY(sh->runEntry(QStringLiteral("CriaDadosCTB")));
        QMdiArea *area = sh->mdiArea();
        QMdiSubWindow *edWindow = area->activeSubWindow();
        QTRY_COMPARE(log.methods.count(QStringLiteral("GetGrupOper")), 1);
        auto *groups = edWindow->widget()->findChild<kit::ClientDataSet *>(QStringLiteral("cdsGrupOper"));
        QVERIFY(groups && groups->recordCount() > 0);
        kit::Field *mark = groups->fieldByName(QStringLiteral("IDALTERAINTCTB"));
        // Flipping the fetched value guarantees a real change: S becomes N, and anything else
        // becomes S. A refetch would bring the old value back and fail the comparison further
        // down.
        const QString flipped = mark->asString() == QLatin1String("S") ? QStringLiteral("N") : QStringLiteral("S");
        groups->edit();
        mark->setAsString(flipped);
        groups->post(); // kept locally until Confirmar
        auto *other = area->addSubWindow(new QWidget);
        other->show();
        area->setActiveSubWindow(other);
        area->setActiveSubWindow(edWindow);
        // The count is already 1, so a polling check would pass at once and prove nothing. Running
        // the queued events first gives an unwanted fetch the chance to show up.
        QApplication::processEvents();
        QCOMPARE(log.methods.count(QStringLiteral("GetGrupOper")), 1);
        QCOMPARE(mark->asString(), flipped);
        // Dropping the pending change and repeating the same switch must raise the count from 1 to
        // 2. This shows that the pending mark held the fetch back, not that the switch failed to
        // activate the editor.
        groups->cancelUpdates();
        area->setActiveSubWindow(other);
        area->setActiveSubWindow(edWindow);
        QTRY_COMPARE(log.methods.count(QStringLiteral("GetGrupOper")), 2);
        other->close();
        closeEditor(*sh);
    }

    // Every control a person can reach has a name a screen reader can say.
    void everyControlHasAnAccessibleName()
    {
        kit::ScriptedDialogs dialogs;
        auto sh = makeShell();
        QVERIFY(sh->runEntry(QStringLiteral("CriaDadosCTB")));
        QWidget *ed = editor(*sh);
        // Collects every offender before failing, so one run reports the full list of class and
        // object names.
        QStringList unnamed;
        for (QWidget *w : ed->findChildren<QWidget *>()) {
            const bool control = qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)
                || qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractItemView *>(w);
            // Widgets that cannot take focus are skipped, except buttons, which can still be
            // clicked with the mouse.
            if (!control || (w->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton *>(w)))
                continue;
            if (qobject_cast<QAbstractItemView *>(w->parentWidget()) || w->objectName().startsWith(QLatin1String("qt_")))
                continue; // in-place editors and Qt's own inner parts
            auto *button = qobject_cast<QAbstractButton *>(w);
            // An accessible name wins; otherwise a button may rely on its caption without the
            // shortcut marker, so "&Confirmar" counts as "Confirmar". The edits apply to a copy of
            // the text, and the button keeps its shortcut.
            const QString said = !w->accessibleName().trimmed().isEmpty() ? w->accessibleName()
                               : button ? button->text().remove(QLatin1Char('&')).trimmed() : QString();
            if (said.isEmpty())
                unnamed << w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        closeEditor(*sh);
    }

    // A server that is down or refuses the login stops start-up with a clear
    // message; no editor is left behind and the next call starts afresh.
    void failingStartupShowsMessage_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("message");
        QTest::newRow("servidor parado") << true << QStringLiteral("Não foi possível conectar ao servidor de aplicação");
        // No login is made at all in this row: checkLogin is skipped, and the message is expected
        // from the entry call on a running server.
        QTest::newRow("senha errada") << false << QStringLiteral("Operador ou senha inválidos.");
    }
    void failingStartupShowsMessage()
    {
        QFETCH(bool, serverDown);
        QFETCH(QString, message);
        kit::ScriptedDialogs dialogs;
        // A port nobody listens on: one taken from a socket closed at once.
        int port = fx->port();
        if (serverDown) {
            QTcpServer probe;
            // Port 0 lets the system pick a free port. The probe goes out of scope at the end of
            // this block, which closes the listener before the shell tries to connect.
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        // Built by hand because makeShell would log in with the fixture's valid credentials.
        auto sh = std::make_unique<shell::Shell>(settingsFor(*fx, port));
        sh->openLookupDatabase();
        if (serverDown)
            sh->checkLogin(fx->login(), fx->password()); // refused: nobody listens
        sh->createMainWindow().show();
        // The outcome is judged by the editor count and the last dialog, not by the return value.
        sh->runEntry(QStringLiteral("CriaDadosCTB"));
        QCOMPARE(editorCount(*sh), 0);
        // Only the beginning is compared, so the message may carry further detail after the
        // expected text.
        QVERIFY2(dialogs.lastMessage().startsWith(message), qPrintable(dialogs.lastMessage()));
    }
};

// Supplies main with an application object, which the widgets need. The class has Q_OBJECT inside
// a .cpp file, so its generated moc code must be included after it.
QTEST_MAIN(TestEditorStartup)
#include "tst_editor_startup.moc"

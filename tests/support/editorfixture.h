#pragma once
// The parameter editor against a real ctbserver: a demo database, the shell's
// services (settings, lookup database, login, local cache, MDI main window),
// the scripted dialogs service and a log of every server call. The editor is
// created through the module's entry point, linked into the test.
//
//     EditorFixture fx;                 // once per test case (initTestCase)
//     TfrmParamContabil *ed = fx.open(); // per test; fx.close() afterwards
//     fx.dialogs.answer(kit::mbYes); fx.calls; fx.db() for stored rows

#include "support/serverfixture.h"

#include "Cli_ger02900/Cli_ger02900.h"
#include "Cli_ger02900/module.h"
#include "kit/dialogs.h"
#include "kit/netconnection.h"
#include "shell/shellcore.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSqlQuery>
#include <QTest>
#include <QTreeWidget>

class EditorFixture {
public:
    ServerFixture server;
    std::unique_ptr<shell::Shell> sh;
    QStringList calls; // server methods, in call order

    explicit EditorFixture(const ServerFixture::Options &o = {}) : server(o)
    {
        if (!server.isReady())
            return;
        shell::ShellSettings s;
        s.host = server.host();
        s.port = server.port();
        s.dbUrl = server.databaseUrl();
        s.pictures[0] = QStringLiteral("99.999.99999");
        s.pictures[2] = QStringLiteral("9.9.9.99.9999");
        s.connectTimeoutMs = 5000;
        s.callTimeoutMs = 30000;
        sh = std::make_unique<shell::Shell>(s);
        sh->openLookupDatabase();
        m_login = sh->checkLogin(server.login(), server.password());
        sh->createMainWindow().resize(1280, 800);
        sh->mainWindow()->show();
        kit::TNetConnection::setCallObserver(
            [this](const kit::TNetConnection &, const QString &m, const QVariantList &) { calls << m; });
    }
    ~EditorFixture()
    {
        close();
        kit::TNetConnection::setCallObserver(nullptr);
    }

    bool isReady() const { return server.isReady() && sh && m_login.isEmpty(); }
    QString errorString() const { return server.isReady() ? m_login : server.errorString(); }

    // Opens the editor (a fresh one when none is open). Every dialog from here
    // on goes to the scripted service.
    TfrmParamContabil *open()
    {
        if (!dialogs)
            dialogs = std::make_unique<kit::ScriptedDialogs>();
        kit::guard([] { ger02900::CriaDadosCTB(); });
        QApplication::processEvents();
        return ger02900::editorInstance();
    }
    // open(), then the editor's window made the active one (focus-driven
    // handlers only run in the active window).
    TfrmParamContabil *openActive()
    {
        TfrmParamContabil *ed = open();
        if (!ed)
            return nullptr;
        ed->window()->activateWindow();
        return QTest::qWaitForWindowActive(ed->window()) ? ed : nullptr;
    }
    void close()
    {
        if (TfrmParamContabil *ed = ger02900::editorInstance()) {
            // A test may end with a record still edited or changes unsaved: the
            // editor then asks whether to confirm first, and they are discarded.
            if (!ed->unsaved().isEmpty() && dialogs)
                dialogs->answer(kit::mbNo);
            QWidget *window = ed->parentWidget() ? ed->parentWidget() : ed;
            window->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        dialogs.reset();
    }

    // Selects the tree node "Root/Child" (or a root alone) as a click would.
    // Root texts may hold a '/' themselves ("Ajustes/Implantações"): a path that
    // names a root is that root, otherwise the child follows the last '/'.
    static bool select(TfrmParamContabil *ed, const QString &path)
    {
        QStringList parts{path};
        bool isRoot = false;
        for (int i = 0; i < ed->treetipoMovi->topLevelItemCount(); ++i)
            isRoot = isRoot || ed->treetipoMovi->topLevelItem(i)->text(0) == path;
        if (!isRoot && path.contains(QLatin1Char('/'))) {
            const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
            parts = {path.left(cut), path.mid(cut + 1)};
        }
        QTreeWidget *tree = ed->treetipoMovi;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *root = tree->topLevelItem(i);
            if (root->text(0) != parts.value(0))
                continue;
            QTreeWidgetItem *node = root;
            if (parts.size() > 1) {
                node = nullptr;
                for (int j = 0; j < root->childCount() && !node; ++j)
                    if (root->child(j)->text(0) == parts.value(1))
                        node = root->child(j);
            }
            if (!node)
                return false;
            root->setExpanded(true);
            tree->setFocus();
            tree->setCurrentItem(node);
            QApplication::processEvents();
            return true;
        }
        return false;
    }

    // Every node of the editor's tree that shows a page, as select() takes it:
    // "Root/Child", or a root without children alone.
    static QStringList nodePaths(TfrmParamContabil *ed)
    {
        QStringList paths;
        QTreeWidget *tree = ed->treetipoMovi;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *root = tree->topLevelItem(i);
            if (root->childCount() == 0)
                paths << root->text(0);
            for (int j = 0; j < root->childCount(); ++j)
                paths << root->text(0) + u'/' + root->child(j)->text(0);
        }
        return paths;
    }

    // A value stored in the demo database (first column of the first row).
    QVariant stored(const QString &sql, const QVariantList &binds = {})
    {
        QSqlDatabase db = server.openDatabase(QStringLiteral("editorfixture"));
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec() || !q.next())
            return {};
        return q.value(0);
    }

    std::unique_ptr<kit::ScriptedDialogs> dialogs;

private:
    QString m_login;
};

// ctbshot OUT.png [NODE-PATH ...]
// Starts a demo server, opens the shell logged in as the demo administrator
// with the editor, selects each tree node given as "Root/Child" in turn and
// saves a picture of the main window after the last one. Run offscreen.

#include "support/serverfixture.h"

#include "shell/shellcore.h"

#include <QApplication>
#include <QTreeWidget>

namespace {

QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *root = tree->topLevelItem(i);
        if (root->text(0) != parts.value(0))
            continue;
        if (parts.size() == 1)
            return root;
        for (int j = 0; j < root->childCount(); ++j)
            if (root->child(j)->text(0) == parts.value(1))
                return root->child(j);
    }
    return nullptr;
}

void settle()
{
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fputs("uso: ctbshot SAIDA.png [RAIZ/FILHO ...]\n", stderr);
        return 2;
    }
    ServerFixture fx;
    if (!fx.isReady()) {
        std::fprintf(stderr, "servidor: %s\n", qPrintable(fx.errorString()));
        return 1;
    }
    shell::ShellSettings s;
    s.host = fx.host();
    s.port = fx.port();
    s.dbUrl = fx.databaseUrl();
    shell::Shell sh(s);
    sh.openLookupDatabase();
    const QString refused = sh.checkLogin(fx.login(), fx.password());
    if (!refused.isEmpty()) {
        std::fprintf(stderr, "login: %s\n", qPrintable(refused));
        return 1;
    }
    shell::MainWindow &w = sh.createMainWindow();
    w.resize(1280, 800);
    w.show();
    sh.runEntry(QStringLiteral("CriaDadosCTB"));
    settle();
    auto *tree = w.findChild<QTreeWidget *>(QStringLiteral("treetipoMovi"));
    for (const QString &path : args.mid(2)) {
        QTreeWidgetItem *node = tree ? findNode(tree, path) : nullptr;
        if (!node) {
            std::fprintf(stderr, "nó não encontrado: %s\n", qPrintable(path));
            return 1;
        }
        if (node->parent())
            node->parent()->setExpanded(true);
        tree->setCurrentItem(node);
        settle();
    }
    if (!w.grab().save(args.at(1))) {
        std::fprintf(stderr, "não foi possível gravar %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}

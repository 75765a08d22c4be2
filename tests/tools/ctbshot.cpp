// ctbshot OUT.png [NODE-PATH ...]
// Starts a demo server, opens the shell logged in as the demo administrator
// with the editor, selects each tree node given as "Root/Child" in turn and
// saves a picture of the main window after the last one. Run offscreen.
// Steps may also be "tab:TABS/SHEET" (shows a tab as a click would),
// "type:EDIT=TEXT" (puts text into an edit) and "focus:CONTROL" (moves the
// focus there, running the exit and enter handlers). A last step
// "dialog:BUTTON" clicks the button and saves the picture of the modal dialog
// it opens in place of the main window's; "dialog:BUTTON+CONTROL..." first
// clicks each named button of the dialog (a radio button choosing a mode).
// "entry:NAME" runs another entry point of the module (a window of its own,
// such as AbrePendencias, opens in front of the editor).

#include "support/serverfixture.h"

#include "shell/shellcore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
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

// A step that is not a tree node; false when it names nothing.
bool control(QWidget &w, const QString &arg)
{
    const QString what = arg.section(QLatin1Char(':'), 1);
    if (arg.startsWith(QLatin1String("tab:"))) {
        auto *tabs = w.findChild<QTabWidget *>(what.section(QLatin1Char('/'), 0, 0));
        QWidget *sheet = tabs ? tabs->findChild<QWidget *>(what.section(QLatin1Char('/'), 1)) : nullptr;
        if (!sheet)
            return false;
        tabs->setCurrentWidget(sheet);
    } else if (arg.startsWith(QLatin1String("type:"))) {
        auto *edit = w.findChild<QLineEdit *>(what.section(QLatin1Char('='), 0, 0));
        if (!edit)
            return false;
        edit->setFocus();
        settle();
        edit->setText(what.section(QLatin1Char('='), 1));
    } else {
        auto *c = w.findChild<QWidget *>(what);
        if (!c)
            return false;
        c->setFocus();
    }
    settle();
    return true;
}

// Saves the picture of the first dialog shown, then closes it once its own
// event loop runs.
class DialogShot : public QObject {
public:
    explicit DialogShot(QString out, QStringList clicks = {})
        : m_out(std::move(out)), m_clicks(std::move(clicks))
    {
        qApp->installEventFilter(this);
    }
    bool saved() const { return m_saved; }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        auto *d = qobject_cast<QDialog *>(o);
        if (e->type() == QEvent::Show && d && !m_seen) {
            m_seen = true;
            QMetaObject::invokeMethod(
                d, [this, d] {
                    settle();
                    for (const QString &name : std::as_const(m_clicks))
                        if (auto *b = d->findChild<QAbstractButton *>(name))
                            b->click();
                    settle();
                    m_saved = d->grab().save(m_out);
                    d->reject();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QString m_out;
    QStringList m_clicks;
    bool m_seen = false;
    bool m_saved = false;
};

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
    w.activateWindow();
    settle();
    for (const QString &path : args.mid(2)) {
        if (path.startsWith(QLatin1String("dialog:"))) {
            const QStringList names = path.section(QLatin1Char(':'), 1).split(QLatin1Char('+'));
            auto *button = w.findChild<QAbstractButton *>(names.value(0));
            if (!button) {
                std::fprintf(stderr, "controle não encontrado: %s\n", qPrintable(path));
                return 1;
            }
            DialogShot shot(args.at(1), names.mid(1));
            button->click();
            if (!shot.saved()) {
                std::fprintf(stderr, "nenhum diálogo gravado em %s\n", qPrintable(args.at(1)));
                return 1;
            }
            return 0;
        }
        if (path.startsWith(QLatin1String("entry:"))) {
            sh.runEntry(path.section(QLatin1Char(':'), 1));
            settle();
            continue;
        }
        if (path.startsWith(QLatin1String("tab:")) || path.startsWith(QLatin1String("type:"))
            || path.startsWith(QLatin1String("focus:"))) {
            if (!control(w, path)) {
                std::fprintf(stderr, "controle não encontrado: %s\n", qPrintable(path));
                return 1;
            }
            continue;
        }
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

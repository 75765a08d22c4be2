// ctbshot OUT.png [NODE-PATH ...]
// Starts a demo server, opens the shell logged in as the demo administrator
// with the editor, selects each tree node given as "Root/Child" in turn and
// saves a picture of the main window after the last one. Run offscreen.
// Steps may also be "tab:TABS/SHEET" (shows a tab as a click would),
// "type:EDIT=TEXT" (puts text into an edit) and "focus:CONTROL" (moves the
// focus there, running the exit and enter handlers). A last step
// "dialog:BUTTON" clicks the button and saves the picture of the modal dialog
// it opens in place of the main window's; "dialog:BUTTON+CONTROL..." first
// clicks each named button of the dialog (a radio button choosing a mode),
// EDIT=TEXT puts text into an edit of it, and ">BUTTON" clicks a button that
// opens a dialog of its own, whose picture is saved instead;
// BUTTON may also name a menu action of the main window (mnuHistAlteracoes).
// "click:[WINDOW/]BUTTON" clicks a button (of the window of that object name).
// "entry:NAME" runs another entry point of the module (a window of its own,
// such as AbrePendencias, opens in front of the editor).
// "save:LOGIN/DATASET/ROW/FIELD=VALUE" saves one field of a row of the
// dataset's read method as that operator (created in group 02 unless it is the
// administrator), before the editor shows it, so that a picture of the change
// history has changes to show.
// "sql:STATEMENT" runs one statement on the database itself, before the
// editor opens, as the rest of the ERP writes it: a value the server refuses
// to store (an account that left the chart's last level) can still be shown.

#include "server/rawclient.h"
#include "support/serverfixture.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"

#include "shell/shellcore.h"

#include <QAbstractButton>
#include <QAction>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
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
    } else if (arg.startsWith(QLatin1String("click:"))) {
        QWidget *in = what.contains(QLatin1Char('/')) ? w.findChild<QWidget *>(what.section(QLatin1Char('/'), 0, 0)) : &w;
        auto *b = in ? in->findChild<QAbstractButton *>(what.section(QLatin1Char('/'), -1)) : nullptr;
        if (!b)
            return false;
        b->click();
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
        if (e->type() == QEvent::Show && d && m_seen && (!m_nested || m_nestedSeen) && d != m_first) {
            // Any other dialog on the way (a message of a check) is said and closed.
            std::fprintf(stderr, "diálogo: %s\n", qPrintable(d->windowTitle()));
            QMetaObject::invokeMethod(d, [d] { d->reject(); }, Qt::QueuedConnection);
            return false;
        }
        if (e->type() == QEvent::Show && d && m_seen && m_nested && !m_nestedSeen) {
            // The dialog a ">BUTTON" opened: its picture is the one saved.
            m_nestedSeen = true;
            QMetaObject::invokeMethod(
                d, [this, d] {
                    settle();
                    m_saved = d->grab().save(m_out);
                    d->reject();
                },
                Qt::QueuedConnection);
        } else if (e->type() == QEvent::Show && d && !m_seen) {
            m_seen = true;
            m_first = d;
            QMetaObject::invokeMethod(
                d, [this, d] {
                    settle();
                    for (const QString &name : std::as_const(m_clicks)) {
                        if (name.contains(QLatin1Char('='))) {
                            if (auto *edit = d->findChild<QLineEdit *>(name.section(QLatin1Char('='), 0, 0)))
                                edit->setText(name.section(QLatin1Char('='), 1));
                            continue;
                        }
                        m_nested = m_nested || name.startsWith(QLatin1Char('>'));
                        if (auto *b = d->findChild<QAbstractButton *>(name.startsWith(QLatin1Char('>')) ? name.mid(1) : name))
                            b->click();
                    }
                    settle();
                    if (!m_nested)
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
    bool m_nested = false, m_nestedSeen = false;
    QDialog *m_first = nullptr;
    bool m_saved = false;
};

// A "save:" step; false with a message when it could not be saved.
bool save(ServerFixture &fx, QHash<QString, QString> &passwords, const QString &step)
{
    const QStringList p = step.section(QLatin1Char(':'), 1).split(QLatin1Char('/'));
    const proto::catalogue::DatasetSpec *d = proto::catalogue::find(p.value(1));
    const QString field = p.value(3).section(QLatin1Char('='), 0, 0);
    if (p.size() != 4 || !d) {
        std::fprintf(stderr, "passo inválido: %s\n", qPrintable(step));
        return false;
    }
    const QString login = p.at(0);
    if (login == fx.login()) {
        passwords.insert(login, fx.password());
    } else if (!passwords.contains(login)) {
        const QString pw = QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!fx.addOperator(login, QStringLiteral("02"), false, pw)) {
            std::fprintf(stderr, "operador %s: %s\n", qPrintable(login), qPrintable(fx.errorString()));
            return false;
        }
        passwords.insert(login, pw);
    }
    RawClient c;
    if (!c.connectTo(fx.host(), fx.port()) || !RawClient::ok(c.hello(login, passwords.value(login)))) {
        std::fprintf(stderr, "acesso de %s recusado\n", qPrintable(login));
        return false;
    }
    const proto::DataPacket rows = proto::packetFromCbor(c.call(d->getMethod).value(QStringLiteral("result")));
    const int row = p.at(2).toInt(), column = rows.indexOf(field);
    if (row < 0 || row >= rows.rows.size() || column < 0) {
        std::fprintf(stderr, "linha ou campo inexistente: %s\n", qPrintable(step));
        return false;
    }
    proto::Row now = rows.rows.at(row);
    now[column] = p.at(3).section(QLatin1Char('='), 1);
    const QCborMap r = c.call(d->setMethod, QCborArray({proto::deltaToCbor(
                                                 {rows.fields, {{proto::RowStatus::Modified, rows.rows.at(row), now}}})}));
    if (!RawClient::ok(r))
        std::fprintf(stderr, "%s: %s\n", qPrintable(step), qPrintable(RawClient::error(r)));
    return RawClient::ok(r);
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
    QHash<QString, QString> passwords;
    for (const QString &step : args.mid(2))
        if (step.startsWith(QLatin1String("save:")) && !save(fx, passwords, step))
            return 1;
    for (const QString &step : args.mid(2)) {
        if (!step.startsWith(QLatin1String("sql:")))
            continue;
        QSqlDatabase db = fx.openDatabase(QStringLiteral("ctbshot-sql"));
        QSqlQuery q(db);
        if (!q.exec(step.mid(4))) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(step), qPrintable(q.lastError().text()));
            return 1;
        }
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
        if (path.startsWith(QLatin1String("save:")) || path.startsWith(QLatin1String("sql:")))
            continue;
        if (path.startsWith(QLatin1String("dialog:"))) {
            const QStringList names = path.section(QLatin1Char(':'), 1).split(QLatin1Char('+'));
            auto *button = w.findChild<QAbstractButton *>(names.value(0));
            auto *action = button ? nullptr : w.findChild<QAction *>(names.value(0));
            if (action)
                w.updateModuleItems();
            if (!button && !(action && action->isEnabled())) {
                std::fprintf(stderr, "controle não encontrado ou desabilitado: %s\n", qPrintable(path));
                return 1;
            }
            DialogShot shot(args.at(1), names.mid(1));
            if (button)
                button->click();
            else
                action->trigger();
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
            || path.startsWith(QLatin1String("focus:")) || path.startsWith(QLatin1String("click:"))) {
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

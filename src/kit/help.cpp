#include "help.h"

#include "dbcontrols.h"
#include "errors.h"
#include "shell.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QVBoxLayout>

static void initHelpResources() { Q_INIT_RESOURCE(help); }

namespace kit {

namespace {

const QString kRoot = QStringLiteral(":/ajuda/");
const QString kIndex = QStringLiteral("indice");

// Names that show the same page as another.
struct Alias {
    const char *name, *topic;
};
constexpr Alias kAliases[] = {
    {"pagAbertura", "frmParamContabil"},
    {"dlgPesquisa", "pesquisa"},
    {"dlgProcura", "pesquisa"},
};

QString fileOf(const QString &topic) { return kRoot + topic + QStringLiteral(".html"); }

QString topicOf(const QString &name)
{
    for (const Alias &a : kAliases)
        if (name == QLatin1String(a.name))
            return QString::fromLatin1(a.topic);
    return hasHelp(name) ? name : QString();
}

// The first ancestor of w (itself included) up to top whose name has a page.
QString fromAncestors(QWidget *w, QWidget *top)
{
    for (; w; w = w->parentWidget()) {
        if (const QString t = topicOf(w->objectName()); !t.isEmpty())
            return t;
        if (w == top)
            break;
    }
    return {};
}

// The notebook page shown in window, when window has a notebook.
QString notebookPage(QWidget *window)
{
    for (TNotebook *nb : window->findChildren<TNotebook *>())
        if (nb->isVisible() && nb->currentWidget())
            if (const QString t = topicOf(nb->currentWidget()->objectName()); !t.isEmpty())
                return t;
    return {};
}

class HelpWindow : public QDialog {
public:
    HelpWindow(const QString &topic, QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("dlgAjuda"));
        setWindowTitle(QStringLiteral("Ajuda"));
        setAccessibleName(windowTitle());
        resize(900, 620);
        m_topics = new QListWidget(this);
        m_topics->setObjectName(QStringLiteral("lstTopicos"));
        m_topics->setAccessibleName(QStringLiteral("Tópicos da ajuda"));
        for (const QString &t : helpTopics()) {
            auto *item = new QListWidgetItem(helpTitle(t), m_topics);
            item->setData(Qt::UserRole, t);
        }
        m_browser = new QTextBrowser(this);
        m_browser->setObjectName(QStringLiteral("txbAjuda"));
        m_browser->setAccessibleName(QStringLiteral("Texto da ajuda"));
        m_browser->setOpenExternalLinks(false);
        m_browser->setSearchPaths({kRoot});
        auto *split = new QSplitter(this);
        split->addWidget(m_topics);
        split->addWidget(m_browser);
        split->setStretchFactor(1, 1);
        split->setSizes({220, 680});
        auto *buttons = new QDialogButtonBox(this);
        QPushButton *close = buttons->addButton(QStringLiteral("Fechar"), QDialogButtonBox::RejectRole);
        close->setObjectName(QStringLiteral("btnFechar"));
        close->setAccessibleName(close->text());
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(split, 1);
        layout->addWidget(buttons);
        connect(m_topics, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
            if (item)
                open(item->data(Qt::UserRole).toString());
        });
        connect(m_browser, &QTextBrowser::sourceChanged, this, [this](const QUrl &url) { follow(url); });
        open(topic);
        m_browser->setFocus();
    }

    QString topic() const { return m_topic; }

private:
    void open(const QString &topic)
    {
        const QString t = hasHelp(topic) ? topic : kIndex;
        if (t == m_topic)
            return;
        m_browser->setSource(QUrl(QStringLiteral("qrc") + fileOf(t)));
    }
    void follow(const QUrl &url)
    {
        m_topic = QFileInfo(url.path()).completeBaseName();
        setWindowTitle(QStringLiteral("Ajuda - ") + helpTitle(m_topic));
        for (int i = 0; i < m_topics->count(); ++i)
            if (m_topics->item(i)->data(Qt::UserRole).toString() == m_topic) {
                const QSignalBlocker quiet(m_topics);
                m_topics->setCurrentRow(i);
            }
    }

    QListWidget *m_topics;
    QTextBrowser *m_browser;
    QString m_topic;
};

class F1Filter : public QObject {
protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(e)->key() != Qt::Key_F1
            || static_cast<QKeyEvent *>(e)->modifiers() != Qt::NoModifier || !o->isWidgetType())
            return false;
        if (QApplication::activeModalWidget() && QApplication::activeModalWidget()->objectName() == u"dlgAjuda")
            return true; // already open
        // The key goes to the widget with the focus: the help is for where it sits.
        guard([o] { showHelp(helpTopicFor(static_cast<QWidget *>(o))); });
        return true;
    }
};

} // namespace

bool hasHelp(const QString &topic)
{
    initHelpResources();
    return !topic.isEmpty() && QFile::exists(fileOf(topic));
}

QStringList helpTopics()
{
    initHelpResources();
    QStringList out{kIndex};
    for (const QString &f : QDir(kRoot).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        const QString t = QFileInfo(f).completeBaseName();
        if (t != kIndex)
            out << t;
    }
    return out;
}

QString helpTitle(const QString &topic)
{
    QFile f(fileOf(topic));
    if (!f.open(QIODevice::ReadOnly))
        return topic;
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"));
    const QRegularExpressionMatch m = title.match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1).trimmed() : topic;
}

QString helpTopicFor(QWidget *widget)
{
    if (!widget && shellOrNull())
        widget = shellOrNull()->mainForm();
    if (!widget)
        return kIndex;
    QWidget *window = widget->window();
    // In the shell's main window, what is shown is the active child window.
    if (ShellServices *sh = shellOrNull(); sh && window == sh->mainForm() && sh->mdiArea()) {
        // The current one: it stays current while a dialog has the focus.
        QMdiSubWindow *sub = sh->mdiArea()->currentSubWindow();
        if (!sub || !sub->widget())
            return kIndex;
        if (!sub->isAncestorOf(widget))
            widget = sub->widget();
        window = sub->widget();
    }
    if (const QString t = notebookPage(window); !t.isEmpty())
        return t;
    if (const QString t = fromAncestors(widget, window); !t.isEmpty())
        return t;
    return kIndex;
}

void showHelp(const QString &topic, QWidget *parent)
{
    if (!parent)
        parent = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
    HelpWindow w(topic, parent);
    w.exec();
}

void installHelp()
{
    static F1Filter *filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new F1Filter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace kit

#include "workspace.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTranslator>

namespace shell {

namespace {

struct Arrange {
    const char *objectName, *text;
    QKeySequence keys;
    void (QMdiArea::*run)();
};

// Texts Qt 6 asks for in contexts its pt_BR catalogue does not have yet.
struct MissingText {
    const char *context, *source, *text;
};
constexpr MissingText kMissingTexts[] = {
    {"QAbstractFileIconProvider", "Folder", "Pasta"},
    {"QAbstractFileIconProvider", "Drive", "Unidade"},
    {"QAbstractFileIconProvider", "Shortcut", "Atalho"},
    {"QAbstractFileIconProvider", "Unknown", "Desconhecido"},
};

class MissingTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        for (const MissingText &t : kMissingTexts)
            if (qstrcmp(context, t.context) == 0 && qstrcmp(source, t.source) == 0)
                return QString::fromUtf8(t.text);
        return {};
    }
    bool isEmpty() const override { return false; }
};

// Shows the hint while the area has no window.
class Hint : public QLabel {
public:
    explicit Hint(QMdiArea *area) : QLabel(workspaceHintText(), area->viewport()), m_area(area)
    {
        setObjectName(QStringLiteral("lblInicio"));
        setAccessibleName(text());
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, area->palette().color(QPalette::Disabled, QPalette::WindowText));
        setPalette(p);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        area->viewport()->installEventFilter(this);
        connect(area, &QMdiArea::subWindowActivated, this, [this] { follow(); });
        follow();
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::Resize:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::Show:
            follow();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void follow()
    {
        if (!m_area)
            return;
        const QRect r = m_area->viewport()->rect();
        setGeometry(r.adjusted(r.width() / 6, r.height() / 3, -r.width() / 6, -r.height() / 3));
        bool open = false;
        for (QMdiSubWindow *w : m_area->subWindowList())
            open = open || !w->isHidden();
        setVisible(!open);
    }
    QPointer<QMdiArea> m_area;
};

QPixmap drawIcon(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A ledger: a blue book with ruled lines and a green check.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.06, s * 0.76, s * 0.88), s * 0.08, s * 0.08);
    p.setBrush(QColor(0xf4, 0xf1, 0xe8));
    p.drawRect(QRectF(s * 0.24, s * 0.14, s * 0.56, s * 0.72));
    p.setPen(QPen(QColor(0x9a, 0xa7, 0xb8), std::max(1.0, s / 32)));
    for (int i = 1; i <= 4; ++i)
        p.drawLine(QPointF(s * 0.30, s * (0.16 + 0.13 * i)), QPointF(s * 0.74, s * (0.16 + 0.13 * i)));
    p.setPen(QPen(QColor(0x2e, 0x8b, 0x3a), std::max(1.5, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath check;
    check.moveTo(s * 0.36, s * 0.52);
    check.lineTo(s * 0.48, s * 0.66);
    check.lineTo(s * 0.70, s * 0.34);
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
    return pm;
}

} // namespace

QString workspaceHintText()
{
    return QStringLiteral("Para começar, abra Contabilidade › Parâmetros para Contabilização e escolha na árvore "
                          "o tipo de movimento a parametrizar.\nContabilidade › Pendências de Parametrização lista "
                          "o que ainda falta. F1 abre a ajuda da janela em uso.");
}

void installWorkspaceHint(QMdiArea *area) { new Hint(area); }

void fillWindowsMenu(QMenu *menu, QMdiArea *area)
{
    menu->clear();
    const QList<QMdiSubWindow *> windows = area->subWindowList();
    int n = 0;
    for (QMdiSubWindow *w : windows) {
        if (w->isHidden())
            continue;
        ++n;
        const QString title = w->windowTitle().isEmpty() && w->widget() ? w->widget()->windowTitle() : w->windowTitle();
        QAction *a = menu->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(title) : title);
        a->setObjectName(QStringLiteral("mnuJanela%1").arg(n));
        a->setCheckable(true);
        a->setChecked(w == area->activeSubWindow());
        QObject::connect(a, &QAction::triggered, area, [area, win = QPointer<QMdiSubWindow>(w)] {
            if (win) {
                area->setActiveSubWindow(win);
                win->showNormal();
                win->raise();
            }
        });
    }
    if (n == 0)
        menu->addAction(QStringLiteral("Nenhuma janela aberta"))->setEnabled(false);
    menu->addSeparator();
    static const Arrange kArrange[] = {
        {"mnuCascata", "&Cascata", {}, &QMdiArea::cascadeSubWindows},
        {"mnuLadoALado", "&Lado a lado", {}, &QMdiArea::tileSubWindows},
        {"mnuProxima", "&Próxima", QKeySequence(Qt::CTRL | Qt::Key_F6), &QMdiArea::activateNextSubWindow},
        {"mnuAnterior", "&Anterior", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), &QMdiArea::activatePreviousSubWindow},
    };
    for (const Arrange &r : kArrange) {
        QAction *a = menu->addAction(QString::fromUtf8(r.text), area, r.run);
        a->setObjectName(QLatin1String(r.objectName));
        a->setShortcut(r.keys);
        a->setEnabled(n > 0);
    }
}

QIcon programIcon()
{
    static const QIcon icon = [] {
        QIcon i;
        for (const int size : {16, 24, 32, 48, 64, 128, 256})
            i.addPixmap(drawIcon(size));
        return i;
    }();
    return icon;
}

void installProgramIcon()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setWindowIcon(programIcon());
}

bool installMissingQtTexts()
{
    static QPointer<MissingTexts> installed;
    if (!installed) {
        installed = new MissingTexts(QCoreApplication::instance());
        QCoreApplication::installTranslator(installed);
    }
    return true;
}

} // namespace shell

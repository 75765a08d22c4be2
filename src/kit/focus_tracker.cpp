// The one focus tracker and key hook of the application: which control of a
// form has the focus, the exits and enters it runs, containers' enter and exit,
// the key hooks, and what marks a form and a kit control.

#include "focus_tracker.h"

#include "errors.h"
#include "masks.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace kit {

namespace {

const char *const kEventsProp = "_kit_events";
const char *const kFormProp = "_kit_form";

ControlEvents *eventsProp(const QObject *w)
{
    const QVariant v = w->property(kEventsProp);
    return v.isValid() ? reinterpret_cast<ControlEvents *>(v.value<quintptr>()) : nullptr;
}

bool isPopup(const QWidget *w)
{
    const Qt::WindowType t = w->window()->windowType();
    return t == Qt::Popup || t == Qt::ToolTip;
}

// Handlers attached to a plain widget by eventsOf().
class AttachedEvents : public QObject, public ControlEvents {
public:
    explicit AttachedEvents(QWidget *w) : QObject(w) { registerControl(w); }
};

// The one focus tracker and key hook of the application.
class Tracker : public QObject {
public:
    static Tracker &instance()
    {
        static Tracker *t = [] {
            auto *tr = new Tracker(qApp);
            QObject::connect(qApp, &QApplication::focusChanged, tr, &Tracker::focusChanged);
            QObject::connect(qApp, &QApplication::focusChanged, tr, &Tracker::containersFocusChanged);
            return tr;
        }();
        return *t;
    }

    void watch(QWidget *w) { w->installEventFilter(this); }
    void watchContainer(QWidget *container, QObject *context, ContainerEvents events)
    {
        m_containers.append({container, context, std::move(events)});
    }
    bool leave(QWidget *area)
    {
        // The control whose exit is pending is the form's current one: a
        // click on a tab bar may already have handed the focus to the
        // enclosing window frame, which is no move within the form.
        QWidget *focus = QApplication::focusWidget();
        if (m_busy || showingError() || (focus && (focus->window() != area->window() || isPopup(focus))))
            return true;
        QWidget *form = formOf(area);
        QWidget *left = m_current.value(form).data();
        if (!left || !area->isAncestorOf(left))
            return true;
        // The same press that asks for the tab gave the focus to the tab bar
        // first, which ran this exit already and had it refused: said once.
        if (std::exchange(m_refused, nullptr) == left)
            return false;
        bool ok = true;
        if (ControlEvents *ev = eventsProp(left)) {
            m_busy = true;
            ok = guard([ev] { ev->doExit(); });
            m_busy = false;
        }
        QWidget *now = QApplication::focusWidget();
        QWidget *target = now && formOf(now) == form ? kitControlOf(now) : nullptr;
        if (!target)
            target = now && formOf(now) == form ? now : left;
        // Passed with the focus still there: its exit is spent, the next
        // move only enters. A handler that sent the focus on makes that
        // control the current one, as a move would.
        m_current[form] = ok && target == left ? nullptr : target;
        return ok;
    }
    bool inside(const QWidget *container) const
    {
        for (const Container &c : m_containers)
            if (c.widget == container)
                return c.inside;
        return false;
    }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::KeyPress && !m_resending) {
            m_refused = nullptr; // a key (a correction typed) is a new try
            return keyPress(static_cast<QWidget *>(obj), static_cast<QKeyEvent *>(ev));
        }
        if (ev->type() == QEvent::KeyRelease && !static_cast<QKeyEvent *>(ev)->isAutoRepeat())
            return keyRelease(static_cast<QWidget *>(obj), static_cast<QKeyEvent *>(ev));
        if (ev->type() == QEvent::Show) {
            auto *w = static_cast<QWidget *>(obj);
            if (w->accessibleName().isEmpty()) {
                const QString t = buddyText(w);
                if (!t.isEmpty())
                    w->setAccessibleName(t);
            }
        }
        return false;
    }

private:
    using QObject::QObject;

    // A masked line edit that cannot place a typed character still removes
    // its selection first: the field would be blanked by a letter typed over
    // it. Such a character is refused before the line edit sees it.
    static bool maskRefuses(QWidget *w, QChar ch)
    {
        auto *le = qobject_cast<QLineEdit *>(w);
        if (!le || le->isReadOnly() || le->inputMask().isEmpty())
            return false;
        const int pos = le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
        return !inputMaskTakes(le->inputMask(), pos, ch);
    }
    // The same for a paste of which no character has a place.
    static bool pasteRefused(QWidget *w)
    {
        const QString text = QGuiApplication::clipboard()->text();
        return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [w](QChar c) { return maskRefuses(w, c); });
    }

    bool keyPress(QWidget *w, QKeyEvent *ke)
    {
        QWidget *ctl = kitControlOf(w);
        ControlEvents *ev = ctl ? eventsProp(ctl) : nullptr;
        if (!ev)
            return false;
        if (ke->matches(QKeySequence::Paste) && pasteRefused(w))
            return true;
        if (ev->onKeyDown) {
            int key = ke->key();
            if (!guard([&] { ev->onKeyDown(key, ke->modifiers()); }) || key == 0)
                return true;
        }
        if (!ke->text().isEmpty() && ke->text().at(0).isPrint()) {
            QChar ch = ke->text().at(0);
            const QChar typed = ch;
            if (ev->onKeyPress && (!guard([&] { ev->onKeyPress(ch); }) || ch.isNull()))
                return true;
            // A shortcut (Ctrl+V) is no character typed.
            const bool shortcut = (ke->modifiers() & Qt::ControlModifier) && !(ke->modifiers() & Qt::AltModifier);
            if (!shortcut && maskRefuses(w, ch))
                return true;
            if (ch != typed) {
                QKeyEvent copy(QEvent::KeyPress, ke->key(), ke->modifiers(), QString(ch));
                m_resending = true;
                QCoreApplication::sendEvent(w, &copy);
                m_resending = false;
                return true;
            }
        }
        return false;
    }

    bool keyRelease(QWidget *w, QKeyEvent *ke)
    {
        QWidget *ctl = kitControlOf(w);
        ControlEvents *ev = ctl ? eventsProp(ctl) : nullptr;
        if (!ev)
            return false;
        int key = ke->key();
        return !guard([&] { ev->doKeyUp(key, ke->modifiers()); }) || key == 0;
    }

    void focusChanged(QWidget *, QWidget *now)
    {
        if (m_busy || !now || isPopup(now) || showingError())
            return;
        QWidget *form = formOf(now);
        QWidget *target = kitControlOf(now);
        if (!target)
            target = now;
        QPointer<QWidget> &slot = m_current[form];
        QWidget *left = slot.data();
        if (left == target)
            return;
        m_refused = nullptr;
        if (left) {
            ControlEvents *ev = eventsProp(left);
            bool ok = true;
            if (ev) {
                m_busy = true;
                ok = guard([ev] { ev->doExit(); });
                m_busy = false;
            }
            QWidget *f = QApplication::focusWidget();
            if (f && formOf(f) == form) {
                target = kitControlOf(f);
                if (!target)
                    target = f;
            }
            slot = target;
            if (!ok && target == left)
                m_refused = left;
            if (!ok || target == left)
                return;
        }
        slot = target;
        if (ControlEvents *ev = eventsProp(target))
            guard([ev] { ev->doEnter(); });
    }

    // Containers see every move that reaches a widget of their form, even one
    // made by a control's exit handler (the focus put back on the offending
    // field), so that "inside" always follows the focus.
    void containersFocusChanged(QWidget *old, QWidget *now)
    {
        m_containers.removeIf([](const Container &c) { return !c.widget || !c.context; });
        if (!now || now != QApplication::focusWidget() || isPopup(now) || showingError())
            return;
        const FocusMove move{old, now};
        // A handler may move the focus again or register containers: work on
        // the list as it stands, each entry looked up by its widget.
        const QList<QPointer<QWidget>> widgets = [this] {
            QList<QPointer<QWidget>> l;
            for (const Container &c : m_containers)
                l << c.widget;
            return l;
        }();
        for (const QPointer<QWidget> &w : widgets) {
            auto it = std::find_if(m_containers.begin(), m_containers.end(),
                                   [&](const Container &c) { return c.widget == w; });
            if (!w || it == m_containers.end() || !it->context || formOf(now) != formOf(w))
                continue;
            const bool inside = w == now || w->isAncestorOf(now);
            if (inside == it->inside)
                continue;
            it->inside = inside;
            const std::function<void(const FocusMove &)> handler = inside ? it->events.onEnter : it->events.onExit;
            if (handler)
                guard([&] { handler(move); });
        }
    }

    struct Container {
        QPointer<QWidget> widget;
        QPointer<QObject> context;
        ContainerEvents events;
        bool inside = false;
    };
    QList<Container> m_containers;
    QHash<QWidget *, QPointer<QWidget>> m_current;
    // The control whose exit failed on the last move, the focus back on it
    // (until the next move or key): a tab press that follows is that try.
    QPointer<QWidget> m_refused;
    bool m_busy = false;
    bool m_resending = false;
};

} // namespace

// ---------------------------------------------------------------- events

void ControlEvents::doEnter()
{
    if (onEnter)
        onEnter();
}

void ControlEvents::doExit()
{
    if (onExit)
        onExit();
}

void ControlEvents::doKeyUp(int &key, Qt::KeyboardModifiers modifiers)
{
    if (onKeyUp)
        onKeyUp(key, modifiers);
}

void ControlEvents::registerControl(QWidget *w)
{
    w->setProperty(kEventsProp, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    Tracker::instance().watch(w);
}

void ControlEvents::fireChange()
{
    if (onChange)
        guard(onChange);
}

ControlEvents &eventsOf(QWidget *w)
{
    if (ControlEvents *ev = eventsProp(w))
        return *ev;
    return *new AttachedEvents(w);
}

QWidget *kitControlOf(QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (eventsProp(w))
            return w;
        if (w->isWindow() || w->property(kFormProp).toBool())
            break;
    }
    return nullptr;
}

void trackContainer(QWidget *container, QObject *context, ContainerEvents events)
{
    Tracker::instance().watchContainer(container, context, std::move(events));
}

bool focusInside(const QWidget *container)
{
    return Tracker::instance().inside(container);
}

bool leaveFocus(QWidget *area)
{
    return area ? Tracker::instance().leave(area) : true;
}

void forwardKeys(QWidget *helper)
{
    Tracker::instance().watch(helper);
}

void markForm(QWidget *w)
{
    w->setProperty(kFormProp, true);
}

QWidget *formOf(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (p->property(kFormProp).toBool() || p->isWindow())
            return p;
    return nullptr;
}

QString buddyText(QWidget *w)
{
    if (!w)
        return {};
    const auto labels = w->window()->findChildren<QLabel *>();
    for (QLabel *l : labels)
        if (l->buddy() == w)
            return l->text().remove(QLatin1Char('&')).trimmed();
    return {};
}

} // namespace kit

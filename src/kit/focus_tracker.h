#pragma once
// The application-wide focus tracker and key hook that every kit control
// shares: the controls' enter and exit, containers' enter and exit, and the
// key hooks. The kit's controls (dbcontrols.h) build on it.
//
// Focus and exits. Every kit control carries the handlers onEnter, onExit,
// onChange, onKeyPress and onKeyDown (ControlEvents). One application-wide
// tracker watches focus changes: when the focus moves from a control to another
// control of the same form (a TfrmPadrao/TfrmRotiGeral, or the top-level window),
// the left control's exit runs, then the new control's enter. Moves to a popup,
// to another window, and moves while the guard is showing an error run nothing;
// coming back to the control that had the focus runs nothing either. Handlers run
// through kit::guard. A failing exit leaves the focus where it is at that moment,
// which is where the handler put it (handlers focus the offending field before
// MensErro); the enter of the control that would have received it does not run.
// Plain Qt widgets (trees, combo boxes) get the same handlers with eventsOf().
// Containers (panels, group boxes, tab pages) get enter and exit events from
// the same tracker with trackContainer().
//
// Key hooks run before the control sees the key: onKeyDown(key, modifiers) may
// set key to 0 to swallow it; onKeyPress(ch) may set ch to QChar() to swallow the
// character or replace it with another one; onKeyUp(key, modifiers) sees the
// release. A hook that throws swallows the key.

#include <QString>
#include <QWidget>
#include <functional>

namespace kit {

class ControlEvents {
public:
    virtual ~ControlEvents() = default;

    std::function<void()> onEnter, onExit, onChange;
    std::function<void(QChar &key)> onKeyPress;
    std::function<void(int &key, Qt::KeyboardModifiers)> onKeyDown;
    // A key released (not an auto-repeat) in the control or its helpers;
    // setting key to 0 swallows the release.
    std::function<void(int &key, Qt::KeyboardModifiers)> onKeyUp;

    // What the tracker runs; controls with more to do on entry or exit (the grid
    // commits its cell and runs its column exit) or on a key release override
    // them. May throw.
    virtual void doEnter();
    virtual void doExit();
    virtual void doKeyUp(int &key, Qt::KeyboardModifiers modifiers);

protected:
    // Registers w (the control itself) with the focus tracker and the key hooks.
    void registerControl(QWidget *w);
    // Runs onChange through the guard.
    void fireChange();
};

// Handlers of any widget: a kit control's own, or a set attached to a plain
// widget on first use (the widget is then tracked like a kit control).
ControlEvents &eventsOf(QWidget *w);
// The registered control that w belongs to (w itself, or an ancestor such as the
// grid of an in-place editor); nullptr when none.
QWidget *kitControlOf(QWidget *w);
// Installs the key hooks of the control owning it on a helper widget (in-place
// editors, inner line edits).
void forwardKeys(QWidget *helper);
// Marks w as a form: focus moves are judged within it (base forms do this).
void markForm(QWidget *w);
// The form of w: the nearest marked ancestor, else its window.
QWidget *formOf(QWidget *w);
// Text of the QLabel whose buddy is w (mnemonic '&' removed), empty when none.
QString buddyText(QWidget *w);

// A move of the focus as a container sees it: the widget that had the focus
// (may be null or already hidden) and the one that has it now.
struct FocusMove {
    QWidget *from = nullptr;
    QWidget *to = nullptr;
};
// Handlers of a container: onEnter when the focus comes from outside the
// container to it or to a widget inside it, onExit when it goes from inside
// to a widget outside, both within the container's form. A move to a popup,
// to another form or window, or while the guard is showing an error is not
// seen: a search list or a message box in between is neither an exit nor an
// entry. The tracker runs them after the controls' own exit and enter,
// through kit::guard, in the order the containers were registered.
struct ContainerEvents {
    std::function<void(const FocusMove &)> onEnter, onExit;
};
// Registers container with the focus tracker; its events run until container
// or context (the object whose members the handlers use) is destroyed.
void trackContainer(QWidget *container, QObject *context, ContainerEvents events);
// Whether the focus, as the tracker last saw it move within the form, is in
// container (false for a container never registered).
bool focusInside(const QWidget *container);

// Leaving area (a tab page about to be hidden) ahead of the move: when the
// focus is on a control inside area, that control's exit runs now, through
// the guard, while area is still shown, and true says whether it passed (no
// control there with the focus: true, nothing runs). Passed, the move that
// follows runs no exit for it again, only the enter of the control that
// receives the focus. Failed, the focus is where the handler put it (on the
// offending field, still visible) and the caller gives up the move: the
// message was said once and nothing runs again until the focus moves.
bool leaveFocus(QWidget *area);

} // namespace kit

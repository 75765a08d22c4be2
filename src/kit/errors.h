#pragma once
// Failures inside handlers are C++ exceptions. Abort is silent (the running
// handler is abandoned and nothing is shown); Error carries a text for a person
// that the guard shows through the dialogs service.

#include <QString>
#include <exception>
#include <functional>

class QObject;

namespace kit {

struct Abort : std::exception {
    const char *what() const noexcept override { return "abort"; }
};

struct Error : std::exception {
    explicit Error(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }
private:
    QString m_text;
    QByteArray m_utf8;
};

// A failure whose cause outlasts the action that met it (the lookup database
// not available): opening one window runs many lookups, and a box for each
// would say the same thing many times. The guard shows it the first time for
// its cause; while the cause lasts, later ones abandon their handler as Abort
// does and leave their text in the main window's status bar.
struct LastingError : Error {
    LastingError(QString cause, QString text) : Error(std::move(text)), m_cause(std::move(cause)) {}
    const QString &cause() const { return m_cause; }
private:
    QString m_cause;
};

// The person was told of cause another way (the shell, when it started): its
// LastingErrors go to the status bar from now on.
void causeTold(const QString &cause);
// The cause is over (a lookup ran): its next LastingError is shown again.
void causeGone(const QString &cause);

// Runs f; swallows Abort, shows the text of Error (a LastingError as above, and a generic Portuguese
// message for any other exception) through the dialogs service. Every entry
// from Qt (signal, event filter, focus change) goes through here, so nothing
// reaches the event loop. Returns true when f completed.
bool guard(const std::function<void()> &f);

// True while the guard is showing an error (a modal box is up); focus-driven
// exit handlers do not run again during that time.
bool showingError();

// Shows text as an error through the dialogs service, unless an error box is
// already up (a focus change inside that box's event loop is the same
// cascade, so its error is not shown a second time). Never throws.
void showError(const QString &text);

} // namespace kit

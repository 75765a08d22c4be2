#include "errors.h"
#include "dialogs.h"
#include "notices.h"

#include <QHash>

#include <QDebug>

namespace kit {

namespace {
int s_errorBoxes = 0; // error boxes up right now (nested event loops)
// Causes of LastingErrors told, while they last, with the text the status
// bar was given for each (the UI thread only).
QHash<QString, QString> s_causesTold;

struct ErrorBoxScope {
    ErrorBoxScope() { ++s_errorBoxes; }
    ~ErrorBoxScope() { --s_errorBoxes; }
};
} // namespace

bool showingError() { return s_errorBoxes > 0; }

void showError(const QString &text)
{
    if (showingError())
        return; // same cascade: the box already up speaks for it
    ErrorBoxScope scope;
    try {
        dialogs().message(text, MsgType::Error, mbOK);
    } catch (...) {
        // The error cannot be shown; the log is the last place it can go.
        qWarning().noquote() << "kit: erro não exibido:" << text;
    }
}

void causeTold(const QString &cause) { s_causesTold.insert(cause, s_causesTold.value(cause)); }

void causeGone(const QString &cause)
{
    const auto it = s_causesTold.constFind(cause);
    if (it == s_causesTold.constEnd())
        return;
    if (!it->isEmpty())
        clearStatus(*it); // it no longer holds
    s_causesTold.erase(it);
}

namespace {

void showLasting(const LastingError &e)
{
    if (s_causesTold.contains(e.cause()) || showingError()) {
        s_causesTold.insert(e.cause(), e.text());
        showStatus(e.text());
        return;
    }
    s_causesTold.insert(e.cause(), QString());
    showError(e.text());
}

} // namespace

bool guard(const std::function<void()> &f)
{
    try {
        if (f)
            f();
        return true;
    } catch (const Abort &) {
    } catch (const LastingError &e) {
        showLasting(e);
    } catch (const Error &e) {
        showError(e.text());
    } catch (const std::exception &e) {
        showError(QStringLiteral("Ocorreu um erro inesperado: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        showError(QStringLiteral("Ocorreu um erro inesperado."));
    }
    return false;
}

} // namespace kit

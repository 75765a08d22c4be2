#include "errors.h"
#include "dialogs.h"

#include <QDebug>

namespace kit {

namespace {
int s_errorBoxes = 0; // error boxes up right now (nested event loops)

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

bool guard(const std::function<void()> &f)
{
    try {
        if (f)
            f();
        return true;
    } catch (const Abort &) {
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

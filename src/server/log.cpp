#include "log.h"

#include "database.h"

#include <cstdio>

Q_LOGGING_CATEGORY(lcServer, "ctb.server", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogin, "ctb.login", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSave, "ctb.save", QtInfoMsg)

namespace srv::log {

namespace {

// Qt's default handler may send lines to the system journal instead of stderr
// when stderr is no terminal; a service manager and the tests read stderr.
void toStderr(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = qFormatLogMessage(type, context, message).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace

QString detailForLog(const QString &detail)
{
    QString out;
    for (const QString &line : detail.split(QLatin1Char('\n'))) {
        const qsizetype values = line.indexOf(QLatin1String("DETAIL:"));
        out += (values < 0 ? line : line.left(values)) + QLatin1Char(' ');
    }
    // What is left may still quote a client's text (a column name, say).
    return loggedText(out.simplified(), kLoggedReason * 4);
}

QString reasonForLog(const QString &text)
{
    return loggedText(text, kLoggedReason);
}

void install()
{
    qSetMessagePattern(QString::fromLatin1(kPattern));
    qInstallMessageHandler(toStderr);
}

} // namespace srv::log

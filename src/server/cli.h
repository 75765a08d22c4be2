#pragma once
// The ctbserver command line: serving, making the demo database, adding operators.

#include <QStringList>

namespace srv::cli {

enum ExitCode {
    ExitOk = 0,
    ExitFailure = 1,       // the command could not be carried out (message says why)
    ExitBadArguments = 2,
    ExitDatabase = 3,      // the database cannot be opened
    ExitListen = 4,        // the address cannot be listened on (port in use, ...)
};

// Runs the command line; returns the process exit code. Needs a QCoreApplication
// (serving runs its event loop).
int run(const QStringList &arguments);

// "HOST:PORT" -> host and port; false when malformed.
bool parseListen(const QString &text, QString *host, quint16 *port);

} // namespace srv::cli

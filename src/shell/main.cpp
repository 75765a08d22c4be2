// ctbshell: the client shell that hosts the accounting module.
#include "shellcore.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const shell::CommandLine cl = shell::parseCommandLine(args);
    if (cl.help || cl.version || !cl.error.isEmpty()) {
        // Help, version and command-line errors go to the terminal, in
        // Portuguese, without a display.
        QCoreApplication app(argc, argv);
        shell::installQtTranslations();
        return shell::runShell(QCoreApplication::arguments());
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ctbshell"));
    QApplication::setOrganizationName(QStringLiteral("ctb"));
    shell::installQtTranslations();
    return shell::runShell(QApplication::arguments());
}

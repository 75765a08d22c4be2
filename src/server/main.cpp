/*
 * Runs prepareEngines() before the application object exists, then returns the command line's
 * result as exit code.
 */
#include "cli.h"
#include "database.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    srv::prepareEngines();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ctbserver"));
    return srv::cli::run(QCoreApplication::arguments());
}

// ctbshell: the client shell that hosts the accounting module.
#include "shellcore.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ctbshell"));
    QApplication::setOrganizationName(QStringLiteral("ctb"));
    shell::installQtTranslations();
    return shell::runShell(QApplication::arguments());
}

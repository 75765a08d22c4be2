#include "cli.h"
#include "database.h"

#include <QCoreApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // A large read's reply is a buffer of megabytes, made and freed by every
    // call on its connection's thread. By default glibc maps such a buffer
    // afresh each time and gives a heap's freed top back, so every call paid
    // for its pages again (page faults, unmapping): a quarter of the server's
    // CPU with 32 clients each reading 20,000 rows. Blocks up to 32 MiB now
    // come from the heaps, and up to 64 MiB free at a heap's top is kept.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    srv::prepareEngines();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ctbserver"));
    return srv::cli::run(QCoreApplication::arguments());
}

#pragma once
// The shell's settings: an INI file (QSettings) with the application server,
// the lookup database, the code pictures and the current branch. Passwords are
// never read from it: the database password comes from the environment or a
// password file, the operator's from the login.

#include "kit/netconnection.h"

#include <QMap>
#include <QString>

namespace shell {

struct ShellSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 7420;
    bool tls = false;
    QString caFile;              // extra CA certificates for TLS (PEM)
    int connectTimeoutMs = 10000;
    int callTimeoutMs = 120000;
    QString dbUrl;               // "sqlite:///abs/path.db" or "postgresql://user@host:port/db"; empty: none
    QString dbPasswordFile;      // PostgreSQL password when CTB_DB_PASSWORD is not set
    QMap<int, QString> pictures; // code picture by type (0 product, 2 account)
    QString filiProc = QStringLiteral("0001");
    bool moduFili = false;
    QString path;                // the file the settings were read from (empty: none)
    // Where this user's windows and column widths are kept between sessions
    // (a file of its own: the settings may be the administrator's); empty:
    // nothing is kept. ctbshell uses defaultStatePath().
    QString statePath;

    ShellSettings();

    // ~/.config/ctb/ctbshell.ini
    static QString defaultPath();
    // ~/.config/ctb/ctbshell-janelas.ini
    static QString defaultStatePath();
    // Reads path. A missing file gives the defaults unless mustExist. Throws
    // kit::Error with a Portuguese text for an unreadable file or a bad value.
    static ShellSettings load(const QString &path, bool mustExist);

    QString picture(int type) const { return pictures.value(type); }
    kit::NetOptions netOptions() const;
};

} // namespace shell

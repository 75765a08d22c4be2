#pragma once
// What the module gets from the client shell that loads it: server address,
// code pictures, current branch, the lookup database, the MDI area, the login,
// and the local cache refresh. The shell installs its implementation at start;
// tests install their own.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;
class QMdiArea;

namespace kit {

class ShellServices {
public:
    virtual ~ShellServices() = default;
    virtual QString webUrl() const = 0;        // application-server host
    virtual int webPort() const = 0;           // application-server port
    virtual QString dbPict(int type) const = 0; // code picture of a type (0 product, 2 account)
    virtual QString filiProc() const = 0;      // current branch code
    virtual bool moduFili() const = 0;         // bound to the current branch
    virtual QString operatorLogin() const = 0; // login of the operator of this session
    virtual QString operatorPassword() const = 0; // kept in memory only, for the server hello
    virtual QSqlDatabase lookupDatabase() const = 0; // read-only connection for lookups
    // Opens the lookup connection again (its database restarted under it);
    // true when it is open. Nothing to reopen by default.
    virtual bool reopenLookupDatabase() { return false; }
    virtual QWidget *mainForm() const = 0;     // main window (owner of the wait animation)
    virtual QMdiArea *mdiArea() const = 0;     // where child editors live (may be nullptr)
    virtual void atualizaLocalCache(const QStringList &tables) = 0;
    // Where this user left the windows (size and position, column widths),
    // kept between sessions by key; nothing kept by default.
    virtual QVariant uiState(const QString &key) const { Q_UNUSED(key); return {}; }
    virtual void setUiState(const QString &key, const QVariant &value) { Q_UNUSED(key); Q_UNUSED(value); }
};

void setShell(ShellServices *s); // not owned
ShellServices *shellOrNull();
ShellServices &shell();           // throws Error when no shell is installed

// The kit's named accessors.
QString WebURL();
int WebPort();
QString FiliProc();
bool ModuFili();
void AtualizaLocalCache(const QStringList &tables);

} // namespace kit

#pragma once
// A ShellServices for the kit's tests: fixed settings, a chosen lookup
// database and operator, and the cache refreshes it was asked for.

#include "kit/shell.h"

#include <QSqlDatabase>

struct TestShell : kit::ShellServices {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    QString login, password;
    QString lookupConnection; // QSqlDatabase connection name
    QWidget *main = nullptr;  // the main form (owner of the wait indicator)
    QStringList refreshed;

    TestShell() { kit::setShell(this); }
    ~TestShell() override { kit::setShell(nullptr); }

    QString webUrl() const override { return host; }
    int webPort() const override { return port; }
    QString dbPict(int type) const override { return type == 0 ? QStringLiteral("99.999.99999") : QStringLiteral("9.9.9.99.9999"); }
    QString filiProc() const override { return QStringLiteral("0001"); }
    bool moduFili() const override { return false; }
    QString operatorLogin() const override { return login; }
    QString operatorPassword() const override { return password; }
    QSqlDatabase lookupDatabase() const override { return QSqlDatabase::database(lookupConnection, false); }
    QWidget *mainForm() const override { return main; }
    QMdiArea *mdiArea() const override { return nullptr; }
    void atualizaLocalCache(const QStringList &tables) override { refreshed += tables; }
};

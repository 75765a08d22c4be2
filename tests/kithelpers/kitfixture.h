/*
 * Registers a shell with fixed or test-set answers as the kit's current shell for as long as the
 * object lives, and builds a packet of three branches for datasets to load.
 */
#pragma once
// Fixtures of the kit's helper tests: a shell with settable code pictures and
// a small branch list.

#include "kit/shell.h"
#include "protocol/packet.h"

#include <QHash>
#include <QWidget>

class FakeShell : public kit::ShellServices {
public:
    FakeShell() { kit::setShell(this); }
    // Clears the current shell instead of putting an earlier one back, so two of these must not
    // overlap: the first to go leaves the other unregistered.
    ~FakeShell() override { kit::setShell(nullptr); }

    QHash<int, QString> pictures{{0, QStringLiteral("9.99.999")}, {2, QStringLiteral("9.9.99.999.9999")}};
    QWidget *main = nullptr;
    QList<QStringList> cacheRefreshes;

    QString webUrl() const override { return QStringLiteral("127.0.0.1"); }
    int webPort() const override { return 40211; }
    // A type missing from pictures gives a null string, for example type 7, which reads as a type
    // without a picture.
    QString dbPict(int type) const override { return pictures.value(type); }
    QString filiProc() const override { return QStringLiteral("0001"); }
    bool moduFili() const override { return true; }
    QString operatorLogin() const override { return QStringLiteral("teste"); }
    QString operatorPassword() const override { return {}; }
    QSqlDatabase lookupDatabase() const override { return {}; }
    QWidget *mainForm() const override { return main; }
    QMdiArea *mdiArea() const override { return nullptr; }
    // Keeps one entry per call, so a test sees both the tables and the number of refreshes.
    void atualizaLocalCache(const QStringList &tables) override { cacheRefreshes.append(tables); }
};

// Three branches: "0001" Matriz, "0002" Filial Sul, "0003" Filial Norte.
inline proto::DataPacket branchPacket()
{
    proto::DataPacket p;
    p.fields = {{QStringLiteral("CDFILIAL"), proto::FieldType::String, 4},
                {QStringLiteral("NMFILIAL"), proto::FieldType::String, 30}};
    p.rows = {{QStringLiteral("0001"), QStringLiteral("Matriz")},
              {QStringLiteral("0002"), QStringLiteral("Filial Sul")},
              {QStringLiteral("0003"), QStringLiteral("Filial Norte")}};
    return p;
}

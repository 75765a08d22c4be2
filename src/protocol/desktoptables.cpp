#include "desktoptables.h"

namespace proto {

const QStringList &desktopTables()
{
    static const QStringList names = {
        QStringLiteral("AUTGRUPOP"),    QStringLiteral("CLIENTE"),     QStringLiteral("CONTCORR"),
        QStringLiteral("CONTCTBL"),     QStringLiteral("EMPRESA"),     QStringLiteral("ENCARGO"),
        QStringLiteral("FILIAL"),       QStringLiteral("FORNECEDOR"),  QStringLiteral("HISTPADR"),
        QStringLiteral("IMPOSTO"),      QStringLiteral("PRODUTO"),     QStringLiteral("TIPOAJRECEBER"),
        QStringLiteral("TIPOBAIXAPAG"), QStringLiteral("TIPOCTPAGAR"), QStringLiteral("TIPOCTRECEBER"),
        QStringLiteral("TIPOOPERAC"),
    };
    return names;
}

} // namespace proto

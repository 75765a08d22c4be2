#include "simulacao.h"

#include <QMap>

namespace proto::simulacao {

const QList<Column> &columns()
{
    static const QList<Column> list = {
        {"CDFILIAL", 4, "Filial"},
        {"DSCODIGO", 20, "Código"},
        {"NMREGISTRO", 60, "Nome"},
        {"DSSITUACAO", 20, "Situação"},
        {"DSALTERACOES", 1000, "Alterações"},
        {"IDMASCARA", 1, ""},
    };
    return list;
}

QList<FieldDesc> packetFields() { return textFields(columns()); }

QStringList titles()
{
    QStringList out;
    for (const Column &c : columns())
        if (*c.title)
            out << QString::fromUtf8(c.title);
    return out;
}

QStringList countsPerBranch(const DataPacket &rows)
{
    static const char *const kOutcomes[] = {kNovo, kAlterado, kSemAlteracao, kRemovido};
    static const char *const kShown[] = {"%1 novo(s)", "%1 alterado(s)", "%1 sem alteração", "%1 removido(s)"};
    QStringList branches;
    QMap<QString, QList<int>> counts;
    for (const Row &r : rows.rows) {
        const QString branch = r.value(Branch).toString();
        if (!counts.contains(branch)) {
            branches << branch;
            counts.insert(branch, QList<int>(4, 0));
        }
        for (int i = 0; i < 4; ++i)
            if (r.value(Outcome).toString() == QString::fromUtf8(kOutcomes[i]))
                ++counts[branch][i];
    }
    QStringList out;
    for (const QString &b : branches) {
        QStringList parts;
        for (int i = 0; i < 4; ++i)
            parts << QString::fromUtf8(kShown[i]).arg(counts.value(b).at(i));
        out << QStringLiteral("Filial %1: %2").arg(b, parts.join(QStringLiteral(", ")));
    }
    return out;
}

} // namespace proto::simulacao

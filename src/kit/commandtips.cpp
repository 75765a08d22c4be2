#include "commandtips.h"

namespace kit {

namespace {

struct Tip {
    const char *suffix, *tip;
};
constexpr Tip kTips[] = {
    {"Incluir", "Incluir um novo registro nesta página"},
    {"Alterar", "Começar a alterar o registro mostrado"},
    {"Excluir", "Excluir o registro atual"},
    {"Procurar", "Localizar um registro pelo texto de uma coluna (maiúsculas, acentos e pontuação dos códigos não importam)"},
    {"Verificar", "Ler de novo os dados gravados no servidor"},
    {"Cancelar", "Desfazer as alterações ainda não gravadas"},
    {"Confirmar", "Gravar as alterações no servidor"},
};

} // namespace

QString commandTip(const QString &suffix)
{
    for (const Tip &t : kTips)
        if (suffix == QLatin1String(t.suffix))
            return QString::fromUtf8(t.tip);
    return {};
}

} // namespace kit

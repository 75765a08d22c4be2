#include "commandtips.h"

#include "dbcontrols.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace kit {

namespace {

struct Tip {
    const char *suffix, *tip;
    QKeySequence key = {};
    bool bound = true; // false: the form handles the key itself; the menu only shows it
};
const Tip kTips[] = {
    {"Incluir", "Incluir um novo registro nesta página"},
    {"Alterar", "Começar a alterar o registro mostrado"},
    {"Excluir", "Excluir o registro atual"},
    {"Procurar", "Localizar um registro pelo texto de uma coluna (maiúsculas, acentos e pontuação dos códigos não importam)"},
    {"Verificar", "Ler de novo os dados gravados no servidor"},
    {"Cancelar", "Desfazer as alterações ainda não gravadas", QKeySequence(Qt::Key_Escape), false},
    {"Confirmar", "Gravar as alterações no servidor", QKeySequence(Qt::Key_F10)},
};

const Tip *tipOf(const QString &suffix)
{
    for (const Tip &t : kTips)
        if (suffix == QLatin1String(t.suffix))
            return &t;
    return nullptr;
}

} // namespace

void describeCommand(TButtonFlat *button, QAction *item, const QString &suffix)
{
    const Tip *t = tipOf(suffix);
    if (!t)
        return;
    const QString keyText = t->key.toString(QKeySequence::NativeText);
    const QString tip = QString::fromUtf8(t->tip) + (keyText.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(keyText));
    button->setToolTip(tip);
    item->setStatusTip(QString::fromUtf8(t->tip));
    if (t->key.isEmpty())
        return;
    if (t->bound) {
        item->setShortcut(t->key);
        // Wherever the focus is inside the form the item belongs to.
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (auto *form = qobject_cast<QWidget *>(item->parent()))
            form->addAction(item);
    } else {
        item->setText(item->text() + u'\t' + keyText); // shown beside the item, handled by the form
    }
}

} // namespace kit

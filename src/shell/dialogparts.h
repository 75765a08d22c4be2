#pragma once
// Parts the shell's dialogs (the login's, the password change's) share: the
// label a refusal shows in, and the buttons that try and cancel.

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace shell {

// Red, wrapped, hidden until there is something to say.
inline QLabel *refusalLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("lblMensagem"));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #b00020;"));
    l->setAccessibleName(QStringLiteral("Mensagem"));
    l->hide();
    return l;
}

// The default button okText (object name okName) runs onTry, which decides
// whether the dialog closes; "Cancelar" (btnCancelar) rejects it.
template <typename D>
QDialogButtonBox *tryCancelButtons(D *dialog, const QString &okText, const char *okName, void (D::*onTry)(), QPushButton **ok)
{
    auto *buttons = new QDialogButtonBox(dialog);
    *ok = buttons->addButton(okText, QDialogButtonBox::AcceptRole);
    (*ok)->setObjectName(QString::fromLatin1(okName));
    (*ok)->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, onTry);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace shell

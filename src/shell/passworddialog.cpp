#include "passworddialog.h"

#include "dialogparts.h"

#include "kit/errors.h"
#include "kit/secret.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

namespace {

QLineEdit *passwordEdit(QWidget *parent, const char *objectName, const QString &accessibleName)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(objectName));
    e->setEchoMode(QLineEdit::Password);
    e->setAccessibleName(accessibleName);
    return e;
}

// Typed passwords do not stay in the edits once they are not needed.
void wipeEdit(QLineEdit *e)
{
    QString text = e->text();
    kit::wipe(text);
    e->clear();
}

} // namespace

PasswordDialog::PasswordDialog(Changer changer, QWidget *parent) : QDialog(parent), m_changer(std::move(changer))
{
    setObjectName(QStringLiteral("dlgAlterarSenha"));
    setWindowTitle(QStringLiteral("Alterar Senha"));
    setAccessibleName(windowTitle());

    m_current = passwordEdit(this, "edtSenhaAtual", QStringLiteral("Senha atual"));
    m_next = passwordEdit(this, "edtNovaSenha", QStringLiteral("Nova senha"));
    m_again = passwordEdit(this, "edtConfirmacao", QStringLiteral("Confirme a nova senha"));

    m_error = refusalLabel(this);

    auto *hint = new QLabel(QStringLiteral("A nova senha deve ter ao menos %1 caracteres.").arg(kShortestPassword), this);
    hint->setObjectName(QStringLiteral("lblRegra"));

    QDialogButtonBox *buttons = tryCancelButtons(this, QStringLiteral("Confirmar"), "btnConfirmar", &PasswordDialog::tryChange, &m_ok);
    connect(this, &QDialog::finished, this, [this] {
        for (QLineEdit *e : {m_current, m_next, m_again})
            wipeEdit(e);
    });

    auto *form = new QFormLayout;
    const struct { const char *text; QLineEdit *edit; } rows[] = {
        {"Senha &atual", m_current},
        {"&Nova senha", m_next},
        {"&Confirme a nova senha", m_again},
    };
    for (const auto &r : rows) {
        auto *label = new QLabel(QString::fromUtf8(r.text), this);
        label->setBuddy(r.edit);
        form->addRow(label, r.edit);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
    m_current->setFocus();
}

QString PasswordDialog::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

void PasswordDialog::tryChange()
{
    QString refusal;
    QLineEdit *focus = m_next;
    if (m_current->text().isEmpty()) {
        refusal = QStringLiteral("Informe a senha atual.");
        focus = m_current;
    } else if (m_next->text().size() < kShortestPassword) {
        refusal = QStringLiteral("A nova senha deve ter ao menos %1 caracteres.").arg(kShortestPassword);
    } else if (m_next->text() != m_again->text()) {
        refusal = QStringLiteral("A confirmação não confere com a nova senha.");
    } else {
        setCursor(Qt::WaitCursor);
        m_ok->setEnabled(false);
        const bool ran = kit::guard([&] { refusal = m_changer(m_current->text(), m_next->text()); });
        if (!ran && refusal.isEmpty())
            refusal = QStringLiteral("Não foi possível alterar a senha. Tente novamente.");
        m_ok->setEnabled(true);
        unsetCursor();
        if (refusal == QStringLiteral("A senha atual não confere."))
            focus = m_current;
    }
    if (refusal.isEmpty()) {
        m_error->hide();
        accept();
        return;
    }
    m_error->setText(refusal);
    m_error->show();
    adjustSize();
    if (focus == m_current)
        wipeEdit(m_current);
    wipeEdit(m_next);
    wipeEdit(m_again);
    focus->setFocus();
}

} // namespace shell

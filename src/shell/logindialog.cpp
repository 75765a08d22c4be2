#include "logindialog.h"

#include "dialogparts.h"

#include "kit/errors.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

LoginDialog::LoginDialog(Checker checker, QWidget *parent) : QDialog(parent), m_checker(std::move(checker))
{
    setObjectName(QStringLiteral("dlgLogin"));
    setWindowTitle(QStringLiteral("Acesso ao Sistema"));
    setAccessibleName(windowTitle());

    m_login = new QLineEdit(this);
    m_login->setObjectName(QStringLiteral("edtOperador"));
    m_login->setMaxLength(30);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtSenha"));
    m_password->setEchoMode(QLineEdit::Password);

    auto *lblLogin = new QLabel(QStringLiteral("&Operador"), this);
    lblLogin->setBuddy(m_login);
    auto *lblPassword = new QLabel(QStringLiteral("&Senha"), this);
    lblPassword->setBuddy(m_password);
    m_login->setAccessibleName(QStringLiteral("Operador"));
    m_password->setAccessibleName(QStringLiteral("Senha"));

    m_error = refusalLabel(this);

    QDialogButtonBox *buttons = tryCancelButtons(this, QStringLiteral("Entrar"), "btnEntrar", &LoginDialog::tryLogin, &m_ok);

    m_server = new QLabel(this);
    m_server->setObjectName(QStringLiteral("lblServidor"));
    m_server->setAccessibleName(QStringLiteral("Servidor"));
    m_server->hide();

    auto *form = new QFormLayout;
    form->addRow(m_server);
    form->addRow(lblLogin, m_login);
    form->addRow(lblPassword, m_password);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
}

// An empty server hides the label, whose text would otherwise be the bare "Servidor: " prefix.
void LoginDialog::setServer(const QString &server)
{
    m_server->setText(QStringLiteral("Servidor: %1").arg(server));
    m_server->setVisible(!server.isEmpty());
}

// Asks isHidden() because isVisible() is also false while the dialog itself is not on screen,
// which would make a server already set read as empty.
QString LoginDialog::serverText() const { return m_server->isHidden() ? QString() : m_server->text(); }

QString LoginDialog::login() const { return m_login->text().trimmed(); }
QString LoginDialog::password() const { return m_password->text(); }
QString LoginDialog::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

void LoginDialog::setLogin(const QString &login)
{
    m_login->setText(login);
    m_password->setFocus();
}

// An operator of blanks alone is refused here without calling the checker, because login() trims
// it to nothing.
void LoginDialog::tryLogin()
{
    QString refusal;
    if (login().isEmpty()) {
        refusal = QStringLiteral("Informe o operador.");
    } else {
        setCursor(Qt::WaitCursor);
        m_ok->setEnabled(false);
        // refusal is assigned only if the checker returns. When guard reports failure with refusal
        // still empty, the fixed text below is needed, since an empty refusal counts as
        // acceptance.
        const bool checked = kit::guard([&] { refusal = m_checker(login(), password()); });
        if (!checked && refusal.isEmpty())
            refusal = QStringLiteral("Não foi possível verificar o acesso. Tente novamente.");
        m_ok->setEnabled(true);
        unsetCursor();
    }
    if (refusal.isEmpty()) {
        m_error->hide();
        accept();
        return;
    }
    m_error->setText(refusal);
    m_error->show();
    adjustSize(); // the whole reason shows, however long
    // Only the password is discarded; the operator stays for the next try, and the focus goes to
    // the field that needs typing.
    m_password->clear();
    (login().isEmpty() ? m_login : m_password)->setFocus();
}

} // namespace shell

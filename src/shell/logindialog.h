#pragma once
// The operator's login: operator and password, checked by the caller (a hello
// to the application server). A refused login shows the reason inside the
// dialog and lets the operator try again or cancel.

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // Returns an empty text when the login is accepted, else the reason.
    using Checker = std::function<QString(const QString &login, const QString &password)>;

    explicit LoginDialog(Checker checker, QWidget *parent = nullptr);

    QString login() const;
    QString password() const;
    QString errorText() const; // what the dialog shows after a refusal

    void setLogin(const QString &login);
    // The application server the login is checked on, shown above the fields.
    void setServer(const QString &server);
    QString serverText() const;

public Q_SLOTS:
    void tryLogin();

private:
    Checker m_checker;
    QLineEdit *m_login;
    QLineEdit *m_password;
    QLabel *m_error;
    QLabel *m_server;
    QPushButton *m_ok;
};

} // namespace shell

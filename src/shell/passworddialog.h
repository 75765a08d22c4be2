#pragma once
// The operator's own password change ("Sistema › Alterar Senha"): the current
// password, the new one twice. The two new ones must agree and hold at least
// kShortestPassword characters before the caller is asked (the server checks
// the current password and stores the new one); a refusal shows its reason
// inside the dialog and lets the operator try again or cancel.

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace shell {

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kShortestPassword = 12;
    // Returns an empty text when the change is accepted, else the reason.
    using Changer = std::function<QString(const QString &current, const QString &next)>;

    explicit PasswordDialog(Changer changer, QWidget *parent = nullptr);

    QString errorText() const; // what the dialog shows after a refusal

public Q_SLOTS:
    void tryChange();

private:
    Changer m_changer;
    QLineEdit *m_current;
    QLineEdit *m_next;
    QLineEdit *m_again;
    QLabel *m_error;
    QPushButton *m_ok;
};

} // namespace shell

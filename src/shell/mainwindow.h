#pragma once
// The shell's main window: an MDI area where the module's editor opens, and the
// menu "Contabilidade" with the module's entry points.

#include <QMainWindow>

class QAction;
class QMdiArea;

namespace shell {

class Shell;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(Shell &shell, QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_mdi; }
    QAction *paramContabilAction() const { return m_paramContabil; }
    QAction *contaAutomaticaAction() const { return m_contaAutomatica; }
    QAction *historicoAction() const { return m_historico; }

    // Enables the entries that depend on the module's state (the history of
    // the editor's record); runs each time the menu "Contabilidade" opens.
    void updateModuleItems();

    // Operator, server and branch in the status bar.
    void updateStatus();

protected:
    // Every child window is asked first; one that stays open (an edit the
    // user keeps) keeps the main window open.
    void closeEvent(QCloseEvent *e) override;

private:
    void restoreLayout(); // size and position where this user left them
    Shell &m_shell;
    QMdiArea *m_mdi;
    QAction *m_paramContabil;
    QAction *m_contaAutomatica;
    QAction *m_historico;
};

} // namespace shell

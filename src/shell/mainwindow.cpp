#include "mainwindow.h"

#include "shellcore.h"
#include "workspace.h"

#include "kit/help.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

namespace shell {

namespace {

// Menu items of the module: object name, text, entry point.
struct ModuleItem {
    const char *objectName;
    const char *text;
    const char *entry;
};
// The order matters: the constructor takes the first two rows by position, while the history row
// is found by its object name. A row inserted at the top would shift the first two.
const ModuleItem kModuleItems[] = {
    {"mnuParamContabil", "&Parâmetros para Contabilização", "CriaDadosCTB"},
    {"mnuContaAutomatica", "&Cadastramento Automático", "CriaContaAutomatica"},
    {"mnuPendencias", "P&endências de Parametrização", "AbrePendencias"},
    {"mnuHistAlteracoes", "&Histórico de Alterações", "CriaHistoricoAlteracoes"},
};

const QString kGeometryKey = QStringLiteral("janelas/principal");

} // namespace

MainWindow::MainWindow(Shell &shell, QWidget *parent) : QMainWindow(parent), m_shell(shell)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Sistema de Gestão - Contabilidade"));
    resize(1200, 800);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setAccessibleName(QStringLiteral("Área de trabalho"));
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    QMenu *system = menuBar()->addMenu(QStringLiteral("&Sistema"));
    system->setObjectName(QStringLiteral("mnuSistema"));
    QAction *password = system->addAction(QStringLiteral("Alterar &Senha"), this, [this] { m_shell.changePasswordInteractive(); });
    password->setObjectName(QStringLiteral("mnuAlterarSenha"));
    system->addSeparator();
    QAction *quit = system->addAction(QStringLiteral("Sai&r"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("mnuSair"));

    QMenu *ctb = menuBar()->addMenu(QStringLiteral("&Contabilidade"));
    ctb->setObjectName(QStringLiteral("mnuContabilidade"));
    QList<QAction *> items;
    for (const ModuleItem &item : kModuleItems) {
        const QString entry = QString::fromLatin1(item.entry);
        QAction *a = ctb->addAction(QString::fromUtf8(item.text), this, [this, entry] { m_shell.runEntry(entry); });
        a->setObjectName(QString::fromLatin1(item.objectName));
        items << a;
    }
    m_paramContabil = items.at(0);
    m_contaAutomatica = items.at(1);
    m_historico = findChild<QAction *>(QStringLiteral("mnuHistAlteracoes"));
    // The history is of the record the editor shows: offered only while there is one.
    m_historico->setEnabled(false);
    connect(ctb, &QMenu::aboutToShow, this, &MainWindow::updateModuleItems);

    QMenu *windows = menuBar()->addMenu(QStringLiteral("&Janelas"));
    windows->setObjectName(QStringLiteral("mnuJanelas"));
    // The open windows and the arranging commands (workspace.h), as it opens.
    fillWindowsMenu(windows, m_mdi);
    connect(windows, &QMenu::aboutToShow, this, [this, windows] { fillWindowsMenu(windows, m_mdi); });
    installWorkspaceHint(m_mdi);
    installProgramIcon(); // every window of the program carries it
    kit::installHelp();   // F1 (kit/help.h)

    auto *status = new QLabel(this);
    status->setObjectName(QStringLiteral("lblStatus"));
    statusBar()->addPermanentWidget(status);
    updateStatus();
    restoreLayout();
}

void MainWindow::updateModuleItems()
{
    m_historico->setEnabled(m_shell.historicoDisponivel());
}

void MainWindow::closeEvent(QCloseEvent *e)
{
    // Each child window may refuse to close. One still visible afterwards is taken as a refusal
    // and keeps the main window open, though children that did agree are already closed.
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow *w : m_mdi->subWindowList())
        if (w->isVisible()) {
            e->ignore();
            return;
        }
    // Saved only once the children have let the close proceed, so a cancelled close stores
    // nothing.
    m_shell.setUiState(kGeometryKey, saveGeometry());
    QMainWindow::closeEvent(e);
}

void MainWindow::restoreLayout()
{
    const QByteArray geometry = m_shell.uiState(kGeometryKey).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void MainWindow::updateStatus()
{
    auto *status = findChild<QLabel *>(QStringLiteral("lblStatus"));
    // The first arg() call fills %1 and %2 together; each later call takes the lowest marker left,
    // so the port lands in %3 and the filial in %4. Reordering the calls would swap the values.
    const QString text = QStringLiteral("Operador: %1   Servidor: %2:%3   Filial: %4")
                             .arg(m_shell.operatorLogin(), m_shell.webUrl())
                             .arg(m_shell.webPort())
                             .arg(m_shell.filiProc());
    status->setText(text);
    status->setAccessibleName(text);
}

} // namespace shell

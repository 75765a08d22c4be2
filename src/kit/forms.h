#pragma once
// Base forms. TfrmPadrao is the base of the editor (a child window hosted by the
// shell in a QMdiSubWindow, or a window of its own); TfrmRotiGeral the base of
// the modal dialogs. Both are kit forms for the focus tracker: exits are judged
// within the form.
//
// Life cycle: construct, then initialize() (the first show does it too) runs
// FormCreate() once. FormActivate() runs each time the form's MDI subwindow
// becomes the active one (or, outside an MDI area, its window is activated).
// FormClose() runs when the form closes (TfrmRotiGeral: also when the dialog is
// accepted or rejected); TfrmPadrao first asks FormCloseQuery(), which may
// keep it open. Handlers may throw; the entries from Qt guard them.
//
// Commands of TfrmPadrao: each toolbar button sbtX (TButtonFlat) and its menu
// twin mnuX (QAction) call the same virtual handler sbtXClick() through the
// guard. Base handlers act on the dataset of dtsPadrao:
//   Incluir   inserts a record          Alterar   puts it into edit state
//   Excluir   deletes the current record after the confirmation "ExclReg"
//   Procurar  record search (Procura)   Verificar nothing (pages reload)
//   Cancelar  after the confirmation "Canc", cancels the edit
//   Confirmar posts when editing
// Each does nothing without an open dataset.
//
// Key preview: FormKeyDown(key, modifiers) sees every key pressed in the form
// before the control does; set key to 0 to swallow it. The base moves to the
// next control on Enter in a single-line edit (not in a grid) and, on Esc,
// runs Cancelar when sbtCancelar is enabled. Subclasses call the base first.

#include "dbcontrols.h"
#include "messages.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QAction;
class QFrame;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QVBoxLayout;

namespace kit {

// What both base forms share: messages, screen code, help, one-time creation.
class FormCommon {
public:
    virtual ~FormCommon() = default;

    TMessages *msgPadrao = nullptr;           // the form's own table (loaded by the subclass)
    TMessages *msgMensagensPadroes = nullptr; // ":/kit/MensagensPadroes.msg"
    QLabel *lblCodTela = nullptr;             // screen code
    int helpContext = 0;
    QString helpFile;

    void setCodTela(const QString &code);
    // Runs FormCreate() the first time; may throw.
    void initialize();
    bool initialized() const { return m_created; }

    virtual void FormCreate() {}
    virtual void FormClose() {}

protected:
    void buildCommon(QWidget *form);

private:
    bool m_created = false;
};

class TfrmPadrao : public QWidget, public FormCommon {
    Q_OBJECT
public:
    explicit TfrmPadrao(QWidget *parent = nullptr);
    ~TfrmPadrao() override;

    QMenuBar *menuBar = nullptr;
    QFrame *panMenu = nullptr;
    TButtonFlat *sbtIncluir = nullptr, *sbtAlterar = nullptr, *sbtExcluir = nullptr, *sbtProcurar = nullptr,
                *sbtVerificar = nullptr, *sbtCancelar = nullptr, *sbtConfirmar = nullptr;
    QAction *mnuIncluir = nullptr, *mnuAlterar = nullptr, *mnuExcluir = nullptr, *mnuProcurar = nullptr,
            *mnuVerificar = nullptr, *mnuCancelar = nullptr, *mnuConfirmar = nullptr;
    QAction *mnuFolhaDados = nullptr, *mnuFormulario = nullptr;
    QMenu *mnuRegistro = nullptr, *mnuExibir = nullptr;
    TPageControl *pgcPadrao = nullptr;
    QWidget *tshFolhaDados = nullptr, *tshFormulario = nullptr;
    TDBNavigator *dbnPadrao = nullptr;
    TDBText *dbtDescricao = nullptr;
    DataSource *dtsPadrao = nullptr;
    QMenu *pmnNavegar = nullptr;
    QAction *Primeiro1 = nullptr, *Anterior1 = nullptr, *Proximo1 = nullptr, *Ultimo1 = nullptr;

    // Where the subclass puts its controls (below toolbar and record caption).
    QWidget *clientArea() const { return m_client; }

    // The menu twin of a toolbar button (nullptr when none).
    QAction *twinOf(const TButtonFlat *button) const;
    // Enables a toolbar button and its menu twin together.
    void setEnabledWithTwin(TButtonFlat *button, bool on);

    virtual void sbtIncluirClick();
    virtual void sbtAlterarClick();
    virtual void sbtExcluirClick();
    virtual void sbtProcurarClick();
    virtual void sbtVerificarClick();
    virtual void sbtCancelarClick();
    virtual void sbtConfirmarClick();
    virtual void mnuFolhaDadosClick();
    virtual void mnuFormularioClick();
    virtual void Primeiro1Click();
    virtual void Anterior1Click();
    virtual void Proximo1Click();
    virtual void Ultimo1Click();
    virtual void FormActivate() {}
    // Asked before the form closes (its window, the main window or the
    // application quitting): clear canClose to keep it open. A handler that
    // throws keeps it open too.
    virtual void FormCloseQuery(bool &canClose) { Q_UNUSED(canClose); }
    virtual void FormKeyDown(int &key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool event(QEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    // The window's size and position and its grids' column widths, as this
    // user left them (through the shell's kept state).
    void restoreLayout();
    void saveLayout() const;
    // Runs FormActivate; while a call to the server waits (its wait indicator
    // is up), once the call has ended, as when calls blocked the event loop.
    void activated();
    ClientDataSet *padrao() const; // open dataset of dtsPadrao, or nullptr
    void navigate(int move);
    QWidget *m_client = nullptr;
    QPointer<QMdiSubWindow> m_sub;
};

class TfrmRotiGeral : public QDialog, public FormCommon {
    Q_OBJECT
public:
    explicit TfrmRotiGeral(QWidget *parent = nullptr);

    QGroupBox *grbDadosRel = nullptr; // the dialog's data
    QFrame *panMenu = nullptr;
    TButtonFlat *sbtConfirma = nullptr;

    virtual void sbtConfirmaClick() {}

    void done(int r) override;

protected:
    void showEvent(QShowEvent *e) override;

private:
    bool m_closing = false;
};

} // namespace kit

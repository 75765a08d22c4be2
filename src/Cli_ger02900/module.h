#pragma once
// Module-level state and entry points of the parameter editor: one editor per
// loaded module, created by the first entry call and reused until it closes.

#include <QString>

class QTreeWidget;

namespace kit { class TDBPicture; }

class TfrmParamContabil;

namespace ger02900 {

// Opens the editor (or brings the open one forward and restores it).
void CriaDadosCTB();
// Same as CriaDadosCTB.
void IniProc();
// Opens the automatic product-account registration dialog modally, for the
// branch code and name the editor shows on the tab "Produtos por Filial"
// (the open editor's, when called without them; empty without an editor).
// A second call while the dialog is open does nothing.
void CriaContaAutomatica();
void CriaContaAutomatica(const QString &branchCode, const QString &branchName);

// Opens "Histórico de Alterações" for the record the open editor shows (a
// message says so when there is no editor or no record).
void CriaHistoricoAlteracoes();
// True while an open editor shows a page with a record: the shell enables its
// menu entry for the history by it.
bool historicoDisponivel();
// Opens the parameter worklist as a child window of the shell (or brings the
// open one forward); its double click shows the record through MostraRegistro.
void AbrePendencias();
// Opens the editor (or brings the open one forward) on the page whose tree
// node text is page, with the record of that key current; an editor that is
// editing stays as it is and says so.
void MostraRegistro(const QString &page, const QString &key, const QString &branch = {});

bool editorOpen();                  // the editor-open flag
TfrmParamContabil *editorInstance(); // nullptr when not open

// Called by the editor itself when it closes: clears the flag and the instance.
void editorClosed(TfrmParamContabil *editor);

} // namespace ger02900

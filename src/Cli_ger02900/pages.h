#pragma once
// The notebook pages of the editor in notebook order, identified by caption,
// with the factory of each page's source: the one place a page registers.

#include <QList>
#include <QString>

namespace ger02900 {

class EditorContext;
class EditorPage;
using PageFactory = EditorPage *(*)(EditorContext &editor, const QString &caption);

struct PageDef {
    QString caption;
    QString objectName; // page widget name inside nbkParamContab
    PageFactory factory = nullptr; // nullptr: a page without rules ("Abertura")
};

const QList<PageDef> &notebookPages();
inline const QString kAbertura = QStringLiteral("Abertura");

// Factories of the page sources (each defined in its page's source).
EditorPage *makeListPage(EditorContext &editor, const QString &caption); // a row of plainListPages()
EditorPage *makeFinancePage(EditorContext &editor, const QString &caption); // page_financeiro.cpp
EditorPage *makePageTipoOper(EditorContext &editor, const QString &caption);
EditorPage *makePageProduto(EditorContext &editor, const QString &caption);
EditorPage *makePageFilial(EditorContext &editor, const QString &caption);
EditorPage *makePagePadrao(EditorContext &editor, const QString &caption);
EditorPage *makePageImposto(EditorContext &editor, const QString &caption);
EditorPage *makePageEncargo(EditorContext &editor, const QString &caption);
EditorPage *makePageTipoRetirada(EditorContext &editor, const QString &caption);
EditorPage *makePageEstoque(EditorContext &editor, const QString &caption);
EditorPage *makePageTpContPagar(EditorContext &editor, const QString &caption);
EditorPage *makePageIntegracao(EditorContext &editor, const QString &caption);

} // namespace ger02900

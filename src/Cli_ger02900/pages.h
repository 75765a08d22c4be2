#pragma once
// The notebook pages of the editor in notebook order, identified by caption,
// with the factory of each page's source (nullptr while a page has none yet).

#include <QList>
#include <QString>

class TfrmParamContabil;

namespace ger02900 {

class EditorPage;
using PageFactory = EditorPage *(*)(TfrmParamContabil &editor);

struct PageDef {
    QString caption;
    QString objectName; // page widget name inside nbkParamContab
    PageFactory factory = nullptr;
};

const QList<PageDef> &notebookPages();
inline const QString kAbertura = QStringLiteral("Abertura");

// Factories of the page sources (each defined in its page's source).
EditorPage *makePagePadrao(TfrmParamContabil &editor);
EditorPage *makePageIntegracao(TfrmParamContabil &editor);
EditorPage *makePageFornecedor(TfrmParamContabil &editor);
EditorPage *makePageCliente(TfrmParamContabil &editor);
EditorPage *makePageFilial(TfrmParamContabil &editor);

} // namespace ger02900

#pragma once
// The notebook pages of the editor in notebook order, identified by caption,
// with the factory of each page's source: the one place a page registers.
// Each factory is declared in its page's own header.

#include "page.h"

#include "protocol/catalogue.h"
#include "protocol/movements.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ger02900 {

struct PageDef {
    QString caption;
    QString objectName; // page widget name inside nbkParamContab
    PageFactory factory = {}; // none: a page without rules ("Abertura")
};

const QList<PageDef> &notebookPages();
inline const QString kAbertura = QStringLiteral("Abertura");

// What a registered page lacks to be reached and served, one line per
// omission, each naming the page: no tree node with its caption (the page
// could never be shown), no catalogue dataset shown by it, a dataset without
// a read method, or a catalogue dataset naming a page that is not registered.
// The editor checks its own registration when it is built and stops on any
// (the server checks that it serves every catalogue method, and a test holds
// the stored tables to the catalogue).
QStringList registrationProblems(const QList<PageDef> &pages, const QList<proto::TreeRoot> &tree,
                                 const QList<proto::catalogue::DatasetSpec> &datasets);

} // namespace ger02900

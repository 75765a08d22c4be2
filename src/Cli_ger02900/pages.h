#pragma once
// The notebook pages of the editor in notebook order, identified by caption.

#include <QList>
#include <QString>

namespace ger02900 {

struct PageDef {
    QString caption;
    QString objectName; // page widget name inside nbkParamContab
};

const QList<PageDef> &notebookPages();
inline const QString kAbertura = QStringLiteral("Abertura");

} // namespace ger02900

#pragma once
// The movement-type tree of the editor: group nodes (kinds of business event)
// with the parameter tables each one uses as children. The texts are exact,
// capitalisation and spacing included; a child selects the notebook page whose
// caption equals its text ignoring case.

#include <QList>
#include <QString>

class QTreeWidget;

namespace ger02900 {

struct TreeChild {
    QString text;
    int stateIndex = 0; // 1: the entry marker of the inbound operation types
};

struct TreeRoot {
    QString text;
    QList<TreeChild> children; // empty: the root itself selects a page
};

const QList<TreeRoot> &movementTree();

// Fills the tree widget from movementTree(); the state index is kept in
// Qt::UserRole of column 0. Nothing is selected afterwards.
void buildMovementTree(QTreeWidget *tree);

constexpr int kStateIndexRole = 0x0100 + 1; // Qt::UserRole + 1

} // namespace ger02900

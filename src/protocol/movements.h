#pragma once
// The movement types of the editor's tree: group nodes (kinds of business
// event) with the parameter pages each one uses as children. The texts are
// exact, capitalisation and spacing included; a child names the notebook page
// whose caption equals its text ignoring case. The editor builds its tree from
// this table and the server names the areas of its worklist by it.

#include <QList>
#include <QString>

namespace proto {

struct TreeChild {
    QString text;
    int stateIndex = 0; // 1: the entry marker of the inbound operation types
};

struct TreeRoot {
    QString text;
    QList<TreeChild> children; // empty: the root itself selects a page
};

const QList<TreeRoot> &movementTree();

// The child of root `movement` whose text is `page` (ignoring case), or nullptr.
const TreeChild *movementChild(const QString &movement, const QString &page);

} // namespace proto

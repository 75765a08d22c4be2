/*
 * Rebuilds a two-level tree widget from a shared table.
 */
#include "tree.h"

#include <QTreeWidget>

namespace ger02900 {

void buildMovementTree(QTreeWidget *tree)
{
    tree->clear();
    for (const TreeRoot &root : movementTree()) {
        auto *r = new QTreeWidgetItem(tree, QStringList{root.text});
        // Roots get index 0 in the same role where children keep their table index, so one read
        // serves both.
        r->setData(0, kStateIndexRole, 0);
        for (const TreeChild &child : root.children) {
            auto *c = new QTreeWidgetItem(r, QStringList{child.text});
            c->setData(0, kStateIndexRole, child.stateIndex);
        }
    }
    tree->setCurrentItem(nullptr);
    tree->clearSelection();
}

} // namespace ger02900

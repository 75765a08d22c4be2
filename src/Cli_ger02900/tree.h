#pragma once
// The movement-type tree of the editor: group nodes (kinds of business event)
// with the parameter tables each one uses as children. The texts are exact,
// capitalisation and spacing included; a child selects the notebook page whose
// caption equals its text ignoring case.

#include "protocol/movements.h"

class QTreeWidget;

namespace ger02900 {

// The table itself is shared with the server (protocol/movements.h).
using proto::TreeChild;
using proto::TreeRoot;
using proto::movementTree;

// Fills the tree widget from movementTree(); the state index is kept in
// Qt::UserRole of column 0. Nothing is selected afterwards.
void buildMovementTree(QTreeWidget *tree);

constexpr int kStateIndexRole = 0x0100 + 1; // Qt::UserRole + 1

} // namespace ger02900

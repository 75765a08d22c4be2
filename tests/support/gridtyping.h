#pragma once
// Typing into a grid cell as a person would: the column selected, F2 opens the
// cell editor, whatever it held is replaced by text. The editor stays open
// (leave the column with Tab to run the column's exit).

#include "kit/newdbgrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

// False when no cell editor opened.
[[nodiscard]] inline bool typeIntoCell(kit::TNewDBGrid *grid, int column, const QString &text)
{
    grid->setFocus();
    grid->setSelectedIndex(column);
    QTest::keyClick(grid, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!editor)
        return false;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    editor->home(false);
    QTest::keyClicks(editor, text);
    return true;
}

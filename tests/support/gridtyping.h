#pragma once
// Typing into a grid cell as a person would: the column selected, F2 opens the
// cell editor, whatever it held is replaced by text. The editor stays open
// (leave the column with Tab to run the column's exit).

#include "kit/newdbgrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

// Types into a line edit as a person would: focused, whatever it held replaced
// by text (the edit keeps the focus; its exit runs when it is left).
inline void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QApplication::processEvents();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    edit->home(false);
    QTest::keyClicks(edit, text);
}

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

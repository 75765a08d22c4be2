#pragma once
// Notices between windows that do not know each other. A dataset merges its
// change log once the server has stored its changes (the editor's save), and
// says so here: a window that shows what the stored parameters imply (the
// worklist) refreshes itself without naming the editor, and the editor never
// names it.

#include <QObject>
#include <QString>

namespace kit {

class Notices : public QObject {
    Q_OBJECT
public:
    static Notices &instance();

Q_SIGNALS:
    // rows changes of the dataset named dataset (its objectName) were stored.
    void changesStored(const QString &dataset, int rows);
};

// Says text in the main window's status bar (after a save: what was stored),
// until the next message; nothing without a shell.
void showStatus(const QString &text);
// Clears the status bar when it still says text (what it said is over).
void clearStatus(const QString &text);

} // namespace kit

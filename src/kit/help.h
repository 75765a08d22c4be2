#pragma once
// Help in Portuguese, shipped with the program (resource ":/ajuda") and shown
// offline in a text browser. F1 anywhere in the program opens the page for
// what is shown: a dialog (by its object name), a page of the editor's
// notebook (by the page's object name, "pagFornecedor"), a window of the
// workspace ("frmPendencias"); the index when nothing more precise has one.
// Pages link to each other and show the screens' pictures.
//
// The shell installs the F1 key once (installHelp); the help window, a modal
// dialog over whatever is up, closes with Esc or Fechar.

#include <QString>
#include <QStringList>

class QWidget;

namespace kit {

// The help page for what is shown around widget (the focus, else the window):
// a topic name such as "pagFornecedor", "indice" when none is more precise.
QString helpTopicFor(QWidget *widget);
// Every topic that has a page, and a page's title (its <title>).
QStringList helpTopics();
QString helpTitle(const QString &topic);
bool hasHelp(const QString &topic);

// Opens the help window on topic (the index when it has no page).
void showHelp(const QString &topic, QWidget *parent = nullptr);
// F1: showHelp(helpTopicFor(the focus)).
void installHelp();

} // namespace kit

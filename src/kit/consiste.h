#pragma once
// The kit's small helpers the forms call by name: error-and-abort, code
// padding, blank tests, masks by person type, search lists, code validation,
// the wait animation and the accessibility pass over a form.

#include <QList>
#include <QString>

class QWidget;

namespace kit {

class ClientDataSet;
class DataSource;

// abort true: shows text as an error through the dialogs service (unless an
// error box is already up for the same cascade), then throws Abort, which
// abandons the running handler silently.
// abort false: throws Error(text) without showing it; whoever catches it (the
// guard, at the latest) shows it once.
[[noreturn]] void MensErro(const QString &text, bool abort = true);

// Trims text; blank stays ""; otherwise pads on the left with '0' to width.
// A longer text is returned trimmed but not cut.
QString Ajusta(const QString &text, int width);
bool EmptyString(const QString &text); // empty or only blanks
QString AllTrim(const QString &text);  // without leading and trailing blanks

// Edit mask of a registration number by person type: 'J' company
// "99.999.999/9999-99;0;_", 'F' person "999.999.999-99;0;_", others "".
// The numbers are stored bare (literals not saved).
QString PictPess(const QString &personType);

// Enables or disables every direct child widget of container.
void SetChildEnabled(QWidget *container, bool value);

// On the current record (the dataset must be editing): every string field
// whose value is empty or only blanks becomes null. Other fields and filled
// strings are left as they are, so nothing typed is lost.
void Seta_Campo_Null(ClientDataSet *ds);

// Normalises a typed code of pictureType in place: the picture's separators
// and all blanks are removed, so code becomes the bare stored form (option 1
// asks for exactly that and is what the module passes). Option 3 also requires
// the bare code to end on a level of the picture (its length equals the
// cumulative length of some level). A code longer than the whole picture is
// rejected. Empty code: returns false, showing emptyText as an error first
// when it is not empty and flag is set. Rejection: with flag, MensErro (show,
// then Abort); without flag, returns false. ds names the lookup the caller
// runs next; ValidEx itself runs no query.
bool ValidEx(DataSource *ds, int pictureType, QString &code, const QList<int> &options,
             const QString &emptyText, bool flag);

// Modal search list (see Dialogs::pesquisar); title is "caption|empty text".
bool Pesquisar(DataSource *ds, const QString &title, bool = false, bool = true);
// Marking list over ds: on entry list holds the codes already marked (a list
// produced earlier, or "T"/"" for none); when the user confirms, list becomes
// the chosen values of keyField joined by "," with no blanks or quotes
// ("0001,0003"), in the dataset's order. Cancelled: list is left as it was.
bool PesquisaLista(DataSource *ds, const QString &keyField, const QString &title, bool,
                   QString &list);
// Record search that positions ds (see Dialogs::procura).
bool Procura(ClientDataSet *ds);

// Wait animation over the main form; nested calls are counted.
void ActiveShowAvi(QWidget *form, int kind, const QString &text = {});
void DeactiveShowAvi();

// The forms are written in Portuguese already, so their texts stay. Walks the
// form and gives every widget without an accessible name one a person can
// understand: its buddy label's text, else its own text/title/placeholder,
// else its tool tip.
void Trad(QWidget *form);

} // namespace kit

#pragma once
// The kit's controls: data-aware edits, masked edit, date editor, label,
// navigator, radio group, flat button, page control and notebook. The focus
// and exit mechanism they all share (enter, exit, key hooks, containers) is in
// focus_tracker.h.

#include "dataset.h"
#include "focus_tracker.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <optional>

class QButtonGroup;
class QRadioButton;

namespace kit {

// Watches one field of a data source and calls refresh when what the control
// shows may have changed (rebinding, other row, state, the field's value).
class FieldLink : public QObject {
    Q_OBJECT
public:
    FieldLink(QObject *owner, std::function<void()> refresh);
    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *ds);
    const QString &fieldName() const { return m_fieldName; }
    void setFieldName(const QString &name);
    ClientDataSet *dataSet() const;
    Field *field() const;      // nullptr when inactive or absent
    bool active() const;       // the data source reports an open dataset
    bool canModify() const;    // active, field present, neither read-only nor calculated
    // Puts the dataset into edit state when it is browsing (may throw: an
    // aborting BeforeEdit/BeforeInsert refuses). The refresh is held meanwhile.
    void edit();
    // True while the owner itself is writing; refreshes are then skipped.
    bool writing() const { return m_writing > 0; }
    // Runs f with refreshes held (the control writes what it shows).
    void write(const std::function<void()> &f);

private:
    void changed();
    QPointer<DataSource> m_source;
    QString m_fieldName;
    std::function<void()> m_refresh;
    QList<QMetaObject::Connection> m_links;
    int m_writing = 0;
};

// The data source and field of a data-aware control.
class FieldBound {
public:
    DataSource *dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource *ds) { m_link.setDataSource(ds); }
    QString dataField() const { return m_link.fieldName(); }
    void setDataField(const QString &f) { m_link.setFieldName(f); }
    Field *field() const { return m_link.field(); }

protected:
    FieldBound(QObject *owner, std::function<void()> refresh) : m_link(owner, std::move(refresh)) {}
    FieldLink m_link;
};

// Converts what a masked line edit shows into the value to store, honouring the
// save-literals flag of the Delphi mask: text without literals when the mask
// does not save them; empty when nothing but literals is there.
QString maskedValue(const QLineEdit *edit, const QString &delphiMask);

// Sets up a line edit for typing into field f through the edit mask
// delphiMask: the mask (a date field without one gets "00/00/0000"), a
// number validator for integer and float fields (a sign only in front, one
// decimal separator, comma or point), and for a plain text field its size as
// the longest text. A character the field cannot hold is then refused as
// typed (see the key hook), so what is stored is what is shown.
void prepareFieldEditor(QLineEdit *edit, const Field *f, const QString &delphiMask);
// The text to store for what a line edit prepared so shows: the masked value;
// a number not begun yet ("-", ",") stores as empty (null); std::nullopt when
// nothing is stored yet (an incomplete or impossible date stays on screen).
std::optional<QString> editedFieldText(const QLineEdit *edit, const Field *f, const QString &delphiMask);
// Puts the caret of a masked line edit on its first position still blank,
// so that digits typed at once land (onlyBackwards: only when the caret is
// beyond it, as after a click into the empty tail).
void caretToFirstBlank(QLineEdit *edit, bool onlyBackwards);

// Data-aware line edit on one field. Shows the field's text, applies the field's
// edit mask, and writes every change the user types into the field, first
// putting the dataset into edit state when it is browsing (a refused edit
// restores the field's text). Read-only when the data source is inactive or the
// field is read-only. Accessible name: its buddy label, else the field's label.
class TDBEdit : public QLineEdit, public ControlEvents, public FieldBound {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget *parent = nullptr);
    // Puts text into the edit and the field as if typed (search buttons use it).
    void setValueText(const QString &text);
    // Why the stored value is marked (the chart's word, shown as the tip over
    // a reddish background); empty: not marked.
    const QString &mark() const { return m_mark; }

protected:
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    void refresh();
    void userEdited();
    void markStoredValue();
    QString m_mask; // Delphi mask in effect
    QString m_mark;
    QPalette m_unmarked; // the palette before the mark
    const Field *m_prepared = nullptr; // the field the edit is set up for
};

// Plain masked edit. EditMask takes a Delphi mask ("9999;0; "); text() gives the
// text without literals unless the mask saves them.
class TMaskEdit : public QLineEdit, public ControlEvents {
    Q_OBJECT
public:
    explicit TMaskEdit(QWidget *parent = nullptr);
    QString editMask() const { return m_mask; }
    void setEditMask(const QString &delphiMask);
    QString text() const;
    void setText(const QString &t) { QLineEdit::setText(t); }

protected:
    void focusInEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    QString m_mask;
};

// Data-aware date editor (date only) on a date-time field. Empty text is a null
// date. A valid date shows in blue. The button opens a calendar whose weekday
// names are "Domingo" to "Sábado".
// Data-aware date editor (dd/MM/yyyy). A null field, and the placeholder date
// 30/12/1899 that saves store for an empty date, show as an empty date.
class TDBDateEditPlus : public QLineEdit, public ControlEvents, public FieldBound {
    Q_OBJECT
public:
    explicit TDBDateEditPlus(QWidget *parent = nullptr);

    // The typed date; invalid when the text is empty or not a date.
    QDate date() const;
    bool isEmptyDate() const;
    void setDate(const QDate &d); // as if chosen by the user (writes the field)
    // Throws Error "Data inválida." (focusing the editor) when the text is
    // neither empty nor a valid date.
    void CheckValidDate();

    static const QStringList &weekdayNames(); // Sunday first
    void showCalendar();                      // opens the popup calendar

private:
    void refresh();
    void userEdited();
    void paintValidity();
};

// Data-aware label: the text of one field of the current record (the form's
// record caption). An empty field name shows nothing.
class TDBText : public QLabel, public ControlEvents, public FieldBound {
    Q_OBJECT
public:
    explicit TDBText(QWidget *parent = nullptr);

private:
    void refresh();
};

// First / prior / next / last over a data source. Buttons are enabled by the
// cursor position; the whole navigator follows setEnabled.
class TDBNavigator : public QWidget, public ControlEvents {
    Q_OBJECT
public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast };
    explicit TDBNavigator(QWidget *parent = nullptr);
    DataSource *dataSource() const { return m_link.dataSource(); }
    void setDataSource(DataSource *ds) { m_link.setDataSource(ds); }
    QToolButton *button(Button b) const { return m_buttons[b]; }
    void btnClick(Button b); // moves the cursor (may throw)

private:
    void refresh();
    FieldLink m_link;
    QToolButton *m_buttons[4] = {};
};

// Radio group on a field: item i stores values[i].
class TDBRadioGroup : public QGroupBox, public ControlEvents, public FieldBound {
    Q_OBJECT
public:
    explicit TDBRadioGroup(QWidget *parent = nullptr);
    void setItems(const QStringList &captions, const QStringList &values, int columns = 1);
    int itemIndex() const; // -1 when the value matches no item
    QRadioButton *item(int i) const;

private:
    void refresh();
    void chosen(int i);
    QButtonGroup *m_group;
    QStringList m_values;
};

// Flat tool button with a hint. It takes no focus (like a toolbar button, so
// pressing it does not run the focused control's exit). onClick runs through
// the guard.
class TButtonFlat : public QToolButton, public ControlEvents {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);
    // Caption is also the accessible name; hint the tooltip.
    void setup(const QString &objectName, const QString &caption, const QString &hint = {});
    std::function<void()> onClick;
};

// Tab control whose pages are found by object name. onChange runs when the
// shown tab changes, except through SetActivePage and addSheet (code that sets
// the page calls the change handler itself when it wants it).
//
// Leaving a tab runs the pending exit first. Whatever asks for another tab (a
// click or the wheel on the tab bar, Ctrl+Tab / Ctrl+Shift+Tab, Ctrl+PgDn /
// Ctrl+PgUp, a tab's mnemonic, SetActivePage), the exit of the control that
// holds the focus on the page being left runs once, before the page changes,
// while that control is still shown (kit::leaveFocus). A refused exit keeps
// the tab: the message is said once, the tab bar and the page shown stay in
// step and the focus stays on the offending field. A passed exit does not run
// again as the focus moves to the new page. (Qt's own setCurrentIndex and
// setCurrentWidget change the page as they always do: code that must show a
// page whatever the focus holds, such as a check bringing its field's tab to
// the front, uses them.)
class TPageControl : public QTabWidget, public ControlEvents {
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);
    QWidget *addSheet(const QString &objectName, const QString &caption);
    QWidget *page(const QString &objectName) const; // nullptr when absent
    QWidget *activePage() const { return currentWidget(); }
    // Shows page without onChange, after the pending exit of the page left;
    // false (nothing changes) when that exit refused or page is not a tab.
    bool SetActivePage(QWidget *page);
    QString pageCaption(QWidget *page) const;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    friend class PageTabBar;
    void quietly(const std::function<void()> &f);
    // Lets Qt work out which tab deliver() asks for, without changing the
    // page (the bar's signals are held and its index put back), then changes
    // to it only when the page left gives up the focus.
    void screened(const std::function<void()> &deliver);
    bool leaveFor(int index);
    void showIndex(int index);
    bool m_quiet = false;
};

// Stack of pages identified by caption (the editor's notebook). onChange runs
// whenever the shown page changes.
class TNotebook : public QStackedWidget, public ControlEvents {
    Q_OBJECT
public:
    explicit TNotebook(QWidget *parent = nullptr);
    QWidget *addPage(const QString &objectName, const QString &caption);
    QString pageCaption(int index) const;
    int pageIndexByCaption(const QString &caption, bool caseInsensitive) const; // -1 when none
    // Shows the page with that caption; false (nothing changes) when none matches.
    bool showPageByCaption(const QString &caption, bool caseInsensitive);
    QString activePageCaption() const;
    QWidget *page(const QString &objectName) const;

private:
    QStringList m_captions;
};

// Colours an edit or grid as an information tip (the tooltip's base and
// text colours): what the forms use for fields that show help text.
void paintInfoTip(QWidget *w);

} // namespace kit

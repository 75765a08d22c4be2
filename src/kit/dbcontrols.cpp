#include "dbcontrols.h"

#include "errors.h"
#include "gridextras.h"
#include "masks.h"
#include "messages.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QRegularExpression>
#include <QValidator>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace kit {

// ---------------------------------------------------------------- FieldLink

FieldLink::FieldLink(QObject *owner, std::function<void()> refresh)
    : QObject(owner), m_refresh(std::move(refresh))
{
}

// Links to the former source are cut first, so one signal leads to one refresh. The refresh at the
// end also covers a null source, which empties the control.
void FieldLink::setDataSource(DataSource *ds)
{
    for (const auto &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    m_source = ds;
    if (ds) {
        auto all = [this] { changed(); };
        m_links << connect(ds, &DataSource::dataSetChanged, this, all)
                << connect(ds, &DataSource::layoutReset, this, all)
                << connect(ds, &DataSource::stateChanged, this, all)
                << connect(ds, &DataSource::currentChanged, this, all)
                << connect(ds, &DataSource::rowChanged, this, all)
                << connect(ds, &DataSource::fieldChanged, this, [this](Field *f) {
                       // A null field stands for a change that may touch any of them. The names
                       // are compared exactly, including case.
                       if (!f || f->fieldName() == m_fieldName)
                           changed();
                   })
                << connect(ds, &QObject::destroyed, this, all);
    }
    changed();
}

void FieldLink::setFieldName(const QString &name)
{
    m_fieldName = name;
    changed();
}

ClientDataSet *FieldLink::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

bool FieldLink::active() const
{
    return m_source && m_source->state() != DataSetState::Inactive;
}

// Looked up anew at each call, so no Field pointer is held across a change of layout. A non-null
// result also means that the dataset is there.
Field *FieldLink::field() const
{
    if (!active() || m_fieldName.isEmpty())
        return nullptr;
    return dataSet()->findField(m_fieldName);
}

bool FieldLink::canModify() const
{
    const Field *f = field();
    return f && !f->readOnly() && !f->calculated();
}

// Runs f with refreshing held back; without this, the signals raised by a write would rewrite the
// text under the user's cursor. The count allows nesting, and the destructor lowers it even when f
// throws.
void FieldLink::write(const std::function<void()> &f)
{
    ++m_writing;
    struct Release { int &n; ~Release() { --n; } } release{m_writing};
    f();
}

// Does nothing if the dataset is already editing. Opening the edit is itself wrapped in write, so
// its state signals do not replace what the user has just typed.
void FieldLink::edit()
{
    ClientDataSet *ds = dataSet();
    if (ds && !ds->editing())
        write([ds] { ds->edit(); });
}

void FieldLink::changed()
{
    if (!m_writing && m_refresh)
        m_refresh();
}

// Gives the text to store for what a masked editor shows. The mask has three parts split by
// semicolons, the second telling whether literals are saved.
QString maskedValue(const QLineEdit *edit, const QString &delphiMask)
{
    const QString shown = edit->text();
    if (delphiMask.isEmpty())
        return shown;
    // Nothing typed but the literals: the value is empty, saved literals or not.
    QStringList parts = delphiMask.split(QLatin1Char(';'));
    // Padded to three parts so that the second one can be set even in a mask written without it.
    while (parts.size() < 3)
        parts << QString();
    // With literal saving switched off, an untouched date mask that shows only its slashes strips
    // down to nothing and counts as empty. The real mask is used further down for a text that has
    // content.
    parts[1] = QStringLiteral("0");
    if (stripLiterals(shown, parts.join(QLatin1Char(';'))).trimmed().isEmpty())
        return {};
    return stripLiterals(shown, delphiMask);
}

namespace {

// Integers and decimals as a person types them: a sign in front, digits, one
// decimal separator (comma or point) for decimals. Text without a digit yet
// ("", "-", ",") is unfinished; text with digits must be a number.
class NumberValidator : public QValidator {
public:
    NumberValidator(bool decimals, QObject *parent) : QValidator(parent), m_decimals(decimals) {}
    State validate(QString &text, int &) const override
    {
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]*$"));
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]*([.,][0-9]*)?$"));
        if (!(m_decimals ? decimal : whole).match(text).hasMatch())
            return Invalid;
        if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }))
            return Intermediate;
        return parses(text) ? Acceptable : Invalid;
    }

private:
    bool parses(QString t) const
    {
        bool ok = false;
        if (!m_decimals) {
            t.toLongLong(&ok);
            return ok;
        }
        const double d = t.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        return ok && std::isfinite(d);
    }
    bool m_decimals;
};

const QString kDateMask = QStringLiteral("00/00/0000;_");
const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

bool isNumber(const Field *f)
{
    return f && (f->dataType() == proto::FieldType::Integer || f->dataType() == proto::FieldType::Float);
}

} // namespace

void prepareFieldEditor(QLineEdit *edit, const Field *f, const QString &delphiMask)
{
    const bool date = f && f->dataType() == proto::FieldType::DateTime && delphiMask.isEmpty();
    edit->setInputMask(date ? kDateMask : delphiMaskToQt(delphiMask));
    if (auto *old = edit->validator(); old && old->parent() == edit)
        delete old;
    edit->setValidator(isNumber(f) ? new NumberValidator(f->dataType() == proto::FieldType::Float, edit) : nullptr);
    // A plain text is cut to the field's size when stored: it is refused as
    // typed instead. Texts a handler translates are left alone.
    const bool plain = f && f->dataType() == proto::FieldType::String && delphiMask.isEmpty() && f->size() > 0 &&
                       !f->onGetText && !f->onSetText;
    if (plain)
        edit->setMaxLength(f->size());
}

std::optional<QString> editedFieldText(const QLineEdit *edit, const Field *f, const QString &delphiMask)
{
    if (f && f->dataType() == proto::FieldType::DateTime && delphiMask.isEmpty()) {
        const QString t = edit->text();
        if (!std::any_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); }))
            return QString();
        if (!QDate::fromString(t, kDateFormat).isValid())
            return std::nullopt; // kept on screen until it is a date
        return t;
    }
    if (isNumber(f)) {
        QString t = edit->text();
        int pos = 0;
        const QValidator *v = edit->validator();
        return v && v->validate(t, pos) != QValidator::Acceptable ? QString() : t;
    }
    return maskedValue(edit, delphiMask);
}

void caretToFirstBlank(QLineEdit *edit, bool onlyBackwards)
{
    if (edit->inputMask().isEmpty() || edit->hasSelectedText())
        return;
    const int blank = firstBlankPosition(edit->inputMask(), edit->displayText());
    if (!onlyBackwards || edit->cursorPosition() > blank)
        edit->setCursorPosition(blank);
}

// ---------------------------------------------------------------- TDBEdit

TDBEdit::TDBEdit(QWidget *parent) : QLineEdit(parent), FieldBound(this, [this] { refresh(); })
{
    registerControl(this);
    // textChanged also comes from setText, so onChange runs for refreshes too; textEdited comes
    // from the user alone, so a refresh does not write back to the field.
    connect(this, &QLineEdit::textChanged, this, [this] { fireChange(); });
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
    refresh();
}

void TDBEdit::refresh()
{
    Field *f = field();
    const QString mask = f ? f->editMask() : QString();
    if (mask != m_mask || f != m_prepared) {
        m_mask = mask;
        m_prepared = f;
        prepareFieldEditor(this, f, mask);
    }
    setReadOnly(!m_link.canModify());
    const QString shown = !f ? QString() : (hasFocus() || m_link.dataSet()->editing()) ? f->text() : f->displayText();
    if (shown != text() || (!f && !text().isEmpty())) {
        setText(shown);
        // Alterar on the focused edit: what is typed next lands.
        if (hasFocus())
            caretToFirstBlank(this, false);
    }
    if (accessibleName().isEmpty() && f && buddyText(this).isEmpty())
        setAccessibleName(f->displayLabel());
    markStoredValue();
}

// The stored value the chart refuses is marked as a grid marks its cell: a
// reddish background and a tip saying why; nothing is blocked. A value typed
// since the record was read is the checks' business, not the mark's.
void TDBEdit::markStoredValue()
{
    const Field *f = field();
    const bool changed = f && m_link.dataSet()->editing() && f->asString() != f->oldValue().toString();
    const QString why = f && !changed ? fieldProblem(*f, f->asString()) : QString();
    if (why == m_mark)
        return;
    if (m_mark.isEmpty())
        m_unmarked = palette();
    m_mark = why;
    setToolTip(why);
    if (why.isEmpty()) {
        setPalette(m_unmarked);
        return;
    }
    QPalette marked = m_unmarked;
    marked.setColor(QPalette::Base, QColor(255, 220, 220));
    setPalette(marked);
}

void TDBEdit::userEdited()
{
    const bool ok = guard([this] {
        Field *f = field();
        if (!f)
            return;
        m_link.edit();
        f = field(); // the edit may have inserted a record
        if (!f)
            return;
        if (const std::optional<QString> value = editedFieldText(this, f, m_mask))
            m_link.write([&] { f->setText(*value); });
    });
    if (!ok)
        refresh();
}

void TDBEdit::setValueText(const QString &t)
{
    // setText does not emit textEdited, so the write to the field is started by hand.
    setText(t);
    userEdited();
}

void TDBEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    refresh();
    if (e->reason() != Qt::MouseFocusReason)
        caretToFirstBlank(this, false);
}

void TDBEdit::mousePressEvent(QMouseEvent *e)
{
    QLineEdit::mousePressEvent(e);
    caretToFirstBlank(this, true);
}

void TDBEdit::focusOutEvent(QFocusEvent *e)
{
    QLineEdit::focusOutEvent(e);
    refresh();
}

// ---------------------------------------------------------------- TMaskEdit

TMaskEdit::TMaskEdit(QWidget *parent) : QLineEdit(parent)
{
    registerControl(this);
    connect(this, &QLineEdit::textChanged, this, [this] { fireChange(); });
}

void TMaskEdit::focusInEvent(QFocusEvent *e)
{
    QLineEdit::focusInEvent(e);
    if (e->reason() != Qt::MouseFocusReason)
        caretToFirstBlank(this, false);
}

void TMaskEdit::mousePressEvent(QMouseEvent *e)
{
    QLineEdit::mousePressEvent(e);
    caretToFirstBlank(this, true);
}

void TMaskEdit::setEditMask(const QString &delphiMask)
{
    m_mask = delphiMask;
    setInputMask(delphiMaskToQt(delphiMask));
}

// Hides the base text(), which is not virtual: through a QLineEdit pointer the raw text with its
// literals is returned. maskedValue depends on that, otherwise it would call back into this
// method.
QString TMaskEdit::text() const
{
    return maskedValue(this, m_mask);
}

// ---------------------------------------------------------------- TDBDateEditPlus

namespace {

// Calendar popup with the weekday names written out above the days.
class CalendarPopup : public QFrame {
public:
    // The names above the calendar start with Sunday, so the calendar's first day must be Sunday
    // as well or the columns would not match. They replace the calendar's own header, which is
    // turned off.
    CalendarPopup(TDBDateEditPlus *owner) : QFrame(owner, Qt::Popup)
    {
        setObjectName(QStringLiteral("calendarioPopup"));
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::StyledPanel);
        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(2, 2, 2, 2);
        auto *head = new QHBoxLayout;
        for (const QString &n : TDBDateEditPlus::weekdayNames()) {
            auto *l = new QLabel(n, this);
            l->setAlignment(Qt::AlignCenter);
            head->addWidget(l, 1);
        }
        lay->addLayout(head);
        auto *cal = new QCalendarWidget(this);
        cal->setObjectName(QStringLiteral("calendario"));
        cal->setAccessibleName(QStringLiteral("Calendário"));
        cal->setFirstDayOfWeek(Qt::Sunday);
        cal->setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
        cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        cal->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        if (owner->date().isValid())
            cal->setSelectedDate(owner->date());
        lay->addWidget(cal);
        // close only schedules the deletion, so the captured values can still be used afterwards.
        // The popup is gone from the screen before the date is written and the change handlers
        // run.
        connect(cal, &QCalendarWidget::activated, this, [this, owner](QDate d) {
            close();
            owner->setDate(d);
        });
        connect(cal, &QCalendarWidget::clicked, this, [this, owner](QDate d) {
            close();
            owner->setDate(d);
        });
    }
};
} // namespace

TDBDateEditPlus::TDBDateEditPlus(QWidget *parent) : QLineEdit(parent), FieldBound(this, [this] { refresh(); })
{
    registerControl(this);
    // The zeros allow a digit but do not demand one, so the field can be left blank or half
    // filled; date() decides whether the result is a real day.
    setInputMask(QStringLiteral("00/00/0000;_"));
    QAction *open = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setText(QStringLiteral("Abrir calendário"));
    open->setObjectName(QStringLiteral("actCalendario"));
    connect(open, &QAction::triggered, this, [this] { guard([this] { showCalendar(); }); });
    connect(this, &QLineEdit::textChanged, this, [this] {
        paintValidity();
        fireChange();
    });
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
    refresh();
}

const QStringList &TDBDateEditPlus::weekdayNames()
{
    static const QStringList names{QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                                   QStringLiteral("Terça"),   QStringLiteral("Quarta"),
                                   QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                                   QStringLiteral("Sábado")};
    return names;
}

// Looks for digits because the mask keeps its slashes in the text, which is therefore not empty
// even when nothing was typed.
bool TDBDateEditPlus::isEmptyDate() const
{
    for (QChar c : QLineEdit::text())
        if (c.isDigit())
            return false;
    return true;
}

// Invalid both for an empty field and for an impossible or half-typed date such as 31/02/2024;
// isEmptyDate tells the two cases apart.
QDate TDBDateEditPlus::date() const
{
    return isEmptyDate() ? QDate() : QDate::fromString(QLineEdit::text(), kDateFormat);
}

// An empty date passes. The focus is set before the throw, so the user is back in the field, but
// not when the editor is hidden.
void TDBDateEditPlus::CheckValidDate()
{
    if (isEmptyDate() || date().isValid())
        return;
    if (isVisible())
        setFocus();
    throw Error(QStringLiteral("Data inválida."));
}

// An invalid date empties the field. The write is started by hand, as setText does not emit
// textEdited.
void TDBDateEditPlus::setDate(const QDate &d)
{
    setText(d.isValid() ? d.toString(kDateFormat) : QString());
    userEdited();
}

void TDBDateEditPlus::showCalendar()
{
    if (isReadOnly())
        return;
    auto *popup = new CalendarPopup(this);
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
}

void TDBDateEditPlus::paintValidity()
{
    QPalette p = palette();
    const bool valid = !isEmptyDate() && date().isValid();
    // The normal colour comes from the application's palette, because the widget's own may still
    // hold the blue of an earlier valid date.
    p.setColor(QPalette::Text, valid ? QColor(Qt::blue) : QApplication::palette(this).color(QPalette::Text));
    setPalette(p);
}

void TDBDateEditPlus::refresh()
{
    Field *f = field();
    setReadOnly(!m_link.canModify());
    // The day before 1900 that saves write into empty dates (what other
    // programs reading the tables expect) reads as no date.
    const QDate stored = (!f || f->isNull()) ? QDate() : f->asDateTime().date();
    const QString shown = !stored.isValid() || stored == QDate(1899, 12, 30) ? QString() : stored.toString(kDateFormat);
    // Dates are compared, then emptiness. The second test is needed because a half-typed date and
    // an empty one both give an invalid date: with a null field, the leftover digits are cleared.
    if (date() != (shown.isEmpty() ? QDate() : QDate::fromString(shown, kDateFormat)) || shown.isEmpty() != isEmptyDate())
        setText(shown);
    if (accessibleName().isEmpty() && f && buddyText(this).isEmpty())
        setAccessibleName(f->displayLabel());
}

// The field is fetched again after edit, which may have inserted a record. A text that is neither
// empty nor a valid date leaves the stored value as it was.
void TDBDateEditPlus::userEdited()
{
    const bool ok = guard([this] {
        if (!field())
            return;
        m_link.edit();
        Field *f = field();
        if (!f)
            return;
        // An incomplete or impossible date is kept on screen only; CheckValidDate
        // reports it when the editor is left or the record confirmed.
        // The day is written at UTC midnight: only its wall clock reaches the
        // cell, and a local midnight a clock change skips (a daylight-saving
        // start at 00:00) is no valid date-time, which would clear the field.
        if (isEmptyDate())
            m_link.write([f] { f->clear(); });
        else if (date().isValid())
            m_link.write([&] { f->setAsDateTime(QDateTime(date(), QTime(0, 0), Qt::UTC)); });
    });
    if (!ok)
        refresh();
}

// ---------------------------------------------------------------- TDBText

TDBText::TDBText(QWidget *parent) : QLabel(parent), FieldBound(this, [this] { refresh(); })
{
    registerControl(this);
    // Field content is shown literally; otherwise a value that looks like markup would be rendered
    // as rich text.
    setTextFormat(Qt::PlainText);
}

void TDBText::refresh()
{
    Field *f = m_link.field();
    setText(f ? f->displayText() : QString());
}

// ---------------------------------------------------------------- TDBNavigator

namespace {
// The rows of the table below must follow the values of TDBNavigator::Button, because the
// constructor turns the loop index into a Button.
struct NavButton {
    const char *name;
    const char *captionKey; // in the standard message table
    QStyle::StandardPixmap icon;
};
const NavButton kNavButtons[] = {
    {"nbFirst", "Primeiro", QStyle::SP_MediaSkipBackward},
    {"nbPrior", "Anterior", QStyle::SP_MediaSeekBackward},
    {"nbNext", "Proximo", QStyle::SP_MediaSeekForward},
    {"nbLast", "Ultimo", QStyle::SP_MediaSkipForward},
};
} // namespace

TDBNavigator::TDBNavigator(QWidget *parent) : QWidget(parent), m_link(this, [this] { refresh(); })
{
    registerControl(this);
    setAccessibleName(QStringLiteral("Navegação de registros"));
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(kNavButtons[i].name));
        const QString caption = mensagensPadroes().Msg(QLatin1String(kNavButtons[i].captionKey));
        b->setToolTip(caption);
        b->setAccessibleName(caption);
        b->setIcon(style()->standardIcon(kNavButtons[i].icon));
        b->setAutoRaise(true);
        // A click leaves the focus in the current editor, so pressing a button does not run that
        // editor's exit handler through the focus tracker.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { guard([this, i] { btnClick(Button(i)); }); });
        lay->addWidget(b);
        m_buttons[i] = b;
    }
    refresh();
}

// Moving is left to the dataset; the buttons are updated by the signals it sends back through the
// link.
void TDBNavigator::btnClick(Button b)
{
    ClientDataSet *ds = m_link.active() ? m_link.dataSet() : nullptr;
    if (!ds)
        return;
    switch (b) {
    case nbFirst: ds->first(); break;
    case nbPrior: ds->prior(); break;
    case nbNext: ds->next(); break;
    case nbLast: ds->last(); break;
    }
}

// With 3 records, position 0 disables the first two buttons and position 2 the last two. An empty
// or closed dataset disables all four.
void TDBNavigator::refresh()
{
    ClientDataSet *ds = m_link.active() ? m_link.dataSet() : nullptr;
    const bool any = ds && !ds->isEmpty();
    const bool atFirst = !any || ds->recNo() <= 0;
    const bool atLast = !any || ds->recNo() >= ds->recordCount() - 1;
    m_buttons[nbFirst]->setEnabled(!atFirst);
    m_buttons[nbPrior]->setEnabled(!atFirst);
    m_buttons[nbNext]->setEnabled(!atLast);
    m_buttons[nbLast]->setEnabled(!atLast);
}

// ---------------------------------------------------------------- TDBRadioGroup

TDBRadioGroup::TDBRadioGroup(QWidget *parent)
    : QGroupBox(parent), FieldBound(this, [this] { refresh(); }), m_group(new QButtonGroup(this))
{
    registerControl(this);
    // idClicked is sent for clicks but not for setChecked, so refresh cannot write back to the
    // field.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { chosen(id); });
}

// Replaces the buttons and can be called again. A button's id is its index in captions and also in
// values, so both lists must have the same order. The object name must be set earlier, as the
// buttons derive theirs from it.
void TDBRadioGroup::setItems(const QStringList &captions, const QStringList &values, int columns)
{
    for (QAbstractButton *b : m_group->buttons())
        delete b;
    // A widget that still has a layout does not accept a new one.
    delete layout();
    auto *lay = new QGridLayout(this);
    // At least one column, which also avoids a division by zero below. With 2 columns, item 3
    // lands in row 1, column 1.
    columns = qMax(1, columns);
    for (int i = 0; i < captions.size(); ++i) {
        auto *r = new QRadioButton(captions[i], this);
        r->setObjectName(QStringLiteral("%1_%2").arg(objectName()).arg(i));
        m_group->addButton(r, i);
        lay->addWidget(r, i / columns, i % columns);
    }
    m_values = values;
    if (accessibleName().isEmpty())
        setAccessibleName(title());
    refresh();
}

QRadioButton *TDBRadioGroup::item(int i) const
{
    return qobject_cast<QRadioButton *>(m_group->button(i));
}

// Gives -1 without a field or when the stored text is not among the values; the match is exact,
// including case.
int TDBRadioGroup::itemIndex() const
{
    const Field *f = m_link.field();
    return f ? int(m_values.indexOf(f->asString())) : -1;
}

void TDBRadioGroup::refresh()
{
    const int idx = itemIndex();
    // An exclusive group does not let its checked button be cleared, so exclusivity is lifted to
    // show a value that matches none of the buttons.
    m_group->setExclusive(false);
    for (QAbstractButton *b : m_group->buttons())
        b->setChecked(m_group->id(b) == idx);
    m_group->setExclusive(true);
    for (QAbstractButton *b : m_group->buttons())
        b->setEnabled(m_link.canModify());
}

// Clicks on a button without a matching value are ignored. The change handler runs after the write
// and inside the same guard, so a failing handler also leads to a refresh.
void TDBRadioGroup::chosen(int i)
{
    const bool ok = guard([this, i] {
        if (!m_link.field() || i < 0 || i >= m_values.size())
            return;
        m_link.edit();
        if (Field *f = m_link.field())
            m_link.write([&] { f->setAsString(m_values[i]); });
        fireChange();
    });
    if (!ok)
        refresh();
}

// ---------------------------------------------------------------- TButtonFlat

TButtonFlat::TButtonFlat(QWidget *parent) : QToolButton(parent)
{
    registerControl(this);
    setAutoRaise(true);
    // The button does not take the focus, so the editor in use keeps it and its exit handler does
    // not run on a click.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this, [this] {
        if (onClick)
            guard(onClick);
    });
}

// The accessible name drops the shortcut mark, and it also serves as the tooltip when no hint is
// given.
void TButtonFlat::setup(const QString &name, const QString &caption, const QString &hint)
{
    setObjectName(name);
    setText(caption);
    setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    setToolTip(hint.isEmpty() ? accessibleName() : hint);
}

// ---------------------------------------------------------------- TPageControl

// The tab bar of a TPageControl: every event that may change the tab (a
// press or release, the wheel, a mnemonic, a key) reaches Qt's handling
// through the control, which decides whether the page may be left.
class PageTabBar : public QTabBar {
public:
    // A click takes the focus to the bar, as a move within the form: the
    // control left runs its exit then, while its page is still shown (a bar
    // that takes no focus hands a click's focus to the window frame around
    // the form, which moves it on by itself after the page changes).
    explicit PageTabBar(TPageControl *owner) : QTabBar(owner), m_owner(owner) { setFocusPolicy(Qt::StrongFocus); }

protected:
    bool event(QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::KeyPress: {
            bool handled = false;
            m_owner->screened([&] { handled = QTabBar::event(e); });
            return handled;
        }
        default:
            return QTabBar::event(e);
        }
    }

private:
    TPageControl *m_owner;
};

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new PageTabBar(this));
    registerControl(this);
    connect(this, &QTabWidget::currentChanged, this, [this] {
        if (!m_quiet)
            fireChange();
    });
}

QWidget *TPageControl::addSheet(const QString &name, const QString &caption)
{
    auto *w = new QWidget(this);
    w->setObjectName(name);
    w->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    // Adding the first tab makes it current, which would otherwise count as a change.
    quietly([&] { addTab(w, caption); });
    return w;
}

// Puts the former value back instead of false, so a nested call does not end the outer quiet
// period.
void TPageControl::quietly(const std::function<void()> &f)
{
    const bool was = m_quiet;
    m_quiet = true;
    f();
    m_quiet = was;
}

bool TPageControl::leaveFor(int index)
{
    return index == currentIndex() || leaveFocus(currentWidget());
}

// The focus leaves a page being hidden through the tab bar and goes on into
// the page shown: a focus merely cleared as the page hides would be handed
// by an MDI frame to its first control, whose exit would then run (and read)
// as the focus comes back.
void TPageControl::showIndex(int index)
{
    QWidget *old = currentWidget();
    QWidget *focus = QApplication::focusWidget();
    const bool inside = focus && old && old->isAncestorOf(focus);
    if (inside)
        tabBar()->setFocus(Qt::OtherFocusReason);
    setCurrentIndex(index);
    QWidget *page = currentWidget();
    if (!inside || !page || !tabBar()->hasFocus())
        return;
    if (QWidget *last = page->focusWidget(); last && last->isVisible() && last->isEnabled()) {
        last->setFocus(Qt::TabFocusReason);
        return;
    }
    for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible()
            && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

void TPageControl::screened(const std::function<void()> &deliver)
{
    QTabBar *bar = tabBar();
    const int before = bar->currentIndex();
    int asked = before;
    {
        const QSignalBlocker hold(bar);
        deliver();
        asked = bar->currentIndex();
        if (asked != before)
            bar->setCurrentIndex(before);
    }
    if (asked != before && leaveFor(asked))
        showIndex(asked);
}

// Ctrl+Tab and Ctrl+Shift+Tab as Qt has them; Ctrl+PgDn and Ctrl+PgUp the
// same, to the next or previous enabled tab, round the end.
void TPageControl::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (ctrl && (e->key() == Qt::Key_PageDown || e->key() == Qt::Key_PageUp) && count() > 1) {
        const int step = e->key() == Qt::Key_PageDown ? 1 : -1;
        for (int i = 1; i < count(); ++i) {
            const int next = (currentIndex() + step * i + count()) % count();
            if (isTabEnabled(next)) {
                if (leaveFor(next))
                    showIndex(next);
                break;
            }
        }
        e->accept();
        return;
    }
    screened([&] { QTabWidget::keyPressEvent(e); });
}

QWidget *TPageControl::page(const QString &name) const
{
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == name)
            return widget(i);
    return nullptr;
}

bool TPageControl::SetActivePage(QWidget *p)
{
    const int i = indexOf(p);
    if (i < 0 || !leaveFor(i))
        return false;
    quietly([&] { showIndex(i); });
    return true;
}

QString TPageControl::pageCaption(QWidget *p) const
{
    const int i = indexOf(p);
    return i < 0 ? QString() : tabText(i).remove(QLatin1Char('&'));
}

// ---------------------------------------------------------------- TNotebook

TNotebook::TNotebook(QWidget *parent) : QStackedWidget(parent)
{
    registerControl(this);
    // Unlike TPageControl, page switches made by code also call onChange.
    connect(this, &QStackedWidget::currentChanged, this, [this] { fireChange(); });
}

QWidget *TNotebook::addPage(const QString &name, const QString &caption)
{
    auto *w = new QWidget(this);
    w->setObjectName(name);
    w->setAccessibleName(caption);
    // The caption goes in before the widget: adding the first page makes it current and fires
    // onChange, and a handler asking for the active caption must find it. Captions and pages share
    // the same index.
    m_captions << caption;
    addWidget(w);
    return w;
}

QString TNotebook::pageCaption(int i) const
{
    // Out-of-range positions give empty text, including the -1 of a notebook without pages.
    return m_captions.value(i);
}

// When captions repeat, the first page wins; -1 means none matched.
int TNotebook::pageIndexByCaption(const QString &caption, bool ci) const
{
    const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < m_captions.size(); ++i)
        if (m_captions[i].compare(caption, cs) == 0)
            return i;
    return -1;
}

// True means that the page exists, even if it was already showing, in which case no change is
// fired.
bool TNotebook::showPageByCaption(const QString &caption, bool ci)
{
    const int i = pageIndexByCaption(caption, ci);
    if (i < 0)
        return false;
    setCurrentIndex(i);
    return true;
}

QString TNotebook::activePageCaption() const
{
    return pageCaption(currentIndex());
}

QWidget *TNotebook::page(const QString &name) const
{
    for (int i = 0; i < count(); ++i)
        if (widget(i)->objectName() == name)
            return widget(i);
    return nullptr;
}

// Copies the tooltip colours into the roles that editors and item views draw with. Both come from
// the widget's current palette, so a later change of theme needs another call.
void paintInfoTip(QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    w->setPalette(pal);
}

} // namespace kit

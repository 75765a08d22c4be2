// Typing into every kind of cell and edit (text, masked code, ledger account,
// date, integer, decimal) as a person does: digits, signs and separators in
// every position, letters, paste, Esc, F2. Nothing may crash, a character the
// field cannot hold is refused as typed (never blanking the field), and what
// is stored is what is shown.

#include "fixture.h"

#include "kit/dbcontrols.h"
#include "kit/dialogs.h"
#include "kit/errors.h"
#include "kit/masks.h"
#include "kit/newdbgrid.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace kit;

namespace {

const QString kAccountMask = QStringLiteral("9.9.99.999.9999;0;_");

// One field of each kind, with its edit mask and the value the row holds.
struct Kind {
    const char *field;
    proto::FieldType type;
    int size;
    const char *mask;
    QVariant start;
};
const Kind kKinds[] = {
    {"NMTEXTO", proto::FieldType::String, 10, "", QStringLiteral("Alfa")},
    {"CDHISTPADR", proto::FieldType::String, 4, "9999;0; ", QStringLiteral("0007")},
    {"CDCONTCTBL", proto::FieldType::String, 20, "9.9.99.999.9999;0;_", QStringLiteral("1101")},
    {"DTINTCTB", proto::FieldType::DateTime, 0, "", proto::toDays(QDateTime(QDate(2024, 3, 15), QTime(0, 0)))},
    {"NRORDEM", proto::FieldType::Integer, 0, "", qint64(42)},
    {"VRALIQUOTA", proto::FieldType::Float, 0, "", 0.0},
};

int kindIndex(const QString &field)
{
    for (int i = 0; i < int(std::size(kKinds)); ++i)
        if (field == QLatin1String(kKinds[i].field))
            return i;
    return -1;
}

// A row of every kind, a grid with a column per field and a data-aware edit
// per field (a date editor for the date), in one shown window.
struct Typing {
    ClientDataSet ds;
    DataSource src;
    QWidget w;
    TNewDBGrid *grid = new TNewDBGrid(&w);
    QList<QLineEdit *> edits;
    Typing()
    {
        proto::DataPacket p;
        proto::Row row;
        for (const Kind &k : kKinds) {
            p.fields.append({QString::fromLatin1(k.field), k.type, k.size});
            row.append(k.start);
        }
        p.rows.append(row);
        ds.loadPacket(p);
        auto *lay = new QVBoxLayout(&w);
        lay->addWidget(grid);
        for (const Kind &k : kKinds) {
            Field *f = ds.fieldByName(QString::fromLatin1(k.field));
            f->setEditMask(QString::fromLatin1(k.mask));
            f->setDisplayLabel(QStringLiteral("Campo %1").arg(QString::fromLatin1(k.field)));
            grid->addColumn(f->fieldName());
            if (k.type == proto::FieldType::DateTime) {
                auto *e = new TDBDateEditPlus(&w);
                e->setDataSource(&src);
                e->setDataField(f->fieldName());
                edits << e;
            } else {
                auto *e = new TDBEdit(&w);
                e->setDataSource(&src);
                e->setDataField(f->fieldName());
                edits << e;
            }
            lay->addWidget(edits.last());
        }
        src.setDataSet(&ds);
        grid->setDataSource(&src);
        w.resize(700, 400);
    }
    Field *field(int kind) const { return ds.fieldByName(QString::fromLatin1(kKinds[kind].field)); }
};

// Keys in a short notation: plain characters are typed; {Esc}, {F2}, {BS},
// {Home}, {End}, {Left} press that key; {Paste:text} pastes text with Ctrl+V.
void press(QWidget *w, const QString &keys)
{
    static const QHash<QString, Qt::Key> named = {
        {QStringLiteral("Esc"), Qt::Key_Escape}, {QStringLiteral("F2"), Qt::Key_F2},
        {QStringLiteral("BS"), Qt::Key_Backspace}, {QStringLiteral("Home"), Qt::Key_Home},
        {QStringLiteral("End"), Qt::Key_End}, {QStringLiteral("Left"), Qt::Key_Left},
    };
    for (int i = 0; i < keys.size(); ++i) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
        if (keys[i] == u'{') {
            const int end = keys.indexOf(u'}', i);
            const QString name = keys.mid(i + 1, end - i - 1);
            i = end;
            if (name.startsWith(QLatin1String("Paste:"))) {
                QGuiApplication::clipboard()->setText(name.mid(6));
                QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
            } else {
                QTest::keyClick(target, named.value(name));
            }
        } else {
            QTest::keyClicks(target, QString(keys[i]));
        }
    }
}

// The value a line edit over f shows, as the field would hold it: the typed
// characters of a masked code, a number as a number ("-" and "" as none).
QString shownValue(const QLineEdit *e, const Field *f)
{
    const QString t = maskedValue(e, f->editMask());
    if (f->dataType() == proto::FieldType::Float || f->dataType() == proto::FieldType::Integer) {
        bool ok = false;
        const double d = QString(t).replace(u',', u'.').toDouble(&ok);
        return ok ? QString::number(d) : QString();
    }
    return t;
}

QString storedValue(const Field *f)
{
    if (f->isNull())
        return {};
    if (f->dataType() == proto::FieldType::Float || f->dataType() == proto::FieldType::Integer)
        return QString::number(f->asFloat());
    return f->asString();
}

} // namespace

class TstTyping : public QObject {
    Q_OBJECT
private slots:
    void keystrokes_data();
    void keystrokes();
    void digitsTypedAtOnceLand_data();
    void digitsTypedAtOnceLand();
    void conversionErrorNamesTheLabel();
    void errorBoxDuringAKeystrokeKeepsTheEditor();
};

void TstTyping::keystrokes_data()
{
    QTest::addColumn<bool>("inGrid");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("stored"); // storedValue() afterwards

    struct Case { const char *field, *keys, *stored; bool gridOnly = false; };
    static const Case cases[] = {
        {"NMTEXTO", "Beta", "Beta"},
        {"NMTEXTO", "-5,2x", "-5,2x"},
        {"NMTEXTO", "{Paste:um texto longo demais}", "um texto l"},
        {"NMTEXTO", "Beta{Esc}", "Alfa", true},
        {"CDHISTPADR", "12", "12"},
        {"CDHISTPADR", "x", "0007"},
        {"CDHISTPADR", "1x2", "12"},
        {"CDHISTPADR", "-5", "5"},
        {"CDHISTPADR", "5-", "5"},
        {"CDHISTPADR", "1,2", "12"},
        {"CDHISTPADR", "123456", "1234"},
        {"CDHISTPADR", "{Paste:abc}", "0007"},
        {"CDHISTPADR", "12{Esc}", "0007", true},
        {"CDCONTCTBL", "211010002", "211010002"},
        {"CDCONTCTBL", "abc", "1101"},
        {"CDCONTCTBL", "2a1", "21"},
        {"CDCONTCTBL", "-2", "2"},
        {"CDCONTCTBL", "2.1.10", "2110"}, // a separator typed after the one the caret passed is no level
        {"CDCONTCTBL", "{Paste:2.1.10.100.02}", "211010002"},
        {"CDCONTCTBL", "{Paste:conta}", "1101"},
        {"CDCONTCTBL", "99{BS}", "9"},
        {"CDCONTCTBL", "9{Esc}", "1101", true},
        {"DTINTCTB", "01022025", "01/02/2025"},
        {"DTINTCTB", "ab", "15/03/2024"},
        {"DTINTCTB", "-1", "15/03/2024"},
        {"NRORDEM", "-12", "-12"},
        {"NRORDEM", "12-", "12"},
        {"NRORDEM", "1,5", "15"},
        {"NRORDEM", "abc", "42"},
        {"NRORDEM", "-", ""},
        {"NRORDEM", "{Paste:x7}", "42"},
        {"VRALIQUOTA", "-5", "-5"},
        {"VRALIQUOTA", "5-", "5"},
        {"VRALIQUOTA", "-", ""},
        {"VRALIQUOTA", "1,5", "1.5"},
        {"VRALIQUOTA", "1.5", "1.5"},
        {"VRALIQUOTA", "1,2,3", "1.23"},
        {"VRALIQUOTA", "+7", "7"},
        {"VRALIQUOTA", "abc", "0"},
        {"VRALIQUOTA", "{Paste:-7,25}", "-7.25"},
        {"VRALIQUOTA", "{Paste:5-}", "0"},
        {"VRALIQUOTA", "12{Home}-", "-12"},
        {"VRALIQUOTA", "12{Left}-", "12"},
        {"VRALIQUOTA", "-5{Esc}", "0", true},
        {"VRALIQUOTA", "5{Esc}{F2}-8", "-8", true},
    };
    for (bool inGrid : {true, false})
        for (const Case &c : cases)
            if (inGrid || !c.gridOnly)
                QTest::addRow("%s %s \"%s\"", inGrid ? "grid" : "edit", c.field, c.keys)
                    << inGrid << QString::fromLatin1(c.field) << QString::fromUtf8(c.keys) << QString::fromUtf8(c.stored);
}

// Each case begins as a person begins: the cell opened with F2 (or the edit
// focused) and its text selected, so the first key replaces it.
void TstTyping::keystrokes()
{
    QFETCH(bool, inGrid);
    QFETCH(QString, field);
    QFETCH(QString, keys);
    QFETCH(QString, stored);
    ScriptedDialogs dialogs;
    Typing t;
    QVERIFY(fx::showActive(&t.w));
    const int kind = kindIndex(field);
    Field *f = t.field(kind);
    QLineEdit *edit = nullptr;
    if (inGrid) {
        t.grid->setFocus();
        t.grid->setSelectedIndex(kind);
        QTest::keyClick(t.grid, Qt::Key_F2);
        edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(edit);
        edit->selectAll();
    } else {
        edit = t.edits[kind];
        edit->setFocus();
        edit->selectAll();
    }
    press(edit, keys);
    QCOMPARE(dialogs.messages(), QStringList());
    const QString expected = f->dataType() == proto::FieldType::DateTime
                                 ? QDateTime(QDate::fromString(stored, QStringLiteral("dd/MM/yyyy")), QTime(0, 0)).toString()
                                 : stored;
    const QString got = f->dataType() == proto::FieldType::DateTime ? f->asDateTime().toString() : storedValue(f);
    QCOMPARE(got, expected);
    // What the open editor shows is what is stored (a date only once it is one).
    auto *open = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (open && f->dataType() != proto::FieldType::DateTime)
        QCOMPARE(shownValue(open, f), storedValue(f));
    // Closed, the cell and the edit show the stored value through its mask.
    t.grid->commitEditor();
    const QString display = f->dataType() == proto::FieldType::DateTime ? stored : applyMask(f->text(), f->editMask());
    QCOMPARE(t.grid->model()->index(0, kind).data().toString(), display);
}

void TstTyping::digitsTypedAtOnceLand_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("focusedFirst");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("stored");
    QTest::newRow("account, Alterar then focus") << "CDCONTCTBL" << false << "999" << "999";
    QTest::newRow("account focused, then Alterar") << "CDCONTCTBL" << true << "999" << "999";
    QTest::newRow("history, Alterar then focus") << "CDHISTPADR" << false << "12" << "12";
    QTest::newRow("history focused, then Alterar") << "CDHISTPADR" << true << "12" << "12";
}

// An empty masked edit takes the digits typed right after Alterar: the caret
// goes to its first empty position, wherever the focus came from.
void TstTyping::digitsTypedAtOnceLand()
{
    QFETCH(QString, field);
    QFETCH(bool, focusedFirst);
    QFETCH(QString, keys);
    QFETCH(QString, stored);
    ScriptedDialogs dialogs;
    Typing t;
    QVERIFY(fx::showActive(&t.w));
    const int kind = kindIndex(field);
    t.ds.edit();
    t.field(kind)->clear();
    t.ds.post();
    QLineEdit *edit = t.edits[kind];
    if (focusedFirst)
        edit->setFocus();
    else
        t.grid->setFocus();
    t.ds.edit(); // what Alterar does before it focuses the first field
    edit->setFocus();
    QTest::keyClicks(edit, keys);
    QCOMPARE(t.field(kind)->asString(), stored);
    QCOMPARE(maskedValue(edit, t.field(kind)->editMask()), stored);
}

// A text no field of that kind can hold is refused naming the field as a
// person knows it.
void TstTyping::conversionErrorNamesTheLabel()
{
    Typing t;
    Field *f = t.field(kindIndex(QStringLiteral("VRALIQUOTA")));
    f->setDisplayLabel(QStringLiteral("Alíquota"));
    t.ds.edit();
    try {
        f->setText(QStringLiteral("5-"));
        QFAIL("accepted");
    } catch (const Error &e) {
        QCOMPARE(e.text(), QStringLiteral("'5-' não é um valor válido para o campo Alíquota."));
    }
    QCOMPARE(f->asFloat(), 0.0);
}

namespace {

// A message box as the real one behaves: it takes the focus from inside its
// own event loop, and objects deleted meanwhile go there and then.
class ModalDialogs : public ScriptedDialogs {
public:
    int message(const QString &text, MsgType type, int buttons, int helpContext) override
    {
        QWidget box;
        box.setWindowTitle(QStringLiteral("caixa"));
        QEventLoop loop;
        QMetaObject::invokeMethod(&loop, [&] {
            box.show();
            QApplication::setActiveWindow(&box);
            box.setFocus(Qt::ActiveWindowFocusReason);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            loop.quit();
        }, Qt::QueuedConnection);
        loop.exec();
        box.hide();
        return ScriptedDialogs::message(text, type, buttons, helpContext);
    }
};

} // namespace

// A handler that refuses a keystroke shows its box once; the cell editor that
// took the key outlives the box (it is not deleted under its own key event)
// and later commands raise no box again.
void TstTyping::errorBoxDuringAKeystrokeKeepsTheEditor()
{
    ModalDialogs dialogs;
    Typing t;
    QVERIFY(fx::showActive(&t.w));
    const int kind = kindIndex(QStringLiteral("NMTEXTO"));
    t.field(kind)->onChange = [](Field &f) {
        if (f.asString().contains(u'!'))
            throw Error(QStringLiteral("Texto recusado."));
    };
    t.grid->setFocus();
    t.grid->setSelectedIndex(kind);
    QTest::keyClick(t.grid, Qt::Key_F2);
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, "!");
    QCOMPARE(dialogs.messages(), QStringList{"Texto recusado."});
    QVERIFY(editor);
    QApplication::setActiveWindow(&t.w);
    t.grid->commitEditor();
    t.ds.cancel();
    QCOMPARE(dialogs.messages(), QStringList{"Texto recusado."});
    QCOMPARE(t.field(kind)->asString(), QStringLiteral("Alfa"));
}

QTEST_MAIN(TstTyping)
#include "tst_typing.moc"

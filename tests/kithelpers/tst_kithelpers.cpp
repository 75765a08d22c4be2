// The kit's non-widget helpers: masks and pictures, Consiste helpers, message
// tables, the guard, the scripted dialogs service and the shell accessors.

#include "kitfixture.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dialogs.h"
#include "kit/errors.h"
#include "kit/masks.h"
#include "kit/messages.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

using namespace kit;

namespace {
// A dialogs service whose message box itself fails.
struct BrokenDialogs : ScriptedDialogs {
    // Replaces only the message box, so the guard meets a second exception while it is reporting
    // the first.
    int message(const QString &, MsgType, int, int) override { throw std::runtime_error("sem tela"); }
};

} // namespace

// Tests create their shell and dialogs service as locals. Both take themselves off again on
// destruction, so no test inherits them, and shellAccessors relies on starting without a shell.
class TestKitHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void delphiMaskToQt_data();
    void delphiMaskToQt();
    void maskTexts_data();
    void maskTexts();
    void pictureLevels();
    void shellPictures();
    void ajusta_data();
    void ajusta();
    void blanks();
    void pictPess_data();
    void pictPess();
    void messagesTable();
    void messagesStandardTable();
    void guardOutcomes_data();
    void guardOutcomes();
    void guardNeverLetsOut();
    void guardCascadeShowsOnce();
    void mensErro();
    void scriptedAnswers();
    void scriptedSearches();
    void pesquisaListaText();
    void waitAnimation();
    void validEx_data();
    void validEx();
    void setaCampoNull();
    void setChildEnabled();
    void shellAccessors();
};

void TestKitHelpers::delphiMaskToQt_data()
{
    // An edit mask has up to three parts between semicolons: the mask, a flag that says whether
    // literals are stored, and the character shown for a blank. Qt has no place for the flag, so
    // only the first and last parts remain in the result.
    QTest::addColumn<QString>("editMask");
    QTest::addColumn<QString>("qt");
    // The two digit signs change places: 9 is an optional digit in the edit mask and 0 is one in
    // Qt. The row with required digits goes the other way, from 0 to 9.
    QTest::newRow("branch") << "9999;0; " << "0000; ";
    QTest::newRow("company, literals saved") << "99;1; " << "00; ";
    QTest::newRow("upper letter") << ">a;0; " << ">n; ";
    QTest::newRow("account picture") << "9.9.99.999.9999;0;_" << "0.0.00.000.0000;_";
    QTest::newRow("required digits") << "000.000.000-00;0;_" << "999.999.999-99;_";
    QTest::newRow("cnpj") << "99.999.999/9999-99;0;_" << "00.000.000/0000-00;_";
    // Upper case letters are required positions and lower case ones optional, on both sides. With
    // no flags given, the blank becomes an underscore.
    QTest::newRow("letters and any") << "LLl-Cc#" << "AAa-Xx#;_";
    QTest::newRow("alnum") << "Aa" << "Nn;_";
    // "<>" ends a case conversion, which Qt writes as "!".
    QTest::newRow("case switches") << ">L<l<>c" << ">A<a!x;_";
    QTest::newRow("escaped mask chars") << "\\9\\A99" << "\\9\\A00;_";
    // N, X, H, B and D are ordinary text in the edit mask but have a meaning in Qt, so each gets a
    // backslash; left bare, it would become an input position.
    QTest::newRow("Qt meta as literal") << "N-X-H-B-D" << "\\N-\\X-\\H-\\B-\\D;_";
    // The leading "!" concerns alignment here. Copied as it is, it would switch off case
    // conversion in Qt, so it is left out.
    QTest::newRow("blank alignment dropped") << "!99/99/0000;1;_" << "00/00/9999;_";
    QTest::newRow("underscore is a blank literal") << "99_99" << "00 00;_";
    QTest::newRow("no flags: blank _") << "9999" << "0000;_";
    // No mask must stay no mask. A result of ";_" would not be the empty string that tells an edit
    // to take free text.
    QTest::newRow("empty") << "" << "";
}

void TestKitHelpers::delphiMaskToQt()
{
    QFETCH(QString, editMask);
    QFETCH(QString, qt);
    // The test method has the same name and hides the function, so the namespace has to be written
    // out.
    QCOMPARE(kit::delphiMaskToQt(editMask), qt);
}

void TestKitHelpers::maskTexts_data()
{
    QTest::addColumn<QString>("mask");
    // True when the flag is 1, and also without a mask, since the text is then stored just as it
    // is.
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("edited");   // as an edit hands it back
    QTest::addColumn<QString>("restored"); // stripLiterals(edited)
    QTest::addColumn<QString>("viaEdit");  // stored again after a QLineEdit showed it
    QTest::newRow("cpf bare") << "999.999.999-99;0;_" << false << "12345678901" << "123.456.789-01"
                              << "123.456.789-01" << "12345678901" << "12345678901";
    // Four digits fill three levels, so the shown text ends at "34" with no separator after it.
    // The edit pads the rest with blanks and points, and all of that has to go again when the
    // value is stored.
    QTest::newRow("partial code") << "9.9.99.999.9999;0;_" << false << "1234" << "1.2.34" << "1.2.34.___.____"
                                  << "1234" << "1234";
    // A blank in the second level was dropped on the way, leaving two points together. Literals
    // are removed wherever they stand, not by position, so "1..34" still gives "134".
    QTest::newRow("blanks already removed") << "9.9.99;0;_" << false << "134" << "1.3.4" << "1..34" << "134" << "134";
    // With literals stored the slash stays, and only the trailing blanks are cut.
    QTest::newRow("literals saved") << "99/99;1;_" << true << "12/34" << "12/34" << "12/34  " << "12/34" << "12/34";
    QTest::newRow("upper case") << ">aa;0; " << false << "ab" << "AB" << "AB" << "AB" << "AB";
    // The mask has three places for five digits. applyMask keeps the surplus, so no stored data
    // disappears from view, while a real edit cuts it to "12.3" and hands back "123".
    QTest::newRow("longer than mask") << "99.9;0;_" << false << "12345" << "12.345" << "12.345" << "12345" << "123";
    QTest::newRow("empty") << "9999;0; " << false << "" << "" << "" << "" << "";
    QTest::newRow("no mask") << "" << true << "abc" << "abc" << "abc" << "abc" << "abc";
}

void TestKitHelpers::maskTexts()
{
    QFETCH(QString, mask);
    QFETCH(bool, saves);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, edited);
    QFETCH(QString, restored);
    QFETCH(QString, viaEdit);
    QCOMPARE(maskSavesLiterals(mask), saves);
    QCOMPARE(applyMask(stored, mask), shown);
    QCOMPARE(stripLiterals(edited, mask), restored);

    // Through a real edit: the stored value shown, edited and stored again.
    QLineEdit e;
    // The mask is set before the text, so that setText fits the text to it.
    e.setInputMask(kit::delphiMaskToQt(mask));
    e.setText(applyMask(stored, mask));
    // text() leaves blanks out and displayText() shows them as the blank character. Both have to
    // come back to the same stored value, so callers may use either.
    QCOMPARE(stripLiterals(e.text(), mask), viaEdit);
    QCOMPARE(stripLiterals(e.displayText(), mask), viaEdit);
}

void TestKitHelpers::pictureLevels()
{
    const TDBPicture p(QStringLiteral("9.9.99.999.9999"));
    QCOMPARE(p.GetTtNiveis(), 5);
    QCOMPARE(p.picture(), QStringLiteral("9.9.99.999.9999"));
    // Each level's length is a group of nines, and the cumulative length is the running sum: 1,
    // 1+1 = 2, 2+2 = 4, 4+3 = 7, 7+4 = 11. Levels count from 1, hence the l - 1 below.
    const QList<int> lengths{1, 1, 2, 3, 4}, cumulative{1, 2, 4, 7, 11};
    for (int l = 1; l <= 5; ++l) {
        QCOMPARE(p.levelLength(l), lengths[l - 1]);
        QCOMPARE(p.cumulativeLength(l), cumulative[l - 1]);
    }
    // Levels outside 1 to 5 give 0 and not an error.
    QCOMPARE(p.levelLength(0), 0);
    QCOMPARE(p.levelLength(6), 0);
    QCOMPARE(p.cumulativeLength(0), 0);
    // A code belongs to a level only when its length equals that level's cumulative length. Four
    // digits end level 3; three digits fall between 2 and 4, so the answer is 0, the same as for
    // an empty code.
    QCOMPARE(p.levelOf(QStringLiteral("1234")), 3);
    QCOMPARE(p.levelOf(QStringLiteral("12345678901")), 5);
    QCOMPARE(p.levelOf(QStringLiteral("123")), 0);
    QCOMPARE(p.levelOf(QString()), 0);
    QCOMPARE(p.format(QStringLiteral("12345678901")), QStringLiteral("1.2.34.567.8901"));
    // Formatting accepts an incomplete level, and a separator appears only when a digit follows
    // it: "123" gives "1.2.3" and "12" gives "1.2".
    QCOMPARE(p.format(QStringLiteral("123")), QStringLiteral("1.2.3"));
    QCOMPARE(p.format(QStringLiteral("12")), QStringLiteral("1.2"));
    QCOMPARE(p.bare(QStringLiteral(" 1.2.3_._ ")), QStringLiteral("123"));

    // From an edit mask, with mixed separators.
    const TDBPicture m(QStringLiteral("99-999/9;0;_"));
    QCOMPARE(m.picture(), QStringLiteral("99-999/9"));
    QCOMPARE(m.GetTtNiveis(), 3);
    QCOMPARE(m.format(QStringLiteral("123456")), QStringLiteral("12-345/6"));
    QCOMPARE(m.bare(QStringLiteral("12-345/6")), QStringLiteral("123456"));

    QCOMPARE(TDBPicture(QString()).GetTtNiveis(), 0);
    // A picture without separators is one level; an empty one has none.
    QCOMPARE(TDBPicture(QStringLiteral("9999")).GetTtNiveis(), 1);
}

void TestKitHelpers::shellPictures()
{
    FakeShell sh;
    // The shell supplies the bare picture and DBPict adds the flags: literals are not stored and
    // the blank is an underscore.
    QCOMPARE(DBPict(2), QStringLiteral("9.9.99.999.9999;0;_"));
    QCOMPARE(DBPict(0), QStringLiteral("9.99.999;0;_"));
    QCOMPARE(kit::delphiMaskToQt(DBPict(2)), QStringLiteral("0.0.00.000.0000;_"));
    QCOMPARE(DBPict(7), QString()); // no picture for the type: no mask

    TDBPicture *account = DBPictObj(2);
    QCOMPARE(account->GetTtNiveis(), 5);
    QCOMPARE(DBPictObj(2), account); // cached

    // A picture setting given with mask flags counts by its picture alone.
    sh.pictures[2] = QStringLiteral("9.9.99;1; ");
    QCOMPARE(DBPict(2), QStringLiteral("9.9.99;0;_"));
    // A changed setting must show at once, so the cached descriptor cannot be found by type alone.
    // Going back to the first picture below returns the very same pointer, so callers may hold on
    // to one across a change.
    QCOMPARE(DBPictObj(2)->GetTtNiveis(), 3);
    sh.pictures[2] = QStringLiteral("9.9.99.999.9999");
    QCOMPARE(DBPictObj(2), account); // the earlier descriptor stays valid
}

void TestKitHelpers::ajusta_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pad") << "7" << 4 << "0007";
    // Surrounding blanks are removed before the width is counted; otherwise "  7 " would already
    // be four long and get no zeros.
    QTest::newRow("trim then pad") << "  7 " << 4 << "0007";
    QTest::newRow("company") << "1" << 2 << "01";
    QTest::newRow("exact") << "0001" << 4 << "0001";
    // The width is a minimum: a longer code is not cut, so it cannot turn into another valid one.
    QTest::newRow("longer kept") << "12345" << 4 << "12345";
    // An empty field stays empty. Padding it to "0000" would turn "nothing entered" into a code.
    QTest::newRow("empty") << "" << 4 << "";
    QTest::newRow("blank stays empty") << "   " << 4 << "";
    QTest::newRow("letters padded too") << "A" << 3 << "00A";
}

void TestKitHelpers::ajusta()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(Ajusta(text, width), expected);
}

void TestKitHelpers::blanks()
{
    QVERIFY(EmptyString(QString()));
    // Blanks alone count as empty, which matters for values from padded or masked fields.
    QVERIFY(EmptyString(QStringLiteral("   ")));
    QVERIFY(!EmptyString(QStringLiteral(" x ")));
    QCOMPARE(AllTrim(QStringLiteral("  a b  ")), QStringLiteral("a b"));
}

void TestKitHelpers::pictPess_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("mask");
    QTest::newRow("company") << "J" << "99.999.999/9999-99;0;_";
    QTest::newRow("person") << "F" << "999.999.999-99;0;_";
    QTest::newRow("lower case") << "f" << "999.999.999-99;0;_";
    QTest::newRow("registration") << "I" << "";
    QTest::newRow("others") << "O" << "";
    QTest::newRow("empty") << "" << "";
    // Just the single letters J and F, in either case, have a mask; a longer text that contains
    // them has none.
    QTest::newRow("word") << "JF" << "";
}

void TestKitHelpers::pictPess()
{
    QFETCH(QString, type);
    QFETCH(QString, mask);
    QCOMPARE(PictPess(type), mask);
    // Fourteen digits fill the J mask and overrun the eleven of the F mask. applyMask accepts
    // both, and one point is enough to show that punctuation was added.
    if (!mask.isEmpty()) // the stored bare number shows with the punctuation
        QVERIFY(applyMask(QStringLiteral("12345678901234"), mask).contains(u'.'));
}

void TestKitHelpers::messagesTable()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tst.msg"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One file holds the awkward cases together: a byte order mark, both kinds of line end, a
    // comment, empty and blank lines, a line without a bar, a key with no text, and a key repeated
    // in other letter case.
    f.write("\xEF\xBB\xBF# comentário\r\n"
            "Conta_cad|Conta contábil não cadastrada.\r\n"
            "\r\n"
            "TITULO|Conta Contábil|Conta contábil não cadastrada.\n"
            "   \n"
            "linha sem barra\n"
            "Vazio|\n"
            "conta_cad|Texto posterior.\n");
    // Closed before the table reads it, so the buffered text is on disk.
    f.close();

    // Announced before the constructor, which loads the file and warns about the line without a
    // bar. The test also fails if this warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("sem chave")));
    TMessages msg(nullptr, path);
    // Keys ignore letter case, so "Conta_cad" and "conta_cad" are one key and the later line wins.
    QCOMPARE(msg.Msg(QStringLiteral("CONTA_CAD")), QStringLiteral("Texto posterior."));
    // Only the first bar separates key from text. Later ones stay in the text, where they part a
    // caption from its empty text.
    QCOMPARE(msg.Msg(QStringLiteral("titulo")), QStringLiteral("Conta Contábil|Conta contábil não cadastrada."));
    QVERIFY(msg.contains(QStringLiteral("vazio")));
    // A known key may have an empty text. An unknown key answers with the key itself, as checked
    // below, so a caller can tell the two apart.
    QCOMPARE(msg.Msg(QStringLiteral("Vazio")), QString());
    QVERIFY(!msg.contains(QStringLiteral("# comentário")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("chave desconhecida.*Nada")));
    QCOMPARE(msg.Msg(QStringLiteral("Nada")), QStringLiteral("Nada"));
    QVERIFY(!msg.contains(QStringLiteral("Nada")));

    ScriptedDialogs dlg;
    dlg.answer(mbNo);
    // The text goes to the dialogs service whole, bar included, and the service's answer comes
    // straight back as the result.
    QCOMPARE(msg.ShowMsg(QStringLiteral("titulo"), MsgType::Confirmation, mbYes | mbNo), int(mbNo));
    QCOMPARE(dlg.events().size(), 1);
    QCOMPARE(dlg.events()[0].text, QStringLiteral("Conta Contábil|Conta contábil não cadastrada."));
    QCOMPARE(dlg.events()[0].type, MsgType::Confirmation);
    QCOMPARE(dlg.events()[0].buttons, mbYes | mbNo);

    TMessages none;
    // A table without a file is valid; asking it to load a missing one throws an Error and does
    // not leave an empty table in silence.
    QVERIFY_THROWS_EXCEPTION(Error, none.load(dir.filePath(QStringLiteral("falta.msg"))));
}

void TestKitHelpers::messagesStandardTable()
{
    const TMessages &std = mensagensPadroes();
    QCOMPARE(std.objectName(), QStringLiteral("msgMensagensPadroes"));
    QCOMPARE(std.Msg(QStringLiteral("canc")), QStringLiteral("Deseja cancelar as alterações?"));
    QCOMPARE(std.Msg(QStringLiteral("Nao")), QStringLiteral("Não"));
    QCOMPARE(std.Msg(QStringLiteral("RegNaoEnc")), QStringLiteral("Registro não encontrado."));
    // Reads the resource directly, so the check also covers its path and its presence in the
    // program, apart from the shared table.
    TMessages fromResource(nullptr, QStringLiteral(":/kit/MensagensPadroes.msg"));
    QVERIFY(fromResource.contains(QStringLiteral("CANC")));
}

void TestKitHelpers::guardOutcomes_data()
{
    // Selects the statement thrown in guardOutcomes: 0 throws nothing, 1 to 4 follow its switch.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("shown"); // empty: nothing shown
    QTest::newRow("completes") << 0 << true << "";
    // An Abort means that the user has already been told, or needs no telling, so the guard
    // returns false without a box.
    QTest::newRow("abort is silent") << 1 << false << "";
    QTest::newRow("error shown") << 2 << false << "Filial não cadastrada.";
    QTest::newRow("other exception") << 3 << false << "Ocorreu um erro inesperado: falha de leitura";
    // A thrown int carries no text to quote, so the general sentence is shown alone.
    QTest::newRow("not an exception") << 4 << false << "Ocorreu um erro inesperado.";
}

void TestKitHelpers::guardOutcomes()
{
    QFETCH(int, kind);
    QFETCH(bool, completed);
    QFETCH(QString, shown);
    // Created before the guard runs, so that it is the current service and records the box instead
    // of opening one.
    ScriptedDialogs dlg;
    bool ran = false;
    const bool result = guard([&] {
        ran = true;
        switch (kind) {
        case 1: throw Abort();
        case 2: throw Error(QStringLiteral("Filial não cadastrada."));
        case 3: throw std::runtime_error("falha de leitura");
        case 4: throw 42;
        }
    });
    // Tells a handler that failed from one that was not called at all, as both would give false.
    QVERIFY(ran);
    QCOMPARE(result, completed);
    // The flag covers only the time the box is up. Left set, it would silence the next failure.
    QVERIFY(!showingError());
    if (shown.isEmpty()) {
        QVERIFY(dlg.events().isEmpty());
    } else {
        QCOMPARE(dlg.events().size(), 1);
        QCOMPARE(dlg.events()[0].kind, QStringLiteral("message"));
        QCOMPARE(dlg.events()[0].text, shown);
        QCOMPARE(dlg.events()[0].type, MsgType::Error);
        QCOMPARE(dlg.events()[0].buttons, int(mbOK));
    }
}

void TestKitHelpers::guardNeverLetsOut()
{
    BrokenDialogs dlg;
    // When even the box fails, the warning in the log is the last trace of the error, so it must
    // carry the original text.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("erro não exibido.*Falhou")));
    // Starts as true, so the false checked below can only come from the guard.
    bool result = true;
    try {
        result = guard([] { throw Error(QStringLiteral("Falhou")); });
    } catch (...) {
        QFAIL("an exception left the guard");
    }
    QVERIFY(!result);
    QVERIFY(!showingError());
    QVERIFY(guard({})); // an empty handler is no failure
}

void TestKitHelpers::guardCascadeShowsOnce()
{
    // While the first box is up its event loop moves the focus, and an exit
    // handler fails again through another guard: that failure is not shown.
    struct CascadeDialogs : ScriptedDialogs {
        bool sawShowing = false;
        // Runs in the place of the open box. The base call records the text first, then two more
        // failures go through guards of their own. Were they shown too, this override would be
        // called again from inside itself without end.
        int message(const QString &text, MsgType type, int buttons, int help) override
        {
            const int r = ScriptedDialogs::message(text, type, buttons, help);
            sawShowing = showingError();
            // One failure arrives as an Error and the next through MensErro, which shows its text
            // before it aborts. Both routes have to respect the flag.
            guard([] { throw Error(QStringLiteral("Segunda")); });
            guard([] { MensErro(QStringLiteral("Terceira")); });
            return r;
        }
    } dlg;
    QVERIFY(!guard([] { throw Error(QStringLiteral("Primeira")); }));
    QVERIFY(dlg.sawShowing);
    QCOMPARE(dlg.messages(), QStringList{QStringLiteral("Primeira")});
    QVERIFY(!showingError());

    // After the box is closed, the next failure is shown again.
    guard([] { throw Error(QStringLiteral("Depois")); });
    QCOMPARE(dlg.lastMessage(), QStringLiteral("Depois"));
}

void TestKitHelpers::mensErro()
{
    ScriptedDialogs dlg;
    bool after = false;
    try {
        // Shows the text and then throws Abort, so the line after it is not reached; callers need
        // no return behind a failed check.
        MensErro(QStringLiteral("Conta contábil não cadastrada."));
        after = true;
    } catch (const Abort &) {
    }
    QVERIFY(!after);
    QCOMPARE(dlg.events().size(), 1);
    QCOMPARE(dlg.events()[0].text, QStringLiteral("Conta contábil não cadastrada."));
    QCOMPARE(dlg.events()[0].type, MsgType::Error);

    // Inside a guard the abort stays silent: shown exactly once.
    dlg.clear();
    // MensErro shows the text and the guard sees only an Abort, so there is one box and not two.
    QVERIFY(!guard([] { MensErro(QStringLiteral("Empresa não cadastrada.")); }));
    QCOMPARE(dlg.messages(), QStringList{QStringLiteral("Empresa não cadastrada.")});

    // The non-aborting form hands the text on without showing it.
    dlg.clear();
    try {
        // With false the text travels in an Error and nothing is shown here. The guard around the
        // handler shows it, as the last two lines check.
        MensErro(QStringLiteral("Passa adiante"), false);
    } catch (const Error &e) {
        QCOMPARE(e.text(), QStringLiteral("Passa adiante"));
    }
    QVERIFY(dlg.events().isEmpty());
    guard([] { MensErro(QStringLiteral("Passa adiante"), false); });
    QCOMPARE(dlg.messages(), QStringList{QStringLiteral("Passa adiante")});
}

void TestKitHelpers::scriptedAnswers()
{
    // A scripted service makes itself current when built and puts the previous one back when
    // destroyed. Instances therefore nest like scopes and must end in the reverse order of their
    // creation.
    Dialogs *before = &dialogs();
    {
        ScriptedDialogs outer;
        QCOMPARE(&dialogs(), static_cast<Dialogs *>(&outer));
        {
            ScriptedDialogs inner;
            QCOMPARE(&dialogs(), static_cast<Dialogs *>(&inner));
            // Default answers: the first of Yes, OK, No, Cancel that is offered.
            QCOMPARE(inner.message(QStringLiteral("a"), MsgType::Confirmation, mbYes | mbNo, 0), int(mbYes));
            // The flags are given as No, OK, Cancel, yet OK is taken: the preference order
            // decides, not the order of the arguments.
            QCOMPARE(inner.message(QStringLiteral("b"), MsgType::Confirmation, mbNo | mbOK | mbCancel, 0), int(mbOK));
            QCOMPARE(inner.message(QStringLiteral("c"), MsgType::Confirmation, mbNo | mbCancel, 0), int(mbNo));
            QCOMPARE(inner.message(QStringLiteral("d"), MsgType::Warning, mbNone, 0), int(mbOK));
            // Queued answers in order, then back to the defaults.
            inner.answer(mbNo);
            inner.answer(mbCancel);
            QCOMPARE(inner.message(QStringLiteral("e"), MsgType::Confirmation, mbYes | mbNo, 0), int(mbNo));
            QCOMPARE(inner.message(QStringLiteral("f"), MsgType::Confirmation, mbOK | mbCancel, 0), int(mbCancel));
            QCOMPARE(inner.message(QStringLiteral("g"), MsgType::Confirmation, mbYes | mbNo, 0), int(mbYes));
            QCOMPARE(inner.messages(), (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
            QCOMPARE(inner.lastMessage(), QStringLiteral("g"));
            QVERIFY(outer.events().isEmpty());
        }
        QCOMPARE(&dialogs(), static_cast<Dialogs *>(&outer));
    }
    QCOMPARE(&dialogs(), before);
}

void TestKitHelpers::scriptedSearches()
{
    ClientDataSet cds;
    cds.loadPacket(branchPacket());
    DataSource dts;
    dts.setDataSet(&cds);
    ScriptedDialogs dlg;
    const QString title = QStringLiteral("Filial|Filial não cadastrada.");

    // With nothing queued a search behaves as if the user had cancelled, and the dataset stays
    // put.
    QVERIFY(!Pesquisar(&dts, title)); // nothing queued: nothing chosen
    QCOMPARE(cds.recNo(), 0);
    dlg.choose(2);
    QVERIFY(Pesquisar(&dts, title));
    QCOMPARE(cds.recNo(), 2);
    // Picks the row by a field's value and not by its number, so a test need not know the order of
    // the rows.
    dlg.chooseValue(QStringLiteral("CDFILIAL"), QStringLiteral("0002"));
    QVERIFY(Pesquisar(&dts, title));
    QCOMPARE(cds.recNo(), 1);
    // A row that does not exist counts as no choice: the call returns false and the record stays
    // at 1.
    dlg.choose(9); // outside the list
    QVERIFY(!Pesquisar(&dts, title));
    QCOMPARE(cds.recNo(), 1);
    // Searches are recorded whether they chose something or not, two of each here. They are kept
    // apart from messages, so messages() is still empty.
    QCOMPARE(dlg.events().size(), 4);
    QCOMPARE(dlg.events()[0].kind, QStringLiteral("pesquisar"));
    QCOMPARE(dlg.events()[0].text, title);
    QVERIFY(dlg.messages().isEmpty());

    // Record search: a text is matched at the start, ignoring case.
    dlg.chooseValue(QStringLiteral("NMFILIAL"), QStringLiteral("filial n"));
    QVERIFY(Procura(&cds));
    QCOMPARE(cds.recNo(), 2);

    // An empty list shows the title's empty text and chooses nothing.
    dlg.clear();
    cds.emptyDataSet();
    // A choice is queued although there are no rows, to show that the empty list is noticed first
    // and the choice cannot turn into a success.
    dlg.choose(0);
    QVERIFY(!Pesquisar(&dts, title));
    QCOMPARE(dlg.messages(), QStringList{QStringLiteral("Filial não cadastrada.")});
    QVERIFY(!Procura(&cds));
    QCOMPARE(Dialogs::titleCaption(title), QStringLiteral("Filial"));
    // Without a bar in the title there is no empty text, and the caption is not used in its place.
    QCOMPARE(Dialogs::titleEmptyText(QStringLiteral("Só título")), QString());
}

void TestKitHelpers::pesquisaListaText()
{
    ClientDataSet cds;
    cds.loadPacket(branchPacket());
    DataSource dts;
    dts.setDataSet(&cds);
    ScriptedDialogs dlg;

    QString list = QStringLiteral("T");
    // Nothing is queued, which stands for a cancelled list, so the caller's text has to survive.
    QVERIFY(!PesquisaLista(&dts, QStringLiteral("CDFILIAL"), QStringLiteral("Filial|Nenhuma"), false, list));
    QCOMPARE(list, QStringLiteral("T")); // cancelled: left as it was
    dlg.chooseList({QStringLiteral("0001"), QStringLiteral("0003")});
    QVERIFY(PesquisaLista(&dts, QStringLiteral("CDFILIAL"), QStringLiteral("Filial|Nenhuma"), false, list));
    QCOMPARE(list, QStringLiteral("0001,0003"));
    // Accepting with no marks differs from cancelling: the call returns true and the text becomes
    // empty.
    dlg.chooseList({});
    QVERIFY(PesquisaLista(&dts, QStringLiteral("CDFILIAL"), QStringLiteral("Filial|Nenhuma"), false, list));
    QCOMPARE(list, QString());
    QCOMPARE(dlg.events().last().kind, QStringLiteral("pesquisaLista"));
}

void TestKitHelpers::waitAnimation()
{
    ScriptedDialogs dlg;
    ActiveShowAvi(nullptr, 0);
    ActiveShowAvi(nullptr, 1, QStringLiteral("Atualizando dados..."));
    QCOMPARE(dlg.waitDepth(), 2);
    DeactiveShowAvi();
    DeactiveShowAvi();
    // The depth stops at 0 and does not go negative, so a later wait still starts from a clean
    // count. The call is recorded all the same, which makes 2 + 3 = 5 events.
    DeactiveShowAvi(); // one too many is harmless
    QCOMPARE(dlg.waitDepth(), 0);
    QCOMPARE(dlg.events().size(), 5);
    QCOMPARE(dlg.events()[1].kind, QStringLiteral("wait"));
    QCOMPARE(dlg.events()[1].text, QStringLiteral("Atualizando dados..."));
    QCOMPARE(dlg.events()[1].waitKind, 1);
    QCOMPARE(dlg.events()[2].kind, QStringLiteral("endwait"));
    QVERIFY(dlg.messages().isEmpty());
}

void TestKitHelpers::validEx_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<int>>("options");
    QTest::addColumn<QString>("emptyText");
    QTest::addColumn<bool>("flag");
    // The three outcomes map to a true result, a false result and an Abort after one message;
    // validEx turns them into these numbers.
    QTest::addColumn<int>("outcome"); // 1 accepted, 0 refused quietly, -1 message and abort
    QTest::addColumn<QString>("after");
    const QList<int> o1{1}, o13{1, 3};
    // The code goes in as typed and comes back bare: an accepted "1.2.34" leaves as "1234". The
    // column named after holds that rewritten value.
    QTest::newRow("formatted") << "1.2.34" << o1 << "" << true << 1 << "1234";
    QTest::newRow("bare") << "1234" << o1 << "" << true << 1 << "1234";
    QTest::newRow("blanks of the mask") << " 1.2.3_.___._ " << o1 << "" << true << 1 << "123";
    // Three digits stop in the middle of level 3, which ends at four. Option 1 alone accepts that;
    // the rows with 1 and 3 refuse the same code.
    QTest::newRow("incomplete level allowed") << "123" << o1 << "" << true << 1 << "123";
    // Seven digits are exactly 1+1+2+3, the end of level 4, so the stricter options accept it.
    QTest::newRow("complete level") << "1.2.34.567" << o13 << "" << true << 1 << "1234567";
    QTest::newRow("last level") << "12345678901" << o13 << "" << true << 1 << "12345678901";
    QTest::newRow("incomplete level refused") << "123" << o13 << "" << true << -1 << "123";
    // Without the flag the same refusal is only a false result, with no box and no Abort.
    QTest::newRow("incomplete, no flag") << "123" << o13 << "" << false << 0 << "123";
    // The picture has room for eleven digits and this code has twelve.
    QTest::newRow("too long") << "123456789012" << o1 << "" << true << -1 << "123456789012";
    QTest::newRow("product, no options") << "1.23" << QList<int>() << "" << true << 1 << "123";
    QTest::newRow("empty") << "" << o1 << "" << true << 0 << "";
    // A mask left untouched counts as empty. It is refused quietly, and the text is not rewritten.
    QTest::newRow("only mask blanks") << "_.__._" << o1 << "" << true << 0 << "_.__._";
    QTest::newRow("empty with text") << "" << o1 << "Conta deve ser informada." << true << -1 << "";
    QTest::newRow("empty with text, no flag") << "" << o1 << "Conta deve ser informada." << false << 0 << "";
    // Only separators and mask blanks are taken out; a quote passes through as part of the code.
    QTest::newRow("quote stays text") << "1'2" << o1 << "" << true << 1 << "1'2";
}

void TestKitHelpers::validEx()
{
    QFETCH(QString, code);
    QFETCH(QList<int>, options);
    QFETCH(QString, emptyText);
    QFETCH(bool, flag);
    QFETCH(int, outcome);
    QFETCH(QString, after);
    FakeShell sh;
    sh.pictures[0] = QStringLiteral("9.99.999");
    // An empty option list marks the product rows, which use picture type 0. The others use the
    // account picture, type 2.
    const int type = options.isEmpty() ? 0 : 2;
    ScriptedDialogs dlg;
    // A value that no row expects, so an exit without a result cannot pass for one.
    int got = -2;
    try {
        got = ValidEx(nullptr, type, code, options, emptyText, flag) ? 1 : 0;
    } catch (const Abort &) {
        got = -1;
    }
    QCOMPARE(got, outcome);
    QCOMPARE(code, after);
    // A refusal with Abort must have shown exactly one message, and the other outcomes none.
    QCOMPARE(dlg.messages().size(), outcome == -1 ? 1 : 0);
    if (outcome == -1 && !emptyText.isEmpty())
        QCOMPARE(dlg.lastMessage(), emptyText);
}

void TestKitHelpers::setaCampoNull()
{
    proto::DataPacket p;
    p.fields = {{QStringLiteral("CDCONTFORN"), proto::FieldType::String, 20},
                {QStringLiteral("CDCONTCLIE"), proto::FieldType::String, 20},
                {QStringLiteral("NMOBS"), proto::FieldType::String, 20},
                {QStringLiteral("NRPARAM"), proto::FieldType::Integer, 0}};
    // One value for each case: blanks only, a normal code, a text with blanks around it, and a
    // number.
    p.rows = {{QStringLiteral("   "), QStringLiteral("1.1"), QStringLiteral(" x "), qint64(5)}};
    ClientDataSet cds;
    cds.loadPacket(p);
    Seta_Campo_Null(&cds); // browsing: nothing to do, nothing thrown
    QCOMPARE(cds.fieldByName(QStringLiteral("CDCONTFORN"))->asString(), QStringLiteral("   "));

    // Fields can change only while the record is being edited, so the same call now takes effect.
    cds.edit();
    Seta_Campo_Null(&cds);
    // Just the all-blank text becomes null. " x " keeps its blanks, so this is no trimming, and
    // the number is left alone.
    QVERIFY(cds.fieldByName(QStringLiteral("CDCONTFORN"))->isNull());
    QCOMPARE(cds.fieldByName(QStringLiteral("CDCONTCLIE"))->asString(), QStringLiteral("1.1"));
    QCOMPARE(cds.fieldByName(QStringLiteral("NMOBS"))->asString(), QStringLiteral(" x "));
    QCOMPARE(cds.fieldByName(QStringLiteral("NRPARAM"))->asInteger(), qint64(5));
    Seta_Campo_Null(nullptr);
}

void TestKitHelpers::setChildEnabled()
{
    QWidget panel;
    auto *a = new QLineEdit(&panel);
    auto *box = new QWidget(&panel);
    auto *inner = new QCheckBox(box);
    // Switched off by itself and not through its parent; Qt remembers the difference when the
    // parent is switched on again.
    inner->setEnabled(false); // its own state is not the panel's business
    SetChildEnabled(&panel, false);
    QVERIFY(!a->isEnabled());
    QVERIFY(!box->isEnabled());
    // The panel stays enabled and only its direct children are switched.
    QVERIFY(panel.isEnabled());
    SetChildEnabled(&panel, true);
    QVERIFY(a->isEnabled());
    QVERIFY(box->isEnabled());
    // This fails if the function goes deeper than the direct children: it would then switch on a
    // control that another rule had switched off.
    QVERIFY(!inner->isEnabled());
    SetChildEnabled(nullptr, true);
}

void TestKitHelpers::shellAccessors()
{
    // Comes before the local shell is built, so the accessors are first tried with none
    // registered.
    QVERIFY(!shellOrNull());
    try {
        // Without a shell an accessor throws an Error with a readable text, which a guard can
        // show, and does not follow a null pointer.
        WebURL();
        QFAIL("no shell, yet an address");
    } catch (const Error &e) {
        QCOMPARE(e.text(), QStringLiteral("O módulo foi carregado sem o ambiente do sistema."));
    }
    QVERIFY_THROWS_EXCEPTION(Error, DBPict(2));
    FakeShell sh;
    QCOMPARE(&shell(), static_cast<ShellServices *>(&sh));
    QCOMPARE(WebURL(), QStringLiteral("127.0.0.1"));
    QCOMPARE(WebPort(), 40211);
    QCOMPARE(FiliProc(), QStringLiteral("0001"));
    QVERIFY(ModuFili());
    AtualizaLocalCache({QStringLiteral("FORNECEDOR")});
    // One call with one table gives one entry, so the names arrive together and unchanged.
    QCOMPARE(sh.cacheRefreshes, QList<QStringList>{QStringList{QStringLiteral("FORNECEDOR")}});
}

// QLineEdit and QCheckBox are used here too, so the main function has to create a QApplication
// first.
QTEST_MAIN(TestKitHelpers)
#include "tst_kithelpers.moc"

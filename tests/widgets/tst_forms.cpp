// Base forms: commands and their menu twins, base handlers on dtsPadrao,
// names and accessible names, life cycle, key preview.

#include "fixture.h"

#include "kit/dialogs.h"
#include "kit/forms.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

using namespace kit;

namespace {

// Records which handler ran, then runs the base.
class Recorder : public TfrmPadrao {
public:
    QStringList calls;
    int creates = 0, closes = 0;
    // Records the command and stops there. Of these overrides only sbtAlterarClick goes on to the
    // base handler, so the rest ask no question and touch no dataset.
    void sbtIncluirClick() override { calls << "Incluir"; }
    void sbtAlterarClick() override { calls << "Alterar"; TfrmPadrao::sbtAlterarClick(); }
    void sbtExcluirClick() override { calls << "Excluir"; }
    void sbtProcurarClick() override { calls << "Procurar"; }
    void sbtVerificarClick() override { calls << "Verificar"; }
    void sbtCancelarClick() override { calls << "Cancelar"; }
    void sbtConfirmarClick() override { calls << "Confirmar"; }
    // FormCreate and FormClose are only counted, which lets lifeCycle check when and how often the
    // base form calls them.
    void FormCreate() override { ++creates; }
    void FormClose() override { ++closes; }
};

} // namespace

// Each slot creates its own form and finds most parts by object name, so renaming a widget or
// action breaks these tests. Questions are answered through ScriptedDialogs, with the answer
// queued before the handler that asks.
class TstForms : public QObject {
    Q_OBJECT
private slots:
    void buttonAndTwinCallSameHandler_data();
    void buttonAndTwinCallSameHandler();
    void baseHandlersActOnPadrao();
    void namesAndAccessibleNames();
    void lifeCycle();
    void keyPreview();
    void mnemonicsDoNotClash();
    void rotiGeral();
};

// Alt+letter reaches one command only: the form's commands and menus each
// have their own letter, and none takes the letters of the shell's menus
// ("&Sistema", "&Contabilidade", "&Janelas").
void TstForms::mnemonicsDoNotClash()
{
    Recorder f;
    QStringList texts;
    for (QAction *a : f.menuBar->actions())
        texts << a->text();
    // findChildren searches the whole tree, so buttons nested in panels are included.
    for (TButtonFlat *b : f.findChildren<TButtonFlat *>())
        texts << b->text();
    // Starts with the letters of the shell's menus; each letter found below is added, so later
    // texts are checked against the earlier ones too.
    QStringList taken = {"S", "C", "J"};
    for (const QString &t : std::as_const(texts)) {
        const qsizetype amp = t.indexOf(QLatin1Char('&'));
        // Skips a text without "&", and one where "&" comes last and no letter follows.
        if (amp < 0 || amp + 1 >= t.size())
            continue;
        // Upper case, because Alt+letter does not depend on case: "&a" and "&A" would clash.
        const QString letter = t.mid(amp + 1, 1).toUpper();
        QVERIFY2(!taken.contains(letter), qPrintable(QStringLiteral("%1 repete Alt+%2").arg(t, letter)));
        taken << letter;
    }
    // Guards against an empty pass: if the menus or buttons were not found, the loop would have
    // nothing to compare and would succeed.
    QVERIFY(texts.size() >= 9);
}

// Each name serves three purposes: with "sbt" it names the button, with "mnu" the menu action, and
// alone it is what Recorder logs.
void TstForms::buttonAndTwinCallSameHandler_data()
{
    QTest::addColumn<QString>("command");
    for (const char *c : {"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Cancelar", "Confirmar"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

void TstForms::buttonAndTwinCallSameHandler()
{
    QFETCH(QString, command);
    Recorder f;
    auto *b = f.findChild<TButtonFlat *>("sbt" + command);
    auto *a = f.findChild<QAction *>("mnu" + command);
    QVERIFY(b && a);
    QCOMPARE(f.twinOf(b), a);
    b->click();
    a->trigger();
    // One entry from the click and one from the trigger: both reach the same handler, and neither
    // sets off the other.
    QCOMPARE(f.calls, QStringList({command, command}));
    f.setEnabledWithTwin(b, false);
    QVERIFY(!b->isEnabled() && !a->isEnabled());
    // A disabled button ignores click(), so the count stays at 2.
    b->click();
    QCOMPARE(f.calls.size(), 2);
}

void TstForms::baseHandlersActOnPadrao()
{
    ScriptedDialogs dlg;
    auto ds = fx::strings({"CODIGO"}, {{"1"}, {"2"}});
    TfrmPadrao f;
    f.dtsPadrao->setDataSet(ds.get());
    f.sbtAlterarClick();
    QCOMPARE(ds->state(), DataSetState::Edit);
    // Answering No to the cancel question must keep the edit open, so the state is still Edit and
    // the confirm below has something to post.
    dlg.answer(mbNo);
    f.sbtCancelarClick();
    QCOMPARE(dlg.lastMessage(), QStringLiteral("Deseja cancelar as alterações?"));
    QCOMPARE(ds->state(), DataSetState::Edit);
    f.sbtConfirmarClick();
    QCOMPARE(ds->state(), DataSetState::Browse);
    dlg.answer(mbNo);
    f.sbtExcluirClick();
    QCOMPARE(dlg.lastMessage(), QStringLiteral("Confirma a exclusão do registro?"));
    QCOMPARE(ds->recordCount(), 2);
    // The same delete with Yes: the count falls from 2 to 1, where No left it at 2.
    dlg.answer(mbYes);
    f.sbtExcluirClick();
    QCOMPARE(ds->recordCount(), 1);
    f.Ultimo1->trigger();
    f.Primeiro1->trigger();
    QCOMPARE(ds->recNo(), 0);
    // Without a dataset nothing happens and nothing is asked.
    f.dtsPadrao->setDataSet(nullptr);
    // Empties the record of the questions above, so any event found below was caused by the two
    // calls without a dataset.
    dlg.clear();
    f.sbtExcluirClick();
    f.sbtAlterarClick();
    QVERIFY(dlg.events().isEmpty());
}

void TstForms::namesAndAccessibleNames()
{
    TfrmPadrao f;
    const QStringList widgets{"panMenu", "sbtIncluir", "sbtAlterar", "sbtExcluir", "sbtProcurar", "sbtVerificar",
                              "sbtCancelar", "sbtConfirmar", "pgcPadrao", "tshFolhaDados", "tshFormulario",
                              "dbnPadrao", "dbtDescricao", "lblCodTela"};
    for (const QString &n : widgets) {
        auto *w = f.findChild<QWidget *>(n);
        QVERIFY2(w, qPrintable(n));
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(n));
    }
    // The accessible name must be exactly the command name, not just any text as in the loop
    // above.
    for (const char *n : {"Incluir", "Alterar", "Excluir", "Procurar", "Verificar", "Cancelar", "Confirmar"})
        QCOMPARE(f.findChild<QWidget *>(QStringLiteral("sbt") + n)->accessibleName(), QString::fromLatin1(n));
    for (const char *n : {"mnuFolhaDados", "mnuFormulario", "Primeiro1", "Anterior1", "Proximo1", "Ultimo1"})
        QVERIFY2(f.findChild<QAction *>(n), n);
    QCOMPARE(f.Proximo1->text(), QStringLiteral("Próximo"));
    QCOMPARE(f.findChild<QMenu *>("pmnNavegar"), f.pmnNavegar);
    QCOMPARE(f.findChild<DataSource *>("dtsPadrao"), f.dtsPadrao);
    QVERIFY(f.findChild<TMessages *>("msgPadrao"));
    // The message looked up by code is the same text that sbtCancelarClick asks in
    // baseHandlersActOnPadrao.
    QCOMPARE(f.msgMensagensPadroes->Msg("CANC"), QStringLiteral("Deseja cancelar as alterações?"));
    // isHidden is used because the form is never shown: isVisible would be false for every child,
    // while isHidden is true only for one hidden on its own account.
    QVERIFY(f.pgcPadrao->isHidden());
    f.mnuFormulario->trigger();
    QCOMPARE(f.pgcPadrao->activePage(), f.tshFormulario);
}

void TstForms::lifeCycle()
{
    Recorder f;
    // Building the form must not run FormCreate; the first show does, and the second show does not
    // repeat it.
    QCOMPARE(f.creates, 0);
    f.show();
    f.hide();
    f.show();
    QCOMPARE(f.creates, 1);
    f.close();
    // The total is 1 after a hide and a close, so hiding alone does not count as closing.
    QCOMPARE(f.closes, 1);
}

void TstForms::keyPreview()
{
    struct Preview : TfrmPadrao {
        QList<int> keys;
        // Sees each key before the focused edit does. The key is passed by reference, so setting
        // it to 0 here keeps F5 from the edit.
        void FormKeyDown(int &key, Qt::KeyboardModifiers m) override
        {
            keys << key;
            // The base runs first, since it is what turns Enter into a move to the next edit.
            TfrmPadrao::FormKeyDown(key, m);
            if (key == Qt::Key_F5)
                key = 0;
        }
    } f;
    auto *lay = new QVBoxLayout(f.clientArea());
    auto *a = new QLineEdit(f.clientArea());
    auto *b = new QLineEdit(f.clientArea());
    lay->addWidget(a);
    lay->addWidget(b);
    QVERIFY(fx::showActive(&f));
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), b); // Enter moves on
    QTest::keyClick(b, Qt::Key_F5);
    QTest::keyClick(b, Qt::Key_A);
    QCOMPARE(b->text(), QStringLiteral("a"));
    // All three keys are recorded once each, including the Return that the base used up and the F5
    // that was swallowed.
    QCOMPARE(f.keys, QList<int>({Qt::Key_Return, Qt::Key_F5, Qt::Key_A}));
}

void TstForms::rotiGeral()
{
    // Overrides both handlers without calling the base, so the test counts calls and nothing else
    // follows from them.
    struct Dialog : TfrmRotiGeral {
        int confirms = 0, closes = 0;
        void sbtConfirmaClick() override { ++confirms; }
        void FormClose() override { ++closes; }
    } d;
    for (const char *n : {"grbDadosRel", "panMenu", "sbtConfirma", "lblCodTela"}) {
        auto *w = d.findChild<QWidget *>(n);
        QVERIFY2(w && !w->accessibleName().isEmpty(), n);
    }
    QVERIFY(d.msgPadrao);
    d.show();
    d.sbtConfirma->click();
    QCOMPARE(d.confirms, 1);
    d.reject();
    // Dismissing the dialog through reject() runs FormClose too, and a total of 1 shows that the
    // confirm click before it did not.
    QCOMPARE(d.closes, 1);
}

QTEST_MAIN(TstForms)
#include "tst_forms.moc"

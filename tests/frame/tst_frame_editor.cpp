// The editor's frame as an accountant meets it: the movement-type tree, the
// commands and their enabled state, the tree lock, saving and reloading.

#include "support/editorfixture.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/forms.h"

#include <QAction>

namespace {

QStringList groupRoots()
{
    return {"Documentos Fiscais de Entrada", "Documentos Fiscais de Saída", "Retirada de Estoque",
            "Retirada de Produção", "Saídas de Estoque", "Ajustes/Implantações", "Lançamento Contas a Pagar",
            "Lançamento Contas a Receber", "Lançamento em Conta Corrente", "Transferência entre Conta Correntes",
            "Baixa(Pagamento)", "Baixa (Recebimento)", "Lançamento FOS/VND"};
}

} // namespace

class TestFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    void init()
    {
        ed = fx->open();
        QVERIFY(ed);
        fx->calls.clear();
    }
    void cleanup() { fx->close(); }
    void cleanupTestCase() { fx.reset(); }

    void treeShape()
    {
        QTreeWidget *tree = ed->treetipoMovi;
        QCOMPARE(tree->topLevelItemCount(), 14);
        QStringList groups;
        int children = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->childCount())
                groups << tree->topLevelItem(i)->text(0);
            children += tree->topLevelItem(i)->childCount();
        }
        QCOMPARE(groups, groupRoots());
        QCOMPARE(children, 8 + 8 + 3 + 2 + 4 + 2 + 3 + 3 + 3 + 1 + 5 + 5 + 5);
        QCOMPARE(tree->topLevelItem(13)->text(0), QStringLiteral("Integração Contábil"));
        QCOMPARE(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("Tipo de operação"));
    }

    void groupNodesChangeNothing_data()
    {
        QTest::addColumn<QString>("group");
        for (const QString &g : groupRoots())
            QTest::newRow(qPrintable(g)) << g;
    }
    void groupNodesChangeNothing()
    {
        QFETCH(QString, group);
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        fx->calls.clear();
        QVERIFY(EditorFixture::select(ed, group));
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Integração Contábil"));
        QCOMPARE(fx->calls, QStringList());
    }

    // A child shows the page of its caption, ignoring case.
    void childSelectsPageIgnoringCase()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Saída/Padrão")));
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Padrão"));
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        QCOMPARE(ed->activePageCaption(), QStringLiteral("Integração Contábil"));
    }

    // Leaving the tree reloads the page shown; twice, two full reloads.
    void leavingTheTreeReloads()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        fx->calls.clear();
        for (int i = 0; i < 2; ++i) {
            ed->treetipoMovi->setFocus();
            QApplication::processEvents();
            ed->nbkParamContab->currentWidget()->setFocus();
            ed->sbtConfirmar->parentWidget()->setFocus(); // somewhere in the form that is not the tree
            QApplication::processEvents();
        }
        QCOMPARE(fx->calls, (QStringList{"GetGrupOper", "GetParamCtbl", "GetGrupOper", "GetParamCtbl"}));
    }

    // Alterar puts the global record in edit: tree locked, commands follow;
    // Cancelar answered No keeps editing, Yes ends it and unlocks the tree.
    void editCycleCommandsAndTreeLock()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        QVERIFY(ed->sbtAlterar->isEnabled());
        ed->sbtAlterarClick();
        QVERIFY(ed->cdsParamCtbl->editing());
        QVERIFY(!ed->treetipoMovi->isEnabled());
        QVERIFY(ed->sbtConfirmar->isEnabled() && ed->sbtCancelar->isEnabled());
        QVERIFY(!ed->sbtAlterar->isEnabled() && !ed->sbtVerificar->isEnabled() && !ed->sbtProcurar->isEnabled());
        QCOMPARE(ed->mnuConfirmar->isEnabled(), true);

        fx->dialogs->answer(kit::mbNo);
        kit::guard([&] { ed->sbtCancelarClick(); });
        QCOMPARE(fx->dialogs->lastMessage(), QStringLiteral("Deseja cancelar as alterações?"));
        QVERIFY(ed->cdsParamCtbl->editing());
        fx->dialogs->answer(kit::mbYes);
        kit::guard([&] { ed->sbtCancelarClick(); });
        QVERIFY(!ed->cdsParamCtbl->editing());
        QVERIFY(ed->treetipoMovi->isEnabled());
        QVERIFY(ed->sbtAlterar->isEnabled() && ed->sbtVerificar->isEnabled());
        QVERIFY(!ed->sbtConfirmar->isEnabled());
    }

    // Confirmar with nothing changed sends nothing; a change is saved with the
    // wait text, merged, and stored.
    void confirmSavesOnlyChanges()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        // The first post may store the blanks and placeholder dates the record
        // takes before posting; after it, an untouched record sends nothing.
        ed->sbtAlterarClick();
        QVERIFY(kit::guard([&] { ed->sbtConfirmarClick(); }));
        ed->sbtAlterarClick();
        fx->calls.clear();
        QVERIFY(kit::guard([&] { ed->sbtConfirmarClick(); }));
        QCOMPARE(fx->calls, QStringList());
        QVERIFY(!ed->cdsParamCtbl->editing());

        ed->sbtAlterarClick();
        ed->cdsParamCtbl->fieldByName(QStringLiteral("CDREFLOTECTBL"))->setAsString(QStringLiteral("LOTE-7"));
        QVERIFY(kit::guard([&] { ed->sbtConfirmarClick(); }));
        QVERIFY(fx->calls.contains(QStringLiteral("SetParamCtbl")));
        QCOMPARE(ed->cdsParamCtbl->changeCount(), 0);
        QCOMPARE(fx->stored(QStringLiteral("SELECT CDREFLOTECTBL FROM PARAMCTBL")).toString(), QStringLiteral("LOTE-7"));
        bool waited = false;
        for (const auto &e : fx->dialogs->events())
            waited = waited || (e.kind == QLatin1String("wait") && e.text == QLatin1String("Atualizando dados..."));
        QVERIFY(waited);
        QCOMPARE(fx->dialogs->waitDepth(), 0);
    }
};

QTEST_MAIN(TestFrame)
#include "tst_frame_editor.moc"

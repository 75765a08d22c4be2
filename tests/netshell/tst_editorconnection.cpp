// The parameter editor's connection as the accountant meets it: the server
// restarted (or gone) under an open editor, and a date typed wrong on the
// integration page. Real widgets offscreen, a real server and database.

#include "support/editorfixture.h"

#include "kit/dataset.h"
#include "kit/dbcontrols.h"

#include <QSqlQuery>

namespace {

const QString kCounter = QStringLiteral("CDREFLOTECTBL"); // a free-text parameter of the global row

QString stored(kit::ClientDataSet *ds, const QString &field) { return ds->fieldByName(field)->asString(); }

} // namespace

class TstEditorConnection : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;

    bool setCounter(const QString &value)
    {
        QSqlQuery q(fx->server.openDatabase(QStringLiteral("direto")));
        q.prepare(QStringLiteral("UPDATE PARAMCTBL SET CDREFLOTECTBL = ?"));
        q.addBindValue(value);
        return q.exec() && q.numRowsAffected() == 1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
    }
    void init()
    {
        ed = fx->openActive();
        QVERIFY(ed);
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Integração Contábil")));
        fx->dialogs->clear();
        fx->calls.clear();
    }
    void cleanup() { fx->close(); }

    // The server goes away under the open editor: Verificar says the
    // connection was lost and could not be made again, and the rows on
    // screen stay. Back on the same port with other data, the next Verificar
    // connects again by itself and shows the new data.
    void serverRestartedUnderTheEditor()
    {
        kit::ClientDataSet *params = ed->cds(QStringLiteral("cdsParamCtbl"));
        const QString before = stored(params, kCounter);
        const quint16 port = fx->server.port();

        fx->server.stop();
        QVERIFY(setCounter(QStringLiteral("depois")));
        QVERIFY(!kit::guard([&] { ed->sbtVerificarClick(); }));
        QCOMPARE(fx->dialogs->messages(),
                 QStringList{QStringLiteral("A conexão com o servidor de aplicação foi perdida. Não foi possível conectar ao "
                                            "servidor de aplicação em 127.0.0.1:%1. O servidor recusou a conexão; verifique "
                                            "se o servidor de aplicação está em execução.")
                                 .arg(port)});
        QCOMPARE(stored(params, kCounter), before);

        QVERIFY2(fx->server.restart(), qPrintable(fx->server.errorString()));
        fx->dialogs->clear();
        fx->calls.clear();
        QVERIFY(kit::guard([&] { ed->sbtVerificarClick(); }));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(fx->calls, (QStringList{"GetGrupOper", "GetParamCtbl"}));
        QCOMPARE(stored(params, kCounter), QStringLiteral("depois"));

        // Restarted between two commands, with nothing failing in between.
        QVERIFY(setCounter(QStringLiteral("de novo")));
        QVERIFY2(fx->server.restart(), qPrintable(fx->server.errorString()));
        QVERIFY(kit::guard([&] { ed->sbtVerificarClick(); }));
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(stored(params, kCounter), QStringLiteral("de novo"));
    }

    // An impossible start date typed and Confirmar pressed at once (the
    // toolbar takes no focus, so the date editor is never left): the save is
    // refused with "Data inválida." before anything is sent, the record stays
    // in edit with the editor focused; corrected, it saves that date.
    void impossibleDateRefusedBeforeTheSave()
    {
        kit::ClientDataSet *params = ed->cds(QStringLiteral("cdsParamCtbl"));
        auto *date = ed->findChild<kit::TDBDateEditPlus *>(QStringLiteral("dbdDtIniBco"));
        QVERIFY(date);
        QTest::mouseClick(ed->sbtAlterar, Qt::LeftButton);
        QVERIFY(params->editing());
        date->setFocus();
        date->selectAll();
        QTest::keyClicks(date, QStringLiteral("31022020"));
        QTest::mouseClick(ed->sbtConfirmar, Qt::LeftButton);
        QCOMPARE(fx->dialogs->messages(), QStringList{QStringLiteral("Data inválida.")});
        QVERIFY(!fx->calls.contains(QStringLiteral("SetParamCtbl")));
        QVERIFY(params->editing());
        QVERIFY(date->hasFocus());

        fx->dialogs->clear();
        date->selectAll();
        QTest::keyClicks(date, QStringLiteral("28022020"));
        QTest::mouseClick(ed->sbtConfirmar, Qt::LeftButton);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QVERIFY(fx->calls.contains(QStringLiteral("SetParamCtbl")));
        QVERIFY(!params->editing());
        QCOMPARE(fx->stored(QStringLiteral("SELECT DTINTCTBBCO FROM PARAMCTBL")).toDouble(), 43889.0);
    }
};

QTEST_MAIN(TstEditorConnection)
#include "tst_editorconnection.moc"

// "Histórico de Alterações" against a real server: after two saves by two
// operators (one through the editor, one through another connection) the
// window opened with Ctrl+H shows both changes, newest first, with the texts a
// person reads; the history is offered only while the editor shows a record.

#include "support/editorfixture.h"
#include "support/gridtyping.h"
#include "server/rawclient.h"

#include "Cli_ger02904/Cli_ger02904.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/masks.h"
#include "kit/newdbgrid.h"
#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/shownvalue.h"

#include <QLabel>
#include <QTimer>
#include <QtTest>

namespace {

const QString kPassword = QStringLiteral("senha-da-ana-longa-1");
const QString kNoRecord = QStringLiteral("Selecione no editor um registro para ver o histórico de alterações.");

// What the window showed: its title, the record line, the grid's titles and cells.
struct Shown {
    QString title, record;
    QStringList headers;
    QList<QStringList> rows;
};

Shown read(TfrmHistAlteracoes *w)
{
    Shown s{w->windowTitle(), w->lblRegistro->text(), {}, {}};
    QAbstractItemModel *m = w->dbgHistorico->model();
    for (int c = 0; c < m->columnCount(); ++c)
        s.headers << m->headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < m->columnCount(); ++c)
            row << m->index(r, c).data().toString();
        s.rows << row;
    }
    return s;
}

} // namespace

class TestHistorico : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;

    // Runs `trigger`, which opens the window modally; reads what it shows and closes it.
    std::optional<Shown> openedBy(const std::function<void()> &trigger)
    {
        std::optional<Shown> shown;
        // Runs inside the window's modal loop; goes with this call when no window opened.
        QTimer inside;
        inside.setSingleShot(true);
        connect(&inside, &QTimer::timeout, this, [&] {
            if (auto *w = qobject_cast<TfrmHistAlteracoes *>(QApplication::activeModalWidget())) {
                shown = read(w);
                w->sbtFechar->click();
            }
        });
        inside.start(0);
        trigger();
        return shown;
    }

    // A stamp of the audit as the window shows it, in local time.
    static QString localStamp(const QVariant &utc)
    {
        return QDateTime::fromString(utc.toString(), Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        QVERIFY2(fx->server.addOperator(QStringLiteral("ana"), QStringLiteral("02"), false, kPassword),
                 qPrintable(fx->server.errorString()));
    }
    void init()
    {
        ed = fx->openActive();
        QVERIFY(ed);
    }
    void cleanup() { fx->close(); }
    void cleanupTestCase() { fx.reset(); }

    // Given a supplier's account saved in the editor by admin and then changed
    // by ana elsewhere, when Ctrl+H is pressed on that supplier, then both
    // changes show, ana's first, codes through the account picture.
    void twoSavesByTwoOperators()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        auto *grid = ed->findChild<kit::TNewDBGrid *>(QStringLiteral("dbgFornecedor"));
        kit::ClientDataSet *ds = ed->cds(QStringLiteral("cdsFornecedor"));
        QVERIFY(grid && ds);
        grid->setFocus();
        QApplication::processEvents();
        // A supplier whose account is neither code typed below, so that both saves are changes.
        int row = -1;
        for (int r = 0; r < ds->recordCount() && row < 0; ++r) {
            const QString account = ds->valueAt(r, ds->fieldByName(QStringLiteral("CDCONTCTBL"))->index()).toString();
            if (account != QLatin1String("211010001") && account != QLatin1String("211010002"))
                row = r;
        }
        QVERIFY(row >= 0);
        ds->setRecNo(row);
        const QString supplier = ds->fieldByName(QStringLiteral("NRINSJURFORN"))->asString();
        const QString name = ds->fieldByName(QStringLiteral("NMRAZSOCFORN"))->asString();
        const QString initial = ds->fieldByName(QStringLiteral("CDCONTCTBL"))->asString();

        ed->sbtAlterar->click();
        QVERIFY(typeIntoCell(grid, kit::IndiceCol(grid, QStringLiteral("CDCONTCTBL")), QStringLiteral("211010001")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ed->sbtConfirmar->click();
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(fx->stored(QStringLiteral("SELECT CDCONTCTBL FROM FORNECEDOR WHERE NRINSJURFORN = ?"), {supplier}).toString(),
                 QStringLiteral("211010001"));

        RawClient ana;
        QVERIFY(ana.connectTo(fx->server.host(), fx->server.port()));
        QVERIFY(RawClient::ok(ana.hello(QStringLiteral("ana"), kPassword)));
        const proto::DataPacket p = proto::packetFromCbor(ana.call(QStringLiteral("GetFornecedor")).value(QStringLiteral("result")));
        int stored = -1;
        for (int r = 0; r < p.rows.size(); ++r)
            if (p.rows.at(r).at(p.indexOf(QStringLiteral("NRINSJURFORN"))).toString() == supplier)
                stored = r;
        QVERIFY(stored >= 0);
        proto::Row now = p.rows.at(stored);
        now[p.indexOf(QStringLiteral("CDCONTCTBL"))] = QStringLiteral("211010002");
        const QCborMap saved = ana.call(QStringLiteral("SetFornecedor"),
                                        QCborArray({proto::deltaToCbor({p.fields, {{proto::RowStatus::Modified, p.rows.at(stored), now}}})}));
        QVERIFY2(RawClient::ok(saved), qPrintable(RawClient::error(saved)));

        const QVariant anaStamp = fx->stored(QStringLiteral("SELECT DTHORA FROM CTBAUDITORIA WHERE CDOPERADOR = 'ana'"));
        const QVariant adminStamp = fx->stored(
            QStringLiteral("SELECT MAX(DTHORA) FROM CTBAUDITORIA WHERE CDOPERADOR = 'admin' AND NMTABELA = 'FORNECEDOR'"));
        grid->setFocus();
        const std::optional<Shown> shown = openedBy([&] { QTest::keyClick(grid, Qt::Key_H, Qt::ControlModifier); });
        QVERIFY2(shown, "Ctrl+H opened no history");
        QCOMPARE(fx->dialogs->messages(), QStringList());
        QCOMPARE(shown->title, QStringLiteral("Histórico de Alterações"));
        QCOMPARE(shown->record, QStringLiteral("Fornecedor: ") + name);
        QCOMPARE(shown->headers, (QStringList{"Data/Hora", "Operador", "Operação", "Campo", "Valor Anterior", "Valor Novo"}));
        QCOMPARE(shown->rows.size(), 2);
        QCOMPARE(shown->rows.at(0), (QStringList{localStamp(anaStamp), "ana", "Alteração", "Conta Contábil", "2.1.1.01.0001",
                                                 "2.1.1.01.0002"}));
        QCOMPARE(shown->rows.at(1), (QStringList{localStamp(adminStamp), "admin", "Alteração", "Conta Contábil",
                                                 kit::DBPictObj(2)->format(initial), "2.1.1.01.0001"}));
    }

    // Given the global record, whose confirm fills its empty accounts and
    // dates in their stored form, when it is confirmed without a change, then
    // nothing is saved: no audit row, the stored row as it was, and the
    // history shows what it showed before.
    void confirmWithoutChangeWritesNothing()
    {
        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Padrão")));
        const QString audits = QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA WHERE NMTABELA = 'PARAMCTBL'");
        const QString row = QStringLiteral("SELECT CDCONTFORN || '|' || COALESCE(CDCONTDITSA, '<null>') || '|'"
                                           " || COALESCE(CAST(DTINTCTBFAI AS TEXT), '<null>') || '|'"
                                           " || COALESCE(CAST(DTINTCTBACA AS TEXT), '<null>') || '|'"
                                           " || COALESCE(CDREFLOTECTBL, '<null>') FROM PARAMCTBL");
        const QVariant auditsBefore = fx->stored(audits), rowBefore = fx->stored(row);
        QVERIFY(rowBefore.isValid());
        const std::optional<Shown> historyBefore = openedBy([&] { ed->mnuHistorico->trigger(); });
        QVERIFY(historyBefore);

        for (int round = 0; round < 2; ++round) { // a second time too, once the first has been confirmed
            ed->sbtAlterar->click();
            QVERIFY(ed->cdsParamCtbl->editing());
            ed->sbtConfirmar->click();
            QVERIFY(!ed->cdsParamCtbl->editing());
            QCOMPARE(fx->dialogs->messages(), QStringList());
            QCOMPARE(ed->cdsParamCtbl->changeCount(), 0);
            QCOMPARE(fx->stored(audits), auditsBefore);
            QCOMPARE(fx->stored(row), rowBefore);
        }
        const std::optional<Shown> historyAfter = openedBy([&] { ed->mnuHistorico->trigger(); });
        QVERIFY(historyAfter);
        QCOMPARE(historyAfter->rows, historyBefore->rows);
    }

    // Every field a save can change is named in the history by a title a
    // person reads (the page's label or grid title), never by its column name.
    void everyAuditedFieldHasATitle()
    {
        namespace cat = proto::catalogue;
        QStringList untitled;
        for (const cat::DatasetSpec &d : cat::all()) {
            if (d.setMethod.isEmpty())
                continue;
            for (const cat::FieldSpec &f : d.fields)
                if (f.has(cat::Param) && !f.has(cat::Key) && cat::fieldTitle(f) == f.name)
                    untitled << d.name + u'.' + f.name;
        }
        QCOMPARE(untitled, QStringList());
    }

    // The history is offered while the editor shows a page with a record:
    // not on "Abertura" (where Ctrl+H says so) nor without an editor.
    void offeredOnlyWithRecord()
    {
        QVERIFY(ger02900::historicoDisponivel() == false);
        const std::optional<Shown> none = openedBy([&] { ed->mnuHistorico->trigger(); });
        QVERIFY(!none);
        QCOMPARE(fx->dialogs->messages(), QStringList{kNoRecord});

        QVERIFY(EditorFixture::select(ed, QStringLiteral("Documentos Fiscais de Entrada/Fornecedor")));
        QVERIFY(ger02900::historicoDisponivel());
        const std::optional<Shown> shown = openedBy([] { ger02900::CriaHistoricoAlteracoes(); });
        QVERIFY(shown);
        QVERIFY(shown->record.startsWith(QStringLiteral("Fornecedor: ")));

        fx->close();
        QVERIFY(!ger02900::historicoDisponivel());
    }
};

QTEST_MAIN(TestHistorico)
#include "tst_historico.moc"

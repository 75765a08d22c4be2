// Every edit mask of a parameter field is declared once with the field and
// reaches the editor's dataset; a cell typed through it takes only what the
// mask holds. Driven offscreen against a real server and its demo database.

#include "support/editorfixture.h"

#include "kit/newdbgrid.h"
#include "protocol/catalogue.h"

#include <QLineEdit>

namespace {

struct MaskedField {
    const char *node, *grid, *dataset, *field, *mask;
    const char *typed = nullptr; // typed over the cell's value (nullptr: a cell not typed into)
    const char *kept = nullptr;  // what the field holds afterwards
};

const MaskedField kMasked[] = {
    {"Documentos Fiscais de Entrada/Tipo de Operação", "dbgTipoOper", "cdsTipoOper", "CDHISTPADR", "9999;0; ", "ab",
     nullptr},
    {"Documentos Fiscais de Entrada/Tipo de Operação", "dbgTipoOper", "cdsTipoOper", "CDHISTPADR", "9999;0; ", "1x2",
     "12"},
    {"Documentos Fiscais de Entrada/Tipo de Operação", "dbgTipoOper", "cdsTipoOper", "IDDTCONTAB", ">a;0; "},
    {"Retirada de Estoque/Tipo de Retirada", "dbgTipoReti", "cdsTipoReti", "CDHISTPADR", "9999;0; ", "xyz", nullptr},
    {"Retirada de Estoque/Tipo de Retirada", "dbgTipoReti", "cdsTipoReti", "CDHISTPADR", "9999;0; ", "7a", "7"},
    {"Retirada de Estoque/Tipo de Retirada", "dbgTipoReti", "cdsTipoReti", "CDTIPORETI", "99;0; "},
    {"Lançamento Contas a Pagar/Tipo de Ajuste de Conta a Pagar", "dbgTpAjustContPag", "cdsTpAjustContPag",
     "CDAJUCTPAG", "9999;0; "},
    {"Lançamento em Conta Corrente/Tipo de Crédito Bancário", "dbgTpCredBanc", "cdsTpCredBanc", "CDTPCREDBANC",
     "9999;0; "},
    {"Lançamento em Conta Corrente/Tipo de Débito Bancário", "dbgTpDebBanc", "cdsTpDebBanc", "CDTPDEBIBANC",
     "9999;0; "},
};

} // namespace

class TestFieldMasks : public QObject {
    Q_OBJECT
    std::unique_ptr<EditorFixture> fx;
    TfrmParamContabil *ed = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        fx = std::make_unique<EditorFixture>();
        QVERIFY2(fx->isReady(), qPrintable(fx->errorString()));
        ed = fx->openActive();
        QVERIFY(ed);
    }
    void cleanupTestCase() { fx.reset(); }

    void maskReachesTheField_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kMasked)); ++i)
            QTest::addRow("%s.%s %s", kMasked[i].dataset, kMasked[i].field, kMasked[i].typed ? kMasked[i].typed : "")
                << i;
    }
    // The field carries the mask its catalogue row declares; typing into its
    // cell keeps only what the mask holds, and letters never blank the value.
    void maskReachesTheField()
    {
        QFETCH(int, row);
        const MaskedField &m = kMasked[row];
        const QString field = QLatin1String(m.field);
        const proto::catalogue::DatasetSpec *def = proto::catalogue::find(QLatin1String(m.dataset));
        QVERIFY(def && def->field(field));
        QCOMPARE(def->field(field)->editMask, QLatin1String(m.mask));
        QVERIFY(EditorFixture::select(ed, QString::fromUtf8(m.node)));
        auto *grid = ed->findChild<kit::TNewDBGrid *>(QLatin1String(m.grid));
        kit::ClientDataSet *ds = ed->cds(QLatin1String(m.dataset));
        QVERIFY(grid && ds);
        grid->setFocus();
        QApplication::processEvents();
        QVERIFY(ds->active() && !ds->isEmpty());
        QCOMPARE(ds->fieldByName(field)->editMask(), QLatin1String(m.mask));
        if (!m.typed)
            return;
        const QString before = ds->fieldByName(field)->asString();
        fx->dialogs->clear();
        // Typed over the selected value, as after F2.
        grid->setSelectedIndex(kit::IndiceCol(grid, field));
        QTest::keyClick(grid, Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QLatin1String(m.typed));
        QCOMPARE(ds->fieldByName(field)->asString(), m.kept ? QLatin1String(m.kept) : before);
        QCOMPARE(fx->dialogs->messages(), QStringList());
        grid->commitEditor();
        if (ds->editing())
            ds->cancel();
    }
};

QTEST_MAIN(TestFieldMasks)
#include "tst_fieldmasks.moc"

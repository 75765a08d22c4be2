// Display texts of rows other than the current one: a field's OnGetText sees
// the row being shown (its other fields included) and the cursor stays put.

#include "kit/consiste.h"
#include "kit/datasetmodel.h"
#include "kit/masks.h"

#include <QTest>

// Checks that the text shown for any row is built from that row's own fields, wherever the cursor
// stands. Before each case, init rebuilds a three-row dataset whose NUMERO text also depends on
// TIPO and the calculated DOBRO. The cases then ask for texts by row number, through the dataset
// and through the grid model, and check that the cursor and edit state are unchanged.
class TestRowText : public QObject {
    Q_OBJECT
    kit::ClientDataSet ds;
    kit::Field *number = nullptr;
    kit::Field *type = nullptr;
    kit::Field *twice = nullptr;

private Q_SLOTS:
    void init()
    {
        ds.close();
        ds.clearFields();
        number = ds.addField({QStringLiteral("NUMERO"), proto::FieldType::String, 20});
        type = ds.addField({QStringLiteral("TIPO"), proto::FieldType::String, 1});
        twice = ds.addCalculatedField({QStringLiteral("DOBRO"), proto::FieldType::String, 40});
        ds.onCalcFields = [this](kit::ClientDataSet &) { twice->setAsString(number->asString() + number->asString()); };
        proto::DataPacket p;
        p.fields = ds.fieldDescs();
        // Rows carry NUMERO and TIPO only; DOBRO comes from onCalcFields, so "77" gives "7777".
        p.rows = {{QStringLiteral("11222333000181"), QStringLiteral("J")},
                  {QStringLiteral("12345678909"), QStringLiteral("F")},
                  {QStringLiteral("77"), QStringLiteral("O")}};
        ds.loadPacket(p);
        // Reads type and twice through captured pointers, not through f, so the text is right only
        // if those fields also answer for the row being shown. Row 2 gives "77/7777".
        number->onGetText = [this](const kit::Field &f, bool) {
            return kit::applyMask(f.asString(), kit::PictPess(type->asString())) + QLatin1Char('/') + twice->asString();
        };
    }

    void rows_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("editing");
        QTest::newRow("cursor on first") << 0 << false;
        QTest::newRow("cursor on last") << 2 << false;
        QTest::newRow("editing the middle row") << 1 << true;
    }
    void rows()
    {
        QFETCH(int, current);
        QFETCH(bool, editing);
        ds.setRecNo(current);
        if (editing) {
            ds.edit();
            type->setAsString(QStringLiteral("J")); // the row being edited shows its edit buffer
        }
        // While editing, the middle row's TIPO is J instead of F, so its 11 digits go through the
        // J picture; DOBRO stays the same because NUMERO was not touched.
        const QStringList expected = {
            QStringLiteral("11.222.333/0001-81/1122233300018111222333000181"),
            editing ? kit::applyMask(QStringLiteral("12345678909"), kit::PictPess(QStringLiteral("J"))) +
                          QStringLiteral("/1234567890912345678909")
                    : QStringLiteral("123.456.789-09/1234567890912345678909"),
            QStringLiteral("77/7777"),
        };
        for (int r = 0; r < 3; ++r)
            QCOMPARE(ds.displayTextAt(r, number), expected.at(r));
        QCOMPARE(ds.recNo(), current);
        QCOMPARE(ds.editing(), editing);
        QCOMPARE(number->displayText(), expected.at(current));
        // Row 3 is one past the last row and yields an empty text.
        QCOMPARE(ds.displayTextAt(3, number), QString());

        // The grid's model shows the same on every row.
        kit::DataSource src;
        src.setDataSet(&ds);
        kit::DataSetModel model;
        const QList<kit::GridColumn> columns{kit::GridColumn{QStringLiteral("NUMERO")}};
        model.setColumns(&columns);
        model.setDataSource(&src);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(model.cellText(r, 0), expected.at(r));
        // Drops the unposted J.
        if (editing)
            ds.cancel();
    }

    // A failing handler shows nothing instead of escaping into a paint.
    void failingHandler()
    {
        number->onGetText = [](const kit::Field &, bool) -> QString { throw kit::Error(QStringLiteral("falhou")); };
        ds.first();
        QCOMPARE(ds.displayTextAt(1, number), QString());
        // The stored value is still readable, and still the first row's, after the handler threw
        // for row 1.
        QCOMPARE(number->asString(), QStringLiteral("11222333000181"));
    }
};

QTEST_MAIN(TestRowText)
#include "tst_rowtext.moc"

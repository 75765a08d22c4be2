// The record search dialog (the dialogs service's Pesquisar) over a list like
// the product search's (code through its picture, name; 100,000 rows by
// default), offscreen: the time of each keystroke typed into its filter, until
// the list is laid out again, side by side with the filter the list used
// before (a QSortFilterProxyModel over the same cells, in a view of the same
// size) in the same run.
//   bench_search [rows] [--ours]      (--ours: the dialog alone, for profiling it)

#include "netshell/testshell.h"
#include "offscreen.h"

#include "kit/dataset.h"
#include "kit/dialogs.h"
#include "kit/masks.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QString kTyped = QStringLiteral("benchmark 12");

proto::DataPacket products(int rows)
{
    using proto::FieldType;
    proto::DataPacket p;
    p.fields = {{QStringLiteral("CDPRODUTO"), FieldType::String, 10}, {QStringLiteral("CDARVPROD"), FieldType::String, 20},
                {QStringLiteral("NMPRODUTO"), FieldType::String, 50}, {QStringLiteral("CDNVPRODUTO"), FieldType::String, 1}};
    p.rows.reserve(rows);
    for (int i = 0; i < rows; ++i)
        p.rows.append({QStringLiteral("9%1").arg(i, 9, 10, QLatin1Char('0')),
                       QStringLiteral("01%1%2").arg(i / 100000 + 1, 3, 10, QLatin1Char('0')).arg(i % 100000, 5, 10, QLatin1Char('0')),
                       QStringLiteral("Produto de benchmark %1").arg(i + 1), QStringLiteral("3")});
    return p;
}

// The product search's dataset: hidden key and level, code through the picture, name.
void fill(kit::ClientDataSet &ds, int rows)
{
    const proto::DataPacket p = products(rows);
    for (const proto::FieldDesc &f : p.fields)
        ds.addField(f);
    ds.fieldByName(QStringLiteral("CDPRODUTO"))->setVisible(false);
    ds.fieldByName(QStringLiteral("CDNVPRODUTO"))->setVisible(false);
    ds.fieldByName(QStringLiteral("CDARVPROD"))->setDisplayLabel(QStringLiteral("Código"));
    ds.fieldByName(QStringLiteral("CDARVPROD"))->setEditMask(kit::DBPict(0));
    ds.fieldByName(QStringLiteral("NMPRODUTO"))->setDisplayLabel(QStringLiteral("Nome"));
    ds.loadPacket(p);
}

// What the list filtered through before: every shown cell of the view's rows,
// behind a QSortFilterProxyModel matching any column.
class ShownCells : public QAbstractTableModel {
public:
    explicit ShownCells(kit::ClientDataSet *ds) : m_ds(ds)
    {
        for (int i = 0; i < ds->fieldCount(); ++i)
            if (ds->field(i)->visible())
                m_fields.append(ds->field(i));
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_ds->recordCount(); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_fields.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        kit::Field *f = m_fields.at(index.column());
        const QString shown = m_ds->displayTextAt(index.row(), f);
        return f->editMask().isEmpty() ? shown : kit::applyMask(shown, f->editMask());
    }

private:
    kit::ClientDataSet *m_ds;
    QList<kit::Field *> m_fields;
};

struct Keystrokes {
    QList<double> ms; // one per key typed, then one for a backspace
    int shown = 0;    // rows listed once the text is typed
    double first() const { return ms.value(0); }
    double narrowing() const
    {
        QList<double> v = ms.mid(1, ms.size() - 2);
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v.at(v.size() / 2);
    }
    double widening() const { return ms.value(ms.size() - 1); }
};

// Types kTyped into filter one key at a time, then one backspace; each key
// timed until the events it caused (the list's layout and paint) are done.
Keystrokes type(QLineEdit *filter, const std::function<int()> &rows)
{
    Keystrokes k;
    QCoreApplication::processEvents();
    const auto timed = [&](const std::function<void()> &key) {
        QElapsedTimer t;
        t.start();
        key();
        QCoreApplication::processEvents();
        k.ms << t.nsecsElapsed() / 1e6;
    };
    for (const QChar c : kTyped)
        timed([&] { QTest::keyClicks(filter, QString(c)); });
    k.shown = rows();
    timed([&] { QTest::keyClick(filter, Qt::Key_Backspace); });
    return k;
}

} // namespace

int main(int argc, char **argv)
{
    benchOffscreen();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool oursOnly = args.contains(QLatin1String("--ours"));
    const int rows = !args.isEmpty() && args.first() != QLatin1String("--ours") ? args.first().toInt() : 100000;
    TestShell shell;
    kit::ClientDataSet ds;
    fill(ds, rows);
    kit::DataSource src;
    src.setDataSet(&ds);

    // Ours: the real dialog. Its opening is timed too: it keeps the list's texts.
    Keystrokes ours;
    double openMs = 0;
    QElapsedTimer opening;
    QTimer::singleShot(0, [&] {
        openMs = opening.nsecsElapsed() / 1e6;
        QWidget *dialog = QApplication::activeModalWidget();
        auto *filter = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("edtFiltro")) : nullptr;
        auto *grid = dialog ? dialog->findChild<QTableView *>(QStringLiteral("grdPesquisa")) : nullptr;
        if (!filter || !grid) {
            std::fprintf(stderr, "bench_search: a pesquisa não abriu\n");
            std::exit(1);
        }
        ours = type(filter, [grid] { return grid->model()->rowCount(); });
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    kit::QtDialogs qt;
    opening.start();
    qt.pesquisar(&src, QStringLiteral("Produto|Não há produto cadastrado."));

    // The filter of before, in a view of the same size.
    Keystrokes before;
    double beforeOpenMs = 0;
    if (oursOnly) {
        std::printf("abrir %.1f ms; teclas %.1f ms, %.1f ms, %.1f ms\n", openMs, ours.first(), ours.narrowing(), ours.widening());
        return 0;
    }
    {
        ShownCells cells(&ds);
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&cells);
        proxy.setFilterKeyColumn(-1);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        QElapsedTimer t;
        t.start();
        QWidget window;
        auto *filter = new QLineEdit(&window);
        auto *view = new QTableView(&window);
        view->setModel(&proxy);
        view->setGeometry(0, 30, 540, 320);
        QObject::connect(filter, &QLineEdit::textChanged, &proxy, [&](const QString &t) {
            proxy.setFilterFixedString(t);
            view->setCurrentIndex(proxy.index(0, 0));
        });
        window.resize(560, 400);
        window.show();
        filter->setFocus();
        QCoreApplication::processEvents();
        beforeOpenMs = t.nsecsElapsed() / 1e6;
        before = type(filter, [&] { return proxy.rowCount(); });
    }

    std::printf("pesquisa (Pesquisar), %d linhas, \"%s\" digitado uma tecla por vez (%d linhas ao fim):"
                " primeira tecla %.1f ms, seguintes (mediana) %.1f ms, apagar uma %.1f ms; o filtro de antes"
                " (QSortFilterProxyModel): %.1f / %.1f / %.1f ms; razão %.2f / %.2f / %.2f (meta ≤ 30 ms por tecla)\n",
                rows, qPrintable(kTyped), ours.shown, ours.first(), ours.narrowing(), ours.widening(), before.first(),
                before.narrowing(), before.widening(), ours.first() / before.first(), ours.narrowing() / before.narrowing(),
                ours.widening() / before.widening());
    std::printf("pesquisa (Pesquisar), %d linhas, abrir até a lista aparecer: %.1f ms; o de antes: %.1f ms (sem meta)\n", rows,
                openMs, beforeOpenMs);
    if (ours.shown != before.shown)
        std::printf("AVISO: a pesquisa listou %d linhas, o filtro de antes %d\n", ours.shown, before.shown);
    return 0;
}

#include "gridmenu.h"

#include "consiste.h"
#include "dataset.h"
#include "dialogs.h"
#include "errors.h"
#include "newdbgrid.h"
#include "savefile.h"

#include "protocol/csv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

namespace kit {

namespace {

// How a person names the grid: its accessible name (the page's caption).
QString gridCaption(const TNewDBGrid &grid)
{
    const QString name = grid.accessibleName().trimmed();
    return name.isEmpty() ? QStringLiteral("Registros") : name;
}

QAction *addCommand(QMenu *menu, const char *name, const QString &text, std::function<void()> run)
{
    QAction *a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    QObject::connect(a, &QAction::triggered, menu, [run = std::move(run)] { guard(run); });
    return a;
}

// The form's navigation entries (its pmnNavegar), nearest first.
QList<QAction *> formNavigation(const TNewDBGrid &grid)
{
    for (QWidget *w = grid.parentWidget(); w; w = w->parentWidget())
        if (auto *nav = w->findChild<QMenu *>(QStringLiteral("pmnNavegar"), Qt::FindDirectChildrenOnly))
            return nav->actions();
    return {};
}

struct NavStep {
    const char *name, *text;
    void (ClientDataSet::*move)();
};
const NavStep kSteps[] = {
    {"mnuGridPrimeiro", "Primeiro", &ClientDataSet::first},
    {"mnuGridAnterior", "Anterior", &ClientDataSet::prior},
    {"mnuGridProximo", "Próximo", &ClientDataSet::next},
    {"mnuGridUltimo", "Último", &ClientDataSet::last},
};

QString escaped(const QString &s) { return s.toHtmlEscaped(); }

} // namespace

QStringList gridTitles(const TNewDBGrid &grid)
{
    QStringList out;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        if (!grid.isColumnHidden(c))
            out << grid.model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

QList<QStringList> gridRows(const TNewDBGrid &grid)
{
    QList<QStringList> out;
    const QAbstractItemModel *m = grid.model();
    out.reserve(m->rowCount());
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            if (!grid.isColumnHidden(c))
                cells << m->index(r, c).data().toString();
        out << cells;
    }
    return out;
}

QString gridPrintHtml(const TNewDBGrid &grid)
{
    QString html = QStringLiteral("<h3>%1</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>")
                       .arg(escaped(gridCaption(grid)));
    for (const QString &t : gridTitles(grid))
        html += QStringLiteral("<th align=\"left\">%1</th>").arg(escaped(t));
    html += QStringLiteral("</tr>");
    for (const QStringList &row : gridRows(grid)) {
        html += QStringLiteral("<tr>");
        for (const QString &c : row)
            html += QStringLiteral("<td>%1</td>").arg(escaped(c));
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

void copyAllRows(const TNewDBGrid &grid)
{
    const auto line = [](QStringList cells) {
        for (QString &c : cells)
            c.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return cells.join(QLatin1Char('\t'));
    };
    QStringList lines{line(gridTitles(grid))};
    for (const QStringList &row : gridRows(grid))
        lines << line(row);
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void exportGridCsv(const TNewDBGrid &grid)
{
    const QString path = dialogs().saveFileName(QStringLiteral("Exportar CSV"), gridCaption(grid) + QStringLiteral(".csv"),
                                                QStringLiteral("Arquivos CSV (*.csv)"));
    if (path.isEmpty())
        return;
    const QList<QStringList> rows = gridRows(grid);
    const QByteArray bytes = proto::csv::bytes(gridTitles(grid), rows);
    const QString refused = saveWholeFile(path, bytes);
    if (!refused.isEmpty())
        MensErro(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(path, refused));
    dialogs().message(QStringLiteral("%1 registro(s) exportado(s) para %2.").arg(rows.size()).arg(path),
                      MsgType::Information, mbOK);
}

void printGrid(TNewDBGrid &grid)
{
    QTextDocument doc;
    doc.setDefaultFont(grid.font());
    doc.setHtml(gridPrintHtml(grid));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(gridCaption(grid));
    printer.setPageOrientation(gridTitles(grid).size() > 4 ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintPreviewDialog preview(&printer, grid.window());
    preview.setObjectName(QStringLiteral("dlgImprimir"));
    preview.setWindowTitle(QStringLiteral("Imprimir: ") + gridCaption(grid));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&doc](QPrinter *p) { doc.print(p); });
    preview.exec();
}

QMenu *gridMenu(TNewDBGrid &grid)
{
    auto *menu = new QMenu(&grid);
    menu->setObjectName(QStringLiteral("pmnGrade"));
    menu->setAccessibleName(gridCaption(grid));
    const QList<QAction *> nav = formNavigation(grid);
    if (!nav.isEmpty()) {
        menu->addActions(nav);
    } else {
        for (const NavStep &s : kSteps)
            addCommand(menu, s.name, QString::fromUtf8(s.text), [&grid, move = s.move] {
                if (ClientDataSet *ds = grid.dataModel()->active() ? grid.dataModel()->dataSet() : nullptr)
                    (ds->*move)();
            });
    }
    menu->addSeparator();
    QAction *copy = addCommand(menu, "mnuGridCopiar", QStringLiteral("Copiar"),
                               [&grid] { QGuiApplication::clipboard()->setText(grid.selectedRowsText()); });
    copy->setShortcut(QKeySequence::Copy); // shown beside it: the grid's Ctrl+C does the same
    copy->setShortcutContext(Qt::WidgetShortcut);
    addCommand(menu, "mnuGridCopiarTudo", QStringLiteral("Copiar tudo"), [&grid] { copyAllRows(grid); });
    addCommand(menu, "mnuGridExportar", QStringLiteral("Exportar CSV..."), [&grid] { exportGridCsv(grid); });
    addCommand(menu, "mnuGridImprimir", QStringLiteral("Imprimir..."), [&grid] { printGrid(grid); });
    const bool rows = grid.model()->rowCount() > 0;
    for (QAction *a : menu->actions())
        if (a->objectName().startsWith(QLatin1String("mnuGrid")) && !a->objectName().contains(QLatin1String("Primeiro"))
            && !a->objectName().contains(QLatin1String("Anterior")) && !a->objectName().contains(QLatin1String("Proximo"))
            && !a->objectName().contains(QLatin1String("Ultimo")))
            a->setEnabled(rows);
    return menu;
}

void installGridMenu(TNewDBGrid &grid)
{
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&grid, &QWidget::customContextMenuRequested, &grid, [g = &grid](const QPoint &at) {
        QMenu *menu = gridMenu(*g);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(g->viewport()->mapToGlobal(at));
    });
}

} // namespace kit

#include "gridpaste.h"

#include "dataset.h"
#include "dbcontrols.h"
#include "dialogs.h"
#include "errors.h"
#include "masks.h"
#include "newdbgrid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <optional>

namespace kit {

namespace {

// Takes the messages a column exit shows while a block is pasted: the reason
// of a refused cell. Questions are answered No (the cell keeps its value);
// everything else goes to the service in use.
class CollectingDialogs : public Dialogs {
public:
    CollectingDialogs() : m_previous(dialogs()) { setDialogs(this); }
    ~CollectingDialogs() override { setDialogs(&m_previous); }
    CollectingDialogs(const CollectingDialogs &) = delete;
    CollectingDialogs &operator=(const CollectingDialogs &) = delete;

    QString take() { return std::exchange(m_last, QString()); }

    int message(const QString &text, MsgType, int buttons, int) override
    {
        m_last = text;
        return (buttons & mbNo) ? mbNo : (buttons & mbCancel) ? mbCancel : mbOK;
    }
    bool pesquisar(DataSource *, const QString &) override { return false; }
    bool pesquisaLista(DataSource *, const QString &, const QString &, QStringList *) override { return false; }
    bool procura(ClientDataSet *) override { return false; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    void showWait(int kind, const QString &text) override { m_previous.showWait(kind, text); }
    void hideWait() override { m_previous.hideWait(); }
    void showCancellableWait(const QString &text, std::function<void()> cancel) override
    {
        m_previous.showCancellableWait(text, std::move(cancel));
    }
    void hideCancellableWait() override { m_previous.hideCancellableWait(); }

private:
    Dialogs &m_previous;
    QString m_last;
};

QString significant(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c.isLetterOrNumber())
            out += c.toUpper();
    return out;
}

// The value a person typing text into the field's editor would store, or
// the reason it cannot be stored. A text the editor would cut (longer than
// the field or its mask) is refused rather than stored cut short.
std::optional<QString> typedValue(const Field &f, const QString &text, QString *reason)
{
    const QString mask = f.editMask();
    QLineEdit edit;
    prepareFieldEditor(&edit, &f, mask);
    edit.setText(text);
    const std::optional<QString> value = editedFieldText(&edit, &f, mask);
    const bool cut = mask.isEmpty() ? text.size() > edit.maxLength() : significant(text) != significant(value.value_or(QString()));
    if (!value || cut) {
        *reason = cut ? QStringLiteral("valor maior que o campo") : QStringLiteral("valor incompleto ou inválido");
        return std::nullopt;
    }
    return value;
}

QString same(QString s) { return s.trimmed(); }

struct Refused {
    int row;
    QString column, value, reason;
};

} // namespace

bool pasteIntoGrid(TNewDBGrid &grid, const QString &text)
{
    DataSetModel *model = grid.dataModel();
    ClientDataSet *ds = model->active() ? model->dataSet() : nullptr;
    // A grid that takes typing takes a paste; one that does not lets the key go.
    if (!ds || grid.editTriggers() == QAbstractItemView::NoEditTriggers || !grid.currentIndex().isValid() || ds->isEmpty())
        return false;
    QList<int> shown;
    for (int c = 0; c < grid.columnCount(); ++c)
        if (!grid.isColumnHidden(c))
            shown << c;
    const int firstRow = grid.currentIndex().row();
    const qsizetype firstCol = shown.indexOf(grid.currentIndex().column());
    if (firstCol < 0)
        return false;

    QStringList lines = QString(text).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<QStringList> block;
    for (const QString &l : std::as_const(lines))
        block << l.split(QLatin1Char('\t'));
    if (block.isEmpty())
        return true;
    const auto title = [&](qsizetype j) {
        return grid.model()->headerData(shown.value(firstCol + j), Qt::Horizontal).toString();
    };
    bool titles = true;
    for (qsizetype j = 0; j < block.first().size() && titles; ++j)
        titles = same(block.first().at(j)) == same(title(j));
    if (titles)
        block.removeFirst();
    if (block.isEmpty())
        return true;
    qsizetype width = 0;
    for (const QStringList &cells : std::as_const(block))
        width = std::max(width, cells.size());
    if (firstCol + width > shown.size())
        throw Error(QStringLiteral("O bloco colado tem %1 coluna(s), mas a grade só tem %2 a partir da coluna atual;"
                                   " nada foi colado.").arg(width).arg(shown.size() - firstCol));
    if (firstRow + block.size() > ds->recordCount())
        throw Error(QStringLiteral("O bloco colado tem %1 linha(s), mas a grade só tem %2 a partir da linha atual;"
                                   " nada foi colado.").arg(block.size()).arg(ds->recordCount() - firstRow));
    const auto readOnly = [&](int c) {
        const Field *f = model->fieldAt(c);
        return grid.column(c).readOnly || !f || f->readOnly();
    };
    for (qsizetype i = 0; i < block.size(); ++i)
        for (qsizetype j = 0; j < block.at(i).size(); ++j) {
            const int c = shown.at(firstCol + j);
            const QString there = model->index(firstRow + int(i), c).data().toString();
            if (readOnly(c) && same(block.at(i).at(j)) != same(there))
                throw Error(QStringLiteral("Colagem recusada: na linha %1, a coluna \"%2\" traz \"%3\", mas a grade mostra"
                                           " \"%4\". Confira se o bloco foi colado na linha certa; nada foi colado.")
                                .arg(firstRow + i + 1).arg(title(j), same(block.at(i).at(j)), same(there)));
        }

    QList<Refused> refused;
    {
        CollectingDialogs collect;
        for (qsizetype i = 0; i < block.size(); ++i) {
            const int row = firstRow + int(i);
            try {
                if (ds->recNo() != row)
                    ds->setRecNo(row);
                if (!ds->editing())
                    ds->edit();
            } catch (const Error &e) {
                refused << Refused{row + 1, {}, {}, e.text()};
                break;
            } catch (const Abort &) {
                refused << Refused{row + 1, {}, {}, collect.take()};
                break;
            }
            if (ds->recNo() != row) // a refused post keeps the row left
                break;
            for (qsizetype j = 0; j < block.at(i).size(); ++j) {
                const int c = shown.at(firstCol + j);
                if (readOnly(c))
                    continue;
                Field *f = model->fieldAt(c);
                const QString value = block.at(i).at(j).trimmed();
                const QVariant before = f->value();
                grid.setSelectedIndex(c);
                collect.take();
                QString reason;
                try {
                    std::optional<QString> typed = value;
                    if (grid.column(c).pickList.isEmpty())
                        typed = typedValue(*f, value, &reason);
                    if (typed) {
                        model->storeText(c, *typed);
                        if (grid.onColExit)
                            grid.onColExit();
                    }
                } catch (const Error &e) {
                    reason = e.text();
                } catch (const Abort &) {
                    reason = collect.take();
                    if (reason.isEmpty())
                        reason = QStringLiteral("valor recusado");
                }
                if (!reason.isNull()) {
                    f->setValue(before);
                    refused << Refused{row + 1, title(j), value, reason};
                }
            }
        }
    }
    if (!refused.isEmpty()) {
        QStringList lines;
        for (const Refused &r : std::as_const(refused))
            lines << (r.column.isEmpty() ? QStringLiteral("Linha %1: %2").arg(r.row).arg(r.reason)
                                         : QStringLiteral("Linha %1, %2, \"%3\": %4").arg(r.row).arg(r.column, r.value, r.reason));
        dialogs().message(QStringLiteral("Não foi possível colar %1 célula(s); elas ficaram como estavam:\n%2")
                              .arg(refused.size()).arg(lines.join(QLatin1Char('\n'))),
                          MsgType::Warning, mbOK);
    }
    return true;
}

bool pasteClipboardIntoGrid(TNewDBGrid &grid)
{
    // A refused block is shown by the guard; the key was this one's all the same.
    bool handled = true;
    guard([&] { handled = pasteIntoGrid(grid, QGuiApplication::clipboard()->text()); });
    return handled;
}

} // namespace kit

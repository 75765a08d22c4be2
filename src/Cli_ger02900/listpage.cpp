#include "listpage.h"

#include "data/lookups.h"
#include "kit/adoibquery.h"
#include "kit/consiste.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/masks.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace ger02900 {

using T = ColumnType;

ListPage::ListPage(EditorContext &editor, const ListPageDef &d) : EditorPage(editor, d.caption), def(d) {}

void ListPage::build(QWidget *page)
{
    m_ds = ed.cds(def.dataset);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    QWidget *sheet = page;
    if (!def.tabControl.isEmpty()) {
        auto *tabs = new kit::TPageControl(page);
        tabs->setObjectName(def.tabControl);
        tabs->setAccessibleName(caption());
        outer->addWidget(tabs);
        sheet = tabs->addSheet(def.tab, def.tabCaption);
    }
    // A widget can carry just one layout. Without a tab control the sheet is the page itself, so
    // its existing layout is reused and takes the margins set below.
    auto *inner = sheet == page ? outer : new QVBoxLayout(sheet);
    inner->setContentsMargins(2, 2, 2, 2);

    m_grid = new kit::TNewDBGrid(sheet);
    m_grid->setObjectName(def.grid);
    m_grid->setAccessibleName(caption());
    // Info-tip background, as the other parameter lists.
    QPalette pal = m_grid->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::Text, pal.color(QPalette::ToolTipText));
    m_grid->setPalette(pal);
    m_grid->setShowGrid(true);
    m_grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Keeps the columns on screen in the order of the definition.
    m_grid->horizontalHeader()->setSectionsMovable(false);
    inner->addWidget(m_grid);

    m_grid->setDataSource(ed.dts(def.dataset));
    for (const ListColumn &c : def.columns) {
        kit::GridColumn &col = m_grid->addColumn(c.field, c.title.isEmpty() ? gridTitle(ed.dts(def.dataset), c.field) : c.title, c.width);
        col.readOnly = c.readOnly;
        col.button = c.button;
        // The user picks from message texts while the field stores "N" or "S"; the handlers set in
        // wire() translate between the two with the same messages.
        if (c.type == T::Flag)
            col.pickList = {ed.messages().Msg(QStringLiteral("N")), ed.messages().Msg(QStringLiteral("S"))};
    }
    // Comes after the loop, once the read-only, button and pick list settings of every column are
    // in place.
    m_grid->applyColumns();
}

PageRules ListPage::rules() const
{
    return {
        .entry = {.load = Load{def.dataset},
                  .caption = Caption{def.dataset, def.captionField},
                  .navigator = def.dataset,
                  .navigatorNeedsRows = def.navigatorNeedsRows},
        .tabControl = def.tabControl,
        .tabs = {{
            .alter = AlterRule{.dataset = def.dataset, .focus = def.grid, .column = def.alterColumn},
            .confirm = {{.dataset = def.dataset, .stage = def.stage}},
            .cancel = {{.dataset = def.dataset, .stage = def.stage}},
            .reload = {{.load = {def.dataset}}},
            .search = def.dataset,
            .searchWhen = def.searchable ? always() : never(),
        }},
        .datasets = {def.dataset},
    };
}

void ListPage::wire()
{
    m_grid->onColExit = [this] { colExit(); };
    m_grid->onEditButtonClick = [this] { columnSearch(); };
    m_grid->onDblClick = [this] { columnSearch(); };
    m_grid->onKeyDown = [this](int &key, Qt::KeyboardModifiers mods) { keyDown(key, mods); };
    m_ds->beforePost = [this](kit::ClientDataSet &) { beforePost(); };
    for (const ListColumn &c : def.columns) {
        if (c.type != T::Flag)
            continue;
        kit::Field *flag = m_ds->fieldByName(c.field);
        // Any value other than "S" or "N", an empty one included, is shown as blank.
        flag->onGetText = [this](const kit::Field &f, bool) {
            const QString v = f.asString();
            return v == QLatin1String("S") || v == QLatin1String("N") ? ed.messages().Msg(v) : QString();
        };
        flag->onSetText = [this](kit::Field &f, const QString &text) {
            // The message text chosen is turned back into its letter. A text that matches neither
            // message leaves the field as it was.
            for (const char *letter : {"S", "N"})
                if (text == ed.messages().Msg(QLatin1String(letter)))
                    f.setAsString(QLatin1String(letter));
        };
    }
    if (!def.registration.isEmpty())
        m_ds->fieldByName(def.registration)->onGetText = [this](const kit::Field &f, bool) {
            return registrationText(f);
        };
}

void ListPage::stateChanged(kit::ClientDataSet &) { stateChange(); }

// Gives the definition of the column under the cursor only if it holds an account or history code;
// nullptr for other columns or when no field is selected. Callers rely on this and treat whatever
// is not an account as a history.
const ListColumn *ListPage::selectedColumn() const
{
    const kit::Field *f = m_grid->selectedField();
    if (!f)
        return nullptr;
    for (const ListColumn &c : def.columns)
        if (c.field == f->fieldName() && (c.type == T::Account || c.type == T::History))
            return &c;
    return nullptr;
}

// The cell as typed when it is the one under the cursor, else the stored value.
QString ListPage::cellText(const ListColumn &column) const
{
    const kit::Field *selected = m_grid->selectedField();
    return selected && selected->fieldName() == column.field ? m_grid->GridText()
                                                             : m_ds->fieldByName(column.field)->text();
}

void ListPage::Vd_GridConta(const ListColumn &column)
{
    const std::optional<data::Account> found = ed.sharedLookups().requireAccount(cellText(column), {m_grid, column.field});
    m_ds->fieldByName(column.nameField)->setAsString(found ? found->name : QString());
}

void ListPage::Vd_GridHist(const ListColumn &column)
{
    const std::optional<data::History> found = ed.sharedLookups().requireHistory(cellText(column), {m_grid, column.field});
    if (found) {
        kit::Field *stored = m_ds->fieldByName(column.field);
        if (stored->asString() != found->code)
            stored->setAsString(found->code);
    }
    m_ds->fieldByName(column.nameField)->setAsString(found ? found->description : QString());
}

void ListPage::colExit()
{
    // The checks write to the row, which needs it in edit state; moving through the columns while
    // browsing therefore checks nothing.
    if (!m_ds->editing())
        return;
    if (const ListColumn *c = selectedColumn())
        c->type == T::Account ? Vd_GridConta(*c) : Vd_GridHist(*c);
}

// The column under the cursor, then every other account and history the row
// changed since it was read: a code refused when its column was left must not
// be stored because the cursor went elsewhere afterwards.
void ListPage::beforePost()
{
    const ListColumn *selected = selectedColumn();
    if (selected)
        selected->type == T::Account ? Vd_GridConta(*selected) : Vd_GridHist(*selected);
    for (const ListColumn &c : def.columns) {
        if (&c == selected || (c.type != T::Account && c.type != T::History))
            continue;
        const kit::Field *f = m_ds->fieldByName(c.field);
        if (f->asString() != f->oldValue().toString())
            c.type == T::Account ? Vd_GridConta(c) : Vd_GridHist(c);
    }
    if (def.nullsToEmpty)
        ed.IsNull(m_ds);
}

void ListPage::columnSearch()
{
    const ListColumn *c = selectedColumn();
    if (!c || m_ds->isEmpty())
        return;
    if (m_ds->state() == kit::DataSetState::Browse)
        m_ds->edit();
    data::SharedLookups &lk = ed.sharedLookups();
    std::optional<std::pair<QString, QString>> chosen;
    if (c->type == T::Account) {
        if (const std::optional<data::Account> a = lk.pesquisarConta(ed.messages()))
            chosen.emplace(a->code, a->name);
    } else if (const std::optional<data::History> h = lk.pesquisarHistorico(ed.messages())) {
        chosen.emplace(h->code, h->description);
    }
    if (!chosen)
        return;
    // The code first: on the branch list its change empties the name.
    m_ds->fieldByName(c->field)->setAsString(chosen->first);
    m_ds->fieldByName(c->nameField)->setAsString(chosen->second);
}

void ListPage::keyDown(int &key, Qt::KeyboardModifiers mods)
{
    // The key is passed by reference, and zero stops the grid from acting on it. Delete without
    // Ctrl goes through and still works inside a cell.
    if (key == Qt::Key_Delete && (mods & Qt::ControlModifier))
        key = 0;
}

void ListPage::stateChange()
{
    QStringList buttons;
    for (const ListColumn &c : def.columns)
        if (c.type == T::Account || c.type == T::History)
            buttons << c.field;
    showColumnButtons(m_grid, buttons, m_ds->editing());
}

QString ListPage::registrationText(const kit::Field &f) const
{
    // The person type is read from the same row as the number, since the mask depends on it and
    // may differ from one row to the next.
    const QString type = f.dataSet()->fieldByName(def.personType)->asString();
    return kit::applyMask(f.asString(), kit::PictPess(type));
}

PageFactory listPage(const ListPageDef &def)
{
    return [&def](EditorContext &editor, const QString &caption) -> EditorPage * {
        if (caption != def.caption)
            qFatal("Página %s registrada com a definição da página %s", qPrintable(caption), qPrintable(def.caption));
        return new ListPage(editor, def);
    };
}

} // namespace ger02900

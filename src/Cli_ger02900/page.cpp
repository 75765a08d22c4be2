#include "page.h"

#include "data/lookups.h"
#include "kit/consiste.h"
#include "kit/messages.h"
#include "kit/newdbgrid.h"
#include "kit/dataset.h"
#include "kit/dbcontrols.h"
#include "kit/errors.h"
#include "protocol/catalogue.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ger02900 {

// The editor becomes the QObject parent and so deletes the page with itself. The cast goes through
// dynamic_cast because EditorContext is taken by its own type; a context that is no QObject gives
// a null parent, and the page then has no owner.
EditorPage::EditorPage(EditorContext &editor, QString caption)
    : QObject(dynamic_cast<QObject *>(&editor)), ed(editor), m_caption(std::move(caption))
{
}

EditorPage::~EditorPage() = default;

bool hasRows(const kit::ClientDataSet *ds) { return ds && ds->active() && !ds->isEmpty(); }

QWidget *EditorPage::findControl(const QString &name) const
{
    if (name.isEmpty() || !m_widget)
        return nullptr;
    return m_widget->objectName() == name ? m_widget : m_widget->findChild<QWidget *>(name);
}

bool EditorPage::editingAny() const
{
    for (const QString &d : m_rules.datasets)
        if (kit::ClientDataSet *ds = ed.cds(d); ds && ds->editing())
            return true;
    return false;
}

Commands EditorPage::standardCommands() const
{
    Commands c;
    const TabRules *t = tabRules();
    const bool editing = editingAny();
    c.confirmar = c.cancelar = editing;
    c.verificar = !editing;
    if (t) {
        c.alterar = !editing && (t->alterNeedsRows.isEmpty() || hasRows(ed.cds(t->alterNeedsRows)));
        switch (t->searchWhen.kind) {
        case When::Never: break;
        case When::Always: c.procurar = !editing; break;
        case When::WithRows: c.procurar = !editing && hasRows(ed.cds(t->searchWhen.dataset)); break;
        }
        c.cadAuto = t->cadAuto == CadAuto::Always || (t->cadAuto == CadAuto::WhileIdle && !editing);
    }
    // The frame adds the rows the entry rule asks of the navigator's dataset.
    c.navigator = !editing;
    return c;
}

void EditorPage::showColumnButtons(kit::TNewDBGrid *grid, const QStringList &fields, bool on)
{
    if (!grid)
        return;
    for (const QString &f : fields)
        if (int col = kit::IndiceCol(grid, f); col >= 0)
            grid->setColumnButton(col, on);
}

bool EditorPage::showRecord(const QStringList &key, const QString &branch)
{
    Q_UNUSED(branch);
    kit::ClientDataSet *ds = ed.cds(m_rules.datasets.value(0));
    const proto::catalogue::DatasetSpec *def = ds ? proto::catalogue::find(ds->objectName()) : nullptr;
    if (!def)
        return false;
    QStringList fields;
    QVariantList values;
    for (const proto::catalogue::FieldSpec &f : def->fields)
        if (f.has(proto::catalogue::Key) && fields.size() < key.size()) {
            fields << f.name;
            values << key.at(fields.size() - 1);
        }
    // A single-record page (the stock parameters) has no key: its one row is the record.
    if (fields.isEmpty())
        return !ds->isEmpty();
    return ds->locate(fields.join(QLatin1Char(';')), values);
}

QString EditorPage::editText(const QString &name) const { return requiredControl<QLineEdit>(name)->text(); }

void programmerError(const QString &text)
{
    throw kit::Error(QStringLiteral("Erro interno do editor: %1.").arg(text));
}

void EditorPage::missingControl(const QString &name) const
{
    programmerError(QStringLiteral("a página %1 não tem o controle %2 do tipo pedido").arg(caption(), name));
}

void EditorPage::requireChangedAccounts(kit::TNewDBGrid *grid, const QStringList &fields) const
{
    const kit::ClientDataSet *ds = grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
    if (!ds || !ds->editing())
        return;
    for (const QString &name : fields) {
        const kit::Field *f = ds->fieldByName(name);
        if (f->asString() != f->oldValue().toString())
            ed.sharedLookups().requireAccount(f->asString(), {grid, name});
    }
}

kit::TPageControl *EditorPage::tabControl() const
{
    if (m_rules.tabControl.isEmpty())
        return nullptr;
    return qobject_cast<kit::TPageControl *>(findControl(m_rules.tabControl));
}

QString EditorPage::shownTab() const
{
    return m_rules.tabControl.isEmpty() ? QString() : ed.activeTab(m_rules.tabControl);
}

// A row naming the shown tab wins wherever it stands in the list; otherwise the first row with an
// empty tab applies. With rows "" and "tshA", showing tshA returns the second and any other tab
// the first. Without a tab control the shown name is empty, so just the unnamed row can match. The
// pointer leads into m_rules and goes stale when declare() runs again.
const TabRules *EditorPage::tabRules() const
{
    const QString tab = shownTab();
    const TabRules *fallback = nullptr;
    for (const TabRules &t : m_rules.tabs) {
        if (!t.tab.isEmpty() && t.tab == tab)
            return &t;
        if (t.tab.isEmpty() && !fallback)
            fallback = &t;
    }
    return fallback;
}

QWidget *focusedControl()
{
    QWidget *w = QApplication::focusWidget();
    QWidget *c = w ? kit::kitControlOf(w) : nullptr;
    return c ? c : w;
}

// Each step tolerates a missing link: no source, no dataset, a dataset the catalogue lacks or an
// unknown field all end in an empty title. The catalogue is searched by the dataset's objectName,
// so that must equal its catalogue name.
QString gridTitle(const kit::DataSource *src, const QString &field)
{
    const kit::ClientDataSet *ds = src ? src->dataSet() : nullptr;
    const proto::catalogue::DatasetSpec *def = ds ? proto::catalogue::find(ds->objectName()) : nullptr;
    const proto::catalogue::FieldSpec *f = def ? def->field(field) : nullptr;
    return f ? f->gridTitle : QString();
}

void moveCursor(kit::ClientDataSet &ds, NavigateMove move)
{
    if (!ds.active())
        return;
    switch (move) {
    case NavigateMove::First: ds.first(); break;
    case NavigateMove::Prior: ds.prior(); break;
    case NavigateMove::Next: ds.next(); break;
    case NavigateMove::Last: ds.last(); break;
    }
}

// The layout is installed on page itself, which must not have one yet. Page owns both the layout
// and the tab control, so the caller keeps the returned pointer without deleting it.
kit::TPageControl *buildTabs(QWidget *page, const QString &name, const QString &accessibleName,
                             const QList<std::pair<QString, QString>> &sheets)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *tabs = new kit::TPageControl(page);
    tabs->setObjectName(name);
    tabs->setAccessibleName(accessibleName);
    layout->addWidget(tabs);
    for (const auto &[objectName, caption] : sheets)
        tabs->addSheet(objectName, caption);
    return tabs;
}

namespace {

// Collects what a page's rules name and the editor lacks.
class RuleCheck {
public:
    RuleCheck(const EditorPage &page, const EditorContext &editor, const std::function<QWidget *(const QString &)> &find)
        : m_page(page), m_ed(editor), m_find(find)
    {
    }

    void dataset(const QString &name, const QString &what)
    {
        if (!m_ed.findCds(name))
            fail(what, QStringLiteral("conjunto de dados %1").arg(name));
    }
    void readable(const QString &name, const QString &what)
    {
        dataset(name, what);
        const proto::catalogue::DatasetSpec *def = proto::catalogue::find(name);
        if (m_ed.findCds(name) && (!def || def->getMethod.isEmpty()))
            fail(what, QStringLiteral("método de leitura de %1").arg(name));
    }
    void field(const QString &datasetName, const QString &name, const QString &what)
    {
        kit::ClientDataSet *ds = m_ed.findCds(datasetName);
        if (ds && !ds->findField(name))
            fail(what, QStringLiteral("campo %1 de %2").arg(name, datasetName));
    }
    void control(const QString &name, const QString &what)
    {
        if (!m_find(name))
            fail(what, QStringLiteral("controle %1").arg(name));
    }
    void tab(const QString &name, const QString &what)
    {
        kit::TPageControl *tabs = m_page.tabControl();
        if (!tabs || !tabs->page(name))
            fail(what, QStringLiteral("aba %1").arg(name));
    }
    // argsComputed: the page computes the arguments (ReloadRow::arguments).
    void load(const Load &l, const QString &what, bool argsComputed = false)
    {
        readable(l.dataset, what);
        const proto::catalogue::DatasetSpec *def = proto::catalogue::find(l.dataset);
        if (def && !argsComputed && l.args.size() != def->getArgs.size())
            m_problems << QStringLiteral("%1, %2: %3 lê %4 com %5 argumento(s), não %6")
                              .arg(m_page.caption(), what, l.dataset, def->getMethod)
                              .arg(def->getArgs.size())
                              .arg(l.args.size());
        for (const Arg &a : l.args) {
            switch (a.kind) {
            case Arg::ProductLevels:
                break;
            case Arg::EditText:
                control(a.name, what);
                if (m_find(a.name) && !qobject_cast<QLineEdit *>(m_find(a.name)))
                    fail(what, QStringLiteral("campo de edição %1").arg(a.name));
                break;
            case Arg::CurrentField:
                dataset(a.name, what);
                field(a.name, a.field, what);
                break;
            case Arg::FirstLetter:
                if (!qobject_cast<QComboBox *>(m_find(a.name)))
                    fail(what, QStringLiteral("caixa de escolha %1").arg(a.name));
                break;
            }
        }
    }
    void when(const When &w, const QString &what)
    {
        if (w.kind == When::WithRows)
            dataset(w.dataset, what);
    }
    QStringList problems() const { return m_problems; }

private:
    void fail(const QString &what, const QString &missing)
    {
        m_problems << QStringLiteral("%1, %2: %3 inexistente").arg(m_page.caption(), what, missing);
    }
    const EditorPage &m_page;
    const EditorContext &m_ed;
    const std::function<QWidget *(const QString &)> &m_find;
    QStringList m_problems;
};

} // namespace

QStringList checkRules(const EditorPage &page, const EditorContext &editor,
                       const std::function<QWidget *(const QString &)> &control)
{
    const PageRules &r = page.declared();
    RuleCheck c(page, editor, control);
    if (!r.tabControl.isEmpty() && !page.tabControl())
        c.control(r.tabControl, QStringLiteral("controle de abas"));
    const QString entry = QStringLiteral("entrada");
    if (!r.entry.showTab.isEmpty())
        c.tab(r.entry.showTab, entry);
    if (r.entry.load)
        c.load(*r.entry.load, entry);
    if (r.entry.caption && !r.entry.caption->dataset.isEmpty()) {
        c.dataset(r.entry.caption->dataset, entry);
        c.field(r.entry.caption->dataset, r.entry.caption->field, entry);
    }
    if (r.entry.navigator && !r.entry.navigator->isEmpty())
        c.dataset(*r.entry.navigator, entry);
    for (const QString &d : r.datasets)
        c.dataset(d, QStringLiteral("conjuntos da página"));

    for (const TabRules &t : r.tabs) {
        const QString where = t.tab.isEmpty() ? QStringLiteral("demais abas") : t.tab;
        if (!t.tab.isEmpty())
            c.tab(t.tab, where);
        if (t.alter) {
            c.dataset(t.alter->dataset, where + QStringLiteral(" (Alterar)"));
            if (!t.alter->focus.isEmpty())
                c.control(t.alter->focus, where + QStringLiteral(" (Alterar)"));
            if (!t.alter->column.isEmpty())
                c.field(t.alter->dataset, t.alter->column, where + QStringLiteral(" (Alterar)"));
        }
        for (const PostStep &s : t.confirm)
            c.dataset(s.dataset, where + QStringLiteral(" (Confirmar)"));
        for (const CancelStep &s : t.cancel) {
            c.dataset(s.dataset, where + QStringLiteral(" (Cancelar)"));
            if (!s.orElse.isEmpty())
                c.dataset(s.orElse, where + QStringLiteral(" (Cancelar)"));
        }
        for (const ReloadRow &row : t.reload) {
            c.load(row.load, where + QStringLiteral(" (Verificar)"), bool(row.arguments));
            if (!row.needsFocus.isEmpty())
                c.control(row.needsFocus, where + QStringLiteral(" (Verificar)"));
        }
        if (!t.search.isEmpty())
            c.dataset(t.search, where + QStringLiteral(" (Procurar)"));
        c.when(t.searchWhen, where + QStringLiteral(" (Procurar)"));
        if (!t.alterNeedsRows.isEmpty())
            c.dataset(t.alterNeedsRows, where + QStringLiteral(" (Alterar)"));
    }
    return c.problems();
}

} // namespace ger02900

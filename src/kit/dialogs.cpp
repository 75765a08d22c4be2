#include "dialogs.h"
#include "dataset.h"

#include <utility>

namespace kit {

namespace {
Dialogs *s_current = nullptr; // nullptr: the Qt implementation

QtDialogs &qtDialogs()
{
    static QtDialogs d;
    return d;
}
} // namespace

Dialogs &dialogs() { return s_current ? *s_current : qtDialogs(); }

void setDialogs(Dialogs *d) { s_current = d; }

// ---- shared by both implementations ----

QString Dialogs::titleCaption(const QString &title) { return title.section(u'|', 0, 0); }

QString Dialogs::titleEmptyText(const QString &title)
{
    // Only the first bar splits: "Itens|Nada|aqui" has it at 5, so the empty text is "Nada|aqui".
    const int bar = title.indexOf(u'|');
    return bar < 0 ? QString() : title.mid(bar + 1);
}

bool Dialogs::refuseEmpty(DataSource *ds, const QString &title)
{
    ClientDataSet *cds = ds ? ds->dataSet() : nullptr;
    // A null source or one without a dataset counts as empty. A false result therefore guarantees
    // both pointers, which the callers use without testing them again.
    if (cds && cds->active() && !cds->isEmpty())
        return false;
    const QString empty = titleEmptyText(title);
    // This is the virtual message(), so under ScriptedDialogs it is recorded and uses up a queued
    // answer.
    if (!empty.isEmpty())
        message(empty, MsgType::Information, mbOK);
    return true;
}

// ---- ScriptedDialogs ----

ScriptedDialogs::ScriptedDialogs() : m_previous(s_current) { setDialogs(this); }

ScriptedDialogs::~ScriptedDialogs()
{
    // If another service was installed meanwhile, it stays. Nested instances destroyed in reverse
    // order each hand back to the one before.
    if (s_current == this)
        setDialogs(m_previous);
}

void ScriptedDialogs::answer(int button) { m_answers.push_back(button); }
void ScriptedDialogs::choose(int row) { m_choices.push_back({row, {}, {}}); }
void ScriptedDialogs::chooseValue(const QString &field, const QVariant &value)
{
    // A non-empty field makes the searches locate by value and ignore the row.
    m_choices.push_back({-1, field, value});
}
void ScriptedDialogs::chooseList(const QStringList &codes) { m_lists.push_back(codes); }
void ScriptedDialogs::chooseFile(const QString &path) { m_files.push_back(path); }

QStringList ScriptedDialogs::messages() const
{
    QStringList out;
    for (const Event &e : m_events)
        if (e.kind == u"message")
            out.append(e.text);
    return out;
}

QString ScriptedDialogs::lastMessage() const
{
    const QStringList all = messages();
    return all.isEmpty() ? QString() : all.last();
}

void ScriptedDialogs::clear()
{
    m_events.clear();
    m_answers.clear();
    m_choices.clear();
    m_lists.clear();
    m_files.clear();
    m_waitDepth = 0;
}

int ScriptedDialogs::message(const QString &text, MsgType type, int buttons, int)
{
    m_events.append({QStringLiteral("message"), text, type, buttons});
    // A queued answer is returned as it is, without being matched against buttons.
    if (!m_answers.empty()) {
        const int a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    // With mbYes and mbNo offered (buttons 3), the first match is mbYes.
    for (int b : {mbYes, mbOK, mbNo, mbCancel})
        if (buttons & b)
            return b;
    return mbOK; // a box without buttons still has its OK
}

namespace {
template <class T>
T takeFront(std::deque<T> &q, T fallback)
{
    if (q.empty())
        return fallback;
    T v = std::move(q.front());
    q.pop_front();
    return v;
}
} // namespace

bool ScriptedDialogs::pesquisar(DataSource *ds, const QString &title)
{
    m_events.append({QStringLiteral("pesquisar"), title});
    // Taken before the refusal, so a refused search still uses up its choice and the next search
    // gets its own.
    const Choice c = takeFront(m_choices, Choice{});
    if (refuseEmpty(ds, title))
        return false;
    ClientDataSet *cds = ds->dataSet();
    if (!c.field.isEmpty())
        return cds->locate(c.field, {c.value});
    if (c.row < 0 || c.row >= cds->recordCount())
        return false;
    cds->setRecNo(c.row);
    return true;
}

bool ScriptedDialogs::pesquisaLista(DataSource *ds, const QString &, const QString &title, QStringList *chosen)
{
    m_events.append({QStringLiteral("pesquisaLista"), title});
    // Read before the queue is popped: an empty list that was queued means accepted with nothing
    // marked, while no list at all means cancelled.
    const bool queued = !m_lists.empty();
    const QStringList codes = takeFront(m_lists, QStringList());
    if (refuseEmpty(ds, title) || !queued)
        return false;
    if (chosen)
        *chosen = codes;
    return true;
}

bool ScriptedDialogs::procura(ClientDataSet *ds)
{
    m_events.append({QStringLiteral("procura"), ds ? ds->objectName() : QString()});
    const Choice c = takeFront(m_choices, Choice{});
    if (!ds || !ds->active() || ds->isEmpty())
        return false;
    if (!c.field.isEmpty())
        return ds->locate(c.field, {c.value}, true, true);
    if (c.row < 0 || c.row >= ds->recordCount())
        return false;
    ds->setRecNo(c.row);
    return true;
}

QString ScriptedDialogs::saveFileName(const QString &caption, const QString &, const QString &)
{
    m_events.append({QStringLiteral("saveFile"), caption});
    return takeFront(m_files, QString());
}

void ScriptedDialogs::showWait(int kind, const QString &text)
{
    Event e{QStringLiteral("wait"), text};
    e.waitKind = kind;
    m_events.append(e);
    ++m_waitDepth;
}

void ScriptedDialogs::hideWait()
{
    m_events.append({QStringLiteral("endwait"), {}});
    // An unmatched hide is recorded but leaves the depth at zero.
    if (m_waitDepth > 0)
        --m_waitDepth;
}

void ScriptedDialogs::showCancellableWait(const QString &, std::function<void()> cancel)
{
    ++m_callWaits;
    ++m_callWaitDepth;
    // The flag is cleared before cancel runs, so a further wait opened by the callback is not
    // cancelled too.
    if (std::exchange(m_abandonNext, false) && cancel)
        cancel();
}

void ScriptedDialogs::hideCancellableWait()
{
    if (m_callWaitDepth > 0)
        --m_callWaitDepth;
}

} // namespace kit

#include "dataset.h"
#include "notices.h"

#include "dataset_filter.h"
#include "dataset_store.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace kit {

using namespace detail;

namespace {

enum class RowStatus : quint8 {
    Unchanged, // merged
    Modified,  // original kept in RowExtra::orig
    Inserted,  // posted, not merged
    Deleted,   // hidden from every view until merged or cancelled; original kept
    Pending,   // being inserted, not posted yet
};

bool counted(RowStatus s)
{
    return s == RowStatus::Modified || s == RowStatus::Inserted || s == RowStatus::Deleted;
}

// What only some rows need: the original values of a changed row and the
// cached values of calculated fields.
struct RowExtra {
    RowBytes orig;
    std::vector<QVariant> calc;
    bool calcValid = false;
};

// One per row, 100,000 of them in a large load: 24 bytes, its cells lying
// elsewhere (borrowed from the load's blocks until an edit gives it its own).
struct RowRec {
    [[no_unique_address]] RowBytes cur; // the status lives in its padding
    RowStatus status = RowStatus::Unchanged;
    std::unique_ptr<RowExtra> x;

    RowExtra &extra()
    {
        if (!x)
            x = std::make_unique<RowExtra>();
        return *x;
    }
    bool hasOrig() const { return status == RowStatus::Modified || status == RowStatus::Deleted; }
    QByteArrayView original() const { return hasOrig() ? x->orig.view() : cur.view(); }
    // The current bytes become the original ones (the same bytes, no copy):
    // the caller gives cur new bytes or leaves it borrowing the original.
    void keepOriginal()
    {
        extra().orig = std::move(cur);
        cur = x->orig.alias();
    }
    void dropOriginal()
    {
        if (cur.view().data() == x->orig.view().data())
            cur = std::move(x->orig); // cur only borrowed them
        else
            x->orig = {};
    }
};
static_assert(sizeof(RowRec) <= 24, "a row record grows every large load");

QString notEditing() { return QStringLiteral("Registro não está em modo de edição."); }
QString notOpen() { return QStringLiteral("Conjunto de dados não está aberto."); }

} // namespace

// ===================================================================== Impl

struct ClientDataSet::Impl {
    explicit Impl(ClientDataSet *owner) : q(owner) {}

    ClientDataSet *q;

    std::vector<std::unique_ptr<Field>> fields;
    std::vector<int> slot;   // field index -> stored column, or calc slot for calculated fields
    std::vector<int> stored; // stored column -> field index
    int calcCount = 0;
    bool fieldsFromPacket = false;

    RowBlocks blocks;         // the loaded rows' bytes
    std::vector<RowRec> rows; // physical order: load order plus inserts in place
    std::vector<int> view;    // view row -> physical row
    int cur = -1;
    bool bof = true, eof = true;
    DataSetState state = DataSetState::Inactive;

    std::vector<QVariant> buf; // stored cells of the record being edited or inserted
    std::vector<QVariant> bufCalc;
    bool bufCalcValid = false;
    bool modified = false;

    int changes = 0;
    bool logChanges = true;
    QString contentTag; // of the rows as loaded, while they stand so

    QString sortName; // field the view is ordered by (found again when the fields change), "": load order
    bool sortDescending = false;

    QString filterText;
    bool filtered = false;
    std::unique_ptr<Filter> filter;

    int disableCount = 0;
    DataSetState stateAtDisable = DataSetState::Inactive;
    std::vector<QPointer<DataSource>> sources;

    // While OnCalcFields runs: the stored cells it reads and the calculated ones it writes.
    const std::vector<QVariant> *calcSource = nullptr;
    std::vector<QVariant> *calcTarget = nullptr;

    // ---- small helpers ----
    int storedCount() const { return int(stored.size()); }
    bool editing() const { return state == DataSetState::Edit || state == DataSetState::Insert; }
    bool quiet() const { return disableCount > 0; }
    bool filterActive() const { return filtered && filter; }
    const proto::FieldDesc &descOfColumn(int col) const;

    void checkActive() const
    {
        if (state == DataSetState::Inactive)
            throw Error(notOpen());
    }

    void fire(Handler ClientDataSet::*h)
    {
        const Handler f = q->*h; // a handler may replace itself
        if (f)
            f(*q);
    }

    // View signals stay silent while controls are disabled.
    template <typename Emitter>
    void signal(Emitter send)
    {
        if (!quiet())
            send();
    }

    void rebuildSlots();
    Field *addField(const proto::FieldDesc &desc, bool calculated);
    void setState(DataSetState s);
    void notifySources();
    void writeRecords();
    void checkBrowseMode();

    void setStatus(RowRec &r, RowStatus s);
    void insertRowAt(int phys, int viewPos);
    void eraseRow(int phys);
    void compactRows(const std::function<bool(const RowRec &)> &drop);
    void removeCurrentFromView();
    void abandonInsert();
    void dropEdit();
    void clearRows();

    bool rowMatches(int phys) const;
    void bindFilter(Filter &f, const QList<proto::FieldDesc> &descs) const;
    void rebuildView();
    void sortView();
    void refilter();
    void scrollTo(int target, bool newBof, bool newEof);

    QVariant storedValue(int fieldIndex) const;
    QVariant calcValue(int fieldIndex);
    std::vector<QVariant> computeCalc(const std::vector<QVariant> &cells);
    void ensureCalc(int phys);
    void invalidateCalc(RowRec &r);
    QVariant cellOfRow(int phys, int fieldIndex);

    void setFieldValue(Field &f, const QVariant &v);
    void insertRecord(bool append);
    void commitRow(int phys, const std::vector<QVariant> &before);
    bool sameRow(const std::vector<QVariant> &a, const std::vector<QVariant> &b) const;
    bool looksSame(const std::vector<QVariant> &a, const std::vector<QVariant> &b) const;
    void install(PacketLoader::State &st);
    // Inserted rows gone, every other row's loaded cells back, nothing logged.
    void restoreLoaded();
    // After the rows were replaced or restored: the view, the cursor on the
    // first row, browse state, and what the views and sources hear of a load.
    void openedAgain();
};

const proto::FieldDesc &ClientDataSet::Impl::descOfColumn(int col) const
{
    static const proto::FieldDesc none;
    return col >= 0 && col < storedCount() ? fields[size_t(stored[size_t(col)])]->desc() : none;
}

void ClientDataSet::Impl::rebuildSlots()
{
    contentTag.clear(); // other fields: not the rows as loaded
    slot.assign(fields.size(), -1);
    stored.clear();
    calcCount = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i]->calculated()) {
            slot[i] = calcCount++;
        } else {
            slot[i] = int(stored.size());
            stored.push_back(int(i));
        }
    }
}

void ClientDataSet::Impl::setState(DataSetState s)
{
    if (state == s)
        return;
    state = s;
    signal([this] { Q_EMIT q->stateChanged(); });
    notifySources();
}

// Every enabled data source hears the change, even when an earlier handler
// fails; the first failure then reaches the caller of the operation.
void ClientDataSet::Impl::notifySources()
{
    std::exception_ptr first;
    const auto copy = sources;
    for (const QPointer<DataSource> &src : copy) {
        if (!src || !src->enabled() || !src->onStateChange)
            continue;
        const auto handler = src->onStateChange;
        try {
            handler(*src);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void ClientDataSet::Impl::writeRecords()
{
    const auto copy = sources;
    for (const QPointer<DataSource> &src : copy)
        if (src && src->enabled())
            src->writeRecord();
}

// Before the cursor moves: a changed record is posted (a failure stops the
// move), an unchanged one is cancelled.
void ClientDataSet::Impl::checkBrowseMode()
{
    if (!editing())
        return;
    writeRecords();
    if (modified)
        q->post();
    else
        q->cancel();
}

void ClientDataSet::Impl::setStatus(RowRec &r, RowStatus s)
{
    changes += int(counted(s)) - int(counted(r.status));
    r.status = s;
    if (!r.hasOrig() && r.x) {
        r.dropOriginal();
        if (!r.x->calcValid)
            r.x.reset();
    }
}

void ClientDataSet::Impl::insertRowAt(int phys, int viewPos)
{
    rows.insert(rows.begin() + phys, RowRec{});
    for (int &v : view)
        if (v >= phys)
            ++v;
    view.insert(view.begin() + viewPos, phys);
}

// Removes a physical row that no view row points at any more.
void ClientDataSet::Impl::eraseRow(int phys)
{
    setStatus(rows[size_t(phys)], RowStatus::Unchanged);
    rows.erase(rows.begin() + phys);
    for (int &v : view)
        if (v > phys)
            --v;
}

// Drops the rows drop() picks and renumbers the view (which holds none of them).
void ClientDataSet::Impl::compactRows(const std::function<bool(const RowRec &)> &drop)
{
    std::vector<int> newIndex(rows.size(), -1);
    size_t out = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (drop(rows[i])) {
            setStatus(rows[i], RowStatus::Unchanged);
            continue;
        }
        newIndex[i] = int(out);
        if (out != i)
            rows[out] = std::move(rows[i]);
        ++out;
    }
    rows.resize(out);
    for (int &v : view)
        v = newIndex[size_t(v)];
    view.erase(std::remove(view.begin(), view.end(), -1), view.end());
}

void ClientDataSet::Impl::removeCurrentFromView()
{
    const int pos = cur;
    view.erase(view.begin() + pos);
    signal([this, pos] { Q_EMIT q->rowRemoved(pos); });
    cur = std::min(pos, int(view.size()) - 1);
    bof = eof = view.empty();
    signal([this] { Q_EMIT q->currentChanged(cur); });
}

// Takes the row being inserted out again.
void ClientDataSet::Impl::abandonInsert()
{
    const int phys = view[size_t(cur)];
    removeCurrentFromView();
    eraseRow(phys);
}

// Forgets an edit in progress without events (load, empty, close).
void ClientDataSet::Impl::dropEdit()
{
    if (state == DataSetState::Insert && cur >= 0) {
        const int phys = view[size_t(cur)];
        view.erase(view.begin() + cur);
        eraseRow(phys);
    }
    buf.clear();
    bufCalcValid = false;
    modified = false;
}

// Empties the dataset (empty, close): no rows, no log, no edit.
void ClientDataSet::Impl::clearRows()
{
    contentTag.clear();
    dropEdit();
    rows.clear();
    blocks = {};
    view.clear();
    changes = 0;
    cur = -1;
    bof = eof = true;
    signal([this] { Q_EMIT q->layoutReset(); });
}

bool ClientDataSet::Impl::rowMatches(int phys) const
{
    const QByteArrayView row = rows[size_t(phys)].cur.view();
    return filter->matches([row](int col) { return cellAt(row, col); });
}

void ClientDataSet::Impl::bindFilter(Filter &f, const QList<proto::FieldDesc> &descs) const
{
    f.bind([&descs](const QString &name, proto::FieldDesc *desc) {
        for (int i = 0; i < descs.size(); ++i) {
            if (descs[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                *desc = descs[i];
                return i;
            }
        }
        return -1;
    });
}

void ClientDataSet::Impl::rebuildView()
{
    view.clear();
    view.reserve(rows.size());
    const bool test = filterActive();
    for (size_t i = 0; i < rows.size(); ++i) {
        const RowStatus s = rows[i].status;
        if (s == RowStatus::Deleted)
            continue;
        if (test && s != RowStatus::Pending && !rowMatches(int(i)))
            continue;
        view.push_back(int(i));
    }
    sortView();
}

void ClientDataSet::Impl::sortView()
{
    const Field *f = sortName.isEmpty() ? nullptr : q->findField(sortName);
    if (!f || view.size() < 2)
        return;
    const proto::FieldType type = f->dataType();
    std::vector<QVariant> keys(rows.size()); // by physical row: each cell read once
    for (int phys : view)
        keys[size_t(phys)] = cellOfRow(phys, f->index());
    QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const auto compare = [&](int a, int b) {
        const QVariant &x = keys[size_t(a)], &y = keys[size_t(b)];
        const bool nx = isNullCell(x), ny = isNullCell(y);
        if (nx || ny)
            return int(ny) - int(nx) == 0 ? 0 : (nx ? -1 : 1);
        return type == proto::FieldType::String ? collator.compare(x.toString(), y.toString()) : compareCells(x, y, type);
    };
    std::stable_sort(view.begin(), view.end(),
                     [&](int a, int b) { return sortDescending ? compare(b, a) < 0 : compare(a, b) < 0; });
}

// The view changed as a whole: the cursor goes to the first row.
void ClientDataSet::Impl::refilter()
{
    fire(&ClientDataSet::beforeScroll);
    rebuildView();
    cur = view.empty() ? -1 : 0;
    bof = true;
    eof = view.empty();
    signal([this] { Q_EMIT q->layoutReset(); });
    fire(&ClientDataSet::afterScroll);
}

void ClientDataSet::Impl::scrollTo(int target, bool newBof, bool newEof)
{
    if (target == cur) {
        bof = newBof;
        eof = newEof;
        return;
    }
    fire(&ClientDataSet::beforeScroll);
    cur = target;
    bof = newBof;
    eof = newEof;
    signal([this] { Q_EMIT q->currentChanged(cur); });
    fire(&ClientDataSet::afterScroll);
}

QVariant ClientDataSet::Impl::storedValue(int fieldIndex) const
{
    const int col = slot[size_t(fieldIndex)];
    if (calcSource)
        return (*calcSource)[size_t(col)];
    // The edit buffer only while it holds the record (an edit being dropped
    // by a reload or an empty may still report its state for a moment).
    if (editing() && size_t(col) < buf.size())
        return buf[size_t(col)];
    if (cur < 0 || size_t(cur) >= view.size())
        return {};
    return cellAt(rows[size_t(view[size_t(cur)])].cur.view(), col);
}

QVariant ClientDataSet::Impl::calcValue(int fieldIndex)
{
    const size_t s = size_t(slot[size_t(fieldIndex)]);
    if (calcTarget)
        return (*calcTarget)[s];
    if (editing() && !buf.empty()) {
        if (!bufCalcValid) {
            bufCalc = computeCalc(buf);
            bufCalcValid = true;
        }
        return bufCalc[s];
    }
    if (cur < 0 || size_t(cur) >= view.size())
        return {};
    const int phys = view[size_t(cur)];
    ensureCalc(phys);
    return rows[size_t(phys)].x->calc[s];
}

std::vector<QVariant> ClientDataSet::Impl::computeCalc(const std::vector<QVariant> &cells)
{
    std::vector<QVariant> out(static_cast<size_t>(calcCount));
    if (!q->onCalcFields)
        return out;
    struct Context {
        Impl *d;
        const std::vector<QVariant> *source;
        std::vector<QVariant> *target;
        ~Context() { d->calcSource = source, d->calcTarget = target; }
    } restore{this, calcSource, calcTarget};
    calcSource = &cells;
    calcTarget = &out;
    fire(&ClientDataSet::onCalcFields);
    return out;
}

void ClientDataSet::Impl::ensureCalc(int phys)
{
    if (calcCount == 0) {
        return;
    }
    if (const RowRec &r = rows[size_t(phys)]; r.x && r.x->calcValid)
        return;
    const std::vector<QVariant> cells = decodeRow(rows[size_t(phys)].cur.view(), storedCount());
    std::vector<QVariant> values = computeCalc(cells);
    RowExtra &x = rows[size_t(phys)].extra();
    x.calc = std::move(values);
    x.calcValid = true;
}

void ClientDataSet::Impl::invalidateCalc(RowRec &r)
{
    if (!r.x)
        return;
    r.x->calcValid = false;
    r.x->calc.clear();
    if (!r.hasOrig())
        r.x.reset();
}

QVariant ClientDataSet::Impl::cellOfRow(int phys, int fieldIndex)
{
    const size_t s = size_t(slot[size_t(fieldIndex)]);
    if (!fields[size_t(fieldIndex)]->calculated())
        return cellAt(rows[size_t(phys)].cur.view(), int(s));
    ensureCalc(phys);
    return calcCount ? rows[size_t(phys)].x->calc[s] : QVariant();
}

void ClientDataSet::Impl::setFieldValue(Field &f, const QVariant &v)
{
    const size_t s = size_t(slot[size_t(f.index())]);
    if (f.calculated()) {
        if (!calcTarget)
            throw Error(QStringLiteral("O campo calculado %1 só recebe valores no cálculo.").arg(f.fieldName()));
        (*calcTarget)[s] = coerce(v, f.desc());
        return;
    }
    if (calcSource || !editing())
        throw Error(notEditing());
    QVariant value;
    try {
        value = coerce(v, f.desc());
    } catch (const Error &) {
        // A person reads the field's label, not its column name.
        proto::FieldDesc labelled = f.desc();
        labelled.name = f.displayLabel();
        coerce(v, labelled);
        throw;
    }
    if (sameCell(buf[s], value, f.dataType()))
        return;
    buf[s] = std::move(value);
    modified = true;
    bufCalcValid = false;
    signal([this, &f] {
        Q_EMIT q->fieldChanged(&f);
        Q_EMIT q->rowChanged(cur);
    });
    const auto handler = f.onChange;
    if (handler)
        handler(f);
}

void ClientDataSet::Impl::insertRecord(bool append)
{
    checkActive();
    checkBrowseMode();
    fire(&ClientDataSet::beforeInsert);
    fire(&ClientDataSet::beforeScroll);
    if (editing())
        return; // a handler started an edit of its own
    const int pos = (append || cur < 0) ? int(view.size()) : cur;
    const int phys = pos < int(view.size()) ? view[size_t(pos)] : int(rows.size());
    insertRowAt(phys, pos);
    rows[size_t(phys)].status = RowStatus::Pending;
    buf.assign(size_t(storedCount()), QVariant());
    bufCalcValid = false;
    modified = false;
    cur = pos;
    bof = eof = false;
    signal([this, pos] {
        Q_EMIT q->rowInserted(pos);
        Q_EMIT q->currentChanged(pos);
    });
    setState(DataSetState::Insert);
    try {
        fire(&ClientDataSet::onNewRecord);
    } catch (...) {
        // A failing new-record handler leaves no half-made row behind.
        if (state == DataSetState::Insert) {
            abandonInsert();
            buf.clear();
            modified = false;
            try {
                setState(DataSetState::Browse);
            } catch (...) {
            }
        }
        throw;
    }
    if (state != DataSetState::Insert)
        return; // the new-record handler cancelled the insert
    modified = false;
    fire(&ClientDataSet::afterInsert);
    fire(&ClientDataSet::afterScroll);
}

bool ClientDataSet::Impl::sameRow(const std::vector<QVariant> &a, const std::vector<QVariant> &b) const
{
    for (int c = 0; c < storedCount(); ++c)
        if (!sameCell(a[size_t(c)], b[size_t(c)], descOfColumn(c).type))
            return false;
    return true;
}

// Every cell equal, or blank in both (blankCell).
bool ClientDataSet::Impl::looksSame(const std::vector<QVariant> &a, const std::vector<QVariant> &b) const
{
    for (int c = 0; c < storedCount(); ++c) {
        const proto::FieldType t = descOfColumn(c).type;
        if (!sameCell(a[size_t(c)], b[size_t(c)], t) && !(blankCell(a[size_t(c)], t) && blankCell(b[size_t(c)], t)))
            return false;
    }
    return true;
}

// Writes the edit buffer into row phys and keeps the change log: before holds
// the row's cells as they were when the edit began.
void ClientDataSet::Impl::commitRow(int phys, const std::vector<QVariant> &before)
{
    RowRec &r = rows[size_t(phys)];
    if (!logChanges)
        contentTag.clear(); // the change becomes part of the rows as loaded
    if (r.status == RowStatus::Pending) {
        r.cur = encodeRow(buf);
        setStatus(r, logChanges ? RowStatus::Inserted : RowStatus::Unchanged);
        return;
    }
    // A record whose every cell looks as the server holds it is no change: a
    // blank left where the server holds a blank (no text or blanks, no date or
    // the placeholder date) counts as the same. Before-post handlers fill empty
    // cells in the stored form, which would otherwise make an untouched record
    // a change, saved and audited, that nobody made. The server's cells stay.
    if (r.status == RowStatus::Unchanged || r.status == RowStatus::Modified) {
        const bool modified = r.status == RowStatus::Modified;
        std::vector<QVariant> held = modified ? decodeRow(r.x->orig.view(), storedCount()) : before;
        if (looksSame(held, buf)) {
            buf = std::move(held);
            if (modified) {
                r.cur = std::move(r.x->orig);
                setStatus(r, RowStatus::Unchanged);
                invalidateCalc(r);
            }
            return;
        }
    }
    if (sameRow(before, buf))
        return;
    if (r.status == RowStatus::Unchanged && logChanges) {
        r.keepOriginal();
        setStatus(r, RowStatus::Modified);
    } else if (r.status == RowStatus::Modified && !logChanges) {
        // Unlogged: the fields changed now count as original too.
        std::vector<QVariant> orig = decodeRow(r.x->orig.view(), storedCount());
        for (int c = 0; c < storedCount(); ++c)
            if (!sameCell(before[size_t(c)], buf[size_t(c)], descOfColumn(c).type))
                orig[size_t(c)] = buf[size_t(c)];
        r.x->orig = encodeRow(orig);
    }
    r.cur = encodeRow(buf);
    invalidateCalc(r);
    if (r.status == RowStatus::Modified && sameRow(decodeRow(r.x->orig.view(), storedCount()), buf)) {
        r.cur = std::move(r.x->orig); // edited back: the row is as loaded again
        setStatus(r, RowStatus::Unchanged);
    }
}

// ===================================================================== PacketLoader

// The rows of one packet, converted to the dataset's stored fields while they
// arrive, plus what the dataset needs to take them.
struct PacketLoader::State {
    bool begun = false;
    bool takeFields = false;               // the dataset takes the packet's fields
    QList<proto::FieldDesc> packetFields;
    QList<proto::FieldDesc> descs;         // stored fields the rows are built for
    std::vector<int> expected;             // stored column -> meta type its cells keep as they are
    std::vector<qsizetype> textRoom;       // stored column -> most UTF-8 bytes kept as they are (-1: not a text)
    // Cells arrive in packet order. When the stored columns they feed come in
    // the same order (the usual case), each is written straight into the row;
    // otherwise into one buffer per stored column, joined at the end of the row.
    bool direct = true;
    std::vector<int> target;               // packet column -> stored column or -1 (direct)
    std::vector<std::vector<int>> targets; // packet column -> stored columns (buffered)
    std::vector<RowBuffer> cellBuf;
    RowBuffer scratch;
    int nextCol = 0;
    RowBlocks blocks; // the bytes of the loaded rows
    std::vector<RowRec> loaded;
    std::optional<Error> error; // the first cell that did not convert, for commit()

    void start(const ClientDataSet &ds, const ClientDataSet::Impl &d, const QList<proto::FieldDesc> &fields,
               qint64 rowCount);
    // Once the last row arrived: no unused capacity is kept.
    void finish();

    RowBuffer &out(int c)
    {
        if (!direct)
            return cellBuf[size_t(c)];
        for (; nextCol < c; ++nextCol)
            appendNullCell(scratch);
        nextCol = c + 1;
        return scratch;
    }
    template <typename F>
    void forTargets(int col, F f)
    {
        if (direct) {
            if (const int c = target[size_t(col)]; c >= 0)
                f(c);
        } else {
            for (int c : targets[size_t(col)])
                f(c);
        }
    }
    // Any cell: kept as it is when already of its field's type (an empty text
    // from the server stays empty), else converted.
    void putTo(int c, const QVariant &v)
    {
        const proto::FieldDesc &d = std::as_const(descs)[c];
        const bool asIs = v.typeId() == expected[size_t(c)]
            ? (d.type != proto::FieldType::String || d.size <= 0
               || static_cast<const QString *>(v.constData())->size() <= d.size)
            : isNullCell(v);
        appendCell(out(c), asIs ? v : coerce(v, d));
    }
    void put(int col, const QVariant &v)
    {
        forTargets(col, [&](int c) { putTo(c, v); });
    }
    // A cell of meta type `type` written by `write` when a field keeps it as is,
    // else through put().
    template <typename Write, typename Make>
    void wire(int col, int type, Write write, Make make)
    {
        if (error)
            return;
        try {
            forTargets(col, [&](int c) {
                if (expected[size_t(c)] == type)
                    write(out(c));
                else
                    putTo(c, make());
            });
        } catch (const Error &e) {
            error = e;
        }
    }
    void finishRow()
    {
        if (direct) {
            for (; nextCol < descs.size(); ++nextCol)
                appendNullCell(scratch);
        } else {
            for (RowBuffer &cell : cellBuf) {
                if (cell.isEmpty())
                    appendNullCell(scratch);
                else
                    scratch.append(cell.view());
                cell.clear();
            }
        }
        RowRec rec;
        rec.cur = RowBytes::borrow(blocks.add(scratch.view()));
        loaded.push_back(std::move(rec));
        scratch.clear();
        nextCol = 0;
    }
};

void PacketLoader::State::start(const ClientDataSet &ds, const ClientDataSet::Impl &d,
                                const QList<proto::FieldDesc> &fields, qint64 rowCount)
{
    begun = true;
    error.reset();
    takeFields = d.fields.empty() || d.fieldsFromPacket;
    packetFields = fields;
    descs = takeFields ? fields : ds.fieldDescs();

    // Packet column of each stored field: exact name first, else ignoring case.
    std::vector<int> source(size_t(descs.size()), -1);
    for (int c = 0; c < descs.size(); ++c) {
        for (int i = 0; i < fields.size() && source[size_t(c)] < 0; ++i)
            if (fields[i].name == descs[c].name)
                source[size_t(c)] = i;
        for (int i = 0; i < fields.size() && source[size_t(c)] < 0; ++i)
            if (fields[i].name.compare(descs[c].name, Qt::CaseInsensitive) == 0)
                source[size_t(c)] = i;
    }
    direct = true;
    for (int c = 0, last = -1; c < descs.size(); ++c) {
        if (source[size_t(c)] < 0)
            continue;
        direct = direct && source[size_t(c)] > last;
        last = source[size_t(c)];
    }
    target.assign(size_t(fields.size()), -1);
    targets.assign(direct ? 0 : size_t(fields.size()), {});
    for (int c = 0; c < descs.size(); ++c)
        if (const int src = source[size_t(c)]; src >= 0)
            direct ? void(target[size_t(src)] = c) : targets[size_t(src)].push_back(c);
    cellBuf.clear();
    cellBuf.resize(direct ? 0 : size_t(descs.size()));

    constexpr struct {
        proto::FieldType type;
        int metaType;
    } kCellTypes[] = {
        {proto::FieldType::String, QMetaType::QString},   {proto::FieldType::Integer, QMetaType::LongLong},
        {proto::FieldType::Float, QMetaType::Double},     {proto::FieldType::Boolean, QMetaType::Bool},
        {proto::FieldType::DateTime, QMetaType::Double},
    };
    expected.assign(size_t(descs.size()), QMetaType::UnknownType);
    for (int c = 0; c < descs.size(); ++c)
        for (const auto &ct : kCellTypes)
            if (ct.type == descs[c].type)
                expected[size_t(c)] = ct.metaType;
    // UTF-8 never has fewer bytes than UTF-16 units, so a text within the
    // field's size in bytes fits as it is.
    textRoom.assign(size_t(descs.size()), -1);
    for (int c = 0; c < descs.size(); ++c)
        if (expected[size_t(c)] == QMetaType::QString)
            textRoom[size_t(c)] = descs[c].size > 0 ? descs[c].size : std::numeric_limits<qsizetype>::max();

    scratch.clear();
    nextCol = 0;
    loaded.clear();
    blocks = {};
    // The declared count is only a hint (0 when a streamed reply does not know
    // it yet): reserve no more than a bounded amount, 24 MiB, and grow past it.
    // Reserving all of a large load spares the copies and the slack of growing.
    loaded.reserve(size_t(std::clamp<qint64>(rowCount, 0, qint64(1) << 20)));
}

void PacketLoader::State::finish()
{
    blocks.trim([this](QByteArrayView from, const char *to) {
        for (RowRec &r : loaded)
            r.cur.rebase(from, to);
    });
    if (loaded.capacity() - loaded.size() > loaded.size() / 16)
        loaded.shrink_to_fit(); // grown past the reservation
}

PacketLoader::PacketLoader(ClientDataSet &ds) : m_ds(ds), s(std::make_unique<State>()) {}
PacketLoader::~PacketLoader() = default;

bool PacketLoader::begun() const { return s->begun; }

void PacketLoader::begin(const QList<proto::FieldDesc> &fields, qint64 rowCount)
{
    s->start(m_ds, *m_ds.d, fields, rowCount);
}

void PacketLoader::null(int col)
{
    // A null is stored as null whatever the field's type.
    if (!s->error)
        s->forTargets(col, [this](int c) { appendNullCell(s->out(c)); });
}

void PacketLoader::text(int col, QByteArrayView utf8)
{
    if (s->error)
        return;
    bool fits = true;
    s->forTargets(col, [&](int c) { fits = fits && utf8.size() <= s->textRoom[size_t(c)]; });
    if (fits) {
        s->forTargets(col, [&](int c) { appendTextCell(s->out(c), utf8); });
        return;
    }
    try {
        s->put(col, QVariant(QString::fromUtf8(utf8)));
    } catch (const Error &e) {
        s->error = e;
    }
}

void PacketLoader::integer(int col, qint64 v)
{
    s->wire(col, QMetaType::LongLong, [v](RowBuffer &o) { appendIntegerCell(o, v); }, [v] { return QVariant(v); });
}

void PacketLoader::real(int col, double v)
{
    s->wire(col, QMetaType::Double, [v](RowBuffer &o) { appendFloatCell(o, v); }, [v] { return QVariant(v); });
}

void PacketLoader::boolean(int col, bool v)
{
    s->wire(col, QMetaType::Bool, [v](RowBuffer &o) { appendBoolCell(o, v); }, [v] { return QVariant(v); });
}

void PacketLoader::endRow()
{
    if (!s->error)
        s->finishRow();
}

void PacketLoader::commit()
{
    if (!s->begun)
        throw Error(QStringLiteral("Pacote de dados inválido: nenhum pacote recebido."));
    ClientDataSet::Impl &d = *m_ds.d;
    d.fire(&ClientDataSet::beforeOpen);
    // The rows were built for the fields the dataset had when they arrived.
    const bool takeFields = d.fields.empty() || d.fieldsFromPacket;
    if (takeFields != s->takeFields || (!takeFields && m_ds.fieldDescs() != s->descs))
        throw Error(QStringLiteral("Os campos do conjunto de dados mudaram durante a carga."));
    if (s->error)
        throw *s->error;
    d.install(*s);
    s->begun = false;
    d.fire(&ClientDataSet::afterOpen);
    d.fire(&ClientDataSet::afterScroll);
}

// Takes the loader's rows: nothing fails from here on but the handlers.
void ClientDataSet::Impl::install(PacketLoader::State &st)
{
    st.finish();
    std::unique_ptr<Filter> newFilter;
    if (filter) {
        newFilter = std::make_unique<Filter>(filterText);
        bindFilter(*newFilter, st.descs);
    }
    dropEdit();
    if (st.takeFields && (!fieldsFromPacket || q->fieldDescs() != st.packetFields)) {
        fields.clear();
        for (int i = 0; i < st.packetFields.size(); ++i)
            fields.push_back(std::make_unique<Field>(q, i, st.packetFields[i], false));
        rebuildSlots();
        fieldsFromPacket = true;
    }
    contentTag.clear(); // the loader's caller gives the new one
    rows = std::move(st.loaded);
    st.loaded.clear(); // moved from: make it plainly empty
    blocks = std::move(st.blocks);
    changes = 0;
    if (newFilter)
        filter = std::move(newFilter);
    openedAgain();
}

void ClientDataSet::Impl::openedAgain()
{
    rebuildView();
    cur = view.empty() ? -1 : 0;
    bof = true;
    eof = view.empty();
    // Browse first: views told of the new rows must not read the dropped edit.
    // A reload of an open dataset is a change of state too (closed and
    // opened again): its data sources hear it even when it stays in browse.
    if (state == DataSetState::Browse) {
        signal([this] { Q_EMIT q->stateChanged(); });
        notifySources();
    } else {
        setState(DataSetState::Browse);
    }
    signal([this] { Q_EMIT q->layoutReset(); });
}

// ===================================================================== Field

Field::Field(ClientDataSet *ds, int index, proto::FieldDesc desc, bool calculated)
    : m_ds(ds), m_index(index), m_desc(std::move(desc)), m_calculated(calculated)
{
}

QVariant Field::value() const
{
    return m_calculated ? m_ds->d->calcValue(m_index) : m_ds->d->storedValue(m_index);
}

void Field::setValue(const QVariant &v) { m_ds->d->setFieldValue(*this, v); }
bool Field::isNull() const { return isNullCell(value()); }
void Field::clear() { setValue(QVariant()); }
QString Field::asString() const { return cellText(value(), m_desc.type); }
void Field::setAsString(const QString &s) { setValue(s); }
qint64 Field::asInteger() const { return cellInteger(value(), m_desc.type, m_desc.name); }
double Field::asFloat() const { return cellFloat(value(), m_desc.type, m_desc.name); }
bool Field::asBoolean() const { return cellBoolean(value(), m_desc.type, m_desc.name); }
QDateTime Field::asDateTime() const { return cellDateTime(value(), m_desc.type, m_desc.name); }
void Field::setAsDateTime(const QDateTime &dt) { setValue(dt.isValid() ? QVariant(dt) : QVariant()); }

QVariant Field::oldValue() const
{
    if (m_calculated)
        return value();
    const auto &d = m_ds->d;
    if (d->cur < 0)
        return {};
    const RowRec &r = d->rows[size_t(d->view[size_t(d->cur)])];
    if (r.status == RowStatus::Pending || r.status == RowStatus::Inserted)
        return {};
    return cellAt(r.original(), d->slot[size_t(m_index)]);
}

QString Field::displayText() const
{
    const auto handler = onGetText;
    return handler ? handler(*this, true) : asString();
}

QString Field::text() const
{
    const auto handler = onGetText;
    return handler ? handler(*this, false) : asString();
}

void Field::setText(const QString &s)
{
    const auto handler = onSetText;
    if (handler)
        handler(*this, s);
    else
        setAsString(s);
}

// ============================================================ ClientDataSet

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::attachSource(DataSource *src)
{
    d->sources.emplace_back(src);
}

void ClientDataSet::detachSource(DataSource *src)
{
    auto &s = d->sources;
    s.erase(std::remove_if(s.begin(), s.end(), [src](const QPointer<DataSource> &p) { return !p || p == src; }),
            s.end());
}

Field *ClientDataSet::addField(const proto::FieldDesc &desc)
{
    return d->addField(desc, false);
}

Field *ClientDataSet::addCalculatedField(const proto::FieldDesc &desc)
{
    return d->addField(desc, true);
}

Field *ClientDataSet::Impl::addField(const proto::FieldDesc &desc, bool calculated)
{
    if (fieldsFromPacket)
        q->clearFields();
    if (state != DataSetState::Inactive)
        throw Error(QStringLiteral("Os campos não podem ser alterados com o conjunto de dados aberto."));
    for (const auto &f : fields)
        if (f->fieldName() == desc.name)
            throw Error(QStringLiteral("Campo %1 duplicado.").arg(desc.name));
    fields.push_back(std::make_unique<Field>(q, int(fields.size()), desc, calculated));
    rebuildSlots();
    return fields.back().get();
}

void ClientDataSet::clearFields()
{
    if (d->state != DataSetState::Inactive)
        throw Error(QStringLiteral("Os campos não podem ser alterados com o conjunto de dados aberto."));
    d->fields.clear();
    d->fieldsFromPacket = false;
    d->rebuildSlots();
}

int ClientDataSet::fieldCount() const { return int(d->fields.size()); }

Field *ClientDataSet::field(int index) const
{
    return index >= 0 && index < fieldCount() ? d->fields[size_t(index)].get() : nullptr;
}

Field *ClientDataSet::findField(const QString &name) const
{
    for (const auto &f : d->fields)
        if (f->fieldName() == name)
            return f.get();
    for (const auto &f : d->fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field *ClientDataSet::fieldByName(const QString &name) const
{
    if (Field *f = findField(name))
        return f;
    throw Error(QStringLiteral("Campo %1 não encontrado.").arg(name));
}

QList<proto::FieldDesc> ClientDataSet::fieldDescs() const
{
    QList<proto::FieldDesc> out;
    out.reserve(d->storedCount());
    for (int i : d->stored)
        out.append(d->fields[size_t(i)]->desc());
    return out;
}

void ClientDataSet::loadPacket(const proto::DataPacket &p)
{
    d->fire(&ClientDataSet::beforeOpen);
    PacketLoader loader(*this);
    PacketLoader::State &st = *loader.s;
    st.start(*this, *d, p.fields, p.rows.size());
    for (int r = 0; r < p.rows.size(); ++r) {
        const proto::Row &row = p.rows[r];
        if (row.size() != p.fields.size())
            throw Error(QStringLiteral("Pacote de dados inválido: a linha %1 tem %2 valores para %3 campos.")
                            .arg(r + 1)
                            .arg(row.size())
                            .arg(p.fields.size()));
        for (int c = 0; c < row.size(); ++c)
            st.put(c, row[c]);
        st.finishRow();
    }
    d->install(st);
    d->fire(&ClientDataSet::afterOpen);
    d->fire(&ClientDataSet::afterScroll);
}

proto::DataPacket ClientDataSet::packet() const
{
    proto::DataPacket p;
    p.fields = fieldDescs();
    p.rows.reserve(qsizetype(d->rows.size()));
    for (const RowRec &r : d->rows) {
        if (r.status == RowStatus::Deleted || r.status == RowStatus::Pending)
            continue;
        const std::vector<QVariant> cells = decodeRow(r.cur.view(), d->storedCount());
        p.rows.append(proto::Row(cells.begin(), cells.end()));
    }
    return p;
}

void ClientDataSet::createDataSet()
{
    if (d->stored.empty())
        throw Error(QStringLiteral("Nenhum campo definido para o conjunto de dados."));
    loadPacket(proto::DataPacket{fieldDescs(), {}});
}

void ClientDataSet::emptyDataSet()
{
    d->checkActive();
    d->clearRows();
    d->setState(DataSetState::Browse);
}

void ClientDataSet::close()
{
    if (d->state == DataSetState::Inactive)
        return;
    d->fire(&ClientDataSet::beforeClose);
    d->clearRows();
    d->setState(DataSetState::Inactive);
    d->fire(&ClientDataSet::afterClose);
}

bool ClientDataSet::active() const { return d->state != DataSetState::Inactive; }
DataSetState ClientDataSet::state() const { return d->state; }
bool ClientDataSet::modified() const { return d->editing() && d->modified; }

bool ClientDataSet::isEmpty() const { return d->view.empty(); }
int ClientDataSet::recordCount() const { return int(d->view.size()); }
int ClientDataSet::recNo() const { return d->cur; }
bool ClientDataSet::bof() const { return d->bof; }
bool ClientDataSet::eof() const { return d->eof; }

void ClientDataSet::setRecNo(int row)
{
    d->checkActive();
    d->checkBrowseMode();
    if (d->view.empty())
        return;
    d->scrollTo(std::clamp(row, 0, recordCount() - 1), false, false);
}

void ClientDataSet::first()
{
    d->checkActive();
    d->checkBrowseMode();
    if (d->view.empty()) {
        d->bof = d->eof = true;
        return;
    }
    d->scrollTo(0, true, false);
}

void ClientDataSet::last()
{
    d->checkActive();
    d->checkBrowseMode();
    if (d->view.empty()) {
        d->bof = d->eof = true;
        return;
    }
    d->scrollTo(recordCount() - 1, false, true);
}

void ClientDataSet::next()
{
    d->checkActive();
    d->checkBrowseMode();
    if (d->cur + 1 < recordCount()) {
        d->scrollTo(d->cur + 1, false, false);
    } else {
        d->bof = d->view.empty();
        d->eof = true;
    }
}

void ClientDataSet::prior()
{
    d->checkActive();
    d->checkBrowseMode();
    if (d->cur > 0) {
        d->scrollTo(d->cur - 1, false, false);
    } else {
        d->bof = true;
        d->eof = d->view.empty();
    }
}

bool ClientDataSet::locate(const QString &fieldNames, const QVariantList &values, bool caseInsensitive,
                           bool partialKey)
{
    d->checkActive();
    std::vector<Field *> keys;
    for (const QString &name : fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        keys.push_back(fieldByName(name.trimmed()));
    if (keys.empty() || qsizetype(keys.size()) != values.size())
        throw Error(QStringLiteral("Pesquisa com %1 campos e %2 valores.").arg(keys.size()).arg(values.size()));
    d->checkBrowseMode();

    std::vector<QVariant> wanted;
    for (size_t k = 0; k < keys.size(); ++k) {
        try {
            wanted.push_back(coerce(values[qsizetype(k)], keys[k]->desc()));
        } catch (const Error &) {
            return false; // a value the field cannot hold matches no row
        }
    }
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const auto matches = [&](int phys) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const QVariant cell = d->cellOfRow(phys, keys[k]->index());
            if (keys[k]->dataType() == proto::FieldType::String && (caseInsensitive || partialKey)) {
                const QString have = cell.toString(), want = wanted[k].toString();
                if (partialKey ? !have.startsWith(want, cs) : have.compare(want, cs) != 0)
                    return false;
            } else if (!sameCell(cell, wanted[k], keys[k]->dataType())) {
                return false;
            }
        }
        return true;
    };
    for (int row = 0; row < recordCount(); ++row) {
        if (matches(d->view[size_t(row)])) {
            d->scrollTo(row, false, false);
            return true;
        }
    }
    return false;
}

void ClientDataSet::edit()
{
    d->checkActive();
    if (d->editing())
        return;
    if (d->view.empty()) {
        d->insertRecord(false);
        return;
    }
    d->fire(&ClientDataSet::beforeEdit);
    if (d->editing() || d->cur < 0)
        return;
    d->buf = decodeRow(d->rows[size_t(d->view[size_t(d->cur)])].cur.view(), d->storedCount());
    d->bufCalcValid = false;
    d->modified = false;
    d->setState(DataSetState::Edit);
    d->fire(&ClientDataSet::afterEdit);
}

void ClientDataSet::insert() { d->insertRecord(false); }
void ClientDataSet::append() { d->insertRecord(true); }

void ClientDataSet::post()
{
    if (!d->editing())
        return;
    d->writeRecords();
    d->fire(&ClientDataSet::beforePost);
    if (!d->editing())
        return; // the handler posted or cancelled itself
    const int phys = d->view[size_t(d->cur)];
    const RowRec &r = d->rows[size_t(phys)];
    const std::vector<QVariant> before =
        r.status == RowStatus::Pending ? std::vector<QVariant>() : decodeRow(r.cur.view(), d->storedCount());
    d->commitRow(phys, before);
    d->buf.clear();
    d->bufCalcValid = false;
    d->modified = false;
    // Views are told only once the dataset browses again: while it still reported
    // Edit they would read the edit buffer that was just released.
    d->setState(DataSetState::Browse);
    const int pos = d->cur;
    if (d->filterActive() && !d->rowMatches(phys))
        d->removeCurrentFromView();
    else
        d->signal([this, pos] { Q_EMIT rowChanged(pos); });
    d->fire(&ClientDataSet::afterPost);
}

void ClientDataSet::cancel()
{
    if (!d->editing())
        return;
    d->fire(&ClientDataSet::beforeCancel);
    if (!d->editing())
        return;
    const bool inserting = d->state == DataSetState::Insert;
    if (inserting)
        d->abandonInsert();
    d->buf.clear();
    d->bufCalcValid = false;
    d->modified = false;
    d->setState(DataSetState::Browse);
    if (!inserting) {
        const int pos = d->cur;
        d->signal([this, pos] { Q_EMIT rowChanged(pos); });
    }
    d->fire(&ClientDataSet::afterCancel);
}

void ClientDataSet::deleteRecord()
{
    d->checkActive();
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (d->view.empty())
        throw Error(QStringLiteral("Não há registro para excluir."));
    d->fire(&ClientDataSet::beforeDelete);
    d->fire(&ClientDataSet::beforeScroll);
    if (d->cur < 0)
        return;
    const bool wasEditing = d->editing();
    const int phys = d->view[size_t(d->cur)];
    d->buf.clear();
    d->bufCalcValid = false;
    d->modified = false;
    d->removeCurrentFromView();
    RowRec &r = d->rows[size_t(phys)];
    if (r.status == RowStatus::Inserted || !d->logChanges) {
        if (r.status != RowStatus::Inserted)
            d->contentTag.clear();
        d->eraseRow(phys); // nothing the server knows of, or not logged
    } else {
        if (r.status == RowStatus::Unchanged)
            r.keepOriginal();
        d->setStatus(r, RowStatus::Deleted);
        d->invalidateCalc(r);
    }
    if (!d->view.empty())
        d->bof = d->eof = false;
    if (wasEditing)
        d->setState(DataSetState::Browse);
    d->fire(&ClientDataSet::afterDelete);
    d->fire(&ClientDataSet::afterScroll);
}

int ClientDataSet::changeCount() const { return d->changes; }

proto::Delta ClientDataSet::delta() const
{
    proto::Delta out;
    out.fields = fieldDescs();
    const int n = d->storedCount();
    const auto toRow = [n](const RowBytes &bytes) {
        const std::vector<QVariant> cells = decodeRow(bytes.view(), n);
        return proto::Row(cells.begin(), cells.end());
    };
    for (const RowRec &r : d->rows) {
        switch (r.status) {
        case RowStatus::Inserted:
            out.rows.append({proto::RowStatus::Inserted, {}, toRow(r.cur)});
            break;
        case RowStatus::Modified:
            out.rows.append({proto::RowStatus::Modified, toRow(r.x->orig), toRow(r.cur)});
            break;
        case RowStatus::Deleted:
            out.rows.append({proto::RowStatus::Deleted, toRow(r.x->orig), {}});
            break;
        case RowStatus::Unchanged:
        case RowStatus::Pending:
            break;
        }
    }
    return out;
}

void ClientDataSet::mergeChangeLog()
{
    const int stored = d->changes;
    if (d->changes > 0)
        d->contentTag.clear();
    d->compactRows([](const RowRec &r) { return r.status == RowStatus::Deleted; });
    for (RowRec &r : d->rows)
        if (r.status != RowStatus::Pending)
            d->setStatus(r, RowStatus::Unchanged);
    if (stored > 0)
        Q_EMIT Notices::instance().changesStored(objectName(), stored);
}

void ClientDataSet::cancelUpdates()
{
    if (!active())
        return;
    cancel();
    if (d->changes == 0)
        return;
    d->restoreLoaded();
    const int keep = d->cur;
    d->rebuildView();
    d->cur = d->view.empty() ? -1 : std::clamp(keep, 0, recordCount() - 1);
    d->bof = d->view.empty() || d->cur == 0;
    d->eof = d->view.empty();
    d->signal([this] { Q_EMIT layoutReset(); });
}

void ClientDataSet::Impl::restoreLoaded()
{
    compactRows([](const RowRec &r) { return r.status == RowStatus::Inserted; });
    for (RowRec &r : rows) {
        if (r.hasOrig())
            r.cur = std::move(r.x->orig);
        invalidateCalc(r);
        setStatus(r, RowStatus::Unchanged);
    }
}

void ClientDataSet::reopenAsLoaded()
{
    d->checkActive();
    d->fire(&ClientDataSet::beforeOpen);
    d->dropEdit();
    d->restoreLoaded();
    d->openedAgain();
    d->fire(&ClientDataSet::afterOpen);
    d->fire(&ClientDataSet::afterScroll);
}

bool ClientDataSet::logChanges() const { return d->logChanges; }
QString ClientDataSet::contentTag() const { return d->contentTag; }
void ClientDataSet::setContentTag(const QString &tag) { d->contentTag = tag; }
void ClientDataSet::setLogChanges(bool on) { d->logChanges = on; }

void ClientDataSet::setFilter(const QString &text)
{
    std::unique_ptr<Filter> f;
    if (!text.trimmed().isEmpty()) {
        f = std::make_unique<Filter>(text);
        if (!d->stored.empty())
            d->bindFilter(*f, fieldDescs());
    }
    const bool apply = d->filtered && active();
    if (apply)
        d->checkBrowseMode();
    d->filterText = text;
    d->filter = std::move(f);
    if (apply)
        d->refilter();
}

QString ClientDataSet::filter() const { return d->filterText; }

void ClientDataSet::setSortField(const QString &fieldName, bool descending)
{
    const QString name = fieldName.isEmpty() ? QString() : fieldByName(fieldName)->fieldName();
    if (active())
        d->checkBrowseMode();
    d->sortName = name;
    d->sortDescending = descending;
    if (!active())
        return;
    const int keep = d->cur >= 0 ? d->view[size_t(d->cur)] : -1;
    d->rebuildView();
    const auto at = std::find(d->view.begin(), d->view.end(), keep);
    d->cur = d->view.empty() ? -1 : (at == d->view.end() ? 0 : int(at - d->view.begin()));
    d->bof = d->view.empty() || d->cur == 0;
    d->eof = d->view.empty();
    d->signal([this] { Q_EMIT layoutReset(); });
}

QString ClientDataSet::sortField() const
{
    return d->sortName;
}

bool ClientDataSet::sortDescending() const { return d->sortDescending; }

void ClientDataSet::setFiltered(bool on)
{
    if (on == d->filtered)
        return;
    if (active()) {
        d->checkBrowseMode();
        if (on && d->filter && !d->filter->bound())
            d->bindFilter(*d->filter, fieldDescs());
    }
    d->filtered = on;
    if (active())
        d->refilter();
}

bool ClientDataSet::filtered() const { return d->filtered; }

void ClientDataSet::disableControls()
{
    if (d->disableCount++ == 0)
        d->stateAtDisable = d->state;
}

void ClientDataSet::enableControls()
{
    if (d->disableCount == 0 || --d->disableCount > 0)
        return;
    Q_EMIT layoutReset();
    if (d->state != d->stateAtDisable)
        Q_EMIT stateChanged();
}

bool ClientDataSet::controlsDisabled() const { return d->disableCount > 0; }

// Views call this while painting: a failing OnCalcFields shows as an empty cell
// instead of escaping into Qt.
QVariant ClientDataSet::valueAt(int row, int field) const
{
    if (row < 0 || row >= recordCount() || field < 0 || field >= fieldCount())
        return {};
    const Field &f = *d->fields[size_t(field)];
    const size_t s = size_t(d->slot[size_t(field)]);
    try {
        if (row == d->cur && d->editing()) {
            if (!f.calculated())
                return d->buf[s];
            return d->calcValue(field);
        }
        return d->cellOfRow(d->view[size_t(row)], field);
    } catch (...) {
        return {};
    }
}

bool ClientDataSet::storedTextAt(int row, const Field *f, QByteArrayView *utf8) const
{
    if (!f || f->dataSet() != this || f->calculated() || f->dataType() != proto::FieldType::String || row < 0
        || row >= recordCount() || (row == d->cur && d->editing()))
        return false;
    return detail::textCellAt(d->rows[size_t(d->view[size_t(row)])].cur.view(), d->slot[size_t(f->index())], utf8);
}

QString ClientDataSet::displayTextAt(int row, const Field *f) const
{
    if (!f || f->dataSet() != this || row < 0 || row >= recordCount())
        return {};
    try {
        if (row == d->cur)
            return f->displayText();
        // Point the fields at record r the way OnCalcFields sees its row.
        const int phys = d->view[size_t(row)];
        const std::vector<QVariant> cells = decodeRow(d->rows[size_t(phys)].cur.view(), d->storedCount());
        d->ensureCalc(phys);
        RowRec &r = d->rows[size_t(phys)];
        std::vector<QVariant> noCalc;
        struct Restore {
            Impl *d;
            const std::vector<QVariant> *source;
            std::vector<QVariant> *target;
            ~Restore() { d->calcSource = source, d->calcTarget = target; }
        } restore{d.get(), d->calcSource, d->calcTarget};
        d->calcSource = &cells;
        d->calcTarget = d->calcCount && r.x ? &r.x->calc : &noCalc;
        return f->displayText();
    } catch (...) {
        return {};
    }
}

// =============================================================== DataSource

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    if (m_ds)
        m_ds->detachSource(this);
}

void DataSource::setDataSet(ClientDataSet *ds)
{
    if (ds == m_ds)
        return;
    if (m_ds)
        m_ds->detachSource(this);
    m_ds = ds;
    if (ds)
        ds->attachSource(this);
    reconnect();
    Q_EMIT dataSetChanged();
    const auto handler = onStateChange;
    if (handler)
        handler(*this);
}

void DataSource::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    reconnect();
    Q_EMIT dataSetChanged();
    const auto handler = onStateChange;
    if (handler)
        handler(*this);
}

DataSetState DataSource::state() const
{
    return (m_enabled && m_ds) ? m_ds->state() : DataSetState::Inactive;
}

void DataSource::reconnect()
{
    for (const QMetaObject::Connection &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    if (!m_ds || !m_enabled)
        return;
    ClientDataSet *ds = m_ds;
    m_links << connect(ds, &ClientDataSet::stateChanged, this, &DataSource::stateChanged)
            << connect(ds, &ClientDataSet::layoutReset, this, &DataSource::layoutReset)
            << connect(ds, &ClientDataSet::rowChanged, this, &DataSource::rowChanged)
            << connect(ds, &ClientDataSet::rowInserted, this, &DataSource::rowInserted)
            << connect(ds, &ClientDataSet::rowRemoved, this, &DataSource::rowRemoved)
            << connect(ds, &ClientDataSet::currentChanged, this, &DataSource::currentChanged)
            << connect(ds, &ClientDataSet::fieldChanged, this, &DataSource::fieldChanged);
}

void DataSource::addRecordWriter(QObject *control, std::function<void()> write)
{
    removeRecordWriter(control);
    m_writers.emplace_back(control, std::move(write));
}

void DataSource::removeRecordWriter(QObject *control)
{
    m_writers.erase(std::remove_if(m_writers.begin(), m_writers.end(),
                                   [control](const auto &w) { return !w.first || w.first == control; }),
                    m_writers.end());
}

void DataSource::writeRecord()
{
    const auto copy = m_writers;
    for (const auto &w : copy)
        if (w.first)
            w.second();
}

} // namespace kit

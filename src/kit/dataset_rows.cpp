// The dataset's rows in memory: their storage and status, the view over them
// (filter and sort order), the cursor, calculated fields and the edit buffer.

#include "dataset_p.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <exception>

namespace kit {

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

} // namespace kit

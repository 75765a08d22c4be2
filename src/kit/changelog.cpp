// The dataset's change log: what a post records against the rows as loaded,
// the delta sent to the server, and merging or cancelling the logged changes.

#include "dataset_p.h"
#include "notices.h"

#include <algorithm>

namespace kit {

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

proto::EncodedDelta ClientDataSet::encodedDelta() const
{
    const QList<proto::FieldDesc> fields = fieldDescs();
    qsizetype rows = 0, bytes = 0;
    for (const RowRec &r : d->rows) {
        if (!counted(r.status))
            continue;
        ++rows;
        bytes += (r.hasOrig() ? r.x->orig.view().size() : 0) + r.cur.view().size();
    }
    // The wire form of a row takes a little more than its kept bytes: room
    // for the usual cells, so that the bytes rarely move while they grow.
    proto::DeltaWriter out(fields, rows, bytes + bytes / 4 + rows * 32 + 1024);
    for (const RowRec &r : d->rows) {
        switch (r.status) {
        case RowStatus::Inserted:
            out.row(proto::RowStatus::Inserted);
            writeDeltaCells(r.cur.view(), fields, out);
            break;
        case RowStatus::Modified:
            out.row(proto::RowStatus::Modified);
            writeDeltaCells(r.x->orig.view(), fields, out);
            writeDeltaCells(r.cur.view(), fields, out);
            break;
        case RowStatus::Deleted:
            out.row(proto::RowStatus::Deleted);
            writeDeltaCells(r.x->orig.view(), fields, out);
            break;
        case RowStatus::Unchanged:
        case RowStatus::Pending:
            break;
        }
    }
    return out.finish();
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
void ClientDataSet::setLogChanges(bool on) { d->logChanges = on; }

} // namespace kit

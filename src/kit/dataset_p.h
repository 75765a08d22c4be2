#pragma once

// Private to the dataset's own sources (dataset.cpp, dataset_rows.cpp,
// changelog.cpp, packet_loader.cpp, field.cpp): the row records and the state
// of a ClientDataSet they share. Its public interface stays in dataset.h.

#include "dataset.h"

#include "dataset_filter.h"
#include "dataset_store.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kit::detail {

enum class RowStatus : quint8 {
    Unchanged, // merged
    Modified,  // original kept in RowExtra::orig
    Inserted,  // posted, not merged
    Deleted,   // hidden from every view until merged or cancelled; original kept
    Pending,   // being inserted, not posted yet
};

inline bool counted(RowStatus s)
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

inline QString notEditing() { return QStringLiteral("Registro não está em modo de edição."); }
inline QString notOpen() { return QStringLiteral("Conjunto de dados não está aberto."); }

} // namespace kit::detail

namespace kit {

using namespace detail;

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

} // namespace kit

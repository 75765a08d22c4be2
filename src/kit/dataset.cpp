// ClientDataSet: the dataset's fields, navigation, editing, filter and sort
// order and the values views read; DataSource, which ties controls to it.
// Rows, change log, loading and Field live in dataset_rows.cpp, changelog.cpp,
// packet_loader.cpp and field.cpp, sharing dataset_p.h.

#include "dataset_p.h"
#include "notices.h"

#include <algorithm>
#include <exception>

namespace kit {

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
    // The first declared field throws away those taken from a packet, which is allowed only while
    // closed, as clearFields enforces.
    if (fieldsFromPacket)
        q->clearFields();
    if (state != DataSetState::Inactive)
        throw Error(QStringLiteral("Os campos não podem ser alterados com o conjunto de dados aberto."));
    // The comparison is exact, so names that differ in case alone may coexist; findField then
    // prefers the exact spelling.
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
    // Lists stored fields without the calculated ones, so a position here is a stored column and
    // not a field index.
    QList<proto::FieldDesc> out;
    out.reserve(d->storedCount());
    for (int i : d->stored)
        out.append(d->fields[size_t(i)]->desc());
    return out;
}

void ClientDataSet::createDataSet()
{
    if (d->stored.empty())
        throw Error(QStringLiteral("Nenhum campo definido para o conjunto de dados."));
    // Loading a packet without rows opens the dataset through the normal path, with its events.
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
    // An edit in progress and the change log are discarded, not posted. The fields remain, so the
    // dataset can be opened again with them.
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
    // Out-of-range numbers are clamped: with 3 records, 10 goes to position 2 and -1 goes to 0.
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
    // Reaching the last record does not set eof; the next call does. With two records, first and
    // two calls of next visit positions 0 and 1 and then raise eof, so a loop until eof sees both.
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
    // Field names and the number of values are checked before the open edit is settled, so a wrong
    // call does not post anything.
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
            // The case and prefix options apply to text; other types are compared as whole cells.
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
    // With three records and the cursor on 1, a cancelled insert returns to the same record at 1;
    // a cancelled append lands on the last one, position 2.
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


void ClientDataSet::setFilter(const QString &text)
{
    // Parsed and bound before anything else, so a text that fails leaves the current filter in
    // force. With no fields yet the binding waits for setFiltered or the next load.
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
    // Stores the field's declared spelling; an unknown name throws and keeps the old order.
    const QString name = fieldName.isEmpty() ? QString() : fieldByName(fieldName)->fieldName();
    if (active())
        d->checkBrowseMode();
    d->sortName = name;
    d->sortDescending = descending;
    if (!active())
        return;
    // Remembers the physical row, so the cursor stays on the same record while its position in the
    // view changes.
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
        // Binding comes before the flag is set, so a filter naming an unusable field fails with
        // filtering still off.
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
    // Calls nest: the state is remembered at the outermost one, for enableControls to compare
    // with.
    if (d->disableCount++ == 0)
        d->stateAtDisable = d->state;
}

void ClientDataSet::enableControls()
{
    if (d->disableCount == 0 || --d->disableCount > 0)
        return;
    // One full reset stands in for the signals held back meanwhile, and stateChanged follows only
    // if the state differs from the remembered one. A surplus call returns above.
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
        // Other rows are read straight from their stored bytes, so the cursor does not move while
        // a grid paints.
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
    // The links are renewed before dataSetChanged, so a control reacting to it already hears the
    // new dataset. onStateChange runs last, since a new dataset can mean a new state.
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
    // A disabled source reports Inactive even though its dataset is open, so its controls behave
    // as if it were closed.
    return (m_enabled && m_ds) ? m_ds->state() : DataSetState::Inactive;
}

void DataSource::reconnect()
{
    // The old links are dropped even when no new ones follow; otherwise a disabled source would go
    // on relaying, and repeated calls would deliver signals twice.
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
    // A control has one writer at most: registering again replaces the earlier one and moves it to
    // the end of the order.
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
    // Works on a copy, because a writer may add or remove writers; entries whose control is gone
    // are skipped. A writer that throws stops the remaining ones and the post that asked for them.
    const auto copy = m_writers;
    for (const auto &w : copy)
        if (w.first)
            w.second();
}


} // namespace kit

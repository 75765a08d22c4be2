// Loading rows into a dataset: the packet loader that converts cells as they
// arrive (a whole packet or its chunks), installing the loaded rows, the
// packet of the rows as they stand, and the tag of the content as loaded.

#include "dataset_p.h"

#include <limits>
#include <optional>

namespace kit {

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
        s->put(col, QVariant(detail::cellString(utf8.data(), utf8.size())));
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

QString ClientDataSet::contentTag() const { return d->contentTag; }
void ClientDataSet::setContentTag(const QString &tag) { d->contentTag = tag; }

} // namespace kit

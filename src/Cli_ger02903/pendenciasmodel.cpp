#include "pendenciasmodel.h"

#include "kit/consiste.h"
#include "kit/masks.h"
#include "kit/searchmodel.h"
#include "protocol/pendencias.h"

#include <QFont>

#include <algorithm>
#include <map>
#include <memory>

namespace {

namespace pd = proto::pendencias;

// The record's columns, from the shown cells.
constexpr int kColumns[PendenciasModel::ColumnCount] = {pd::Code, pd::Name, pd::Reason, pd::Missing};

// Between two cells' keys in a row's buffer. A key typed without it lies
// inside one cell wherever it is found.
constexpr char kSeparator = '\x1f';

// The edit mask a code is shown through on its page: the shell's code picture
// of that type, or the registration's picture of that person type.
QString codeMask(const QString &picture)
{
    bool number = false;
    const int type = picture.toInt(&number);
    return number ? kit::DBPict(type) : kit::PictPess(picture);
}

QByteArray keyOf(const QString &text) { return kit::searchKey(text).toUtf8(); }

// A row's cell without a copy; null past a short row (as Row::value).
const QVariant &cellAt(const proto::Row &row, int c)
{
    static const QVariant null;
    return c < row.size() ? row.at(c) : null;
}

} // namespace

PendenciasModel::PendenciasModel(QObject *parent) : QAbstractItemModel(parent) {}

PendenciasModel::~PendenciasModel() = default;

void PendenciasModel::setRows(proto::DataPacket rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    const size_t n = size_t(m_rows.rows.size());
    m_codes.assign(n, {});
    m_groupOfRow.assign(n, -1);
    m_groups.clear();
    m_keys.clear();
    m_bareKeys.clear();
    m_keyAt.assign(1, 0);
    m_bareAt.assign(1, 0);
    const QList<int> shown = pd::shownColumns();
    // Consecutive rows mostly repeat their area, fault and fields: a cell
    // equal to the one above takes its key.
    std::vector<QString> above(size_t(pd::columns().size()));
    std::vector<QByteArray> aboveKey(above.size());
    // A code's picture parsed once per kind of code (a few: products,
    // CNPJ, CPF, ...), not once per row.
    std::map<QString, std::unique_ptr<kit::MaskFormatter>> formatters;
    const auto formatterOf = [&](const QString &picture) -> const kit::MaskFormatter & {
        std::unique_ptr<kit::MaskFormatter> &f = formatters[picture];
        if (!f)
            f = std::make_unique<kit::MaskFormatter>(codeMask(picture));
        return *f;
    };
    for (size_t r = 0; r < n; ++r) {
        const proto::Row &row = m_rows.rows.at(qsizetype(r));
        for (int c : shown) {
            QString text = cellAt(row, c).toString();
            if (c == pd::Code) {
                text = formatterOf(cellAt(row, pd::Picture).toString()).apply(text);
                m_codes[r] = text;
            }
            if (c != shown.first())
                m_keys.append(kSeparator);
            if (r == 0 || text != above[size_t(c)]) {
                const QString key = kit::searchKey(text);
                aboveKey[size_t(c)] = key.toUtf8();
                if (c == pd::Code)
                    m_bareKeys.append(kit::bareKey(key).toUtf8());
                above[size_t(c)] = text;
            } else if (c == pd::Code) {
                m_bareKeys.append(QByteArrayView(m_bareKeys).sliced(m_bareAt[r - 1], m_bareAt[r] - m_bareAt[r - 1]).toByteArray());
            }
            m_keys.append(aboveKey[size_t(c)]);
        }
        m_keyAt.push_back(quint32(m_keys.size()));
        m_bareAt.push_back(quint32(m_bareKeys.size()));
        const proto::Row *prev = r > 0 ? &m_rows.rows.at(qsizetype(r) - 1) : nullptr;
        const bool sameArea = prev && cellAt(row, pd::Movement) == cellAt(*prev, pd::Movement) && cellAt(row, pd::Page) == cellAt(*prev, pd::Page)
                              && cellAt(row, pd::Branch) == cellAt(*prev, pd::Branch);
        if (m_groups.empty() || !sameArea) {
            const QString title = pd::areaTitle(row);
            if (m_groups.empty() || m_groups.back().title != title)
                m_groups.push_back({title, int(r), int(r), keyOf(title), {}, -1});
        }
        m_groups.back().end = int(r) + 1;
        m_groupOfRow[r] = int(m_groups.size()) - 1;
    }
    m_keys.squeeze();
    m_bareKeys.squeeze();
    keep(m_key, m_bare, false);
    endResetModel();
}

QString PendenciasModel::cell(int r, int packetColumn) const
{
    return packetColumn == pd::Code ? m_codes.at(size_t(r)) : m_rows.rows.at(r).value(packetColumn).toString();
}

QStringList PendenciasModel::shownCells(int r) const
{
    QStringList cells;
    for (int c : pd::shownColumns())
        cells << cell(r, c);
    return cells;
}

void PendenciasModel::setFilterText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed == m_filter)
        return;
    const QString key = kit::searchKey(trimmed);
    const QByteArray keyUtf8 = key.toUtf8(), bareUtf8 = kit::bareKey(key).toUtf8();
    // Every row the longer text keeps, the shorter one kept: its key holds
    // the shorter's, and so does its bare key (or it has none to match).
    const bool narrowing = !m_key.isEmpty() && keyUtf8.contains(m_key)
                           && (bareUtf8.isEmpty() || (!m_bare.isEmpty() && bareUtf8.contains(m_bare)));
    beginResetModel();
    m_filter = trimmed;
    keep(keyUtf8, bareUtf8, narrowing);
    endResetModel();
}

// As kit::matchText over each cell: an empty key matches nothing.
bool PendenciasModel::rowMatches(int r, QByteArrayView key, QByteArrayView bare) const
{
    const QByteArrayView keys = QByteArrayView(m_keys).sliced(m_keyAt[size_t(r)], m_keyAt[size_t(r) + 1] - m_keyAt[size_t(r)]);
    if (!key.contains(kSeparator)) {
        if (keys.indexOf(key) >= 0)
            return true;
    } else {
        // Typed with the separator itself: a cell at a time.
        for (qsizetype from = 0; from <= keys.size();) {
            qsizetype to = keys.indexOf(kSeparator, from);
            if (to < 0)
                to = keys.size();
            if (keys.sliced(from, to - from).indexOf(key) >= 0)
                return true;
            from = to + 1;
        }
    }
    if (bare.isEmpty())
        return false;
    const QByteArrayView code =
        QByteArrayView(m_bareKeys).sliced(m_bareAt[size_t(r)], m_bareAt[size_t(r) + 1] - m_bareAt[size_t(r)]);
    return code.indexOf(bare) >= 0;
}

void PendenciasModel::keep(const QByteArray &key, const QByteArray &bare, bool narrowing)
{
    m_key = key;
    m_bare = bare;
    m_listed.clear();
    m_shown = 0;
    for (Group &g : m_groups) {
        std::vector<int> kept;
        if (m_filter.isEmpty() || (!key.isEmpty() && g.key.contains(key))) {
            kept.resize(size_t(g.end - g.first));
            for (int r = g.first; r < g.end; ++r)
                kept[size_t(r - g.first)] = r;
        } else if (!key.isEmpty()) {
            const auto test = [&](int r) {
                if (rowMatches(r, key, bare))
                    kept.push_back(r);
            };
            if (narrowing)
                for (int r : g.kept)
                    test(r);
            else
                for (int r = g.first; r < g.end; ++r)
                    test(r);
        }
        g.kept.swap(kept);
        g.listedAt = g.kept.empty() ? -1 : int(m_listed.size());
        if (!g.kept.empty())
            m_listed.push_back(int(&g - m_groups.data()));
        m_shown += int(g.kept.size());
    }
}

int PendenciasModel::groupOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (index.internalId() == 0)
        return m_listed.at(size_t(index.row()));
    return int(index.internalId()) - 1;
}

int PendenciasModel::packetRow(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.internalId() == 0)
        return -1;
    return m_groups.at(size_t(index.internalId() - 1)).kept.at(size_t(index.row()));
}

QModelIndex PendenciasModel::groupIndex(int group) const
{
    if (group < 0 || group >= groupCount() || m_groups.at(size_t(group)).listedAt < 0)
        return {};
    return createIndex(m_groups.at(size_t(group)).listedAt, 0, quintptr(0));
}

QModelIndex PendenciasModel::recordIndex(int packetRow, int column) const
{
    if (packetRow < 0 || packetRow >= int(m_groupOfRow.size()))
        return {};
    const int g = m_groupOfRow[size_t(packetRow)];
    const std::vector<int> &kept = m_groups.at(size_t(g)).kept;
    const auto at = std::lower_bound(kept.begin(), kept.end(), packetRow);
    if (at == kept.end() || *at != packetRow)
        return {};
    return createIndex(int(at - kept.begin()), column, quintptr(g + 1));
}

QModelIndex PendenciasModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return row < int(m_listed.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
    if (parent.internalId() != 0 || parent.column() != 0)
        return {};
    const int g = m_listed.at(size_t(parent.row()));
    return row < int(m_groups.at(size_t(g)).kept.size()) ? createIndex(row, column, quintptr(g + 1)) : QModelIndex();
}

QModelIndex PendenciasModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    return groupIndex(int(child.internalId()) - 1);
}

int PendenciasModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_listed.size());
    if (parent.internalId() != 0 || parent.column() != 0)
        return 0;
    return int(m_groups.at(size_t(m_listed.at(size_t(parent.row())))).kept.size());
}

int PendenciasModel::columnCount(const QModelIndex &) const { return ColumnCount; }

QVariant PendenciasModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == 0) {
        const Group &g = m_groups.at(size_t(m_listed.at(size_t(index.row()))));
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && index.column() == 0)
            return QStringLiteral("%1 (%2)").arg(g.title).arg(g.kept.size());
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    return cell(packetRow(index), kColumns[index.column()]);
}

QVariant PendenciasModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(pd::columns().at(kColumns[section]).title);
}

Qt::ItemFlags PendenciasModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.internalId() != 0)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

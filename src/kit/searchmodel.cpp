#include "searchmodel.h"

#include "dataset.h"
#include "masks.h"

#include <algorithm>
#include <optional>

namespace kit {

struct SearchModel::Column {
    Field *field;
    // The column's shown texts as UTF-8, one after another (row r from at[r]
    // to at[r + 1]), kept while the list is open.
    QByteArray shown;
    std::vector<quint32> at;
    std::vector<bool> wide; // rows whose text is not all ASCII
    QByteArrayView shownAt(size_t row) const { return QByteArrayView(shown).sliced(at[row], at[row + 1] - at[row]); }
};

namespace {

constexpr unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// True when hay holds the lower-case ASCII needle, ASCII letters matched
// without regard to case (the bytes of other characters never match one).
bool containsAscii(QByteArrayView hay, const QByteArray &needle)
{
    const auto *h = reinterpret_cast<const unsigned char *>(hay.data());
    const auto *k = reinterpret_cast<const unsigned char *>(needle.constData());
    const qsizetype m = needle.size(), last = hay.size() - m;
    for (qsizetype i = 0; i <= last; ++i) {
        if (lowerAscii(h[i]) != k[0])
            continue;
        qsizetype j = 1;
        while (j < m && lowerAscii(h[i + j]) == k[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool isAscii(QByteArrayView utf8)
{
    for (const char c : utf8)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

} // namespace

SearchModel::SearchModel(ClientDataSet *ds, bool checkable, QObject *parent)
    : QAbstractTableModel(parent), m_ds(ds), m_checkable(checkable)
{
    for (int i = 0; i < ds->fieldCount(); ++i) {
        Field *f = ds->field(i);
        if (!f->visible())
            continue;
        m_columns.push_back({f, {}, {}});
    }
    const int n = ds->recordCount();
    m_order.resize(size_t(n));
    for (int r = 0; r < n; ++r)
        m_order[size_t(r)] = r;
    m_shown = m_order;
    for (Column &c : m_columns)
        keepShownTexts(c);
}

SearchModel::~SearchModel() = default;

int SearchModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

int SearchModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString SearchModel::cellText(int sourceRow, int column) const
{
    Field *f = m_columns.at(size_t(column)).field;
    const QString shown = m_ds->displayTextAt(sourceRow, f);
    return f->onGetText || f->editMask().isEmpty() ? shown : applyMask(shown, f->editMask());
}

QVariant SearchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = m_shown[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return cellText(row, index.column());
    if (role == Qt::CheckStateRole && m_checkable && index.column() == 0)
        return m_checked.contains(row) ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool SearchModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !m_checkable || index.column() != 0 || index.row() >= rowCount())
        return false;
    setChecked(m_shown[size_t(index.row())], value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags SearchModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_checkable && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant SearchModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < int(m_columns.size()))
        return m_columns[size_t(section)].field->displayLabel();
    return QAbstractTableModel::headerData(section, o, role);
}

int SearchModel::sourceRow(int listRow) const
{
    return listRow >= 0 && listRow < rowCount() ? m_shown[size_t(listRow)] : -1;
}

int SearchModel::listRow(int sourceRow) const
{
    const auto it = std::find(m_shown.begin(), m_shown.end(), sourceRow);
    return it == m_shown.end() ? -1 : int(it - m_shown.begin());
}

void SearchModel::setChecked(int sourceRow, bool on) { setCheckedRows({sourceRow}, on); }

void SearchModel::setListedChecked(bool on) { setCheckedRows(m_shown, on); }

void SearchModel::setCheckedRows(const std::vector<int> &sourceRows, bool on)
{
    for (const int r : sourceRows) {
        if (on)
            m_checked.insert(r);
        else
            m_checked.remove(r);
    }
    // The whole column: finding the rows' places in the list costs more than a
    // view repainting the few check boxes it shows.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void SearchModel::keepShownTexts(Column &c) const
{
    const int column = int(&c - m_columns.data());
    const size_t n = m_order.size();
    c.at.resize(n + 1);
    c.wide.assign(n, false);
    c.shown.clear();
    // Texts stored as shown are copied from the compact rows, codes go through
    // their picture from there; anything else (OnGetText, numbers, dates, a
    // code that is not ASCII, the record being edited) as the list shows it.
    const Field *f = c.field;
    const bool text = !f->calculated() && f->dataType() == proto::FieldType::String && !f->onGetText;
    std::optional<MaskFormatter> picture;
    if (text && !f->editMask().isEmpty())
        picture.emplace(f->editMask());
    QByteArray code;
    for (size_t r = 0; r < n; ++r) {
        c.at[r] = quint32(c.shown.size());
        QByteArrayView utf8;
        if (text && m_ds->storedTextAt(int(r), f, &utf8) && (!picture || picture->applyAscii(utf8, code)))
            c.shown.append(picture ? QByteArrayView(code) : utf8);
        else
            c.shown.append(cellText(int(r), column).toUtf8());
        c.wide[r] = !isAscii(QByteArrayView(c.shown).sliced(c.at[r]));
    }
    c.at[n] = quint32(c.shown.size());
}

bool SearchModel::matches(int row, const QString &needle, const QByteArray &asciiNeedle) const
{
    for (const Column &col : m_columns) {
        // An ASCII text folds to ASCII only: it holds no needle whose folded
        // form is not ASCII, and ASCII bytes are compared as they are.
        const QByteArrayView utf8 = col.shownAt(size_t(row));
        if (!asciiNeedle.isEmpty() && containsAscii(utf8, asciiNeedle))
            return true;
        if (col.wide[size_t(row)] && QString::fromUtf8(utf8).contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void SearchModel::setFilterText(const QString &text)
{
    if (text == m_filter)
        return;
    std::vector<int> next;
    if (text.isEmpty()) {
        next = m_order;
    } else {
        // The text as QString::contains compares it, character by character
        // folded; when that is all ASCII, ASCII rows are matched on their bytes.
        QByteArray asciiNeedle;
        for (const QChar ch : text) {
            const char16_t folded = ch.toCaseFolded().unicode();
            if (folded >= 0x80) {
                asciiNeedle.clear();
                break;
            }
            asciiNeedle.append(char(folded));
        }
        // A row without the shorter text cannot hold a longer one that contains it.
        const bool narrow = !m_filter.isEmpty() && text.contains(m_filter, Qt::CaseInsensitive);
        const std::vector<int> &from = narrow ? m_shown : m_order;
        next.reserve(from.size());
        for (const int r : from)
            if (matches(r, text, asciiNeedle))
                next.push_back(r);
    }
    beginResetModel();
    m_shown.swap(next);
    m_filter = text;
    endResetModel();
}

void SearchModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= int(m_columns.size()))
        return;
    const Column &c = m_columns[size_t(column)];
    std::vector<QString> keys(m_order.size());
    for (size_t r = 0; r < keys.size(); ++r)
        keys[r] = QString::fromUtf8(c.shownAt(r));

    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> beforeRows;
    beforeRows.reserve(size_t(before.size()));
    for (const QModelIndex &i : before)
        beforeRows.push_back(sourceRow(i.row()));

    // From the view's own order each time, so equal texts keep it.
    for (size_t r = 0; r < m_order.size(); ++r)
        m_order[r] = int(r);
    if (order == Qt::AscendingOrder)
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    else
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) { return keys[size_t(b)].compare(keys[size_t(a)]) < 0; });
    std::vector<char> listed(m_order.size(), 0);
    for (const int r : m_shown)
        listed[size_t(r)] = 1;
    m_shown.clear();
    std::vector<int> at(m_order.size(), -1);
    for (const int r : m_order)
        if (listed[size_t(r)]) {
            at[size_t(r)] = int(m_shown.size());
            m_shown.push_back(r);
        }

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const int src = beforeRows[size_t(i)];
        after << (src >= 0 && at[size_t(src)] >= 0 ? index(at[size_t(src)], before[i].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace kit

#include "searchmodel.h"

#include "dataset.h"
#include "masks.h"

#include <algorithm>
#include <optional>

namespace kit {

struct SearchModel::Column {
    Field *field;
    bool bare = false; // a code through its picture: matched without separators too
    // The column's shown texts as UTF-8, one after another (row r from at[r]
    // to at[r + 1]), kept while the list is open; their search keys and, for
    // codes, their bare keys the same way.
    struct Texts {
        QByteArray bytes;
        std::vector<quint32> at;
        QByteArrayView operator[](size_t row) const
        {
            return QByteArrayView(bytes).sliced(at[row], at[row + 1] - at[row]);
        }
        void append(QByteArrayView utf8)
        {
            if (at.empty())
                at.push_back(0);
            bytes.append(utf8);
            at.push_back(quint32(bytes.size()));
        }
    };
    Texts shown, key, bareKey;
    QByteArrayView shownAt(size_t row) const { return shown[row]; }
};

namespace {

constexpr unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
constexpr bool alnumAscii(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

bool isAscii(QByteArrayView utf8)
{
    for (const char c : utf8)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// Rows (of texts) holding needle, marked in hit; one byte search over the whole
// buffer, a hit counted only where it lies inside one row.
void markRows(const SearchModel::Column::Texts &texts, QByteArrayView needle, std::vector<char> &hit)
{
    if (needle.isEmpty() || texts.at.size() < 2)
        return;
    const QByteArrayView all(texts.bytes);
    size_t row = 0;
    const size_t rows = texts.at.size() - 1;
    qsizetype from = 0;
    for (qsizetype p; (p = all.indexOf(needle, from)) >= 0;) {
        while (row < rows && texts.at[row + 1] <= quint32(p))
            ++row;
        if (row >= rows)
            break;
        if (quint32(p + needle.size()) <= texts.at[row + 1]) {
            hit[row] = 1;
            from = qsizetype(texts.at[row + 1]); // this row is done
        } else {
            from = p + 1;
        }
    }
}

TextMatch matchBytes(QByteArrayView hay, QByteArrayView needle)
{
    if (needle.isEmpty())
        return TextMatch::None;
    if (hay.startsWith(needle))
        return TextMatch::Start;
    return hay.indexOf(needle) >= 0 ? TextMatch::Inside : TextMatch::None;
}

} // namespace

QString searchKey(const QString &text)
{
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return text.toLower();
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

QString bareKey(const QString &key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key)
        if (c.isLetterOrNumber())
            out.append(c);
    return out;
}

TextMatch matchText(const QString &shown, const QString &typed, bool bare)
{
    const QString shownKey = searchKey(shown), typedKey = searchKey(typed);
    const TextMatch plain = matchBytes(shownKey.toUtf8(), typedKey.toUtf8());
    if (plain == TextMatch::Start || !bare)
        return plain;
    return std::max(plain, matchBytes(bareKey(shownKey).toUtf8(), bareKey(typedKey).toUtf8()));
}

SearchModel::SearchModel(ClientDataSet *ds, bool checkable, QObject *parent)
    : QAbstractTableModel(parent), m_ds(ds), m_checkable(checkable)
{
    for (int i = 0; i < ds->fieldCount(); ++i) {
        Field *f = ds->field(i);
        if (!f->visible())
            continue;
        m_columns.push_back({f, !f->editMask().isEmpty(), {}, {}, {}});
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
    c.shown = {};
    c.key = {};
    c.bareKey = {};
    for (Column::Texts *t : {&c.shown, &c.key, &c.bareKey})
        t->at.reserve(n + 1);
    // Texts stored as shown are copied from the compact rows, codes go through
    // their picture from there; anything else (OnGetText, numbers, dates, a
    // code that is not ASCII, the record being edited) as the list shows it.
    const Field *f = c.field;
    const bool text = !f->calculated() && f->dataType() == proto::FieldType::String && !f->onGetText;
    std::optional<MaskFormatter> picture;
    if (text && !f->editMask().isEmpty())
        picture.emplace(f->editMask());
    QByteArray code, folded, bare;
    for (size_t r = 0; r < n; ++r) {
        QByteArrayView utf8;
        if (text && m_ds->storedTextAt(int(r), f, &utf8) && (!picture || picture->applyAscii(utf8, code)))
            c.shown.append(picture ? QByteArrayView(code) : utf8);
        else
            c.shown.append(cellText(int(r), column).toUtf8());
        const QByteArrayView shown = c.shown[r];
        // ASCII (nearly every cell) folds byte by byte.
        if (isAscii(shown)) {
            folded.resize(shown.size());
            bare.clear();
            for (qsizetype i = 0; i < shown.size(); ++i) {
                const unsigned char l = lowerAscii(uchar(shown[i]));
                folded[i] = char(l);
                if (c.bare && alnumAscii(l))
                    bare.append(char(l));
            }
        } else {
            const QString key = searchKey(QString::fromUtf8(shown));
            folded = key.toUtf8();
            if (c.bare)
                bare = bareKey(key).toUtf8();
        }
        c.key.append(folded);
        if (c.bare)
            c.bareKey.append(bare);
    }
    if (n == 0)
        for (Column::Texts *t : {&c.shown, &c.key, &c.bareKey})
            t->at.assign(1, 0);
}

TextMatch SearchModel::matchAt(const Column &c, int row, QByteArrayView key, QByteArrayView bare)
{
    const TextMatch plain = matchBytes(c.key[size_t(row)], key);
    if (plain == TextMatch::Start || !c.bare)
        return plain;
    return std::max(plain, matchBytes(c.bareKey[size_t(row)], bare));
}

void SearchModel::setFilterText(const QString &text)
{
    if (text == m_filter)
        return;
    const QString key = searchKey(text);
    const QByteArray keyUtf8 = key.toUtf8(), bareUtf8 = bareKey(key).toUtf8();
    std::vector<int> next;
    if (keyUtf8.isEmpty()) {
        next = m_order;
    } else {
        std::vector<char> hit(m_order.size(), 0);
        for (const Column &c : m_columns) {
            markRows(c.key, keyUtf8, hit);
            if (c.bare)
                markRows(c.bareKey, bareUtf8, hit);
        }
        next.reserve(m_shown.size());
        for (const int r : m_order)
            if (hit[size_t(r)])
                next.push_back(r);
    }
    beginResetModel();
    m_shown.swap(next);
    m_filter = text;
    m_key = keyUtf8;
    m_bare = bareUtf8;
    endResetModel();
}

int SearchModel::firstMatchRow() const
{
    if (m_shown.empty())
        return -1;
    if (!m_key.isEmpty())
        for (size_t i = 0; i < m_shown.size(); ++i)
            for (const Column &c : m_columns)
                if (matchAt(c, m_shown[i], m_key, m_bare) == TextMatch::Start)
                    return int(i);
    return 0;
}

int SearchModel::locate(int column, const QString &text) const
{
    if (column < 0 || column >= int(m_columns.size()))
        return -1;
    const Column &c = m_columns[size_t(column)];
    const QString key = searchKey(text);
    const QByteArray keyUtf8 = key.toUtf8(), bareUtf8 = bareKey(key).toUtf8();
    int inside = -1;
    for (int r = 0; r < int(m_order.size()); ++r) {
        const TextMatch m = matchAt(c, r, keyUtf8, bareUtf8);
        if (m == TextMatch::Start)
            return r;
        if (m == TextMatch::Inside && inside < 0)
            inside = r;
    }
    return inside;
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

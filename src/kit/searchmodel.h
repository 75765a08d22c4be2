#pragma once
// The rows of a search list (the dialogs service's Pesquisar and PesquisaLista):
// one column per visible field of a dataset, as the forms show it, filtered by
// a text typed by the user and sorted by a click on a title, with an optional
// check box in the first column. The model is not part of the kit's
// interface; the search keys and matchText below are, for every list a person
// filters.
//
// The filter forgives what a person does not type: letter case and accents
// ("quimica" finds "Química"), and a code's picture separators ("66777888"
// finds "66.777.888/0001-99" and so does "66.777.888"). A row is listed when a
// cell holds the text anywhere; the row selected first is the first whose cell
// starts with it.
//
// Filtering is the list's hot path (a keystroke over 100,000 rows): while the
// list is open, each column keeps its shown texts as UTF-8 in one buffer,
// taken from the dataset's compact rows without a string per cell
// (texts as stored, codes through their picture; OnGetText, numbers and dates
// as shown), and beside them the same texts folded for matching (see
// searchKey), so a keystroke is a byte search over one buffer per column.
// The view is reset once per change instead of hearing about every row that left.

#include <QAbstractTableModel>
#include <QSet>
#include <QString>

#include <vector>

namespace kit {

class ClientDataSet;
class Field;

// The form a text is matched in: accents taken off (canonical decomposition,
// combining marks dropped) and letter case folded. "AÇÃO" and "acao" have the
// same key.
QString searchKey(const QString &text);
// A key without anything but letters and digits: how a code is matched
// whatever separators its picture puts in or the person typed.
QString bareKey(const QString &key);
// How a typed text meets a shown one, compared by their search keys; bare
// (codes): by their bare keys as well.
enum class TextMatch { None, Inside, Start };
TextMatch matchText(const QString &shown, const QString &typed, bool bare);

class SearchModel : public QAbstractTableModel {
public:
    struct Column;
    SearchModel(ClientDataSet *ds, bool checkable, QObject *parent = nullptr);
    ~SearchModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // By the shown texts, as compared with QString::compare; rows of equal text
    // keep their order. The current row and selection of a view stay on their rows.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Shows the rows with a cell containing text (case, accents and a code's
    // separators ignored); every row for an empty text.
    void setFilterText(const QString &text);
    const QString &filterText() const { return m_filter; }
    // The list row to select for the filter: the first whose cell starts with
    // the text, else the first listed; -1 when nothing is listed.
    int firstMatchRow() const;
    // Row of the dataset's view whose cell of column starts with text, else
    // the first that holds it anywhere (matched as the filter matches); -1
    // when none does. In the dataset's own order.
    int locate(int column, const QString &text) const;

    // Row of the dataset's view behind list row r (-1 when out of range), and back (-1 when not listed).
    int sourceRow(int listRow) const;
    int listRow(int sourceRow) const;

    // Check boxes, by row of the dataset's view.
    void setChecked(int sourceRow, bool on);
    bool isChecked(int sourceRow) const { return m_checked.contains(sourceRow); }
    void setListedChecked(bool on); // every row the filter lets through

    // As the forms show it: OnGetText where the field has one, a code through
    // its picture otherwise. By row of the dataset's view.
    QString cellText(int sourceRow, int column) const;

private:
    void setCheckedRows(const std::vector<int> &sourceRows, bool on);
    void keepShownTexts(Column &c) const;
    static TextMatch matchAt(const Column &c, int sourceRow, QByteArrayView key, QByteArrayView bare);


    ClientDataSet *m_ds;
    bool m_checkable;
    std::vector<Column> m_columns;
    std::vector<int> m_order; // every row of the dataset's view, in the sorted order
    std::vector<int> m_shown; // the rows of m_order that pass the filter, in that order
    QString m_filter;
    QByteArray m_key, m_bare; // the filter's search and bare keys, UTF-8
    QSet<int> m_checked;
};

} // namespace kit

#pragma once
// The rows of a search list (the dialogs service's Pesquisar and PesquisaLista):
// one column per visible field of a dataset, as the forms show it, filtered by
// a text typed by the user and sorted by a click on a title, with an optional
// check box in the first column. Not part of the kit's interface.
//
// Filtering is the list's hot path (a keystroke over 100,000 rows): while the
// list is open, each column keeps its shown texts as UTF-8 in one buffer,
// taken from the dataset's compact rows without a string per cell
// (texts as stored, codes through their picture; OnGetText, numbers and dates
// as shown). ASCII is matched byte by byte, anything else with Unicode's case
// rules, as QString::contains would. A text that only grows narrows the rows shown before; the view is
// reset once per change instead of hearing about every row that left.

#include <QAbstractTableModel>
#include <QSet>
#include <QString>

#include <vector>

namespace kit {

class ClientDataSet;
class Field;

class SearchModel : public QAbstractTableModel {
public:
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

    // Shows the rows with a cell containing text (letter case ignored); every
    // row for an empty text.
    void setFilterText(const QString &text);
    const QString &filterText() const { return m_filter; }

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
    struct Column;
    void setCheckedRows(const std::vector<int> &sourceRows, bool on);
    bool matches(int sourceRow, const QString &needle, const QByteArray &asciiNeedle) const;
    void keepShownTexts(Column &c) const;


    ClientDataSet *m_ds;
    bool m_checkable;
    std::vector<Column> m_columns;
    std::vector<int> m_order; // every row of the dataset's view, in the sorted order
    std::vector<int> m_shown; // the rows of m_order that pass the filter, in that order
    QString m_filter;
    QSet<int> m_checked;
};

} // namespace kit

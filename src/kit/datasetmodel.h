#pragma once
// Table model over a data source for TNewDBGrid: one row per record of the
// dataset's (filtered) view, one column per grid column (a field name). It
// follows the data source's view signals and never copies the rows, so a
// 100,000-row dataset costs nothing until rows are painted.

#include "dataset.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace kit {

struct GridColumn {
    QString fieldName;
    QString title;         // empty: the field's display label
    int width = -1;        // pixels; -1: default
    bool readOnly = false;
    bool visible = true;
    bool button = false;   // ellipsis button on the selected cell
    QStringList pickList;  // words offered; the field stores the chosen word's first letter
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject *parent = nullptr);

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *ds);
    ClientDataSet *dataSet() const;
    bool active() const; // data source reports an open dataset

    // Columns are owned by the grid; the model reads them.
    void setColumns(const QList<GridColumn> *columns);
    void columnsChanged(); // after columns were added or changed
    Field *fieldAt(int column) const; // nullptr for an unknown field or inactive data

    // Display text of a cell. A field with an OnGetText shows what the handler
    // gives for that row (ClientDataSet::displayTextAt); other rows are formatted
    // from the stored value. A pick-list column shows the word whose first
    // letter is the stored code.
    QString cellText(int row, int column) const;
    // Stores text typed or picked into the current record's field of column.
    void storeText(int column, const QString &text);
    static QString pickWord(const QStringList &words, const QString &code);

    // Suspends following the dataset; resume refreshes everything once.
    void suspend();
    void resume();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void cursorMoved(int row); // the dataset's current record changed

private:
    void reset();
    int viewRows() const;
    QPointer<DataSource> m_source;
    const QList<GridColumn> *m_columns = nullptr;
    QList<QMetaObject::Connection> m_links;
    int m_rows = 0;
    int m_suspended = 0;
};

} // namespace kit

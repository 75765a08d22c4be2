#include "datasetmodel.h"

#include "masks.h"

#include "protocol/catalogue.h"
#include "protocol/packet.h"
#include "protocol/shownvalue.h"

namespace kit {

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

ClientDataSet *DataSetModel::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

// True implies that m_source is set, so callers test this before using dataSet().
bool DataSetModel::active() const
{
    return m_source && m_source->state() != DataSetState::Inactive;
}

int DataSetModel::viewRows() const
{
    return active() ? dataSet()->recordCount() : 0;
}

// The old connections are cut first; otherwise the model would go on following the former source,
// and setting the same source twice would handle its signals twice.
void DataSetModel::setDataSource(DataSource *ds)
{
    for (const auto &c : std::as_const(m_links))
        disconnect(c);
    m_links.clear();
    m_source = ds;
    if (ds) {
        auto whole = [this] { reset(); };
        m_links << connect(ds, &DataSource::dataSetChanged, this, whole)
                << connect(ds, &DataSource::layoutReset, this, whole)
                << connect(ds, &QObject::destroyed, this, whole)
                << connect(ds, &DataSource::rowChanged, this, [this](int r) {
                       // Rows outside the announced range are ignored, since views must not be
                       // given an index they do not know of.
                       if (!m_suspended && r >= 0 && r < m_rows)
                           Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
                   })
                << connect(ds, &DataSource::fieldChanged, this, [this](Field *) {
                       // The signal names a field but no row; the change is taken to be in the
                       // current record, and its whole row is repainted.
                       const int r = dataSet() ? dataSet()->recNo() : -1;
                       if (!m_suspended && r >= 0 && r < m_rows)
                           Q_EMIT dataChanged(index(r, 0), index(r, columnCount() - 1));
                   })
                << connect(ds, &DataSource::stateChanged, this, [this] {
                       // Edit on an empty dataset inserts a row without a rowInserted
                       // only when the view missed it; recount to stay exact.
                       if (!m_suspended && viewRows() != m_rows)
                           reset();
                   })
                << connect(ds, &DataSource::rowInserted, this, [this](int r) {
                       if (m_suspended)
                           return;
                       // Clamped to the announced range: with 5 rows, a position of 9 appends at 5
                       // and -1 inserts at 0.
                       r = qBound(0, r, m_rows);
                       beginInsertRows({}, r, r);
                       ++m_rows;
                       endInsertRows();
                   })
                << connect(ds, &DataSource::rowRemoved, this, [this](int r) {
                       if (m_suspended || r < 0 || r >= m_rows)
                           return;
                       beginRemoveRows({}, r, r);
                       --m_rows;
                       endRemoveRows();
                   })
                << connect(ds, &DataSource::currentChanged, this, [this](int r) {
                       if (!m_suspended)
                           Q_EMIT cursorMoved(r);
                   });
    }
    reset();
}

// Only the pointer is kept, so the list must live as long as the model uses it, and changes made
// inside it must be followed by columnsChanged.
void DataSetModel::setColumns(const QList<GridColumn> *columns)
{
    m_columns = columns;
    reset();
}

void DataSetModel::columnsChanged()
{
    reset();
}

// Skipped while suspended, because resume will run it.
void DataSetModel::reset()
{
    if (m_suspended)
        return;
    beginResetModel();
    m_rows = viewRows();
    endResetModel();
    // A view loses its current cell on a reset, so the dataset's position is sent again
    // afterwards.
    if (ClientDataSet *ds = active() ? dataSet() : nullptr)
        Q_EMIT cursorMoved(ds->recNo());
}

// Calls nest: after two suspends, the first resume still leaves the model suspended.
void DataSetModel::suspend()
{
    ++m_suspended;
}

// A resume without a matching suspend does nothing, so the count cannot go below zero.
void DataSetModel::resume()
{
    if (m_suspended > 0 && --m_suspended == 0)
        reset();
}

// A non-null result also guarantees an active source, a dataset and a valid column; cellText, data
// and storeText rely on that.
Field *DataSetModel::fieldAt(int column) const
{
    if (!active() || !m_columns || column < 0 || column >= m_columns->size())
        return nullptr;
    return dataSet()->findField(m_columns->at(column).fieldName);
}

// Returns the first word that starts with code, case included: with "Sim" and "Não", "S" gives
// "Sim". An unknown code is shown as it stands, and an empty one gives empty text instead of
// matching the first word.
QString DataSetModel::pickWord(const QStringList &words, const QString &code)
{
    if (code.isEmpty())
        return {};
    for (const QString &w : words)
        if (w.startsWith(code))
            return w;
    return code;
}

// The current row is read through the field, other rows through the stored value or the field's
// text handler. Text from a handler is final: it gets neither the mask nor the pick list.
QString DataSetModel::cellText(int row, int column) const
{
    Field *f = fieldAt(column);
    if (!f || row < 0 || row >= m_rows)
        return {};
    const GridColumn &c = m_columns->at(column);
    ClientDataSet *ds = dataSet();
    QString t;
    if (row == ds->recNo()) {
        t = f->displayText();
        if (f->onGetText)
            return t;
    } else if (f->onGetText) {
        return ds->displayTextAt(row, f);
    } else {
        const QVariant v = ds->valueAt(row, f->index());
        if (v.isNull())
            return {};
        switch (f->dataType()) {
        case proto::FieldType::DateTime:
            // Only the day is shown for these rows; the time of day is dropped.
            t = proto::fromDays(v.toDouble()).date().toString(QStringLiteral("dd/MM/yyyy"));
            break;
        case proto::FieldType::Boolean:
            t = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
            break;
        default:
            t = v.toString();
        }
    }
    // A code is shown through its picture, as its editor shows it.
    if (f->dataType() == proto::FieldType::String && !f->editMask().isEmpty())
        t = applyMask(t, f->editMask());
    return c.pickList.isEmpty() ? t : pickWord(c.pickList, t);
}

// Writes to the dataset's current record, whichever row the view has in mind, so the caller must
// have moved there first. Errors raised by the field pass on to the caller.
void DataSetModel::storeText(int column, const QString &text)
{
    Field *f = fieldAt(column);
    if (!f)
        return;
    const GridColumn &c = m_columns->at(column);
    // A field with its own text handler decides what a word means; otherwise
    // a pick list stores the word's first letter (the flags are one letter wide).
    if (!c.pickList.isEmpty() && !f->onSetText)
        f->setText(text.left(1));
    else
        f->setText(text);
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // A flat table has no children, so a valid parent gives 0. The announced count is returned
    // instead of the live one, as views expect it to change only with an insert, remove or reset.
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_columns ? 0 : int(m_columns->size());
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::EditRole: {
        Field *f = fieldAt(index.column());
        // Editing the current row starts from the field's own text instead of its display form.
        // Pick-list columns keep the shown word, because the editor offers words and not codes.
        if (f && index.row() == dataSet()->recNo() && m_columns->at(index.column()).pickList.isEmpty())
            return f->text();
        return cellText(index.row(), index.column());
    }
    case Qt::TextAlignmentRole:
        return m_columns ? QVariant(int(m_columns->at(index.column()).alignment)) : QVariant();
    default:
        return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || !m_columns || section < 0 || section >= m_columns->size())
        return QAbstractTableModel::headerData(section, o, role);
    const GridColumn &c = m_columns->at(section);
    if (!c.title.isEmpty())
        return c.title;
    // A closed dataset keeps its persistent fields: their labels title the
    // grid before the first load. Without them, the catalogue names the field.
    ClientDataSet *ds = dataSet();
    if (Field *f = ds ? ds->findField(c.fieldName) : nullptr)
        return f->displayLabel();
    const proto::catalogue::DatasetSpec *def = ds ? proto::catalogue::find(ds->objectName()) : nullptr;
    if (const proto::catalogue::FieldSpec *f = def ? def->field(c.fieldName) : nullptr)
        return proto::catalogue::fieldTitle(*f);
    return c.fieldName;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Field *f = fieldAt(index.column());
    // Without a known field, or with a closed dataset, the cell can be selected but not edited.
    if (f && !f->readOnly() && !f->calculated() && !m_columns->at(index.column()).readOnly)
        fl |= Qt::ItemIsEditable;
    return fl;
}

} // namespace kit

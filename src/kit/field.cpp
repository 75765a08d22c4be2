// Field: one column of a dataset's current record, read and written through
// its type's conversions and its display and edit texts.

#include "dataset_p.h"

namespace kit {

Field::Field(ClientDataSet *ds, int index, proto::FieldDesc desc, bool calculated)
    : m_ds(ds), m_index(index), m_desc(std::move(desc)), m_calculated(calculated)
{
}

QVariant Field::value() const
{
    return m_calculated ? m_ds->d->calcValue(m_index) : m_ds->d->storedValue(m_index);
}

void Field::setValue(const QVariant &v) { m_ds->d->setFieldValue(*this, v); }
bool Field::isNull() const { return isNullCell(value()); }
void Field::clear() { setValue(QVariant()); }
QString Field::asString() const { return cellText(value(), m_desc.type); }
void Field::setAsString(const QString &s) { setValue(s); }
qint64 Field::asInteger() const { return cellInteger(value(), m_desc.type, m_desc.name); }
double Field::asFloat() const { return cellFloat(value(), m_desc.type, m_desc.name); }
bool Field::asBoolean() const { return cellBoolean(value(), m_desc.type, m_desc.name); }
QDateTime Field::asDateTime() const { return cellDateTime(value(), m_desc.type, m_desc.name); }
void Field::setAsDateTime(const QDateTime &dt) { setValue(dt.isValid() ? QVariant(dt) : QVariant()); }

QVariant Field::oldValue() const
{
    if (m_calculated)
        return value();
    const auto &d = m_ds->d;
    if (d->cur < 0)
        return {};
    const RowRec &r = d->rows[size_t(d->view[size_t(d->cur)])];
    if (r.status == RowStatus::Pending || r.status == RowStatus::Inserted)
        return {};
    return cellAt(r.original(), d->slot[size_t(m_index)]);
}

QString Field::displayText() const
{
    const auto handler = onGetText;
    return handler ? handler(*this, true) : asString();
}

QString Field::text() const
{
    const auto handler = onGetText;
    return handler ? handler(*this, false) : asString();
}

void Field::setText(const QString &s)
{
    const auto handler = onSetText;
    if (handler)
        handler(*this, s);
    else
        setAsString(s);
}

} // namespace kit

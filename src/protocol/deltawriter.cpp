#include "deltawriter.h"

#include "cborstream.h"

namespace proto {

using detail::CborWriter;

namespace {

// The wire names of the statuses, as rowStatusName gives them, without a
// QString per row.
constexpr const char *kStatusNames[] = {
    /* RowStatus::Inserted */ "inserted",
    /* RowStatus::Modified */ "modified",
    /* RowStatus::Deleted  */ "deleted",
};
static_assert(int(RowStatus::Inserted) == 0 && int(RowStatus::Modified) == 1 && int(RowStatus::Deleted) == 2);

[[noreturn]] void misuse(const char *what)
{
    throw EncodeError(what);
}

} // namespace

DeltaWriter::DeltaWriter(const QList<FieldDesc> &fields, qsizetype rowCount, qsizetype reserveBytes)
    : m_fields(fields), m_rowCount(rowCount)
{
    if (reserveBytes > 0)
        m_out.reserve(reserveBytes);
    CborWriter w(m_out);
    w.startMap(2);
    detail::writePacketFields(w, m_fields);
    w.key("rows");
    w.startArray(quint64(rowCount));
}

void DeltaWriter::row(RowStatus status)
{
    if (m_inRow)
        endRow();
    if (m_rows == m_rowCount)
        misuse("DeltaWriter: mais linhas que as anunciadas.");
    ++m_rows;
    m_inRow = true;
    const bool hasOld = status != RowStatus::Inserted;
    const bool hasNew = status != RowStatus::Deleted;
    CborWriter w(m_out);
    w.startMap(1 + quint64(hasOld) + quint64(hasNew));
    w.key("status");
    w.key(kStatusNames[int(status)]);
    m_newFollows = hasOld && hasNew;
    startValues(hasOld ? "old" : "new");
}

void DeltaWriter::startValues(const char *key)
{
    CborWriter w(m_out);
    w.key(key);
    w.startArray(quint64(m_fields.size()));
    m_left = m_fields.size();
    written(); // a delta without fields: nothing is due
}

template <typename Write>
void DeltaWriter::put(Write write)
{
    if (m_left == 0)
        misuse("DeltaWriter: mais valores que campos na linha.");
    CborWriter w(m_out);
    write(w);
    --m_left;
    written();
}

void DeltaWriter::written()
{
    if (m_left == 0 && m_newFollows) {
        m_newFollows = false;
        startValues("new");
    }
}

void DeltaWriter::null() { put([](CborWriter &w) { w.null(); }); }
void DeltaWriter::text(QByteArrayView utf8) { put([&](CborWriter &w) { w.text(utf8); }); }
void DeltaWriter::integer(qint64 v) { put([&](CborWriter &w) { w.integer(v); }); }
void DeltaWriter::real(double v) { put([&](CborWriter &w) { w.real(v); }); }
void DeltaWriter::boolean(bool v) { put([&](CborWriter &w) { w.boolean(v); }); }

void DeltaWriter::value(const QVariant &v)
{
    put([&](CborWriter &w) {
        const FieldDesc &f = m_fields.at(m_fields.size() - m_left);
        if (!detail::writeCellAs(w, f.type, v))
            throw EncodeError(QStringLiteral("Valor de tipo %1 não cabe no campo \"%2\" (%3) da linha %4.")
                                  .arg(QString::fromLatin1(v.typeName()), f.name, fieldTypeName(f.type))
                                  .arg(m_rows)
                                  .toStdString());
    });
}

void DeltaWriter::endRow()
{
    if (m_left != 0 || m_newFollows)
        misuse("DeltaWriter: linha com menos valores que campos.");
    m_inRow = false;
}

EncodedDelta DeltaWriter::finish()
{
    if (m_inRow)
        endRow();
    if (m_rows != m_rowCount)
        misuse("DeltaWriter: menos linhas que as anunciadas.");
    EncodedDelta out{std::move(m_out), m_rowCount};
    m_out.clear();
    m_rows = m_rowCount = 0;
    return out;
}

} // namespace proto

#pragma once
// A delta written cell by cell from wherever its rows are kept (the client
// dataset's change log), without a Delta of QVariants in between: the bytes
// are exactly those encodeDelta (codec.h) writes for the same delta, so a
// peer cannot tell the two apart.

#include "packet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QVariant>

namespace proto {

// A delta in its wire form: the CBOR bytes of one delta map. As a call
// argument it is written into the call as it stands.
struct EncodedDelta {
    QByteArray bytes;
    qsizetype rowCount = 0;
};

// Usage: one row() per delta row, each followed by its old cells (none for an
// inserted row) and then its new cells (none for a deleted row), each in
// field order; then finish(). Writing the wrong number of rows or cells is a
// mistake of the caller and throws EncodeError.
class DeltaWriter {
public:
    // rowCount: how many rows follow, exactly (the rows' array is written
    // with its length first). reserveBytes: room to set aside at once.
    DeltaWriter(const QList<FieldDesc> &fields, qsizetype rowCount, qsizetype reserveBytes = 0);

    void row(RowStatus status);
    // The next cell, of its field's type as packet.h lists them: text for
    // "string" (valid UTF-8), integer for "integer", real for "float" and
    // "datetime" (days), boolean for "boolean", or null for any.
    void null();
    void text(QByteArrayView utf8);
    void integer(qint64 v);
    void real(double v);
    void boolean(bool v);
    // A cell of another kind, converted to its field's wire form as
    // encodeDelta converts it; EncodeError when it cannot take that form.
    void value(const QVariant &v);

    EncodedDelta finish();

private:
    void startValues(const char *key);
    // One cell written by write (refused beyond the row's).
    template <typename Write>
    void put(Write write);
    // After a cell: the row's new values follow its old ones.
    void written();
    void endRow();

    QList<FieldDesc> m_fields;
    QByteArray m_out;
    qsizetype m_rowCount = 0;
    qsizetype m_rows = 0;       // rows begun
    qsizetype m_left = 0;       // cells still due in the values being written
    bool m_newFollows = false;  // old values being written, new ones after them
    bool m_inRow = false;
};

} // namespace proto

Q_DECLARE_METATYPE(proto::EncodedDelta)

#pragma once
// The parameter service's write catalogue: for each dataset of the editor, the
// method that stores its delta, whether a deletion also sends it, the shell
// cache that a successful save refreshes, and how a failed save treats the
// change log (A keeps the changes, B and C discard them).

#include <QString>
#include <QList>

namespace data {

enum class SaveVariant { A, B, C };

struct WriteMethod {
    QString dataset;    // "cdsFornecedor"
    QString method;     // "SetFornecedor"
    bool afterDelete;   // the delta is also sent after a deletion
    QString cacheTable; // table refreshed in the shell's cache, empty for none
    SaveVariant variant;
};

const QList<WriteMethod> &writeMethods();
const WriteMethod *writeMethodFor(const QString &dataset); // nullptr when none

} // namespace data

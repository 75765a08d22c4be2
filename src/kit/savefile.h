#pragma once
// Writing a file a person chose (an export): whole or not at all, and when it
// cannot be written, why, in words the person can act on. QSaveFile's own
// text is the C library's, in English, and for a full disk only "Unknown error".

#include <QByteArray>
#include <QString>

namespace kit {

// Writes bytes to path whole or not at all (a temporary file renamed over it).
// Empty when written; otherwise the reason, in Portuguese, ending in a full
// stop ("a pasta /x não existe.", "o disco está cheio.", ...).
QString saveWholeFile(const QString &path, const QByteArray &bytes);

// The reason told for a failure to write path with the system error err
// (errno; 0 when the system gave none), from what is at path.
QString fileWriteFault(const QString &path, int err);

} // namespace kit

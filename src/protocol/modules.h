#pragma once
// The remote data modules the application server hosts, by the names a
// connection's hello and the client's connections use, and the kinds of the
// arguments their methods take (the server's registry checks every call
// against them; the field catalogue declares them for each read method).

#include <QString>

namespace proto {

// The parameter editor's module: dataset reads and saves, the worklist, the
// change history, the payable-type replication and the password change.
inline const QString kModuleParamContabil = QStringLiteral("Ger02900.rdmParamContabil");
// The automatic product-account registration dialog's module.
inline const QString kModuleContaAutomatica = QStringLiteral("Ger02901.rdmContaAutomatica");

enum class ArgKind {
    Text,    // a text, read only
    TextRef, // a text the method may change (it comes back in the reply)
    Packet,  // a data packet
    Delta,   // a delta of changes
    Any,     // any value
};

} // namespace proto

#pragma once
// Method registry of the remote data modules: each method is known by module
// and name, with the kinds of its arguments and whether it writes. The registry
// checks a call before the handler runs, and checks the operator's right for
// writing methods, so handlers only do their own work.

#include "protocol/codec.h"
#include "protocol/deltacells.h"
#include "protocol/packetcells.h"
#include "protocol/modules.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace proto::catalogue { struct DatasetSpec; }

namespace srv {

using proto::ArgKind;

// What a read through SQLite saw of its database, taken inside the read's
// own transaction: the file's data version (PRAGMA data_version, which moves
// whenever another connection, of this process or of another program,
// commits to the file) and the changes the reading connection made itself.
// The same stamp later on the same connection: nothing has been committed to
// the file since, so the same statement reads the same rows.
struct ReadStamp {
    qint64 dataVersion = -1; // -1: none (not SQLite, or no row was read)
    qint64 ownChanges = -1;
    const void *connection = nullptr; // both counters are of one open connection
    int reads = 0;                    // statements that filled it: a stamp stands for one
    bool valid() const { return dataVersion >= 0 && reads == 1; }
    bool sameFile(const ReadStamp &o) const
    {
        return dataVersion == o.dataVersion && ownChanges == o.ownChanges && connection == o.connection;
    }
};

struct CallContext {
    QSqlDatabase &db;
    QString login;  // the authenticated operator
    QString module; // the remote data module of the connection
    // Set on a connection whose results may go in parts (protocol v2): the
    // rows of a result, handed on as soon as they take chunkBytes, with the
    // encoder that wrote them (its fields head the result). Unset: results
    // are answered whole.
    std::function<void(const proto::PacketEncoder &, QByteArrayView rows, qsizetype rowCount)> chunk = {};
    qsizetype chunkBytes = 0;
    // Set by the server where it may answer this read "unchanged" later: a
    // read of one statement (resolver::readEncoded) stamps it.
    ReadStamp *stamp = nullptr;
    // A method that writes its packet result with out lets it go in parts.
    void streamInto(proto::PacketEncoder &out) const
    {
        if (chunk)
            out.setFlush(chunkBytes, [this, &out](QByteArrayView rows, qsizetype n) { chunk(out, rows, n); });
    }
};

// args arrive checked against the declared kinds (texts as QString, packets as
// proto::PacketCells from a call's bytes or proto::DataPacket from a caller
// in the process, read by packetArg; deltas as proto::Delta or
// proto::DeltaCells) and go back to the client after the
// call, so a handler changes a by-reference text by assigning to its slot.
using Handler = std::function<QVariant(CallContext &, QVariantList &args)>;

// A packet argument as cells, whichever form it came in.
inline proto::PacketCells packetArg(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<proto::PacketCells>())
        return *static_cast<const proto::PacketCells *>(v.constData());
    return proto::PacketCells::of(v.value<proto::DataPacket>());
}

struct MethodSpec {
    QString module;
    QString name;
    QList<ArgKind> args;
    bool writes = false;
    Handler handler;
};

class Registry {
public:
    void add(MethodSpec m); // a second method of the same module and name replaces the first
    const MethodSpec *find(const QString &module, const QString &name) const;
    // Checks name, count and kinds (and the right for writing methods), then runs
    // the handler. Throws ServerError with the person's text. ran, when given,
    // gets the method that ran.
    QVariant call(CallContext &ctx, const QString &name, QVariantList &args, const MethodSpec **ran = nullptr) const;
    QStringList modules() const;
    const QList<MethodSpec> &methods() const { return m_methods; }

    // Every method of both remote data modules; the program stops when it
    // lacks a method of the catalogue (catalogueProblems).
    static const Registry &standard();

private:
    QList<MethodSpec> m_methods;
};

// The read and write methods of the catalogue's datasets that r does not serve
// as the catalogue declares them (module, name, kinds of the arguments; a
// write method takes one delta and writes), one line per method naming the
// page that shows the dataset.
QStringList catalogueProblems(const Registry &r, const QList<proto::catalogue::DatasetSpec> &datasets);

inline const QString &kModuleParam = proto::kModuleParamContabil;
inline const QString &kModuleContaAuto = proto::kModuleContaAutomatica;

// Registration of the dataset methods of both modules (paramcontabil.cpp):
// those of the catalogue, or of the datasets given (which must outlive r).
void registerParamContabil(Registry &r);
void registerParamContabil(Registry &r, const QList<proto::catalogue::DatasetSpec> &datasets);
// Registration of the replication methods (replication.cpp).
void registerReplication(Registry &r);
// Registration of the change history of a record (historico.cpp).
void registerHistorico(Registry &r);
// Registration of the parameter worklist GetPendencias (pendencias.cpp).
void registerPendencias(Registry &r);
// Registration of the operator's own password change AlteraSenha (operators.cpp).
void registerOperators(Registry &r);

namespace resolver { struct Binding; }
// How a dataset of the catalogue is read and saved; nullptr for datasets
// without Get/Set methods of their own.
const resolver::Binding *bindingFor(const QString &dataset);
// How d would be read and saved (d need not be in the catalogue): its row of
// the server's dataset table, else, for a dataset of the parameter module
// whose read takes no arguments, its stored table read whole; nothing for a
// dataset this table does not serve (its methods are reported unserved).
std::optional<resolver::Binding> bindingOf(const proto::catalogue::DatasetSpec &d);

} // namespace srv

// A whole call as the server answers it: the message head, the arguments read
// straight from the bytes, the registry's checks of count and kinds, and the
// method itself against a real demo database (SQLite, in a temporary folder).
// The first byte picks the module the connection logged in to (bit 0) and
// the protocol version of its hello (bit 1 set: v1; clear: v2, whose results
// go in parts of a few hundred bytes); the rest is the message. Every input
// must get a reply the client can decode, in parts or whole, and its
// arguments, decoded again under the allocator's hooks, may take no more
// than the decoder counted them to (which its allowance bounds).
//
// With CTB_FUZZ_CALL_SEEDS=DIR set, the target writes one seed per method
// (valid arguments; a Set with a delta of one modified row taken from its Get)
// into DIR and exits: how fuzz/corpus/call was made.

#include "server/auth.h"
#include "server/database.h"
#include "server/login.h"
#include "server/demo.h"
#include "server/registry.h"
#include "server/schema.h"
#include "server/server.h"

#include "protocol/catalogue.h"
#include "protocol/codec.h"
#include "protocol/deltacells.h"
#include "protocol/messages.h"
#include "protocol/packetcells.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QByteArray kPassword = QByteArrayLiteral("senha-do-fuzz-0123");

struct World {
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QTemporaryDir> dir;
    srv::ServerConfig cfg;
    std::unique_ptr<srv::login::Gate> gate; // one password worker, no delay: a single login each
    std::atomic<int> dbSessions{0};
    std::unique_ptr<srv::Connection> conn[4]; // per module and version
    QList<QByteArray> parts;                  // the frames of a result in parts before its last
};

World *g_world = nullptr;

// The reply to payload, read as a client reads it: the parts sent, then the
// last frame. Throws DecodeError for a reply a client refuses.
proto::Reply answer(srv::Connection &c, const QByteArray &payload)
{
    g_world->parts.clear();
    QByteArray last;
    c.handle(payload, &last);
    proto::ReplyReader reader;
    for (const QByteArray &part : std::as_const(g_world->parts))
        if (reader.feed(part))
            throw proto::DecodeError(QStringLiteral("frames after the end of a reply"));
    if (!reader.feed(last))
        throw proto::DecodeError(QStringLiteral("a result in parts without its end"));
    return reader.take();
}

void logIn(srv::Connection &c, const QString &module, int version)
{
    const QByteArray hello = QCborValue(proto::helloMessage(module, srv::demo::kAdminLogin, QString::fromLatin1(kPassword), version)).toCbor();
    const proto::Reply r = answer(c, hello);
    if (!r.ok) {
        std::fprintf(stderr, "fuzz_call: hello recusado: %s\n", qPrintable(r.error));
        std::abort();
    }
}

void writeSeed(const QString &dir, const QString &name, char module, const QByteArray &payload)
{
    QFile f(QDir(dir).filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    f.write(QByteArray(1, module) + payload);
}

// A delta that changes the first text cell of the first row of the packet.
proto::Delta oneModifiedRow(const proto::DataPacket &p)
{
    proto::Delta d{p.fields, {}};
    if (p.rows.isEmpty())
        return d;
    proto::DeltaRow row{proto::RowStatus::Modified, p.rows.first(), p.rows.first()};
    for (int i = 0; i < p.fields.size(); ++i)
        if (p.fields.at(i).type == proto::FieldType::String && !row.newValues.at(i).isNull()) {
            row.newValues[i] = QStringLiteral("1");
            break;
        }
    d.rows.append(row);
    return d;
}

// A packet argument of one row: a record's key for the history, an origin's
// product row for the replication.
proto::DataPacket oneRowPacket(const QString &method)
{
    if (method.contains(QLatin1String("Historico")))
        return {{{QStringLiteral("CDEMPRESA"), proto::FieldType::String, 2}}, {{QStringLiteral("01")}}};
    proto::DataPacket p{proto::catalogue::find(QStringLiteral("cdsOrigProdFili"))->packetFields(), {}};
    proto::Row row;
    for (const proto::FieldDesc &f : p.fields)
        row << (f.name == QLatin1String("CDFILIAL") ? QVariant(QStringLiteral("0001")) : QVariant(QStringLiteral("1")));
    p.rows << row;
    return p;
}

void writeSeeds(World &w, const QString &dir)
{
    QDir().mkpath(dir);
    int n = 0;
    const QStringList modules{srv::kModuleParam, srv::kModuleContaAuto};
    for (const srv::MethodSpec &m : srv::Registry::standard().methods()) {
        const int which = int(modules.indexOf(m.module));
        if (which < 0)
            continue;
        QVariantList args;
        for (srv::ArgKind k : m.args)
            args.append(k == srv::ArgKind::TextRef ? QVariant(QString())
                        : k == srv::ArgKind::Packet ? QVariant::fromValue(oneRowPacket(m.name))
                                                    : QVariant(QStringLiteral("1")));
        if (!m.args.isEmpty() && m.args.last() == srv::ArgKind::Delta) {
            // The delta comes from what the matching Get answers with the same leading texts.
            QString get = m.name;
            get.replace(0, 3, QStringLiteral("Get"));
            QVariantList getArgs = args.mid(0, args.size() - 1);
            const proto::Reply r = answer(*w.conn[which], proto::encodeCall(1, get, getArgs));
            const proto::DataPacket p = r.ok ? r.result.value<proto::DataPacket>() : proto::DataPacket{};
            args.last() = QVariant::fromValue(oneModifiedRow(p));
        }
        ++n;
        writeSeed(dir, QStringLiteral("%1-%2").arg(n, 3, 10, QLatin1Char('0')).arg(m.name), char(which),
                  proto::encodeCall(n, m.name, args));
    }
    std::fprintf(stderr, "fuzz_call: %d sementes gravadas em %s\n", n, qPrintable(dir));
}

// Heap bytes live while a decoding is measured, and their peak (one thread:
// the target's own).
struct HeapMeter {
    std::atomic<bool> on{false};
    std::atomic<qint64> live{0};
    std::atomic<qint64> peak{0};
};
HeapMeter g_heap;

void onMalloc(const volatile void *, size_t size)
{
    if (!g_heap.on.load(std::memory_order_relaxed))
        return;
    const qint64 now = g_heap.live.fetch_add(qint64(size), std::memory_order_relaxed) + qint64(size);
    if (now > g_heap.peak.load(std::memory_order_relaxed))
        g_heap.peak.store(now, std::memory_order_relaxed);
}

void onFree(const volatile void *p)
{
    if (g_heap.on.load(std::memory_order_relaxed) && p)
        g_heap.live.fetch_sub(qint64(__sanitizer_get_allocated_size(const_cast<const void *>(p))), std::memory_order_relaxed);
}

// What the decoded arguments really took may not exceed what the decoder
// counted them to take, which its allowance bounds (a small multiple of the
// bytes): the counting is what keeps a large frame from a large tree. The
// margin covers the decoder's passing buffers (its pool of texts, the keys
// of a row being read). Decoded as the server decodes them for module: a Set
// method's delta and a packet argument as cells, the rest as values.
void checkArgumentsBound(const QString &module, const QByteArray &payload)
{
    constexpr qint64 kMargin = 256 * 1024;
    proto::MessageHead head;
    try {
        head = proto::decodeMessageHead(payload);
    } catch (const proto::DecodeError &) {
        return;
    }
    if (!head.hasArgs || !proto::argsAreArray(head.args))
        return;
    qint64 spent = 0;
    g_heap.live = 0;
    g_heap.peak = 0;
    g_heap.on = true;
    try {
        const srv::MethodSpec *called =
            srv::Registry::standard().find(module, head.map.value(QStringLiteral("method")).toString());
        const QVariantList args = proto::decodeCallArgs(head.args, proto::kMaxDepth,
                                                        called ? called->args : QList<proto::ArgKind>(), &spent);
        g_heap.on = false;
    } catch (const proto::DecodeError &) {
        g_heap.on = false;
    }
    if (g_heap.peak > spent + kMargin || spent > proto::decodedAllowance(head.args.size())) {
        std::fprintf(stderr, "fuzz_call: argumentos de %lld bytes ocuparam %lld bytes, contados %lld\n",
                     qlonglong(head.args.size()), qlonglong(g_heap.peak.load()), qlonglong(spent));
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    auto *w = new World;
    w->app = std::make_unique<QCoreApplication>(*argc, *argv);
    w->dir = std::make_unique<QTemporaryDir>();
    srv::auth::init();
    srv::prepareEngines();
    w->cfg.replyChunkBytes = 256;
    w->cfg.database = srv::DbUrl::parse(QStringLiteral("sqlite://") + w->dir->filePath(QStringLiteral("fuzz.db")));
    {
        QSqlDatabase db = srv::openConnection(w->cfg.database, QString(), QStringLiteral("fuzz-inicial"));
        srv::schema::migrate(db);
        srv::demo::populate(db, kPassword);
    }
    srv::closeConnection(QStringLiteral("fuzz-inicial"));
    w->gate = std::make_unique<srv::login::Gate>(1, w->cfg.database, QString(), srv::login::ThrottleSettings::fromBase(0));
    g_world = w;
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    const QStringList modules{srv::kModuleParam, srv::kModuleContaAuto};
    for (int i = 0; i < 4; ++i) {
        w->conn[i] = std::make_unique<srv::Connection>(-1, w->cfg, srv::Registry::standard(),
                                                       srv::Shared{*w->gate, w->dbSessions, 8});
        w->conn[i]->setFrameSender([w](const QByteArray &part) {
            w->parts << part;
            return true;
        });
        logIn(*w->conn[i], modules.at(i & 1), i & 2 ? 1 : proto::kProtocolVersion);
    }
    if (const QByteArray seeds = qgetenv("CTB_FUZZ_CALL_SEEDS"); !seeds.isEmpty()) {
        writeSeeds(*w, QString::fromLocal8Bit(seeds));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    srv::Connection &c = *g_world->conn[data[0] & 3];
    const QByteArray payload(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    // Whatever came in, the reply is a well-formed message with a boolean "ok".
    try {
        answer(c, payload);
    } catch (const proto::DecodeError &) {
        __builtin_trap();
    }
    checkArgumentsBound((data[0] & 1) ? srv::kModuleContaAuto : srv::kModuleParam, payload);
    return 0;
}

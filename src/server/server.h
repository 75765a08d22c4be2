#pragma once
// The listening side of ctbserver: a QTcpServer that hands every accepted
// connection to a thread of its own, with its own database connection, so a
// slow client never holds up the others.

#include "database.h"
#include "registry.h"
#include "protocol/frame.h"
#include "protocol/messages.h"

#include <QByteArray>
#include <QHash>
#include <QCborValue>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace srv {

class Registry;
class Admission;
struct MethodSpec;
struct CallContext;
namespace login { class Gate; }

// What the connections of one server share: the login gate and the count of
// database connections held by logged-in clients.
struct Shared {
    login::Gate &gate;
    std::atomic<int> &dbSessions;
    int maxDbSessions;
    Admission *admission = nullptr; // the listener's shares of the slots; none: not counted
};

struct ServerConfig {
    DbUrl database;
    QString dbPassword;                  // PostgreSQL only; never logged
    qint64 maxFrame = 64LL * 1024 * 1024;
    // Largest frame before a successful hello (a hello takes a few hundred
    // bytes): a longer declared length is refused from the length alone.
    qint64 maxHelloFrame = 16 * 1024;
    int maxDepth = 32;
    // Connections served at once; more are refused with an error reply. 0: as
    // many as the process's descriptor limit allows (defaultMaxConnections()).
    int maxConnections = 0;
    int helloTimeoutMs = 10 * 1000;       // from the accept to a successful hello
    int frameTimeoutMs = 30 * 1000;       // from a frame's first bytes to its last
    int idleTimeoutMs = 30 * 60 * 1000;   // logged in and nothing received; 0: never
    // Replies not yet taken by the peer that a connection may hold: beyond it
    // the connection reads no further request, and a peer that then takes
    // nothing for writeTimeoutMs is dropped.
    qint64 maxOutput = 1024 * 1024;
    int writeTimeoutMs = 60 * 1000;
    // To a v2 client, a packet result beyond this many bytes of rows goes in
    // parts of about this size, each sent as it is read (docs/protocol.md).
    qint64 replyChunkBytes = 256 * 1024;
    // To a client whose hello took "zstd", a frame of at least compressMinBytes
    // goes compressed at compressLevel (0: "zstd" is not taken). The figures
    // behind both are in docs/bench.md (the link emulator's).
    int compressLevel = 6;
    qint64 compressMinBytes = 16 * 1024;
    // A read whose call brings the tag of the rows its client holds keeps
    // up to this many bytes of its parts until its own tag is known, so the
    // rows are read once whether they changed or not: about twice the
    // module's largest table (100,000 products: 15 MB).
    qint64 tagHoldBytes = 32 * 1024 * 1024;
    std::optional<QSslConfiguration> tls; // set: every connection is TLS
    // Passwords checked at once (argon2id takes 64 MiB each); others wait in
    // line. 0: login::defaultWorkers().
    int maxLoginsAtOnce = 0;
    // Database connections the process holds, the login workers' included;
    // a login beyond it is refused. 0: defaultMaxDbConnections().
    int maxDbConnections = 0;
    // The delay after a failed login, doubled for each further one (see
    // login::ThrottleSettings::fromBase).
    qint64 loginDelayMs = 250;
};

// The bound on database connections when none is given: 50 on PostgreSQL
// (its usual max_connections of 100 leaves room for a second server and the
// administrator's tools); on SQLite no bound beyond the connections served.
int defaultMaxDbConnections(const ServerConfig &cfg);

// Connections the descriptor limit (RLIMIT_NOFILE) leaves room for: each takes
// its socket, its thread's wakeup descriptor and its database files.
int defaultMaxConnections();
// asked, or defaultMaxConnections() when asked is more (logged): the server
// never accepts more connections than it has descriptors for.
int withinDescriptors(int asked);

// One client connection: wire protocol v1 or v2 (hello, then calls) over
// blocking socket calls in its own thread.
class Connection : public QThread {
public:
    // active, when given, counts the connection; it is released before the
    // socket closes, so a client that saw the close finds the slot free.
    Connection(qintptr socket, const ServerConfig &cfg, const Registry &registry, Shared shared,
               QObject *parent = nullptr, std::atomic<int> *active = nullptr);
    ~Connection() override;

    // Answers one message with the reply's payload bytes; false when the
    // connection must close after the reply. Public so that tests can drive the
    // protocol without a socket.
    bool handle(const QByteArray &payload, QByteArray *reply);
    // Counted in active from now on (the listener admits it first).
    void countIn(std::atomic<int> *active) { m_active = active; }
    // A reply as run() sends it: bytes, then the call's own "args" bytes when
    // they go back as they came (a view into the request's payload, which
    // must outlive their sending), and the decoded arguments, freed only
    // once the reply is on its way.
    struct Outgoing {
        QByteArray bytes;
        QByteArray echoedArgs;
        QVariantList args;
    };
    bool handle(const QByteArray &payload, Outgoing *reply);
    // On a v2 connection, the frames of a result in parts but the last go
    // to the sender given here as they are read (run() sends them on the
    // socket; false: the peer is gone, and the read is abandoned); without
    // one, every result is answered whole.
    using FrameSender = std::function<bool(const QByteArray &payload)>;
    void setFrameSender(FrameSender send) { m_sendFrame = std::move(send); }
    // The frame of payload then echoed as it goes to this peer: compressed
    // when its hello took "zstd" and it is large enough; else an empty array
    // (the caller writes the length prefix and the bytes as they are).
    QByteArray compressedFrame(QByteArrayView payload, QByteArrayView echoed = {});

protected:
    void run() override;

private:
    bool handleHello(const QCborMap &msg, QCborValue *reply);
    // The features of a hello that this connection takes (docs/protocol.md).
    proto::Features takeFeatures(const QCborMap &msg, int version);
    // On a TLS listener: a client whose first byte is not a TLS handshake speaks
    // the plain protocol; it gets a plain reply saying TLS is required and the
    // connection is closed. True when the connection was refused so; waitMs
    // bounds the wait for the client's first byte.
    bool refusedPlainClient(int waitMs);
    // The client closed or reset its end of the connection (asked of the
    // socket without reading it; false without one).
    bool peerGone() const;
    // Read and written straight from the bytes (calls and replies carry large
    // tables): answers the reply's bytes; its echoed arguments and decoded
    // arguments go to out.
    QByteArray handleCall(const proto::MessageHead &msg, Outgoing *out);
    // A call refused before its arguments are decoded: an unknown method, or
    // a count of arguments other than the method's (a million nulls are
    // never read); nullopt: the arguments are read.
    static std::optional<QString> refusedBeforeDecoding(const MethodSpec *called, const QString &name,
                                                        const proto::MessageHead &msg);
    // After a good password: takes a database slot and opens the
    // connection's own database connection; false with the reply's text.
    bool openDatabase(QString *refusal);
    void closeDatabase();
    void release();
    // Tells the listener's admission whether a request is being read or answered.
    void markBusy(bool busy);
    // "operador "LOGIN" de ADDRESS:PORT", for the log.
    QString who() const;

    qintptr m_socket;
    std::atomic<int> *m_active;
    const ServerConfig &m_cfg;
    const Registry &m_registry;
    Shared m_shared;
    bool m_dbSlot = false;
    QString m_connName;
    QString m_login;
    QString m_peer; // the client's address and port, for the log
    QString m_peerKey; // the address the login throttle counts under
    QString m_module;
    bool m_authenticated = false;
    int m_version = proto::kOldestProtocolVersion; // of the accepted hello
    FrameSender m_sendFrame;
    proto::Features m_features; // taken at the hello
    // With "tag": per read (method and argument bytes), the tag of its rows
    // as this connection last read them and the stamp of the file then.
    struct ReadSeen {
        QString tag;
        ReadStamp stamp;
    };
    QHash<QByteArray, ReadSeen> m_reads;
    static constexpr qsizetype kReadsRemembered = 64;
    std::unique_ptr<proto::FrameCompressor> m_compressor; // with "zstd"

    bool m_replyAbandoned = false; // the peer went away in the middle of a result in parts
};

class Server : public QTcpServer {
public:
    Server(ServerConfig cfg, const Registry &registry, QObject *parent = nullptr);
    ~Server() override;
    const ServerConfig &config() const { return m_cfg; }

protected:
    void incomingConnection(qintptr socket) override;

private:
    void refuseBusy(qintptr socket, const QString &text);

    ServerConfig m_cfg;
    const Registry &m_registry;
    std::unique_ptr<login::Gate> m_gate;
    std::unique_ptr<Admission> m_admission;
    std::atomic<int> m_dbSessions{0};
    std::atomic<int> m_active{0};
    bool m_full = false; // logged once per time the limit is reached
};

} // namespace srv

#pragma once
// TNetConnection: the client's connection to one remote data module of the
// application server (wire protocol v2 over TCP, optionally TLS; v1 with a
// server that refuses v2). Setting it
// connected runs beforeConnect (where the form sets host and port), opens the
// socket and identifies the operator of the shell with a hello; calls are made
// by method name and are synchronous, each within the call timeout.
//
// A connection the server closed since the last reply (a restart, an idle
// connection dropped) is found before the next call is sent: the call then
// reconnects once, with the host, port and login it was given, and goes on.
// A call that may have reached the server (its request written, its reply
// lost) is never sent again: it fails, and the user decides. A call still
// unanswered after waitIndicatorMs shows the wait indicator, whose "Cancelar"
// abandons it (the connection is closed; the next call reconnects).
// Connecting (setConnected(true) and reconnecting: the socket, the TLS
// handshake, the hello) waits the same way; abandoned, it fails with the
// abandoned text.
//
// CheckResultServ passes every server result: it returns the value of a
// successful result and throws Error with the server's text otherwise.

#include "errors.h"
#include "secret.h"
#include "protocol/frame.h"
#include "protocol/messages.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QEventLoop;
class QTcpSocket;

namespace kit {

class ClientDataSet;

// Outcome of one call. value holds the method's result: a proto::DataPacket,
// a bool, a QString or a null QVariant.
struct ServerResult {
    bool ok = false;
    QString error; // for a person, when !ok
    QVariant value;
    QString tag;            // the packet result's content tag, when the server gives one
    bool unchanged = false; // the result has the tag the call brought: value is null, no rows came
};

// How every connection talks to the server; the shell sets it from its settings.
struct NetOptions {
    int connectTimeoutMs = 10000; // opening the socket and the hello
    int callTimeoutMs = 120000;   // waiting for the reply of a call
    bool tls = false;             // TLS with the peer verified against the system's CAs (plus caFile)
    QString caFile;               // extra CA certificates (PEM) trusted for the server
    int waitIndicatorMs = 1000;   // a call unanswered this long shows the wait indicator with "Cancelar"
    // Asked for in a v2 hello: compressed replies, and reloads answered
    // "unchanged" when the rows are as the dataset holds them.
    proto::Features features{.zstd = true, .tag = true};
    // Compression with a server on this machine too. Off: a loopback moves
    // bytes faster than zstd makes them fewer (docs/bench.md); the link
    // emulator of the benchmark turns it on.
    bool compressOnLoopback = false;
};
NetOptions netOptions();
void setNetOptions(const NetOptions &o);

class TNetConnection : public QObject {
    Q_OBJECT
public:
    explicit TNetConnection(QObject *parent = nullptr);
    ~TNetConnection() override;

    QString ServerName;          // remote data module, e.g. "Ger02900.rdmParamContabil"
    bool ThrowException = false; // true: a failed call throws Error instead of returning the failure

    void SetHost(const QString &host) { m_host = host; }
    void SetPort(int port) { m_port = port; }
    QString host() const { return m_host; }
    int port() const { return m_port; }

    // Runs when connecting, before the socket opens. May throw.
    std::function<void(TNetConnection &)> beforeConnect;

    // Connecting: beforeConnect, socket, hello with shell().operatorLogin() and
    // operatorPassword() on ServerName. Throws Error with the server's text when
    // the hello is refused, or "Não foi possível conectar ao servidor de
    // aplicação em HOST:PORT." plus the reason when the server cannot be reached.
    // The login and password are kept (the password masked, see secret.h) for
    // reconnecting, until disconnecting, which closes the socket and forgets
    // them. Setting the current state again does nothing.
    void setConnected(bool on);
    bool Connected() const;

    // Calls method by name. args are QString, bool, null QVariant, DataPacket or
    // Delta; after a successful call each is replaced by the value the server
    // sent back, so by-reference texts carry the server's changes.
    // Failures leave the connection closed (the next call reconnects) and return:
    // - the connection found closed and not made again: "A conexão com o servidor
    //   de aplicação foi perdida." and why reconnecting failed;
    // - the connection lost after sending: "A conexão com o servidor de
    //   aplicação foi perdida." (the call is not resent);
    // - no reply within callTimeoutMs (for a result in parts: no part within
    //   it): "O servidor de aplicação não respondeu em N segundos; a conexão
    //   foi encerrada.";
    // - abandoned with "Cancelar": "Operação abandonada; a conexão com o
    //   servidor de aplicação foi encerrada.";
    // - a call made while this connection's call is still waiting (from an
    //   event handled meanwhile): "Aguarde o fim da chamada em andamento ao
    //   servidor de aplicação." (the connection stays as it is).
    ServerResult call(const QString &method, QVariantList &args);
    ServerResult call(const QString &method);

    // call() followed by CheckResultServ(result, true, 0).
    QVariant AppServer(const QString &method, QVariantList &args);
    QVariant AppServer(const QString &method);

    // A Get method whose packet result goes straight into ds while the reply is
    // decoded (no DataPacket in between; a result in parts chunk by chunk, as
    // the chunks arrive), then is loaded as loadPacket would, once it is whole.
    // A failure throws Error as CheckResultServ does and leaves ds as it was;
    // by-reference args are updated as by call(). A result that is not a
    // packet loads as loadPacket of an empty packet would.
    // The call carries ds's content tag when it has one (a server that took
    // "tag"): when the fresh result has the same rows, the server answers
    // "unchanged" without them and ds reopens on the rows it loaded
    // (reopenAsLoaded), which ends exactly as loading them again would.
    // Otherwise ds keeps the new result's tag.
    void LoadDataSet(ClientDataSet &ds, const QString &method, QVariantList &args);
    void LoadDataSet(ClientDataSet &ds, const QString &method);

    // Bytes received from servers on this connection object so far, as they
    // came on the wire (compressed or not): for the benchmarks and tests.
    qint64 bytesReceived() const { return m_bytesReceived; }

    // Test hook: runs before every call with the method and its arguments.
    std::function<void(const QString &method, const QVariantList &args)> onCall;
    // Test hook for every connection at once (nullptr to remove).
    using CallObserver = std::function<void(const TNetConnection &, const QString &method, const QVariantList &args)>;
    static void setCallObserver(CallObserver observer);

private:
    enum class Wait { Ok, Timeout, Closed, Invalid, Cancelled };
    class CallWait;
    // frame, then more after it (a large payload goes to the socket without a copy).
    Wait send(const QByteArray &frame, const QDeadlineTimer &deadline, const QByteArray &more = {});
    // The reply of the call, whole or in parts (a part received restarts the deadline).
    Wait receive(proto::Reply *reply, QDeadlineTimer &deadline, proto::PacketSink *sink, QByteArrayView sentArgs);
    Wait await(bool reading, const QDeadlineTimer &deadline);
    Wait awaitConnected(bool tls, const QDeadlineTimer &deadline);
    std::optional<Wait> waitUntilIndicator(const std::function<bool(int ms)> &wait, bool connected, const QDeadlineTimer &deadline);
    Wait runWaitLoop(QEventLoop &loop, const QDeadlineTimer &deadline);
    ServerResult exchange(const QString &method, QVariantList &args, proto::PacketSink *sink, const QString &tag);
    ServerResult callWith(const QString &method, QVariantList &args, proto::PacketSink *sink, const QString &tag = {});
    bool stillOpen();
    void logIn();
    proto::Features asked() const; // what the hello asks for on this socket
    void openSocket(const QDeadlineTimer &deadline);
    void drop();
    QString unreachable(const QString &reason) const;

    QString m_host;
    int m_port = 0;
    std::unique_ptr<QTcpSocket> m_socket;
    proto::FrameReader m_reader;
    qint64 m_nextId = 1;
    // The version the hello asks for: v2, or v1 once a server refused v2.
    int m_version = proto::kProtocolVersion;
    proto::Features m_features; // those the server took at this connection's hello
    // Set while connected by setConnected(true): what reconnecting logs in with.
    bool m_wanted = false;
    QString m_login;
    MaskedSecret m_password;
    CallWait *m_wait = nullptr; // the running call's wait, while there is one
    qint64 m_bytesReceived = 0;
};

// True while a call of any connection waits in its event loop (its wait
// indicator is up). Events are handled meanwhile, which they were not while
// calls blocked.
bool callWaiting();
// Runs f now; while a call waits, once the last waiting call has ended
// (posted to the event loop, in order; dropped if context is destroyed).
// Handlers that a window-system event may start (a form's activation) go
// through it, so that they never run in the middle of a call.
void whenNoCallWaits(QObject *context, std::function<void()> f);

// Returns result.value when result.ok. Otherwise throws Error with the server's
// text when raise is true, and returns a null QVariant when it is false.
// context is kept for the kit's signature and has no effect.
QVariant CheckResultServ(const ServerResult &result, bool raise = true, int context = 0);

} // namespace kit

#include "netconnection.h"

#include "dataset.h"
#include "dialogs.h"
#include "shell.h"

#include "protocol/codec.h"

#include <QBuffer>
#include <QCborStreamWriter>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <utility>
#include <vector>

namespace kit {

namespace {

// Replies may carry whole tables; far above what any parameter table reaches.
constexpr qint64 kMaxReply = 512LL * 1024 * 1024;
// Upper limit for an orderly close in setConnected(false); after it the socket is aborted.
constexpr int kCloseWaitMs = 1000;

// Shared by all connections and read again at each connect and call, so a change needs no
// reconnect.
NetOptions g_options;
TNetConnection::CallObserver g_observer;

// A count and not a flag: an event handled during one connection's wait may start a call on
// another, which then waits too.
int g_waitingCalls = 0; // calls waiting in their event loop
struct Deferred {
    QPointer<QObject> context;
    std::function<void()> run;
};
std::vector<Deferred> g_deferred; // whenNoCallWaits() while a call waits

const QString kLost = QStringLiteral("A conexão com o servidor de aplicação foi perdida.");
const QString kNotConnected = QStringLiteral("Não há conexão com o servidor de aplicação.");
const QString kBadReply = QStringLiteral("O servidor de aplicação enviou uma resposta inválida.");
const QString kRefused = QStringLiteral("O servidor de aplicação recusou a conexão.");
const QString kFailedNoText = QStringLiteral("O servidor de aplicação não concluiu a operação.");
const QString kAbandoned = QStringLiteral("Operação abandonada; a conexão com o servidor de aplicação foi encerrada.");
const QString kBusy = QStringLiteral("Aguarde o fim da chamada em andamento ao servidor de aplicação.");
const QString kWaiting = QStringLiteral("Aguardando o servidor de aplicação...");

// The Brazilian locale gives the decimal comma: 120000 ms reads "120" and 1500 ms reads "1,5".
QString timedOut()
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("O servidor de aplicação não respondeu em %1 segundos; a conexão foi encerrada.")
        .arg(br.toString(g_options.callTimeoutMs / 1000.0, 'g', 6));
}

struct SocketReason {
    QAbstractSocket::SocketError error;
    const char *text;
};

const SocketReason kReasons[] = {
    {QAbstractSocket::ConnectionRefusedError, "O servidor recusou a conexão; verifique se o servidor de aplicação está em execução."},
    {QAbstractSocket::HostNotFoundError, "O endereço do servidor não foi encontrado."},
    {QAbstractSocket::SocketTimeoutError, "O servidor não respondeu a tempo."},
    {QAbstractSocket::RemoteHostClosedError, "O servidor encerrou a conexão."},
    {QAbstractSocket::NetworkError, "Falha na rede."},
    {QAbstractSocket::SocketAccessError, "Acesso à rede não permitido."},
    {QAbstractSocket::SslHandshakeFailedError, "A negociação segura (TLS) falhou; o certificado do servidor não foi aceito."},
    {QAbstractSocket::SslInternalError, "Erro interno do TLS."},
};

// Errors outside the table get a general text, so the user never sees Qt's own wording; for TLS
// failures that goes to the log.
QString reasonOf(QAbstractSocket::SocketError e)
{
    for (const SocketReason &r : kReasons)
        if (r.error == e)
            return QString::fromUtf8(r.text);
    return QStringLiteral("Erro de comunicação.");
}

// Never negative, because the socket's waitFor functions take -1 as "no time limit".
int remaining(const QDeadlineTimer &d)
{
    return int(qMax<qint64>(0, d.remainingTime()));
}

} // namespace

NetOptions netOptions() { return g_options; }
void setNetOptions(const NetOptions &o) { g_options = o; }

bool callWaiting() { return g_waitingCalls > 0; }

void whenNoCallWaits(QObject *context, std::function<void()> f)
{
    // Without a waiting call f runs before this returns, and context is not looked at.
    if (!callWaiting()) {
        f();
        return;
    }
    g_deferred.push_back({context, std::move(f)});
}

namespace {
void noCallWaitsNow()
{
    // The list is emptied before its entries are posted. They run from the event loop and not
    // here, since this is reached from a CallWait destructor with the call still on the stack.
    for (Deferred &d : std::exchange(g_deferred, {}))
        if (d.context)
            QTimer::singleShot(0, d.context.data(), std::move(d.run));
}

// The peer is our own server and replies may be large packets: frames are reserved whole.
proto::FrameReader replyReader() { return proto::FrameReader(kMaxReply, true); }

// The hello frame, written in one buffer set aside beforehand: the password's
// clear bytes go from the secret straight into it (no QString, no map, no
// buffer grown and left behind), and the caller wipes it once it is sent.
QByteArray helloFrame(const QString &module, const QString &login, const MaskedSecret &password, int version,
                      const proto::Features &features)
{
    const bool withFeatures = version >= proto::kStreamingVersion && features.any();
    const ClearBytes pw = password.reveal();
    const QByteArray mod = module.toUtf8(), user = login.toUtf8();
    QByteArray frame;
    // The keys, the version and the items' heads take well under 128 bytes.
    frame.reserve(qsizetype(proto::kFrameHeaderSize + 128 + mod.size() + user.size() + qsizetype(pw.size())));
    QBuffer out(&frame);
    out.open(QIODevice::WriteOnly);
    out.seek(proto::kFrameHeaderSize);
    {
        QCborStreamWriter w(&out);
        w.startMap(5 + int(withFeatures));
        w.append(QLatin1StringView("op"));
        w.append(QLatin1StringView("hello"));
        w.append(QLatin1StringView("v"));
        w.append(version);
        w.append(QLatin1StringView("module"));
        w.appendTextString(mod.constData(), mod.size());
        w.append(QLatin1StringView("user"));
        w.appendTextString(user.constData(), user.size());
        w.append(QLatin1StringView("password"));
        w.appendTextString(pw.data(), qsizetype(pw.size()));
        if (withFeatures) {
            w.append(QLatin1StringView("features"));
            QCborValue(proto::featureList(features)).toCbor(w);
        }
        w.endMap();
    }
    const QByteArray header = proto::frameHeader(frame.size() - proto::kFrameHeaderSize);
    std::memcpy(frame.data(), header.constData(), size_t(proto::kFrameHeaderSize));
    return frame;
}
} // namespace

// The wait of one call (connecting again included) or of connecting. The
// indicator shows once it has waited waitIndicatorMs; from then on it waits
// in an event loop, which the indicator's "Cancelar" ends.
class TNetConnection::CallWait {
public:
    // Registers itself in the connection, which marks it busy until the destructor runs. The
    // indicator's time counts from here, so a reconnection made by the call is included.
    explicit CallWait(TNetConnection &c) : showAt(g_options.waitIndicatorMs), m_conn(c) { c.m_wait = this; }
    ~CallWait()
    {
        m_conn.m_wait = nullptr;
        // A call that ended before its indicator was due was never counted and has nothing to
        // hide.
        if (!shown)
            return;
        dialogs().hideCancellableWait();
        // Only the last waiting call releases the deferred handlers; with two nested waits the
        // inner one just lowers the count from 2 to 1.
        if (--g_waitingCalls == 0)
            noCallWaitsNow();
    }
    CallWait(const CallWait &) = delete;
    CallWait &operator=(const CallWait &) = delete;

    void show()
    {
        shown = true;
        ++g_waitingCalls;
        dialogs().showCancellableWait(kWaiting, [this] { cancel(); });
    }
    void cancel()
    {
        // The flag is set even when no loop is running; await looks at it before starting one.
        cancelled = true;
        if (loop)
            loop->exit(int(Wait::Cancelled));
    }

    const QDeadlineTimer showAt;
    bool shown = false;
    bool cancelled = false;
    QEventLoop *loop = nullptr; // while waiting in it

private:
    TNetConnection &m_conn;
};

TNetConnection::TNetConnection(QObject *parent) : QObject(parent), m_reader(replyReader()) {}

TNetConnection::~TNetConnection() { drop(); }

void TNetConnection::setCallObserver(CallObserver observer) { g_observer = std::move(observer); }

bool TNetConnection::Connected() const
{
    // This is the state Qt last noticed. A close by the server shows only after events or a socket
    // wait were processed, which is why stillOpen polls first.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

QString TNetConnection::unreachable(const QString &reason) const
{
    return QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1:%2. %3").arg(m_host).arg(m_port).arg(reason);
}

void TNetConnection::drop()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_reader = replyReader();
    m_features = {};
}

void TNetConnection::openSocket(const QDeadlineTimer &deadline)
{
    if (m_host.trimmed().isEmpty() || m_port <= 0 || m_port > 65535)
        throw Error(unreachable(QStringLiteral("O endereço do servidor não está configurado.")));
    const NetOptions o = g_options;
    if (o.tls) {
        if (!QSslSocket::supportsSsl())
            throw Error(unreachable(QStringLiteral("Conexão segura (TLS) indisponível neste computador.")));
        auto ssl = std::make_unique<QSslSocket>();
        if (!o.caFile.isEmpty()) {
            const QList<QSslCertificate> cas = QSslCertificate::fromPath(o.caFile);
            if (cas.isEmpty())
                throw Error(unreachable(QStringLiteral("O certificado de autoridade %1 não pôde ser lido.").arg(o.caFile)));
            QSslConfiguration cfg = ssl->sslConfiguration();
            cfg.addCaCertificates(cas);
            ssl->setSslConfiguration(cfg);
        }
        ssl->connectToHostEncrypted(m_host, quint16(m_port));
        m_socket = std::move(ssl);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(m_host, quint16(m_port));
    }
    const Wait w = awaitConnected(o.tls, deadline);
    if (w == Wait::Ok)
        return;
    const QString reason = w == Wait::Timeout ? reasonOf(QAbstractSocket::SocketTimeoutError) : reasonOf(m_socket->error());
    if (o.tls && w == Wait::Closed)
        qWarning("TLS com %s:%d falhou: %s", qPrintable(m_host), m_port, qPrintable(m_socket->errorString()));
    drop();
    throw Error(w == Wait::Cancelled ? kAbandoned : unreachable(reason));
}

// Waits for the socket to connect (and for TLS, the handshake) until the
// deadline: blocking at first, as await() does, then once the wait indicator
// is due in an event loop, which its "Cancelar" ends. A waitForConnected that
// times out gives the attempt up; nothing has been sent, so the attempt
// starts again to go on in the event loop.
TNetConnection::Wait TNetConnection::awaitConnected(bool tls, const QDeadlineTimer &deadline)
{
    auto *ssl = tls ? static_cast<QSslSocket *>(m_socket.get()) : nullptr;
    // Shown already: a hello again in v1 after the indicator came up.
    if (const std::optional<Wait> w = waitUntilIndicator(
            [&](int ms) { return ssl ? ssl->waitForEncrypted(ms) : m_socket->waitForConnected(ms); }, false, deadline))
        return *w;
    if (ssl ? ssl->isEncrypted() : m_socket->state() == QAbstractSocket::ConnectedState)
        return Wait::Ok;
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        if (ssl)
            ssl->connectToHostEncrypted(m_host, quint16(m_port));
        else
            m_socket->connectToHost(m_host, quint16(m_port));
    }
    QEventLoop loop;
    if (ssl)
        connect(ssl, &QSslSocket::encrypted, &loop, [&loop] { loop.exit(int(Wait::Ok)); });
    else
        connect(m_socket.get(), &QAbstractSocket::connected, &loop, [&loop] { loop.exit(int(Wait::Ok)); });
    return runWaitLoop(loop, deadline);
}

// The start of every wait: blocking in wait(ms), as calls always waited,
// until the indicator is due or the deadline; then the indicator shows and the
// rest runs in an event loop (nothing answered). connected: the socket must
// stay connected meanwhile (not while it is still connecting).
std::optional<TNetConnection::Wait> TNetConnection::waitUntilIndicator(const std::function<bool(int ms)> &wait, bool connected,
                                                                       const QDeadlineTimer &deadline)
{
    CallWait *cw = m_wait;
    if (!cw || !cw->shown) {
        const QDeadlineTimer until = cw && cw->showAt < deadline ? cw->showAt : deadline;
        if (wait(remaining(until)))
            return Wait::Ok;
        if (connected && m_socket->state() != QAbstractSocket::ConnectedState)
            return Wait::Closed;
        if (deadline.hasExpired())
            return Wait::Timeout;
        if (!cw || !until.hasExpired())
            return Wait::Closed;
        cw->show();
    }
    if (cw->cancelled)
        return Wait::Cancelled;
    return std::nullopt;
}

// Runs loop, which the caller has told what ends it well (Ok), until then, the
// socket closing or failing (Closed), the deadline (Timeout) or the
// indicator's "Cancelar", which ends the running call's loop.
TNetConnection::Wait TNetConnection::runWaitLoop(QEventLoop &loop, const QDeadlineTimer &deadline)
{
    const auto ends = [&loop](Wait w) { return [&loop, w] { loop.exit(int(w)); }; };
    connect(m_socket.get(), &QAbstractSocket::disconnected, &loop, ends(Wait::Closed));
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, &loop, ends(Wait::Closed));
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, ends(Wait::Timeout));
    timer.start(remaining(deadline));
    m_wait->loop = &loop;
    const int r = loop.exec();
    m_wait->loop = nullptr;
    return Wait(r);
}

void TNetConnection::setConnected(bool on)
{
    if (on && m_wait)
        throw Error(kBusy);
    if (!on) {
        m_wanted = false;
        m_login.clear();
        m_password.clear();
        if (m_wait) { // asked from an event handled while a call waits: the call ends and closes
            m_wait->cancel();
            return;
        }
    }
    if (on == Connected())
        return;
    if (!on) {
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
            m_socket->disconnectFromHost();
            if (m_socket->state() != QAbstractSocket::UnconnectedState)
                m_socket->waitForDisconnected(kCloseWaitMs);
        }
        drop();
        return;
    }
    drop();
    m_wanted = false;
    if (beforeConnect)
        beforeConnect(*this);
    m_login = shell().operatorLogin();
    QString password = shell().operatorPassword();
    m_password.set(password);
    wipe(password);
    try {
        // Connecting waits as a call does: the indicator, and its "Cancelar".
        CallWait wait(*this);
        logIn();
    } catch (...) {
        m_login.clear();
        m_password.clear();
        throw;
    }
    m_wanted = true;
}

// Opens the socket and logs in with the login and password kept; throws Error
// as setConnected documents (abandoned: the abandoned text).
void TNetConnection::logIn()
{
    QDeadlineTimer deadline(g_options.connectTimeoutMs);
    for (;;) {
        openSocket(deadline);
        QByteArray hello = helloFrame(ServerName, m_login, m_password, m_version, asked());
        proto::Reply reply;
        Wait w = send(hello, deadline);
        wipe(hello);
        if (w == Wait::Ok)
            w = receive(&reply, deadline, nullptr, {});
        if (w != Wait::Ok) {
            drop();
            throw Error(w == Wait::Cancelled ? kAbandoned
                        : unreachable(w == Wait::Timeout ? reasonOf(QAbstractSocket::SocketTimeoutError)
                                      : w == Wait::Invalid ? kBadReply
                                                           : reasonOf(QAbstractSocket::RemoteHostClosedError)));
        }
        if (reply.ok) {
            // Only what was asked for: a server naming more is not believed.
            const proto::Features asking = asked();
            m_features = {.zstd = reply.features.zstd && asking.zstd, .tag = reply.features.tag && asking.tag};
            m_reader.setInflate(m_features.zstd);
            return;
        }
        drop();
        // A server older than v2 refuses the version and closes: the same
        // login again in v1, which this connection keeps speaking.
        if (m_version > proto::kOldestProtocolVersion && proto::isVersionRefusal(reply.error)) {
            qWarning("o servidor de aplicação não atende a versão %d do protocolo; usando a versão %d", m_version,
                     proto::kOldestProtocolVersion);
            m_version = proto::kOldestProtocolVersion;
            continue;
        }
        throw Error(reply.error.isEmpty() ? kRefused : reply.error);
    }
}

proto::Features TNetConnection::asked() const
{
    proto::Features f = g_options.features;
    if (!g_options.compressOnLoopback && m_socket && m_socket->peerAddress().isLoopback())
        f.zstd = false;
    return f;
}

// Whether the connection is still open, looked at without waiting before a
// call is sent: the server may have closed it since the last reply (a
// restart, an idle connection dropped), perhaps with a last message first.
// Bytes nobody asked for mean the same: nothing of the call has gone yet, so
// a new connection is safe.
bool TNetConnection::stillOpen()
{
    if (!Connected())
        return false;
    // A zero wait lets Qt take in what has already arrived, be it data or the close, without
    // delaying the call.
    m_socket->waitForReadyRead(0);
    if (!Connected())
        return false;
    // Left unread, these bytes would be taken for the reply to the next request.
    if (m_socket->bytesAvailable() > 0 || m_reader.buffered() > 0) {
        qWarning("o servidor de aplicação enviou uma mensagem sem chamada; a conexão será refeita");
        return false;
    }
    return true;
}

// Waits for more bytes to read (reading) or for the output to be taken,
// until the deadline. Blocking at first; once the call's wait indicator is
// due it shows, and the wait goes on in an event loop so that its "Cancelar"
// can be pressed.
TNetConnection::Wait TNetConnection::await(bool reading, const QDeadlineTimer &deadline)
{
    if (const std::optional<Wait> w = waitUntilIndicator(
            [&](int ms) { return reading ? m_socket->waitForReadyRead(ms) : m_socket->waitForBytesWritten(ms); }, true, deadline))
        return *w;
    QEventLoop loop;
    if (reading)
        connect(m_socket.get(), &QIODevice::readyRead, &loop, [&loop] { loop.exit(int(Wait::Ok)); });
    else
        connect(m_socket.get(), &QIODevice::bytesWritten, &loop, [&loop] { loop.exit(int(Wait::Ok)); });
    return runWaitLoop(loop, deadline);
}

TNetConnection::Wait TNetConnection::send(const QByteArray &frame, const QDeadlineTimer &deadline, const QByteArray &more)
{
    if (!Connected())
        return Wait::Closed;
    m_socket->write(frame);
    if (!more.isEmpty())
        m_socket->write(more); // the socket's buffer shares a large array: no copy of a large request
    while (m_socket->bytesToWrite() > 0) {
        if (const Wait w = await(false, deadline); w != Wait::Ok)
            return w;
    }
    return Wait::Ok;
}

TNetConnection::Wait TNetConnection::receive(proto::Reply *reply, QDeadlineTimer &deadline,
                                             proto::PacketSink *sink, QByteArrayView sentArgs)
{
    proto::ReplyReader replies(sink, sentArgs);
    QByteArray payload;
    for (;;) {
        if (m_reader.next(&payload)) {
            try {
                // The payload is this frame's only copy; it goes once the frame is read.
                if (replies.feed(std::exchange(payload, QByteArray()))) {
                    *reply = replies.take();
                    return Wait::Ok;
                }
            } catch (const proto::DecodeError &e) {
                qWarning("resposta do servidor de aplicação ilegível: %s", qPrintable(e.message));
                return Wait::Invalid;
            }
            // A result in parts: each part that arrives gives the next one the whole time again.
            deadline = QDeadlineTimer(g_options.callTimeoutMs);
            continue;
        }
        if (m_reader.failed())
            return Wait::Invalid;
        if (m_socket->bytesAvailable() == 0) {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                return Wait::Closed;
            const Wait w = await(true, deadline);
            // The last bytes may come with the close: they are read first.
            if (w != Wait::Ok && !(w == Wait::Closed && m_socket->bytesAvailable() > 0))
                return w;
        }
        const qint64 got = m_reader.readFrom(*m_socket);
        if (got < 0)
            return Wait::Closed;
        m_bytesReceived += got;
    }
}

ServerResult TNetConnection::exchange(const QString &method, QVariantList &args, proto::PacketSink *sink,
                                      const QString &tag)
{
    if (m_wait)
        return {false, kBusy, {}};
    CallWait wait(*this);
    if (!stillOpen()) {
        const bool wasOpen = m_socket != nullptr;
        drop();
        if (!m_wanted)
            return {false, wasOpen ? kLost : kNotConnected, {}};
        // Nothing of this call has been sent: connecting again is safe. The
        // operator may have changed its password since: the shell's is current.
        if (shellOrNull() && shell().operatorLogin() == m_login) {
            QString password = shell().operatorPassword();
            m_password.set(password);
            wipe(password);
        }
        try {
            logIn();
        } catch (const Error &e) {
            qWarning("%s: a conexão com o servidor de aplicação não pôde ser refeita", qPrintable(method));
            return {false, wait.cancelled ? kAbandoned : kLost + QLatin1Char(' ') + e.text(), {}};
        }
    }
    const qint64 id = m_nextId++;
    QByteArray request; // the payload, written after its length prefix
    qsizetype argsAt = 0;
    try {
        request = proto::encodeCall(id, method, args, &argsAt, m_features.tag ? tag : QString());
    } catch (const proto::DecodeError &e) {
        qWarning("%s: argumento não suportado: %s", qPrintable(method), qPrintable(e.message));
        return {false, QStringLiteral("Argumento de tipo não suportado na chamada de %1.").arg(method), {}};
    }

    QDeadlineTimer deadline(g_options.callTimeoutMs);
    proto::Reply reply;
    Wait w = send(proto::frameHeader(request.size()), deadline, request);
    // Arguments passed by value come back as sent: the reply is then not decoded again.
    const QByteArrayView sentArgs = QByteArrayView(request).sliced(argsAt);
    if (w == Wait::Ok)
        w = receive(&reply, deadline, sink, sentArgs);
    if (w != Wait::Ok) {
        struct Failure {
            const char *logged;
            QString shown;
        };
        const Failure f = w == Wait::Timeout     ? Failure{"sem resposta do servidor no tempo limite", timedOut()}
                          : w == Wait::Invalid   ? Failure{"resposta inválida", kBadReply}
                          : w == Wait::Cancelled ? Failure{"chamada abandonada pelo usuário", kAbandoned}
                                                 : Failure{"conexão encerrada antes da resposta", kLost};
        qWarning("%s: %s", qPrintable(method), f.logged);
        drop();
        return {false, f.shown, {}};
    }
    if (!reply.ok && reply.id.isUndefined()) {
        // An error without id answers the message as a whole; the server closes after it.
        drop();
        return {false, reply.error.isEmpty() ? kLost : reply.error, {}};
    }
    if (reply.id.toInteger(-1) != id) {
        qWarning("%s: resposta com identificador inesperado", qPrintable(method));
        drop();
        return {false, kBadReply, {}};
    }
    if (!reply.ok)
        return {false, reply.error.isEmpty() ? kFailedNoText : reply.error, {}};
    // "unchanged" answers only the tag this call brought.
    if (reply.unchanged && (!m_features.tag || tag.isEmpty() || reply.tag != tag)) {
        qWarning("%s: resposta \"unchanged\" sem a etiqueta enviada", qPrintable(method));
        drop();
        return {false, kBadReply, {}};
    }
    if (!reply.argsAsSent && !reply.args.isEmpty()) { // by-reference arguments come back with the server's changes
        if (reply.args.size() != args.size())
            return {false, kBadReply, {}};
        args = std::move(reply.args);
    }
    return {true, {}, std::move(reply.result), std::move(reply.tag), reply.unchanged};
}

ServerResult TNetConnection::callWith(const QString &method, QVariantList &args, proto::PacketSink *sink,
                                      const QString &tag)
{
    if (onCall)
        onCall(method, args);
    if (g_observer)
        g_observer(*this, method, args);
    ServerResult r = exchange(method, args, sink, tag);
    if (!r.ok && ThrowException)
        throw Error(r.error);
    return r;
}

ServerResult TNetConnection::call(const QString &method, QVariantList &args)
{
    return callWith(method, args, nullptr);
}

void TNetConnection::LoadDataSet(ClientDataSet &ds, const QString &method, QVariantList &args)
{
    PacketLoader loader(ds);
    const ServerResult r = callWith(method, args, &loader, ds.active() ? ds.contentTag() : QString());
    const QVariant value = CheckResultServ(r, true, 0);
    if (r.unchanged) {
        // The rows are those ds loaded: it ends as loading them again would leave it.
        ds.reopenAsLoaded();
        return;
    }
    if (loader.begun())
        loader.commit();
    else
        ds.loadPacket(value.value<proto::DataPacket>());
    ds.setContentTag(r.tag);
}

void TNetConnection::LoadDataSet(ClientDataSet &ds, const QString &method)
{
    QVariantList none;
    LoadDataSet(ds, method, none);
}

ServerResult TNetConnection::call(const QString &method)
{
    QVariantList none;
    return call(method, none);
}

QVariant TNetConnection::AppServer(const QString &method, QVariantList &args)
{
    // Throws on failure whatever ThrowException says.
    return CheckResultServ(call(method, args), true, 0);
}

QVariant TNetConnection::AppServer(const QString &method)
{
    QVariantList none;
    return AppServer(method, none);
}

QVariant CheckResultServ(const ServerResult &result, bool raise, int context)
{
    Q_UNUSED(context);
    if (result.ok)
        return result.value;
    // The error text may be empty, and a general one then stands in for it.
    if (raise)
        throw Error(result.error.isEmpty() ? kFailedNoText : result.error);
    return QVariant();
}

} // namespace kit

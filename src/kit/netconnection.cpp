#include "netconnection.h"

#include "dataset.h"

#include "shell.h"

#include "protocol/codec.h"

#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <utility>

namespace kit {

namespace {

// Replies may carry whole tables; far above what any parameter table reaches.
constexpr qint64 kMaxReply = 512LL * 1024 * 1024;
constexpr int kCloseWaitMs = 1000;

NetOptions g_options;
TNetConnection::CallObserver g_observer;

const QString kLost = QStringLiteral("A conexão com o servidor de aplicação foi perdida.");
const QString kNotConnected = QStringLiteral("Não há conexão com o servidor de aplicação.");
const QString kBadReply = QStringLiteral("O servidor de aplicação enviou uma resposta inválida.");
const QString kRefused = QStringLiteral("O servidor de aplicação recusou a conexão.");
const QString kFailedNoText = QStringLiteral("O servidor de aplicação não concluiu a operação.");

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

QString reasonOf(QAbstractSocket::SocketError e)
{
    for (const SocketReason &r : kReasons)
        if (r.error == e)
            return QString::fromUtf8(r.text);
    return QStringLiteral("Erro de comunicação.");
}

int remaining(const QDeadlineTimer &d)
{
    return int(qMax<qint64>(0, d.remainingTime()));
}

} // namespace

NetOptions netOptions() { return g_options; }
void setNetOptions(const NetOptions &o) { g_options = o; }

namespace {
// The peer is our own server and replies may be large packets: frames are reserved whole.
proto::FrameReader replyReader() { return proto::FrameReader(kMaxReply, true); }
} // namespace

TNetConnection::TNetConnection(QObject *parent) : QObject(parent), m_reader(replyReader()) {}

TNetConnection::~TNetConnection() { drop(); }

void TNetConnection::setCallObserver(CallObserver observer) { g_observer = std::move(observer); }

bool TNetConnection::Connected() const
{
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
        const bool ok = ssl->waitForEncrypted(remaining(deadline));
        m_socket = std::move(ssl);
        if (!ok) {
            const QString reason = reasonOf(m_socket->error());
            qWarning("TLS com %s:%d falhou: %s", qPrintable(m_host), m_port, qPrintable(m_socket->errorString()));
            drop();
            throw Error(unreachable(reason));
        }
    } else {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(m_host, quint16(m_port));
        if (!m_socket->waitForConnected(remaining(deadline))) {
            const QString reason = reasonOf(m_socket->error());
            drop();
            throw Error(unreachable(reason));
        }
    }
}

void TNetConnection::setConnected(bool on)
{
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
    if (beforeConnect)
        beforeConnect(*this);
    const QDeadlineTimer deadline(g_options.connectTimeoutMs);
    openSocket(deadline);

    const QByteArray hello = proto::frame(proto::helloMessage(ServerName, shell().operatorLogin(), shell().operatorPassword()));
    proto::Reply reply;
    Wait w = send(hello, deadline);
    if (w == Wait::Ok)
        w = receive(&reply, deadline, nullptr, {});
    if (w != Wait::Ok) {
        drop();
        throw Error(unreachable(w == Wait::Timeout ? reasonOf(QAbstractSocket::SocketTimeoutError)
                                : w == Wait::Invalid ? kBadReply
                                                     : reasonOf(QAbstractSocket::RemoteHostClosedError)));
    }
    if (reply.ok)
        return;
    drop();
    throw Error(reply.error.isEmpty() ? kRefused : reply.error);
}

TNetConnection::Wait TNetConnection::send(const QByteArray &frame, const QDeadlineTimer &deadline)
{
    if (!Connected())
        return Wait::Closed;
    m_socket->write(frame);
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(remaining(deadline)))
            return deadline.hasExpired() ? Wait::Timeout : Wait::Closed;
    }
    return Wait::Ok;
}

TNetConnection::Wait TNetConnection::receive(proto::Reply *reply, const QDeadlineTimer &deadline,
                                             proto::PacketSink *sink, QByteArrayView sentArgs)
{
    QByteArray payload;
    for (;;) {
        if (m_reader.next(&payload))
            break;
        if (m_reader.failed())
            return Wait::Invalid;
        if (m_socket->bytesAvailable() == 0) {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                return Wait::Closed;
            if (!m_socket->waitForReadyRead(remaining(deadline)))
                return deadline.hasExpired() ? Wait::Timeout : Wait::Closed;
        }
        if (m_reader.readFrom(*m_socket) < 0)
            return Wait::Closed;
    }
    try {
        // The payload is this frame's only copy; it goes once the reply is read.
        *reply = proto::decodeReply(std::exchange(payload, QByteArray()), proto::kMaxDepth, sink, sentArgs);
        return Wait::Ok;
    } catch (const proto::DecodeError &e) {
        qWarning("resposta do servidor de aplicação ilegível: %s", qPrintable(e.message));
        return Wait::Invalid;
    }
}

ServerResult TNetConnection::exchange(const QString &method, QVariantList &args, proto::PacketSink *sink)
{
    if (!Connected()) {
        const bool wasOpen = m_socket != nullptr;
        drop();
        return {false, wasOpen ? kLost : kNotConnected, {}};
    }
    const qint64 id = m_nextId++;
    QByteArray request;
    qsizetype argsAt = 0;
    try {
        request = proto::frameBytes(proto::encodeCall(id, method, args, &argsAt));
    } catch (const proto::DecodeError &e) {
        qWarning("%s: argumento não suportado: %s", qPrintable(method), qPrintable(e.message));
        return {false, QStringLiteral("Argumento de tipo não suportado na chamada de %1.").arg(method), {}};
    }

    const QDeadlineTimer deadline(g_options.callTimeoutMs);
    proto::Reply reply;
    Wait w = send(request, deadline);
    // Arguments passed by value come back as sent: the reply is then not decoded again.
    const QByteArrayView sentArgs = QByteArrayView(request).sliced(proto::kFrameHeaderSize + argsAt);
    if (w == Wait::Ok)
        w = receive(&reply, deadline, sink, sentArgs);
    if (w != Wait::Ok) {
        qWarning("%s: %s", qPrintable(method),
                 w == Wait::Timeout ? "sem resposta do servidor no tempo limite" : "conexão encerrada ou resposta inválida");
        drop();
        return {false, w == Wait::Invalid ? kBadReply : kLost, {}};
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
    if (!reply.argsAsSent && !reply.args.isEmpty()) { // by-reference arguments come back with the server's changes
        if (reply.args.size() != args.size())
            return {false, kBadReply, {}};
        args = std::move(reply.args);
    }
    return {true, {}, std::move(reply.result)};
}

ServerResult TNetConnection::callWith(const QString &method, QVariantList &args, proto::PacketSink *sink)
{
    if (onCall)
        onCall(method, args);
    if (g_observer)
        g_observer(*this, method, args);
    ServerResult r = exchange(method, args, sink);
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
    const QVariant value = CheckResultServ(callWith(method, args, &loader), true, 0);
    if (loader.begun())
        loader.commit();
    else
        ds.loadPacket(value.value<proto::DataPacket>());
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
    if (raise)
        throw Error(result.error.isEmpty() ? kFailedNoText : result.error);
    return QVariant();
}

} // namespace kit

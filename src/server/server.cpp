#include "server.h"

#include "auth.h"
#include "registry.h"

#include "protocol/codec.h"
#include "protocol/frame.h"
#include "protocol/messages.h"

#include <QCborArray>
#include <QCborMap>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace srv {

namespace {

std::atomic<quint64> g_connections{0};

constexpr int kPollMs = 500;          // how often an idle connection looks for shutdown
constexpr int kWriteTimeoutMs = 60000; // a client that reads nothing for this long is dropped

const QString kBadLogin = QStringLiteral("Operador ou senha inválidos.");

// Replies to hello and to frames that are no call carry no "id".
const QCborValue kNoId{QCborSimpleType::Undefined};

// A failure reply ready to send.
QByteArray errorBytes(const QCborValue &id, const QString &text)
{
    return QCborValue(proto::replyError(id, text)).toCbor();
}

void logLine(const QString &text)
{
    std::fprintf(stderr, "ctbserver: %s\n", text.toUtf8().constData());
}

} // namespace

int defaultMaxConnections()
{
    constexpr rlim_t kReserved = 32;  // the listener, the main database, logs, Qt's own
    constexpr rlim_t kPerConnection = 8; // socket, thread wakeup, SQLite db/-wal/-shm or a PostgreSQL socket, slack
    constexpr rlim_t kMost = 4096;
#ifdef Q_OS_UNIX
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
        return int(std::clamp<rlim_t>(l.rlim_cur > kReserved ? (l.rlim_cur - kReserved) / kPerConnection : 1, 1, kMost));
#endif
    return int(kMost);
}

Connection::Connection(qintptr socket, const ServerConfig &cfg, const Registry &registry, QObject *parent,
                       std::atomic<int> *active)
    : QThread(parent), m_socket(socket), m_active(active), m_cfg(cfg), m_registry(registry),
      m_connName(QStringLiteral("ctb-conexao-%1").arg(++g_connections))
{
}

void Connection::release()
{
    if (m_active)
        --*m_active;
    m_active = nullptr;
}

Connection::~Connection()
{
    requestInterruption();
    wait();
    if (QSqlDatabase::contains(m_connName))
        closeConnection(m_connName);
}

bool Connection::openDatabase()
{
    if (QSqlDatabase::contains(m_connName))
        return true;
    try {
        QSqlDatabase db = openConnection(m_cfg.database, m_cfg.dbPassword, m_connName);
        Q_UNUSED(db);
        return true;
    } catch (const ServerError &e) {
        logLine(e.message + QStringLiteral(" ") + e.detail);
        return false;
    }
}

bool Connection::handleHello(const QCborMap &msg, QCborValue *reply)
{
    const QString module = msg.value(QStringLiteral("module")).toString();
    const QCborValue user = msg.value(QStringLiteral("user"));
    const QCborValue password = msg.value(QStringLiteral("password"));
    // Only the integer versions spoken: a float 1.9 is no version 1.
    const QCborValue v = msg.value(QStringLiteral("v"));
    if (!v.isInteger() || v.toInteger() != proto::kProtocolVersion) {
        *reply = proto::replyError(kNoId, QStringLiteral("Versão de protocolo não suportada: o servidor atende a versão 1."));
        return false;
    }
    if (!m_registry.modules().contains(module)) {
        *reply = proto::replyError(kNoId, QStringLiteral("Módulo desconhecido: %1").arg(shownText(module)));
        return false;
    }
    if (!user.isString() || !password.isString()) {
        *reply = proto::replyError(kNoId, kBadLogin);
        return false;
    }
    if (!openDatabase()) {
        *reply = proto::replyError(kNoId, QStringLiteral("Banco de dados indisponível no servidor. Tente novamente mais tarde."));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connName, false);
    const QString login = user.toString();
    if (!auth::authenticate(db, login, password.toString().toUtf8())) {
        logLine(QStringLiteral("acesso recusado para o operador \"%1\" de %2").arg(loggedText(login), m_peer));
        *reply = proto::replyError(kNoId, kBadLogin);
        return false;
    }
    m_login = login;
    m_module = module;
    m_authenticated = true;
    *reply = proto::helloOk();
    return true;
}

QByteArray Connection::handleCall(const proto::MessageHead &msg)
{
    const QCborValue id = msg.map.value(QStringLiteral("id"));
    const auto refuse = [&id](const QString &text) { return errorBytes(id, text); };
    // Without an id the reply could not be matched to its call.
    if (!id.isInteger() && !id.isString())
        return errorBytes(kNoId, QStringLiteral("Chamada inválida: \"id\" deve ser um inteiro ou texto."));
    const QCborValue method = msg.map.value(QStringLiteral("method"));
    if (!method.isString())
        return refuse(QStringLiteral("Chamada inválida: falta o nome do método."));
    const QString name = method.toString();
    const QString shown = shownText(name);
    if (msg.hasArgs && !proto::argsAreArray(msg.args))
        return refuse(QStringLiteral("Argumentos inválidos para %1: a lista de argumentos deve ser um vetor.").arg(shown));
    try {
        // Read straight from the bytes: a large delta never becomes a tree.
        QVariantList args = msg.hasArgs ? proto::decodeArgs(msg.args, m_cfg.maxDepth) : QVariantList();
        QSqlDatabase db = QSqlDatabase::database(m_connName, false);
        CallContext ctx{db, m_login, m_module};
        const MethodSpec *m = nullptr;
        const QVariant result = m_registry.call(ctx, name, args, &m);
        // Arguments passed by value go back as the bytes they came in.
        if (m && msg.hasArgs && !m->args.contains(ArgKind::TextRef))
            return proto::encodeReplyEchoingArgs(id, result, QByteArrayView(msg.args));
        return proto::encodeReplyOk(id, result, args);
    } catch (const ServerError &e) {
        if (!e.detail.isEmpty())
            logLine(QStringLiteral("%1 (%2): %3").arg(shown, m_login, e.detail));
        return refuse(e.message);
    } catch (const proto::DecodeError &e) {
        return refuse(QStringLiteral("Argumentos inválidos para %1: %2").arg(shown, e.message));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("%1 (%2): erro interno: %3").arg(shown, m_login, QString::fromLocal8Bit(e.what())));
        return refuse(QStringLiteral("Erro interno do servidor ao executar %1.").arg(shown));
    }
}

bool Connection::handle(const QByteArray &payload, QByteArray *replyBytes)
{
    QCborValue tree;
    QCborValue *reply = &tree;
    const auto done = [&](bool open) {
        *replyBytes = tree.toCbor();
        return open;
    };
    proto::MessageHead msg;
    try {
        msg = proto::decodeMessageHead(payload, m_cfg.maxDepth);
    } catch (const proto::DecodeError &e) {
        *reply = proto::replyError(kNoId, QStringLiteral("Mensagem inválida: %1").arg(e.message));
        return done(false);
    }
    if (!msg.isMap || !msg.map.value(QStringLiteral("op")).isString()) {
        *reply = proto::replyError(kNoId, QStringLiteral("Mensagem inválida: esperado um mapa com \"op\"."));
        return done(false);
    }
    const QCborMap &map = msg.map;
    const QString op = map.value(QStringLiteral("op")).toString();
    if (!m_authenticated) {
        if (op == QLatin1String("hello"))
            return done(handleHello(map, reply));
        *reply = proto::replyError(kNoId, QStringLiteral("É preciso identificar-se (hello) antes de qualquer chamada."));
        return done(false);
    }
    if (op == QLatin1String("call")) {
        *replyBytes = handleCall(msg);
        return true;
    }
    *reply = proto::replyError(kNoId, op == QLatin1String("hello") ? QStringLiteral("A conexão já está identificada.")
                                                                   : QStringLiteral("Operação desconhecida: %1").arg(shownText(op)));
    return done(true);
}

bool Connection::refusedPlainClient()
{
#ifdef Q_OS_UNIX
    const int fd = int(m_socket);
    pollfd p{fd, POLLIN, 0};
    unsigned char first = 0;
    // A TLS client opens with a handshake record (0x16); nothing in time is
    // left to the handshake's own timeout.
    if (::poll(&p, 1, 15000) <= 0 || ::recv(fd, &first, 1, MSG_PEEK) != 1 || first == 0x16)
        return false;
    // What the client sent is read first, so closing does not reset the
    // connection before the client has read the reply.
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    const QByteArray reply = proto::frameBytes(errorBytes(
        kNoId, QStringLiteral("O servidor de aplicação exige conexão segura (TLS): ative \"tls\" na seção [servidor] da configuração do sistema.")));
    (void)!::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    p = {fd, POLLIN, 0};
    while (::poll(&p, 1, 2000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
    logLine(QStringLiteral("conexão sem TLS recusada"));
    return true;
#else
    return false;
#endif
}

void Connection::run()
{
    struct Release {
        Connection *c;
        ~Release() { c->release(); }
    } releaseOnExit{this};
    if (m_cfg.tls && refusedPlainClient())
        return;
    std::unique_ptr<QTcpSocket> socket;
    if (m_cfg.tls) {
        auto *ssl = new QSslSocket;
        socket.reset(ssl);
        ssl->setSslConfiguration(*m_cfg.tls);
    } else {
        socket = std::make_unique<QTcpSocket>();
    }
    if (!socket->setSocketDescriptor(m_socket)) {
        logLine(QStringLiteral("conexão recusada: %1").arg(socket->errorString()));
        return;
    }
    m_peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    // Replies go out as soon as they are written (the length prefix and the
    // payload are two writes): no waiting on the peer's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_cfg.tls) {
        auto *ssl = static_cast<QSslSocket *>(socket.get());
        ssl->startServerEncryption();
        if (!ssl->waitForEncrypted(15000)) {
            logLine(QStringLiteral("falha na negociação TLS com %1: %2").arg(ssl->peerAddress().toString(), ssl->errorString()));
            return;
        }
    }
    proto::FrameReader reader(m_cfg.maxFrame);
    const auto send = [&](const QByteArray &payload) {
        // The length prefix on its own: a large reply is not copied to put it in front.
        socket->write(proto::frameHeader(payload.size()));
        socket->write(payload);
        while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState)
            if (!socket->waitForBytesWritten(kWriteTimeoutMs))
                return false;
        return true;
    };
    bool open = true;
    while (open && !isInterruptionRequested() && socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(kPollMs)) {
            if (socket->error() == QAbstractSocket::SocketTimeoutError)
                continue;
            break; // the peer went away
        }
        if (reader.readFrom(*socket) < 0)
            break;
        QByteArray payload;
        while (open && reader.next(&payload)) {
            QByteArray reply;
            try {
                open = handle(payload, &reply);
            } catch (const ServerError &e) {
                logLine(e.message + QStringLiteral(" ") + e.detail);
                reply = errorBytes(kNoId, e.message);
                open = false;
            } catch (const std::exception &e) {
                logLine(QStringLiteral("erro interno: %1").arg(QString::fromLocal8Bit(e.what())));
                reply = errorBytes(kNoId, QStringLiteral("Erro interno do servidor."));
                open = false;
            }
            open = send(reply) && open;
        }
        if (open && reader.failed()) {
            send(errorBytes(kNoId, reader.error()));
            open = false;
        }
    }
    release();
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(1000);
    }
    socket.reset();
    if (QSqlDatabase::contains(m_connName))
        closeConnection(m_connName);
}

Server::Server(ServerConfig cfg, const Registry &registry, QObject *parent)
    : QTcpServer(parent), m_cfg(std::move(cfg)), m_registry(registry)
{
    if (m_cfg.maxConnections <= 0)
        m_cfg.maxConnections = defaultMaxConnections();
}

Server::~Server()
{
    close();
    const auto connections = findChildren<Connection *>();
    for (Connection *c : connections)
        c->requestInterruption();
    for (Connection *c : connections)
        c->wait();
}

// Beyond the limit a client gets one error reply and the close, from this
// thread and without waiting on it: a full server spends no thread on it.
void Server::refuseBusy(qintptr socket)
{
    if (!m_full) {
        logLine(QStringLiteral("limite de %1 conexões simultâneas atingido; novas conexões são recusadas").arg(m_cfg.maxConnections));
        m_full = true;
    }
#ifdef Q_OS_UNIX
    const int fd = int(socket);
    const QByteArray reply = proto::frameBytes(errorBytes(
        kNoId, QStringLiteral("Servidor ocupado: o limite de conexões simultâneas foi atingido. Tente novamente mais tarde.")));
    // What the client already sent is read first, so the close does not reset
    // the connection before the reply is read.
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    (void)!::send(fd, reply.constData(), size_t(reply.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
#else
    QTcpSocket s;
    s.setSocketDescriptor(socket);
    s.abort();
#endif
}

void Server::incomingConnection(qintptr socket)
{
    if (m_active.load() >= m_cfg.maxConnections) {
        refuseBusy(socket);
        return;
    }
    m_full = false;
    ++m_active;
    auto *c = new Connection(socket, m_cfg, m_registry, this, &m_active);
    connect(c, &QThread::finished, c, &QObject::deleteLater);
    c->start();
}

} // namespace srv

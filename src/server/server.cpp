#include "server.h"

#include "admission.h"
#include "log.h"
#include "login.h"
#include "reader.h"
#include "registry.h"

#include "protocol/codec.h"
#include "protocol/frame.h"
#include "protocol/messages.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace srv {

namespace {

std::atomic<quint64> g_connections{0};

constexpr int kPollMs = 250; // how often a waiting connection looks at its deadlines and for shutdown
// Input Qt buffers ahead of the frame reader: a connection that is not being
// read from (its output is pending) holds no more, the rest stays with the peer.
constexpr qint64 kReadAhead = 256 * 1024;
constexpr int kTlsHandshakeMs = 15000;

const QString kBadLogin = QStringLiteral("Operador ou senha inválidos.");

// Rows a writing call brought in its deltas and packets, for the log.
qsizetype rowsIn(const QVariantList &args)
{
    qsizetype rows = 0;
    for (const QVariant &a : args) {
        if (a.metaType() == QMetaType::fromType<proto::Delta>())
            rows += static_cast<const proto::Delta *>(a.constData())->rows.size();
        else if (a.metaType() == QMetaType::fromType<proto::DeltaCells>())
            rows += static_cast<const proto::DeltaCells *>(a.constData())->rowCount();
        else if (a.metaType() == QMetaType::fromType<proto::DataPacket>())
            rows += static_cast<const proto::DataPacket *>(a.constData())->rows.size();
        else if (a.metaType() == QMetaType::fromType<proto::PacketCells>())
            rows += static_cast<const proto::PacketCells *>(a.constData())->rowCount();
    }
    return rows;
}

// Thrown from a result in parts whose client went away: the read stops
// there (its statement finalized, a PostgreSQL result drained) and the
// connection closes.
struct ReplyAbandoned : std::runtime_error {
    ReplyAbandoned() : std::runtime_error("o cliente deixou de receber o resultado") {}
};

// Replies to hello and to frames that are no call carry no "id".
const QCborValue kNoId{QCborSimpleType::Undefined};

// A failure reply ready to send.
QByteArray errorBytes(const QCborValue &id, const QString &text)
{
    return QCborValue(proto::replyError(id, text)).toCbor();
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

int withinDescriptors(int asked)
{
    // Beyond it a connection's thread aborts the process ("Creating pipes for
    // GWakeup: Too many open files"), or accept() fails over and over.
    const int most = defaultMaxConnections();
    if (asked <= most)
        return asked;
    qCWarning(lcServer).noquote() << QStringLiteral("--max-connections %1 excede o que o limite de descritores do processo "
                                                    "permite; atendidas até %2 conexões (aumente ulimit -n para mais)")
                                         .arg(asked).arg(most);
    return most;
}

int defaultMaxDbConnections(const ServerConfig &cfg)
{
    constexpr int kPostgres = 50;
    if (cfg.database.engine == Engine::PostgreSQL)
        return kPostgres;
    return cfg.maxConnections + (cfg.maxLoginsAtOnce > 0 ? cfg.maxLoginsAtOnce : login::defaultWorkers());
}

Connection::Connection(qintptr socket, const ServerConfig &cfg, const Registry &registry, Shared shared,
                       QObject *parent, std::atomic<int> *active)
    : QThread(parent), m_socket(socket), m_active(active), m_cfg(cfg), m_registry(registry), m_shared(shared),
      m_connName(QStringLiteral("ctb-conexao-%1").arg(++g_connections))
{
}

void Connection::release()
{
    if (m_shared.admission)
        m_shared.admission->leave(this);
    if (m_active)
        --*m_active;
    m_active = nullptr;
}

Connection::~Connection()
{
    requestInterruption();
    wait();
    closeDatabase();
}

QString Connection::who() const
{
    return QStringLiteral("operador \"%1\" de %2").arg(loggedText(m_login), m_peer);
}

bool Connection::openDatabase(QString *refusal)
{
    if (QSqlDatabase::contains(m_connName))
        return true;
    // Counted before it is opened, so the bound holds however many log in at once.
    if (++m_shared.dbSessions > m_shared.maxDbSessions) {
        --m_shared.dbSessions;
        qCWarning(lcServer).noquote() << QStringLiteral("limite de %1 conexões com o banco de dados atingido; acesso do %2 recusado")
                                             .arg(m_cfg.maxDbConnections).arg(who());
        *refusal = QStringLiteral("Servidor ocupado: o limite de conexões com o banco de dados foi atingido. Tente novamente mais tarde.");
        return false;
    }
    m_dbSlot = true;
    try {
        QSqlDatabase db = openConnection(m_cfg.database, m_cfg.dbPassword, m_connName, IfMissing::Refuse);
        Q_UNUSED(db);
        return true;
    } catch (const ServerError &e) {
        qCCritical(lcServer).noquote() << e.message << log::detailForLog(e.detail);
        closeDatabase();
        *refusal = QStringLiteral("Banco de dados indisponível no servidor. Tente novamente mais tarde.");
        return false;
    }
}

void Connection::closeDatabase()
{
    if (QSqlDatabase::contains(m_connName))
        closeConnection(m_connName);
    if (m_dbSlot)
        --m_shared.dbSessions;
    m_dbSlot = false;
}

bool Connection::handleHello(const QCborMap &msg, QCborValue *reply)
{
    const QString module = msg.value(QStringLiteral("module")).toString();
    const QCborValue user = msg.value(QStringLiteral("user"));
    const QCborValue password = msg.value(QStringLiteral("password"));
    // Only the integer versions spoken: a float 1.9 is no version 1.
    const int version = proto::spokenVersion(msg.value(QStringLiteral("v")));
    if (!version) {
        *reply = proto::replyError(kNoId, proto::versionRefusal());
        return false;
    }
    if (!m_registry.modules().contains(module)) {
        *reply = proto::replyError(kNoId, QStringLiteral("Módulo desconhecido: %1").arg(shownText(module)));
        return false;
    }
    const QString login = user.toString();
    m_login = login;
    // Every refusal names the address first thing after the login, so that
    // an intrusion-prevention filter matches one pattern for all of them.
    const QString refused = QStringLiteral("acesso recusado para o %1").arg(who());
    if (!user.isString() || !password.isString()) {
        qCWarning(lcLogin).noquote() << QStringLiteral("%1: operador ou senha ausentes").arg(refused);
        *reply = proto::replyError(kNoId, kBadLogin);
        return false;
    }
    // The password is checked by the login workers, on their own database
    // connections: a client holds a database connection only once logged in.
    // A hello waiting for its login's turn holds its slot: a client that
    // closed meanwhile ends the wait, and the slot is freed for another.
    bool gone = false;
    const login::Outcome r = m_shared.gate.login(login, m_peerKey, password.toString().toUtf8(),
                                                 [this, &gone] { return isInterruptionRequested() || (gone = peerGone()); });
    switch (r.kind) {
    case login::Outcome::Accepted:
        break;
    case login::Outcome::Refused:
        qCWarning(lcLogin).noquote() << QStringLiteral("%1: senha ou operador inválidos; novas tentativas aguardam %2 ms")
                                            .arg(refused).arg(r.nextDelayMs);
        *reply = proto::replyError(kNoId, kBadLogin);
        return false;
    case login::Outcome::Throttled:
        qCWarning(lcLogin).noquote() << QStringLiteral("%1: tentativas demais deste endereço, senha não verificada").arg(refused);
        *reply = proto::replyError(kNoId, QStringLiteral("Muitas tentativas de acesso malsucedidas a partir deste endereço. "
                                                         "Aguarde alguns segundos e tente novamente."));
        return false;
    case login::Outcome::Interrupted:
        if (gone) {
            qCInfo(lcLogin).noquote() << QStringLiteral("conexão de %1 encerrada: o cliente desconectou enquanto a "
                                                        "identificação aguardava a vez do login").arg(m_peer);
            *reply = proto::replyError(kNoId, QStringLiteral("A conexão foi encerrada pelo cliente."));
            return false;
        }
        *reply = proto::replyError(kNoId, QStringLiteral("O servidor está sendo encerrado. Tente novamente mais tarde."));
        return false;
    case login::Outcome::Unavailable:
        qCWarning(lcLogin).noquote() << QStringLiteral("%1: senha não verificada, banco de dados indisponível").arg(refused);
        *reply = proto::replyError(kNoId, QStringLiteral("Banco de dados indisponível no servidor. Tente novamente mais tarde."));
        return false;
    }
    if (m_shared.admission) {
        if (const std::optional<QString> busy = m_shared.admission->loggedIn(this, login)) {
            qCWarning(lcLogin).noquote() << QStringLiteral("%1: limite de conexões do operador atingido").arg(refused);
            *reply = proto::replyError(kNoId, *busy);
            return false;
        }
    }
    QString refusal;
    if (!openDatabase(&refusal)) {
        *reply = proto::replyError(kNoId, refusal);
        return false;
    }
    m_module = module;
    m_version = version;
    m_authenticated = true;
    m_features = takeFeatures(msg, version);
    qCInfo(lcLogin).noquote() << QStringLiteral("acesso concedido ao %1 (%2)").arg(who(), module);
    *reply = proto::helloOk(version, m_features);
    return true;
}

proto::Features Connection::takeFeatures(const QCborMap &msg, int version)
{
    // A v1 connection stays as it always was, whatever its hello says.
    if (version < proto::kStreamingVersion)
        return {};
    proto::Features f = proto::featuresOf(msg.value(QStringLiteral("features")));
    f.zstd = f.zstd && m_cfg.compressLevel > 0;
    return f;
}

// The reply to the hello is never compressed: the client takes compressed
// frames once it has read there that "zstd" was taken. The compressor is
// made at the first call.
QByteArray Connection::compressedFrame(QByteArrayView payload, QByteArrayView echoed)
{
    if (!m_compressor || payload.size() + echoed.size() < m_cfg.compressMinBytes)
        return {};
    return m_compressor->frame(payload, echoed);
}

namespace {
const proto::EncodedPacket *encodedPacket(const QVariant &result)
{
    return result.metaType() == QMetaType::fromType<proto::EncodedPacket>()
               ? static_cast<const proto::EncodedPacket *>(result.constData())
               : nullptr;
}
} // namespace

QByteArray Connection::handleCall(const proto::MessageHead &msg, Outgoing *out)
{
    const QCborValue id = msg.map.value(QStringLiteral("id"));
    const auto refuse = [&id](const QString &text) { return errorBytes(id, text); };
    if (m_features.zstd && !m_compressor)
        m_compressor = std::make_unique<proto::FrameCompressor>(m_cfg.compressLevel);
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
    const MethodSpec *called = m_registry.find(m_module, name);
    const bool writes = called && called->writes;
    // A writing call that fails is logged with its reason: the log then tells
    // every save tried, not only those that went through.
    const auto refuseWrite = [&](const QString &text) {
        if (writes)
            qCWarning(lcSave).noquote() << QStringLiteral("gravação %1 recusada ao %2: %3").arg(name, who(), log::reasonForLog(text));
        return refuse(text);
    };
    // Refused for its name and count before any argument is read.
    if (const std::optional<QString> refusal = refusedBeforeDecoding(called, name, msg))
        return refuseWrite(*refusal);
    try {
        // Read straight from the bytes: a large delta never becomes a tree, and
        // a delta to save or a packet argument stays in them as cells
        // (protocol/deltacells.h, packetcells.h).
        // Kept in the reply: a large delta is freed after the reply is sent, not before.
        QVariantList &args = out->args;
        if (msg.hasArgs)
            args = proto::decodeCallArgs(msg.args, m_cfg.maxDepth, called ? called->args : QList<ArgKind>());
        QSqlDatabase db = QSqlDatabase::database(m_connName, false);
        CallContext ctx{db, m_login, m_module};
        // To a v2 client a large result goes in parts while it is read: the
        // head at the first chunk, each chunk as it fills, the end below.
        qint64 streamed = -1; // rows sent in parts; -1: none, the reply goes whole
        // With "tag": the content tag of the result, fed as its rows are encoded.
        std::optional<proto::ContentTag> tag;
        const auto tagRows = [&](const QList<proto::FieldDesc> &fields, QByteArrayView rows, const QByteArray &owner) {
            if (!tag)
                tag.emplace(fields);
            tag->addRows(rows, owner);
        };
        // The tag of the rows the client holds, when its call brings one.
        const QString held = m_features.tag && !writes ? msg.map.value(QStringLiteral("tag")).toString() : QString();
        // On SQLite, a read whose rows this connection last read with the
        // tag held, from a file to which nothing has been committed since
        // (by anyone: the stamp is the file's), is answered "unchanged"
        // without reading them again. Only calls whose arguments all pass by
        // value: they go back as they came.
        const bool byValue = !called->args.contains(ArgKind::TextRef);
        const QByteArray readKey = m_features.tag && !writes && byValue ? name.toUtf8() + '\0' + msg.args : QByteArray();
        // The rows the client holds are the result's: arguments passed by
        // value go back as the bytes they came in, the others as they are now.
        const auto unchanged = [&] {
            if (msg.hasArgs && byValue) {
                out->echoedArgs = msg.args;
                return proto::encodeUnchangedHead(id, held);
            }
            return proto::encodeUnchanged(id, held, args);
        };
        if (const auto seen = m_reads.constFind(readKey); !held.isEmpty() && seen != m_reads.constEnd() && seen->tag == held
                                                           && seen->stamp.sameFile(resolver::currentStamp(db)))
            return unchanged();
        ReadStamp stamp;
        if (!readKey.isEmpty())
            ctx.stamp = &stamp;
        // Otherwise a read that brings a tag is read once: its parts wait
        // here, hashed as they are encoded, until the tag of the whole is
        // known. The same tag: the "unchanged" reply, and the parts are
        // dropped; another: they go out as they would have. Beyond
        // tagHoldBytes of them they go out at once, and the rest as it is
        // read: such a result is answered in full.
        struct Held {
            bool on = false;
            QList<QByteArray> parts;
            qint64 bytes = 0;
            qint64 rows = 0;
        } holding{!held.isEmpty(), {}, 0, 0};
        const auto sendPart = [this](const QByteArray &payload) {
            if (!m_sendFrame(payload))
                throw ReplyAbandoned();
        };
        const auto startParts = [&](const QList<proto::FieldDesc> &fields) {
            if (streamed >= 0)
                return;
            sendPart(proto::encodeStreamHead(id, fields));
            streamed = 0;
        };
        // The parts held go out, and what follows goes as it is read.
        const auto release = [&](const QList<proto::FieldDesc> &fields) {
            holding.on = false;
            if (holding.parts.isEmpty())
                return;
            startParts(fields);
            for (QByteArray &part : holding.parts)
                sendPart(std::exchange(part, QByteArray()));
            streamed += std::exchange(holding.rows, 0);
            holding.parts.clear();
            holding.bytes = 0;
        };
        if (m_version >= proto::kStreamingVersion && m_sendFrame) {
            ctx.chunkBytes = qsizetype(m_cfg.replyChunkBytes);
            ctx.chunk = [&](const proto::PacketEncoder &out, QByteArrayView rows, qsizetype n) {
                QByteArray part = proto::encodeStreamChunk(id, rows, n);
                // The rows end the chunk: hashed from it while it goes out or waits.
                if (m_features.tag)
                    tagRows(out.fields(), QByteArrayView(part).last(rows.size()), part);
                if (holding.on) {
                    holding.bytes += part.size();
                    holding.rows += n;
                    holding.parts << std::move(part);
                    if (holding.bytes > m_cfg.tagHoldBytes)
                        release(out.fields());
                    return;
                }
                startParts(out.fields());
                sendPart(part);
                streamed += n;
            };
        }
        // A write on SQLite goes to the file's writer and commits with the
        // writes beside it (database.h); its answer comes after that commit.
        const MethodSpec *m = nullptr;
        const QVariant result = !writes ? m_registry.call(ctx, name, args, &m)
                                        : groupedWrite(db, [&](QSqlDatabase &writer) {
                                              CallContext on{writer, m_login, m_module};
                                              return m_registry.call(on, name, args, &m);
                                          });
        if (writes)
            qCInfo(lcSave).noquote() << QStringLiteral("gravação %1 pelo %2: linhas recebidas: %3").arg(name, who()).arg(rowsIn(args));
        // Arguments passed by value go back as the bytes they came in.
        const bool echoArgs = m && msg.hasArgs && !m->args.contains(ArgKind::TextRef);
        const proto::EncodedPacket *packet = encodedPacket(result);
        if (m_features.tag && packet)
            tagRows(packet->fields, packet->rows, packet->rows);
        const QString tagText = tag ? tag->text() : QString();
        if (!readKey.isEmpty()) {
            m_reads.remove(readKey);
            if (packet && tag && stamp.valid()) {
                if (m_reads.size() >= kReadsRemembered)
                    m_reads.clear();
                m_reads.insert(readKey, {tagText, stamp});
            }
        }
        if (holding.on && packet && tagText == held)
            return unchanged();
        if (packet)
            release(packet->fields);
        if (streamed >= 0) {
            // The rows the encoder still held, then the end.
            if (packet && packet->rowCount > 0) {
                sendPart(proto::encodeStreamChunk(id, packet->rows, packet->rowCount));
                streamed += packet->rowCount;
            }
            return echoArgs ? proto::encodeStreamEndEchoingArgs(id, streamed, QByteArrayView(msg.args), tagText)
                            : proto::encodeStreamEnd(id, streamed, args, tagText);
        }
        if (echoArgs) {
            QByteArray head = proto::encodeReplyHead(id, result, tagText);
            out->echoedArgs = msg.args;
            return head;
        }
        return proto::encodeReplyOk(id, result, args, tagText);
    } catch (const ReplyAbandoned &) {
        qCWarning(lcServer).noquote() << QStringLiteral("leitura de %1 interrompida: o %2 deixou de receber o resultado")
                                             .arg(log::reasonForLog(name), who());
        m_replyAbandoned = true;
        return {};
    } catch (const ServerError &e) {
        if (!e.detail.isEmpty())
            qCCritical(lcServer).noquote() << QStringLiteral("erro em %1 do %2: %3").arg(log::reasonForLog(name), who(), log::detailForLog(e.detail));
        return refuseWrite(e.message);
    } catch (const proto::DecodeError &e) {
        return refuseWrite(QStringLiteral("Argumentos inválidos para %1: %2").arg(shown, e.message));
    } catch (const std::exception &e) {
        qCCritical(lcServer).noquote() << QStringLiteral("erro interno em %1 do %2: %3")
                                           .arg(log::reasonForLog(name), who(), log::reasonForLog(QString::fromLocal8Bit(e.what())));
        return refuseWrite(QStringLiteral("Erro interno do servidor ao executar %1.").arg(shown));
    }
}

std::optional<QString> Connection::refusedBeforeDecoding(const MethodSpec *called, const QString &name, const proto::MessageHead &msg)
{
    if (!called)
        return QStringLiteral("Método desconhecido: %1").arg(shownText(name));
    const qint64 given = msg.hasArgs ? proto::argCount(msg.args) : 0;
    if (given != called->args.size())
        return QStringLiteral("Argumentos inválidos para %1: esperados %2, recebidos %3.")
            .arg(shownText(name)).arg(called->args.size()).arg(given);
    return std::nullopt;
}

bool Connection::handle(const QByteArray &payload, QByteArray *replyBytes)
{
    Outgoing out;
    const bool open = handle(payload, &out);
    *replyBytes = out.bytes + out.echoedArgs;
    return open;
}

bool Connection::handle(const QByteArray &payload, Outgoing *out)
{
    QCborValue tree;
    QCborValue *reply = &tree;
    const auto done = [&](bool open) {
        out->bytes = tree.toCbor();
        return open;
    };
    proto::MessageHead msg;
    try {
        // Before login only a hello is taken: another op ends the decoding.
        msg = proto::decodeMessageHead(payload, m_cfg.maxDepth, m_authenticated ? QStringView() : QStringView(u"hello"));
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
        out->bytes = handleCall(msg, out);
        return !m_replyAbandoned; // nothing more to say to a peer that went away
    }
    *reply = proto::replyError(kNoId, op == QLatin1String("hello") ? QStringLiteral("A conexão já está identificada.")
                                                                   : QStringLiteral("Operação desconhecida: %1").arg(shownText(op)));
    return done(true);
}

bool Connection::peerGone() const
{
#ifdef Q_OS_UNIX
    if (m_socket < 0)
        return false;
    // The connection's thread reads nothing while a hello waits: the socket
    // itself tells whether the client closed its end (or reset it).
    pollfd p{int(m_socket), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
#else
    return false;
#endif
}

bool Connection::refusedPlainClient(int waitMs)
{
#ifdef Q_OS_UNIX
    const int fd = int(m_socket);
    pollfd p{fd, POLLIN, 0};
    unsigned char first = 0;
    // A TLS client opens with a handshake record (0x16); nothing in time is
    // left to the handshake's own timeout.
    if (::poll(&p, 1, waitMs) <= 0 || ::recv(fd, &first, 1, MSG_PEEK) != 1 || first == 0x16)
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
    qCInfo(lcServer) << "conexão sem TLS recusada";
    return true;
#else
    return false;
#endif
}

void Connection::markBusy(bool busy)
{
    if (m_shared.admission)
        m_shared.admission->setBusy(this, busy);
}

void Connection::run()
{
    struct Release {
        Connection *c;
        ~Release() { c->release(); }
    } releaseOnExit{this};
    // The hello deadline runs from the accept: a TLS handshake counts in it.
    QElapsedTimer helloClock;
    helloClock.start();
    const auto helloLeftMs = [&] { return int(std::clamp<qint64>(m_cfg.helloTimeoutMs - helloClock.elapsed(), 1, kTlsHandshakeMs)); };
    if (m_cfg.tls && refusedPlainClient(helloLeftMs()))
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
        qCWarning(lcServer).noquote() << QStringLiteral("conexão recusada: %1").arg(socket->errorString());
        return;
    }
    m_peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    m_peerKey = login::addressKey(socket->peerAddress());
    // Replies go out as soon as they are written (the length prefix and the
    // payload are two writes): no waiting on the peer's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_cfg.tls) {
        auto *ssl = static_cast<QSslSocket *>(socket.get());
        ssl->startServerEncryption();
        if (!ssl->waitForEncrypted(helloLeftMs())) {
            qCWarning(lcServer).noquote() << QStringLiteral("falha na negociação TLS com %1: %2").arg(m_peer, ssl->errorString());
            return;
        }
    }
    // Until the hello succeeds only a hello's size is taken: a longer length
    // is refused from its prefix, before any of the frame is read or set aside.
    proto::FrameReader reader(std::min(m_cfg.maxFrame, m_cfg.maxHelloFrame));
    socket->setReadBufferSize(kReadAhead);
    bool dropped = false; // closed without a goodbye: the peer takes nothing
    // Waits until no more than limit bytes of output are unsent; false when the
    // peer went away or took nothing for the write timeout (then dropped).
    const auto drainTo = [&](qint64 limit) {
        QElapsedTimer stalled;
        stalled.start();
        for (qint64 unsent = socket->bytesToWrite(); unsent > limit;) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return false;
            if (!socket->waitForBytesWritten(kPollMs) && socket->error() != QAbstractSocket::SocketTimeoutError)
                return false;
            const qint64 now = socket->bytesToWrite();
            if (now < unsent) {
                unsent = now;
                stalled.restart();
            } else if (stalled.hasExpired(m_cfg.writeTimeoutMs)) {
                qCWarning(lcServer).noquote() << QStringLiteral("conexão de %1 encerrada: o cliente não lê as respostas (%2 bytes por enviar há %3 s)")
                            .arg(m_peer)
                            .arg(unsent)
                            .arg(m_cfg.writeTimeoutMs / 1000);
                dropped = true;
                return false;
            }
        }
        return true;
    };
    // Requests whose bytes the socket still sends (their echoed arguments),
    // each with the count of bytes written up to its end: the socket's buffer
    // refers to them, so they are kept until it has sent that far.
    struct Held {
        QByteArray payload;
        qint64 until;
    };
    std::deque<Held> held;
    qint64 written = 0; // bytes handed to the socket so far
    const auto releaseSent = [&] {
        const qint64 sent = written - socket->bytesToWrite();
        while (!held.empty() && held.front().until <= sent)
            held.pop_front();
    };
    const auto write = [&](const QByteArray &bytes) {
        socket->write(bytes);
        written += bytes.size();
    };
    // The length prefix on its own: a large reply is not copied to put it in front.
    const auto sendParts = [&](const QByteArray &payload, const QByteArray &echoed, const std::function<void()> &sentOff) {
        if (payload.isEmpty())
            return false; // a reply abandoned: the peer is gone
        if (const QByteArray packed = compressedFrame(payload, echoed); !packed.isEmpty()) {
            write(packed);
        } else {
            write(proto::frameHeader(payload.size() + echoed.size()));
            write(payload);
            if (!echoed.isEmpty())
                write(echoed);
        }
        socket->flush(); // what the peer takes now; the rest goes out while the next request is awaited
        if (sentOff)
            sentOff();
        const bool on = drainTo(m_cfg.maxOutput);
        releaseSent();
        return on;
    };
    const auto send = [&](const QByteArray &payload) { return sendParts(payload, {}, {}); };
    // The parts of a result go out as they are read; each waits while more
    // than maxOutput is unsent, so a slow client slows the read down.
    setFrameSender(send);
    struct ForgetSender {
        Connection *c;
        ~ForgetSender() { c->setFrameSender(nullptr); }
    } forgetSender{this};
    QElapsedTimer frameClock; // valid while a frame has begun and not ended
    QElapsedTimer idleClock;  // since the last byte received or reply sent
    idleClock.start();
    // A deadline passed: the hello, the frame begun, or (logged in) the time
    // without any request. What the client is told; an idle client is told
    // nothing, its next call finds the connection closed.
    const auto overdue = [&]() -> std::optional<QString> {
        if (frameClock.isValid() && frameClock.hasExpired(m_cfg.frameTimeoutMs)) {
            qCWarning(lcServer).noquote() << QStringLiteral("conexão de %1 encerrada: mensagem incompleta por mais de %2 s").arg(m_peer).arg(m_cfg.frameTimeoutMs / 1000);
            return QStringLiteral("Tempo esgotado: a mensagem não chegou inteira em %1 s.").arg(m_cfg.frameTimeoutMs / 1000);
        }
        if (!m_authenticated && helloClock.hasExpired(m_cfg.helloTimeoutMs)) {
            // Logged like the other deadlines: a line per address an intrusion filter can count.
            qCWarning(lcServer).noquote() << QStringLiteral("conexão de %1 encerrada: identificação (hello) não concluída em %2 s")
                                                 .arg(m_peer).arg(m_cfg.helloTimeoutMs / 1000);
            return QStringLiteral("Tempo esgotado: a identificação (hello) não foi concluída em %1 s.").arg(m_cfg.helloTimeoutMs / 1000);
        }
        if (m_authenticated && m_cfg.idleTimeoutMs > 0 && !frameClock.isValid() && idleClock.hasExpired(m_cfg.idleTimeoutMs)) {
            qCInfo(lcServer).noquote() << QStringLiteral("conexão ociosa do %1 encerrada após %2 s sem chamadas").arg(who()).arg(m_cfg.idleTimeoutMs / 1000);
            return QString();
        }
        return std::nullopt;
    };
    bool open = true;
    while (open && !isInterruptionRequested() && socket->state() == QAbstractSocket::ConnectedState) {
        if (const std::optional<QString> reply = overdue()) {
            if (!reply->isEmpty())
                send(errorBytes(kNoId, *reply));
            break;
        }
        releaseSent();
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(kPollMs)) {
            if (socket->error() == QAbstractSocket::SocketTimeoutError)
                continue;
            break; // the peer went away
        }
        const qint64 got = reader.readFrom(*socket);
        if (got < 0)
            break;
        if (got > 0) {
            idleClock.restart();
            markBusy(true);
        }
        QByteArray payload;
        bool ended = false; // a frame ended in this read: the next one starts its own clock
        while (open && reader.next(&payload)) {
            ended = true;
            Outgoing reply;
            try {
                open = handle(payload, &reply);
            } catch (const ServerError &e) {
                qCCritical(lcServer).noquote() << QStringLiteral("erro na conexão de %1: %2 %3").arg(m_peer, log::reasonForLog(e.message), log::detailForLog(e.detail));
                reply = {errorBytes(kNoId, e.message), {}, {}};
                open = false;
            } catch (const std::exception &e) {
                qCCritical(lcServer).noquote() << QStringLiteral("erro interno na conexão de %1: %2").arg(m_peer, log::reasonForLog(QString::fromLocal8Bit(e.what())));
                reply = {errorBytes(kNoId, QStringLiteral("Erro interno do servidor.")), {}, {}};
                open = false;
            }
            if (m_authenticated)
                reader.setMaxFrame(m_cfg.maxFrame);
            // The echoed arguments are the request's bytes, handed to the socket as they are.
            if (!reply.echoedArgs.isEmpty())
                held.push_back({payload, written + proto::kFrameHeaderSize + reply.bytes.size() + reply.echoedArgs.size()});
            // The arguments (a large delta) are freed once the reply is in the
            // socket, while the peer reads it.
            open = sendParts(reply.bytes, reply.echoedArgs, [&reply] { reply.args.clear(); }) && open;
            idleClock.restart();
        }
        if (open && reader.failed()) {
            send(errorBytes(kNoId, reader.error()));
            open = false;
        }
        if (ended || !reader.inFrame())
            frameClock.invalidate();
        if (reader.inFrame() && !frameClock.isValid())
            frameClock.start();
        markBusy(reader.inFrame());
    }
    if (dropped)
        socket->abort();
    release();
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(1000);
    }
    socket.reset();
    closeDatabase();
}

Server::Server(ServerConfig cfg, const Registry &registry, QObject *parent)
    : QTcpServer(parent), m_cfg(std::move(cfg)), m_registry(registry)
{
    if (m_cfg.maxConnections <= 0)
        m_cfg.maxConnections = defaultMaxConnections();
    m_cfg.maxConnections = withinDescriptors(m_cfg.maxConnections);
    if (m_cfg.maxLoginsAtOnce <= 0)
        m_cfg.maxLoginsAtOnce = login::defaultWorkers();
    if (m_cfg.maxDbConnections <= 0)
        m_cfg.maxDbConnections = defaultMaxDbConnections(m_cfg);
    m_gate = std::make_unique<login::Gate>(m_cfg.maxLoginsAtOnce, m_cfg.database, m_cfg.dbPassword,
                                           login::ThrottleSettings::fromBase(m_cfg.loginDelayMs));
    m_admission = std::make_unique<Admission>(Admission::forCap(m_cfg.maxConnections));
}

Server::~Server()
{
    close();
    const auto connections = findChildren<Connection *>();
    for (Connection *c : connections)
        c->requestInterruption();
    for (Connection *c : connections)
        c->wait();
    // Deleted here, while what they share (the gate, the counts) still exists.
    qDeleteAll(connections);
}

// Beyond the limit a client gets one error reply and the close, from this
// thread and without waiting on it: a full server spends no thread on it.
void Server::refuseBusy(qintptr socket, const QString &text)
{
#ifdef Q_OS_UNIX
    const int fd = int(socket);
    const QByteArray reply = proto::frameBytes(errorBytes(kNoId, text));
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

// The client's address, from the accepted socket.
static QHostAddress peerOf(qintptr socket)
{
#ifdef Q_OS_UNIX
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(int(socket), reinterpret_cast<sockaddr *>(&ss), &len) == 0)
        return QHostAddress(reinterpret_cast<const sockaddr *>(&ss));
#endif
    Q_UNUSED(socket);
    return {};
}

void Server::incomingConnection(qintptr socket)
{
    const Shared shared{*m_gate, m_dbSessions, m_cfg.maxDbConnections - m_gate->workers(), m_admission.get()};
    auto *c = new Connection(socket, m_cfg, m_registry, shared, this, nullptr);
    if (const std::optional<Admission::Refusal> refusal = m_admission->admit(c, peerOf(socket))) {
        if (refusal->full && !m_full)
            qCWarning(lcServer).noquote() << QStringLiteral("limite de %1 conexões simultâneas atingido; novas conexões são recusadas").arg(m_cfg.maxConnections);
        m_full = refusal->full;
        delete c;
        refuseBusy(socket, refusal->text);
        return;
    }
    m_full = false;
    ++m_active;
    c->countIn(&m_active);
    connect(c, &QThread::finished, c, &QObject::deleteLater);
    c->start();
}

} // namespace srv

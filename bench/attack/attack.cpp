// ctb_attack: what a client that can reach ctbserver's port can try, one
// attack per run, with the server's peak memory (VmHWM) and how a normal
// client fares meanwhile. Not a test: bench/attack/run.sh runs every attack
// against a fresh server and prints the table of docs/reliability.md.
//
//   ctb_attack --port P --password-file F --pid PID ATTACK [COUNT] [BYTES]
//     baseline           no attack: the server's own peak, alone and with one login
//     connections N      N connections opened at once and held silent
//     malformed N        N malformed frames, 32 connections at a time
//     partial N BYTES    N frames of BYTES declared, all but one byte sent, held open
//     hello BYTES        one complete hello of BYTES
//     deaf N             N GetProduto calls sent after login, no reply read
//     reopen N SECONDS   N silent connections from one address, each opened again
//                        as soon as the server closes it, for SECONDS
//     idle N             N logins of one operator held idle
//     argnulls BYTES     a call whose arguments are BYTES of nulls, from a login
//     argrows BYTES      a call whose packet argument holds rows of one null, BYTES in all
//     guess N SECONDS    wrong passwords for one login from N addresses at once, for SECONDS
//
// The attacker speaks from 127.0.0.1 (guess: from 127.0.x.y, one address
// per thread); the normal client from 127.0.0.2, another machine's address
// as far as the server can tell.

#include "protocol/frame.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Target {
    quint16 port = 0;
    QString login = QStringLiteral("admin");
    QString password;
    qint64 pid = 0;
    QString normalFrom = QStringLiteral("127.0.0.2");
};
Target g;

// A field of /proc/PID/status in kB (VmHWM, VmRSS) or a count (Threads).
qint64 procStatus(const char *field)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(g.pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}
bool serverAlive() { return ::kill(pid_t(g.pid), 0) == 0; }

QByteArray framed(const QCborMap &m) { return proto::frame(QCborValue(m)); }
QCborMap helloMap(const QString &password)
{
    return {{QStringLiteral("op"), QStringLiteral("hello")}, {QStringLiteral("v"), 1},
            {QStringLiteral("module"), QStringLiteral("Ger02900.rdmParamContabil")},
            {QStringLiteral("user"), g.login}, {QStringLiteral("password"), password}};
}
QCborMap callMap(int id, const QString &method, const QCborArray &args)
{
    return {{QStringLiteral("op"), QStringLiteral("call")}, {QStringLiteral("id"), id},
            {QStringLiteral("method"), method}, {QStringLiteral("args"), args}};
}

// A plain socket to the server, from a loopback address of its own when
// given (host byte order); -1 on failure.
int dial(bool blocking = true, quint32 from = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (from) {
        sockaddr_in b{};
        b.sin_family = AF_INET;
        b.sin_addr.s_addr = htonl(from);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&b), sizeof b) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (!blocking)
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(g.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends all of bytes unless the server closes or stops taking them for
// stallMs; answers the bytes sent.
qint64 sendAll(int fd, const char *data, qint64 size, int stallMs = 10000)
{
    qint64 sent = 0;
    while (sent < size) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, stallMs) <= 0 || (p.revents & (POLLERR | POLLHUP)))
            break;
        const ssize_t n = ::send(fd, data + sent, size_t(std::min<qint64>(size - sent, 1 << 20)), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0 && errno != EAGAIN)
            break;
        sent += std::max<ssize_t>(n, 0);
    }
    return sent;
}

// The first reply's error text, "(fechada)" when closed without one, "" when
// nothing came within waitMs.
QString readReply(int fd, int waitMs)
{
    QByteArray buf;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs) {
        proto::FrameReader r;
        r.feed(buf);
        QByteArray payload;
        if (r.next(&payload))
            return QCborValue::fromCbor(payload).toMap().value(QStringLiteral("error")).toString();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(waitMs - t.elapsed(), 1))) <= 0)
            break;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return QStringLiteral("(fechada)");
        buf.append(chunk, n);
    }
    return QString();
}

// A normal client: login and one call. Milliseconds, or -1 with why.
qint64 normalClient(QString *why)
{
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.bind(QHostAddress(g.normalFrom));
    s.connectToHost(QStringLiteral("127.0.0.1"), g.port);
    if (!s.waitForConnected(10000)) {
        *why = s.errorString();
        return -1;
    }
    proto::FrameReader reader;
    const auto ask = [&](const QCborMap &m) -> QCborMap {
        s.write(framed(m));
        QByteArray payload;
        while (!reader.next(&payload)) {
            if (!s.waitForReadyRead(30000))
                return {{QStringLiteral("error"), QStringLiteral("sem resposta: ") + s.errorString()}};
            reader.feed(s.readAll());
        }
        return QCborValue::fromCbor(payload).toMap();
    };
    for (const QCborMap &m : {helloMap(g.password), callMap(1, QStringLiteral("GetParamCtbl"), {})}) {
        const QCborMap r = ask(m);
        if (!r.value(QStringLiteral("ok")).toBool()) {
            *why = r.value(QStringLiteral("error")).toString();
            return -1;
        }
    }
    return t.elapsed();
}

// Retries the normal client until it is served or limitMs pass: how long
// until served, and the last refusal seen.
void reportNormalClient(const char *when, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    QString why;
    int tries = 0;
    while (true) {
        ++tries;
        const qint64 ms = normalClient(&why);
        if (ms >= 0) {
            std::printf("cliente normal %s: atendido em %lld ms (login + GetParamCtbl), %.1f s após o início, %d tentativa(s)\n", when,
                        static_cast<long long>(ms), double(t.elapsed()) / 1000, tries);
            return;
        }
        if (t.elapsed() > limitMs || !serverAlive())
            break;
        QThread::msleep(200);
    }
    std::printf("cliente normal %s: NÃO atendido em %d s (%d tentativas; última resposta: %s)\n", when, limitMs / 1000, tries,
                qPrintable(why));
}

// The server's peak memory so far: taken when the attack has done its work
// and before the normal client logs in (a login hashes with 64 MiB).
void reportServer(const char *attack)
{
    std::printf("%s: servidor %s; pico de memória (VmHWM) %.1f MB, agora (VmRSS) %.1f MB\n", attack,
                serverAlive() ? "no ar" : "CAIU", double(procStatus("VmHWM")) / 1024, double(procStatus("VmRSS")) / 1024);
}

void connections(int n)
{
    QElapsedTimer t;
    t.start();
    std::vector<int> fds;
    for (int i = 0; i < n; ++i)
        if (const int fd = dial(false); fd >= 0)
            fds.push_back(fd);
    // Waits for every connect to finish, then counts what the server said.
    int busy = 0, closed = 0, silent = 0;
    for (int fd : fds) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 30000);
    }
    for (int fd : fds) {
        const QString r = readReply(fd, 50);
        (r.startsWith(QStringLiteral("Servidor ocupado")) ? busy : r.isEmpty() ? silent : closed)++;
    }
    std::printf("connections %d: %zu abertas em %.1f s, %d recusadas (\"Servidor ocupado\"), %d fechadas, %d mantidas em silêncio\n", n,
                fds.size(), double(t.elapsed()) / 1000, busy, closed, silent);
    reportServer("connections");
    reportNormalClient("com as conexões abertas");
    for (int fd : fds)
        ::close(fd);
}

void malformed(int n)
{
    QByteArray deep(40, char(0x81));
    deep += char(0);
    QCborMap twice = helloMap(QStringLiteral("x"));
    QByteArray dupKey = QCborValue(twice).toCbor();
    dupKey[0] = char(0xa6); // one pair more than the map holds ...
    dupKey += QCborValue(QStringLiteral("op")).toCbor() + QCborValue(QStringLiteral("hello")).toCbor(); // ... "op" again
    QCborMap v19 = helloMap(g.password);
    v19.insert(QStringLiteral("v"), 1.9);
    const QList<QByteArray> frames{
        QByteArray::fromHex("00000000"),                                 // empty
        proto::frameBytes(QByteArray("\xff\xfe\x00", 3)),                // not CBOR
        proto::frameBytes(QCborValue(QStringLiteral("olá")).toCbor()),   // not a map
        proto::frameBytes(deep),                                         // too deep
        proto::frameBytes(dupKey),                                       // a key twice
        framed(callMap(1, QStringLiteral("GetParamCtbl"), {})),          // a call before hello
        framed(v19),                                                     // version 1.9
        proto::frameBytes(QByteArray("\xa2\x62op\x64" "call" "\x61x\x7a\xff\xff\xff\xff", 16)), // op, then a text said to be 4 GiB
    };
    std::atomic<int> next{0}, replied{0}, closedOnly{0}, none{0};
    const auto worker = [&] {
        for (int i; (i = next++) < n;) {
            const int fd = dial();
            if (fd < 0) {
                ++none;
                continue;
            }
            const QByteArray &f = frames.at(i % frames.size());
            sendAll(fd, f.constData(), f.size());
            const QString r = readReply(fd, 5000);
            (r.isEmpty() ? none : r == QStringLiteral("(fechada)") ? closedOnly : replied)++;
            ::close(fd);
        }
    };
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> pool;
    for (int w = 0; w < 32; ++w)
        pool.emplace_back(worker);
    reportNormalClient("durante o ataque");
    for (std::thread &th : pool)
        th.join();
    std::printf("malformed %d: %d com resposta de erro, %d fechadas sem resposta, %d sem resposta em 5 s; %.1f s\n", n, replied.load(),
                closedOnly.load(), none.load(), double(t.elapsed()) / 1000);
    reportServer("malformed");
    reportNormalClient("depois do ataque");
}

void partial(int n, qint64 bytes)
{
    const QByteArray filler(1 << 20, 'x');
    std::vector<int> fds(size_t(n), -1);
    std::vector<qint64> sent(size_t(n), 0);
    std::vector<std::thread> pool;
    for (int i = 0; i < n; ++i)
        pool.emplace_back([&, i] {
            const int fd = fds[size_t(i)] = dial();
            if (fd < 0)
                return;
            const QByteArray head = proto::frameHeader(bytes);
            sent[size_t(i)] = sendAll(fd, head.constData(), head.size(), 2000);
            // All but the last byte, a MiB at a time, while the server takes them.
            for (qint64 left = bytes - 1; left > 0;) {
                const qint64 part = std::min<qint64>(left, filler.size());
                const qint64 got = sendAll(fd, filler.constData(), part, 2000);
                sent[size_t(i)] += got;
                left -= got;
                if (got < part)
                    break;
            }
        });
    for (std::thread &th : pool)
        th.join();
    qint64 total = 0;
    int refused = 0;
    for (int i = 0; i < n; ++i) {
        total += sent[size_t(i)];
        if (fds[size_t(i)] >= 0 && !readReply(fds[size_t(i)], 200).isEmpty())
            ++refused;
    }
    std::printf("partial %d x %lld bytes: %.1f MB enviados (o que o servidor e os buffers do sistema tomaram), %d conexões recusadas; mantidas abertas\n", n,
                static_cast<long long>(bytes), double(total) / (1 << 20), refused);
    reportServer("partial");
    reportNormalClient("com os quadros parciais abertos");
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

void hello(qint64 bytes)
{
    const int fd = dial();
    // The password padded until the frame is the size asked.
    const QByteArray small = QCborValue(helloMap(QString())).toCbor();
    const QByteArray payload = QCborValue(helloMap(QString(qsizetype(bytes - small.size() - 8), QLatin1Char('p')))).toCbor();
    const QByteArray all = proto::frameBytes(payload);
    QElapsedTimer t;
    t.start();
    const qint64 sent = sendAll(fd, all.constData(), all.size(), 5000);
    const QString r = readReply(fd, 120000);
    std::printf("hello de %lld bytes: %.1f MB enviados, resposta em %.1f s: %s\n", static_cast<long long>(payload.size()),
                double(sent) / (1 << 20), double(t.elapsed()) / 1000, qPrintable(r.isEmpty() ? QStringLiteral("(nenhuma)") : r));
    reportServer("hello");
    reportNormalClient("depois");
    ::close(fd);
}

void deaf(int n)
{
    const qint64 threadsBefore = procStatus("Threads");
    const int fd = dial();
    const QByteArray h = framed(helloMap(g.password));
    sendAll(fd, h.constData(), h.size());
    if (!readReply(fd, 30000).isEmpty()) {
        std::printf("deaf: login recusado\n");
        return;
    }
    QByteArray calls;
    for (int i = 0; i < n; ++i)
        calls += framed(callMap(i + 1, QStringLiteral("GetProduto"), {QStringLiteral("3")}));
    QElapsedTimer t;
    t.start();
    const qint64 sent = sendAll(fd, calls.constData(), calls.size(), 3000);
    std::printf("deaf %d: %lld de %lld bytes de chamadas aceitos; nenhuma resposta lida\n", n, static_cast<long long>(sent),
                static_cast<long long>(calls.size()));
    reportNormalClient("com o cliente surdo conectado");
    // The connection's thread ends when the server drops it.
    while (t.elapsed() < 180000 && procStatus("Threads") > threadsBefore)
        QThread::msleep(250);
    if (procStatus("Threads") > threadsBefore)
        std::printf("deaf: conexão ainda aberta após 180 s\n");
    else
        std::printf("deaf: conexão encerrada pelo servidor após %.1f s\n", double(t.elapsed()) / 1000);
    reportServer("deaf");
    ::close(fd);
}

// A hello on fd; the reply's error ("" when ok).
QString logIn(int fd, const QString &password, int waitMs = 60000)
{
    const QByteArray h = framed(helloMap(password));
    if (sendAll(fd, h.constData(), h.size()) != h.size())
        return QStringLiteral("(não enviado)");
    return readReply(fd, waitMs);
}

// The normal client's tries every 200 ms for seconds, from its own address:
// how many were served, and whether the first was.
void normalClientTries(const char *when, int seconds)
{
    QElapsedTimer t;
    t.start();
    int tries = 0, served = 0;
    bool first = false;
    QString why;
    while (t.elapsed() < seconds * 1000) {
        ++tries;
        const bool ok = normalClient(&why) >= 0;
        served += ok;
        if (tries == 1)
            first = ok;
        QThread::msleep(200);
    }
    std::printf("cliente normal %s: %d de %d tentativas atendidas em %d s; a primeira %s%s\n", when, served, tries, seconds,
                first ? "atendida" : "recusada", served < tries ? qPrintable(QStringLiteral(" (última recusa: %1)").arg(why)) : "");
}

// Silent connections from one address, each opened again as soon as the server
// closes it (at the hello deadline, or to make room), for seconds.
void reopen(int n, int seconds)
{
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0}, refused{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < 8; ++w)
        pool.emplace_back([&, w] {
            std::vector<int> fds;
            for (int i = w; i < n; i += 8)
                fds.push_back(-1);
            while (!stop) {
                for (int &fd : fds) {
                    if (fd >= 0) {
                        pollfd p{fd, POLLIN, 0};
                        if (::poll(&p, 1, 0) == 0)
                            continue;
                        char sink[4096];
                        if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0)
                            ++refused;
                        ::close(fd);
                    }
                    fd = dial();
                    ++opened;
                }
                QThread::msleep(100);
            }
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
        });
    QThread::msleep(1000);
    normalClientTries("com as conexões reabertas", seconds);
    stop = true;
    for (std::thread &th : pool)
        th.join();
    std::printf("reopen %d: %d conexões abertas em %d s, %d com resposta (recusadas)\n", n, opened.load(), seconds + 1, refused.load());
    reportServer("reopen");
}

// One operator's logins held idle.
void idle(int n)
{
    std::vector<int> fds(size_t(n), -1);
    std::atomic<int> next{0}, in{0}, out{0};
    std::vector<std::thread> pool;
    for (int w = 0; w < 8; ++w)
        pool.emplace_back([&] {
            for (int i; (i = next++) < n;) {
                const int fd = fds[size_t(i)] = dial();
                (fd >= 0 && logIn(fd, g.password).isEmpty() ? in : out)++;
            }
        });
    for (std::thread &th : pool)
        th.join();
    std::printf("idle %d: %d logins aceitos, %d recusados\n", n, in.load(), out.load());
    reportServer("idle");
    normalClientTries("com as conexões ociosas", 20);
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

// One call from a login whose arguments take bytes on the wire.
void largeArguments(const QByteArray &args, const char *what)
{
    const int fd = dial();
    if (!logIn(fd, g.password).isEmpty()) {
        std::printf("%s: login recusado\n", what);
        return;
    }
    QByteArray call = QByteArray::fromHex("a4") + QCborValue(QStringLiteral("op")).toCbor() + QCborValue(QStringLiteral("call")).toCbor()
                      + QCborValue(QStringLiteral("id")).toCbor() + QCborValue(1).toCbor() + QCborValue(QStringLiteral("method")).toCbor()
                      + QCborValue(QStringLiteral("GetHistorico")).toCbor() + QCborValue(QStringLiteral("args")).toCbor() + args;
    const QByteArray all = proto::frameBytes(call);
    QElapsedTimer t;
    t.start();
    sendAll(fd, all.constData(), all.size(), 30000);
    const QString r = readReply(fd, 120000);
    std::printf("%s: quadro de %.1f MB, resposta em %.1f s: %s\n", what, double(all.size()) / (1 << 20), double(t.elapsed()) / 1000,
                qPrintable(r.isEmpty() ? QStringLiteral("(nenhuma, ou sucesso)") : r));
    reportServer(what);
    ::close(fd);
}

QByteArray arrayHead(quint32 n)
{
    QByteArray h(5, '\0');
    h[0] = char(0x9a);
    h[1] = char(n >> 24);
    h[2] = char(n >> 16);
    h[3] = char(n >> 8);
    h[4] = char(n);
    return h;
}

void argNulls(qint64 bytes)
{
    largeArguments(arrayHead(quint32(bytes)) + QByteArray(bytes, char(0xf6)), "argnulls");
}

void argRows(qint64 bytes)
{
    // GetHistorico(text, packet): a text, then a packet of one field whose rows are [null].
    const quint32 rows = quint32(bytes / 2);
    QByteArray packet = QByteArray::fromHex("a2") + QCborValue(QStringLiteral("fields")).toCbor()
                        + QCborValue(QCborArray{QCborMap{{QStringLiteral("name"), QStringLiteral("A")}, {QStringLiteral("type"), QStringLiteral("string")}}}).toCbor()
                        + QCborValue(QStringLiteral("rows")).toCbor() + arrayHead(rows);
    QByteArray cells;
    cells.reserve(qsizetype(rows) * 2);
    for (quint32 i = 0; i < rows; ++i)
        cells.append("\x81\xf6", 2);
    largeArguments(QByteArray::fromHex("82") + QCborValue(QStringLiteral("cdsFornecedor")).toCbor() + packet + cells, "argrows");
}

// Wrong passwords for one login from addresses 127.0.x.y, one thread each,
// for seconds: how many the server checked (told the password is wrong) and
// how many it refused unchecked.
void guess(int addresses, int seconds)
{
    // The operator logged in from its desk earlier that day.
    reportNormalClient("antes");
    std::atomic<bool> stop{false};
    std::atomic<int> checked{0}, unchecked{0}, other{0};
    std::vector<std::thread> pool;
    for (int a = 0; a < addresses; ++a)
        pool.emplace_back([&, a] {
            const quint32 from = (127u << 24) | (quint32(1 + a / 250) << 8) | quint32(1 + a % 250);
            while (!stop) {
                const int fd = dial(true, from);
                if (fd < 0) {
                    QThread::msleep(50);
                    continue;
                }
                const QString r = logIn(fd, QStringLiteral("errada"), seconds * 1000);
                ::close(fd);
                if (stop)
                    break;
                (r.startsWith(QStringLiteral("Operador ou senha")) ? checked : r.startsWith(QStringLiteral("Muitas tentativas")) ? unchecked : other)++;
                QThread::msleep(100);
            }
        });
    QThread::msleep(qint64(seconds) * 1000 / 2);
    reportNormalClient("durante o ataque");
    QThread::msleep(qint64(seconds) * 1000 / 2);
    stop = true;
    for (std::thread &th : pool)
        th.join();
    std::printf("guess %d endereços, %d s: %d senhas verificadas (%.2f/s), %d recusadas sem verificar, %d outras respostas\n", addresses,
                seconds, checked.load(), double(checked.load()) / seconds, unchecked.load(), other.load());
    reportServer("guess");
    reportNormalClient("depois");
}

// No attack: the idle server's peak, then with one login (its hash takes 64 MiB).
void baseline()
{
    reportServer("baseline");
    reportNormalClient("sozinho");
    reportServer("baseline com um login");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const auto option = [&args](const QString &name) {
        const qsizetype at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return QString();
        const QString v = args.at(at + 1);
        args.remove(at, 2);
        return v;
    };
    g.port = quint16(option(QStringLiteral("--port")).toUInt());
    g.pid = option(QStringLiteral("--pid")).toLongLong();
    QFile pw(option(QStringLiteral("--password-file")));
    if (pw.open(QIODevice::ReadOnly))
        g.password = QString::fromUtf8(pw.readLine()).trimmed();
    if (!g.port || !g.pid || g.password.isEmpty() || args.isEmpty()) {
        std::fprintf(stderr, "uso: ctb_attack --port P --password-file ARQ --pid PID ATAQUE [N] [BYTES]\n");
        return 2;
    }
    const QString attack = args.at(0);
    const qint64 a = args.value(1).toLongLong(), b = args.value(2).toLongLong();
    if (attack == QLatin1String("baseline"))
        baseline();
    else if (attack == QLatin1String("connections"))
        connections(int(a));
    else if (attack == QLatin1String("malformed"))
        malformed(int(a));
    else if (attack == QLatin1String("partial"))
        partial(int(a), b);
    else if (attack == QLatin1String("hello"))
        hello(a);
    else if (attack == QLatin1String("deaf"))
        deaf(int(a));
    else if (attack == QLatin1String("reopen"))
        reopen(int(a), int(b));
    else if (attack == QLatin1String("idle"))
        idle(int(a));
    else if (attack == QLatin1String("argnulls"))
        argNulls(a);
    else if (attack == QLatin1String("argrows"))
        argRows(a);
    else if (attack == QLatin1String("guess"))
        guess(int(a), int(b));
    else {
        std::fprintf(stderr, "ataque desconhecido: %s\n", qPrintable(attack));
        return 2;
    }
    std::fflush(stdout);
    return serverAlive() ? 0 : 1;
}

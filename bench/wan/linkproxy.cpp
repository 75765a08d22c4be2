#include "linkproxy.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

using Clock = std::chrono::steady_clock;

// What the bucket holds when full, and the most read at once: a burst of a
// few packets, as a router's queue lets through.
constexpr qsizetype kBucketBytes = 16 * 1024;
constexpr int kPollMs = 50; // how often an idle pump looks at the stop flag

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void noDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool sendAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

} // namespace

LinkProxy::LinkProxy(quint16 serverPort, const LinkSettings &link) : m_link(link), m_serverPort(serverPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        std::fprintf(stderr, "bench_wan: o emulador de enlace não abriu a porta local\n");
        std::exit(1);
    }
    m_port = ntohs(a.sin_port);
    m_threads.emplace_back([this] { accept(); });
}

LinkProxy::~LinkProxy()
{
    m_stop = true;
    for (std::thread &t : m_threads)
        t.join();
    for (int fd : m_sockets)
        ::close(fd);
    ::close(m_listener);
}

void LinkProxy::accept()
{
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            continue;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in a = loopback(m_serverPort);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            continue;
        }
        noDelay(client);
        noDelay(server);
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(client);
        m_sockets.push_back(server);
        m_threads.emplace_back([this, client, server] { pump(client, server); });
        m_threads.emplace_back([this, client, server] { pump(server, client); });
    }
}

// One direction: every byte read leaves the bucket at the link's rate (a
// burst of up to kBucketBytes at once) and arrives half a round trip later,
// in order. The end of the input is passed on once what came before it is.
void LinkProxy::pump(int from, int to)
{
    struct Chunk {
        QByteArray bytes;
        Clock::time_point at; // when it arrives at the other end
    };
    std::deque<Chunk> inFlight;
    const auto oneWay = std::chrono::microseconds(qint64(m_link.rttMs) * 500);
    const double rate = m_link.bytesPerSecond();
    const auto bucketTime = std::chrono::nanoseconds(qint64(kBucketBytes / rate * 1e9));
    Clock::time_point linkFree = Clock::now(); // when the bytes queued so far have left
    bool ended = false;
    QByteArray buf(kBucketBytes, Qt::Uninitialized);
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        while (!inFlight.empty() && inFlight.front().at <= now) {
            if (!sendAll(to, inFlight.front().bytes.constData(), size_t(inFlight.front().bytes.size())))
                return;
            inFlight.pop_front();
        }
        if (ended && inFlight.empty()) {
            ::shutdown(to, SHUT_WR);
            return;
        }
        int waitMs = kPollMs;
        if (!inFlight.empty())
            waitMs = int(std::clamp<qint64>(
                std::chrono::duration_cast<std::chrono::milliseconds>(inFlight.front().at - now).count(), 0, kPollMs));
        if (ended) {
            if (waitMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            continue;
        }
        pollfd p{from, POLLIN, 0};
        // Below a millisecond the next delivery is waited for by polling with 0.
        if (::poll(&p, 1, waitMs) <= 0)
            continue;
        const ssize_t n = ::recv(from, buf.data(), size_t(buf.size()), 0);
        if (n <= 0) {
            ended = true;
            continue;
        }
        const Clock::time_point t = Clock::now();
        // The bucket refills while the link is idle, up to its depth.
        linkFree = std::max(linkFree, t - bucketTime)
                   + std::chrono::nanoseconds(qint64(double(n) / rate * 1e9));
        inFlight.push_back({QByteArray(buf.constData(), n), std::max(linkFree, t) + oneWay});
    }
}

#pragma once
// An emulated wide-area link between a client and ctbserver, both on the
// loopback: a TCP proxy that delays every byte by a fixed time in each
// direction and lets bytes through at a bandwidth (a token bucket), so that a
// branch office's link can be measured on one machine. Only loopback
// addresses: it listens on 127.0.0.1 and connects to 127.0.0.1.

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct LinkSettings {
    const char *name;  // as the figures print it
    int rttMs;         // round trip: half of it each way
    double mbitPerSecond;
    double bytesPerSecond() const { return mbitPerSecond * 1e6 / 8; }
};

class LinkProxy {
public:
    LinkProxy(quint16 serverPort, const LinkSettings &link);
    ~LinkProxy(); // stops every connection and waits for its threads
    LinkProxy(const LinkProxy &) = delete;
    LinkProxy &operator=(const LinkProxy &) = delete;
    quint16 port() const { return m_port; } // where clients connect
    const LinkSettings &link() const { return m_link; }

private:
    void accept();
    void pump(int from, int to);

    LinkSettings m_link;
    quint16 m_serverPort;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_threads; // the acceptor's, then two per connection
    std::vector<int> m_sockets;
};

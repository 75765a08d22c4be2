#pragma once
// Who may hold the server's connection slots: before login an address holds
// at most a share of them (its /24, or /48 for IPv6, too once the server is
// nearly full), after login an operator holds at most a bound, and when every
// slot is taken the connection idle the longest is asked to close (its client
// connects again at its next call) before anyone is refused. The listening
// thread admits; each connection's thread reports its login, whether it is
// working on a request, and its end.

#include <QHostAddress>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>
#include <unordered_map>

class QThread;

namespace srv {

class Admission {
public:
    struct Limits {
        int connections = 1; // the cap (--max-connections)
        int perAddress = 1;  // before login
        int perOperator = 1; // after login
    };
    // The shares of a cap: a quarter of it per address before login, half of
    // it per operator after (at least one each).
    static Limits forCap(int connections);

    explicit Admission(Limits limits) : m_limits(limits) {}
    const Limits &limits() const { return m_limits; }

    // A new connection from peer, on the listening thread: nullopt when it
    // is admitted (and registered under c), else the refusal.
    struct Refusal {
        QString text;
        bool full = false; // every slot taken and none idle to close (else: the address's share)
    };
    std::optional<Refusal> admit(const QThread *c, const QHostAddress &peer);
    // c's password was good: the operator's slots are counted. nullopt when
    // it may stay (its own connection idle the longest closed if the
    // operator held its bound), else the refusal's text.
    std::optional<QString> loggedIn(const QThread *c, const QString &login);
    // c is reading or answering a request (true), or waiting for one (false):
    // only a waiting connection is ever closed to make room.
    void setBusy(const QThread *c, bool busy);
    void leave(const QThread *c);

    // The key of a peer before login (an IPv4 address, an IPv6 /64) and of
    // its network (IPv4 /24, IPv6 /48).
    static QString addressOf(const QHostAddress &peer);
    static QString networkOf(const QHostAddress &peer);

private:
    struct Entry {
        QString address;
        QString network;
        QString login;        // once logged in
        bool loggedIn = false;
        bool busy = false;
        bool closing = false; // asked to close to make room
        qint64 idleSince = 0;
        quint64 idleOrder = 0; // when it last began to wait, in the order of the server's events
    };
    // The connection waiting longest that match accepts; asks it to close.
    template <typename Match> bool closeIdlest(Match match, const char *why);
    qint64 now() const;

    const Limits m_limits;
    std::mutex m_mutex;
    std::unordered_map<const QThread *, Entry> m_entries;
    int m_closing = 0; // asked to close, not gone yet
    quint64 m_events = 0;
    QSet<QString> m_atShare; // addresses refused since their last admitted connection
};

} // namespace srv

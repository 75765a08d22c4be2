#include "admission.h"

#include "database.h"
#include "log.h"

#include <QThread>

#include <algorithm>
#include <chrono>

namespace srv {

namespace {

// Connections asked to close and not gone yet that a new one may be admitted
// beside: each frees its descriptors within a poll of its thread, and the
// descriptor budget keeps room for a few (defaultMaxConnections).
constexpr int kMostClosing = 4;

QString ipv6Prefix(const QHostAddress &peer, int bytes, int bits)
{
    Q_IPV6ADDR a = peer.toIPv6Address();
    std::fill(std::begin(a.c) + bytes, std::end(a.c), quint8(0));
    return QHostAddress(a).toString() + QStringLiteral("/%1").arg(bits);
}

} // namespace

Admission::Limits Admission::forCap(int connections)
{
    return {connections, std::max(1, connections / 4), std::max(1, connections / 2)};
}

QString Admission::addressOf(const QHostAddress &peer)
{
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4).toString();
    return peer.protocol() == QAbstractSocket::IPv6Protocol ? ipv6Prefix(peer, 8, 64) : peer.toString();
}

QString Admission::networkOf(const QHostAddress &peer)
{
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip4 & 0xffffff00u).toString() + QStringLiteral("/24");
    return peer.protocol() == QAbstractSocket::IPv6Protocol ? ipv6Prefix(peer, 6, 48) : peer.toString();
}

qint64 Admission::now() const
{
    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

template <typename Match> bool Admission::closeIdlest(Match match, const char *why)
{
    if (m_closing >= kMostClosing)
        return false;
    auto victim = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        const Entry &e = it->second;
        if (e.busy || e.closing || !match(e))
            continue;
        if (victim == m_entries.end() || e.idleOrder < victim->second.idleOrder)
            victim = it;
    }
    if (victim == m_entries.end())
        return false;
    Entry &e = victim->second;
    e.closing = true;
    ++m_closing;
    const_cast<QThread *>(victim->first)->requestInterruption();
    qCInfo(lcServer).noquote() << QStringLiteral("conexão ociosa há %1 s %2 de %3 encerrada: %4")
                                      .arg((now() - e.idleSince) / 1000)
                                      .arg(e.loggedIn ? QStringLiteral("do operador \"%1\"").arg(loggedText(e.login)) : QStringLiteral("sem identificação"),
                                           e.address, QString::fromUtf8(why));
    return true;
}

std::optional<Admission::Refusal> Admission::admit(const QThread *c, const QHostAddress &peer)
{
    const QString address = addressOf(peer);
    const QString network = networkOf(peer);
    std::lock_guard lock(m_mutex);
    int live = 0, fromAddress = 0, fromNetwork = 0;
    for (const auto &[thread, e] : m_entries) {
        if (e.closing)
            continue;
        ++live;
        if (!e.loggedIn) {
            fromAddress += e.address == address;
            fromNetwork += e.network == network;
        }
    }
    // Nearly full: the network shares the address's bound, so that one
    // machine cannot take the rest with its neighbours' addresses.
    const bool nearlyFull = live * 4 >= m_limits.connections * 3;
    if (fromAddress >= m_limits.perAddress || (nearlyFull && fromNetwork >= m_limits.perAddress)) {
        // Logged once each time an address reaches its share, not per refusal:
        // a flood must not flood the log too.
        if (!m_atShare.contains(address)) {
            if (m_atShare.size() >= 4096)
                m_atShare.clear(); // many addresses: a line again for some, memory bounded
            m_atShare.insert(address);
            qCWarning(lcServer).noquote() << QStringLiteral("conexões de %1 recusadas: %2 sem identificação deste %3 (limite %4)")
                                                 .arg(address).arg(fromAddress >= m_limits.perAddress ? fromAddress : fromNetwork)
                                                 .arg(fromAddress >= m_limits.perAddress ? QStringLiteral("endereço") : QStringLiteral("rede %1").arg(network))
                                                 .arg(m_limits.perAddress);
        }
        return Refusal{QStringLiteral("Servidor ocupado: conexões demais a partir deste endereço. Tente novamente mais tarde.")};
    }
    m_atShare.remove(address);
    // Full: a connection still without a login makes room first (it holds
    // nobody's work), then a logged-in one idle the longest.
    if (live >= m_limits.connections && !closeIdlest([](const Entry &e) { return !e.loggedIn; }, "limite de conexões atingido")
        && !closeIdlest([](const Entry &) { return true; }, "limite de conexões atingido"))
        return Refusal{QStringLiteral("Servidor ocupado: o limite de conexões simultâneas foi atingido. Tente novamente mais tarde."), true};
    m_entries[c] = Entry{address, network, {}, false, false, false, now(), ++m_events};
    return std::nullopt;
}

std::optional<QString> Admission::loggedIn(const QThread *c, const QString &login)
{
    std::lock_guard lock(m_mutex);
    const auto self = m_entries.find(c);
    if (self == m_entries.end())
        return std::nullopt; // not counted (a connection driven without a listener)
    int held = 0;
    for (const auto &[thread, e] : m_entries)
        held += e.loggedIn && !e.closing && e.login == login;
    if (held >= m_limits.perOperator
        && !closeIdlest([&](const Entry &e) { return e.loggedIn && e.login == login; }, "limite de conexões do operador atingido"))
        return QStringLiteral("Servidor ocupado: o operador já tem %1 conexões abertas neste servidor. Feche alguma e tente novamente.")
            .arg(held);
    self->second.loggedIn = true;
    self->second.login = login;
    return std::nullopt;
}

void Admission::setBusy(const QThread *c, bool busy)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(c);
    if (it == m_entries.end() || it->second.busy == busy)
        return;
    it->second.busy = busy;
    if (!busy) {
        it->second.idleSince = now();
        it->second.idleOrder = ++m_events;
    }
}

void Admission::leave(const QThread *c)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(c);
    if (it == m_entries.end())
        return;
    if (it->second.closing)
        --m_closing;
    m_entries.erase(it);
}

} // namespace srv

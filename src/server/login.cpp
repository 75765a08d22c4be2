#include "login.h"

#include "auth.h"
#include "log.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace srv::login {

ThrottleSettings ThrottleSettings::fromBase(qint64 baseMs)
{
    // With 250 this gives a cap of 4000 and a queue of 16000. forgetMs and maxTracked keep their
    // defaults. With 0 every delay is 0, so nobody waits.
    ThrottleSettings s;
    s.baseMs = baseMs;
    s.capMs = baseMs * 16;
    s.queueMs = s.capMs * 4;
    return s;
}

Throttle::Throttle(ThrottleSettings settings, Clock clock) : m_s(settings), m_clock(std::move(clock))
{
    // The steady clock ignores changes to the system's time, so setting the clock neither shortens
    // nor stretches a delay.
    if (!m_clock)
        m_clock = [] {
            return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
        };
}

qint64 Throttle::delayFor(int failures) const
{
    if (failures <= 0 || m_s.baseMs <= 0)
        return 0;
    // With a base of 250 and a cap of 4000, failures 1 to 5 give 250, 500, 1000, 2000 and 4000,
    // and further ones stay at 4000. The shift is held to 30 because the count can reach 64, and a
    // shift that wide is undefined for a qint64.
    const int doublings = std::min(failures - 1, 30);
    return std::min(m_s.capMs, m_s.baseMs << doublings);
}

QString Throttle::loginKey(const QString &login)
{
    // Logins have at most 30 characters: a cut never joins two real ones.
    return login.left(64);
}

void Throttle::forget(Entry &e, qint64 now) const
{
    if (e.failures == 0 || m_s.forgetMs <= 0) {
        e.stamp = std::max(e.stamp, now);
        return;
    }
    // Only whole periods count, and the stamp moves by just those, so the rest carries over. With
    // forgetMs 60000, 5 failures stamped at 0 and seen at 150000 become 3 failures stamped at
    // 120000.
    const qint64 periods = (now - e.stamp) / m_s.forgetMs;
    if (periods >= e.failures) {
        e.failures = 0;
        e.stamp = now;
    } else if (periods > 0) {
        e.failures -= int(periods);
        e.stamp += periods * m_s.forgetMs;
    }
}

Throttle::Entry *Throttle::find(Map &map, const QString &key, qint64 now)
{
    const auto it = map.find(key);
    if (it == map.end())
        return nullptr;
    // Entries age only when looked at; no timer does it. Callers therefore get a count that is
    // already up to date.
    forget(*it, now);
    return &*it;
}

void Throttle::prune(Map &map, qint64 now)
{
    for (auto it = map.begin(); it != map.end();) {
        forget(*it, now);
        // An entry whose failures are all forgotten must still stay while its notBefore lies
        // ahead, or the turns already booked would be lost.
        it = it->failures == 0 && it->notBefore <= now ? map.erase(it) : std::next(it);
    }
    // Still full (an attacker trying many logins or addresses): the entry
    // longest without a failure goes, so memory stays bounded.
    while (map.size() >= m_s.maxTracked) {
        auto oldest = std::min_element(map.begin(), map.end(),
                                       [](const Entry &a, const Entry &b) { return a.stamp < b.stamp; });
        map.erase(oldest);
    }
}

Throttle::Entry &Throttle::touch(Map &map, const QString &key, qint64 now)
{
    if (Entry *e = find(map, key, now))
        return *e;
    // Pruning comes before the insertion: it may erase entries, and it leaves at least one place
    // free for the new one.
    if (map.size() >= m_s.maxTracked)
        prune(map, now);
    Entry &e = map[key];
    e.stamp = now;
    return e;
}

Throttle::Admission Throttle::admit(const QString &login, const QString &address)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    qint64 start = now;
    Entry *a = find(m_addresses, address, now);
    if (a)
        start = std::max(start, a->notBefore);
    // Five failures give a delay of 4000. Attempts arriving together right after the fifth wait
    // 4000, 8000, 12000 and 16000; the next would wait 20000, more than the queue's 16000, and is
    // refused.
    if (start - now > m_s.queueMs)
        return {true, 0};
    // The next attempt from this address comes one delay after this one:
    // attempts in parallel are checked one by one.
    if (a && a->failures > 0)
        a->notBefore = start + delayFor(a->failures);
    // The login's delay is only waited for, never queued: however many
    // attempts others make, its operator waits at most capMs.
    if (const Entry *o = find(m_logins, loginKey(login), now))
        start = std::max(start, o->notBefore);
    return {false, start - now};
}

qint64 Throttle::loginWaitMs(const QString &login)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    const Entry *o = find(m_logins, loginKey(login), now);
    return o ? std::max<qint64>(0, o->notBefore - now) : 0;
}

bool Throttle::trusted(const QString &login, const QString &address)
{
    QMutexLocker lock(&m_mutex);
    return m_trusted.contains(loginKey(login) + QLatin1Char('\n') + address);
}

bool Throttle::addressClean(const QString &address)
{
    QMutexLocker lock(&m_mutex);
    const Entry *a = find(m_addresses, address, m_clock());
    return !a || a->failures == 0;
}

qint64 Throttle::failed(const QString &login, const QString &address)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    qint64 delay = 0;
    for (Entry *e : {&touch(m_addresses, address, now), &touch(m_logins, loginKey(login), now)}) {
        // The ceiling of 64 also bounds how long forgetting takes: at most 64 periods without a
        // new failure.
        e->failures = std::min(e->failures + 1, 64);
        e->stamp = now; // forgetting starts over with every failure
        const qint64 d = delayFor(e->failures);
        // The maximum keeps a later time that admit() has already booked for parallel attempts; a
        // plain assignment could pull it back.
        e->notBefore = std::max(e->notBefore, now + d);
        delay = std::max(delay, d);
    }
    return delay;
}

void Throttle::succeeded(const QString &login, const QString &address)
{
    QMutexLocker lock(&m_mutex);
    m_addresses.remove(address);
    m_logins.remove(loginKey(login));
    if (m_trusted.size() >= m_s.maxTracked)
        m_trusted.clear();
    m_trusted.insert(loginKey(login) + QLatin1Char('\n') + address);
}

QString addressKey(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    // toIPv4Address() also succeeds for an IPv4-mapped IPv6 address, so a client gets the same key
    // whether the socket reports it as IPv4 or as mapped.
    if (v4 || address.protocol() != QAbstractSocket::IPv6Protocol)
        return v4 ? QHostAddress(ip4).toString() : address.toString();
    Q_IPV6ADDR prefix = address.toIPv6Address();
    std::fill(std::begin(prefix.c) + 8, std::end(prefix.c), quint8(0));
    return QHostAddress(prefix).toString() + QStringLiteral("/64");
}

// Lives on the stack of the thread in check(), and the queue holds only a pointer to it. It stays
// valid because check() does not return before done is set.
struct Workers::Job {
    QString login;
    QByteArray password;
    // This default is the answer of a job no worker took: the destructor only has to set done.
    Result result = Result::Unavailable;
    bool done = false;
};

namespace {

// Qt's connection names are shared by the whole process, so the counter spans all Workers objects.
std::atomic<quint64> g_workerConnections{0};

// One check on the worker's own connection; a connection that failed is
// opened again once (PostgreSQL restarted under the server, say).
Workers::Result checkOnce(const QString &name, const DbUrl &database, const QString &dbPassword, const QString &login,
                          const QByteArray &password)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (!QSqlDatabase::contains(name))
                openConnection(database, dbPassword, name, IfMissing::Refuse);
            QSqlDatabase db = QSqlDatabase::database(name, false);
            return auth::authenticate(db, login, password) ? Workers::Result::Accepted : Workers::Result::Refused;
        } catch (const ServerError &e) {
            qCWarning(lcServer).noquote() << e.message << log::detailForLog(e.detail);
            closeConnection(name);
        } catch (const std::exception &e) {
            // Nothing may leave a worker's thread: it would end the process.
            qCCritical(lcServer).noquote() << QStringLiteral("erro interno ao verificar uma senha: %1").arg(QString::fromLocal8Bit(e.what()));
            break;
        }
    }
    return Workers::Result::Unavailable;
}

} // namespace

Workers::Workers(int count, DbUrl database, QString dbPassword)
    : m_database(std::move(database)), m_dbPassword(std::move(dbPassword))
{
    // At least one thread is started, whatever the count, since check() would otherwise wait
    // forever.
    for (int i = 0; i < std::max(count, 1); ++i) {
        m_threads.emplace_back(QThread::create([this] { work(); }));
        m_threads.back()->start();
    }
}

Workers::~Workers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (Job *j : m_queue)
            j->done = true; // Unavailable
        m_queue.clear();
    }
    m_wake.notify_all();
    for (auto &t : m_threads)
        t->wait();
}

Workers::Result Workers::check(const QString &login, const QByteArray &password)
{
    Job job{login, password};
    std::unique_lock lock(m_mutex);
    if (m_stop)
        return Result::Unavailable;
    m_queue.push_back(&job);
    // Callers and workers wait on the same variable. Waking just one thread could pick another
    // caller, whose condition is still false, and leave the job lying.
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return job.done; });
    return job.result;
}

void Workers::work()
{
    const QString name = QStringLiteral("ctb-login-%1").arg(++g_workerConnections);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            break;
        Job *job = m_queue.front();
        m_queue.pop_front();
        // The lock is released during the check, so other workers can take jobs and callers can
        // queue meanwhile.
        lock.unlock();
        const Result r = checkOnce(name, m_database, m_dbPassword, job->login, job->password);
        lock.lock();
        job->result = r;
        job->done = true;
        m_wake.notify_all();
    }
    lock.unlock();
    // A Qt database connection belongs to the thread that made it, so the worker closes its own
    // before ending.
    if (QSqlDatabase::contains(name))
        closeConnection(name);
}

int defaultWorkers()
{
    // One core gives 2 workers, six give 3 and sixteen give 4.
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

Gate::Gate(int workers, const DbUrl &database, const QString &dbPassword, ThrottleSettings throttle)
    : m_throttle(throttle), m_workers(workers, database, dbPassword)
{
}

Gate::Turn Gate::takeTurn(const QString &login, Rank rank, const std::function<bool()> &interrupted)
{
    const QString key = login.left(64);
    std::unique_lock lock(m_turnsMutex);
    {
        LoginTurn &t = m_turns[key];
        // Only addresses with failures are turned away (each connection
        // waiting is one of the server's slots, so the ranks above stay
        // bounded anyway); a delay of 0 turns the throttle off.
        if (rank == Others && t.waiting[rank] >= kMostWaiting && m_throttle.settings().baseMs > 0) {
            if (!t.busy && !t.anyWaiting())
                m_turns.remove(key);
            return Turn::Refused;
        }
        ++t.waiting[rank];
    }
    for (;;) {
        if (interrupted && interrupted()) {
            --m_turns[key].waiting[rank];
            m_turnFreed.notify_all();
            return Turn::Interrupted;
        }
        if (!m_turns[key].busy && !m_turns[key].aheadOf(rank)) {
            // The login's delay since its last failure, asked without the turns' lock.
            lock.unlock();
            const qint64 wait = m_throttle.loginWaitMs(login);
            lock.lock();
            LoginTurn &t = m_turns[key];
            if (wait == 0 && !t.busy && !t.aheadOf(rank)) {
                --t.waiting[rank];
                t.busy = true;
                return Turn::Taken;
            }
            m_turnFreed.wait_for(lock, std::chrono::milliseconds(std::clamp<qint64>(wait, 1, 100)));
            continue;
        }
        m_turnFreed.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void Gate::endTurn(const QString &login)
{
    const QString key = login.left(64);
    {
        std::lock_guard lock(m_turnsMutex);
        LoginTurn &t = m_turns[key];
        t.busy = false;
        if (!t.anyWaiting())
            m_turns.remove(key);
    }
    m_turnFreed.notify_all();
}

Outcome Gate::login(const QString &login, const QString &address, const QByteArray &password,
                    const std::function<bool()> &interrupted)
{
    const Throttle::Admission admission = m_throttle.admit(login, address);
    if (admission.refused)
        return {Outcome::Throttled};
    // Waited out here, before a worker is asked: a delayed attempt holds no
    // worker and none of its memory.
    const QDeadlineTimer until(admission.waitMs);
    for (qint64 left = until.remainingTime(); left > 0; left = until.remainingTime()) {
        if (interrupted && interrupted())
            return {Outcome::Interrupted, admission.waitMs};
        QThread::msleep(ulong(std::min<qint64>(left, 100)));
    }
    const Rank rank = m_throttle.trusted(login, address) ? Trusted : m_throttle.addressClean(address) ? Clean : Others;
    switch (takeTurn(login, rank, interrupted)) {
    case Turn::Taken:
        break;
    case Turn::Refused:
        return {Outcome::Throttled, admission.waitMs};
    case Turn::Interrupted:
        return {Outcome::Interrupted, admission.waitMs};
    }
    struct EndTurn {
        Gate *g;
        const QString &login;
        ~EndTurn() { g->endTurn(login); }
    } endTurn{this, login};
    switch (m_workers.check(login, password)) {
    case Workers::Result::Accepted:
        m_throttle.succeeded(login, address);
        return {Outcome::Accepted, admission.waitMs};
    case Workers::Result::Refused:
        return {Outcome::Refused, admission.waitMs, m_throttle.failed(login, address)};
    case Workers::Result::Unavailable:
        break;
    }
    return {Outcome::Unavailable, admission.waitMs};
}

} // namespace srv::login

#pragma once
// The login path of ctbserver: failed logins slow down per operator and per
// address (Throttle), and passwords are checked by a few workers of their own
// (Workers), so that no more than a handful of argon2id runs (64 MiB each)
// happen at once and a client's database connection is opened only once its
// password is known good. Gate puts the two together for a connection.

#include "database.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QHostAddress;
class QThread;

namespace srv::login {

// How failed logins slow further attempts down. Every failure counts against
// the client's address and against the login it tried; the next attempt on
// either waits delayFor(failures). A failure is forgotten for every forgetMs
// without a new one, and a successful login clears both counts.
struct ThrottleSettings {
    qint64 baseMs = 250;     // the delay after one failure, doubled for each further one
    qint64 capMs = 4000;     // ... up to this
    qint64 forgetMs = 60000; // one failure forgotten per this long without another
    // Attempts from one address are spaced by its delay, one after the other,
    // so parallel connections gain nothing; one that would be booked further
    // ahead than this is refused without checking its password.
    qint64 queueMs = 16000;
    int maxTracked = 20000;  // addresses (and logins) remembered; the oldest go first

    // The settings for a base delay: the cap 16 times it, the queue 4 caps.
    static ThrottleSettings fromBase(qint64 baseMs);
};

class Throttle {
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back

    // clock: the monotonic clock of the process unless a test gives its own.
    explicit Throttle(ThrottleSettings settings = {}, Clock clock = {});

    struct Admission {
        bool refused = false; // the address's queue is full: refuse unchecked
        qint64 waitMs = 0;    // otherwise: wait this long, then check the password
    };
    // An attempt of login from address arrives. Books its turn in the
    // address's queue (a refused attempt books nothing).
    Admission admit(const QString &login, const QString &address);
    // Its password was wrong. Returns the delay now imposed on the next
    // attempt of that login or from that address (the larger of the two).
    qint64 failed(const QString &login, const QString &address);
    // Its password was right: both counts are cleared.
    void succeeded(const QString &login, const QString &address);

    qint64 delayFor(int failures) const;
    const ThrottleSettings &settings() const { return m_s; }
    // How long the login's own delay still runs (0: none), and whether the
    // address has no failure on record: what the one-check-per-login turn
    // (Gate) waits for and puts first.
    qint64 loginWaitMs(const QString &login);
    bool addressClean(const QString &address);
    // The login has succeeded from this address before (while the server
    // runs): its operator's own desk, checked before anyone else.
    bool trusted(const QString &login, const QString &address);

private:
    struct Entry {
        int failures = 0;
        qint64 stamp = 0;     // when failures was last brought up to date
        qint64 notBefore = 0; // no attempt is checked before this
    };
    using Map = QHash<QString, Entry>;
    Entry *find(Map &map, const QString &key, qint64 now);
    Entry &touch(Map &map, const QString &key, qint64 now);
    void forget(Entry &e, qint64 now) const;
    void prune(Map &map, qint64 now);
    static QString loginKey(const QString &login);

    ThrottleSettings m_s;
    Clock m_clock;
    QMutex m_mutex;
    Map m_addresses;
    Map m_logins;
    QSet<QString> m_trusted; // login and address of each success, bounded by maxTracked
};

// The key an address is throttled under: an IPv4 address as it is, an IPv6
// address by its /64 prefix (one subscriber holds a whole /64, so single
// addresses would cost an attacker nothing).
QString addressKey(const QHostAddress &address);

// A small, fixed number of threads that check passwords, each with its own
// database connection (opened when first needed and again after a failure).
// Callers queue up; the queue holds no more than one job per connection.
class Workers {
public:
    enum class Result { Accepted, Refused, Unavailable };

    Workers(int count, DbUrl database, QString dbPassword);
    ~Workers(); // finishes the job in hand, answers the queued ones Unavailable
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // Blocks until a worker has checked login and password.
    Result check(const QString &login, const QByteArray &password);
    int count() const { return int(m_threads.size()); }

private:
    struct Job;
    void work();

    DbUrl m_database;
    QString m_dbPassword;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job *> m_queue;
    bool m_stop = false;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

// Workers for the machine: half its cores, between 2 and 4 (4 × 64 MiB at most).
int defaultWorkers();

// What one hello comes to.
struct Outcome {
    enum Kind { Accepted, Refused, Throttled, Unavailable, Interrupted } kind = Refused;
    qint64 waitedMs = 0;    // the delay this attempt was held for before its check
    qint64 nextDelayMs = 0; // Refused: the delay now imposed on further attempts
};

class Gate {
public:
    Gate(int workers, const DbUrl &database, const QString &dbPassword, ThrottleSettings throttle);

    // Waits as the throttle says (holding no worker), then has a worker check
    // the password. interrupted is asked while waiting: true ends the wait
    // (the server is stopping).
    Outcome login(const QString &login, const QString &address, const QByteArray &password,
                  const std::function<bool()> &interrupted);
    int workers() const { return m_workers.count(); }

private:
    // One check per login at a time, whatever the address, each after the
    // login's delay since its last failure: many addresses guessing one
    // login in parallel get one check per delay between them. Attempts wait
    // in three ranks, each taking its turn before the next: from an address
    // the login succeeded from before, from an address without failures,
    // from the others; beyond kMostWaiting waiting in the third rank, the
    // next there is refused unchecked.
    static constexpr int kMostWaiting = 8;
    enum Rank { Trusted, Clean, Others, kRanks };
    enum class Turn { Taken, Refused, Interrupted };
    Turn takeTurn(const QString &login, Rank rank, const std::function<bool()> &interrupted);
    void endTurn(const QString &login);
    struct LoginTurn {
        bool busy = false;
        int waiting[kRanks] = {};
        bool anyWaiting() const { return waiting[Trusted] + waiting[Clean] + waiting[Others] > 0; }
        bool aheadOf(Rank r) const
        {
            for (int i = 0; i < r; ++i)
                if (waiting[i] > 0)
                    return true;
            return false;
        }
    };
    std::mutex m_turnsMutex;
    std::condition_variable m_turnFreed;
    QHash<QString, LoginTurn> m_turns; // logins being checked or waited for; none kept after

    Throttle m_throttle;
    Workers m_workers;
};

} // namespace srv::login

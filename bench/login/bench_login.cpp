// Password guessing against a running ctbserver, as an attacker on one
// address would do it (docs/reliability.md, "## Logins"):
//
//   bench_login --port P [--login admin] [--count 1000] [--parallel 50] [--seconds 60] [--pid PID]
//       wrong-password hellos, each on a connection of its own, `parallel` at
//       a time, until `count` were answered or `seconds` passed; prints the
//       guesses checked per second (answered "Operador ou senha inválidos."),
//       the attempts refused unchecked, and the server's peak memory (VmHWM)
//       when its pid is given.
//   bench_login --port P --hold N --password-file F [--pid PID]
//       logs N clients in with the right password and keeps them; prints how
//       many got in and the first refusal, then tries one wrong and one right
//       hello more.

#include "server/rawclient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString kBadLogin = QStringLiteral("Operador ou senha inválidos.");
const QString kModule = QStringLiteral("Ger02900.rdmParamContabil");

QString peakMemory(const QString &pid)
{
    if (pid.isEmpty())
        return QStringLiteral("-");
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return QString::fromLatin1(line.mid(6).simplified());
    return QStringLiteral("?");
}

int guess(const QCommandLineParser &p, quint16 port)
{
    const QString login = p.value(QStringLiteral("login"));
    const int count = p.value(QStringLiteral("count")).toInt();
    const int parallel = p.value(QStringLiteral("parallel")).toInt();
    const qint64 seconds = p.value(QStringLiteral("seconds")).toLongLong();
    std::atomic<int> next{0}, checked{0}, unchecked{0}, others{0};
    // Claimed one by one, so exactly count attempts are made.
    std::mutex m;
    QString firstOther, firstUnchecked;
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < parallel; ++i)
        threads.emplace_back([&] {
            while (t.elapsed() < seconds * 1000) {
                const int n = next++;
                if (n >= count)
                    break;
                RawClient c;
                if (!c.connectTo(QStringLiteral("127.0.0.1"), port)) {
                    ++others;
                    continue;
                }
                const QString error = RawClient::error(c.hello(login, QStringLiteral("palpite-%1").arg(n), kModule));
                if (error == kBadLogin) {
                    ++checked;
                    continue;
                }
                std::lock_guard lock(m);
                QString &first = error.startsWith(QStringLiteral("Muitas tentativas")) ? firstUnchecked : firstOther;
                (&first == &firstUnchecked ? unchecked : others)++;
                if (first.isEmpty())
                    first = error.isEmpty() ? QStringLiteral("(sem resposta)") : error;
            }
        });
    for (auto &th : threads)
        th.join();
    const double s = double(t.elapsed()) / 1000.0;
    std::printf("bench_login: %d conexões em paralelo, %.1f s: %d senhas verificadas (%.2f/s), %d recusadas sem "
                "verificar (%.1f/s), %d outras respostas; VmHWM do servidor %s\n",
                parallel, s, checked.load(), checked / s, unchecked.load(), unchecked / s, others.load(),
                qPrintable(peakMemory(p.value(QStringLiteral("pid")))));
    if (!firstUnchecked.isEmpty())
        std::printf("bench_login: recusa sem verificar: %s\n", qPrintable(firstUnchecked));
    if (!firstOther.isEmpty())
        std::printf("bench_login: outra resposta: %s\n", qPrintable(firstOther));
    return 0;
}

int hold(const QCommandLineParser &p, quint16 port)
{
    QFile f(p.value(QStringLiteral("password-file")));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bench_login: arquivo de senha ilegível\n");
        return 2;
    }
    const QString password = QString::fromUtf8(f.readLine()).trimmed();
    const QString login = p.value(QStringLiteral("login"));
    const int n = p.value(QStringLiteral("hold")).toInt();
    std::vector<std::unique_ptr<RawClient>> held;
    QString firstRefusal;
    int in = 0;
    for (int i = 0; i < n; ++i) {
        auto c = std::make_unique<RawClient>();
        const QCborMap r = c->connectTo(QStringLiteral("127.0.0.1"), port) ? c->hello(login, password, kModule) : QCborMap();
        if (RawClient::ok(r)) {
            ++in;
            held.push_back(std::move(c));
        } else if (firstRefusal.isEmpty()) {
            firstRefusal = RawClient::error(r).isEmpty() ? QStringLiteral("(sem resposta)") : RawClient::error(r);
        }
    }
    const auto once = [&](const QString &pw) {
        RawClient c;
        if (!c.connectTo(QStringLiteral("127.0.0.1"), port))
            return QStringLiteral("(sem conexão)");
        const QCborMap r = c.hello(login, pw, kModule);
        return RawClient::ok(r) ? QStringLiteral("aceito") : RawClient::error(r);
    };
    std::printf("bench_login: %d de %d clientes conectados e mantidos; primeira recusa: %s\n", in, n,
                firstRefusal.isEmpty() ? "-" : qPrintable(firstRefusal));
    std::printf("bench_login: mais um com senha errada: %s\n", qPrintable(once(QStringLiteral("errada"))));
    std::printf("bench_login: mais um com a senha certa: %s\n", qPrintable(once(password)));
    std::printf("bench_login: VmHWM do servidor %s\n", qPrintable(peakMemory(p.value(QStringLiteral("pid")))));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addOptions({
        {QStringLiteral("port"), QStringLiteral("porta do servidor em 127.0.0.1"), QStringLiteral("P")},
        {QStringLiteral("login"), QStringLiteral("operador tentado"), QStringLiteral("LOGIN"), QStringLiteral("admin")},
        {QStringLiteral("count"), QStringLiteral("tentativas ao todo"), QStringLiteral("N"), QStringLiteral("1000")},
        {QStringLiteral("parallel"), QStringLiteral("conexões ao mesmo tempo"), QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("seconds"), QStringLiteral("tempo máximo"), QStringLiteral("S"), QStringLiteral("600")},
        {QStringLiteral("pid"), QStringLiteral("processo do servidor, para o VmHWM"), QStringLiteral("PID")},
        {QStringLiteral("hold"), QStringLiteral("clientes conectados e mantidos"), QStringLiteral("N")},
        {QStringLiteral("password-file"), QStringLiteral("senha certa (com --hold)"), QStringLiteral("ARQ")},
    });
    p.process(app);
    const quint16 port = quint16(p.value(QStringLiteral("port")).toUInt());
    return p.isSet(QStringLiteral("hold")) ? hold(p, port) : guess(p, port);
}

// The editor's loads and saves over an emulated branch-office link (a proxy of
// our own on the loopback: fixed delay each way, token-bucket bandwidth), each
// figure beside the link's physical limit (round trips × RTT + bytes received
// ÷ bandwidth) and beside the protocol without features ("hoje": no
// compression, no content tags) through the same proxy in the same run. Then
// the same loads on the loopback with and without the features, as a ratio;
// and, given servers at other zstd levels, the first load of the products at
// each level over each link. scripts/bench-wan.sh starts the servers.
//
//   bench_wan --port P --password-file F [--server-pid PID] [--levels L:PORT:PID,...]
//             [--only local|recarga|enlaces|níveis]

#include "linkproxy.h"

#include "netshell/testshell.h"
#include "benchutil.h"

#include "kit/dataset.h"
#include "kit/netconnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <unistd.h>

namespace {

const QString kModule = QStringLiteral("Ger02900.rdmParamContabil");
const QString kLevels = QStringLiteral("3"); // the seeded products' level
// Two accounts of the last level, for changes that are always real ones.
const QString kAccounts[2] = {QStringLiteral("111010001"), QStringLiteral("111010002")};

const LinkSettings kLinks[] = {
    {"40 ms / 20 Mbit/s", 40, 20},
    {"100 ms / 4 Mbit/s", 100, 4},
};

// For the server's CPU, counted in clock ticks of 10 ms: the mean of many
// tells what one median cannot.
double mean(const QList<double> &v)
{
    return v.isEmpty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// CPU seconds (user + system) the process has used so far; 0 without a pid.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

kit::NetOptions optionsWith(bool features)
{
    kit::NetOptions o;
    o.callTimeoutMs = 600 * 1000; // today's protocol takes half a minute for the products at 4 Mbit/s
    o.waitIndicatorMs = -1;
    o.compressOnLoopback = true; // the link emulator is on the loopback; the link it stands for is not
    if (!features)
        o.features = {};
    return o;
}

struct Measure {
    double seconds = 0;
    qint64 bytes = 0; // received from the server
    double serverCpu = 0;
};

// Times f on net; the bytes it received and the server's CPU meanwhile.
Measure measure(kit::TNetConnection &net, qint64 serverPid, const std::function<void()> &f)
{
    const qint64 bytes = net.bytesReceived();
    const double cpu = cpuSeconds(serverPid);
    QElapsedTimer t;
    t.start();
    f();
    return {t.nsecsElapsed() / 1e9, net.bytesReceived() - bytes, cpuSeconds(serverPid) - cpu};
}

void connectTo(kit::TNetConnection &net, quint16 port)
{
    net.ServerName = kModule;
    net.SetHost(QStringLiteral("127.0.0.1"));
    net.SetPort(port);
    net.setConnected(true);
}

// One table as the editor uses it: the first load, a reload with nothing
// changed, a one-row save of the dataset's own delta, the reload after it.
struct TableFigures {
    Measure first, unchanged, save, changed;
    int rows = 0;
};

TableFigures table(kit::TNetConnection &net, qint64 pid, const QString &get, const QString &set, const QVariantList &args,
                   const QString &accountField)
{
    TableFigures out;
    kit::ClientDataSet ds;
    QVariantList a = args;
    out.first = measure(net, pid, [&] { net.LoadDataSet(ds, get, a); });
    out.rows = ds.recordCount();
    out.unchanged = measure(net, pid, [&] { net.LoadDataSet(ds, get, a); });
    ds.setRecNo(ds.recordCount() / 2);
    kit::Field *account = ds.fieldByName(accountField);
    ds.edit();
    account->setAsString(account->asString() == kAccounts[0] ? kAccounts[1] : kAccounts[0]);
    ds.post();
    QVariantList delta{QVariant::fromValue(ds.delta())};
    out.save = measure(net, pid, [&] {
        const kit::ServerResult r = net.call(set, delta);
        if (!r.ok)
            die(QStringLiteral("%1: %2").arg(set, r.error));
    });
    out.changed = measure(net, pid, [&] { net.LoadDataSet(ds, get, a); });
    return out;
}

struct Run {
    Measure open; // connecting and the editor's first load
    TableFigures products, suppliers;
};

Run runAll(quint16 port, qint64 pid, bool features)
{
    kit::setNetOptions(optionsWith(features));
    Run r;
    kit::TNetConnection net;
    kit::ClientDataSet params;
    r.open = measure(net, pid, [&] {
        connectTo(net, port);
        net.LoadDataSet(params, QStringLiteral("GetParamCtbl"));
    });
    r.products = table(net, pid, QStringLiteral("GetProduto"), QStringLiteral("SetProduto"), {kLevels},
                       QStringLiteral("CDCTBLENTRPR"));
    r.suppliers = table(net, pid, QStringLiteral("GetFornecedor"), QStringLiteral("SetFornecedor"), {},
                        QStringLiteral("CDCONTCTBL"));
    return r;
}

// The physical limit of a measure: its round trips, then its bytes at the link's rate.
double limit(const LinkSettings &l, const Measure &m, int roundTrips)
{
    return roundTrips * l.rttMs / 1000.0 + double(m.bytes) / l.bytesPerSecond();
}

void line(const LinkSettings &l, const char *what, const Measure &ours, const Measure &today, int roundTrips, const char *goal)
{
    const double lim = limit(l, ours, roundTrips);
    std::printf("bench: wan %s: %s: %.3f s, %.0f KiB; limite físico %.3f s; razão %.2f; hoje %.3f s, %.0f KiB (%.1f×); %s\n",
                l.name, what, ours.seconds, ours.bytes / 1024.0, lim, ours.seconds / lim, today.seconds, today.bytes / 1024.0,
                today.seconds / ours.seconds, goal);
}

void link(quint16 serverPort, qint64 pid, const LinkSettings &l)
{
    LinkProxy proxy(serverPort, l);
    const Run today = runAll(proxy.port(), pid, false);
    const Run ours = runAll(proxy.port(), pid, true);
    // Connecting: the TCP handshake, the hello, then the call.
    line(l, "abrir o editor (conexão, hello, GetParamCtbl)", ours.open, today.open, 3, "(sem meta)");
    const auto tableLines = [&](const char *name, const TableFigures &o, const TableFigures &t) {
        const QByteArray n(name);
        line(l, (n + ": primeira carga, " + QByteArray::number(o.rows) + " linhas").constData(), o.first, t.first, 1,
             "meta razão ≤ 1.3");
        const double withinRtt = o.unchanged.seconds - l.rttMs / 1000.0;
        line(l, (n + ": recarga sem mudança").constData(), o.unchanged, t.unchanged, 1,
             qPrintable(QStringLiteral("1 RTT + %1 ms (meta ≤ 1 RTT + 50 ms a 100 ms)").arg(withinRtt * 1000, 0, 'f', 0)));
        line(l, (n + ": gravação de uma linha").constData(), o.save, t.save, 1,
             qPrintable(QStringLiteral("%1 RTT (meta 1 ida e volta)").arg(o.save.seconds / (l.rttMs / 1000.0), 0, 'f', 2)));
        line(l, (n + ": recarga após uma linha alterada").constData(), o.changed, t.changed, 1, "meta razão ≤ 1.3");
    };
    tableLines("Produto", ours.products, today.products);
    tableLines("Fornecedor", ours.suppliers, today.suppliers);
    std::printf("bench: wan %s: CPU do servidor na primeira carga de Produto: %.0f ms (hoje %.0f ms); na recarga sem mudança: "
                "%.0f ms (hoje %.0f ms)\n",
                l.name, ours.products.first.serverCpu * 1000, today.products.first.serverCpu * 1000,
                ours.products.unchanged.serverCpu * 1000, today.products.unchanged.serverCpu * 1000);
}

// On the loopback, what an unchanged reload costs beyond its round trip: the
// whole call (median of thirty, after a first load), the server's CPU for
// it (mean), and the client's own part (the dataset reopened on the rows it
// holds, median). Then the same reload after a save to another table, which
// the server must read to compare (any commit to the file), and the reload
// after one row changed, which reads and sends the whole table.
void unchangedOnLoopback(quint16 port, qint64 pid)
{
    kit::setNetOptions(optionsWith(true));
    struct Table {
        const char *what;
        QString get, set;
        QVariantList args;
        QString accountField;
    };
    const Table tables[] = {
        {"Produto", QStringLiteral("GetProduto"), QStringLiteral("SetProduto"), {kLevels}, QStringLiteral("CDCTBLENTRPR")},
        {"Fornecedor", QStringLiteral("GetFornecedor"), QStringLiteral("SetFornecedor"), {}, QStringLiteral("CDCONTCTBL")},
    };
    // One row of a table saved, its account flipped, through its own connection.
    struct Saver {
        kit::TNetConnection net;
        kit::ClientDataSet ds;
        QString set, accountField;
        void save()
        {
            kit::Field *account = ds.fieldByName(accountField);
            ds.edit();
            account->setAsString(account->asString() == kAccounts[0] ? kAccounts[1] : kAccounts[0]);
            ds.post();
            QVariantList delta{QVariant::fromValue(ds.delta())};
            if (const kit::ServerResult r = net.call(set, delta); !r.ok)
                die(QStringLiteral("%1: %2").arg(set, r.error));
            ds.mergeChangeLog();
        }
    };
    for (const Table &t : tables) {
        kit::TNetConnection net;
        connectTo(net, port);
        kit::ClientDataSet ds;
        QVariantList a = t.args;
        net.LoadDataSet(ds, t.get, a);
        const Table &other = &t == &tables[0] ? tables[1] : tables[0];
        Saver elsewhere;
        elsewhere.set = other.set;
        elsewhere.accountField = other.accountField;
        connectTo(elsewhere.net, port);
        QVariantList otherArgs = other.args;
        elsewhere.net.LoadDataSet(elsewhere.ds, other.get, otherArgs);
        QList<double> call, cpu, reopen, read, readCpu, changed, changedCpu;
        for (int i = 0; i < 30; ++i) {
            const Measure m = measure(net, pid, [&] { net.LoadDataSet(ds, t.get, a); });
            if (m.bytes > 1024)
                die(QStringLiteral("%1: a recarga sem mudança trouxe %2 bytes").arg(t.get).arg(m.bytes));
            call << m.seconds;
            cpu << m.serverCpu;
            QElapsedTimer e;
            e.start();
            ds.reopenAsLoaded();
            reopen << e.nsecsElapsed() / 1e9;
        }
        for (int i = 0; i < 15; ++i) {
            elsewhere.save();
            const Measure m = measure(net, pid, [&] { net.LoadDataSet(ds, t.get, a); });
            if (m.bytes > 1024)
                die(QStringLiteral("%1: a recarga sem mudança trouxe %2 bytes").arg(t.get).arg(m.bytes));
            read << m.seconds;
            readCpu << m.serverCpu;
        }
        for (int i = 0; i < 5; ++i) {
            ds.setRecNo(ds.recordCount() / 2 + i);
            kit::Field *account = ds.fieldByName(t.accountField);
            ds.edit();
            account->setAsString(account->asString() == kAccounts[0] ? kAccounts[1] : kAccounts[0]);
            ds.post();
            QVariantList delta{QVariant::fromValue(ds.delta())};
            if (const kit::ServerResult r = net.call(t.set, delta); !r.ok)
                die(QStringLiteral("%1: %2").arg(t.set, r.error));
            const Measure m = measure(net, pid, [&] { net.LoadDataSet(ds, t.get, a); });
            changed << m.seconds;
            changedCpu << m.serverCpu;
        }
        std::printf("bench: wan laço local: %s: recarga sem mudança %.1f ms (CPU do servidor %.0f ms; reabrir o conjunto "
                    "no cliente %.1f ms); a mesma após gravar %s %.1f ms (CPU do servidor %.0f ms); recarga após uma "
                    "linha alterada %.1f ms (CPU do servidor %.0f ms)\n",
                    t.what, median(call) * 1000, mean(cpu) * 1000, median(reopen) * 1000, other.what,
                    median(read) * 1000, mean(readCpu) * 1000, median(changed) * 1000, mean(changedCpu) * 1000);
    }
}

// On the loopback: the loads with the features beside those without, median
// of nine each, alternated.
void loopback(quint16 port, qint64 pid)
{
    struct Load {
        const char *what;
        QString method;
        QVariantList args;
    };
    const Load loads[] = {{"primeira carga de Produto", QStringLiteral("GetProduto"), {kLevels}},
                          {"primeira carga de Fornecedor", QStringLiteral("GetFornecedor"), {}}};
    // Without features (anchor), as a client on this machine connects (tags,
    // no compression), and with compression forced.
    struct Mode {
        const char *name;
        bool features;
        bool compress;
    };
    const Mode modes[] = {{"sem recursos", false, false}, {"com etiquetas", true, false}, {"compressão forçada", true, true}};
    for (const Load &load : loads) {
        QList<double> seconds[3];
        double cpu[3] = {};
        for (int i = 0; i < 9; ++i) {
            for (int k = 0; k < 3; ++k) {
                kit::NetOptions o = optionsWith(modes[k].features);
                o.compressOnLoopback = modes[k].compress;
                kit::setNetOptions(o);
                kit::TNetConnection net;
                connectTo(net, port);
                kit::ClientDataSet ds;
                QVariantList a = load.args;
                const Measure m = measure(net, pid, [&] { net.LoadDataSet(ds, load.method, a); });
                seconds[k] << m.seconds;
                cpu[k] += m.serverCpu / 9;
            }
        }
        for (int k = 1; k < 3; ++k)
            std::printf("bench: wan laço local: %s, %s: %.3f s; %s: %.3f s; razão %.3f%s; CPU do servidor %.0f ms / %.0f ms\n",
                        load.what, modes[k].name, median(seconds[k]), modes[0].name, median(seconds[0]),
                        median(seconds[k]) / median(seconds[0]), k == 1 ? " (meta ≤ 1.05)" : "", cpu[k] * 1000, cpu[0] * 1000);
    }
}

// The first load of the products from servers at other zstd levels, over each link.
void levels(const QString &list)
{
    kit::setNetOptions(optionsWith(true));
    for (const LinkSettings &l : kLinks) {
        for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString level = item.section(QLatin1Char(':'), 0, 0);
            const quint16 port = quint16(item.section(QLatin1Char(':'), 1, 1).toUInt());
            const qint64 pid = item.section(QLatin1Char(':'), 2, 2).toLongLong();
            LinkProxy proxy(port, l);
            kit::TNetConnection net;
            connectTo(net, proxy.port());
            kit::ClientDataSet ds;
            QVariantList a{kLevels};
            const Measure m = measure(net, pid, [&] { net.LoadDataSet(ds, QStringLiteral("GetProduto"), a); });
            std::printf("bench: wan %s: nível zstd %s: primeira carga de Produto %.3f s, %.0f KiB, CPU do servidor %.0f ms;"
                        " limite físico %.3f s\n",
                        l.name, qPrintable(level), m.seconds, m.bytes / 1024.0, m.serverCpu * 1000, limit(l, m, 1));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it is measured, also into a pipe
    QCommandLineParser p;
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("port"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(), QStringLiteral("file"));
    const QCommandLineOption serverPid(QStringLiteral("server-pid"), QString(), QStringLiteral("pid"));
    const QCommandLineOption levelPorts(QStringLiteral("levels"), QString(), QStringLiteral("L:PORT:PID,..."));
    const QCommandLineOption only(QStringLiteral("only"), QString(), QStringLiteral("local|recarga|enlaces|níveis"));
    p.addOptions({port, passwordFile, serverPid, levelPorts, only});
    p.process(app);
    if (!p.isSet(port) || !p.isSet(passwordFile))
        die(QStringLiteral("uso: bench_wan --port P --password-file F [--server-pid PID] [--levels L:PORT:PID,...]"));
    QFile f(p.value(passwordFile));
    if (!f.open(QIODevice::ReadOnly))
        die(QStringLiteral("arquivo de senha ilegível: %1").arg(p.value(passwordFile)));
    TestShell shell;
    shell.login = QStringLiteral("admin");
    shell.password = QString::fromUtf8(f.readLine()).trimmed();
    const quint16 serverPort = quint16(p.value(port).toUInt());
    const qint64 pid = p.value(serverPid).toLongLong();
    try {
        const QString part = p.value(only);
        if (part.isEmpty() || part == QLatin1String("local"))
            loopback(serverPort, pid);
        if (part.isEmpty() || part == QLatin1String("local") || part == QLatin1String("recarga"))
            unchangedOnLoopback(serverPort, pid);
        if (part.isEmpty() || part == QLatin1String("enlaces"))
            for (const LinkSettings &l : kLinks)
                link(serverPort, pid, l);
        if (p.isSet(levelPorts) && (part.isEmpty() || part == QStringLiteral("níveis")))
            levels(p.value(levelPorts));
    } catch (const kit::Error &e) {
        die(e.text());
    }
    return 0;
}

// The application server end to end, each figure a ratio to an anchor measured
// side by side in the same run (scripts/bench.sh starts the server on a seeded
// database and runs this):
//   1. GetProduto into a client dataset   vs the database's command-line client writing the rows,
//                                         and vs a bare C loop stepping the same SELECT
//   2. SetProduto of 10,000 changed rows  vs 10,000 UPDATEs through that client in one transaction;
//      then the same after a million audit rows more, vs the fresh database's save
//   3. peak client memory of the dataset  vs the CBOR packet (the reply streams, protocol v2);
//      the server's peak during the read beside it
//   4. 32 client processes GetFornecedor+SetFornecedor vs one client alone; p99 latency; CPU
//      seconds per call (clients, server, database) and the machine's limit from them
//   5. GetPendencias (the worklist) vs the same queries run by the command-line client
//   6. 32 writer processes, one-row SetFornecedor each, vs one writer alone; p99 latency;
//      and the one writer's save latency vs a bare C transaction doing the same UPDATE
//
//   bench_server --database URL --port P --password-file F [--clients N] [--rounds N] [--saves N]
//                [--figures 1,2,3,4,5,6] [--server-pid PID] [--database-pid PID] [--audit-rows N]
//      (--database-pid: PostgreSQL's postmaster, for the CPU of figure 4; --audit-rows: the
//      audit rows figure 2 adds before it saves again, 1,000,000 by default, 0: none;
//      --aged-port P instead: the same database aged by --age-audit and served at P, its
//      saves alternated with the fresh ones)
//   bench_server --age-audit N --database URL         (adds N audit rows to a copy of the database)
//   bench_server --memory --port P --password-file F [--server-pid PID] [--no-packet]
//                                                         (figure 3, in a fresh process)
//   bench_server --largest --port P --password-file F --server-pid PID
//                --small-port P --small-password-file F --small-server-pid PID
//                                                         (the largest table that loads: GetProduto
//                                                         of the server at --port, beside the one at --small-port)
//   bench_server --client mixed|writer --index I --count N --rounds R --port P --password-file F
//                                                         (one client of figures 4 and 6)

#include "netshell/testshell.h"
#include "benchutil.h"

#include "server/audit.h"
#include "server/database.h"
#include "server/pendencias.h"
#include "server/seedbench.h"

#include "kit/dataset.h"
#include "kit/netconnection.h"
#include "protocol/codec.h"

#include "bare.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <ctime>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using proto::DataPacket;
using proto::Delta;
using proto::DeltaRow;
using proto::Row;
using proto::RowStatus;

namespace {

const QString kModule = QStringLiteral("Ger02900.rdmParamContabil");
// Compared for equality with the error a Set returns, so it must match the server's wording to the
// letter; otherwise load counts these refusals as other errors.
const QString kStale = QStringLiteral("O registro foi alterado por outro usuário. Atualize os dados e tente novamente.");
const QString kLevels = QStringLiteral("3"); // the seeded products' level
constexpr int kRepeats = 3; // medians of three keep the whole bench within a few minutes
constexpr int kSetRows = 10000;

// The SELECT GetProduto runs, for the command-line client.
const char kProductSelect[] =
    "SELECT T.CDARVPROD, T.NMPRODUTO, T.CDPRODUTO, T.CDCTBLENTRPR, T.CDCTBLSAIDPR, T.CDCTBLPRODPR,"
    " T.CDCTBLCPROPR, T.CDCTBLAJUSPR, T.CDCTBLIMPLPR, T.CDCTBLPRACPR, T.CDHISTPADR, H.DSHISTPADR"
    " FROM PRODUTO T LEFT JOIN HISTPADR H ON H.CDHISTPADR = T.CDHISTPADR"
    " WHERE T.CDNVPRODUTO = '3' ORDER BY T.CDARVPROD";

// Takes the value at index p * size, cut to a whole number and capped at the last one. With 256
// latencies and p = 0.99 that is index 253, the third largest; with 16 it is index 15, the
// largest.
double percentile(QList<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(qMin(v.size() - 1, qsizetype(p * v.size())));
}

// A line of /proc/PID/status in KiB (pid 0: this process).
qint64 statusKiB(const char *key, qint64 pid = 0)
{
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The database's own command-line client: sqlite3, or psql on PostgreSQL.
class CommandLineClient {
public:
    explicit CommandLineClient(const QString &url)
    {
        if (url.startsWith(QStringLiteral("sqlite://"))) {
            m_name = QStringLiteral("sqlite3");
            m_program = QStandardPaths::findExecutable(m_name);
            m_base = {url.mid(int(qstrlen("sqlite://")))};
            return;
        }
        const QUrl u(url);
        m_name = QStringLiteral("psql");
        m_program = QStandardPaths::findExecutable(m_name);
        // -X skips the user's psqlrc, which could change the output or the timing. ON_ERROR_STOP
        // makes psql leave with a non-zero code when a script statement fails, and run relies on
        // that code to notice it.
        m_base = {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                  QStringLiteral("-h"), u.host(), QStringLiteral("-p"), QString::number(u.port(5432)),
                  QStringLiteral("-U"), u.userName(), QStringLiteral("-d"), u.path().mid(1)};
        m_postgres = true;
    }
    QString name() const { return m_name; }
    // findExecutable answers an empty path when the program is not on PATH, so this has to be
    // checked before any timing method is called.
    bool found() const { return !m_program.isEmpty(); }

    // Seconds to write the rows of a SELECT as CSV (to /dev/null).
    double select(const QString &sql) const
    {
        // psql's \copy takes the rest of its line as its argument, so sql must hold no line break.
        // sqlite3 wants its options before the database file and the SQL after it.
        return run(m_postgres ? m_base + QStringList{QStringLiteral("-c"), QStringLiteral("\\copy (%1) to stdout with csv").arg(sql)}
                              : QStringList{QStringLiteral("-csv")} + m_base + QStringList{sql},
                   {});
    }
    // Seconds to write the rows of several SELECTs as CSV, in one run of the client.
    double selectAll(const QStringList &sqls) const
    {
        // sqlite3 gets all the statements as one argument. psql gets a -c for each, because a
        // backslash command cannot share a string with others; they still run in one session.
        if (!m_postgres)
            return run(QStringList{QStringLiteral("-csv")} + m_base + QStringList{sqls.join(QStringLiteral(";\n"))}, {});
        QStringList args = m_base;
        for (const QString &sql : sqls)
            args << QStringLiteral("-c") << QStringLiteral("\\copy (%1) to stdout with csv").arg(sql);
        return run(args, {});
    }
    // Seconds to run a script of statements.
    double script(const QString &file) const
    {
        // psql reads the script through -f, while sqlite3 reads it from standard input. The empty
        // string tells run to leave standard input alone.
        return run(m_postgres ? m_base + QStringList{QStringLiteral("-f"), file} : m_base, m_postgres ? QString() : file);
    }

private:
    // The time covers the client's whole life: starting the process, connecting, running and
    // exiting. Rows go to the null device, so formatting them is measured but storing them is not.
    double run(const QStringList &args, const QString &input) const
    {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        if (!input.isEmpty())
            p.setStandardInputFile(input);
        QElapsedTimer t;
        t.start();
        p.start(m_program, args);
        // The limit is 300,000 ms, five minutes. A program that cannot be started also fails this
        // wait, so that case ends here as well as a crash or a non-zero exit code.
        if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            die(QStringLiteral("%1 falhou: %2").arg(m_name, QString::fromLocal8Bit(p.readAllStandardError())));
        return t.nsecsElapsed() / 1e9;
    }

    QString m_name, m_program;
    QStringList m_base;
    bool m_postgres = false;
};

// Fills in the port and the login for the connections made later. main creates it before its first
// connection and keeps it until the end.
struct Session {
    TestShell shell;
    explicit Session(quint16 port, const QString &passwordFile)
    {
        QFile f(passwordFile);
        if (!f.open(QIODevice::ReadOnly))
            die(QStringLiteral("arquivo de senha ilegível: %1").arg(passwordFile));
        shell.port = port;
        shell.login = QStringLiteral("admin");
        // Only the first line counts, and trimming it keeps the line break out of the password.
        shell.password = QString::fromUtf8(f.readLine()).trimmed();
    }
};

// port 0: the shell's own server.
void connectTo(kit::TNetConnection &net, int port = 0)
{
    net.ServerName = kModule;
    net.beforeConnect = [port](kit::TNetConnection &n) {
        n.SetHost(kit::WebURL());
        n.SetPort(port > 0 ? port : kit::WebPort());
    };
    net.setConnected(true);
}

// A refused call ends the program, so callers need not test for errors. A result of another type
// would come back as a default-constructed packet.
DataPacket get(kit::TNetConnection &net, const QString &method, const QVariantList &args = {})
{
    QVariantList a = args;
    const kit::ServerResult r = net.call(method, a);
    if (!r.ok)
        die(QStringLiteral("%1: %2").arg(method, r.error));
    return r.value.value<DataPacket>();
}

// Changes one column of the given rows to the other of two values.
Delta toggled(const DataPacket &p, int rows, int column, const QString &a, const QString &b, int from = 0)
{
    Delta d{p.fields, {}};
    // Covers the rows from `from` on, stopping at the packet's end: from 5 with rows 1 takes row 5
    // alone.
    for (int i = from; i < from + rows && i < p.rows.size(); ++i) {
        Row now = p.rows.at(i);
        // A cell holding a becomes b, and one holding anything else becomes a, so each row differs
        // from its old values as long as a and b differ.
        now[column] = now.at(column).toString() == a ? b : a;
        d.rows << DeltaRow{RowStatus::Modified, p.rows.at(i), now};
    }
    return d;
}

void getProduto(kit::TNetConnection &net, const CommandLineClient &cli, const QString &url)
{
    QList<double> ours, theirs, loop;
    int rows = 0, loopRows = 0;
    const bool bareLoop = bare::available(url);
    for (int i = 0; i < kRepeats; ++i) {
        theirs << cli.select(QString::fromLatin1(kProductSelect));
        if (bareLoop)
            loop << bare::select(url, kProductSelect, &loopRows);
        QElapsedTimer t;
        t.start();
        kit::ClientDataSet ds;
        QVariantList args{kLevels};
        net.LoadDataSet(ds, QStringLiteral("GetProduto"), args);
        ours << t.nsecsElapsed() / 1e9;
        rows = ds.recordCount();
    }
    std::printf("bench: GetProduto %d linhas: %.2f s; %s %s: %.2f s; razão %.2f (meta ≤ 1.0)\n", rows, median(ours),
                qPrintable(cli.name()), cli.name() == QLatin1String("psql") ? "\\copy" : "-csv", median(theirs),
                median(ours) / median(theirs));
    if (bareLoop)
        std::printf("bench: GetProduto %d linhas: %.2f s; laço C puro (%s, %d linhas, cada coluna lida): %.3f s; razão %.2f"
                    " (meta ≤ 1.25)\n",
                    rows, median(ours), url.startsWith(QLatin1String("sqlite:")) ? "sqlite3_step" : "libpq, linha a linha",
                    loopRows, median(loop), median(ours) / median(loop));
}

// The same rows, one UPDATE each, in one transaction of the command-line client.
double anchorUpdates(const CommandLineClient &cli, QTemporaryFile &script, const DataPacket &p, const QStringList &accounts, int turn)
{
    const int key = p.indexOf(QStringLiteral("CDPRODUTO"));
    script.resize(0);
    script.seek(0);
    QByteArray sql = "BEGIN;\n";
    for (int r = 0; r < kSetRows && r < p.rows.size(); ++r)
        sql += QStringLiteral("UPDATE PRODUTO SET CDCTBLENTRPR = '%1' WHERE CDPRODUTO = '%2';\n")
                   .arg(accounts.at((turn + r) % accounts.size()), p.rows.at(r).at(key).toString())
                   .toUtf8();
    sql += "COMMIT;\n";
    script.write(sql);
    script.flush();
    return cli.script(script.fileName());
}

struct SetRuns {
    QList<double> ours, theirs, aged;
    // The client's part, beside each save: writing the delta from the
    // dataset's change log, and the same delta as delta() then encodeDelta.
    QList<double> written, viaVariants;
};

// One timed SetProduto of 10,000 changed rows of the products as the server
// reads them now, saved as the editor saves: the rows loaded into a dataset
// and edited there, the time running from writing the dataset's delta (from
// its change log, into the call) to the reply. runs, when given, also
// receives the client's part of it, beside the same delta through QVariants.
double timedSave(kit::TNetConnection &net, const QStringList &accounts, SetRuns *runs = nullptr)
{
    kit::ClientDataSet ds;
    QVariantList get{kLevels};
    net.LoadDataSet(ds, QStringLiteral("GetProduto"), get);
    kit::Field *account = ds.fieldByName(QStringLiteral("CDCTBLENTRPR"));
    for (int r = 0; r < kSetRows && r < ds.recordCount(); ++r) {
        ds.setRecNo(r);
        ds.edit();
        account->setAsString(account->asString() == accounts.at(0) ? accounts.at(1) : accounts.at(0));
        ds.post();
    }
    if (runs) {
        QElapsedTimer c;
        c.start();
        const QByteArray before = proto::encodeDelta(ds.delta());
        runs->viaVariants << c.nsecsElapsed() / 1e9;
        c.restart();
        const proto::EncodedDelta now = ds.encodedDelta();
        runs->written << c.nsecsElapsed() / 1e9;
        if (now.bytes != before)
            die(QStringLiteral("o delta escrito do registro de alterações difere do de delta()"));
    }
    QElapsedTimer t;
    t.start();
    QVariantList args{QVariant::fromValue(ds.encodedDelta())};
    const kit::ServerResult r = net.call(QStringLiteral("SetProduto"), args);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!r.ok)
        die(QStringLiteral("SetProduto: %1").arg(r.error));
    return seconds;
}

// The client's part of the saves of runs, a line under their figure.
void printClientPart(const SetRuns &runs)
{
    std::printf("bench:   lado do cliente: o delta de %d linhas escrito do registro de alterações em %.1f ms;"
                " por delta() e encodeDelta, %.1f ms (medianas de %lld)\n",
                kSetRows, median(runs.written) * 1000, median(runs.viaVariants) * 1000, qlonglong(runs.written.size()));
}

// Five SetProduto saves of 10,000 changed rows, each beside its anchor (and,
// given aged, beside the same save on the aged copy of the database); the
// medians of five on every side, as any side alone spreads by a quarter.
SetRuns setProdutoRuns(kit::TNetConnection &net, const CommandLineClient &cli, const QStringList &accounts,
                       kit::TNetConnection *aged = nullptr)
{
    constexpr int kSetRuns = 5;
    SetRuns out;
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/bench-update-XXXXXX.sql"));
    if (!script.open())
        die(QStringLiteral("arquivo temporário"));
    for (int i = 0; i < kSetRuns; ++i) {
        out.theirs << anchorUpdates(cli, script, get(net, QStringLiteral("GetProduto"), {kLevels}), accounts, i);
        // Which database goes first alternates, so that neither always
        // follows the anchor's writes.
        if (aged && i % 2)
            out.aged << timedSave(*aged, accounts);
        out.ours << timedSave(net, accounts, &out);
        if (aged && !(i % 2))
            out.aged << timedSave(*aged, accounts);
    }
    return out;
}

// Adds rows audit rows to the database, as saves of the seeded products write
// them (each product's key, one changed account), in transactions of 100,000:
// the audit a database holds after months of use.
void ageAudit(const QString &url, int rows)
{
    constexpr int kPerTransaction = 100000;
    const QString name = QStringLiteral("bench-audit");
    {
        QSqlDatabase db = srv::openConnection(srv::DbUrl::parse(url), {}, name);
        const int products = srv::seedbench::Sizes{}.products;
        for (int done = 0; done < rows;) {
            const int n = qMin(kPerTransaction, rows - done);
            srv::resolver::inAuditedTransaction(db, QStringLiteral("admin"), [&](srv::resolver::AuditLog &log) {
                srv::AuditKey key;
                srv::JsonText before, after;
                for (int i = done; i < done + n; ++i) {
                    key.add(QStringLiteral("CDPRODUTO"), srv::seedbench::productKey(i % products));
                    before.add(QStringLiteral("CDCTBLENTRPR"), QStringLiteral("111010001"));
                    after.add(QStringLiteral("CDCTBLENTRPR"), QStringLiteral("111010002"));
                    log.add(QStringLiteral("PRODUTO"), "A", key, before, after);
                }
            });
            done += n;
        }
        // Copied into the database and the WAL started over, as a database in
        // use for months has it: the saves after it should not read a WAL of
        // a million rows.
        srv::waitForCheckpoints();
        if (srv::engineOf(db) == srv::Engine::SQLite)
            srv::exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        else
            srv::exec(db, QStringLiteral("CHECKPOINT"));
    }
    srv::closeConnection(name);
}

// The fresh database's saves alternated with the same saves on its copy
// aged by --age-audit, served by a server of its own: both sides in the same
// minutes, so that the machine's drift does not land on one side.
void setProdutoBesideAged(kit::TNetConnection &net, const CommandLineClient &cli, const QStringList &accounts, int agedPort)
{
    kit::TNetConnection aged;
    connectTo(aged, agedPort);
    const SetRuns runs = setProdutoRuns(net, cli, accounts, &aged);
    std::printf("bench: SetProduto %d linhas alteradas: %.3f s; %s (%d UPDATE numa transação): %.3f s; razão %.2f (meta ≤ 1.3;"
                " medianas de 5)\n",
                kSetRows, median(runs.ours), qPrintable(cli.name()), kSetRows, median(runs.theirs),
                median(runs.ours) / median(runs.theirs));
    printClientPart(runs);
    std::printf("bench: SetProduto %d linhas no banco com mais auditoria (--age-audit, lado a lado, alternados): %.3f s;"
                " banco novo: %.3f s; razão %.2f (meta ≤ 1.10; medianas de 5; cada par: %s)\n",
                kSetRows, median(runs.aged), median(runs.ours), median(runs.aged) / median(runs.ours),
                qPrintable([&] {
                    QStringList pairs;
                    for (qsizetype i = 0; i < runs.aged.size(); ++i)
                        pairs << QString::number(runs.aged.at(i) / runs.ours.at(i), 'f', 2);
                    return pairs.join(QStringLiteral(" "));
                }()));
}

void setProduto(kit::TNetConnection &net, const CommandLineClient &cli, const QStringList &accounts, const QString &url,
                int auditRows)
{
    const SetRuns fresh = setProdutoRuns(net, cli, accounts);
    // Milliseconds matter here: both sides take tens of them.
    std::printf("bench: SetProduto %d linhas alteradas: %.3f s; %s (%d UPDATE numa transação): %.3f s; razão %.2f (meta ≤ 1.3;"
                " medianas de 5)\n",
                kSetRows, median(fresh.ours), qPrintable(cli.name()), kSetRows, median(fresh.theirs),
                median(fresh.ours) / median(fresh.theirs));
    printClientPart(fresh);
    if (auditRows <= 0)
        return;
    QElapsedTimer t;
    t.start();
    ageAudit(url, auditRows);
    const double aging = t.nsecsElapsed() / 1e9;
    const SetRuns aged = setProdutoRuns(net, cli, accounts);
    std::printf("bench: SetProduto %d linhas após mais %d linhas de auditoria (gravadas em %.1f s): %.3f s; banco novo: %.3f s;"
                " razão %.2f (meta ≤ 1.10; %s: %.3f s e %.3f s; medianas de 5)\n",
                kSetRows, auditRows, aging, median(aged.ours), median(fresh.ours), median(aged.ours) / median(fresh.ours),
                qPrintable(cli.name()), median(aged.theirs), median(fresh.theirs));
}

// Figure 3 in this process: resident memory before, peak after the dataset is
// loaded; with serverPid, the same of the server process during the load (its
// peak reset first through /proc/PID/clear_refs, so earlier figures do not
// count). Prints client gain, packet size (0 with withPacket false: a packet
// of QVariants of a very large table would not fit), rows, server gain (-1:
// not measured), seconds and the server's peak.
int memory(kit::TNetConnection &net, qint64 serverPid, bool withPacket)
{
    qint64 serverBefore = -1, serverPeakKiB = -1;
    if (serverPid) {
        QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(serverPid));
        if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) {
            clear.close();
            serverBefore = statusKiB("VmRSS:", serverPid);
        }
    }
    const qint64 before = statusKiB("VmRSS:");
    kit::ClientDataSet ds;
    QVariantList args{kLevels};
    QElapsedTimer t;
    t.start();
    net.LoadDataSet(ds, QStringLiteral("GetProduto"), args);
    const double seconds = t.nsecsElapsed() / 1e9;
    const qint64 peak = statusKiB("VmHWM:");
    if (serverBefore >= 0)
        serverPeakKiB = statusKiB("VmHWM:", serverPid);
    const qint64 serverGain = serverBefore < 0 ? -1 : serverPeakKiB - serverBefore;
    // The packet's size, once the peaks are read.
    const qsizetype packet = withPacket ? proto::encodePacket(get(net, QStringLiteral("GetProduto"), {kLevels})).size() : 0;
    std::printf("%lld %lld %d %lld %.3f %lld\n", qlonglong(peak - before) * 1024, qlonglong(packet), ds.recordCount(),
                qlonglong(serverGain) * 1024, seconds, qlonglong(serverPeakKiB) * 1024);
    return 0;
}

struct MemoryRun {
    double clientGain = 0, packet = 0, serverGain = -1, seconds = 0;
    int rows = 0;
    double serverPeak = -1;
};

MemoryRun memoryRun(const QStringList &childArgs)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), childArgs);
    if (!p.waitForFinished(1800000) || p.exitCode() != 0)
        die(QStringLiteral("medição de memória falhou: %1").arg(QString::fromLocal8Bit(p.readAllStandardError())));
    const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
    return {v.value(0).toDouble(), v.value(1).toDouble(), v.value(3).toDouble(), v.value(4).toDouble(), v.value(2).toInt(),
            v.value(5).toDouble()};
}

// The server's peak during the read: what it had then, and what the read added.
QString serverPeak(const MemoryRun &r)
{
    if (r.serverGain < 0)
        return QStringLiteral("não medido");
    return QStringLiteral("%1 MiB (+%2 MiB na leitura)").arg(r.serverPeak / 1048576, 0, 'f', 1).arg(r.serverGain / 1048576, 0, 'f', 1);
}

void memoryFigure(const QStringList &childArgs)
{
    const MemoryRun r = memoryRun(childArgs);
    std::printf("bench: memória do cliente, %d produtos: pico +%.1f MiB; pacote CBOR %.1f MiB; razão %.2f (meta ≤ 1.6);"
                " servidor durante a leitura: pico %s\n",
                r.rows, r.clientGain / 1048576, r.packet / 1048576, r.clientGain / r.packet, qPrintable(serverPeak(r)));
}

// The largest table: GetProduto of the large database's server, then of the
// usual one, each into a fresh client process; the server's peak during the
// read must not grow with the table (a reply is held a chunk at a time).
void largestTable(const QStringList &largeArgs, const QStringList &smallArgs)
{
    const QStringList child{QStringLiteral("--memory"), QStringLiteral("--no-packet")};
    const MemoryRun large = memoryRun(child + largeArgs);
    const MemoryRun small = memoryRun(child + smallArgs);
    const QString ratio = large.serverPeak > 0 && small.serverPeak > 0
                              ? QStringLiteral("; razão dos picos %1").arg(large.serverPeak / small.serverPeak, 0, 'f', 2)
                              : QString();
    std::printf("bench: maior tabela que carrega: GetProduto %d linhas em %.1f s; cliente: pico +%.0f MiB;"
                " servidor: pico %s; com %d linhas (%.2f s): pico %s%s (meta: carrega; o pico do servidor não cresce com a tabela)\n",
                large.rows, large.seconds, large.clientGain / 1048576, qPrintable(serverPeak(large)), small.rows, small.seconds,
                qPrintable(serverPeak(small)), qPrintable(ratio));
}

// sql with each "?" outside quoted literals replaced by its value as a literal.
QString inlined(const srv::pendencias::AreaQuery &q)
{
    QString out;
    // Flips at each quote. A doubled quote inside a literal flips it twice and so leaves the scan
    // still inside that literal.
    bool quoted = false;
    int next = 0;
    for (const QChar c : q.sql) {
        if (c == u'\'')
            quoted = !quoted;
        if (c == u'?' && !quoted) {
            // Every value is written as text, with its own quotes doubled. With the value 0001, A
            // = ? AND B = '?' becomes A = '0001' AND B = '?'. If there are fewer values than
            // marks, the rest become empty literals.
            out += QLatin1Char('\'') + q.values.value(next++).toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
            continue;
        }
        out += c;
    }
    return out;
}

// The worklist of one branch: one call against every area's query run by the
// database's own client in one go (so both scan the same 100,000 products).
void getPendencias(kit::TNetConnection &net, const CommandLineClient &cli)
{
    constexpr int kRuns = 9; // the calls are short: more runs steady the medians
    const QString branch = QStringLiteral("0001");
    QStringList statements;
    // Built once, before the rounds, so that preparing the text is in neither time.
    for (const srv::pendencias::AreaQuery &q : srv::pendencias::queries(branch))
        statements << inlined(q);
    QList<double> ours, theirs;
    qsizetype rows = 0;
    for (int i = 0; i < kRuns; ++i) {
        theirs << cli.selectAll(statements);
        QElapsedTimer t;
        t.start();
        const DataPacket p = get(net, QStringLiteral("GetPendencias"), {branch});
        ours << t.nsecsElapsed() / 1e9;
        rows = p.rows.size();
    }
    std::printf("bench: GetPendencias filial %s, %lld linhas (%lld consultas): %.3f s; %s das mesmas consultas: %.3f s;"
                " razão %.2f (meta ≤ 1.5)\n",
                qPrintable(branch), qlonglong(rows), qlonglong(statements.size()), median(ours), qPrintable(cli.name()),
                median(theirs), median(ours) / median(theirs));
}

// ---- figures 4 and 6: clients as processes of their own ----
// Each client is this program again (--client), so that the clients share no
// allocator, no locks and no event loop: what is measured is the server.

enum class ClientMode { Mixed, Writer };

const char *modeName(ClientMode m) { return m == ClientMode::Mixed ? "mixed" : "writer"; }

struct LoadResult {
    double seconds = 0;
    QList<double> latencies; // seconds per call
    int stale = 0;
    QStringList errors;
    // CPU seconds while the calls ran: the clients', the server's, the database's (0: not measured).
    double clientCpu = 0, serverCpu = 0, databaseCpu = 0;
    // CPU seconds every process of the machine used meanwhile (/proc/stat), the load's own included.
    double machineCpu = 0;
    double callsPerSecond() const { return seconds > 0 ? latencies.size() / seconds : 0; }
    double cpuPerCall() const { return latencies.isEmpty() ? 0 : (clientCpu + serverCpu + databaseCpu) / latencies.size(); }
};

// The pids whose CPU a load counts beside its clients': the server, and the
// database's own server (PostgreSQL's postmaster, whose backends are its children).
struct Measured {
    qint64 server = 0, database = 0;
};

// Fields of /proc/PID/stat from the state on (field 3 is index 0); empty when it is gone.
QList<QByteArray> statFields(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = f.readAll();
    const qsizetype end = line.lastIndexOf(')'); // the command's name may hold spaces
    return end < 0 ? QList<QByteArray>() : line.mid(end + 2).split(' ');
}

// CPU seconds (user and system, every thread) of pid; withChildren: also of
// its children, those alive and those it has reaped (backends that ended).
double cpuSeconds(qint64 pid, bool withChildren)
{
    if (pid <= 0)
        return 0;
    static const double tick = double(sysconf(_SC_CLK_TCK));
    const auto ticks = [](const QList<QByteArray> &f, int from, int count) {
        double t = 0;
        for (int i = from; i < from + count && i < f.size(); ++i)
            t += f.at(i).toDouble();
        return t;
    };
    const QList<QByteArray> own = statFields(QString::number(pid));
    double t = ticks(own, 11, withChildren ? 4 : 2); // utime, stime (cutime, cstime)
    if (withChildren) {
        const QByteArray parent = QByteArray::number(pid);
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!entry.front().isDigit())
                continue;
            const QList<QByteArray> f = statFields(entry);
            if (f.size() > 12 && f.at(1) == parent)
                t += ticks(f, 11, 2);
        }
    }
    return t / tick;
}

// CPU seconds the whole machine has spent busy since boot (every core, user and system).
double machineCpuSeconds()
{
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> cpu = f.readLine().simplified().split(' '); // "cpu user nice system idle iowait irq softirq steal"
    double t = 0;
    for (int i : {1, 2, 3, 6, 7, 8})
        t += i < cpu.size() ? cpu.at(i).toDouble() : 0;
    return t / double(sysconf(_SC_CLK_TCK));
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// One client (in its own process): connects, says "pronto", waits for a line on
// stdin, runs its calls, then writes its latencies, refusals, errors and CPU
// seconds, and stays connected until the next line.
//   mixed:  `rounds` times GetFornecedor, then a one-row SetFornecedor of a random row
//   writer: `rounds` one-row SetFornecedor of rows of its own (index, index + count, ...),
//           so that writers never refuse one another's rows
int runClient(kit::TNetConnection &net, ClientMode mode, int index, int count, int rounds, const QStringList &accounts)
{
    QList<double> mine;
    int stale = 0;
    QStringList errors;
    std::mt19937 rng(index);
    DataPacket p = mode == ClientMode::Writer ? get(net, QStringLiteral("GetFornecedor")) : DataPacket();
    std::fputs("pronto\n", stdout);
    std::fflush(stdout);
    char go[16];
    if (!std::fgets(go, sizeof go, stdin))
        return 1;
    const double cpu0 = processCpuSeconds();
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        int row = 0;
        Delta d;
        QVariantList sent;
        if (mode == ClientMode::Mixed) {
            // As the editor does: the reply goes into a dataset, and the save
            // sends the dataset's own delta of one edited row.
            t.start();
            kit::ClientDataSet ds;
            try {
                net.LoadDataSet(ds, QStringLiteral("GetFornecedor"));
            } catch (const kit::Error &e) {
                mine << t.nsecsElapsed() / 1e9;
                errors << e.text();
                break;
            }
            mine << t.nsecsElapsed() / 1e9;
            ds.setRecNo(int(rng() % quint32(ds.recordCount())));
            kit::Field *account = ds.fieldByName(QStringLiteral("CDCONTCTBL"));
            const QString now = account->asString() == accounts.at(0) ? accounts.at(1) : accounts.at(0);
            ds.edit();
            account->setAsString(now);
            ds.post();
            t.restart();
            sent = {QVariant::fromValue(ds.encodedDelta())};
        } else {
            row = (index + r * count) % int(p.rows.size());
            d = toggled(p, 1, p.indexOf(QStringLiteral("CDCONTCTBL")), accounts.at(0), accounts.at(1), row);
            t.restart();
            sent = {QVariant::fromValue(d)};
        }
        const kit::ServerResult s = net.call(QStringLiteral("SetFornecedor"), sent);
        mine << t.nsecsElapsed() / 1e9;
        if (s.ok && mode == ClientMode::Writer)
            p.rows[row] = d.rows.at(0).newValues; // the stored row now
        else if (!s.ok && s.error == kStale)
            ++stale;
        else if (!s.ok)
            errors << s.error;
    }
    QByteArray out = "lat";
    for (double l : std::as_const(mine))
        out += ' ' + QByteArray::number(l, 'g', 9);
    out += "\nstale " + QByteArray::number(stale) + '\n';
    out += "cpu " + QByteArray::number(processCpuSeconds() - cpu0, 'g', 9) + '\n';
    for (const QString &e : std::as_const(errors))
        out += "err " + e.simplified().toUtf8() + '\n';
    out += "fim\n";
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    std::fgets(go, sizeof go, stdin); // connected until the CPU seconds are read
    return 0;
}

// n client processes at once; the time runs from the moment all are connected
// and told to start until the last one has answered.
LoadResult load(ClientMode mode, int n, int rounds, const QStringList &baseArgs, const Measured &measured = {})
{
    LoadResult out;
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int c = 0; c < n; ++c) {
        auto proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(QCoreApplication::applicationFilePath(),
                    baseArgs + QStringList{QStringLiteral("--client"), QString::fromLatin1(modeName(mode)),
                                           QStringLiteral("--index"), QString::number(c), QStringLiteral("--count"),
                                           QString::number(n), QStringLiteral("--rounds"), QString::number(rounds)});
        clients.push_back(std::move(proc));
    }
    const auto readUntil = [](QProcess &p, const QByteArray &mark, QByteArray &buffer) {
        while (!buffer.contains(mark)) {
            if (!p.waitForReadyRead(300000))
                die(QStringLiteral("um cliente parou sem responder"));
            buffer += p.readAllStandardOutput();
        }
    };
    std::vector<QByteArray> buffers(clients.size());
    for (size_t c = 0; c < clients.size(); ++c)
        readUntil(*clients[c], "pronto\n", buffers[c]);
    const double server0 = cpuSeconds(measured.server, false), database0 = cpuSeconds(measured.database, true);
    const double machine0 = machineCpuSeconds();
    QElapsedTimer t;
    t.start();
    for (auto &p : clients)
        p->write("go\n");
    for (auto &p : clients)
        p->waitForBytesWritten(10000);
    for (size_t c = 0; c < clients.size(); ++c)
        readUntil(*clients[c], "fim\n", buffers[c]);
    out.seconds = t.nsecsElapsed() / 1e9;
    out.machineCpu = machineCpuSeconds() - machine0;
    out.serverCpu = cpuSeconds(measured.server, false) - server0;
    out.databaseCpu = cpuSeconds(measured.database, true) - database0;
    // Read while every client is still connected: a database session that is
    // ending shows its CPU neither as its own nor yet as its parent's.
    for (auto &p : clients)
        p->write("sair\n");
    for (size_t c = 0; c < clients.size(); ++c) {
        clients[c]->waitForFinished(30000);
        for (const QByteArray &line : buffers[c].split('\n')) {
            if (line.startsWith("lat")) {
                for (const QByteArray &v : line.mid(3).trimmed().split(' '))
                    if (!v.isEmpty())
                        out.latencies << v.toDouble();
            } else if (line.startsWith("cpu ")) {
                out.clientCpu += line.mid(4).toDouble();
            } else if (line.startsWith("stale ")) {
                out.stale += line.mid(6).toInt();
            } else if (line.startsWith("err ")) {
                out.errors << QString::fromUtf8(line.mid(4));
            }
        }
    }
    return out;
}

void printErrors(const QStringList &errors, int stale)
{
    std::printf("bench:   recusas por registro alterado: %d; outros erros: %lld\n", stale, qlonglong(errors.size()));
    if (!errors.isEmpty())
        std::printf("bench:   primeiro erro: %s\n", qPrintable(errors.first()));
}

// The mixed figure against what the machine can do: one call alone costs
// cpuPerCall CPU seconds (clients, server and database together), so cores
// can serve at most cores / cpuPerCall calls per second; the ratio to that
// limit compares across machines, the ratio to one client does not.
void concurrency(int clients, int rounds, const QStringList &baseArgs, const Measured &measured)
{
    const LoadResult one = load(ClientMode::Mixed, 1, rounds * 2, baseArgs, measured);
    const LoadResult many = load(ClientMode::Mixed, clients, rounds, baseArgs, measured);
    const int cores = QThread::idealThreadCount();
    const double limit = one.cpuPerCall() > 0 ? cores / one.cpuPerCall() : 0;
    std::printf("bench: %d clientes (processos) GetFornecedor+SetFornecedor: %.0f chamadas/s; 1 cliente: %.0f chamadas/s;"
                " razão %.2f; p99 %.0f ms (1 cliente: %.0f ms; meta ≤ 100 ms)\n",
                clients, many.callsPerSecond(), one.callsPerSecond(), many.callsPerSecond() / one.callsPerSecond(),
                percentile(many.latencies, 0.99) * 1000, percentile(one.latencies, 0.99) * 1000);
    const auto share = [](const LoadResult &r) {
        const double n = qMax<qsizetype>(1, r.latencies.size()) / 1000.0; // ms per call
        return QStringLiteral("%1 ms (cliente %2, servidor %3, banco %4)")
            .arg(r.cpuPerCall() * 1000, 0, 'f', 2).arg(r.clientCpu / n, 0, 'f', 2).arg(r.serverCpu / n, 0, 'f', 2)
            .arg(r.databaseCpu / n, 0, 'f', 2);
    };
    std::printf("bench:   CPU por chamada: 1 cliente %s; %d clientes %s; %d núcleos; limite de CPU %.0f chamadas/s;"
                " %d clientes / limite: razão %.2f (meta ≥ 0.9)\n",
                qPrintable(share(one)), clients, qPrintable(share(many)), cores, limit, clients,
                limit > 0 ? many.callsPerSecond() / limit : 0.0);
    // On a shared machine the other processes hold some of the cores: the
    // same limit on the cores they left free says whether the load waited
    // for the server or for the machine.
    const double others = qMax(0.0, many.machineCpu - many.clientCpu - many.serverCpu - many.databaseCpu);
    const double left = many.seconds > 0 ? qMax(0.0, cores - others / many.seconds) : 0;
    const double leftLimit = one.cpuPerCall() > 0 ? left / one.cpuPerCall() : 0;
    std::printf("bench:   outros processos da máquina durante os %d clientes: %.1f núcleos ocupados; limite nos %.1f núcleos"
                " que sobraram %.0f chamadas/s; %d clientes / esse limite: razão %.2f\n",
                clients, many.seconds > 0 ? others / many.seconds : 0.0, left, leftLimit, clients,
                leftLimit > 0 ? many.callsPerSecond() / leftLimit : 0.0);
    printErrors(one.errors + many.errors, one.stale + many.stale);
}

// 32 writers against one; then the one writer's latency against the floor: a
// bare C transaction doing the same UPDATE, on the same file or database.
void writers(int clients, int saves, const QString &url, const QStringList &baseArgs, const QStringList &keys,
             const QStringList &values)
{
    const LoadResult one = load(ClientMode::Writer, 1, saves, baseArgs);
    const LoadResult many = load(ClientMode::Writer, clients, qMax(1, saves / clients * 2), baseArgs);
    std::printf("bench: %d gravadores (processos), SetFornecedor de uma linha: %.0f gravações/s; 1 gravador: %.0f gravações/s;"
                " razão %.2f (meta ≥ 2); p99 %.1f ms (meta ≤ 25 ms; 1 gravador: %.1f ms)\n",
                clients, many.callsPerSecond(), one.callsPerSecond(), many.callsPerSecond() / one.callsPerSecond(),
                percentile(many.latencies, 0.99) * 1000, percentile(one.latencies, 0.99) * 1000);
    printErrors(one.errors + many.errors, one.stale + many.stale);
    if (!bare::available(url))
        return;
    const QList<double> floor = bare::saves(url, "FORNECEDOR", "CDCONTCTBL", "NRINSJURFORN", keys, values);
    std::printf("bench: latência de um SetFornecedor de uma linha, 1 cliente: p50 %.2f ms, p99 %.2f ms; transação C pura"
                " (BEGIN%s; o mesmo UPDATE; COMMIT; mesmos pragmas): p50 %.2f ms, p99 %.2f ms; razão p50 %.2f, p99 %.2f"
                " (piso; sem meta própria)\n",
                percentile(one.latencies, 0.5) * 1000, percentile(one.latencies, 0.99) * 1000,
                url.startsWith(QLatin1String("sqlite:")) ? " IMMEDIATE" : "", percentile(floor, 0.5) * 1000,
                percentile(floor, 0.99) * 1000, percentile(one.latencies, 0.5) / percentile(floor, 0.5),
                percentile(one.latencies, 0.99) / percentile(floor, 0.99));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption database(QStringLiteral("database"), QString(), QStringLiteral("url"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("n"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"), QString(), QStringLiteral("file"));
    const QCommandLineOption clients(QStringLiteral("clients"), QString(), QStringLiteral("n"), QStringLiteral("32"));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QString(), QStringLiteral("n"), QStringLiteral("40"));
    const QCommandLineOption saves(QStringLiteral("saves"), QString(), QStringLiteral("n"), QStringLiteral("400"));
    const QCommandLineOption memoryOnly(QStringLiteral("memory"));
    const QCommandLineOption client(QStringLiteral("client"), QString(), QStringLiteral("mode"));
    const QCommandLineOption index(QStringLiteral("index"), QString(), QStringLiteral("i"), QStringLiteral("0"));
    const QCommandLineOption count(QStringLiteral("count"), QString(), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption figures(QStringLiteral("figures"), QString(), QStringLiteral("list"), QStringLiteral("1,2,3,4,5,6"));
    const QCommandLineOption serverPid(QStringLiteral("server-pid"), QString(), QStringLiteral("pid"), QStringLiteral("0"));
    const QCommandLineOption noPacket(QStringLiteral("no-packet"));
    const QCommandLineOption auditRows(QStringLiteral("audit-rows"), QString(), QStringLiteral("n"), QStringLiteral("1000000"));
    const QCommandLineOption databasePid(QStringLiteral("database-pid"), QString(), QStringLiteral("pid"), QStringLiteral("0"));
    const QCommandLineOption ageAuditRows(QStringLiteral("age-audit"), QString(), QStringLiteral("n"));
    const QCommandLineOption agedPort(QStringLiteral("aged-port"), QString(), QStringLiteral("n"));
    const QCommandLineOption largest(QStringLiteral("largest"));
    const QCommandLineOption smallPort(QStringLiteral("small-port"), QString(), QStringLiteral("n"));
    const QCommandLineOption smallPasswordFile(QStringLiteral("small-password-file"), QString(), QStringLiteral("file"));
    const QCommandLineOption smallServerPid(QStringLiteral("small-server-pid"), QString(), QStringLiteral("pid"), QStringLiteral("0"));
    p.addOptions({database, port, passwordFile, clients, rounds, saves, memoryOnly, client, index, count, figures, serverPid,
                  noPacket, largest, smallPort, smallPasswordFile, smallServerPid, auditRows, databasePid, ageAuditRows,
                  agedPort});
    p.process(app);
    if (p.isSet(ageAuditRows)) {
        if (!p.isSet(database))
            die(QStringLiteral("uso: bench_server --age-audit N --database URL"));
        QElapsedTimer t;
        t.start();
        ageAudit(p.value(database), p.value(ageAuditRows).toInt());
        std::printf("bench: %d linhas de auditoria a mais na cópia do banco: %.1f s\n", p.value(ageAuditRows).toInt(),
                    t.nsecsElapsed() / 1e9);
        return 0;
    }
    if (!p.isSet(port) || !p.isSet(passwordFile)
        || (!p.isSet(database) && !p.isSet(memoryOnly) && !p.isSet(client) && !p.isSet(largest)))
        die(QStringLiteral("uso: bench_server --database URL --port P --password-file F [--clients N] [--rounds N] [--saves N]"));
    if (p.isSet(largest)) {
        largestTable({QStringLiteral("--port"), p.value(port), QStringLiteral("--password-file"), p.value(passwordFile),
                      QStringLiteral("--server-pid"), p.value(serverPid)},
                     {QStringLiteral("--port"), p.value(smallPort), QStringLiteral("--password-file"), p.value(smallPasswordFile),
                      QStringLiteral("--server-pid"), p.value(smallServerPid)});
        return 0;
    }

    Session session(quint16(p.value(port).toUInt()), p.value(passwordFile));
    // Two accounts of the last level, for changes that are always real ones.
    const QStringList accounts{QStringLiteral("111010001"), QStringLiteral("111010002")};
    const QStringList baseArgs{QStringLiteral("--port"), p.value(port), QStringLiteral("--password-file"), p.value(passwordFile)};
    try {
        kit::TNetConnection net;
        connectTo(net);
        if (p.isSet(memoryOnly))
            return memory(net, p.value(serverPid).toLongLong(), !p.isSet(noPacket));
        if (p.isSet(client))
            return runClient(net, p.value(client) == QLatin1String("writer") ? ClientMode::Writer : ClientMode::Mixed,
                             p.value(index).toInt(), p.value(count).toInt(), p.value(rounds).toInt(), accounts);

        const QString url = p.value(database);
        const CommandLineClient cli(url);
        if (!cli.found())
            die(QStringLiteral("%1 não encontrado").arg(cli.name()));
        // A subset of the figures, for profiling one of them.
        const QStringList wanted = p.value(figures).split(QLatin1Char(','));
        if (wanted.contains(QLatin1String("1")))
            getProduto(net, cli, url);
        if (wanted.contains(QLatin1String("2")) && p.isSet(agedPort))
            setProdutoBesideAged(net, cli, accounts, p.value(agedPort).toInt());
        else if (wanted.contains(QLatin1String("2")))
            setProduto(net, cli, accounts, url, p.value(auditRows).toInt());
        if (wanted.contains(QLatin1String("3")))
            memoryFigure(QStringList{QStringLiteral("--memory"), QStringLiteral("--server-pid"), p.value(serverPid)} + baseArgs);
        if (wanted.contains(QLatin1String("4")))
            concurrency(p.value(clients).toInt(), p.value(rounds).toInt(), baseArgs,
                        {p.value(serverPid).toLongLong(), p.value(databasePid).toLongLong()});
        if (wanted.contains(QLatin1String("5")))
            getPendencias(net, cli);
        if (wanted.contains(QLatin1String("6"))) {
            const DataPacket suppliers = get(net, QStringLiteral("GetFornecedor"));
            const int key = suppliers.indexOf(QStringLiteral("NRINSJURFORN")), account = suppliers.indexOf(QStringLiteral("CDCONTCTBL"));
            QStringList keys, values;
            // Rows the writers do not touch: the floor writes rows of its own,
            // each to the other account (SQLite writes nothing for a row
            // updated to the bytes it holds, and the commit then skips its flush).
            for (qsizetype r = suppliers.rows.size() - 1; r >= 0 && keys.size() < p.value(saves).toInt(); --r) {
                keys << suppliers.rows.at(r).at(key).toString();
                values << (suppliers.rows.at(r).at(account).toString() == accounts.at(0) ? accounts.at(1) : accounts.at(0));
            }
            writers(p.value(clients).toInt(), p.value(saves).toInt(), url, baseArgs, keys, values);
        }
    } catch (const kit::Error &e) {
        die(e.text());
    }
    return 0;
}

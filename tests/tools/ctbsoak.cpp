// ctbsoak: the client side of scripts/soak.sh and scripts/killsave.sh (not a test).
//
//   ctbsoak client  --port P --password-file F --id N --seconds S --journal FILE
//       Saves and reads for S seconds against 127.0.0.1:P as "admin": each round
//       reads the global parameters and saves the counter CDREFLOTECTBL one
//       higher, as "COUNT:ID:SEQ" (unique per attempt), then reads the products.
//       Every attempt and what the client was told goes to FILE, one line each:
//       "ok VALUE", "refused VALUE", "error VALUE" or "unknown VALUE" (the
//       connection was lost before the reply). Reconnects whenever it loses the server.
//   ctbsoak verify  --database URL --journals DIR
//       Every "ok" value is stored in the audit trail, no "refused"/"error" one
//       is, and the accepted saves form one unbroken chain 1, 2, ... ending at
//       the stored counter (no lost update). Prints the counts; exit 1 on a fault.
//   ctbsoak bigsave --port P --password-file F --account CODE
//       Saves every product's CDCTBLENTRPR as CODE in one call; prints "enviado"
//       once the call is sent, then "ok", "erro: TEXT" or "perdida".
//   ctbsoak state   --database URL [--accounts]
//       Prints "valor=V produtos=N auditoria=M integridade=T" of the products
//       (V the one CDCTBLENTRPR they all hold, or "MISTO"); with --accounts, two
//       analytic accounts to switch between instead.
// PostgreSQL URLs read their password from CTB_DB_PASSWORD.

#include "server/rawclient.h"

#include "protocol/codec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <cstdio>

using namespace proto;

namespace {

const QString kCounter = QStringLiteral("CDREFLOTECTBL");
const QString kStale = QStringLiteral("O registro foi alterado por outro usuário. Atualize os dados e tente novamente.");

void out(const QString &text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

QString readPassword(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine()).trimmed() : QString();
}

// A logged-in connection to the server, remade after every loss.
class Session {
public:
    Session(quint16 port, QString password) : m_port(port), m_password(std::move(password)) {}

    // Logs in, retrying while the server is down, until deadline (ms since epoch).
    bool connect(qint64 deadline)
    {
        while (QDateTime::currentMSecsSinceEpoch() < deadline) {
            m_raw = std::make_unique<RawClient>();
            if (m_raw->connectTo(QStringLiteral("127.0.0.1"), m_port)
                && RawClient::ok(m_raw->hello(QStringLiteral("admin"), m_password)))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    // The reply, or an empty map when the connection was lost on the way.
    QCborMap call(const QString &method, const QCborArray &args = {}) { return m_raw->call(method, args); }
    RawClient &raw() { return *m_raw; }

private:
    quint16 m_port;
    QString m_password;
    std::unique_ptr<RawClient> m_raw;
};

int runClient(const QCommandLineParser &p)
{
    Session s(quint16(p.value(QStringLiteral("port")).toUInt()), readPassword(p.value(QStringLiteral("password-file"))));
    const QString id = p.value(QStringLiteral("id"));
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + p.value(QStringLiteral("seconds")).toLongLong() * 1000;
    QFile journal(p.value(QStringLiteral("journal")));
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append))
        return 2;
    const auto note = [&](const char *what, const QString &value) {
        journal.write(QByteArray(what) + ' ' + value.toUtf8() + '\n');
        journal.flush();
    };
    qint64 seq = 0;
    bool connected = false;
    while (QDateTime::currentMSecsSinceEpoch() < end) {
        if (!connected && !(connected = s.connect(end)))
            break;
        const QCborMap got = s.call(QStringLiteral("GetParamCtbl"));
        if (got.isEmpty()) {
            connected = false;
            continue;
        }
        if (!RawClient::ok(got)) { // the server could not read: try again
            QThread::msleep(50);
            continue;
        }
        const DataPacket params = packetFromCbor(got.value(QStringLiteral("result")));
        const int col = params.indexOf(kCounter);
        if (params.rows.isEmpty() || col < 0)
            return 3;
        const int count = params.rows.at(0).at(col).toString().section(QLatin1Char(':'), 0, 0).toInt();
        const QString value = QStringLiteral("%1:%2:%3").arg(count + 1).arg(id).arg(++seq);
        Row now = params.rows.at(0);
        now[col] = value;
        const Delta d{params.fields, {DeltaRow{RowStatus::Modified, params.rows.at(0), now}}};
        const QCborMap saved = s.call(QStringLiteral("SetParamCtbl"), QCborArray{deltaToCbor(d)});
        if (saved.isEmpty()) {
            note("unknown", value);
            connected = false;
            continue;
        }
        note(RawClient::ok(saved) ? "ok" : RawClient::error(saved) == kStale ? "refused" : "error", value);
        if (s.call(QStringLiteral("GetProduto"), {QStringLiteral("3")}).isEmpty())
            connected = false;
    }
    return 0;
}

QSqlDatabase openUrl(const QString &text)
{
    const QUrl url(text);
    const bool pg = url.scheme().startsWith(QStringLiteral("postgres"));
    QSqlDatabase db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), QStringLiteral("soak"));
    if (pg) {
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        db.setPassword(qEnvironmentVariable("CTB_DB_PASSWORD"));
    } else {
        db.setDatabaseName(url.path());
    }
    if (!db.open()) {
        std::fprintf(stderr, "ctbsoak: %s\n", qPrintable(db.lastError().text()));
        std::exit(2);
    }
    return db;
}

int runVerify(const QCommandLineParser &p)
{
    QHash<QString, QString> told; // value -> what its client was told
    QHash<QString, int> counts;
    const QDir dir(p.value(QStringLiteral("journals")));
    for (const QString &name : dir.entryList({QStringLiteral("*.journal")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return 2;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            const QString kind = line.section(QLatin1Char(' '), 0, 0), value = line.section(QLatin1Char(' '), 1);
            if (!value.isEmpty()) {
                told.insert(value, kind);
                ++counts[kind];
            }
        }
    }
    QSqlDatabase db = openUrl(p.value(QStringLiteral("database")));
    QSqlQuery q(db);
    // Each accepted save wrote one audit row in its own transaction.
    QHash<int, QString> chain; // counter -> value
    QStringList faults;
    int rows = 0;
    q.exec(QStringLiteral("SELECT DSVALANT, DSVALNOV FROM CTBAUDITORIA WHERE NMTABELA = 'PARAMCTBL'"));
    QSet<QString> stored;
    while (q.next()) {
        const QString before = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object().value(kCounter).toString();
        const QString after = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object().value(kCounter).toString();
        if (!after.contains(QLatin1Char(':')))
            continue; // not a soak save
        ++rows;
        const int n = after.section(QLatin1Char(':'), 0, 0).toInt();
        if (chain.contains(n))
            faults << QStringLiteral("contador %1 gravado duas vezes (%2, %3): atualização perdida").arg(n).arg(chain.value(n), after);
        chain.insert(n, after);
        if (before.section(QLatin1Char(':'), 0, 0).toInt() != n - 1)
            faults << QStringLiteral("%1 gravado sobre %2").arg(after, before);
        stored.insert(after);
    }
    q.exec(QStringLiteral("SELECT CDREFLOTECTBL FROM PARAMCTBL"));
    const QString final = q.next() ? q.value(0).toString() : QString();
    const int last = final.section(QLatin1Char(':'), 0, 0).toInt();
    if (last != rows)
        faults << QStringLiteral("contador final %1, mas %2 gravações na auditoria").arg(last).arg(rows);
    int okFound = 0, failedFound = 0, unknownStored = 0;
    for (auto it = told.begin(); it != told.end(); ++it) {
        const bool in = stored.contains(it.key());
        if (it.value() == QLatin1String("ok")) {
            okFound += in;
            if (!in)
                faults << QStringLiteral("%1 confirmada ao cliente e não gravada").arg(it.key());
        } else if (it.value() == QLatin1String("unknown")) {
            unknownStored += in;
        } else if (in) {
            ++failedFound;
            faults << QStringLiteral("%1 recusada ao cliente e gravada").arg(it.key());
        }
    }
    for (const QString &v : std::as_const(stored))
        if (!told.contains(v))
            faults << QStringLiteral("%1 gravada sem que um cliente a tenha enviado").arg(v);
    QString integrity = QStringLiteral("n/a");
    if (db.driverName() == QLatin1String("QSQLITE") && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
        integrity = q.value(0).toString();
    if (integrity != QLatin1String("n/a") && integrity != QLatin1String("ok"))
        faults << QStringLiteral("integrity_check: ") + integrity;
    out(QStringLiteral("confirmadas=%1 (gravadas %2) recusadas=%3 erros=%4 (gravadas %5) sem_resposta=%6 (gravadas %7) "
                       "contador_final=%8 integridade=%9 falhas=%10")
            .arg(counts.value(QStringLiteral("ok"))).arg(okFound).arg(counts.value(QStringLiteral("refused")))
            .arg(counts.value(QStringLiteral("error"))).arg(failedFound).arg(counts.value(QStringLiteral("unknown")))
            .arg(unknownStored).arg(last).arg(integrity).arg(faults.size()));
    for (const QString &f : std::as_const(faults).mid(0, 20))
        out(QStringLiteral("FALHA: ") + f);
    return faults.isEmpty() ? 0 : 1;
}

int runBigSave(const QCommandLineParser &p)
{
    Session s(quint16(p.value(QStringLiteral("port")).toUInt()), readPassword(p.value(QStringLiteral("password-file"))));
    if (!s.connect(QDateTime::currentMSecsSinceEpoch() + 30000))
        return 2;
    const DataPacket products = packetFromCbor(s.call(QStringLiteral("GetProduto"), {QStringLiteral("3")}).value(QStringLiteral("result")));
    const int col = products.indexOf(QStringLiteral("CDCTBLENTRPR"));
    if (col < 0)
        return 3;
    Delta d{products.fields, {}};
    for (const Row &r : products.rows) {
        Row now = r;
        now[col] = p.value(QStringLiteral("account"));
        d.rows << DeltaRow{RowStatus::Modified, r, now};
    }
    QCborMap call;
    call.insert(QStringLiteral("op"), QStringLiteral("call"));
    call.insert(QStringLiteral("id"), 1);
    call.insert(QStringLiteral("method"), QStringLiteral("SetProduto"));
    call.insert(QStringLiteral("args"), QCborArray{deltaToCbor(d)});
    s.raw().send(call);
    out(QStringLiteral("enviado"));
    const QCborMap reply = s.raw().receive(600000).toMap();
    if (reply.isEmpty())
        out(QStringLiteral("perdida"));
    else
        out(RawClient::ok(reply) ? QStringLiteral("ok") : QStringLiteral("erro: ") + RawClient::error(reply));
    return 0;
}

int runState(const QCommandLineParser &p)
{
    QSqlDatabase db = openUrl(p.value(QStringLiteral("database")));
    QSqlQuery q(db);
    if (p.isSet(QStringLiteral("accounts"))) {
        q.exec(QStringLiteral("SELECT CDCONTCTBL FROM CONTCTBL WHERE IDTIPOCONT = 'A' ORDER BY CDCONTCTBL DESC"));
        QStringList two;
        while (two.size() < 2 && q.next())
            two << q.value(0).toString();
        out(two.join(QLatin1Char(' ')));
        return two.size() == 2 ? 0 : 1;
    }
    q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT COALESCE(CDCTBLENTRPR, '')), MIN(COALESCE(CDCTBLENTRPR, ''))"
                          " FROM PRODUTO WHERE CDNVPRODUTO = '3'"));
    q.next();
    const int products = q.value(0).toInt();
    const QString value = q.value(1).toInt() == 1 ? q.value(2).toString() : QStringLiteral("MISTO");
    q.exec(QStringLiteral("SELECT COUNT(*) FROM CTBAUDITORIA WHERE NMTABELA = 'PRODUTO'"));
    q.next();
    const int audit = q.value(0).toInt();
    QString integrity = QStringLiteral("n/a");
    if (db.driverName() == QLatin1String("QSQLITE") && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
        integrity = q.value(0).toString();
    out(QStringLiteral("valor=%1 produtos=%2 auditoria=%3 integridade=%4").arg(value).arg(products).arg(audit).arg(integrity));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("client | verify | bigsave | state"));
    for (const char *name : {"port", "password-file", "id", "seconds", "journal", "database", "journals", "account"})
        p.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("valor")));
    p.addOption(QCommandLineOption(QStringLiteral("accounts")));
    p.process(app);
    const QString mode = p.positionalArguments().value(0);
    if (mode == QLatin1String("client"))
        return runClient(p);
    if (mode == QLatin1String("verify"))
        return runVerify(p);
    if (mode == QLatin1String("bigsave"))
        return runBigSave(p);
    if (mode == QLatin1String("state"))
        return runState(p);
    std::fprintf(stderr, "uso: ctbsoak client|verify|bigsave|state [opções] (veja o início de tests/tools/ctbsoak.cpp)\n");
    return 2;
}

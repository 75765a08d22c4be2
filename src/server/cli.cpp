#include "cli.h"

#include "auth.h"
#include "database.h"
#include "demo.h"
#include "registry.h"
#include "schema.h"
#include "seedbench.h"
#include "server.h"

#include "protocol/codec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSocketNotifier>
#include <QSslSocket>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace srv::cli {

namespace {

const char kHelp[] =
    "Uso:\n"
    "  ctbserver --database URL [--listen HOST:PORTA] [opções]\n"
    "      Atende os módulos Ger02900.rdmParamContabil e Ger02901.rdmContaAutomatica.\n"
    "  ctbserver --database URL --init-demo --password-file ARQ [--force]\n"
    "      Cria o esquema e os dados de demonstração; grava em ARQ (modo 0600) a senha\n"
    "      gerada do operador administrador \"admin\".\n"
    "  ctbserver --database URL --add-operator LOGIN --group CODIGO [--admin] [--name NOME]\n"
    "            --password-file ARQ\n"
    "      Cria um operador num grupo existente com a senha lida de ARQ.\n"
    "  ctbserver --database URL --seed-bench [--products N] [--suppliers N] [--customers N]\n"
    "            [--branches N]\n"
    "      Acrescenta a um banco criado com --init-demo os dados de benchmark (padrão: 100000\n"
    "      produtos do último nível, 20000 fornecedores, 20000 clientes, 200 filiais).\n"
    "\n"
    "Opções:\n"
    "  --database URL          sqlite:///caminho/absoluto.db ou postgresql://usuario@servidor:porta/banco\n"
    "  --db-password-file ARQ  senha do PostgreSQL (ou a variável CTB_DB_PASSWORD)\n"
    "  --listen HOST:PORTA     endereço de escuta (padrão 127.0.0.1:7420; porta 0 escolhe uma livre)\n"
    "  --max-frame BYTES       tamanho máximo de uma mensagem (padrão 67108864)\n"
    "  --max-connections N     conexões atendidas ao mesmo tempo; as demais são recusadas\n"
    "                          (padrão: o que o limite de descritores do processo permite)\n"
    "  --hello-timeout SEG     prazo para o cliente se identificar (hello) depois de conectar\n"
    "                          (padrão 10 segundos)\n"
    "  --frame-timeout SEG     prazo para uma mensagem começada chegar inteira (padrão 30 segundos)\n"
    "  --idle-timeout SEG      encerra a conexão identificada que passa SEG segundos sem chamadas\n"
    "                          (padrão 1800; 0: nunca)\n"
    "  --max-output BYTES      respostas ainda não lidas que uma conexão pode acumular; acima disso\n"
    "                          ela deixa de ser lida (padrão 1048576)\n"
    "  --write-timeout SEG     acima de --max-output, encerra a conexão do cliente que nada lê\n"
    "                          nesse prazo (padrão 60 segundos)\n"
    "  --tls-cert ARQ          certificado PEM (obrigatório fora do endereço local)\n"
    "  --tls-key ARQ           chave privada PEM do certificado\n"
    "  --force                 com --init-demo: recria um banco e um arquivo de senha existentes\n"
    "  --exit-with-stdin       termina quando a entrada padrão se fecha (quem o iniciou terminou)\n"
    "  --hold-before-commit ARQ  testes de falha: cada gravação, ao chegar ao commit, cria ARQ e\n"
    "                          fica parada até o servidor ser encerrado\n"
    "  --help                  mostra esta ajuda\n"
    "  --version               mostra a versão\n"
    "\n"
    "Códigos de saída: 0 sucesso, 1 falha, 2 argumentos inválidos, 3 banco de dados inacessível,\n"
    "4 endereço de escuta indisponível.\n";

struct OptionDef {
    const char *name;
    bool takesValue;
};

const OptionDef kOptions[] = {
    {"database", true}, {"db-password-file", true}, {"listen", true}, {"max-frame", true}, {"max-connections", true},
    {"hello-timeout", true}, {"frame-timeout", true}, {"idle-timeout", true}, {"max-output", true}, {"write-timeout", true},
    {"tls-cert", true}, {"tls-key", true}, {"init-demo", false}, {"password-file", true},
    {"force", false}, {"add-operator", true}, {"group", true}, {"admin", false}, {"name", true},
    {"help", false}, {"version", false}, {"exit-with-stdin", false}, {"seed-bench", false}, {"products", true},
    {"suppliers", true}, {"customers", true}, {"branches", true}, {"hold-before-commit", true},
};

// The serving settings given as whole numbers: their range, unit and place.
struct NumberSetting {
    const char *name;
    qint64 min;
    qint64 max;
    const char *unit; // as the error names it: " de bytes", " de segundos" or nothing
    void (*apply)(ServerConfig &, qint64);
};

constexpr qint64 kLongestWaitSeconds = 3600;

const NumberSetting kNumberSettings[] = {
    {"max-frame", 64, 0xFFFFFFFFLL, " de bytes", [](ServerConfig &c, qint64 v) { c.maxFrame = v; }},
    {"max-connections", 1, 100000, "", [](ServerConfig &c, qint64 v) { c.maxConnections = int(v); }},
    {"hello-timeout", 1, kLongestWaitSeconds, " de segundos", [](ServerConfig &c, qint64 v) { c.helloTimeoutMs = int(v * 1000); }},
    {"frame-timeout", 1, kLongestWaitSeconds, " de segundos", [](ServerConfig &c, qint64 v) { c.frameTimeoutMs = int(v * 1000); }},
    {"idle-timeout", 0, 7 * 24 * 3600, " de segundos", [](ServerConfig &c, qint64 v) { c.idleTimeoutMs = int(v * 1000); }},
    {"max-output", 4096, 0xFFFFFFFFLL, " de bytes", [](ServerConfig &c, qint64 v) { c.maxOutput = v; }},
    {"write-timeout", 1, kLongestWaitSeconds, " de segundos", [](ServerConfig &c, qint64 v) { c.writeTimeoutMs = int(v * 1000); }},
};

// SIGTERM and SIGINT reach the event loop through a socket pair: the handler
// only writes the signal's number, the loop then stops the server.
int g_signalPipe[2] = {-1, -1};

void onStopSignal(int sig)
{
    const unsigned char n = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &n, 1);
}

void say(FILE *to, const QString &text)
{
    std::fprintf(to, "ctbserver: %s\n", text.toUtf8().constData());
    std::fflush(to);
}

struct Failure {
    int code;
    QString text;
};

[[noreturn]] void fail(int code, const QString &text)
{
    throw Failure{code, text};
}

QString dbPassword(const QCommandLineParser &p)
{
    if (p.isSet(QStringLiteral("db-password-file")))
        return QString::fromUtf8(auth::readPasswordFile(p.value(QStringLiteral("db-password-file"))));
    return qEnvironmentVariable("CTB_DB_PASSWORD");
}

// The main connection of a command; a database problem ends with ExitDatabase.
struct MainDb {
    QString name = QStringLiteral("ctb-principal");
    QSqlDatabase db;
    MainDb(const DbUrl &url, const QString &password)
    {
        try {
            db = openConnection(url, password, name);
        } catch (const ServerError &e) {
            if (!e.detail.isEmpty())
                say(stderr, e.detail);
            fail(ExitDatabase, e.message);
        }
    }
    ~MainDb()
    {
        db = QSqlDatabase();
        closeConnection(name);
    }
};

void removeSqliteFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

int initDemo(const QCommandLineParser &p, const DbUrl &url)
{
    if (!p.isSet(QStringLiteral("password-file")))
        fail(ExitBadArguments, QStringLiteral("--init-demo exige --password-file ARQ."));
    const QString pwFile = p.value(QStringLiteral("password-file"));
    const bool force = p.isSet(QStringLiteral("force"));
    if (QFile::exists(pwFile) && !force)
        fail(ExitFailure, QStringLiteral("O arquivo de senha %1 já existe; use --force para substituí-lo.").arg(pwFile));
    if (url.engine == Engine::SQLite && QFile::exists(url.path)) {
        bool made;
        {
            MainDb m(url, dbPassword(p));
            made = schema::hasData(m.db);
        }
        if (made && !force)
            fail(ExitFailure, QStringLiteral("O banco de dados %1 já contém dados; use --force para recriá-lo.").arg(url.display()));
        if (force)
            removeSqliteFiles(url.path);
    }
    MainDb m(url, dbPassword(p));
    if (schema::hasData(m.db)) {
        if (!force)
            fail(ExitFailure, QStringLiteral("O banco de dados %1 já contém dados; use --force para recriá-lo.").arg(url.display()));
        schema::dropAll(m.db);
    }
    schema::migrate(m.db);
    const QByteArray password = auth::randomPassword(16);
    auth::writePasswordFile(pwFile, password, force);
    try {
        demo::populate(m.db, password);
    } catch (...) {
        QFile::remove(pwFile);
        throw;
    }
    say(stdout, QStringLiteral("banco de demonstração criado em %1; senha do operador %2 gravada em %3")
                    .arg(url.display(), demo::kAdminLogin, pwFile));
    return ExitOk;
}

int addOperator(const QCommandLineParser &p, const DbUrl &url)
{
    const QString login = p.value(QStringLiteral("add-operator"));
    if (!p.isSet(QStringLiteral("group")) || !p.isSet(QStringLiteral("password-file")))
        fail(ExitBadArguments, QStringLiteral("--add-operator exige --group CODIGO e --password-file ARQ."));
    if (url.engine == Engine::SQLite && !QFile::exists(url.path))
        fail(ExitDatabase, QStringLiteral("O banco de dados %1 não existe; crie-o com --init-demo.").arg(url.display()));
    const QByteArray password = auth::readPasswordFile(p.value(QStringLiteral("password-file")));
    constexpr int kShortest = 12;
    if (QString::fromUtf8(password).size() < kShortest)
        fail(ExitBadArguments, QStringLiteral("A senha do operador deve ter ao menos %1 caracteres.").arg(kShortest));
    MainDb m(url, dbPassword(p));
    schema::migrate(m.db);
    const QString group = p.value(QStringLiteral("group"));
    auth::addOperator(m.db, login, p.value(QStringLiteral("name")), group, p.isSet(QStringLiteral("admin")), password);
    say(stdout, QStringLiteral("operador %1 criado no grupo %2.").arg(login, group));
    return ExitOk;
}

int seedBench(const QCommandLineParser &p, const DbUrl &url)
{
    seedbench::Sizes sizes;
    for (const seedbench::SizeOption &o : seedbench::sizeOptions())
        if (p.isSet(QString::fromLatin1(o.name)) && !seedbench::setSize(&sizes, o, p.value(QString::fromLatin1(o.name))))
            fail(ExitBadArguments, QStringLiteral("--%1 deve ser um número inteiro entre 0 e %2.").arg(QString::fromLatin1(o.name)).arg(o.max));
    if (url.engine == Engine::SQLite && !QFile::exists(url.path))
        fail(ExitDatabase, QStringLiteral("O banco de dados %1 não existe; crie-o com --init-demo.").arg(url.display()));
    MainDb m(url, dbPassword(p));
    schema::migrate(m.db);
    seedbench::seed(m.db, sizes);
    say(stdout, seedbench::summary(sizes));
    return ExitOk;
}

std::optional<QSslConfiguration> tlsConfig(const QCommandLineParser &p, const QString &host)
{
    const bool cert = p.isSet(QStringLiteral("tls-cert")), key = p.isSet(QStringLiteral("tls-key"));
    if (cert != key)
        fail(ExitBadArguments, QStringLiteral("--tls-cert e --tls-key devem ser informados juntos."));
    if (!cert) {
        QHostAddress addr;
        const bool local = host == QLatin1String("localhost") || (addr.setAddress(host) && addr.isLoopback());
        if (!local)
            fail(ExitBadArguments, QStringLiteral("O endereço %1 não é local; para escutar nele informe --tls-cert e --tls-key.").arg(host));
        return std::nullopt;
    }
    if (!QSslSocket::supportsSsl())
        fail(ExitFailure, QStringLiteral("TLS indisponível nesta instalação do Qt."));
    QFile cf(p.value(QStringLiteral("tls-cert"))), kf(p.value(QStringLiteral("tls-key")));
    if (!cf.open(QIODevice::ReadOnly) || !kf.open(QIODevice::ReadOnly))
        fail(ExitFailure, QStringLiteral("Não foi possível ler o certificado ou a chave TLS."));
    const QList<QSslCertificate> chain = QSslCertificate::fromData(cf.readAll(), QSsl::Pem);
    QSslKey k(kf.readAll(), QSsl::Rsa, QSsl::Pem);
    if (k.isNull()) {
        kf.seek(0);
        k = QSslKey(kf.readAll(), QSsl::Ec, QSsl::Pem);
    }
    if (chain.isEmpty() || k.isNull())
        fail(ExitFailure, QStringLiteral("Certificado ou chave TLS inválidos (esperado PEM)."));
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificateChain(chain);
    c.setPrivateKey(k);
    c.setPeerVerifyMode(QSslSocket::VerifyNone); // clients prove themselves by login, not by certificate
    c.setProtocol(QSsl::TlsV1_2OrLater);
    return c;
}

int serve(const QCommandLineParser &p, const DbUrl &url)
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 7420;
    if (p.isSet(QStringLiteral("listen")) && !parseListen(p.value(QStringLiteral("listen")), &host, &port))
        fail(ExitBadArguments, QStringLiteral("Endereço de escuta inválido: %1 (use HOST:PORTA).").arg(p.value(QStringLiteral("listen"))));
    ServerConfig cfg;
    cfg.database = url;
    cfg.dbPassword = dbPassword(p);
    cfg.maxDepth = proto::kMaxDepth;
    for (const NumberSetting &n : kNumberSettings) {
        const QString name = QString::fromLatin1(n.name);
        if (!p.isSet(name))
            continue;
        bool ok = false;
        const qint64 v = p.value(name).toLongLong(&ok);
        if (!ok || v < n.min || v > n.max)
            fail(ExitBadArguments, QStringLiteral("--%1 deve ser um número%2 entre %3 e %4.").arg(name, QString::fromLatin1(n.unit)).arg(n.min).arg(n.max));
        n.apply(cfg, v);
    }
    cfg.tls = tlsConfig(p, host);
    if (url.engine == Engine::SQLite && !QFile::exists(url.path))
        fail(ExitDatabase, QStringLiteral("O banco de dados %1 não existe; crie-o com --init-demo.").arg(url.display()));
    {
        MainDb m(url, cfg.dbPassword);
        schema::migrate(m.db);
        if (!schema::hasData(m.db))
            say(stderr, QStringLiteral("aviso: nenhum operador cadastrado; use --add-operator."));
    }
    const Registry &registry = Registry::standard();
    Server server(cfg, registry);
    const QHostAddress addr = host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host);
    if (!server.listen(addr, port)) {
        const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
        fail(ExitListen, server.serverError() == QAbstractSocket::AddressInUseError
                             ? QStringLiteral("Não foi possível escutar em %1: a porta já está em uso.").arg(where)
                             : QStringLiteral("Não foi possível escutar em %1: %2").arg(where, server.errorString()));
    }
    if (p.isSet(QStringLiteral("hold-before-commit")))
        holdBeforeCommit(p.value(QStringLiteral("hold-before-commit")));
    // A stop asked by the system (service manager, Ctrl+C) ends cleanly: no
    // new connection is taken, the calls in flight finish as the connections
    // end, the database closes. A hang-up of the terminal is no reason to stop.
    std::signal(SIGHUP, SIG_IGN);
    std::unique_ptr<QSocketNotifier> stopWatch;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        stopWatch = std::make_unique<QSocketNotifier>(g_signalPipe[1], QSocketNotifier::Read);
        QObject::connect(stopWatch.get(), &QSocketNotifier::activated, [&server, &stopWatch] {
            unsigned char sig = 0;
            [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[1], &sig, 1);
            stopWatch->setEnabled(false);
            say(stderr, QStringLiteral("encerrando a pedido do sistema (%1): novas conexões recusadas, "
                                       "chamadas em andamento concluídas")
                            .arg(sig == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")));
            server.close();
            QCoreApplication::exit(ExitOk);
        });
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    say(stdout, QStringLiteral("escutando em %1:%2").arg(server.serverAddress().toString()).arg(server.serverPort()));
    // A parent that dies (a crashed test, a supervisor) closes our stdin: end with it.
    QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
    stdinWatch.setEnabled(p.isSet(QStringLiteral("exit-with-stdin")));
    QObject::connect(&stdinWatch, &QSocketNotifier::activated, [&stdinWatch] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
            stdinWatch.setEnabled(false);
            QCoreApplication::exit(ExitOk);
        }
    });
    const int code = QCoreApplication::exec();
    if (stopWatch)
        say(stderr, QStringLiteral("servidor encerrado"));
    return code;
}

} // namespace

bool parseListen(const QString &text, QString *host, quint16 *port)
{
    const int colon = int(text.lastIndexOf(QLatin1Char(':')));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    QString h = text.left(colon);
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    QHostAddress addr;
    if (h != QLatin1String("localhost") && !addr.setAddress(h))
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}

int run(const QStringList &arguments)
{
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionDef &o : kOptions)
        p.addOption(o.takesValue ? QCommandLineOption(QString::fromLatin1(o.name), QString(), QStringLiteral("v"))
                                 : QCommandLineOption(QString::fromLatin1(o.name)));
    try {
        if (!p.parse(arguments)) {
            const QStringList unknown = p.unknownOptionNames();
            fail(ExitBadArguments, unknown.isEmpty()
                                       ? QStringLiteral("Argumentos inválidos: uma opção ficou sem valor. Veja --help.")
                                       : QStringLiteral("Opção desconhecida: %1. Veja --help.").arg(unknown.join(QStringLiteral(", "))));
        }
        if (p.isSet(QStringLiteral("help"))) {
            std::fputs(kHelp, stdout);
            return ExitOk;
        }
        if (p.isSet(QStringLiteral("version"))) {
            say(stdout, QStringLiteral("versão %1").arg(QStringLiteral(CTB_VERSION)));
            return ExitOk;
        }
        if (!p.positionalArguments().isEmpty())
            fail(ExitBadArguments, QStringLiteral("Argumento inesperado: %1. Veja --help.").arg(p.positionalArguments().first()));
        if (!p.isSet(QStringLiteral("database")))
            fail(ExitBadArguments, QStringLiteral("Informe o banco de dados com --database URL. Veja --help."));
        if (p.isSet(QStringLiteral("init-demo")) && p.isSet(QStringLiteral("add-operator")))
            fail(ExitBadArguments, QStringLiteral("--init-demo e --add-operator não podem ser usados juntos."));
        DbUrl url;
        try {
            url = DbUrl::parse(p.value(QStringLiteral("database")));
        } catch (const ServerError &e) {
            fail(ExitBadArguments, e.message);
        }
        auth::init();
        if (p.isSet(QStringLiteral("init-demo")))
            return initDemo(p, url);
        if (p.isSet(QStringLiteral("add-operator")))
            return addOperator(p, url);
        if (p.isSet(QStringLiteral("seed-bench")))
            return seedBench(p, url);
        return serve(p, url);
    } catch (const Failure &f) {
        say(stderr, f.text);
        return f.code;
    } catch (const ServerError &e) {
        if (!e.detail.isEmpty())
            say(stderr, e.detail);
        say(stderr, e.message);
        return ExitFailure;
    } catch (const std::exception &e) {
        say(stderr, QStringLiteral("erro interno: %1").arg(QString::fromLocal8Bit(e.what())));
        return ExitFailure;
    }
}

} // namespace srv::cli

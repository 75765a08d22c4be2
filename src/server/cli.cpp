#include "cli.h"

#include "auth.h"
#include "database.h"
#include "demo.h"
#include "import.h"
#include "log.h"
#include "login.h"
#include "operators.h"
#include "readerrole.h"
#include "pendencias.h"
#include "registry.h"
#include "schema.h"
#include "seedbench.h"
#include "server.h"

#include "protocol/codec.h"
#include "protocol/pictures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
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

// The commands, each with its options; the options themselves are described
// once, in kOptions, from which the help is made.
const char kUsage[] =
    "Uso:\n"
    "  ctbserver --database URL [--listen HOST:PORTA] [opções]\n"
    "      Atende os módulos Ger02900.rdmParamContabil e Ger02901.rdmContaAutomatica.\n"
    "  ctbserver --database URL --init --password-file ARQ [--login LOGIN] [--name NOME] [--force]\n"
    "      Cria o esquema num banco novo, sem dados de demonstração, e o primeiro administrador\n"
    "      (padrão \"admin\") no grupo 01 Administradores, que tem o direito de manter a\n"
    "      integração contábil; a senha é lida de ARQ.\n"
    "  ctbserver --database URL --init-demo --password-file ARQ [--force]\n"
    "      Cria o esquema e os dados de demonstração; grava em ARQ (modo 0600) a senha\n"
    "      gerada do operador administrador \"admin\".\n"
    "  ctbserver --database URL --add-group CODIGO --name DESCRICAO [--maintenance]\n"
    "      Cria um grupo de operadores.\n"
    "  ctbserver --database URL --set-group CODIGO [--maintenance yes|no] [--name DESCRICAO]\n"
    "      Muda o direito de manter a integração contábil ou a descrição de um grupo.\n"
    "  ctbserver --database URL --add-operator LOGIN --group CODIGO [--admin] [--name NOME]\n"
    "            --password-file ARQ\n"
    "      Cria um operador num grupo existente com a senha lida de ARQ.\n"
    "  ctbserver --database URL --set-operator LOGIN [--group CODIGO] [--admin yes|no] [--name NOME]\n"
    "      Muda o grupo, o nome ou a condição de administrador de um operador.\n"
    "  ctbserver --database URL --remove-operator LOGIN\n"
    "      Remove um operador que nunca gravou nada; um que tem alterações na auditoria é\n"
    "      desativado com --disable-operator.\n"
    "  ctbserver --database URL --list-operators\n"
    "      Lista os operadores, seus grupos e sua situação.\n"
    "  ctbserver --database URL --reset-password LOGIN --password-file ARQ\n"
    "      Troca a senha de um operador pela lida de ARQ.\n"
    "  ctbserver --database URL --disable-operator LOGIN | --enable-operator LOGIN\n"
    "      Desativa um operador (não entra mais; conexões já abertas são recusadas no próximo\n"
    "      acesso) ou o reativa.\n"
    "  ctbserver --database URL --seed-bench [--products N] [--suppliers N] [--customers N]\n"
    "            [--branches N]\n"
    "      Acrescenta a um banco criado com --init-demo os dados de benchmark (padrão: 100000\n"
    "      produtos do último nível, 20000 fornecedores, 20000 clientes, 200 filiais).\n"
    "  ctbserver --database URL --import TABELA ARQ.csv [--dry-run] [opções da carga]\n"
    "  ctbserver --database URL --import PASTA [--dry-run] [opções da carga]\n"
    "      Carrega uma tabela de referência (plano de contas, empresas, filiais, históricos,\n"
    "      produtos, fornecedores, clientes, impostos, tipos de operação, ...) de um arquivo CSV\n"
    "      com cabeçalho, ou cada TABELA.csv de PASTA; cada arquivo numa transação, tudo ou\n"
    "      nada. Sai com 0 quando tudo foi carregado, 1 quando alguma linha foi recusada.\n"
    "  ctbserver --database URL --report pendencias [--filial CODIGO]\n"
    "  ctbserver --database URL --report uso-conta CODIGO\n"
    "      Escreve em CSV (UTF-8, separado por ';') as pendências de parametrização: os\n"
    "      registros cujas contabilizações não têm uma conta ou um histórico; com --filial,\n"
    "      também os parâmetros próprios da filial. Sai com 0 sem pendências, 1 com pendências.\n";

// Closes the help text. The numbers have to stay in step with the Exit constants passed to fail(),
// because scripts and service managers decide by them.
const char kExitCodes[] =
    "Códigos de saída: 0 sucesso, 1 falha (--report: há pendências), 2 argumentos inválidos,\n"
    "3 banco de dados inacessível, 4 endereço de escuta indisponível.\n";

struct OptionDef {
    const char *name;
    const char *valueName; // nullptr: a switch
    const char *description;
    const char *alias = nullptr;
    bool hidden = false; // for the tests only: parsed, not in the help
};

const OptionDef kOptions[] = {
    {"database", "URL", "sqlite:///caminho/absoluto.db ou postgresql://usuario@servidor:porta/banco"},
    {"db-password-file", "ARQ", "senha do PostgreSQL (ou a variável CTB_DB_PASSWORD)"},
    {"listen", "HOST:PORTA", "endereço de escuta (padrão 127.0.0.1:7420; porta 0 escolhe uma livre)"},
    {"max-frame", "BYTES", "tamanho máximo de uma mensagem (padrão 67108864)"},
    {"max-connections", "N", "conexões atendidas ao mesmo tempo; as demais são recusadas (padrão: o que o "
                             "limite de descritores do processo permite)"},
    {"hello-timeout", "SEG", "prazo para o cliente se identificar (hello) depois de conectar (padrão 10 segundos)"},
    {"frame-timeout", "SEG", "prazo para uma mensagem começada chegar inteira (padrão 30 segundos)"},
    {"idle-timeout", "SEG", "encerra a conexão identificada que passa SEG segundos sem chamadas (padrão 1800; 0: nunca)"},
    {"max-output", "BYTES", "respostas ainda não lidas que uma conexão pode acumular; acima disso ela deixa de ser "
                            "lida (padrão 1048576)"},
    {"write-timeout", "SEG", "acima de --max-output, encerra a conexão do cliente que nada lê nesse prazo (padrão "
                             "60 segundos)"},
    {"reply-chunk-bytes", "BYTES", "a clientes da versão 2 do protocolo, um resultado maior que isso segue em partes "
                                   "desse tamanho (padrão 262144)"},
    {"compress-level", "N", "nível do zstd das respostas compactadas aos clientes que as pedem (padrão 6; 0: nunca "
                            "compactar)"},
    {"compress-min-bytes", "BYTES", "só mensagens desse tamanho ou maiores seguem compactadas (padrão 16384)"},
    {"tag-hold-bytes", "BYTES", "uma leitura que traz a etiqueta das linhas do cliente guarda até isso de suas "
                                "partes até saber se mudaram; acima disso elas seguem (padrão 33554432)"},
    {"max-logins-at-once", "N", "senhas verificadas ao mesmo tempo (cada uma usa 64 MiB); as demais aguardam "
                                "a vez (padrão: metade dos núcleos, entre 2 e 4)"},
    {"max-db-connections", "N", "conexões com o banco de dados do processo, as da verificação de senhas "
                                "incluídas; além delas o acesso é recusado (padrão: 50 no PostgreSQL; no SQLite, "
                                "--max-connections mais as verificações de senha)"},
    {"login-delay", "MS", "espera após um acesso recusado, dobrada a cada nova falha do mesmo operador ou "
                          "endereço, até 16 vezes esse valor (padrão 250; 0 desliga)"},
    {"tls-cert", "ARQ", "certificado PEM (obrigatório fora do endereço local)"},
    {"tls-key", "ARQ", "chave privada PEM do certificado"},
    {"init", nullptr, "cria o esquema e o primeiro administrador num banco novo"},
    {"init-demo", nullptr, "cria o esquema e os dados de demonstração"},
    {"password-file", "ARQ", "com --init, --add-operator e --reset-password: arquivo cuja primeira linha é a "
                             "senha (legível só pelo dono, ao menos 12 caracteres); com --init-demo: onde gravar "
                             "a senha gerada"},
    {"login", "LOGIN", "com --init: login do primeiro administrador (padrão admin)"},
    {"force", nullptr, "com --init ou --init-demo: recria um banco que já tem esquema ou dados (e, com "
                       "--init-demo, substitui o arquivo de senha)"},
    {"add-group", "CODIGO", "cria o grupo de operadores CODIGO (1 ou 2 caracteres; descrição em --name)"},
    {"set-group", "CODIGO", "muda o grupo CODIGO (--maintenance, --name)"},
    {"maintenance", "[yes|no]", "com --add-group ou --set-group: o grupo pode (yes, o padrão) ou não (no) manter "
                                "a integração contábil"},
    {"add-operator", "LOGIN", "cria o operador LOGIN (grupo em --group, senha em --password-file)"},
    {"set-operator", "LOGIN", "muda o operador LOGIN (--group, --admin, --name)"},
    {"remove-operator", "LOGIN", "remove o operador LOGIN, se ele nunca gravou nada"},
    {"group", "CODIGO", "com --add-operator ou --set-operator: grupo do operador"},
    {"admin", "[yes|no]", "com --add-operator ou --set-operator: o operador é (yes, o padrão) ou não (no) "
                          "administrador"},
    {"name", "NOME", "nome do operador (--init, --add-operator, --set-operator) ou descrição do grupo "
                     "(--add-group, --set-group)"},
    {"list-operators", nullptr, "lista os operadores"},
    {"reset-password", "LOGIN", "troca a senha do operador LOGIN pela lida de --password-file"},
    {"disable-operator", "LOGIN", "desativa o operador LOGIN"},
    {"enable-operator", "LOGIN", "reativa o operador LOGIN"},
    {"seed-bench", nullptr, "acrescenta os dados de benchmark"},
    {"products", "N", "com --seed-bench: produtos do último nível"},
    {"suppliers", "N", "com --seed-bench: fornecedores"},
    {"customers", "N", "com --seed-bench: clientes"},
    {"branches", "N", "com --seed-bench: filiais"},
    {"exit-with-stdin", nullptr, "termina quando a entrada padrão se fecha (quem o iniciou terminou)"},
    {"hold-before-commit", "ARQ", "testes de falha: cada gravação, ao chegar ao commit, cria ARQ e fica parada "
                                  "até o servidor ser encerrado", nullptr, true},
    {"sqlite-max-pages", "N", "testes de falha: o arquivo SQLite cresce até N páginas, como num disco cheio", nullptr, true},
    {"import", "TABELA|PASTA", "carrega a tabela de referência TABELA do arquivo CSV seguinte, ou cada TABELA.csv "
                               "de PASTA"},
    {"dry-run", nullptr, "com --import: confere os arquivos e diz o que seria incluído, alterado e recusado, sem "
                         "gravar nada"},
    {"delimiter", "SEP", "com --import: separador das colunas, ; ou , (padrão: o que o cabeçalho usa)"},
    {"encoding", "COD", "com --import: utf-8 ou latin1 (padrão: UTF-8 quando o arquivo é UTF-8 válido, senão "
                        "Latin-1)"},
    {"account-picture", "MASCARA", "com --import: máscara das contas contábeis (padrão 9.9.9.99.9999, a do sistema)"},
    {"product-picture", "MASCARA", "com --import: máscara dos produtos (padrão 99.999.99999, a do sistema)"},
    {"report", "NOME", "escreve o relatório NOME em CSV (pendencias: as pendências de parametrização;"
                         " uso-conta CODIGO: os parâmetros que usam a conta)"},
    {"filial", "CODIGO", "com --report pendencias: também os parâmetros próprios da filial"},
    {"create-reader-role", "NOME", "PostgreSQL: cria o papel NOME, que só lê as tabelas de consulta dos "
                                   "desktops (docs/shell.md); a senha dele se define no psql com \\password NOME"},
    {"help", nullptr, "mostra esta ajuda", "h"},
    {"version", nullptr, "mostra a versão"},
};

// The serving settings given as whole numbers: their range, unit and place.
struct NumberSetting {
    const char *name;
    // Both bounds are inclusive, and serve() checks them before it calls apply, so apply can
    // narrow the value to int without a check of its own.
    qint64 min;
    qint64 max;
    const char *unit; // as the error names it: " de bytes", " de segundos" or nothing
    // A plain function pointer, so the lambdas in the table cannot capture anything. It also
    // converts the unit: options given in seconds are stored in milliseconds.
    void (*apply)(ServerConfig &, qint64);
};

// In milliseconds this is 3,600,000, well inside an int.
constexpr qint64 kLongestWaitSeconds = 3600;

const NumberSetting kNumberSettings[] = {
    {"max-frame", 64, 0xFFFFFFFFLL, " de bytes", [](ServerConfig &c, qint64 v) { c.maxFrame = v; }},
    {"max-connections", 1, 100000, "", [](ServerConfig &c, qint64 v) { c.maxConnections = int(v); }},
    {"hello-timeout", 1, kLongestWaitSeconds, " de segundos", [](ServerConfig &c, qint64 v) { c.helloTimeoutMs = int(v * 1000); }},
    {"frame-timeout", 1, kLongestWaitSeconds, " de segundos", [](ServerConfig &c, qint64 v) { c.frameTimeoutMs = int(v * 1000); }},
    {"idle-timeout", 0, 7 * 24 * 3600, " de segundos", [](ServerConfig &c, qint64 v) { c.idleTimeoutMs = int(v * 1000); }},
    {"max-output", 4096, 0xFFFFFFFFLL, " de bytes", [](ServerConfig &c, qint64 v) { c.maxOutput = v; }},
    {"write-timeout", 1, kLongestWaitSeconds, " de segundos", [](ServerConfig &c, qint64 v) { c.writeTimeoutMs = int(v * 1000); }},
    {"reply-chunk-bytes", 1, 16 * 1024 * 1024, " de bytes", [](ServerConfig &c, qint64 v) { c.replyChunkBytes = v; }},
    {"compress-level", 0, 19, "", [](ServerConfig &c, qint64 v) { c.compressLevel = int(v); }},
    {"compress-min-bytes", 1, 0xFFFFFFFFLL, " de bytes", [](ServerConfig &c, qint64 v) { c.compressMinBytes = v; }},
    {"tag-hold-bytes", 0, 0xFFFFFFFFLL, " de bytes", [](ServerConfig &c, qint64 v) { c.tagHoldBytes = v; }},
    {"max-logins-at-once", 1, 64, "", [](ServerConfig &c, qint64 v) { c.maxLoginsAtOnce = int(v); }},
    {"max-db-connections", 2, 100000, "", [](ServerConfig &c, qint64 v) { c.maxDbConnections = int(v); }},
    {"login-delay", 0, 60000, "", [](ServerConfig &c, qint64 v) { c.loginDelayMs = v; }},
};

// Usage, then every option of the table with its description (wrapped under
// the option when it does not fit beside it), then the exit codes.
QString helpText()
{
    constexpr int kColumn = 26, kWidth = 100;
    QString out = QString::fromUtf8(kUsage) + QStringLiteral("\nOpções:\n");
    for (const OptionDef &o : kOptions) {
        if (o.hidden)
            continue;
        QString head = QStringLiteral("  ");
        if (o.alias)
            head += QStringLiteral("-%1, ").arg(QString::fromLatin1(o.alias));
        head += QStringLiteral("--") + QString::fromLatin1(o.name);
        if (o.valueName)
            head += QLatin1Char(' ') + QString::fromLatin1(o.valueName);
        QStringList lines;
        QString line;
        for (const QString &word : QString::fromUtf8(o.description).split(QLatin1Char(' '))) {
            if (!line.isEmpty() && kColumn + line.size() + 1 + word.size() > kWidth) {
                lines << line;
                line.clear();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines << line;
        if (head.size() + 1 > kColumn)
            out += head + QLatin1Char('\n');
        else
            lines.first() = head.leftJustified(kColumn) + lines.first();
        for (qsizetype i = 0; i < lines.size(); ++i)
            out += (i == 0 && head.size() + 1 <= kColumn ? QString() : QString(kColumn, QLatin1Char(' '))) + lines[i] +
                   QLatin1Char('\n');
    }
    return out + QLatin1Char('\n') + QString::fromUtf8(kExitCodes);
}

// SIGTERM and SIGINT reach the event loop through a socket pair: the handler
// only writes the signal's number, the loop then stops the server.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed: no
// logging, no Qt and no allocation here. serve() installs it after the socket pair exists, so the
// descriptor is valid by then.
void onStopSignal(int sig)
{
    // One byte is enough for SIGINT (2) and SIGTERM (15), and the reading side takes exactly one
    // byte.
    const unsigned char n = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &n, 1);
}

// Flushes at once, because stdout into a pipe is buffered and a parent process may be waiting for
// the line, for instance for the port the server got.
void say(FILE *to, const QString &text)
{
    std::fprintf(to, "ctbserver: %s\n", text.toUtf8().constData());
    std::fflush(to);
}

// Carries an exit code to run(). It has no base class, so a handler for std::exception does not
// catch it and run() needs a clause for it.
struct Failure {
    int code;
    QString text;
};

// Throws instead of calling exit(), so destructors on the way up still run and an open MainDb
// closes its connection. Callers rely on it not returning and go on without an else.
[[noreturn]] void fail(int code, const QString &text)
{
    throw Failure{code, text};
}

// The file wins over the environment variable. With neither set the result is empty; a file that
// cannot be read throws ServerError, which ends in ExitFailure rather than ExitDatabase.
QString dbPassword(const QCommandLineParser &p)
{
    if (p.isSet(QStringLiteral("db-password-file")))
        return QString::fromUtf8(auth::readPasswordFile(p.value(QStringLiteral("db-password-file"))));
    return qEnvironmentVariable("CTB_DB_PASSWORD");
}

// The main connection of a command; a database problem ends with ExitDatabase.
struct MainDb {
    // A fixed name, so two of these objects must not be alive at the same time; code that needs a
    // second connection has to let the first one go out of scope.
    QString name = QStringLiteral("ctb-principal");
    QSqlDatabase db;
    MainDb(const DbUrl &url, const QString &password)
    {
        // Only the opening is mapped to ExitDatabase. A ServerError from later work on the
        // connection passes through to run() and becomes ExitFailure, unless the command handles
        // it itself.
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
        // The handle is released before the connection is closed by name, since Qt expects no
        // QSqlDatabase copy to be in use when a connection is removed.
        db = QSqlDatabase();
        closeConnection(name);
    }
};

// The side files go together with the database: a leftover journal or WAL belongs to the old
// content and must not meet a new file of the same name. A file that is not there is no error, so
// the results are ignored.
void removeSqliteFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QString::fromLatin1(suffix));
}

// Makes room for a new database: a database in use (`taken`) is refused
// unless --force, which removes the SQLite files or drops the PostgreSQL schema.
void clearForInit(const QCommandLineParser &p, const DbUrl &url, bool (*taken)(QSqlDatabase &), const QString &refusal)
{
    const bool force = p.isSet(QStringLiteral("force"));
    // Returns before connecting, since there is nothing to clear and opening a SQLite path can
    // create the file.
    if (url.engine == Engine::SQLite && !QFile::exists(url.path))
        return;
    // Declared outside the block so that the connection is closed at the inner brace, before the
    // files are removed and before the caller opens its own MainDb under the same name.
    bool inUse;
    {
        MainDb m(url, dbPassword(p));
        inUse = taken(m.db);
        if (inUse && !force)
            fail(ExitFailure, refusal.arg(url.display()));
        // PostgreSQL is cleared through the open connection, because the database itself stays and
        // only its schema goes. SQLite has to wait until the connection is closed.
        if (inUse && url.engine != Engine::SQLite)
            schema::dropAll(m.db);
    }
    // Does not look at inUse: with --force an existing SQLite file is replaced even when the test
    // found it unused. Without --force, reaching this point means the database was not in use, and
    // the file is kept.
    if (force && url.engine == Engine::SQLite)
        removeSqliteFiles(url.path);
}

// The test --init hands to clearForInit: a schema alone is enough to refuse. --init-demo hands
// over schema::hasData instead.
bool hasSchema(QSqlDatabase &db) { return schema::currentVersion(db) > 0; }

// Checks the arguments and the password file before touching the database, so a refusal on either
// leaves an existing database as it was, even with --force.
int initDemo(const QCommandLineParser &p, const DbUrl &url)
{
    if (!p.isSet(QStringLiteral("password-file")))
        fail(ExitBadArguments, QStringLiteral("--init-demo exige --password-file ARQ."));
    const QString pwFile = p.value(QStringLiteral("password-file"));
    const bool force = p.isSet(QStringLiteral("force"));
    if (QFile::exists(pwFile) && !force)
        fail(ExitFailure, QStringLiteral("O arquivo de senha %1 já existe; use --force para substituí-lo.").arg(pwFile));
    clearForInit(p, url, schema::hasData, QStringLiteral("O banco de dados %1 já contém dados; use --force para recriá-lo."));
    MainDb m(url, dbPassword(p));
    schema::migrate(m.db);
    const QByteArray password = auth::randomPassword(16);
    // Written before the data is created: if the file cannot be written, the command ends before
    // an operator exists whose generated password nobody could read.
    auth::writePasswordFile(pwFile, password, force);
    try {
        demo::populate(m.db, password);
    } catch (...) {
        // The operator was not set up as intended, so the password in this file would open
        // nothing. The original exception goes on to run() unchanged.
        QFile::remove(pwFile);
        throw;
    }
    say(stdout, QStringLiteral("banco de demonstração criado em %1; senha do operador %2 gravada em %3")
                    .arg(url.display(), demo::kAdminLogin, pwFile));
    return ExitOk;
}

// A fresh database for real use: the schema and a first administrator, whose
// password the administrator wrote into the password file.
int init(const QCommandLineParser &p, const DbUrl &url)
{
    if (!p.isSet(QStringLiteral("password-file")))
        fail(ExitBadArguments, QStringLiteral("--init exige --password-file ARQ (a senha do primeiro administrador)."));
    // Read before clearForInit, so that a missing or refused password file cannot cost an existing
    // database under --force.
    const QByteArray password = operators::readPassword(p.value(QStringLiteral("password-file")));
    const QString login = p.isSet(QStringLiteral("login")) ? p.value(QStringLiteral("login")) : QStringLiteral("admin");
    clearForInit(p, url, hasSchema, QStringLiteral("O banco de dados %1 já tem um esquema; use --force para recriá-lo."));
    MainDb m(url, dbPassword(p));
    try {
        schema::migrate(m.db);
        operators::createFirstAdministrator(m.db, login, p.value(QStringLiteral("name")), password);
    } catch (...) {
        // Nothing half made stays behind: the same command can run again.
        schema::dropAll(m.db);
        throw;
    }
    say(stdout, QStringLiteral("banco criado em %1; administrador %2 no grupo %3 %4.")
                    .arg(url.display(), login, QString::fromLatin1(operators::kAdminGroup),
                         QString::fromUtf8(operators::kAdminGroupName)));
    return ExitOk;
}

// Commands on an existing database: a SQLite file that does not exist is not made.
void requireDatabase(const DbUrl &url)
{
    // Covers SQLite only. A PostgreSQL database that does not exist shows up when the connection
    // is opened, and MainDb ends that with the same exit code.
    if (url.engine == Engine::SQLite && !QFile::exists(url.path))
        fail(ExitDatabase, QStringLiteral("O banco de dados %1 não existe; crie-o com --init ou --init-demo.")
                               .arg(url.display()));
}

// Exists for the order of construction: ExistingDb must check the database before its base class
// opens the connection, and the base's argument is the one place where code can run earlier.
QString existingDbPassword(const QCommandLineParser &p, const DbUrl &url)
{
    requireDatabase(url);
    return dbPassword(p);
}

// The main connection of a command on an existing database, its schema up to date.
struct ExistingDb : MainDb {
    ExistingDb(const QCommandLineParser &p, const DbUrl &url) : MainDb(url, existingDbPassword(p, url))
    {
        // If this throws, the base is already complete and its destructor closes the connection.
        // Commands built on ExistingDb can therefore change the schema of an older database, even
        // those that just read.
        schema::migrate(db);
    }
};

// The answer of a yes|no option; nothing when it is not given.
std::optional<bool> yesNo(const QCommandLineParser &p, const char *name)
{
    const QString option = QString::fromLatin1(name);
    if (!p.isSet(option))
        return std::nullopt;
    const QString v = p.value(option).trimmed().toLower();
    if (v == QLatin1String("yes") || v == QLatin1String("sim"))
        return true;
    if (v == QLatin1String("no") || v == QStringLiteral("não") || v == QLatin1String("nao"))
        return false;
    fail(ExitBadArguments, QStringLiteral("--%1 aceita yes ou no, não \"%2\".").arg(option, p.value(option)));
}

std::optional<QString> given(const QCommandLineParser &p, const char *name)
{
    const QString option = QString::fromLatin1(name);
    return p.isSet(option) ? std::optional(p.value(option)) : std::nullopt;
}

int addGroup(const QCommandLineParser &p, const DbUrl &url)
{
    if (!p.isSet(QStringLiteral("name")))
        fail(ExitBadArguments, QStringLiteral("--add-group exige --name DESCRICAO."));
    const QString code = p.value(QStringLiteral("add-group"));
    const bool right = yesNo(p, "maintenance").value_or(false);
    ExistingDb m(p, url);
    operators::addGroup(m.db, code, p.value(QStringLiteral("name")), right);
    say(stdout, right ? QStringLiteral("grupo %1 criado, com o direito de manter a integração contábil.").arg(code)
                      : QStringLiteral("grupo %1 criado, sem o direito de manter a integração contábil.").arg(code));
    return ExitOk;
}

int addOperator(const QCommandLineParser &p, const DbUrl &url)
{
    const QString login = p.value(QStringLiteral("add-operator"));
    if (!p.isSet(QStringLiteral("group")) || !p.isSet(QStringLiteral("password-file")))
        fail(ExitBadArguments, QStringLiteral("--add-operator exige --group CODIGO e --password-file ARQ."));
    requireDatabase(url);
    const QByteArray password = operators::readPassword(p.value(QStringLiteral("password-file")));
    ExistingDb m(p, url);
    const QString group = p.value(QStringLiteral("group"));
    auth::addOperator(m.db, login, p.value(QStringLiteral("name")), group, yesNo(p, "admin").value_or(false), password);
    say(stdout, QStringLiteral("operador %1 criado no grupo %2.").arg(login, group));
    return ExitOk;
}

int setGroup(const QCommandLineParser &p, const DbUrl &url)
{
    const QString code = p.value(QStringLiteral("set-group"));
    const operators::GroupChange change{yesNo(p, "maintenance"), given(p, "name")};
    if (!change.mayMaintain && !change.description)
        fail(ExitBadArguments, QStringLiteral("--set-group exige --maintenance yes|no ou --name DESCRICAO."));
    ExistingDb m(p, url);
    operators::changeGroup(m.db, code, change);
    QStringList what;
    if (change.mayMaintain)
        what << (*change.mayMaintain ? QStringLiteral("pode manter a integração contábil")
                                     : QStringLiteral("não pode manter a integração contábil"));
    if (change.description)
        what << QStringLiteral("descrição \"%1\"").arg(change.description->trimmed());
    say(stdout, QStringLiteral("grupo %1 alterado: %2.").arg(code, what.join(QStringLiteral("; "))));
    return ExitOk;
}

int setOperator(const QCommandLineParser &p, const DbUrl &url)
{
    const QString login = p.value(QStringLiteral("set-operator"));
    const operators::OperatorChange change{given(p, "group"), yesNo(p, "admin"), given(p, "name")};
    if (!change.group && !change.admin && !change.name)
        fail(ExitBadArguments, QStringLiteral("--set-operator exige --group CODIGO, --admin yes|no ou --name NOME."));
    ExistingDb m(p, url);
    operators::changeOperator(m.db, login, change);
    QStringList what;
    if (change.group)
        what << QStringLiteral("grupo %1").arg(*change.group);
    if (change.admin)
        what << (*change.admin ? QStringLiteral("administrador") : QStringLiteral("não administrador"));
    if (change.name)
        what << QStringLiteral("nome \"%1\"").arg(change.name->trimmed());
    say(stdout, QStringLiteral("operador %1 alterado: %2.").arg(login, what.join(QStringLiteral("; "))));
    return ExitOk;
}

int removeOperator(const QCommandLineParser &p, const DbUrl &url)
{
    const QString login = p.value(QStringLiteral("remove-operator"));
    ExistingDb m(p, url);
    operators::removeOperator(m.db, login);
    say(stdout, QStringLiteral("operador %1 removido.").arg(login));
    return ExitOk;
}

// Prints the table without the "ctbserver:" prefix that say() would add.
int listOperators(const QCommandLineParser &p, const DbUrl &url)
{
    ExistingDb m(p, url);
    std::fputs(operators::listText(operators::list(m.db)).toUtf8().constData(), stdout);
    return ExitOk;
}

int resetPassword(const QCommandLineParser &p, const DbUrl &url)
{
    if (!p.isSet(QStringLiteral("password-file")))
        fail(ExitBadArguments, QStringLiteral("--reset-password exige --password-file ARQ."));
    // The same order as in addOperator: database path, then password file, then connection.
    requireDatabase(url);
    const QByteArray password = operators::readPassword(p.value(QStringLiteral("password-file")));
    const QString login = p.value(QStringLiteral("reset-password"));
    ExistingDb m(p, url);
    operators::resetPassword(m.db, login, password);
    say(stdout, QStringLiteral("senha do operador %1 trocada.").arg(login));
    return ExitOk;
}

// Serves both --enable-operator and --disable-operator; kCommands binds the flag, and the login is
// the value of whichever option was given.
int setActive(const QCommandLineParser &p, const DbUrl &url, bool active)
{
    const QString login = p.value(active ? QStringLiteral("enable-operator") : QStringLiteral("disable-operator"));
    ExistingDb m(p, url);
    operators::setActive(m.db, login, active);
    say(stdout, active ? QStringLiteral("operador %1 reativado.").arg(login)
                       : QStringLiteral("operador %1 desativado: não entra mais no sistema.").arg(login));
    return ExitOk;
}

int seedBench(const QCommandLineParser &p, const DbUrl &url)
{
    // Starts with the default sizes, and each option given overwrites its own. A value that
    // setSize refuses ends the command before the database is opened.
    seedbench::Sizes sizes;
    for (const seedbench::SizeOption &o : seedbench::sizeOptions())
        if (p.isSet(QString::fromLatin1(o.name)) && !seedbench::setSize(&sizes, o, p.value(QString::fromLatin1(o.name))))
            fail(ExitBadArguments, QStringLiteral("--%1 deve ser um número inteiro entre 0 e %2.").arg(QString::fromLatin1(o.name)).arg(o.max));
    ExistingDb m(p, url);
    seedbench::seed(m.db, sizes);
    say(stdout, seedbench::summary(sizes));
    return ExitOk;
}

// Where an account is used, as CSV on stdout: 0 when no parameter holds it,
// 1 when some do (the account cannot simply be removed from the chart).
int accountUsageReport(const QCommandLineParser &p, const DbUrl &url)
{
    if (p.positionalArguments().size() != 1)
        fail(ExitBadArguments, QStringLiteral("Informe a conta contábil: --report uso-conta CODIGO."));
    if (p.isSet(QStringLiteral("filial")))
        fail(ExitBadArguments, QStringLiteral("--filial só vale com --report pendencias."));
    requireDatabase(url);
    MainDb m(url, dbPassword(p));
    proto::DataPacket rows;
    try {
        // Typed as the chart shows it (2.1.1.01.0001) or bare, as the window takes it.
        const QString typed = p.positionalArguments().constFirst();
        QString account;
        for (const QChar c : typed)
            if (c.isLetterOrNumber() || c.isSpace())
                account += c;
        rows = proto::decodePacket(pendencias::usage(m.db, account).bytes());
    } catch (const ServerError &e) {
        if (!e.detail.isEmpty())
            say(stderr, e.detail);
        fail(e.detail.isEmpty() ? ExitBadArguments : ExitDatabase, e.message);
    }
    const QByteArray text = pendencias::csv(rows).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return rows.rows.isEmpty() ? ExitOk : ExitFailure;
}

// The worklist as CSV on stdout, for a scheduled check: 0 when nothing is
// missing, 1 when something is. The database is only read.
int report(const QCommandLineParser &p, const DbUrl &url)
{
    if (p.value(QStringLiteral("report")) == QLatin1String("uso-conta"))
        return accountUsageReport(p, url);
    if (p.value(QStringLiteral("report")) != QLatin1String("pendencias"))
        fail(ExitBadArguments, QStringLiteral("Relatório desconhecido: %1 (disponíveis: pendencias, uso-conta).")
                                   .arg(p.value(QStringLiteral("report"))));
    QString branch = p.value(QStringLiteral("filial")).trimmed();
    if (p.isSet(QStringLiteral("filial"))) {
        static const QRegularExpression code(QStringLiteral("^\\d{1,4}$"));
        if (!code.match(branch).hasMatch())
            fail(ExitBadArguments, QStringLiteral("--filial deve ser um código de até 4 dígitos."));
        branch = branch.rightJustified(4, u'0');
    }
    requireDatabase(url);
    MainDb m(url, dbPassword(p));
    proto::DataPacket rows;
    try {
        rows = proto::decodePacket(pendencias::read(m.db, branch).bytes());
    } catch (const ServerError &e) {
        if (!e.detail.isEmpty())
            say(stderr, e.detail);
        fail(e.detail.isEmpty() ? ExitBadArguments : ExitDatabase, e.message);
    }
    // An empty chart of accounts leaves nothing to find missing: the empty
    // report would read as "all parameterised".
    if (const QStringList empty = import::emptyReferenceTables(m.db); !empty.isEmpty())
        say(stderr, QStringLiteral("As tabelas de referência %1 estão vazias: nelas não há o que conferir. Carregue-as "
                                   "com --import (veja docs/server.md).").arg(empty.join(QStringLiteral(", "))));
    const QByteArray text = pendencias::csv(rows).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
    return rows.rows.isEmpty() ? ExitOk : ExitFailure;
}

QString importLine(const import::FileResult &r, bool dryRun)
{
    const QString counts = QStringLiteral("%1 (%2): incluídas %3, alteradas %4, sem alteração %5, recusadas %6")
                               .arg(r.table, QFileInfo(r.path).fileName())
                               .arg(r.inserted).arg(r.updated).arg(r.unchanged).arg(r.refused.size());
    if (!r.failure.isEmpty())
        return QStringLiteral("%1 (%2): arquivo recusado, nada foi gravado: %3.").arg(r.table, QFileInfo(r.path).fileName(), r.failure);
    if (!r.refused.isEmpty())
        return counts + (dryRun ? QStringLiteral("; simulação, nada foi gravado.")
                                : QStringLiteral("; nada foi gravado deste arquivo: corrija as linhas recusadas e "
                                                 "carregue-o de novo."));
    return counts + (dryRun ? QStringLiteral("; simulação, nada foi gravado.") : QStringLiteral("; gravado."));
}

// Reference data from CSV files: every refused line on stderr with its
// number and reason, one summary line per file on stdout.
int importTables(const QCommandLineParser &p, const DbUrl &url)
{
    import::Options o;
    o.dryRun = p.isSet(QStringLiteral("dry-run"));
    if (p.isSet(QStringLiteral("delimiter"))) {
        const QString d = p.value(QStringLiteral("delimiter"));
        if (d != QLatin1String(";") && d != QLatin1String(","))
            fail(ExitBadArguments, QStringLiteral("--delimiter deve ser ; ou ,."));
        o.delimiter = d.at(0);
    }
    if (p.isSet(QStringLiteral("encoding"))) {
        const QString e = p.value(QStringLiteral("encoding")).toLower().remove(QLatin1Char('-'));
        if (e == QLatin1String("utf8"))
            o.encoding = import::Options::Encoding::Utf8;
        else if (e == QLatin1String("latin1") || e == QLatin1String("iso88591"))
            o.encoding = import::Options::Encoding::Latin1;
        else
            fail(ExitBadArguments, QStringLiteral("--encoding deve ser utf-8 ou latin1."));
    }
    for (const auto &[option, picture] : {std::pair{"account-picture", &o.accountPicture}, {"product-picture", &o.productPicture}}) {
        if (!p.isSet(QString::fromLatin1(option)))
            continue;
        *picture = p.value(QString::fromLatin1(option));
        if (proto::pictures::levels(*picture) == 0)
            fail(ExitBadArguments, QStringLiteral("--%1: máscara inválida: %2.").arg(QString::fromLatin1(option), *picture));
    }
    const QString target = p.value(QStringLiteral("import"));
    const QStringList files = p.positionalArguments();
    QList<import::FileResult> results;
    if (files.isEmpty()) {
        if (!QFileInfo(target).isDir())
            fail(ExitBadArguments, QStringLiteral("--import exige TABELA ARQ.csv ou uma PASTA com arquivos TABELA.csv; "
                                                  "%1 não é uma pasta.").arg(target));
        ExistingDb m(p, url);
        QStringList unknown;
        results = import::importFolder(m.db, target, o, &unknown);
        if (!unknown.isEmpty())
            fail(ExitBadArguments, QStringLiteral("Arquivos de %1 que não são de uma tabela (ou a repetem): %2. Tabelas: %3.")
                                       .arg(target, unknown.join(QStringLiteral(", ")), import::tables().join(QStringLiteral(", "))));
        if (results.isEmpty())
            fail(ExitBadArguments, QStringLiteral("Nenhum arquivo TABELA.csv em %1.").arg(target));
    } else {
        const QString table = import::tableNamed(target);
        if (table.isEmpty())
            fail(ExitBadArguments, QStringLiteral("Tabela que não se carrega: %1. Tabelas: %2.")
                                       .arg(target, import::tables().join(QStringLiteral(", "))));
        if (files.size() > 1)
            fail(ExitBadArguments, QStringLiteral("--import %1 carrega um arquivo por vez.").arg(target));
        if (!QFileInfo(files.first()).isFile())
            fail(ExitBadArguments, QStringLiteral("Arquivo não encontrado: %1").arg(files.first()));
        ExistingDb m(p, url);
        results << import::importFile(m.db, table, files.first(), o);
    }
    bool allGood = true;
    for (const import::FileResult &r : std::as_const(results)) {
        for (const import::Refusal &x : r.refused)
            say(stderr, QStringLiteral("%1, linha %2: %3.").arg(QFileInfo(r.path).fileName()).arg(x.line).arg(x.reason));
        say(stdout, importLine(r, o.dryRun));
        allGood = allGood && r.failure.isEmpty() && r.refused.isEmpty();
    }
    return allGood ? ExitOk : ExitFailure;
}

// Returns no value for plain connections, which are accepted on loopback addresses only. Must be
// called with the host that serve() will listen on, since that host decides whether TLS is
// required.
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
    // The key type has to be named to Qt, so RSA is tried first and then EC. No passphrase is
    // given, so an encrypted key stays null and is refused below.
    QSslKey k(kf.readAll(), QSsl::Rsa, QSsl::Pem);
    if (k.isNull()) {
        // The first attempt has read the file to its end; without going back, the second would
        // parse nothing.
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
    log::install();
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
    if (p.isSet(QStringLiteral("sqlite-max-pages"))) {
        bool ok = false;
        const qint64 pages = p.value(QStringLiteral("sqlite-max-pages")).toLongLong(&ok);
        if (!ok || pages < 1 || pages > 0xFFFFFFFELL)
            fail(ExitBadArguments, QStringLiteral("--sqlite-max-pages deve ser um número de páginas entre 1 e 4294967294."));
        limitSqlitePages(pages);
    }
    const int logins = cfg.maxLoginsAtOnce > 0 ? cfg.maxLoginsAtOnce : login::defaultWorkers();
    if (cfg.maxDbConnections > 0 && cfg.maxDbConnections <= logins)
        fail(ExitBadArguments, QStringLiteral("--max-db-connections deve ser maior que o número de verificações de senha "
                                              "ao mesmo tempo (%1), que têm conexões próprias.").arg(logins));
    cfg.tls = tlsConfig(p, host);
    {
        ExistingDb m(p, url);
        schema::requireCatalogueTables(m.db);
        if (!schema::hasData(m.db))
            qCWarning(lcServer) << "nenhum operador cadastrado; crie grupos e operadores com --add-group e --add-operator.";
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
            qCInfo(lcServer).noquote() << QStringLiteral("encerrando a pedido do sistema (%1): novas conexões recusadas, "
                                                         "chamadas em andamento concluídas")
                                              .arg(sig == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM"));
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
    const ServerConfig &used = server.config();
    qCInfo(lcServer).noquote() << QStringLiteral("escutando em %1:%2; até %3 conexões, %4 com o banco de dados, "
                                                 "%5 verificações de senha ao mesmo tempo")
                                      .arg(server.serverAddress().toString()).arg(server.serverPort())
                                      .arg(used.maxConnections).arg(used.maxDbConnections).arg(used.maxLoginsAtOnce);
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
        qCInfo(lcServer) << "servidor encerrado";
    return code;
}

// The commands a run carries out instead of serving; at most one per run.
struct Command {
    // Must be a name from kOptions. The command reads its own value, such as the login, from the
    // parser.
    const char *option;
    int (*run)(const QCommandLineParser &, const DbUrl &);
};
const Command kCommands[] = {
    {"init", init},
    {"init-demo", initDemo},
    {"add-group", addGroup},
    {"set-group", setGroup},
    {"add-operator", addOperator},
    {"set-operator", setOperator},
    {"remove-operator", removeOperator},
    {"import", importTables},
    {"list-operators", listOperators},
    {"reset-password", resetPassword},
    {"disable-operator", [](const QCommandLineParser &p, const DbUrl &u) { return setActive(p, u, false); }},
    {"enable-operator", [](const QCommandLineParser &p, const DbUrl &u) { return setActive(p, u, true); }},
    {"seed-bench", seedBench},
    {"report", report},
    // The desktops' role on PostgreSQL: SELECT on the lookup tables, nothing more.
    {"create-reader-role", [](const QCommandLineParser &p, const DbUrl &u) {
         ExistingDb m(p, u);
         readerrole::create(m.db, p.value(QStringLiteral("create-reader-role")));
         say(stdout, QStringLiteral("papel %1 criado: só lê as tabelas de consulta; defina a senha com \\password %1 no psql.")
                         .arg(p.value(QStringLiteral("create-reader-role"))));
         return int(ExitOk);
     }},
};

} // namespace

// Splits HOST:PORT and writes to host and port only when the whole text is valid, so callers can
// preset defaults. Names other than "localhost" are refused, because nothing is resolved here.
bool parseListen(const QString &text, QString *host, quint16 *port)
{
    // The last colon is the separator, since IPv6 addresses contain colons themselves:
    // "[::1]:7420" gives "[::1]" and 7420.
    const int colon = int(text.lastIndexOf(QLatin1Char(':')));
    // Refuses a text without a colon (-1) as well as an empty host such as ":7420" (0).
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    // An empty port or one with letters fails the conversion. Port 0 is valid and lets the system
    // choose.
    if (!ok || p > 65535)
        return false;
    QString h = text.left(colon);
    // The brackets belong to the notation, not to the address, and QHostAddress is given "::1"
    // without them.
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    QHostAddress addr;
    if (h != QLatin1String("localhost") && !addr.setAddress(h))
        return false;
    *host = h;
    *port = quint16(p);
    return true;
}

// --admin and --maintenance alone mean yes; followed by yes or no, that answer.
QStringList withYesNoValues(const QStringList &arguments)
{
    static const QStringList kSwitches{QStringLiteral("--admin"), QStringLiteral("-admin"), QStringLiteral("--maintenance"),
                                       QStringLiteral("-maintenance")};
    static const QRegularExpression kAnswer(QStringLiteral("^(yes|no|sim|não|nao)$"), QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (i == 0 || !kSwitches.contains(a)) {
            out << a;
        } else if (i + 1 < arguments.size() && kAnswer.match(arguments[i + 1]).hasMatch()) {
            out << a + QLatin1Char('=') + arguments[i + 1];
            ++i;
        } else {
            out << a + QStringLiteral("=yes");
        }
    }
    return out;
}

int run(const QStringList &rawArguments)
{
    const QStringList arguments = withYesNoValues(rawArguments);
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionDef &o : kOptions) {
        QStringList names{QString::fromLatin1(o.name)};
        if (o.alias)
            names.prepend(QString::fromLatin1(o.alias));
        p.addOption(QCommandLineOption(names, QString::fromUtf8(o.description),
                                       o.valueName ? QString::fromLatin1(o.valueName) : QString()));
    }
    try {
        if (!p.parse(arguments)) {
            const QStringList unknown = p.unknownOptionNames();
            fail(ExitBadArguments, unknown.isEmpty()
                                       ? QStringLiteral("Argumentos inválidos: uma opção ficou sem valor. Veja --help.")
                                       : QStringLiteral("Opção desconhecida: %1. Veja --help.").arg(unknown.join(QStringLiteral(", "))));
        }
        if (p.isSet(QStringLiteral("help"))) {
            std::fputs(helpText().toUtf8().constData(), stdout);
            return ExitOk;
        }
        if (p.isSet(QStringLiteral("version"))) {
            say(stdout, QStringLiteral("versão %1").arg(QStringLiteral(CTB_VERSION)));
            return ExitOk;
        }
        // Only the files of --import and the account of --report uso-conta come without an option.
        const bool accountReport = p.value(QStringLiteral("report")) == QLatin1String("uso-conta");
        if (!p.positionalArguments().isEmpty() && !p.isSet(QStringLiteral("import")) && !accountReport)
            fail(ExitBadArguments, QStringLiteral("Argumento inesperado: %1. Veja --help.").arg(p.positionalArguments().first()));
        if (!p.isSet(QStringLiteral("database")))
            fail(ExitBadArguments, QStringLiteral("Informe o banco de dados com --database URL. Veja --help."));
        const Command *command = nullptr;
        for (const Command &c : kCommands) {
            if (!p.isSet(QString::fromLatin1(c.option)))
                continue;
            if (command)
                fail(ExitBadArguments, QStringLiteral("--%1 e --%2 não podem ser usados juntos.")
                                           .arg(QString::fromLatin1(command->option), QString::fromLatin1(c.option)));
            command = &c;
        }
        DbUrl url;
        try {
            url = DbUrl::parse(p.value(QStringLiteral("database")));
        } catch (const ServerError &e) {
            fail(ExitBadArguments, e.message);
        }
        auth::init();
        if (!command && p.isSet(QStringLiteral("filial")))
            fail(ExitBadArguments, QStringLiteral("--filial só vale com --report pendencias."));
        if (!p.isSet(QStringLiteral("import")))
            for (const char *o : {"dry-run", "delimiter", "encoding", "account-picture", "product-picture"})
                if (p.isSet(QString::fromLatin1(o)))
                    fail(ExitBadArguments, QStringLiteral("--%1 só vale com --import.").arg(QString::fromLatin1(o)));
        return command ? command->run(p, url) : serve(p, url);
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

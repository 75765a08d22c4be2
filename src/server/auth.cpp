#include "auth.h"

#include "database.h"

#include <QFile>
#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace srv::auth {

// Interactive limits: a login costs a few tens of milliseconds, which also slows guessing.
static constexpr unsigned long long kOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
static constexpr size_t kMem = crypto_pwhash_MEMLIMIT_INTERACTIVE;

void init()
{
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and calling init again does no harm.
    if (sodium_init() < 0)
        throw ServerError(QStringLiteral("Falha ao iniciar a biblioteca de criptografia."));
}

QString hashPassword(const QByteArray &password)
{
    char out[crypto_pwhash_STRBYTES];
    // The text written to out carries the salt and the limits along with the hash, so one column
    // is enough to verify a password later.
    if (crypto_pwhash_str(out, password.constData(), static_cast<unsigned long long>(password.size()), kOps, kMem) != 0)
        throw ServerError(QStringLiteral("Memória insuficiente para gerar o hash da senha."));
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QByteArray &password)
{
    const QByteArray h = hash.toLatin1();
    // A libsodium hash fits in STRBYTES with its terminating zero, so a longer text cannot be one.
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    // The cost is read from the stored hash, so hashes made under other values of kOps and kMem
    // still verify.
    return crypto_pwhash_str_verify(h.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

QByteArray randomPassword(int length)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray out(length, '\0');
    // sizeof counts the terminating zero, hence the minus one: 62 characters, drawn evenly, where
    // a plain remainder of a random number would favour some.
    for (int i = 0; i < length; ++i)
        out[i] = alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
    return out;
}

// Verified against when the login is unknown, so both cases cost one KDF run.
static const QString &dummyHash()
{
    // Made by hashPassword, so it has the same limits as a newly stored hash; built on first use,
    // which must come after init.
    static const QString h = hashPassword(randomPassword(16));
    return h;
}

bool authenticate(QSqlDatabase &db, const QString &login, const QByteArray &password)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT DSHASHSENHA, IDATIVO FROM OPERADOR WHERE CDOPERADOR = ?"), {login});
    if (!q.next()) {
        verifyPassword(dummyHash(), password);
        return false;
    }
    // A disabled operator costs the same KDF run, so the answer tells nothing apart.
    const bool right = verifyPassword(q.value(0).toString(), password);
    // Only the exact text "N" disables an operator; null or another value counts as active.
    return right && q.value(1).toString() != QLatin1String("N");
}

WriteRight integrationWriteRight(QSqlDatabase &db, const QString &login)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT O.IDADMIN, G.IDALTERAINTCTB, O.IDATIVO FROM OPERADOR O"
                                          " JOIN GRUPOPER G ON G.CDGRUPOPER = O.CDGRUPOPER WHERE O.CDOPERADOR = ?"),
                       {login});
    if (!q.next())
        return WriteRight::Denied;
    if (q.value(2).toString() == QLatin1String("N"))
        return WriteRight::Disabled;
    return q.value(0).toString() == QLatin1String("S") || q.value(1).toString() == QLatin1String("S") ? WriteRight::Granted
                                                                                                       : WriteRight::Denied;
}

void addOperator(QSqlDatabase &db, const QString &login, const QString &name, const QString &group, bool admin,
                 const QByteArray &password)
{
    if (login.trimmed().isEmpty() || login.size() > 30)
        throw ServerError(QStringLiteral("Login de operador inválido (1 a 30 caracteres)."));
    if (password.isEmpty())
        throw ServerError(QStringLiteral("A senha do operador não pode ser vazia."));
    // Hashing is slow on purpose, so it is done before the write transaction opens.
    const QString hash = hashPassword(password);
    // Both checks run in the same transaction as the INSERT and give the user a precise message
    // instead of a database error.
    inWriteTransaction(db, [&] {
        if (!exec(db, QStringLiteral("SELECT 1 FROM GRUPOPER WHERE CDGRUPOPER = ?"), {group}).next())
            throw ServerError(QStringLiteral("Grupo de operadores não cadastrado: %1").arg(group));
        if (exec(db, QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ?"), {login}).next())
            throw ServerError(QStringLiteral("Operador já cadastrado: %1").arg(login));
        exec(db, QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, CDGRUPOPER, IDADMIN, DSHASHSENHA)"
                                " VALUES (?, ?, ?, ?, ?)"),
             {login, name.isEmpty() ? login : name, group, admin ? QStringLiteral("S") : QStringLiteral("N"), hash});
    });
}

QByteArray readPasswordFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ServerError(QStringLiteral("Não foi possível ler o arquivo de senha %1.").arg(path));
    // A secret others may read is no secret: refuse it before reading it.
    struct stat st {};
    // fstat looks at the open file, not the path, so the file tested is the one read. Any group or
    // other bit refuses it: 0640 fails, 0600 passes. Pipes and other non-regular files skip the
    // test.
    if (::fstat(f.handle(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)))
        throw ServerError(QStringLiteral("O arquivo de senha %1 pode ser lido por outros usuários; "
                                         "restrinja-o ao dono (chmod 600 %1).").arg(path));
    QByteArray line = f.readLine(4096);
    // Only line ends are stripped; blanks remain part of the password.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        throw ServerError(QStringLiteral("O arquivo de senha %1 está vazio.").arg(path));
    return line;
}

void writePasswordFile(const QString &path, const QByteArray &password, bool replace)
{
    const QByteArray p = QFile::encodeName(path);
    // O_EXCL below fails on an existing file, so replacing one means removing it first.
    if (replace)
        ::unlink(p.constData());
    // O_EXCL: never write a secret into a file someone else prepared.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw ServerError(errno == EEXIST
                              ? QStringLiteral("O arquivo de senha %1 já existe; use --force para substituí-lo.").arg(path)
                              : QStringLiteral("Não foi possível criar o arquivo de senha %1: %2")
                                    .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray data = password + '\n';
    // fchmod sets the mode to 0600 whatever the umask took away at open, and does so before the
    // password is written. A short write counts as a failure.
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size()
        && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok)
        throw ServerError(QStringLiteral("Não foi possível gravar o arquivo de senha %1.").arg(path));
}

} // namespace srv::auth

/*
 * Builds a ShellSettings value from an INI file, starting from the built-in defaults and replacing
 * a field only where the file has an entry for it. load() checks the file itself first, then
 * passes the entries through intIn(), boolIn() and textIn(), which share the same fallback scheme.
 * A number, flag or branch that does not fit ends the load with a kit::Error naming key and value,
 * so the caller gets no half-read result. netOptions() hands the connection part on to the kit.
 */
#include "settings.h"

#include "kit/errors.h"
#include "protocol/pictures.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace shell {

namespace {

// Code pictures: type and key; the defaults are shared with the server.
struct PictureKey {
    int type;
    const char *key;
};
// The constructor and load() both walk this table, so a new row here gets its default and its INI
// key together.
const PictureKey kPictures[] = {
    {proto::pictures::kProduct, "mascaras/produto"},
    {proto::pictures::kAccount, "mascaras/conta"},
};

// Being marked noreturn lets boolIn() end on this call without a return value.
[[noreturn]] void badValue(const QString &key, const QString &value)
{
    throw kit::Error(QStringLiteral("Valor inválido para %1 no arquivo de configuração: \"%2\".").arg(key, value));
}

// A missing key gives the fallback unchecked; a key that is present must hold a whole number from
// min to max, both included, so an empty value is an error here.
int intIn(const QSettings &s, const char *key, int fallback, int min, int max)
{
    const QString k = QString::fromLatin1(key);
    if (!s.contains(k))
        return fallback;
    const QString text = s.value(k).toString().trimmed();
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < min || v > max)
        badValue(k, text);
    return v;
}

bool boolIn(const QSettings &s, const char *key, bool fallback)
{
    const QString k = QString::fromLatin1(key);
    if (!s.contains(k))
        return fallback;
    const QString text = s.value(k).toString().trimmed().toLower();
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("sim"), QStringLiteral("s")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("0"), QStringLiteral("nao"), QStringLiteral("não"),
                                   QStringLiteral("n")};
    if (yes.contains(text))
        return true;
    if (no.contains(text))
        return false;
    badValue(k, text);
}

// Unlike the two readers above, a blank value counts as missing, so an entry left empty keeps the
// default.
QString textIn(const QSettings &s, const char *key, const QString &fallback)
{
    const QString v = s.value(QString::fromLatin1(key), fallback).toString().trimmed();
    return v.isEmpty() ? fallback : v;
}

} // namespace

ShellSettings::ShellSettings()
{
    for (const PictureKey &p : kPictures)
        pictures.insert(p.type, proto::pictures::defaultPicture(p.type));
}

QString ShellSettings::defaultPath()
{
    return QDir::homePath() + QStringLiteral("/.config/ctb/ctbshell.ini");
}

QString ShellSettings::defaultStatePath()
{
    return QDir::homePath() + QStringLiteral("/.config/ctb/ctbshell-janelas.ini");
}

ShellSettings ShellSettings::load(const QString &path, bool mustExist)
{
    ShellSettings r;
    r.path = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        if (mustExist)
            throw kit::Error(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(path));
        return r;
    }
    if (!info.isReadable())
        throw kit::Error(QStringLiteral("Sem permissão para ler o arquivo de configuração %1.").arg(path));
    QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError)
        throw kit::Error(QStringLiteral("O arquivo de configuração %1 não pôde ser lido.").arg(path));

    r.host = textIn(s, "servidor/host", r.host);
    r.port = intIn(s, "servidor/porta", r.port, 1, 65535);
    r.tls = boolIn(s, "servidor/tls", r.tls);
    r.caFile = textIn(s, "servidor/ca", r.caFile);
    // The file gives seconds and the fields hold milliseconds: the default 10000 goes in as 10,
    // and an entry of 15 comes out as 15000.
    r.connectTimeoutMs = intIn(s, "servidor/tempo_conexao", r.connectTimeoutMs / 1000, 1, 600) * 1000;
    r.callTimeoutMs = intIn(s, "servidor/tempo_resposta", r.callTimeoutMs / 1000, 1, 3600) * 1000;
    r.dbUrl = textIn(s, "banco/url", r.dbUrl);
    r.dbPasswordFile = textIn(s, "banco/arquivo_senha", r.dbPasswordFile);
    for (const PictureKey &p : kPictures)
        r.pictures[p.type] = textIn(s, p.key, r.pictures.value(p.type));
    r.filiProc = textIn(s, "filial/atual", r.filiProc);
    // One to four digits, checked before padding: "12" becomes "0012", while "12345" or "A1" is
    // refused.
    static const QRegularExpression branch(QStringLiteral("^\\d{1,4}$"));
    if (!branch.match(r.filiProc).hasMatch())
        badValue(QStringLiteral("filial/atual"), r.filiProc);
    r.filiProc = r.filiProc.rightJustified(4, u'0');
    r.moduFili = boolIn(s, "filial/vinculada", r.moduFili);
    return r;
}

kit::NetOptions ShellSettings::netOptions() const
{
    kit::NetOptions o;
    o.connectTimeoutMs = connectTimeoutMs;
    o.callTimeoutMs = callTimeoutMs;
    o.tls = tls;
    o.caFile = caFile;
    return o;
}

} // namespace shell

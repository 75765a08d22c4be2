/*
 * Parses message tables into one hash and answers look-ups from it. load() stores each text under
 * its trimmed, lower-case key, Msg() and contains() normalise their argument the same way, and
 * ShowMsg() hands the text found to the dialogs service. The standard table is built on first use.
 */
#include "messages.h"
#include "errors.h"

#include <QDebug>
#include <QFile>

// Kept outside the namespace because Q_INIT_RESOURCE does not work inside one.
static void initKitResources() { Q_INIT_RESOURCE(kit); }

namespace kit {

TMessages::TMessages(QObject *parent, const QString &resourcePath) : QObject(parent)
{
    if (!resourcePath.isEmpty())
        load(resourcePath);
}

void TMessages::load(const QString &path)
{
    // The static makes the registration run once, before the first open of a ":/" path.
    static const bool registered = (initKitResources(), true); // the kit's own tables
    Q_UNUSED(registered);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler a tabela de mensagens %1.").arg(path));
    QString all = QString::fromUtf8(file.readAll());
    if (all.startsWith(QChar(0xFEFF)))
        all.remove(0, 1);
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Splitting on "\n" leaves the "\r" of Windows line ends, which would otherwise stay in
        // the text.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first bar splits: "Sair|Sim|Não" gives key "sair" and text "Sim|Não".
        const int bar = line.indexOf(QLatin1Char('|'));
        const QString key = line.left(bar).trimmed();
        if (bar < 0 || key.isEmpty()) {
            qWarning().noquote() << "TMessages:" << path << "linha" << i + 1 << "sem chave|texto";
            continue;
        }
        m_texts.insert(key.toLower(), line.mid(bar + 1));
    }
}

bool TMessages::contains(const QString &key) const { return m_texts.contains(key.trimmed().toLower()); }

QString TMessages::Msg(const QString &key) const
{
    const auto it = m_texts.constFind(key.trimmed().toLower());
    if (it != m_texts.constEnd())
        return *it;
    qWarning().noquote() << "TMessages: chave desconhecida" << key;
    return key;
}

int TMessages::ShowMsg(const QString &key, MsgType type, int buttons, int helpContext) const
{
    return dialogs().message(Msg(key), type, buttons, helpContext);
}

const TMessages &mensagensPadroes()
{
    static TMessages table(nullptr, QStringLiteral(":/kit/MensagensPadroes.msg"));
    if (table.objectName().isEmpty())
        table.setObjectName(QStringLiteral("msgMensagensPadroes"));
    return table;
}

} // namespace kit

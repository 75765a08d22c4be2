#include "registry.h"

#include "auth.h"
#include "database.h"

#include "protocol/catalogue.h"
#include "protocol/packet.h"

namespace srv {

void Registry::add(MethodSpec m)
{
    for (MethodSpec &have : m_methods)
        if (have.module == m.module && have.name == m.name) {
            // Overwriting in place keeps the method's position in the list, which modules() and
            // methods() follow.
            have = std::move(m);
            return;
        }
    m_methods.append(std::move(m));
}

// The pointer leads into m_methods, so a later add() can invalidate it.
const MethodSpec *Registry::find(const QString &module, const QString &name) const
{
    for (const MethodSpec &m : m_methods)
        if (m.module == module && m.name == name)
            return &m;
    return nullptr;
}

QStringList Registry::modules() const
{
    QStringList out{kModuleParam, kModuleContaAuto};
    for (const MethodSpec &m : m_methods)
        if (!out.contains(m.module))
            out.append(m.module);
    return out;
}

namespace {

struct KindRule {
    ArgKind kind;
    const char *expected; // completes "o argumento N deve ser ..."
};

const KindRule kKindRules[] = {
    {ArgKind::Text, "um texto"},
    {ArgKind::TextRef, "um texto"},
    {ArgKind::Packet, "um pacote de dados"},
    {ArgKind::Delta, "um delta de alterações"},
    {ArgKind::Any, "um valor"},
};

// Brings an argument to its declared kind; false when it cannot be.
bool conform(ArgKind kind, QVariant &v)
{
    switch (kind) {
    case ArgKind::Text:
    case ArgKind::TextRef:
        if (v.isNull()) { // a cleared parameter travels as null
            v = QString();
            return true;
        }
        return v.metaType() == QMetaType::fromType<QString>();
    case ArgKind::Packet: // handlers read either through packetArg
        return v.metaType() == QMetaType::fromType<proto::DataPacket>() || v.metaType() == QMetaType::fromType<proto::PacketCells>();
    case ArgKind::Delta:
        if (v.metaType() == QMetaType::fromType<proto::DataPacket>()) {
            // Without rows a delta cannot be told from a packet on the wire.
            const auto p = v.value<proto::DataPacket>();
            if (!p.rows.isEmpty())
                return false;
            v = QVariant::fromValue(proto::Delta{p.fields, {}});
            return true;
        }
        return v.metaType() == QMetaType::fromType<proto::Delta>() || v.metaType() == QMetaType::fromType<proto::DeltaCells>();
    case ArgKind::Any:
        return true;
    }
    return false;
}

} // namespace

QVariant Registry::call(CallContext &ctx, const QString &name, QVariantList &args, const MethodSpec **ran) const
{
    const MethodSpec *m = find(ctx.module, name);
    // A database restarted since the last call: the connection is opened
    // again instead of failing every call until ctbserver restarts.
    reopenIfBroken(ctx.db);
    if (!m)
        throw ServerError(QStringLiteral("Método desconhecido: %1").arg(shownText(name)));
    if (args.size() != m->args.size())
        throw ServerError(QStringLiteral("Argumentos inválidos para %1: esperados %2, recebidos %3.")
                              .arg(shownText(name)).arg(m->args.size()).arg(args.size()));
    for (int i = 0; i < args.size(); ++i) {
        if (conform(m->args.at(i), args[i]))
            continue;
        const char *expected = "um valor";
        for (const KindRule &r : kKindRules)
            if (r.kind == m->args.at(i))
                expected = r.expected;
        throw ServerError(QStringLiteral("Argumentos inválidos para %1: o argumento %2 deve ser %3.")
                              .arg(name).arg(i + 1).arg(QString::fromUtf8(expected)));
    }
    if (m->writes) {
        switch (auth::integrationWriteRight(ctx.db, ctx.login)) {
        case auth::WriteRight::Granted:
            break;
        case auth::WriteRight::Denied:
            throw ServerError(QStringLiteral("Operador sem permissão para alterar a integração contábil."));
        case auth::WriteRight::Disabled:
            throw ServerError(QStringLiteral("Operador desativado: nada foi gravado. Entre com um operador ativo."));
        }
    }
    if (ran)
        *ran = m;
    return m->handler(ctx, args);
}

QStringList catalogueProblems(const Registry &r, const QList<proto::catalogue::DatasetSpec> &datasets)
{
    QStringList problems;
    for (const proto::catalogue::DatasetSpec &d : datasets) {
        const QString who = d.page.isEmpty() ? d.name : QStringLiteral("%1 (%2)").arg(d.page, d.name);
        const auto check = [&](const QString &method, const QList<ArgKind> &args, bool writes) {
            const MethodSpec *m = r.find(d.module, method);
            if (!m)
                problems << QStringLiteral("%1: método %2 de %3 não atendido pelo servidor").arg(who, method, d.module);
            else if (m->args != args || m->writes != writes)
                problems << QStringLiteral("%1: método %2 atendido com argumentos diferentes dos do catálogo").arg(who, method);
        };
        if (!d.getMethod.isEmpty())
            check(d.getMethod, d.getArgs, false);
        if (!d.setMethod.isEmpty())
            check(d.setMethod, {ArgKind::Delta}, true);
    }
    return problems;
}

const Registry &Registry::standard()
{
    static const Registry r = [] {
        Registry reg;
        registerParamContabil(reg);
        registerReplication(reg);
        registerHistorico(reg);
        registerPendencias(reg);
        registerOperators(reg);
        // A dataset the catalogue declares but the server does not serve is a
        // mistake in the code: its page would fail on every read.
        if (const QStringList problems = catalogueProblems(reg, proto::catalogue::all()); !problems.isEmpty())
            qFatal("Métodos do catálogo sem atendimento no servidor:\n%s", qPrintable(problems.join(QLatin1Char('\n'))));
        return reg;
    }();
    return r;
}

} // namespace srv

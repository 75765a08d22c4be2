#include "messages.h"

#include "cborstream.h"

#include <QCborArray>

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace proto {

using detail::CborReader;
using detail::fail;

namespace {

const QString kHelloPrefix = QStringLiteral("Identificação inválida: ");
const QString kCallPrefix = QStringLiteral("Chamada inválida: ");
const QString kReplyPrefix = QStringLiteral("Resposta inválida: ");
// What every refusal of the version starts with, this server's and older ones'.
const QString kVersionRefused = QStringLiteral("Versão de protocolo não suportada");

using detail::CborWriter;

void writeArgs(CborWriter &w, const QVariantList &args)
{
    w.startArray(quint64(args.size()));
    for (const QVariant &a : args)
        detail::writeArg(w, a);
}

template <typename Write>
QCborMap mapOf(Write write)
{
    QByteArray bytes;
    CborWriter w(bytes);
    write(w);
    return QCborValue::fromCbor(bytes).toMap();
}

void writeCall(CborWriter &w, qint64 id, const QString &method, const QVariantList &args, qsizetype *argsAt = nullptr,
               const QString &tag = {})
{
    w.startMap(4 + int(!tag.isEmpty()));
    w.key("op");
    w.key("call");
    w.key("id");
    w.integer(id);
    w.key("method");
    w.text(method);
    if (!tag.isEmpty()) {
        w.key("tag");
        w.text(tag);
    }
    w.key("args");
    if (argsAt)
        *argsAt = w.size();
    writeArgs(w, args);
}

void writeId(CborWriter &w, const QCborValue &id)
{
    w.key("id");
    w.raw(id.toCbor()); // echoed as it came
}

template <typename WriteArgs>
void writeReplyOkWith(CborWriter &w, const QCborValue &id, const QVariant &result, WriteArgs writeArgsItem,
                      const QString &tag = {})
{
    const bool hasId = !id.isUndefined();
    w.startMap(3 + int(hasId) + int(!tag.isEmpty()));
    if (hasId)
        writeId(w, id);
    w.key("ok");
    w.boolean(true);
    w.key("result");
    detail::writeArg(w, result);
    if (!tag.isEmpty()) {
        w.key("tag");
        w.text(tag);
    }
    w.key("args");
    writeArgsItem();
}

// {"id":ID,"ok":true,"unchanged":TAG,"args":...}
template <typename WriteArgs>
void writeUnchanged(CborWriter &w, const QCborValue &id, const QString &tag, WriteArgs writeArgsItem)
{
    w.startMap(4);
    writeId(w, id);
    w.key("ok");
    w.boolean(true);
    w.key("unchanged");
    w.text(tag);
    w.key("args");
    writeArgsItem();
}

void writeReplyOk(CborWriter &w, const QCborValue &id, const QVariant &result, const QVariantList &args)
{
    writeReplyOkWith(w, id, result, [&] { writeArgs(w, args); });
}

QCborMap mapOrFail(const QCborValue &msg, const QString &pfx)
{
    if (!msg.isMap())
        fail(pfx + QStringLiteral("esperado um mapa."));
    return msg.toMap();
}

QString textOrFail(const QCborMap &m, const char *key, const QString &pfx)
{
    const QCborValue v = m.value(QLatin1StringView(key));
    if (!v.isString())
        fail(pfx + QStringLiteral("\"%1\" deve ser texto.").arg(QLatin1StringView(key)));
    return v.toString();
}

void checkOp(const QCborMap &m, const char *op, const QString &pfx)
{
    if (m.value(QLatin1StringView("op")) != QCborValue(QLatin1StringView(op)))
        fail(pfx + QStringLiteral("esperado \"op\" igual a \"%1\".").arg(QLatin1StringView(op)));
}

} // namespace

int spokenVersion(const QCborValue &v)
{
    if (!v.isInteger() || v.toInteger() < kOldestProtocolVersion || v.toInteger() > kProtocolVersion)
        return 0;
    return int(v.toInteger());
}

QString versionRefusal()
{
    return kVersionRefused + QStringLiteral(": o servidor atende as versões 1 e 2.");
}

bool isVersionRefusal(const QString &error)
{
    return error.startsWith(kVersionRefused);
}

Features featuresOf(const QCborValue &list)
{
    Features f;
    const QCborArray a = list.toArray();
    for (const QCborValue &v : a) {
        f.zstd = f.zstd || v == QCborValue(QLatin1StringView(kFeatureZstd));
        f.tag = f.tag || v == QCborValue(QLatin1StringView(kFeatureTag));
    }
    return f;
}

QCborArray featureList(const Features &f)
{
    QCborArray a;
    if (f.zstd)
        a.append(QLatin1StringView(kFeatureZstd));
    if (f.tag)
        a.append(QLatin1StringView(kFeatureTag));
    return a;
}

// SHA-256 through libcrypto, which uses the processor's SHA instructions
// where there are some: 100,000 products (15 MB) hash in about 9 ms. Past
// the first 4 MiB of rows a thread of the tag's own hashes them while the
// next are read and encoded, so a large result's tag costs the reader a copy.
// Below that, hashing where the rows are made (about 2.5 ms at most) is
// cheaper than the hand-off: with 32 clients reading, a thread per read
// waited for a core longer than its hash took.
struct ContentTag::Hash {
    static constexpr qint64 kInlineBytes = 4 * 1024 * 1024;
    static constexpr size_t kQueued = 32; // chunks waiting, at most
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    qint64 fed = 0;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable changed;
    struct Queued {
        QByteArray owner; // keeps the bytes alive: a copy, or the message that holds them
        QByteArrayView rows;
    };
    std::deque<Queued> queue;
    bool ending = false;

    ~Hash()
    {
        finish();
        EVP_MD_CTX_free(ctx);
    }
    void update(QByteArrayView bytes) { ok = ok && EVP_DigestUpdate(ctx, bytes.data(), size_t(bytes.size())) == 1; }
    void add(QByteArrayView rows, const QByteArray &owner)
    {
        fed += rows.size();
        if (!worker.joinable() && fed <= kInlineBytes) {
            update(rows);
            return;
        }
        if (!worker.joinable())
            worker = std::thread([this] { work(); });
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return queue.size() < kQueued; });
        const bool within = !owner.isNull() && rows.data() >= owner.constData()
                            && rows.data() + rows.size() <= owner.constData() + owner.size();
        if (within) {
            queue.push_back({owner, rows});
        } else {
            QByteArray copy(rows.data(), rows.size());
            const QByteArrayView view(copy);
            queue.push_back({std::move(copy), view});
        }
        changed.notify_all();
    }
    void work()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return ending || !queue.empty(); });
            if (queue.empty())
                return;
            const Queued next = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
            lock.unlock();
            update(next.rows);
            lock.lock();
        }
    }
    // Every row hashed: the thread, when there is one, has ended.
    void finish()
    {
        if (!worker.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        changed.notify_all();
        worker.join();
        ending = false;
    }
};

ContentTag::ContentTag(const QList<FieldDesc> &fields) : m_hash(std::make_unique<Hash>())
{
    QByteArray head;
    CborWriter w(head);
    detail::writePacketFields(w, fields); // the "fields" key (7 bytes), then the array
    m_hash->update(QByteArrayView(head).sliced(7));
}

ContentTag::~ContentTag() = default;

void ContentTag::addRows(QByteArrayView rows, const QByteArray &owner) { m_hash->add(rows, owner); }

QString ContentTag::text()
{
    m_hash->finish();
    // On a copy: more rows may follow.
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool ok = m_hash->ok && copy && EVP_MD_CTX_copy_ex(copy, m_hash->ctx) == 1
                    && EVP_DigestFinal_ex(copy, digest, &n) == 1;
    EVP_MD_CTX_free(copy);
    if (!ok)
        throw EncodeError("Falha ao calcular a etiqueta do conteúdo.");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(n)).toHex());
}

QCborMap helloMessage(const QString &module, const QString &user, const QString &password, int version,
                      const Features &features)
{
    QCborMap m;
    m.insert(QLatin1StringView("op"), QLatin1StringView("hello"));
    m.insert(QLatin1StringView("v"), version);
    m.insert(QLatin1StringView("module"), module);
    m.insert(QLatin1StringView("user"), user);
    m.insert(QLatin1StringView("password"), password);
    if (features.any())
        m.insert(QLatin1StringView("features"), featureList(features));
    return m;
}

QCborMap helloOk(int version, const Features &taken)
{
    QCborMap m;
    m.insert(QLatin1StringView("ok"), true);
    if (version >= kStreamingVersion)
        m.insert(QLatin1StringView("v"), version);
    if (taken.any())
        m.insert(QLatin1StringView("features"), featureList(taken));
    return m;
}

QCborMap replyError(const QCborValue &id, const QString &text)
{
    QCborMap m;
    if (!id.isUndefined())
        m.insert(QLatin1StringView("id"), id);
    m.insert(QLatin1StringView("ok"), false);
    m.insert(QLatin1StringView("error"), text);
    return m;
}

QByteArray encodeCall(qint64 id, const QString &method, const QVariantList &args, qsizetype *argsAt, const QString &tag)
{
    QByteArray bytes;
    CborWriter w(bytes);
    writeCall(w, id, method, args, argsAt, tag);
    return bytes;
}

QByteArray encodeReplyOk(const QCborValue &id, const QVariant &result, const QVariantList &args, const QString &tag)
{
    QByteArray bytes;
    CborWriter w(bytes);
    writeReplyOkWith(w, id, result, [&] { writeArgs(w, args); }, tag);
    return bytes;
}

QByteArray encodeReplyEchoingArgs(const QCborValue &id, const QVariant &result, QByteArrayView argsCbor)
{
    QByteArray bytes;
    CborWriter w(bytes);
    writeReplyOkWith(w, id, result, [&] { w.raw(argsCbor); });
    return bytes;
}

QByteArray encodeReplyHead(const QCborValue &id, const QVariant &result, const QString &tag)
{
    QByteArray bytes;
    CborWriter w(bytes);
    writeReplyOkWith(w, id, result, [] {}, tag);
    return bytes;
}

QByteArray encodeUnchangedHead(const QCborValue &id, const QString &tag)
{
    QByteArray bytes;
    CborWriter w(bytes);
    writeUnchanged(w, id, tag, [] {});
    return bytes;
}

QByteArray encodeUnchanged(const QCborValue &id, const QString &tag, const QVariantList &args)
{
    QByteArray bytes;
    CborWriter w(bytes);
    writeUnchanged(w, id, tag, [&] { writeArgs(w, args); });
    return bytes;
}

namespace {

template <typename WriteArgs>
QByteArray streamEnd(const QCborValue &id, qint64 rows, WriteArgs writeArgsItem, const QString &tag)
{
    QByteArray bytes;
    CborWriter w(bytes);
    w.startMap(4 + int(!tag.isEmpty()));
    writeId(w, id);
    w.key("ok");
    w.boolean(true);
    w.key("end");
    w.integer(rows);
    if (!tag.isEmpty()) {
        w.key("tag");
        w.text(tag);
    }
    w.key("args");
    writeArgsItem(w);
    return bytes;
}

} // namespace

QByteArray encodeStreamHead(const QCborValue &id, const QList<FieldDesc> &fields)
{
    QByteArray bytes;
    CborWriter w(bytes);
    w.startMap(3);
    writeId(w, id);
    w.key("ok");
    w.boolean(true);
    w.key("stream");
    w.startMap(1);
    detail::writePacketFields(w, fields);
    return bytes;
}

QByteArray encodeStreamChunk(const QCborValue &id, QByteArrayView rows, qsizetype rowCount)
{
    QByteArray bytes;
    bytes.reserve(rows.size() + 32);
    CborWriter w(bytes);
    w.startMap(2);
    writeId(w, id);
    w.key("rows");
    w.startArray(quint64(rowCount));
    w.raw(rows);
    return bytes;
}

QByteArray encodeStreamEnd(const QCborValue &id, qint64 rows, const QVariantList &args, const QString &tag)
{
    return streamEnd(id, rows, [&](CborWriter &w) { writeArgs(w, args); }, tag);
}

QByteArray encodeStreamEndEchoingArgs(const QCborValue &id, qint64 rows, QByteArrayView argsCbor, const QString &tag)
{
    return streamEnd(id, rows, [&](CborWriter &w) { w.raw(argsCbor); }, tag);
}

QCborMap callMessage(qint64 id, const QString &method, const QVariantList &args)
{
    return mapOf([&](CborWriter &w) { writeCall(w, id, method, args); });
}

QCborMap replyOk(const QCborValue &id, const QVariant &result, const QVariantList &args)
{
    return mapOf([&](CborWriter &w) { writeReplyOk(w, id, result, args); });
}

Hello parseHello(const QCborValue &msg)
{
    const QCborMap m = mapOrFail(msg, kHelloPrefix);
    checkOp(m, "hello", kHelloPrefix);
    const int version = spokenVersion(m.value(QLatin1StringView("v")));
    if (!version)
        fail(versionRefusal());
    return Hello{version, textOrFail(m, "module", kHelloPrefix), textOrFail(m, "user", kHelloPrefix),
                 textOrFail(m, "password", kHelloPrefix), featuresOf(m.value(QLatin1StringView("features")))};
}

Call parseCall(const QCborValue &msg)
{
    const QCborMap m = mapOrFail(msg, kCallPrefix);
    checkOp(m, "call", kCallPrefix);
    Call c;
    c.id = m.value(QLatin1StringView("id"));
    if (!c.id.isInteger() && !c.id.isString())
        fail(kCallPrefix + QStringLiteral("\"id\" deve ser um inteiro ou texto."));
    c.method = textOrFail(m, "method", kCallPrefix);
    if (c.method.isEmpty())
        fail(kCallPrefix + QStringLiteral("falta o nome do método."));
    const QCborValue args = m.value(QLatin1StringView("args"));
    if (!args.isUndefined() && !args.isArray())
        fail(kCallPrefix + QStringLiteral("\"args\" deve ser um vetor."));
    const QCborArray list = args.toArray();
    c.args.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        try {
            c.args.append(argFromCbor(list.at(i)));
        } catch (const DecodeError &e) {
            fail(kCallPrefix + QStringLiteral("argumento %1: %2").arg(i + 1).arg(e.message));
        }
    }
    return c;
}

namespace {

void readArgsArray(CborReader &r, QVariantList &out)
{
    const qint64 n = r.enterArray();
    for (qint64 i = 0; i < n; ++i)
        out.append(detail::readArg(r));
    r.leave();
}

} // namespace

ReplyReader::ReplyReader(PacketSink *sink, QByteArrayView sentArgs, int maxDepth)
    : m_sink(sink), m_sentArgs(sentArgs), m_maxDepth(maxDepth)
{
}

ReplyReader::~ReplyReader() = default;

bool ReplyReader::feed(const QByteArray &payload)
{
    CborReader r(payload, m_maxDepth);
    if (r.peekMajor() != CborReader::Map)
        fail(kReplyPrefix + QStringLiteral("esperado um mapa."));
    const qint64 keys = r.enterMap();
    QSet<QString> seen;
    Reply rep;
    bool hasOk = false;
    bool hasError = false;
    bool hasStream = false;
    bool hasRows = false;
    qint64 end = -1;
    for (qint64 k = 0; k < keys; ++k) {
        const QString key = r.readKey(seen);
        if (key == QLatin1String("id")) {
            rep.id = r.readValue();
        } else if (key == QLatin1String("ok")) {
            const QVariant ok = r.nextIsContainer() ? QVariant() : r.readScalar();
            if (ok.typeId() != QMetaType::Bool)
                fail(kReplyPrefix + QStringLiteral("\"ok\" deve ser booleano."));
            rep.ok = ok.toBool();
            hasOk = true;
        } else if (key == QLatin1String("error")) {
            if (r.peekMajor() != CborReader::Text)
                fail(kReplyPrefix + QStringLiteral("\"error\" deve ser texto."));
            rep.error = r.readText();
            hasError = true;
        } else if (key == QLatin1String("result")) {
            if (m_streaming)
                fail(kReplyPrefix + QStringLiteral("\"result\" no meio de um resultado em partes."));
            rep.result = detail::readArg(r, m_sink, &rep.streamed);
        } else if (key == QLatin1String("args")) {
            if (r.peekMajor() != CborReader::Array)
                fail(kReplyPrefix + QStringLiteral("\"args\" deve ser um vetor."));
            if (r.skipIfNext(m_sentArgs)) {
                rep.argsAsSent = true;
                continue;
            }
            readArgsArray(r, rep.args);
        } else if (key == QLatin1String("stream")) {
            if (m_streaming)
                fail(kReplyPrefix + QStringLiteral("novo cabeçalho no meio de um resultado em partes."));
            if (r.peekMajor() != CborReader::Map)
                fail(kReplyPrefix + QStringLiteral("\"stream\" deve ser um mapa."));
            const qint64 streamKeys = r.enterMap();
            QSet<QString> streamSeen;
            for (qint64 s = 0; s < streamKeys; ++s) {
                if (r.readKey(streamSeen) == QLatin1String("fields")) {
                    m_fields = detail::readPacketFields(r);
                    hasStream = true;
                } else {
                    r.skipValue();
                }
            }
            r.leave();
            if (!hasStream)
                fail(kReplyPrefix + QStringLiteral("o cabeçalho do resultado em partes não traz \"fields\"."));
            if (!m_sink)
                m_kept = std::make_unique<detail::PacketCollector>();
            (m_sink ? *m_sink : *m_kept).begin(m_fields, 0);
        } else if (key == QLatin1String("rows")) {
            // Cells are typed by the head's fields: rows come only after it.
            if (!m_streaming)
                fail(kReplyPrefix + QStringLiteral("linhas de um resultado em partes sem o cabeçalho."));
            m_rows += detail::readPacketRows(r, m_fields, m_sink ? *m_sink : *m_kept, m_rows);
            hasRows = true;
        } else if (key == QLatin1String("end")) {
            if (r.peekMajor() != CborReader::Unsigned)
                fail(kReplyPrefix + QStringLiteral("\"end\" deve ser um inteiro não negativo."));
            end = r.readScalar().toLongLong();
        } else if (key == QLatin1String("features")) {
            rep.features = featuresOf(r.readValue()); // a hello's reply
        } else if (key == QLatin1String("tag") || key == QLatin1String("unchanged")) {
            if (r.peekMajor() != CborReader::Text)
                fail(kReplyPrefix + QStringLiteral("\"%1\" deve ser texto.").arg(key));
            rep.tag = r.readText();
            rep.unchanged = rep.unchanged || key == QLatin1String("unchanged");
        } else {
            r.skipValue();
        }
    }
    r.leave();
    r.expectEnd();

    if (m_streaming) {
        // Every frame of a result in parts answers the same call.
        if (rep.id != m_reply.id)
            fail(kReplyPrefix + QStringLiteral("resposta de outra chamada no meio de um resultado em partes."));
        if (!hasOk) {
            if (!hasRows)
                fail(kReplyPrefix + QStringLiteral("parte sem linhas e sem \"ok\"."));
            ++m_reply.chunks;
            return false;
        }
        m_streaming = false;
        if (!rep.ok) {
            if (!hasError)
                fail(kReplyPrefix + QStringLiteral("falha sem texto de erro."));
            m_reply.ok = false;
            m_reply.error = rep.error;
            m_kept.reset(); // the rows of a failed read are dropped
            return true;
        }
        if (end < 0)
            fail(kReplyPrefix + QStringLiteral("o fim do resultado em partes não traz \"end\"."));
        if (end != m_rows)
            fail(kReplyPrefix + QStringLiteral("o resultado em partes anuncia %1 linhas e trouxe %2.").arg(end).arg(m_rows));
        if (rep.unchanged)
            fail(kReplyPrefix + QStringLiteral("\"unchanged\" no fim de um resultado em partes."));
        m_reply.ok = true;
        m_reply.tag = rep.tag;
        m_reply.args = std::move(rep.args);
        m_reply.argsAsSent = rep.argsAsSent;
        if (m_sink)
            m_reply.streamed = true;
        else
            m_reply.result = QVariant::fromValue(static_cast<detail::PacketCollector &>(*m_kept).take());
        return true;
    }
    if (!hasOk)
        fail(kReplyPrefix + QStringLiteral("falta \"ok\"."));
    if (end >= 0)
        fail(kReplyPrefix + QStringLiteral("fim de um resultado em partes sem o cabeçalho."));
    if (!rep.ok && !hasError)
        fail(kReplyPrefix + QStringLiteral("falha sem texto de erro."));
    if (rep.unchanged && (!rep.ok || hasStream || rep.result.isValid() || rep.streamed))
        fail(kReplyPrefix + QStringLiteral("\"unchanged\" com um resultado."));
    if (hasStream) {
        if (!rep.ok || rep.id.isUndefined())
            fail(kReplyPrefix + QStringLiteral("cabeçalho de resultado em partes sem \"ok\" verdadeiro e \"id\"."));
        m_streaming = true;
        m_rows = 0;
        m_reply = Reply();
        m_reply.id = rep.id;
        m_reply.chunks = 0;
        return false;
    }
    if (!rep.ok) {
        rep.result = QVariant();
        rep.streamed = false;
        rep.args.clear();
    }
    m_reply = std::move(rep);
    return true;
}

Reply decodeReply(const QByteArray &payload, int maxDepth, PacketSink *resultSink, QByteArrayView sentArgs)
{
    ReplyReader reader(resultSink, sentArgs, maxDepth);
    if (!reader.feed(payload))
        fail(kReplyPrefix + QStringLiteral("só o cabeçalho de um resultado em partes."));
    return reader.take();
}

Reply parseReply(const QCborValue &msg)
{
    if (!msg.isMap())
        fail(kReplyPrefix + QStringLiteral("esperado um mapa."));
    return decodeReply(msg.toCbor());
}

namespace {

// The keys of hello and call besides "args".
const QSet<QString> &headKeys()
{
    static const QSet<QString> keys{QStringLiteral("op"),   QStringLiteral("v"),        QStringLiteral("module"),
                                    QStringLiteral("user"), QStringLiteral("password"), QStringLiteral("id"),
                                    QStringLiteral("method"), QStringLiteral("features"), QStringLiteral("tag")};
    return keys;
}

} // namespace

MessageHead decodeMessageHead(const QByteArray &payload, int maxDepth, QStringView onlyOp)
{
    if (payload.isEmpty())
        fail(QStringLiteral("Mensagem vazia."));
    CborReader r(payload, maxDepth);
    MessageHead m;
    if (r.peekMajor() != CborReader::Map) {
        r.readValue();
        r.expectEnd();
        return m;
    }
    m.isMap = true;
    const qint64 keys = r.enterMap();
    QSet<QString> seen;
    for (qint64 k = 0; k < keys; ++k) {
        const QString key = r.readKey(seen);
        if (key == QLatin1String("args")) {
            const uchar *from = r.position();
            r.skipValue();
            m.args = QByteArray::fromRawData(reinterpret_cast<const char *>(from), r.position() - from);
            m.hasArgs = true;
        } else if (headKeys().contains(key)) {
            const QCborValue value = r.readValue();
            m.map.insert(key, value);
            if (!onlyOp.isNull() && key == QLatin1String("op") && !(value.isString() && value.toString() == onlyOp)) {
                m.opRefused = true;
                return m;
            }
        } else {
            // Unknown keys are ignored (docs/protocol.md): checked, not kept, so
            // a map of many keys costs no search per key.
            r.skipValue();
        }
    }
    r.leave();
    r.expectEnd();
    return m;
}

bool argsAreArray(const QByteArray &args)
{
    return !args.isEmpty() && (uchar(args.at(0)) >> 5) == CborReader::Array;
}

qint64 argCount(const QByteArray &args)
{
    if (!argsAreArray(args))
        return -1;
    CborReader r(args, 1);
    return r.enterArray();
}

QVariantList decodeArgs(const QByteArray &args, int maxDepth, qint64 *spent)
{
    CborReader r(args, maxDepth);
    const qint64 granted = decodedAllowance(args.size());
    qint64 allowance = granted;
    struct Report {
        qint64 *to;
        const qint64 &granted, &left;
        ~Report()
        {
            if (to)
                *to = granted - left;
        }
    } report{spent, granted, allowance};
    r.setAllowance(&allowance);
    const qint64 n = r.enterArray();
    QVariantList out;
    r.spend(n * qint64(sizeof(QVariant)));
    out.reserve(qsizetype(n));
    for (qint64 i = 0; i < n; ++i)
        out.append(detail::readArg(r));
    r.leave();
    r.expectEnd();
    return out;
}

QString messageOp(const QCborValue &msg)
{
    return msg.toMap().value(QLatin1StringView("op")).toString();
}

} // namespace proto

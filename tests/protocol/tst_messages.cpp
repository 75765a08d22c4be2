// Protocol messages: builders and shape-checking parsers.

#include "protocol/frame.h"
#include "protocol/messages.h"
#include "protocol/packetcells.h"

#include <QCborArray>
#include <QTest>
#include <QtEndian>

using namespace proto;

namespace {

// Builds hello, call and reply messages, encodes them to CBOR and parses them back, comparing
// either the recovered values or the text of the DecodeError. The tables of refused messages start
// from a message made by the builder and spoil it through with(), so the expected error can be
// traced to the key that was changed. decodeFailure() turns a thrown error into a string, and an
// empty string means the input was accepted. The last two tests leave the builders aside and feed
// hand-made bytes to decodeMessageHead(). Tests share no state; a _data() slot fills the table
// that the slot of the same name fetches row by row.
const QString kModule = QStringLiteral("Ger02900.rdmParamContabil");

DataPacket somePacket()
{
    // The first number has 17 significant digits, so narrowing it to float or rounding it in text
    // would break the equality checks. The null cell below it makes each packet built from this
    // cover a missing date too.
    return {{{QStringLiteral("CDFILIAL"), FieldType::String, 4}, {QStringLiteral("DTALTER"), FieldType::DateTime, 0}},
            {{QStringLiteral("0001"), 0.0020898641588296763}, {QStringLiteral("0002"), QVariant()}}};
}

// The map comes by value, so the caller's map stays intact and many table rows can derive from one
// good message. An undefined value removes the key, another value replaces it. Calls can be nested
// to change two keys.
QCborMap with(QCborMap m, const char *key, const QCborValue &v)
{
    if (v.isUndefined())
        m.remove(QString::fromLatin1(key));
    else
        m.insert(QString::fromLatin1(key), v);
    return m;
}

// A map of firstCount pairs already encoded (firstPairs), then `extra` keys
// "k0", "k1", ... each with 0, then, when given, the key `repeated` once more:
// built byte by byte, as a tree would search its keys on every insertion.
QByteArray manyKeys(const QByteArray &firstPairs, quint32 firstCount, quint32 extra, const char *repeated = nullptr)
{
    // 0x60 is the CBOR head of a text string, with the length in its low five bits. "k79999" has 6
    // bytes and so gets the head 0x66. This form holds for keys of up to 23 bytes; longer ones
    // would need a separate length byte.
    const auto key = [](const QByteArray &k) { return char(0x60 + k.size()) + k; };
    QByteArray out(5, '\0');
    // 0xba opens a map whose pair count follows as 32 bits, big-endian, hence the five bytes
    // reserved. With 5 first pairs, 80,000 extra ones and a repeated key the count is 80,006,
    // written 00 01 38 86.
    out[0] = char(0xba);
    qToBigEndian(firstCount + extra + (repeated ? 1 : 0), out.data() + 1);
    // These bytes must come without a map head of their own, and firstCount must equal the pairs
    // in them: nothing here checks it, and a wrong count would make the payload broken in a way
    // the tests do not intend.
    out += firstPairs;
    for (quint32 i = 0; i < extra; ++i)
        out += key("k" + QByteArray::number(i)) + char(0);
    // Placed last, so the repetition shows up only after all the other pairs were read. The count
    // in the head already includes it.
    if (repeated)
        out += key(repeated) + char(0);
    return out;
}

// Returns the message of the DecodeError that f throws, or an empty string when it throws none.
// Exceptions of other types are not caught here.
QString decodeFailure(const std::function<void()> &f)
{
    try {
        f();
    } catch (const DecodeError &e) {
        return e.message;
    }
    return QString();
}

// A CBOR head of major type `major` with a 4-byte argument.
QByteArray head32(int major, quint32 n)
{
    QByteArray out(5, '\0');
    out[0] = char((major << 5) | 26);
    qToBigEndian(n, out.data() + 1);
    return out;
}

QByteArray cborText(const QByteArray &t)
{
    return char(0x60 + t.size()) + t; // short texts only
}

// One argument, a table of `fields` (encoded field maps, fieldCount of them)
// whose rows are `count` copies of `row`.
QByteArray tableArgs(const QByteArray &fields, quint8 fieldCount, const QByteArray &row, quint32 count)
{
    QByteArray out = QByteArray(1, char(0x81)) + char(0xa2) + cborText("fields") + char(0x80 + fieldCount) + fields
                     + cborText("rows") + head32(4, count);
    out.reserve(out.size() + row.size() * qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
        out += row;
    return out;
}

const QByteArray kOneField = QByteArray(1, char(0xa2)) + cborText("name") + cborText("A") + cborText("type") + cborText("string");

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    // A result's content tag is of its fields and rows only: the same however
    // the rows are cut into chunks (above the size hashed by a thread of its
    // own too), another for one cell changed or another field.
    void contentTag_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("a few rows") << 3;
        QTest::newRow("past the first 4 MiB") << 320000;
    }
    void contentTag()
    {
        QFETCH(int, rows);
        const QList<FieldDesc> fields{{"CODE", FieldType::String, 8}, {"VAL", FieldType::Integer, 0}};
        const auto encoded = [&](const QList<FieldDesc> &f, int changedRow) {
            PacketEncoder e(f);
            for (int r = 0; r < rows; ++r) {
                e.addText(QStringLiteral("%1").arg(r, 8, 10, QLatin1Char('0')));
                e.addInteger(r == changedRow ? -1 : r);
                e.endRow();
            }
            return e.finish().rows;
        };
        const QByteArray all = encoded(fields, -1);
        QCOMPARE(all.size() > 4 * 1024 * 1024, rows > 3);
        const auto tagOf = [](const QList<FieldDesc> &f, const QByteArray &bytes, qsizetype cut) {
            ContentTag t(f);
            for (qsizetype at = 0; at < bytes.size(); at += cut)
                t.addRows(QByteArrayView(bytes).sliced(at, std::min(cut, bytes.size() - at)));
            return t.text();
        };
        const QString whole = tagOf(fields, all, all.size());
        QCOMPARE(whole.size(), 64);
        QCOMPARE(tagOf(fields, all, 7), whole);
        QCOMPARE(tagOf(fields, all, 256 * 1024), whole);
        QVERIFY(tagOf(fields, encoded(fields, rows - 1), all.size()) != whole);
        QList<FieldDesc> wider = fields;
        wider[0].size = 9;
        QVERIFY(tagOf(wider, all, all.size()) != whole);
    }
    void hello();
    void helloRefused_data();
    void helloRefused();
    void callRoundTrip();
    void callRefused_data();
    void callRefused();
    void replies();
    void argumentsEchoedAsSent();
    void replyRefused_data();
    void replyRefused();
    void streamSplitAtEveryRow_data();
    void streamSplitAtEveryRow();
    void streamEndsInError();
    void streamRefused_data();
    void streamRefused();
    void headOfManyKeys_data();
    void headOfManyKeys();
    void headStopsAtRefusedOp_data();
    void headStopsAtRefusedOp();
    void argumentsBoundedByTheirBytes_data();
    void argumentsBoundedByTheirBytes();
    void largeSaveWithinItsBytes();
    void largePacketArgumentWithinItsBytes();
};

void TestMessages::hello()
{
    const QCborMap m = helloMessage(kModule, QStringLiteral("ana"), QStringLiteral("s3nh@"));
    QCOMPARE(m.value(QStringLiteral("op")).toString(), QStringLiteral("hello"));
    QCOMPARE(m.value(QStringLiteral("v")).toInteger(), 2);
    QCOMPARE(messageOp(m), QStringLiteral("hello"));
    const Hello h = parseHello(decodeCbor(frame(m).mid(4)));
    QCOMPARE(h.version, 2);
    QCOMPARE(h.module, kModule);
    QCOMPARE(h.user, QStringLiteral("ana"));
    QCOMPARE(h.password, QStringLiteral("s3nh@"));
    QCOMPARE(parseHello(helloMessage(kModule, QStringLiteral("ana"), QStringLiteral("s3nh@"), 1)).version, 1);
    // A v1 client gets the reply it always got; a v2 client is told the version.
    QCOMPARE(helloOk().toCborValue().toCbor(), QByteArray::fromHex("a1626f6bf5"));
    QCOMPARE(helloOk(2), QCborMap({{QStringLiteral("ok"), true}, {QStringLiteral("v"), 2}}));
    // The refusal of this server and that of servers older than v2.
    QVERIFY(isVersionRefusal(versionRefusal()));
    QVERIFY(isVersionRefusal(QStringLiteral("Versão de protocolo não suportada: o servidor atende a versão 1.")));
    QVERIFY(!isVersionRefusal(QStringLiteral("Operador ou senha inválidos.")));
}

void TestMessages::helloRefused_data()
{
    QTest::addColumn<QCborValue>("msg");
    QTest::addColumn<QString>("error");
    const QCborMap ok = helloMessage(kModule, QStringLiteral("ana"), QStringLiteral("segredo"));
    const QString version = QStringLiteral("Versão de protocolo não suportada: o servidor atende as versões 1 e 2.");
    QTest::newRow("version 3") << QCborValue(with(ok, "v", 3)) << version;
    QTest::newRow("version 0") << QCborValue(with(ok, "v", 0)) << version;
    QTest::newRow("version 2.0 as a float") << QCborValue(with(ok, "v", 2.0)) << version;
    QTest::newRow("no version") << QCborValue(with(ok, "v", QCborValue(QCborSimpleType::Undefined))) << QStringLiteral("Versão");
    QTest::newRow("password not text") << QCborValue(with(ok, "password", 1234)) << QStringLiteral("\"password\" deve ser texto");
    QTest::newRow("no user") << QCborValue(with(ok, "user", QCborValue(QCborSimpleType::Undefined))) << QStringLiteral("\"user\"");
    QTest::newRow("other op") << QCborValue(with(ok, "op", QStringLiteral("call"))) << QStringLiteral("\"op\" igual a \"hello\"");
    QTest::newRow("not a map") << QCborValue(QCborArray{}) << QStringLiteral("esperado um mapa");
}

void TestMessages::helloRefused()
{
    QFETCH(QCborValue, msg);
    QFETCH(QString, error);
    const QString got = decodeFailure([&] { parseHello(msg); });
    // The expected text is only a part of the message, so rows can give just the telling fragment.
    // A message wrongly accepted fails here as well, since the empty string contains no fragment.
    QVERIFY2(got.contains(error), qPrintable(got));
    // Whichever key is refused, the error must not quote the password that came in the same
    // message.
    QVERIFY(!got.contains(QStringLiteral("segredo")));
}

void TestMessages::callRoundTrip()
{
    // A deleted row carries its old values only, so its new row is an empty list.
    const Delta d{somePacket().fields, {{RowStatus::Deleted, somePacket().rows.at(0), {}}}};
    const QVariantList args{QStringLiteral("0001"), true, QVariant(), QVariant::fromValue(somePacket()), QVariant::fromValue(d)};
    const QByteArray bytes = encodeCall(7, QStringLiteral("SetProdFili"), args);
    // The map builder and the direct encoder must agree byte for byte, otherwise a call would look
    // different depending on which of them wrote it.
    QCOMPARE(callMessage(7, QStringLiteral("SetProdFili"), args).toCborValue().toCbor(), bytes);
    const Call c = parseCall(decodeCbor(bytes));
    QCOMPARE(c.id, QCborValue(7));
    QCOMPARE(c.method, QStringLiteral("SetProdFili"));
    QCOMPARE(c.args, args);

    // No "args" is an empty list; a text id is echoed as it came.
    QCborMap m = callMessage(1, QStringLiteral("GetCliente"), {});
    m.remove(QStringLiteral("args"));
    m.insert(QStringLiteral("id"), QStringLiteral("a-1"));
    const Call bare = parseCall(m);
    QVERIFY(bare.args.isEmpty());
    QCOMPARE(bare.id, QCborValue(QStringLiteral("a-1")));
}

void TestMessages::callRefused_data()
{
    QTest::addColumn<QCborValue>("msg");
    QTest::addColumn<QString>("error");
    const QCborMap ok = callMessage(1, QStringLiteral("GetFornecedor"), {QStringLiteral("x")});
    QTest::newRow("no id") << QCborValue(with(ok, "id", QCborValue(QCborSimpleType::Undefined))) << QStringLiteral("\"id\" deve ser");
    // An id may be an integer or a text, as callRoundTrip() shows; 1.5 is neither.
    QTest::newRow("float id") << QCborValue(with(ok, "id", 1.5)) << QStringLiteral("\"id\" deve ser");
    QTest::newRow("no method") << QCborValue(with(ok, "method", QCborValue(QCborSimpleType::Undefined))) << QStringLiteral("\"method\" deve ser texto");
    // An empty name is still text, so it passes the type check that refuses the row above and
    // needs its own check and message.
    QTest::newRow("empty method") << QCborValue(with(ok, "method", QString())) << QStringLiteral("falta o nome do método");
    QTest::newRow("args not array") << QCborValue(with(ok, "args", QStringLiteral("x"))) << QStringLiteral("\"args\" deve ser um vetor");
    // The text "x" is accepted and the 5 after it is not. Arguments are numbered from 1 in the
    // message, so index 1 is reported as "argumento 2".
    QTest::newRow("integer argument") << QCborValue(with(ok, "args", QCborArray{QStringLiteral("x"), 5}))
                                      << QStringLiteral("Chamada inválida: argumento 2: Argumento de tipo não aceito");
    // A map with "rows" is taken for a packet, and the error joins the argument's number with the
    // packet's own reason.
    QTest::newRow("bad packet argument") << QCborValue(with(ok, "args", QCborArray{QCborMap{{QStringLiteral("rows"), QCborArray{}}}}))
                                         << QStringLiteral("argumento 1: Pacote de dados inválido: falta a lista de campos");
}

void TestMessages::callRefused()
{
    QFETCH(QCborValue, msg);
    QFETCH(QString, error);
    const QString got = decodeFailure([&] { parseCall(msg); });
    QVERIFY2(got.contains(error), qPrintable(got));
}

void TestMessages::replies()
{
    const QVariantList args{QStringLiteral("E"), QVariant::fromValue(somePacket())};
    const QByteArray bytes = encodeReplyOk(QCborValue(9), QVariant::fromValue(somePacket()), args);
    QCOMPARE(replyOk(QCborValue(9), QVariant::fromValue(somePacket()), args).toCborValue().toCbor(), bytes);
    // The same checks run on both ways of reading a reply, straight from the bytes and through a
    // decoded CBOR value, so the two cannot drift apart unnoticed.
    for (const Reply &r : {decodeReply(bytes), parseReply(decodeCbor(bytes))}) {
        QCOMPARE(r.id, QCborValue(9));
        QVERIFY(r.ok);
        QCOMPARE(r.result.value<DataPacket>(), somePacket());
        QCOMPARE(r.args, args);
    }
    const Reply b = decodeReply(encodeReplyOk(QCborValue(10), true, {}));
    QCOMPARE(b.result, QVariant(true));

    const Reply e = parseReply(replyError(QCborValue(3), QStringLiteral("Operador sem permissão.")));
    QVERIFY(!e.ok);
    QCOMPARE(e.id, QCborValue(3));
    QCOMPARE(e.error, QStringLiteral("Operador sem permissão."));
    // With an undefined id the builder leaves the key out altogether, and the parser accepts that:
    // a failure can be reported without belonging to a particular call.
    const QCborMap noId = replyError(QCborValue(QCborSimpleType::Undefined), QStringLiteral("x"));
    QVERIFY(!noId.contains(QStringLiteral("id")));
    QVERIFY(parseReply(noId).id.isUndefined());
}

// A reply whose "args" are the call's own bytes is recognised without decoding
// them again; arguments the server changed are decoded as usual.
void TestMessages::argumentsEchoedAsSent()
{
    const Delta delta{somePacket().fields,
                      {{RowStatus::Modified, somePacket().rows.at(0), {QStringLiteral("0003"), 1.5}}}};
    const QVariantList args{QStringLiteral("0001"), QVariant::fromValue(delta)};
    // Receives the offset at which the encoded arguments begin within the call.
    qsizetype at = -1;
    const QByteArray call = encodeCall(4, QStringLiteral("SetParamFilial"), args, &at);
    // A view owns nothing, so `call` has to stay alive and unchanged for as long as `sent` is
    // used.
    const QByteArrayView sent = QByteArrayView(call).sliced(at);
    const MessageHead head = decodeMessageHead(call);
    // The head keeps the arguments as undecoded bytes. That they equal everything from the offset
    // to the end also shows that "args" is the last item of an encoded call.
    QCOMPARE(QByteArrayView(head.args), sent);

    // When the bytes match, args stays empty and argsAsSent is set. Whoever passes `sent` must
    // therefore look at argsAsSent before reading args: the empty list then means "unchanged", not
    // "none".
    const Reply echoed = decodeReply(encodeReplyEchoingArgs(QCborValue(4), QVariant(), head.args), kMaxDepth, nullptr, sent);
    QVERIFY(echoed.ok);
    QVERIFY(echoed.argsAsSent);
    QVERIFY(echoed.args.isEmpty());
    // Without the call's bytes the same reply decodes its arguments.
    QCOMPARE(decodeReply(encodeReplyEchoingArgs(QCborValue(4), QVariant(), head.args)).args, args);

    // Only one digit differs from what was sent, so the comparison has to look at the content and
    // not just at the length.
    const QVariantList changed{QStringLiteral("0002"), QVariant::fromValue(delta)};
    const Reply byRef = decodeReply(encodeReplyOk(QCborValue(4), QVariant(), changed), kMaxDepth, nullptr, sent);
    QVERIFY(!byRef.argsAsSent);
    QCOMPARE(byRef.args, changed);
}

void TestMessages::replyRefused_data()
{
    QTest::addColumn<QCborValue>("msg");
    QTest::addColumn<QString>("error");
    const QCborMap ok = replyOk(QCborValue(1), QVariant(), {});
    QTest::newRow("no ok") << QCborValue(with(ok, "ok", QCborValue(QCborSimpleType::Undefined))) << QStringLiteral("falta \"ok\"");
    QTest::newRow("ok not boolean") << QCborValue(with(ok, "ok", 1)) << QStringLiteral("\"ok\" deve ser booleano");
    QTest::newRow("failure without text") << QCborValue(with(ok, "ok", false)) << QStringLiteral("falha sem texto de erro");
    // Two keys change here: the reply is marked as failed and given a numeric error, unlike the
    // row above, where the error is absent.
    QTest::newRow("error not text") << QCborValue(with(with(ok, "ok", false), "error", 5)) << QStringLiteral("\"error\" deve ser texto");
    QTest::newRow("args not array") << QCborValue(with(ok, "args", QCborMap{})) << QStringLiteral("\"args\" deve ser um vetor");
    QTest::newRow("array result") << QCborValue(with(ok, "result", QCborArray{})) << QStringLiteral("Argumento de tipo não aceito");
}

void TestMessages::replyRefused()
{
    QFETCH(QCborValue, msg);
    QFETCH(QString, error);
    const QString got = decodeFailure([&] { parseReply(msg); });
    QVERIFY2(got.contains(error), qPrintable(got));
}

namespace {

// Four rows of every kind of cell, nulls included.
DataPacket fourRows()
{
    const QList<FieldDesc> fields{{QStringLiteral("CDPRODUTO"), FieldType::String, 12},
                                  {QStringLiteral("NRSEQ"), FieldType::Integer, 0},
                                  {QStringLiteral("VRPRECO"), FieldType::Float, 0},
                                  {QStringLiteral("IDATIVO"), FieldType::Boolean, 0},
                                  {QStringLiteral("DTALTER"), FieldType::DateTime, 0}};
    return {fields,
            {{QStringLiteral("0001"), qint64(1), 1.25, true, 0.0020898641588296763},
             {QStringLiteral("ação"), qint64(-7), QVariant(), false, 45000.75},
             {QVariant(), qint64(0), 0.0, QVariant(), QVariant()},
             {QString(), qint64(1) << 40, -3.5, true, -1.25}}};
}

// Each row of p as its encoder hands it on with a chunk of one byte: the
// bytes a chunk of the server carries.
QList<QByteArray> encodedRows(const DataPacket &p)
{
    QList<QByteArray> rows;
    PacketEncoder out(p.fields);
    out.setFlush(1, [&](QByteArrayView bytes, qsizetype n) {
        QCOMPARE(n, 1);
        rows << bytes.toByteArray();
    });
    for (const Row &r : p.rows) {
        for (int c = 0; c < r.size(); ++c) {
            const QVariant &v = r.at(c);
            if (v.isNull())
                out.addNull();
            else if (p.fields.at(c).type == FieldType::String)
                out.addText(v.toString());
            else if (p.fields.at(c).type == FieldType::Integer)
                out.addInteger(v.toLongLong());
            else if (p.fields.at(c).type == FieldType::Boolean)
                out.addBool(v.toBool());
            else
                out.addDouble(v.toDouble());
        }
        out.endRow();
    }
    const EncodedPacket rest = out.finish();
    [&] { QCOMPARE(rest.rowCount, 0); }();
    return rows;
}

// What a sink is told, as text, with the row count of begin() left out (a
// result in parts does not know it beforehand).
class RecordingSink : public PacketSink {
public:
    QStringList events;
    void begin(const QList<FieldDesc> &fields, qint64) override { events << QStringLiteral("begin %1").arg(fields.size()); }
    void null(int c) override { events << QStringLiteral("%1:null").arg(c); }
    void text(int c, QByteArrayView v) override { events << QStringLiteral("%1:%2").arg(c).arg(QString::fromUtf8(v)); }
    void integer(int c, qint64 v) override { events << QStringLiteral("%1:%2").arg(c).arg(v); }
    void real(int c, double v) override { events << QStringLiteral("%1:%2").arg(c).arg(v, 0, 'g', 17); }
    void boolean(int c, bool v) override { events << QStringLiteral("%1:%2").arg(c).arg(v); }
    void endRow() override { events << QStringLiteral("row"); }
};

// Frames of a result in parts: the head, chunks of the given rows, the end.
QList<QByteArray> streamFrames(const QCborValue &id, const QList<FieldDesc> &fields, const QList<QList<QByteArray>> &chunks,
                               qint64 end, const QVariantList &args = {})
{
    QList<QByteArray> frames{encodeStreamHead(id, fields)};
    for (const QList<QByteArray> &rows : chunks)
        frames << encodeStreamChunk(id, rows.join(), rows.size());
    frames << encodeStreamEnd(id, end, args);
    return frames;
}

// Feeds frames to reader; true when the last one, and only it, ended the reply.
bool feedAll(ReplyReader &reader, const QList<QByteArray> &frames)
{
    for (qsizetype i = 0; i < frames.size(); ++i)
        if (reader.feed(frames.at(i)) != (i == frames.size() - 1))
            return false;
    return true;
}

QByteArray cbor(const QCborValue &v) { return v.toCbor(); }

} // namespace

// Every way of cutting the rows of a packet into chunks (none at all for the
// empty packet) decodes into the rows of the one-frame reply, into a sink or
// into a DataPacket, with the arguments as they came or echoed as sent.
void TestMessages::streamSplitAtEveryRow_data()
{
    QTest::addColumn<int>("rowCount");
    for (int n = 0; n <= 4; ++n)
        QTest::addRow("%d rows", n) << n;
}

void TestMessages::streamSplitAtEveryRow()
{
    QFETCH(int, rowCount);
    DataPacket p = fourRows();
    p.rows = p.rows.mid(0, rowCount);
    const QList<QByteArray> rows = encodedRows(p);
    const QVariantList args{QStringLiteral("0001")};
    const QByteArray whole = encodeReplyOk(QCborValue(5), QVariant::fromValue(p), args);
    RecordingSink wholeSink;
    decodeReply(whole, kMaxDepth, &wholeSink);

    // Bit i of cuts set: a chunk ends after row i + 1 (the last row always ends one).
    const int ways = rowCount == 0 ? 1 : 1 << (rowCount - 1);
    for (int cuts = 0; cuts < ways; ++cuts) {
        QList<QList<QByteArray>> chunks;
        for (int i = 0; i < rowCount; ++i) {
            if (i == 0 || (cuts >> (i - 1)) & 1)
                chunks.append(QList<QByteArray>());
            chunks.last() << rows.at(i);
        }
        const QList<QByteArray> frames = streamFrames(QCborValue(5), p.fields, chunks, rowCount, args);
        ReplyReader kept;
        QVERIFY(feedAll(kept, frames));
        const Reply r = kept.take();
        QVERIFY(r.ok);
        QCOMPARE(r.id, QCborValue(5));
        QCOMPARE(r.chunks, chunks.size());
        QCOMPARE(r.result.value<DataPacket>(), p);
        QCOMPARE(r.args, args);

        RecordingSink sink;
        qsizetype argsAt = 0;
        const QByteArray call = encodeCall(5, QStringLiteral("GetProduto"), args, &argsAt);
        const QByteArrayView sent = QByteArrayView(call).sliced(argsAt);
        QList<QByteArray> echoing = frames;
        echoing.last() = encodeStreamEndEchoingArgs(QCborValue(5), rowCount, sent);
        ReplyReader streamed(&sink, sent);
        QVERIFY(feedAll(streamed, echoing));
        const Reply s = streamed.take();
        QVERIFY(s.ok);
        QVERIFY(s.streamed);
        QVERIFY(s.argsAsSent);
        QCOMPARE(sink.events, wholeSink.events);
    }
}

// A read that fails after the head ends the result with an error of the
// call's id: the reply is a failure, and nothing of the rows is answered.
void TestMessages::streamEndsInError()
{
    const DataPacket p = fourRows();
    const QList<QByteArray> rows = encodedRows(p);
    const QString text = QStringLiteral("Banco de dados indisponível no servidor. Tente novamente mais tarde.");
    ReplyReader reader;
    QVERIFY(!reader.feed(encodeStreamHead(QCborValue(8), p.fields)));
    QVERIFY(reader.streaming());
    QVERIFY(!reader.feed(encodeStreamChunk(QCborValue(8), rows.at(0), 1)));
    QVERIFY(reader.feed(cbor(replyError(QCborValue(8), text))));
    QVERIFY(!reader.streaming());
    const Reply r = reader.take();
    QVERIFY(!r.ok);
    QCOMPARE(r.id, QCborValue(8));
    QCOMPARE(r.error, text);
    QVERIFY(r.result.isNull());
}

void TestMessages::streamRefused_data()
{
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QString>("error");
    const DataPacket p = fourRows();
    const QList<QByteArray> rows = encodedRows(p);
    const QCborValue id(7);
    const QByteArray head = encodeStreamHead(id, p.fields);
    const QByteArray chunk = encodeStreamChunk(id, rows.at(0), 1);
    const QByteArray narrow = encodeStreamChunk(id, cbor(QCborArray{QStringLiteral("0001")}), 1);
    const QByteArray wrongType = encodeStreamChunk(id, cbor(QCborArray{1, 2, 3.0, true, 4.0}), 1);
    const QByteArray notRow = encodeStreamChunk(id, cbor(QCborMap{{QStringLiteral("x"), 1}}), 1);
    QTest::newRow("chunk before the head") << QList<QByteArray>{chunk} << "linhas de um resultado em partes sem o cabeçalho";
    QTest::newRow("end before the head") << QList<QByteArray>{encodeStreamEnd(id, 0, {})}
                                         << "fim de um resultado em partes sem o cabeçalho";
    QTest::newRow("rows in the head") << QList<QByteArray>{cbor(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                                                                         {QStringLiteral("rows"), QCborArray{}},
                                                                         {QStringLiteral("stream"), QCborMap{{QStringLiteral("fields"), QCborArray{}}}}})}
                                      << "sem o cabeçalho";
    QTest::newRow("head without fields") << QList<QByteArray>{cbor(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                                                                             {QStringLiteral("stream"), QCborMap{}}})}
                                         << "não traz \"fields\"";
    QTest::newRow("head without id") << QList<QByteArray>{cbor(QCborMap{{QStringLiteral("ok"), true},
                                                                         {QStringLiteral("stream"), QCborMap{{QStringLiteral("fields"), QCborArray{}}}}})}
                                     << "sem \"ok\" verdadeiro e \"id\"";
    QTest::newRow("row narrower than the fields") << QList<QByteArray>{head, narrow} << "a linha 1 tem 1 valores; esperados 5";
    QTest::newRow("cell of the wrong type") << QList<QByteArray>{head, wrongType} << "valor de tipo inválido na linha 1";
    QTest::newRow("row that is a map") << QList<QByteArray>{head, notRow} << "a linha 1 deve ser um vetor";
    QTest::newRow("row numbers go on across chunks") << QList<QByteArray>{head, chunk, narrow} << "a linha 2 tem 1 valores";
    QTest::newRow("end counts more rows") << QList<QByteArray>{head, chunk, encodeStreamEnd(id, 2, {})}
                                          << "anuncia 2 linhas e trouxe 1";
    QTest::newRow("end counts fewer rows") << QList<QByteArray>{head, chunk, chunk, encodeStreamEnd(id, 1, {})}
                                           << "anuncia 1 linhas e trouxe 2";
    QTest::newRow("end without a count") << QList<QByteArray>{head, cbor(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                                                                                 {QStringLiteral("args"), QCborArray{}}})}
                                         << "não traz \"end\"";
    QTest::newRow("negative count") << QList<QByteArray>{head, cbor(QCborMap{{QStringLiteral("id"), id}, {QStringLiteral("ok"), true},
                                                                            {QStringLiteral("end"), -1}})}
                                    << "\"end\" deve ser um inteiro não negativo";
    QTest::newRow("chunk of another id") << QList<QByteArray>{head, encodeStreamChunk(QCborValue(8), rows.at(0), 1)}
                                         << "resposta de outra chamada";
    QTest::newRow("error of another id") << QList<QByteArray>{head, cbor(replyError(QCborValue(8), QStringLiteral("x")))} << "resposta de outra chamada";
    QTest::newRow("error without id") << QList<QByteArray>{head, cbor(replyError(QCborValue(QCborSimpleType::Undefined), QStringLiteral("x")))}
                                      << "resposta de outra chamada";
    QTest::newRow("a second head") << QList<QByteArray>{head, head} << "novo cabeçalho";
    QTest::newRow("a whole result within") << QList<QByteArray>{head, encodeReplyOk(id, true, {})} << "\"result\" no meio";
    QTest::newRow("frame with neither rows nor ok") << QList<QByteArray>{head, cbor(QCborMap{{QStringLiteral("id"), id}})}
                                                    << "parte sem linhas";
}

void TestMessages::streamRefused()
{
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QString, error);
    const QString got = decodeFailure([&] {
        ReplyReader reader;
        for (const QByteArray &f : frames)
            QVERIFY(!reader.feed(f));
    });
    QVERIFY2(got.contains(error), qPrintable(got));
    // The head alone is no reply.
    QVERIFY(decodeFailure([&] { decodeReply(encodeStreamHead(QCborValue(1), fourRows().fields)); }).contains(QStringLiteral("só o cabeçalho")));
}

// A hello of 80,000 unknown keys: the keys of the message are kept, the others
// checked and left out (no search of a growing tree per key); a key twice is
// refused wherever it comes.
void TestMessages::headOfManyKeys_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error");
    // A map of five pairs has a one-byte head, 0xa5. Dropping it leaves the bare pairs that
    // manyKeys() puts behind its own head.
    const QByteArray pairs = QCborValue(helloMessage(kModule, QStringLiteral("admin"), QStringLiteral("segredo"))).toCbor().mid(1);
    QTest::newRow("distinct keys") << manyKeys(pairs, 5, 80000) << QString();
    // k79999 is the last key generated, so its repetition follows it directly; in the next row the
    // first "op" lies 80,000 pairs back. Both distances must be caught.
    QTest::newRow("unknown key twice") << manyKeys(pairs, 5, 80000, "k79999") << QStringLiteral("Chave repetida no mapa: \"k79999\".");
    QTest::newRow("op twice") << manyKeys(pairs, 5, 80000, "op") << QStringLiteral("Chave repetida no mapa: \"op\".");
}

void TestMessages::headOfManyKeys()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);
    MessageHead head;
    QCOMPARE(decodeFailure([&] { head = decodeMessageHead(payload); }), error);
    if (!error.isEmpty())
        return;
    QCOMPARE(head.map.size(), 5);
    const Hello h = parseHello(QCborValue(head.map));
    QCOMPARE(h.user, QStringLiteral("admin"));
    QCOMPARE(h.module, kModule);
}

// Expecting "hello", reading stops at any other "op": what follows it, however
// broken, is not read. The expected op reads the message whole, checks included.
void TestMessages::headStopsAtRefusedOp_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("error");
    // A map said to hold 3 pairs: "op", then "v": 1, then a truncated text.
    const auto opThenBroken = [](const QCborValue &op) {
        // After "op" come 61 76 01, the pair "v": 1, then 61 78, the key "x", and 7a ff ff ff ff,
        // a text that declares 4,294,967,295 bytes and has none. Reading that far must give an
        // error.
        return QByteArray("\xa3\x62op", 4) + op.toCbor() + QByteArray("\x61v\x01\x61x\x7a\xff\xff\xff\xff", 10);
    };
    QTest::newRow("call, then broken") << opThenBroken(QStringLiteral("call")) << true << QString();
    // An op of the wrong type counts as refused, just as another name does, and raises no
    // DecodeError at this stage.
    QTest::newRow("op not text, then broken") << opThenBroken(7) << true << QString();
    QTest::newRow("hello, then broken") << opThenBroken(QStringLiteral("hello")) << false
                                        << QStringLiteral("Comprimento declarado excede os dados recebidos.");
    QTest::newRow("whole hello") << QCborValue(helloMessage(kModule, QStringLiteral("admin"), QStringLiteral("segredo"))).toCbor()
                                 << false << QString();
}

void TestMessages::headStopsAtRefusedOp()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, refused);
    QFETCH(QString, error);
    MessageHead head;
    QCOMPARE(decodeFailure([&] { head = decodeMessageHead(payload, kMaxDepth, u"hello"); }), error);
    if (!error.isEmpty())
        return;
    QCOMPARE(head.opRefused, refused);
    QVERIFY(head.map.contains(QStringLiteral("op")));
    // A refused head holds nothing but "op", because reading stopped there; the whole hello keeps
    // its five keys.
    QCOMPARE(head.map.size(), refused ? 1 : 5);
}

// Shapes whose values take many times their bytes: each refused before it
// is built, whatever the frame's size, with the reason a person can act on.
void TestMessages::argumentsBoundedByTheirBytes_data()
{
    QTest::addColumn<QByteArray>("args");
    // Also refused when read as the server reads the argument of a method
    // taking a packet or a delta (as cells).
    QTest::addColumn<bool>("asCells");
    const QByteArray nulls = head32(4, 4'000'000) + QByteArray(4'000'000, char(0xf6));
    QTest::newRow("4 million nulls") << nulls << false;
    QTest::newRow("packet of 2 million rows of one null")
        << tableArgs(kOneField, 1, QByteArray(1, char(0x81)) + char(0xf6), 2'000'000) << true;
    // As cells its rows take nothing: they are read and kept as a count.
    QTest::newRow("packet without fields, 4 million empty rows") << tableArgs({}, 0, QByteArray(1, char(0x80)), 4'000'000) << false;
    QTest::newRow("4 million one-letter texts")
        << head32(4, 4'000'000) + [] { QByteArray b; for (int i = 0; i < 4'000'000; ++i) b += cborText("x"); return b; }()
        << false;
}

void TestMessages::argumentsBoundedByTheirBytes()
{
    QFETCH(QByteArray, args);
    QFETCH(bool, asCells);
    const QString tooMuch = QStringLiteral("os dados recebidos ocupariam memória demais no servidor para o tamanho da mensagem; "
                                           "envie-os em partes menores.");
    QCOMPARE(decodeFailure([&] { decodeArgs(args); }), tooMuch);
    // Read as the server reads the argument of a method taking a packet or a delta.
    if (asCells) {
        for (const ArgKind kind : {ArgKind::Packet, ArgKind::Delta})
            QCOMPARE(decodeFailure([&] { decodeCallArgs(args, kMaxDepth, {kind}); }), tooMuch);
    }
}

// A save as the editor sends it, of many rows with their old values, is read
// whole: the bound leaves ordinary deltas of any size alone.
void TestMessages::largeSaveWithinItsBytes()
{
    Delta d;
    for (const char *name : {"CDARVPROD", "NMPRODUTO", "CDPRODUTO", "CDCTBLENTRPR", "CDCTBLSAIDPR", "CDCTBLPRODPR",
                             "CDCTBLCPROPR", "CDCTBLAJUSPR", "CDCTBLIMPLPR", "CDCTBLPRACPR", "CDHISTPADR", "DSHISTPADR"})
        d.fields.append({QString::fromLatin1(name), FieldType::String, 20});
    for (int i = 0; i < 200'000; ++i) {
        const QString code = QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'));
        Row old{code.left(2) + u'.' + code.mid(2), QStringLiteral("Produto de número %1").arg(i), code,
                QStringLiteral("1.1.01.001"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                QStringLiteral("0001"), QStringLiteral("Histórico padrão")};
        Row now = old;
        now[4] = QStringLiteral("3.1.01.002");
        d.rows.append({RowStatus::Modified, old, now});
    }
    const QByteArray args = encodeCall(1, QStringLiteral("SetProduto"), {QVariant::fromValue(d)});
    const MessageHead head = decodeMessageHead(args);
    const QVariantList back = decodeCallArgs(head.args, kMaxDepth, {ArgKind::Delta});
    QCOMPARE(back.size(), 1);
    const auto cells = back.first().value<DeltaCells>();
    QCOMPARE(cells.rowCount(), d.rows.size());
    QCOMPARE(cells.toDelta().rows.last(), d.rows.last());
}

// The origin's packet the bulk tool sends (product accounts of a branch) is
// read whole as cells and goes back in the reply as the bytes it came in;
// read as values, one QVariant per cell, it would take more than the
// allowance and is refused.
void TestMessages::largePacketArgumentWithinItsBytes()
{
    DataPacket p;
    for (const char *name : {"CDPRODUTO", "CDARVPROD", "NMPRODUTO", "CDFILIAL", "CDCTBLENTRPF", "CDCTBLSAIDPF",
                             "CDCTBLPRODPF", "CDCTBLCPROPF", "CDCTBLPRACPF", "CDCTBLAJUSPF", "CDCTBLIMPLPF"})
        p.fields.append({QString::fromLatin1(name), FieldType::String, 20});
    for (int i = 0; i < 200'000; ++i) {
        const QString code = QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0'));
        const QVariant acc = QStringLiteral("1.1.01.00%1").arg(i % 7);
        p.rows.append({code, code.left(2) + u'.' + code.mid(2), QStringLiteral("Produto de número %1").arg(i),
                       QStringLiteral("0001"), acc, acc, acc, QVariant(), QVariant(), acc, acc});
    }
    const QByteArray call = encodeCall(1, QStringLiteral("SetProdFiliOriDest"),
                                       {QStringLiteral("0002"), QString(), QVariant::fromValue(p)});
    const MessageHead head = decodeMessageHead(call);
    const QVariantList back = decodeCallArgs(head.args, kMaxDepth, {ArgKind::TextRef, ArgKind::TextRef, ArgKind::Packet});
    QCOMPARE(back.size(), 3);
    QCOMPARE(back.at(0), QVariant(QStringLiteral("0002")));
    const auto cells = back.at(2).value<PacketCells>();
    QCOMPARE(cells.rowCount(), p.rows.size());
    QCOMPARE(cells.toPacket().rows.last(), p.rows.last());
    QCOMPARE(encodeArg(back.at(2)), encodePacket(p));
    QVERIFY(decodeFailure([&] { decodeArgs(head.args); }).startsWith(QStringLiteral("os dados recebidos ocupariam memória demais")));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"

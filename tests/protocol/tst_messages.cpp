// Protocol messages: builders and shape-checking parsers.

#include "protocol/frame.h"
#include "protocol/messages.h"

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

} // namespace

class TestMessages : public QObject {
    Q_OBJECT
private slots:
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
    void headOfManyKeys_data();
    void headOfManyKeys();
    void headStopsAtRefusedOp_data();
    void headStopsAtRefusedOp();
};

void TestMessages::hello()
{
    const QCborMap m = helloMessage(kModule, QStringLiteral("ana"), QStringLiteral("s3nh@"));
    QCOMPARE(m.value(QStringLiteral("op")).toString(), QStringLiteral("hello"));
    QCOMPARE(m.value(QStringLiteral("v")).toInteger(), 1);
    QCOMPARE(messageOp(m), QStringLiteral("hello"));
    // frame() puts a four-byte length before the CBOR item, and decodeCbor() takes the bare item,
    // so those four bytes are cut off first.
    const Hello h = parseHello(decodeCbor(frame(m).mid(4)));
    QCOMPARE(h.module, kModule);
    QCOMPARE(h.user, QStringLiteral("ana"));
    QCOMPARE(h.password, QStringLiteral("s3nh@"));
    // Pins the exact bytes: a1 is a map of one pair, 62 6f 6b the text "ok" and f5 the value true.
    QCOMPARE(helloOk().toCborValue().toCbor(), QByteArray::fromHex("a1626f6bf5"));
}

void TestMessages::helloRefused_data()
{
    QTest::addColumn<QCborValue>("msg");
    QTest::addColumn<QString>("error");
    // The password is a distinctive word so that helloRefused() can look for it in each error
    // text.
    const QCborMap ok = helloMessage(kModule, QStringLiteral("ana"), QStringLiteral("segredo"));
    QTest::newRow("version 2") << QCborValue(with(ok, "v", 2))
                               << QStringLiteral("Versão de protocolo não suportada: o servidor atende a versão 1.");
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

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"

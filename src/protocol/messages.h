#pragma once
// Messages of wire protocol v1 (docs/protocol.md): builders for both sides and
// parsers that check the shape and throw DecodeError with a text for a person.
//
//   hello  {"op":"hello","v":1,"module":M,"user":U,"password":P}
//   call   {"op":"call","id":ID,"method":NAME,"args":[...]}
//   reply  {"id":ID,"ok":true,"result":VALUE,"args":[...]}
//          {"id":ID,"ok":false,"error":TEXT}   (no "id" for hello and framing errors)
//
// Arguments and results are QVariants as in codec.h (QString, bool, null,
// DataPacket, Delta). The parsers never quote a password back.

#include "codec.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QVariantList>

namespace proto {

constexpr int kProtocolVersion = 1;

// ---- builders (trees, to hand to frame()) ----
QCborMap helloMessage(const QString &module, const QString &user, const QString &password);
QCborMap callMessage(qint64 id, const QString &method, const QVariantList &args);
// A successful call reply; an undefined id leaves "id" out.
QCborMap replyOk(const QCborValue &id, const QVariant &result, const QVariantList &args);
// The reply to an accepted hello: {"ok":true}.
QCborMap helloOk();
// An undefined id leaves "id" out.
QCborMap replyError(const QCborValue &id, const QString &text);

// ---- byte forms (payloads, to hand to frameBytes()) ----
// The same messages written straight from the values: the fast path for calls
// and replies that carry large packets.
// argsAt, when given, gets where the "args" item starts; it runs to the end.
QByteArray encodeCall(qint64 id, const QString &method, const QVariantList &args, qsizetype *argsAt = nullptr);
QByteArray encodeReplyOk(const QCborValue &id, const QVariant &result, const QVariantList &args);
// The same with "args" written as the bytes the call brought (a CBOR array):
// the reply of a call whose arguments all pass by value, which come back as
// sent without being encoded again.
QByteArray encodeReplyEchoingArgs(const QCborValue &id, const QVariant &result, QByteArrayView argsCbor);

// ---- parsers ----
struct Hello {
    QString module;
    QString user;
    QString password;
};
// Checks "op" == "hello", "v" == 1 and that module, user and password are texts.
Hello parseHello(const QCborValue &msg);

struct Call {
    QCborValue id; // echoed in the reply as it came (integer or text)
    QString method;
    QVariantList args; // an absent "args" is an empty list
};
// Checks "op" == "call", an integer or text "id", a non-empty "method" and
// that every argument is of a kind the protocol carries.
Call parseCall(const QCborValue &msg);

struct Reply {
    QCborValue id; // undefined when the reply has none
    bool ok = false;
    QString error;     // when !ok
    QVariant result;   // when ok; null when absent or streamed
    bool streamed = false; // the result was a packet and went to the sink given to decodeReply
    QVariantList args; // when ok; every argument after the call
    bool argsAsSent = false; // "args" held exactly the bytes of sentArgs, so it was not decoded
};
// Checks a boolean "ok" and, for a failure, a text "error".
Reply parseReply(const QCborValue &msg);
// The same from the payload bytes, without an intermediate tree: the client's
// path for replies carrying large packets. With resultSink, a packet result is
// handed to it as it is read (see PacketSink), with the same checks.
// With sentArgs (the "args" item of the call), arguments that come back byte
// for byte as they were sent are checked but not decoded again (argsAsSent).
Reply decodeReply(const QByteArray &payload, int maxDepth = kMaxDepth, PacketSink *resultSink = nullptr,
                  QByteArrayView sentArgs = {});

// A message checked whole (as decodeCbor does) with the keys of hello and call
// but "args" as a tree; "args" stays bytes for decodeArgs, so a large delta is read once, straight
// into its values: the server's path for calls.
struct MessageHead {
    bool isMap = false;
    QCborMap map;      // the keys of hello and call but "args"; unknown keys are checked and left out
    bool hasArgs = false;
    QByteArray args;   // the "args" item; refers to the payload, which must outlive it
    bool opRefused = false; // reading stopped at an "op" other than the one expected
};
// With onlyOp given, reading stops at the "op" key when its value is not that
// text: map then holds what was read up to it, "op" included, and opRefused
// is set, so a message refused for its op is decoded no further (the server's
// path before login, where only "hello" is taken).
MessageHead decodeMessageHead(const QByteArray &payload, int maxDepth = kMaxDepth, QStringView onlyOp = {});
// The arguments of decodeMessageHead's "args", which must be an array
// (isArray tells); each as argFromCbor gives it. Throws DecodeError.
bool argsAreArray(const QByteArray &args);
QVariantList decodeArgs(const QByteArray &args, int maxDepth = kMaxDepth);

// The "op" of a message, or an empty text when it has none.
QString messageOp(const QCborValue &msg);

} // namespace proto

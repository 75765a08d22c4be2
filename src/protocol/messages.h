#pragma once
// Messages of wire protocol versions 1 and 2 (docs/protocol.md): builders for
// both sides and parsers that check the shape and throw DecodeError with a
// text for a person.
//
//   hello  {"op":"hello","v":1|2,"module":M,"user":U,"password":P}
//          reply {"ok":true} to v1, {"ok":true,"v":2} to v2
//   call   {"op":"call","id":ID,"method":NAME,"args":[...]}
//   reply  {"id":ID,"ok":true,"result":VALUE,"args":[...]}
//          {"id":ID,"ok":false,"error":TEXT}   (no "id" for hello and framing errors)
//   v2: a packet result larger than a chunk comes in parts, all with the call's id:
//          {"id":ID,"ok":true,"stream":{"fields":[...]}}       the head
//          {"id":ID,"rows":[[...],...]}                         zero or more chunks
//          {"id":ID,"ok":true,"end":ROWS,"args":[...]}          the end, or
//          {"id":ID,"ok":false,"error":TEXT}                    the read failed meanwhile
//   features a v2 hello may carry "features":["zstd","tag"]; the reply lists
//          those the server takes, and only then: "zstd" lets the server send
//          compressed frames (frame.h), "tag" gives every packet result its
//          content "tag" (beside "args", or in the end of a result in parts)
//          and lets a call carry the "tag" of the packet the client holds,
//          answered, when the fresh result has that tag, with
//          {"id":ID,"ok":true,"unchanged":TAG,"args":[...]}  (no rows)
//
// Arguments and results are QVariants as in codec.h (QString, bool, null,
// DataPacket, Delta). The parsers never quote a password back.

#include "codec.h"

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QVariantList>

#include <memory>

namespace proto {

// The newest version spoken, which a client's hello asks for; servers
// speak every version from kOldestProtocolVersion on. From
// kStreamingVersion on, large packet results come in parts.
constexpr int kProtocolVersion = 2;
constexpr int kOldestProtocolVersion = 1;
constexpr int kStreamingVersion = 2;
// The version a hello's "v" asks for when it is one spoken (an integer, not
// a float), else 0.
int spokenVersion(const QCborValue &v);
// The refusal of any other version, and whether a hello's error is it (from
// this server or an older one): a client then says hello again with v1.
QString versionRefusal();
bool isVersionRefusal(const QString &error);

// The optional features of a v2 connection (see above). A hello's list may
// name others, which are ignored; the reply names those taken.
inline constexpr char kFeatureZstd[] = "zstd";
inline constexpr char kFeatureTag[] = "tag";
struct Features {
    bool zstd = false;
    bool tag = false;
    bool any() const { return zstd || tag; }
    bool operator==(const Features &) const = default;
};
// Reads a hello's "features" (absent, or not an array of texts: none).
Features featuresOf(const QCborValue &list);
QCborArray featureList(const Features &f);

// The content tag of a packet result: SHA-256, in 64 lowercase hex digits, of the bytes of its "fields" array followed by the bytes of every
// row, as the server encodes them; the same for a result whole or in parts,
// whatever the chunk size. Fed chunk by chunk; throws EncodeError when
// libcrypto fails.
class ContentTag {
public:
    explicit ContentTag(const QList<FieldDesc> &fields);
    ~ContentTag();
    ContentTag(const ContentTag &) = delete;
    ContentTag &operator=(const ContentTag &) = delete;
    // rows may lie within owner (a message on its way, which is never
    // changed): then they are hashed from there instead of from a copy.
    void addRows(QByteArrayView rows, const QByteArray &owner = {});
    QString text(); // of the rows added so far


private:
    struct Hash;
    std::unique_ptr<Hash> m_hash;
};

// ---- builders (trees, to hand to frame()) ----
QCborMap helloMessage(const QString &module, const QString &user, const QString &password,
                      int version = kProtocolVersion, const Features &features = {});
QCborMap callMessage(qint64 id, const QString &method, const QVariantList &args);
// A successful call reply; an undefined id leaves "id" out.
QCborMap replyOk(const QCborValue &id, const QVariant &result, const QVariantList &args);
// The reply to an accepted hello: {"ok":true} to v1, {"ok":true,"v":2} to v2,
// and "features" only when some were taken.
QCborMap helloOk(int version = kOldestProtocolVersion, const Features &taken = {});
// An undefined id leaves "id" out.
QCborMap replyError(const QCborValue &id, const QString &text);

// ---- byte forms (payloads, to hand to frameBytes()) ----
// The same messages written straight from the values: the fast path for calls
// and replies that carry large packets.
// argsAt, when given, gets where the "args" item starts; it runs to the end.
// A non-empty tag adds "tag" (the content tag of the packet the client holds).
QByteArray encodeCall(qint64 id, const QString &method, const QVariantList &args, qsizetype *argsAt = nullptr,
                      const QString &tag = {});
QByteArray encodeReplyOk(const QCborValue &id, const QVariant &result, const QVariantList &args, const QString &tag = {});
// The same with "args" written as the bytes the call brought (a CBOR array):
// the reply of a call whose arguments all pass by value, which come back as
// sent without being encoded again.
QByteArray encodeReplyEchoingArgs(const QCborValue &id, const QVariant &result, QByteArrayView argsCbor);
// That reply's bytes up to its "args" item, which is its last: the server
// writes the call's own "args" bytes after them, so a large argument goes
// back without being copied into the reply.
// A non-empty tag adds the result's "tag" before "args".
QByteArray encodeReplyHead(const QCborValue &id, const QVariant &result, const QString &tag = {});
// The reply that the fresh result has the tag the call brought: no result.
// Its "args" follow as encodeReplyHead's do (written by the caller), or
// encoded from args.
QByteArray encodeUnchangedHead(const QCborValue &id, const QString &tag);
QByteArray encodeUnchanged(const QCborValue &id, const QString &tag, const QVariantList &args);
// The frames of a result in parts (v2): the head with the fields, a chunk of
// rows (the bytes of rowCount encoded rows, as PacketEncoder's flush hands
// them), and the end with the count of every row sent and the arguments
// (encoded, or echoed as the call brought them). A failure after the head
// ends the result with replyError and the call's id.
QByteArray encodeStreamHead(const QCborValue &id, const QList<FieldDesc> &fields);
QByteArray encodeStreamChunk(const QCborValue &id, QByteArrayView rows, qsizetype rowCount);
QByteArray encodeStreamEnd(const QCborValue &id, qint64 rows, const QVariantList &args, const QString &tag = {});
QByteArray encodeStreamEndEchoingArgs(const QCborValue &id, qint64 rows, QByteArrayView argsCbor, const QString &tag = {});

// ---- parsers ----
struct Hello {
    int version = kOldestProtocolVersion;
    QString module;
    QString user;
    QString password;
    Features features;
};
// Checks "op" == "hello", a spoken "v" and that module, user and password are texts.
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
    bool streamed = false; // the result was a packet and went to the sink given to decodeReply or ReplyReader
    QVariantList args; // when ok; every argument after the call
    bool argsAsSent = false; // "args" held exactly the bytes of sentArgs, so it was not decoded
    qint64 chunks = -1;      // a result in parts: the chunk frames it came in; -1 for one frame
    QString tag;             // the content tag of the packet result, when the server gives one
    bool unchanged = false;  // the result has the tag the call brought: no rows came
    Features features;       // a hello's reply: those the server took
};
// Checks a boolean "ok" and, for a failure, a text "error".
Reply parseReply(const QCborValue &msg);
// The same from the payload bytes, without an intermediate tree, for a
// reply of one frame (the head of a result in parts is refused: ReplyReader
// reads those). With resultSink, a packet result is handed to it as it is
// read (see PacketSink), with the same checks. With sentArgs (the "args"
// item of the call), arguments that come back byte for byte as they were
// sent are checked but not decoded again (argsAsSent).
Reply decodeReply(const QByteArray &payload, int maxDepth = kMaxDepth, PacketSink *resultSink = nullptr,
                  QByteArrayView sentArgs = {});

// Reads the frames of one reply, whole or in parts, in the order they come.
// A packet result goes to sink as it arrives (begin() at the head, with a
// row count of 0 for a result in parts, then every chunk's rows); without a
// sink it is kept and ends up in Reply::result as a DataPacket. Refused with
// DecodeError: a chunk or an end without a head, a frame of another id within
// a result in parts, rows that do not fit the fields, an end whose count is
// not the rows that came. After an error end (ok false) the rows already
// handed to sink are to be discarded.
class ReplyReader {
public:
    explicit ReplyReader(PacketSink *sink = nullptr, QByteArrayView sentArgs = {}, int maxDepth = kMaxDepth);
    ~ReplyReader();
    ReplyReader(const ReplyReader &) = delete;
    ReplyReader &operator=(const ReplyReader &) = delete;
    // One frame's payload; true once the reply is whole (take() answers it).
    bool feed(const QByteArray &payload);
    // A head came and the end has not.
    bool streaming() const { return m_streaming; }
    Reply take() { return std::move(m_reply); }

private:
    PacketSink *m_sink;
    std::unique_ptr<PacketSink> m_kept; // the collector when there is no sink
    QByteArrayView m_sentArgs;
    int m_maxDepth;
    bool m_streaming = false;
    QList<FieldDesc> m_fields;
    qint64 m_rows = 0;
    Reply m_reply;
};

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
// The values decodeArgs makes from args bytes of arguments may take at most
// kDecodedPerByte times those bytes plus kDecodedFloor: counts and sizes are
// paid for before they are allocated, and beyond the allowance the arguments
// are refused with a DecodeError, whatever their shape (a million nulls,
// rows of one null cell). The server reads a save's delta and a packet
// argument as 16-byte cells (deltacells.h, packetcells.h), which take 1.2
// to 2 times the bytes of the editor's deltas and the bulk tool's packets;
// a cell read as a 32-byte QVariant takes 4.5 to 8 times, so a large table
// read as values is refused. The floor covers a call's fixed costs (a
// text's heap block, a packet's field list), which the smallest calls take
// many times their bytes (docs/reliability.md).
constexpr qint64 kDecodedPerByte = 3;
constexpr qint64 kDecodedFloor = 64LL * 1024;
constexpr qint64 decodedAllowance(qint64 argsBytes) { return kDecodedPerByte * argsBytes + kDecodedFloor; }
// spent, when given, receives what the values were counted to take (the
// whole-call fuzz target holds the allocator to it).
QVariantList decodeArgs(const QByteArray &args, int maxDepth = kMaxDepth, qint64 *spent = nullptr);
// The number of arguments args holds (its array's head alone), -1 when it
// is not an array: a call is refused for its count before its arguments are read.
qint64 argCount(const QByteArray &args);

// The "op" of a message, or an empty text when it has none.
QString messageOp(const QCborValue &msg);

} // namespace proto

#pragma once
// A scripted peer for the client connection's failure paths: it serves
// connections on a loopback port, one after another, in a thread of its own,
// and answers every frame with what the script returns (nothing, a reply, a
// close, or a message and then a close). It keeps every message it received.

#include "protocol/frame.h"

#include <QCborMap>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <functional>

class FakeServer : public QThread {
public:
    struct Answer {
        enum Kind { Reply, Silence, Close, ReplyAndClose } kind = Reply;
        QCborMap reply;
        QCborMap last; // ReplyAndClose: a message nobody asked for, sent before the close
        QList<QCborMap> more; // sent after reply (the parts of a result in parts)
        QByteArray raw;       // instead of reply: bytes written as they are (a frame made by hand)
    };
    // Called for each decoded message, in the server's thread.
    using Script = std::function<Answer(const QCborMap &message)>;

    explicit FakeServer(Script script) : m_script(std::move(script))
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        m_port = m_listener.serverPort();
        m_listener.moveToThread(this);
        start();
    }
    ~FakeServer() override
    {
        m_stop = true;
        wait();
    }
    quint16 port() const { return m_port; }
    int connections() const { return m_connections; } // accepted so far
    int closed() const { return m_closed; }           // of them, ended (by either side)
    QList<QCborMap> received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }
    // The messages received with this "op" ("hello", "call").
    QList<QCborMap> received(const QString &op) const
    {
        QList<QCborMap> out;
        for (const QCborMap &m : received())
            if (m.value(QStringLiteral("op")).toString() == op)
                out << m;
        return out;
    }

    static Answer reply(const QCborMap &m) { return {Answer::Reply, m}; }
    static Answer silence() { return {Answer::Silence, {}}; }
    static Answer close() { return {Answer::Close, {}}; }
    static Answer replyAndClose(const QCborMap &m, const QCborMap &last = {}) { return {Answer::ReplyAndClose, m, last}; }
    // Several frames in a row (at least one), then silence or the close.
    static Answer frames(const QList<QCborMap> &f, Answer::Kind then = Answer::Reply)
    {
        return {then == Answer::Close ? Answer::ReplyAndClose : then, f.first(), {}, f.mid(1)};
    }
    static QCborMap helloOk() { return QCborMap{{QStringLiteral("ok"), true}}; }
    static bool isHello(const QCborMap &m) { return m.value(QStringLiteral("op")).toString() == QLatin1String("hello"); }
    // A script: the hello accepted, every call left without a reply.
    static Answer mute(const QCborMap &m) { return isHello(m) ? reply(helloOk()) : silence(); }
    // A successful reply to the call m with result.
    static QCborMap ok(const QCborMap &m, const QCborValue &result = QCborValue(QCborValue::Null))
    {
        return QCborMap{{QStringLiteral("id"), m.value(QStringLiteral("id"))},
                        {QStringLiteral("ok"), true},
                        {QStringLiteral("result"), result},
                        {QStringLiteral("args"), m.value(QStringLiteral("args"))}};
    }

protected:
    void run() override
    {
        while (!m_stop) {
            if (!m_listener.waitForNewConnection(50))
                continue;
            while (QTcpSocket *s = m_listener.nextPendingConnection()) {
                ++m_connections;
                serve(s);
                delete s;
                ++m_closed;
            }
        }
    }

private:
    void serve(QTcpSocket *s)
    {
        proto::FrameReader reader;
        while (!m_stop && s->state() == QAbstractSocket::ConnectedState) {
            if (!s->waitForReadyRead(50))
                continue;
            reader.feed(s->readAll());
            QByteArray payload;
            while (reader.next(&payload)) {
                const QCborMap message = proto::decodeCbor(payload).toMap();
                {
                    QMutexLocker lock(&m_mutex);
                    m_received << message;
                }
                const Answer a = m_script(message);
                if (!a.raw.isEmpty()) {
                    s->write(a.raw);
                    s->waitForBytesWritten(5000);
                } else if (a.kind != Answer::Close && !a.reply.isEmpty()) {
                    s->write(proto::frame(a.reply));
                    for (const QCborMap &m : a.more)
                        s->write(proto::frame(m));
                    if (!a.last.isEmpty())
                        s->write(proto::frame(a.last));
                    s->waitForBytesWritten(5000);
                }
                if (a.kind == Answer::Close || a.kind == Answer::ReplyAndClose) {
                    s->disconnectFromHost();
                    if (s->state() != QAbstractSocket::UnconnectedState)
                        s->waitForDisconnected(1000);
                    return;
                }
            }
        }
    }

    Script m_script;
    QTcpServer m_listener;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_closed{0};
    mutable QMutex m_mutex;
    QList<QCborMap> m_received;
};

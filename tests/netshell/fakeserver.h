#pragma once
// A scripted peer for the client connection's failure paths: it accepts one
// connection on a loopback port in a thread of its own and answers every frame
// with what the script returns (nothing, a reply, or a close).

#include "protocol/frame.h"

#include <QCborMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <functional>

class FakeServer : public QThread {
public:
    struct Answer {
        enum Kind { Reply, Silence, Close } kind = Reply;
        QCborMap reply;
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

    static Answer reply(const QCborMap &m) { return {Answer::Reply, m}; }
    static Answer silence() { return {Answer::Silence, {}}; }
    static Answer close() { return {Answer::Close, {}}; }
    static QCborMap helloOk() { return QCborMap{{QStringLiteral("ok"), true}}; }

protected:
    void run() override
    {
        while (!m_stop && !m_listener.waitForNewConnection(50)) {
        }
        QTcpSocket *s = m_listener.nextPendingConnection();
        if (!s)
            return;
        proto::FrameReader reader;
        while (!m_stop && s->state() == QAbstractSocket::ConnectedState) {
            if (!s->waitForReadyRead(50))
                continue;
            reader.feed(s->readAll());
            QByteArray payload;
            while (reader.next(&payload)) {
                const Answer a = m_script(proto::decodeCbor(payload).toMap());
                if (a.kind == Answer::Close) {
                    s->abort();
                    delete s;
                    return;
                }
                if (a.kind == Answer::Reply) {
                    s->write(proto::frame(a.reply));
                    s->waitForBytesWritten(5000);
                }
            }
        }
        delete s;
    }

private:
    Script m_script;
    QTcpServer m_listener;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
};

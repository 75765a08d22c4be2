#pragma once
// A minimal wire-protocol client for the server tests: frames built by hand
// (4-byte big-endian length + one CBOR item) so tests can also send broken ones.
// Compressed frames (a hello that took "zstd") are inflated as they come.

#include "protocol/frame.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

class RawClient {
public:
    // The same from a local address of the test's choosing (127.0.0.2, ...:
    // every 127/8 address is the loopback's), as clients of many machines.
    bool connectFrom(const QString &from, const QString &host, quint16 port)
    {
        return m_sock.bind(QHostAddress(from)) && connectTo(host, port);
    }
    bool connectTo(const QString &host, quint16 port)
    {
        m_sock.connectToHost(host, port);
        return m_sock.waitForConnected(10000);
    }

    void sendBytes(const QByteArray &payload)
    {
        QByteArray len(4, '\0');
        qToBigEndian(quint32(payload.size()), len.data());
        sendRaw(len + payload);
    }
    void sendRaw(const QByteArray &bytes)
    {
        m_sock.write(bytes);
        m_sock.waitForBytesWritten(10000);
    }
    void send(const QCborValue &v) { sendBytes(v.toCbor()); }

    // The next reply; an invalid QCborValue when none came within the time.
    QCborValue receive(int timeoutMs = 30000)
    {
        const QByteArray payload = receivePayload(timeoutMs);
        return payload.isNull() ? QCborValue(QCborValue::Invalid) : QCborValue::fromCbor(payload);
    }
    // The same as the frame's bytes; a null QByteArray when none came.
    QByteArray receivePayload(int timeoutMs = 30000)
    {
        while (true) {
            if (m_buf.size() >= 4) {
                const quint32 n = qFromBigEndian<quint32>(m_buf.constData()) & ~proto::kCompressedBit;
                if (m_buf.size() >= qsizetype(4 + n)) {
                    m_wire = m_buf.first(4 + n);
                    m_buf.remove(0, 4 + n);
                    m_lastCompressed = qFromBigEndian<quint32>(m_wire.constData()) & proto::kCompressedBit;
                    if (!m_lastCompressed)
                        return m_wire.mid(4);
                    proto::FrameReader inflater(proto::kDefaultMaxFrame);
                    inflater.setInflate(true);
                    inflater.feed(m_wire);
                    QByteArray payload;
                    return inflater.next(&payload) ? payload : QByteArray();
                }
            }
            if (m_sock.state() != QAbstractSocket::ConnectedState && m_sock.bytesAvailable() == 0)
                return QByteArray();
            if (!m_sock.waitForReadyRead(timeoutMs) && m_sock.bytesAvailable() == 0)
                return QByteArray();
            m_buf += m_sock.readAll();
        }
    }

    quint16 localPort() const { return m_sock.localPort(); }
    void close() { m_sock.close(); }
    bool isOpen() const { return m_sock.state() == QAbstractSocket::ConnectedState; }

    // True when the server closes the connection (nothing more arrives).
    bool waitClosed(int timeoutMs = 10000)
    {
        if (m_sock.state() == QAbstractSocket::UnconnectedState)
            return true;
        m_sock.waitForReadyRead(timeoutMs);
        // Late bytes are kept, and a following receive() can still return them.
        m_buf += m_sock.readAll();
        return m_sock.state() == QAbstractSocket::UnconnectedState || m_sock.waitForDisconnected(timeoutMs);
    }

    QCborMap hello(const QString &user, const QString &password,
                   const QString &module = QStringLiteral("Ger02900.rdmParamContabil"),
                   const QCborValue &version = 1)
    {
        QCborMap m;
        m.insert(QStringLiteral("op"), QStringLiteral("hello"));
        m.insert(QStringLiteral("v"), version);
        m.insert(QStringLiteral("module"), module);
        m.insert(QStringLiteral("user"), user);
        m.insert(QStringLiteral("password"), password);
        send(m);
        // Without a reply this is an empty map, for which ok() gives false and error() an empty
        // text.
        return receive().toMap();
    }

    QCborMap call(const QString &method, const QCborArray &args = {})
    {
        sendCall(method, args);
        return receive().toMap();
    }
    // The call alone, its reply left to receive(); answers its id.
    // A tag: the content tag of the rows held ("tag" feature).
    qint64 sendCall(const QString &method, const QCborArray &args = {}, const QString &tag = {})
    {
        QCborMap m;
        m.insert(QStringLiteral("op"), QStringLiteral("call"));
        m.insert(QStringLiteral("id"), ++m_id);
        m.insert(QStringLiteral("method"), method);
        if (!tag.isEmpty())
            m.insert(QStringLiteral("tag"), tag);
        m.insert(QStringLiteral("args"), args);
        send(m);
        return m_id;
    }

    static bool ok(const QCborMap &reply) { return reply.value(QStringLiteral("ok")).toBool(); }
    static QString error(const QCborMap &reply) { return reply.value(QStringLiteral("error")).toString(); }

    QTcpSocket &socket() { return m_sock; }
    // The last frame received as it came on the wire, and whether it was compressed.
    QByteArray lastWire() const { return m_wire; }
    bool lastCompressed() const { return m_lastCompressed; }

private:
    QByteArray m_wire;
    bool m_lastCompressed = false;
    QTcpSocket m_sock;
    QByteArray m_buf;
    qint64 m_id = 0;
};

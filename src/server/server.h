#pragma once
// The listening side of ctbserver: a QTcpServer that hands every accepted
// connection to a thread of its own, with its own database connection, so a
// slow client never holds up the others.

#include "database.h"
#include "protocol/messages.h"

#include <QByteArray>
#include <QCborValue>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <optional>

namespace srv {

class Registry;

struct ServerConfig {
    DbUrl database;
    QString dbPassword;                  // PostgreSQL only; never logged
    qint64 maxFrame = 64LL * 1024 * 1024;
    int maxDepth = 32;
    std::optional<QSslConfiguration> tls; // set: every connection is TLS
};

// One client connection: wire protocol v1 (hello, then calls) over blocking
// socket calls in its own thread.
class Connection : public QThread {
public:
    Connection(qintptr socket, const ServerConfig &cfg, const Registry &registry, QObject *parent = nullptr);
    ~Connection() override;

    // Answers one message with the reply's payload bytes; false when the
    // connection must close after the reply. Public so that tests can drive the
    // protocol without a socket.
    bool handle(const QByteArray &payload, QByteArray *reply);

protected:
    void run() override;

private:
    bool handleHello(const QCborMap &msg, QCborValue *reply);
    // On a TLS listener: a client whose first byte is not a TLS handshake speaks
    // the plain protocol; it gets a plain reply saying TLS is required and the
    // connection is closed. True when the connection was refused so.
    bool refusedPlainClient();
    QByteArray handleCall(const proto::MessageHead &msg); // read and written straight from the bytes: calls and replies carry large tables
    bool openDatabase();

    qintptr m_socket;
    const ServerConfig &m_cfg;
    const Registry &m_registry;
    QString m_connName;
    QString m_login;
    QString m_module;
    bool m_authenticated = false;
};

class Server : public QTcpServer {
public:
    Server(ServerConfig cfg, const Registry &registry, QObject *parent = nullptr);
    ~Server() override;
    const ServerConfig &config() const { return m_cfg; }

protected:
    void incomingConnection(qintptr socket) override;

private:
    ServerConfig m_cfg;
    const Registry &m_registry;
};

} // namespace srv

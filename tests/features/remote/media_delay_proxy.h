#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <memory>
#include <utility>

namespace ostrel::testing {

// A loopback relay in front of the local server whose audio answers are late: on a
// connection that asks for something under /media/, the server's first byte reaches the
// client only `delay` after the request, as from a slow media host. Everything else, the
// device channel included, passes at once.
class MediaDelayProxy {
public:
    MediaDelayProxy(quint16 upstreamPort, std::chrono::milliseconds delay)
        : m_upstreamPort(upstreamPort)
        , m_delay(delay) {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                relay(client);
        });
    }

    ~MediaDelayProxy() {
        // Sockets close as they are destroyed; their handlers must not run on a peer that
        // is half destroyed already.
        for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
            socket->disconnect();
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString baseUrl() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
        QByteArray toUpstream; // until the upstream connection is up
        QByteArray toClient;   // until a media answer may start
        bool sawRequest = false;
        bool held = false;
        bool upstreamClosed = false;
    };

    void relay(QTcpSocket *client) {
        auto link = std::make_shared<Link>();
        link->client = client;
        auto *upstream = new QTcpSocket(client);
        link->upstream = upstream;
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, link] {
            const QByteArray data = link->client->readAll();
            if (!link->sawRequest) {
                link->sawRequest = true;
                if (data.startsWith("GET /media/")) {
                    link->held = true;
                    QTimer::singleShot(m_delay, link->client, [link] { release(*link); });
                }
            }
            if (link->upstream->state() == QAbstractSocket::ConnectedState)
                link->upstream->write(data);
            else
                link->toUpstream += data;
        });
        QObject::connect(upstream, &QTcpSocket::connected, upstream,
                         [link] { link->upstream->write(std::exchange(link->toUpstream, {})); });
        QObject::connect(upstream, &QTcpSocket::readyRead, upstream, [link] {
            const QByteArray data = link->upstream->readAll();
            if (link->held)
                link->toClient += data;
            else if (link->client)
                link->client->write(data);
        });
        QObject::connect(upstream, &QTcpSocket::disconnected, upstream, [link] {
            link->upstreamClosed = true;
            if (!link->held && link->client)
                link->client->disconnectFromHost();
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [link] {
            if (link->upstream)
                link->upstream->abort();
            link->client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }

    static void release(Link &link) {
        link.held = false;
        if (!link.client)
            return;
        link.client->write(std::exchange(link.toClient, {}));
        if (link.upstreamClosed)
            link.client->disconnectFromHost();
    }

    QTcpServer m_server;
    quint16 m_upstreamPort;
    std::chrono::milliseconds m_delay;
};

} // namespace ostrel::testing

#pragma once

#include "channelhub.h"
#include "config.h"
#include "database.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <memory>

class QSslSocket;
class QTcpSocket;
class QWebSocketServer;

namespace ostrel {

class Api;
class HttpServer;

// One running service: storage, the REST endpoints, media and the device channel, all on
// one listening socket.
class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(ServerConfig config, QObject *parent = nullptr);
    ~Server() override;

    // Opens the data folder, seeds the demo catalogue on first start, and listens.
    bool start(QString *error);
    quint16 port() const;
    // "http://host:port" (or https) as clients should use it.
    QString url() const;
    const ChannelHub &hub() const { return hub_; }
    // Stops listening and gives clients in the middle of a request a grace period to get
    // their answer (uploads included), then emits stopped().
    void shutDown();

Q_SIGNALS:
    void stopped();

private:
    void acceptUpgrade(QTcpSocket *socket);
    void acceptWebSockets();
    bool prepareDataFolder(QString *error);
    // One server per data folder; false (with the reason) when another holds it.
    bool lockDataFolder(QString *error);
    // Media files without a song row: left by a crash, or by uploads cut off at shutdown.
    void removeOrphanMedia();

    ServerConfig config_;
    // Running from shutDown(); what is left of it bounds the wait for background work.
    QDeadlineTimer shutdownDeadline_{QDeadlineTimer::Forever};
    QString mediaDir_;
    QString spoolDir_;
    int lockFd_ = -1;
    // The database file did not exist or was empty when this run began.
    bool databaseCreated_ = false;
    Database db_;
    ChannelHub hub_;
    std::unique_ptr<Api> api_;
    std::unique_ptr<HttpServer> http_;
    QWebSocketServer *webSockets_ = nullptr;
    // Sockets handed to the WebSocket server, by peer, until their channel opens.
    QHash<std::pair<QHostAddress, quint16>, QPointer<QTcpSocket>> transports_;
};

} // namespace ostrel

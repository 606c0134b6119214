#include "server.h"

#include "api.h"
#include "audio.h"
#include "auth.h"
#include "demo.h"
#include "httpparse.h"
#include "httpserver.h"

#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace ostrel {

namespace {

constexpr int kChannelIdleMs = 90'000; // clients ping every 25 s
constexpr int kMaxDeviceNameLength = 100;
constexpr int kMaxPlatformLength = 32;

// A device channel connection that has joined its account's room.
class ChannelConnection : public QObject, public ChannelPeer {
public:
    ChannelConnection(QWebSocket *socket, ChannelHub &hub, QObject *parent)
        : QObject(parent)
        , socket_(socket)
        , hub_(hub) {
        socket_->setParent(this);
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, [this] {
            socket_->close(QWebSocketProtocol::CloseCodeGoingAway,
                           QStringLiteral("Idle for too long"));
        });
        connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString &message) {
            idle_.start(kChannelIdleMs);
            hub_.receive(this, message.toUtf8());
        });
        connect(socket_, &QWebSocket::binaryMessageReceived, this,
                [this] { idle_.start(kChannelIdleMs); });
        connect(socket_, &QWebSocket::pong, this, [this] { idle_.start(kChannelIdleMs); });
        connect(socket_, &QWebSocket::disconnected, this, [this] {
            hub_.leave(this);
            deleteLater();
        });
        idle_.start(kChannelIdleMs);
    }

    ~ChannelConnection() override { hub_.leave(this); }

    void sendText(const QByteArray &json) override {
        if (socket_->state() == QAbstractSocket::ConnectedState)
            socket_->sendTextMessage(QString::fromUtf8(json));
    }

    void closeReplaced() override {
        socket_->close(QWebSocketProtocol::CloseCodeNormal,
                       QStringLiteral("Replaced by a newer connection of this device"));
    }

private:
    QWebSocket *socket_;
    ChannelHub &hub_;
    QTimer idle_;
};

QString firstValue(const QList<std::pair<QString, QString>> &query, QLatin1String name) {
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return {};
}

} // namespace

Server::Server(ServerConfig config, QObject *parent)
    : QObject(parent)
    , config_(std::move(config)) {}

Server::~Server() {
    // Channel connections leave the hub as they go, so they must go before the hub.
    delete webSockets_;
    webSockets_ = nullptr;
}

bool Server::prepareDataFolder(QString *error) {
    QDir data(config_.dataDir);
    mediaDir_ = data.absoluteFilePath(QStringLiteral("media"));
    spoolDir_ = data.absoluteFilePath(QStringLiteral("spool"));
    if (!QDir().mkpath(mediaDir_) || !QDir().mkpath(spoolDir_)) {
        *error = QStringLiteral("Cannot create the data folder %1.").arg(data.absolutePath());
        return false;
    }
    // Upload spool files left by a crash are of no use.
    QDir spool(spoolDir_);
    for (const QString &name : spool.entryList(QDir::Files))
        spool.remove(name);
    return true;
}

bool Server::start(QString *error) {
    if (!auth::initialise()) {
        *error = QStringLiteral("libsodium could not be initialised.");
        return false;
    }
    quietenCodecLogs();
    QImageReader::setAllocationLimit(256);

    if (!prepareDataFolder(error))
        return false;
    if (!db_.open(QDir(config_.dataDir).absoluteFilePath(QStringLiteral("ostrel.sqlite")), error))
        return false;
    db_.deleteExpiredTokens(QDateTime::currentMSecsSinceEpoch());
    auto *purge = new QTimer(this);
    connect(purge, &QTimer::timeout, this,
            [this] { db_.deleteExpiredTokens(QDateTime::currentMSecsSinceEpoch()); });
    purge->start(std::chrono::hours(1));

    // Seeding happens only on the very first start, so a catalogue that users have
    // emptied or filled is never topped up behind their backs.
    if (db_.meta(QStringLiteral("initialised")).isEmpty()) {
        if (config_.demo) {
            const DemoOptions options{config_.demoSongs, config_.demoMaxSeconds};
            if (!seedDemoCatalogue(db_, mediaDir_, options, error))
                return false;
        }
        db_.setMeta(QStringLiteral("initialised"),
                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    }

    api_ = std::make_unique<Api>(db_, config_, mediaDir_);
    http_ = std::make_unique<HttpServer>(api_.get(), spoolDir_);
    http_->setLogRequests(config_.logRequests);
    webSockets_ = new QWebSocketServer(QStringLiteral("ostrel-server"),
                                       QWebSocketServer::NonSecureMode, this);
    webSockets_->setHandshakeTimeout(10'000);
    connect(http_.get(), &HttpServer::webSocketUpgrade, this, &Server::acceptUpgrade);
    connect(webSockets_, &QWebSocketServer::newConnection, this, &Server::acceptWebSockets);

    if (!http_->listen(config_.listenAddress, config_.port)) {
        *error = QStringLiteral("Cannot listen on %1 port %2: %3")
                     .arg(config_.listenAddress.toString())
                     .arg(config_.port)
                     .arg(http_->errorString());
        return false;
    }
    return true;
}

quint16 Server::port() const {
    return http_ ? http_->port() : 0;
}

QString Server::url() const {
    QString host = config_.listenAddress.toString();
    if (config_.listenAddress.protocol() == QAbstractSocket::IPv6Protocol)
        host = u'[' + host + u']';
    return QStringLiteral("http://%1:%2").arg(host).arg(port());
}

void Server::acceptUpgrade(QTcpSocket *socket) {
    webSockets_->handleConnection(socket);
    // The handshake bytes are already buffered; let the WebSocket server read them.
    Q_EMIT socket->readyRead();
}

void Server::acceptWebSockets() {
    while (QWebSocket *socket = webSockets_->nextPendingConnection()) {
        const auto query = parseQuery(socket->requestUrl().query(QUrl::FullyEncoded).toUtf8());
        const QString token = query ? firstValue(*query, QLatin1String("token")) : QString();
        const QString deviceId = query ? firstValue(*query, QLatin1String("device_id")) : QString();
        const std::optional<UserRecord> user = api_->userForToken(token.toUtf8());
        // The handshake was checked already; this catches a token that expired meanwhile.
        if (!user || deviceId.isEmpty() || deviceId.size() > 128) {
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("Invalid or expired token."));
            continue;
        }
        socket->setMaxAllowedIncomingFrameSize(quint64(config_.maxMessageBytes));
        socket->setMaxAllowedIncomingMessageSize(quint64(config_.maxMessageBytes));
        const ChannelDevice device{
            deviceId,
            firstValue(*query, QLatin1String("name")).trimmed().left(kMaxDeviceNameLength),
            firstValue(*query, QLatin1String("platform")).trimmed().left(kMaxPlatformLength)};
        auto *connection = new ChannelConnection(socket, hub_, webSockets_);
        hub_.join(connection, user->id, device);
    }
}

} // namespace ostrel

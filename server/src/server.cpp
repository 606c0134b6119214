#include "server.h"

#include "api.h"
#include "audio.h"
#include "auth.h"
#include "demo.h"
#include "httpparse.h"
#include "httpserver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace ostrel {

namespace {

constexpr int kChannelIdleMs = 90'000; // clients ping every 25 s
constexpr int kMaxDeviceNameLength = 100;
constexpr int kMaxPlatformLength = 32;
constexpr int kMaxChannelSockets = 500;
constexpr int kCloseGraceMs = 2000;
// Within what process managers usually wait before they kill.
constexpr int kShutdownGraceMs = 8'000;
// Timers take int milliseconds; far expiries are re-checked daily.
constexpr qint64 kMaxTimerMs = 24LL * 3600 * 1000;
// Descriptors kept free for the database, media files and spooled uploads.
constexpr rlim_t kDescriptorHeadroom = 64;

// A device channel connection that has joined its account's room.
class ChannelConnection : public QObject, public ChannelPeer {
public:
    ChannelConnection(QWebSocket *socket, ChannelHub &hub, QByteArray tokenDigest,
                      qint64 expiresAtMs, qint64 maxBacklogBytes, QObject *parent)
        : QObject(parent)
        , socket_(socket)
        , hub_(hub)
        , tokenDigest_(std::move(tokenDigest))
        , expiresAtMs_(expiresAtMs)
        , maxBacklogBytes_(maxBacklogBytes) {
        socket_->setParent(this);
        idle_.setSingleShot(true);
        connect(&idle_, &QTimer::timeout, this, [this] {
            socket_->close(QWebSocketProtocol::CloseCodeGoingAway,
                           QStringLiteral("Idle for too long"));
        });
        expiry_.setSingleShot(true);
        connect(&expiry_, &QTimer::timeout, this, &ChannelConnection::checkExpiry);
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
        checkExpiry();
    }

    ~ChannelConnection() override { hub_.leave(this); }

    const QByteArray &tokenDigest() const { return tokenDigest_; }

    void sendText(const QByteArray &json) override {
        if (ending_ || socket_->state() != QAbstractSocket::ConnectedState)
            return;
        // A device that does not read must not make the server hold everything sent to it.
        if (unsentBytes() + json.size() > maxBacklogBytes_) {
            end(QWebSocketProtocol::CloseCodePolicyViolated,
                QStringLiteral("Too many unread messages"));
            return;
        }
        socket_->sendTextMessage(QString::fromUtf8(json));
    }

    void closeReplaced() override {
        socket_->close(QWebSocketProtocol::CloseCodeNormal,
                       QStringLiteral("Replaced by a newer connection of this device"));
    }

    // Leaves the room at once (later, if the hub is sending right now) and closes; a peer
    // that does not read the close frame is cut off after a grace period.
    void end(QWebSocketProtocol::CloseCode code, const QString &reason) {
        if (ending_)
            return;
        ending_ = true;
        QMetaObject::invokeMethod(
            this, [this] { hub_.leave(this); }, Qt::QueuedConnection);
        socket_->close(code, reason);
        QTimer::singleShot(kCloseGraceMs, socket_, [socket = socket_] { socket->abort(); });
    }

    // The TLS socket under the WebSocket, when there is one.
    void setTransport(QSslSocket *transport) { transport_ = transport; }

private:
    qint64 unsentBytes() const {
        // Over TLS the frames may already sit encrypted in the transport, where the
        // WebSocket's own count does not look.
        if (transport_)
            return transport_->bytesToWrite() + transport_->encryptedBytesToWrite();
        return socket_->bytesToWrite();
    }

    void checkExpiry() {
        const qint64 left = expiresAtMs_ - QDateTime::currentMSecsSinceEpoch();
        if (left <= 0) {
            end(QWebSocketProtocol::CloseCodePolicyViolated,
                QStringLiteral("Invalid or expired token."));
            return;
        }
        expiry_.start(int(std::min(left, kMaxTimerMs)));
    }

    QWebSocket *socket_;
    ChannelHub &hub_;
    QByteArray tokenDigest_;
    qint64 expiresAtMs_;
    qint64 maxBacklogBytes_;
    QPointer<QSslSocket> transport_;
    bool ending_ = false;
    QTimer idle_;
    QTimer expiry_;
};

// Lifts the soft descriptor limit to the hard one and returns what is usable for
// connections.
int connectionBudget(int wanted) {
#ifdef Q_OS_UNIX
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return wanted;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    // A connection may hold a second descriptor: a media file or a spooled upload.
    const rlim_t usable =
        limit.rlim_cur > kDescriptorHeadroom ? (limit.rlim_cur - kDescriptorHeadroom) / 2 : 1;
    return int(std::min<rlim_t>(rlim_t(wanted), std::max<rlim_t>(usable, 1)));
#else
    return wanted;
#endif
}

// Host names (without port) that name this server: no web page can make a browser
// send these for a site of its own (DNS rebinding).
bool hostNamesServer(QByteArrayView hostHeader, const ServerConfig &config) {
    QByteArray host = hostHeader.trimmed().toByteArray().toLower();
    if (host.startsWith('[')) {
        const qsizetype end = host.indexOf(']');
        if (end < 0)
            return false;
        host = host.mid(1, end - 1);
    } else if (host.count(':') == 1) {
        host = host.left(host.indexOf(':'));
    }
    if (host.isEmpty())
        return false;
    const QString name = QString::fromLatin1(host);
    const QHostAddress literal(name);
    const bool loopbackOnly = config.listenAddress.isLoopback();
    if (!config.publicName.isEmpty() && name == config.publicName)
        return true;
    if (name == QLatin1String("localhost"))
        return true;
    if (literal.isNull())
        return false;
    return loopbackOnly ? literal.isLoopback() : true;
}

} // namespace

Server::Server(ServerConfig config, QObject *parent)
    : QObject(parent)
    , config_(std::move(config)) {}

Server::~Server() {
    // Channel connections leave the hub as they go, so they must go before the hub.
    delete webSockets_;
    webSockets_ = nullptr;
    // Work cut off by the end of the grace finishes writing; no row will refer to its files.
    if (api_)
        api_->finishBackgroundWork(
            shutdownDeadline_.isForever()
                ? kShutdownGraceMs
                : int(std::max<qint64>(shutdownDeadline_.remainingTime(), 0)));
    if (db_.isOpen())
        removeOrphanMedia();
#ifdef Q_OS_UNIX
    if (lockFd_ >= 0)
        ::close(lockFd_);
#endif
}

void Server::removeOrphanMedia() {
    // A database made in this run knows none of the files: sweeping would delete them all.
    if (databaseCreated_)
        return;
    const std::optional<QSet<QString>> referenced = db_.referencedMediaNames();
    if (!referenced)
        return; // unsure what is in use: keep everything
    QDir media(mediaDir_);
    for (const QString &name : media.entryList(QDir::Files | QDir::Hidden)) {
        if (!referenced->contains(name))
            media.remove(name);
    }
}

bool Server::lockDataFolder(QString *error) {
#ifdef Q_OS_UNIX
    // flock() is released by the kernel however the holder ends, kill -9 included, so a
    // crash never leaves a stale lock behind.
    const QString path = QDir(config_.dataDir).absoluteFilePath(QStringLiteral("ostrel.lock"));
    lockFd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        *error = QStringLiteral("Cannot create the lock file %1: %2.")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        *error = QStringLiteral("Another ostrel-server is already using the data folder %1.")
                     .arg(QDir(config_.dataDir).absolutePath());
        return false;
    }
#else
    Q_UNUSED(error)
#endif
    return true;
}

bool Server::prepareDataFolder(QString *error) {
    QDir data(config_.dataDir);
    mediaDir_ = data.absoluteFilePath(QStringLiteral("media"));
    spoolDir_ = data.absoluteFilePath(QStringLiteral("spool"));
    if (!QDir().mkpath(data.absolutePath())) {
        *error = QStringLiteral("Cannot create the data folder %1.").arg(data.absolutePath());
        return false;
    }
    // Before anything in the folder is touched: a second server would sweep the first
    // one's uploads and spool files.
    if (!lockDataFolder(error))
        return false;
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
    const QString databasePath =
        QDir(config_.dataDir).absoluteFilePath(QStringLiteral("ostrel.sqlite"));
    const QFileInfo databaseFile(databasePath);
    databaseCreated_ = !databaseFile.exists() || databaseFile.size() == 0;
    if (databaseCreated_) {
        // Media without a database means the database was lost, not that this is a first
        // start: a new one would orphan every song.
        const QStringList media = QDir(mediaDir_).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (!media.isEmpty()) {
            constexpr int kNamed = 10;
            QString names = media.mid(0, kNamed).join(QStringLiteral(", "));
            if (media.size() > kNamed)
                names += QStringLiteral(" and %1 more").arg(media.size() - kNamed);
            *error = QStringLiteral("The database %1 is %2, but %3 holds %4 media files (%5). "
                                    "Restore the database from a backup, or move the media "
                                    "files away to start with an empty catalogue.")
                         .arg(databasePath,
                              databaseFile.exists() ? QStringLiteral("empty")
                                                    : QStringLiteral("missing"),
                              mediaDir_)
                         .arg(media.size())
                         .arg(names);
            return false;
        }
    }
    if (!db_.open(databasePath, error))
        return false;
    db_.deleteExpiredTokens(QDateTime::currentMSecsSinceEpoch());
    removeOrphanMedia();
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
    if (!config_.tls.isNull())
        http_->setTls(serverTlsConfiguration(config_.tls));
    HttpLimits limits;
    limits.maxConnections = connectionBudget(limits.maxConnections);
    http_->setLimits(limits);
    http_->setHostCheck([this](QByteArrayView host) { return hostNamesServer(host, config_); });
    api_->setChannelLimits(&hub_, config_.maxDevices,
                           std::min(kMaxChannelSockets, limits.maxConnections));
    connect(api_.get(), &Api::tokenRevoked, this, [this](const QByteArray &digest) {
        // ChannelConnection has no meta-object of its own, so findChildren cannot pick it.
        for (QObject *child : webSockets_->children()) {
            auto *c = dynamic_cast<ChannelConnection *>(child);
            if (c && c->tokenDigest() == digest)
                c->end(QWebSocketProtocol::CloseCodePolicyViolated,
                       QStringLiteral("Invalid or expired token."));
        }
    });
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

void Server::shutDown() {
    if (!shutdownDeadline_.isForever())
        return;
    shutdownDeadline_ = QDeadlineTimer(kShutdownGraceMs);
    if (!http_) {
        QTimer::singleShot(0, this, &Server::stopped);
        return;
    }
    connect(http_.get(), &HttpServer::drained, this, &Server::stopped);
    http_->shutDown(kShutdownGraceMs);
}

quint16 Server::port() const {
    return http_ ? http_->port() : 0;
}

QString Server::url() const {
    QString host = config_.listenAddress.toString();
    if (config_.listenAddress.protocol() == QAbstractSocket::IPv6Protocol)
        host = u'[' + host + u']';
    const QString scheme = config_.tls.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port());
}

void Server::acceptUpgrade(QTcpSocket *socket) {
    transports_.insert({socket->peerAddress(), socket->peerPort()}, socket);
    // Entries of handshakes that failed go with their socket.
    connect(socket, &QObject::destroyed, this,
            [this, key = std::pair(socket->peerAddress(), socket->peerPort())] {
                transports_.remove(key);
            });
    webSockets_->handleConnection(socket);
    // The handshake bytes are already buffered; let the WebSocket server read them.
    Q_EMIT socket->readyRead();
}

void Server::acceptWebSockets() {
    while (QWebSocket *socket = webSockets_->nextPendingConnection()) {
        const auto query = parseQuery(socket->requestUrl().query(QUrl::FullyEncoded).toUtf8());
        // The WebSocket layer does not own the socket under it: it goes with its WebSocket.
        const QPointer<QTcpSocket> transport =
            transports_.take({socket->peerAddress(), socket->peerPort()});
        if (transport)
            transport->setParent(socket);
        const QString token = query ? firstQueryValue(*query, QLatin1String("token")) : QString();
        const QString deviceId =
            query ? firstQueryValue(*query, QLatin1String("device_id")) : QString();
        qint64 expiresAtMs = 0;
        const std::optional<UserRecord> user = api_->userForToken(token.toUtf8(), &expiresAtMs);
        // The handshake was checked already; this catches a token that expired meanwhile
        // and devices that raced each other past the cap.
        if (!user || deviceId.isEmpty() || deviceId.size() > 128 ||
            !channelHasRoom(hub_, user->id, deviceId, config_.maxDevices)) {
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("Invalid or expired token."));
            continue;
        }
        socket->setMaxAllowedIncomingFrameSize(quint64(config_.maxMessageBytes));
        socket->setMaxAllowedIncomingMessageSize(quint64(config_.maxMessageBytes));
        const ChannelDevice device{
            deviceId,
            firstQueryValue(*query, QLatin1String("name")).trimmed().left(kMaxDeviceNameLength),
            firstQueryValue(*query, QLatin1String("platform")).trimmed().left(kMaxPlatformLength)};
        const qint64 maxBacklog = std::max<qint64>(4 * config_.maxMessageBytes, 1024 * 1024);
        auto *connection = new ChannelConnection(socket, hub_, auth::tokenDigest(token.toUtf8()),
                                                 expiresAtMs, maxBacklog, webSockets_);
        if (auto *tls = qobject_cast<QSslSocket *>(transport.data()))
            connection->setTransport(tls);
        hub_.join(connection, user->id, device);
    }
}

} // namespace ostrel

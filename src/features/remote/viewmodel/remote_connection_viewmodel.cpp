/*
 * Runs the WebSocket channel to the server for the signed-in user and rebuilds it after a failure.
 * build() queues _connect(), whose handlers lead to _opened() or _ended(); from there _lost()
 * schedules the next _connect(). Incoming frames go through _onMessage(), which updates the device
 * list in the state or queues a signal. _close() raises _generation, and steps that carry an older
 * number give up, so a former session's attempts cannot revive. _channel is set only from
 * _opened() until the loss or close, and _send() depends on it.
 */
#include "features/remote/viewmodel/remote_connection_viewmodel.h"

#include "core/constants/server_constats.h"
#include "core/state/state_container.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/remote/model/remote_message_decoder.h"
#include "features/remote/model/remote_protocol.h"
#include "features/remote/repositories/remote_local_repository.h"

#include <QDebug>
#include <QSysInfo>
#include <QWebSocket>

#include <algorithm>
#include <stdexcept>

namespace ostrel {

namespace {

// Encoding turns a real plus into "%2B" first, so the replacement touches spaces only: "My PC+1"
// becomes "My+PC%2B1".
QString queryComponent(const QString &value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value).replace("%20", "+"));
}

} // namespace

QUrl remoteChannelUri(const QString &serverUrl, const QString &token, const QString &deviceId,
                      const QString &hostName) {
    QString base = serverUrl;
    // Four letters are replaced, so a following "s" survives: "https" becomes "wss" and "http"
    // becomes "ws". A base without "http" passes unchanged.
    if (const qsizetype at = base.indexOf(QLatin1String("http")); at >= 0)
        base.replace(at, 4, QStringLiteral("ws"));
    const QString text = base + QStringLiteral("/devices/remote") + QStringLiteral("?token=") +
                         queryComponent(token) + QStringLiteral("&device_id=") +
                         queryComponent(deviceId) + QStringLiteral("&name=") +
                         queryComponent(hostName) + QStringLiteral("&platform=") +
                         queryComponent(QString::fromLatin1(RemoteConnection::kPlatform));
    return QUrl(text, QUrl::StrictMode);
}

// The inner cap keeps the shift small however many failures pile up, and the outer one trims 32 to
// 30: 3 attempts give 1 << 3 = 8 seconds, 9 give 1 << 5 = 32, hence 30.
std::chrono::seconds RemoteConnection::retryDelay(int attempts) {
    return std::chrono::seconds(std::min(1 << std::min(attempts, 5), 30));
}

RemoteConnectionState RemoteConnection::build() {
    const auto &session = watch<CurrentUserNotifier>();
    std::optional<QString> token;
    if (session.value() && *session.value())
        token = (*session.value())->token();
    onDispose([this] { _close(); });

    m_serverUrl = read<ServerUrlProvider>();
    m_timers = read<RemoteTimersProvider>();
    const QString deviceId = read<RemoteLocalRepositoryProvider>()->deviceId();

    if (token) {
        // Queued because _connect() reads the device id from state(), which build() is still
        // producing. The number taken here lets the call lapse if _close() runs before it.
        const quint64 generation = _generation;
        QMetaObject::invokeMethod(
            this, [this, token = *token, generation] { _connect(token, generation); },
            Qt::QueuedConnection);
    }
    return RemoteConnectionState(false, deviceId, {});
}

QUrl RemoteConnection::_uri(const QString &token) const {
    return remoteChannelUri(m_serverUrl, token, state().deviceId, QSysInfo::machineHostName());
}

void RemoteConnection::_connect(QString token, quint64 generation) {
    if (generation != _generation)
        return;
    auto attempt = std::make_shared<Attempt>();
    attempt->socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    attempt->token = std::move(token);
    attempt->generation = generation;
    QWebSocket *socket = attempt->socket;
    // Without bounds a message that never ends is kept whole in memory.
    socket->setMaxAllowedIncomingMessageSize(quint64(kMaxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(kMaxMessageBytes));

    // The server speaks first, and its first frames can arrive in the same read as the
    // end of the handshake: the handlers are in place before the socket opens.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        if (_channel == socket)
            _onMessage(text);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray &bytes) {
                if (_channel == socket)
                    _onMessage(bytes);
            });
    connect(socket, &QWebSocket::connected, this, [this, attempt] { _opened(attempt); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, attempt] { _ended(attempt, attempt->socket->errorString()); });
    connect(socket, &QWebSocket::disconnected, this, [this, attempt] {
        const QString error = attempt->socket->errorString();
        _ended(attempt, error.isEmpty() ? QStringLiteral("The connection was closed") : error);
    });
    // Without a deadline a silent server would leave the channel connecting for ever.
    attempt->handshakeDeadline =
        m_timers->startDeadline(kHandshakeTimeout, [this, weak = std::weak_ptr<Attempt>(attempt)] {
            // Weak because the attempt owns this timer; a shared pointer would make each keep the
            // other alive.
            const std::shared_ptr<Attempt> attempt = weak.lock();
            if (!attempt || attempt->open || attempt->ended)
                return;
            QWebSocket *socket = attempt->socket;
            // Ending comes before abort(), whose own signals could otherwise supply the reason.
            // The socket is still valid afterwards, as _ended() only schedules its deletion.
            _ended(attempt, QStringLiteral("The handshake did not complete within %1 seconds")
                                .arg(kHandshakeTimeout.count()));
            socket->abort();
        });
    socket->open(_uri(attempt->token));
}

void RemoteConnection::_opened(const std::shared_ptr<Attempt> &attempt) {
    attempt->handshakeDeadline.reset();
    if (attempt->generation != _generation) {
        // The session changed during the handshake: this channel is nobody's.
        attempt->ended = true;
        attempt->socket->close();
        attempt->socket->deleteLater();
        return;
    }
    try {
        attempt->open = true;
        // Set before the state changes, so that a listener which sends as soon as it sees the
        // connection is not dropped by _send().
        _channel = attempt->socket;
        _attempts = 0;
        setState(state().withConnected(true));
        _pingTimer = m_timers->start(kPingInterval, true, [this] { _send(remotePingMessage()); });
    } catch (const std::exception &error) {
        attempt->open = false;
        _ended(attempt, QString::fromUtf8(error.what()));
    }
}

void RemoteConnection::_ended(const std::shared_ptr<Attempt> &attempt, const QString &error) {
    // Only the first error or end of an attempt counts.
    if (attempt->ended)
        return;
    attempt->ended = true;
    attempt->handshakeDeadline.reset();
    if (!attempt->open)
        qDebug().noquote() << QStringLiteral("Device connection failed: ") + error;
    // Deletion waits for the event loop, since this can run inside one of the socket's own
    // signals.
    attempt->socket->deleteLater();
    _lost(attempt->token, attempt->generation);
}

void RemoteConnection::_lost(const QString &token, quint64 generation) {
    if (generation != _generation)
        return;
    _pingTimer.reset();
    _channel = nullptr;
    // The emptied list also makes RemoteOutput give up its device.
    setState(state().withConnected(false).withDevices({}));
    // The count is read before it grows: the first loss after an opening waits retryDelay(0) = 1
    // second, the next failure 2.
    const int failures = _attempts++;
    _retryTimer = m_timers->start(retryDelay(failures), false,
                                  [this, token, generation] { _connect(token, generation); });
}

// _channel is emptied before close(), and the new number makes _lost() ignore the signals that
// follow, so no retry starts. A socket still in its handshake is not in _channel; _opened() closes
// it if it completes, or the deadline ends it.
void RemoteConnection::_close() {
    ++_generation;
    _retryTimer.reset();
    _pingTimer.reset();
    if (QWebSocket *channel = std::exchange(_channel, nullptr))
        channel->close();
}

void RemoteConnection::_send(const OrderedJsonObject &message) {
    if (!_channel)
        return;
    _channel->sendTextMessage(QString::fromUtf8(message.toJson()));
}

void RemoteConnection::sendCommand(const QString &to, const QString &action,
                                   const std::optional<OrderedJsonObject> &data) {
    _send(remoteCommandMessage(to, action, data));
}

void RemoteConnection::sendState(const OrderedJsonObject &data) {
    _send(remoteStateMessage(data));
}

// The closure owns the value, since the decoded message is gone when it runs. Qt discards the
// queued call if this object is destroyed first.
template <class Signal, class Value> void RemoteConnection::_emitLater(Signal signal, Value value) {
    QMetaObject::invokeMethod(
        this,
        [this, signal, value = std::move(value)] {
            Q_EMIT(this->*signal)
            (value);
        },
        Qt::QueuedConnection);
}

void RemoteConnection::_onMessage(const RemoteFrame &frame) {
    RemoteServerMessage message;
    try {
        message = decodeRemoteMessage(frame);
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Bad message from the server: ") +
                                  QString::fromUtf8(error.what());
        return;
    }
    // The list changes the state at once while the events are queued, so a list that arrives just
    // after a command can be in place before the command's listeners run.
    if (auto *devices = std::get_if<QList<RemoteDevice>>(&message))
        setState(state().withDevices(std::move(*devices)));
    else if (auto *command = std::get_if<RemoteCommand>(&message))
        _emitLater(&RemoteConnection::commands, std::move(*command));
    else if (auto *published = std::get_if<RemoteStateMessage>(&message))
        _emitLater(&RemoteConnection::states, std::move(*published));
    else if (auto *gone = std::get_if<RemoteGone>(&message))
        _emitLater(&RemoteConnection::gone, gone->deviceId);
}

} // namespace ostrel

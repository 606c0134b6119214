#pragma once

#include "core/json/ordered_json.h"
#include "core/state/state_holder.h"
#include "features/remote/model/remote_device.h"
#include "features/remote/model/remote_message_decoder.h"
#include "features/remote/viewmodel/remote_timers.h"

#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class QWebSocket;

namespace ostrel {

// The device channel's address for a base URL: its first "http" becomes "ws", the path
// "/devices/remote", then token, device_id, name and platform in that order, each
// encoded as a query component with "+" for a space.
QUrl remoteChannelUri(const QString &serverUrl, const QString &token, const QString &deviceId,
                      const QString &hostName);

// This device's end of the account's device channel: open while a user is signed in,
// kept alive with a ping, reopened after a loss with a growing delay. It lists the
// account's devices and turns the server's messages into three event streams that
// live as long as the holder, across reconnections and changes of user.
class RemoteConnection : public StateHolder<RemoteConnectionState> {
    Q_OBJECT
public:
    static constexpr auto kName = "remoteConnectionProvider";
    static constexpr bool kKeepAlive = true;
    static constexpr std::chrono::seconds kPingInterval{25};
    static constexpr auto kPlatform = "windows";
    // A server (or proxy) may accept the connection and never answer the handshake.
    static constexpr std::chrono::seconds kHandshakeTimeout{10};
    // The server's own bound on a message; a longer one ends the channel like any fault.
    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;

    // How long to wait before the next attempt after `attempts` earlier failures or
    // losses in a row: 1, 2, 4, 8, 16, then 30 seconds.
    static std::chrono::seconds retryDelay(int attempts);

    // Dropped silently while the channel is closed; nothing is queued.
    void sendCommand(const QString &to, const QString &action,
                     const std::optional<OrderedJsonObject> &data = std::nullopt);
    void sendState(const OrderedJsonObject &data);

Q_SIGNALS:
    // Delivered on the next turn of the event loop, in arrival order, to whoever
    // listens then; nothing is kept for later listeners.
    void commands(const ostrel::RemoteCommand &command);
    void states(const ostrel::RemoteStateMessage &message);
    void gone(const QString &deviceId);

protected:
    RemoteConnectionState build() override;

private:
    // One connection attempt and, once open, the channel it became.
    struct Attempt {
        QWebSocket *socket = nullptr;
        QString token;
        quint64 generation = 0;
        bool open = false;
        bool ended = false;
        std::unique_ptr<RemoteTimer> handshakeDeadline;
    };

    QUrl _uri(const QString &token) const;
    void _connect(QString token, quint64 generation);
    void _opened(const std::shared_ptr<Attempt> &attempt);
    void _ended(const std::shared_ptr<Attempt> &attempt, const QString &error);
    void _onMessage(const RemoteFrame &frame);
    void _lost(const QString &token, quint64 generation);
    void _close();
    void _send(const OrderedJsonObject &message);
    template <class Signal, class Value> void _emitLater(Signal signal, Value value);

    QString m_serverUrl;
    std::shared_ptr<RemoteTimers> m_timers;
    QWebSocket *_channel = nullptr;
    std::unique_ptr<RemoteTimer> _pingTimer;
    std::unique_ptr<RemoteTimer> _retryTimer;
    int _attempts = 0;
    quint64 _generation = 0;
};

} // namespace ostrel

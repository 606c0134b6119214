#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace ostrel {

// One device of the account, as the server lists it.
struct RemoteDevice {
    QString id;
    QString name;
    QString platform;

    // Each field must be text, or missing or null (then "", "Unknown device" and "").
    // Throws std::runtime_error for any other value.
    static RemoteDevice fromMap(const QJsonObject &map);

    bool operator==(const RemoteDevice &) const = default;
};

// What the channel shows: whether it is open and the account's devices as last listed.
class RemoteConnectionState {
public:
    RemoteConnectionState() = default;
    RemoteConnectionState(bool connected, QString deviceId, QList<RemoteDevice> devices)
        : connected(connected)
        , deviceId(std::move(deviceId))
        , devices(std::move(devices)) {}

    bool connected = false;
    QString deviceId;
    QList<RemoteDevice> devices;

    // The listed devices other than this one, in the server's order.
    QList<RemoteDevice> others() const;

    // The device id is carried over whatever is replaced.
    RemoteConnectionState copyWith(std::optional<bool> connected = std::nullopt,
                                   std::optional<QList<RemoteDevice>> devices = std::nullopt) const;
    RemoteConnectionState withConnected(bool value) const { return copyWith(value); }
    RemoteConnectionState withDevices(QList<RemoteDevice> list) const {
        return copyWith(std::nullopt, std::move(list));
    }

    bool operator==(const RemoteConnectionState &) const = default;
};

// A command that another device sent to this one.
struct RemoteCommand {
    QString from;
    QString action;
    QJsonObject data;

    bool operator==(const RemoteCommand &) const = default;
};

// The playback state that another device published.
struct RemoteStateMessage {
    QString from;
    QJsonObject data;

    bool operator==(const RemoteStateMessage &) const = default;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::RemoteDevice)
Q_DECLARE_METATYPE(ostrel::RemoteCommand)
Q_DECLARE_METATYPE(ostrel::RemoteStateMessage)

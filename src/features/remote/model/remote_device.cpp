#include "features/remote/model/remote_device.h"

#include <stdexcept>

namespace ostrel {

namespace {

QString optionalText(const QJsonObject &map, const QString &key, const QString &fallback) {
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isString())
        throw std::runtime_error(
            QStringLiteral("device member \"%1\" is not text").arg(key).toStdString());
    return value.toString();
}

} // namespace

RemoteDevice RemoteDevice::fromMap(const QJsonObject &map) {
    return RemoteDevice{
        optionalText(map, QStringLiteral("id"), QString()),
        optionalText(map, QStringLiteral("name"), QStringLiteral("Unknown device")),
        optionalText(map, QStringLiteral("platform"), QString()),
    };
}

QList<RemoteDevice> RemoteConnectionState::others() const {
    QList<RemoteDevice> result;
    for (const RemoteDevice &device : devices) {
        if (device.id != deviceId)
            result.append(device);
    }
    return result;
}

RemoteConnectionState
RemoteConnectionState::copyWith(std::optional<bool> connected,
                                std::optional<QList<RemoteDevice>> devices) const {
    return RemoteConnectionState(connected.value_or(this->connected), deviceId,
                                 devices ? std::move(*devices) : this->devices);
}

} // namespace ostrel

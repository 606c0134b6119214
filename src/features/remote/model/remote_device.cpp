/*
 * Builds a device from the server's JSON and derives new connection states from old ones. A state
 * is handled as a value: others() and copyWith() return fresh objects and leave the one they are
 * called on unchanged.
 */
#include "features/remote/model/remote_device.h"

#include "core/json/json_read.h"
#include "features/songs/model/song_model.h"

namespace ostrel {

RemoteDevice RemoteDevice::fromMap(const QJsonObject &map) {
    return RemoteDevice{
        textOr(map, QStringLiteral("id"), QString()),
        // Only ever shown; a name of any length is cut like a song's.
        SongModel::shownText(textOr(map, QStringLiteral("name"), QStringLiteral("Unknown device"))),
        textOr(map, QStringLiteral("platform"), QString()),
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
    // The parameters hide the members of the same name, hence this->. An argument left out keeps
    // the current value, while an empty list counts as given and clears the devices.
    return RemoteConnectionState(connected.value_or(this->connected), deviceId,
                                 devices ? std::move(*devices) : this->devices);
}

} // namespace ostrel

/*
 * Holds which device is controlled and a mirror of what that device plays. setDevice() makes the
 * choice, and the handlers in RemoteOutput::build() withdraw it when the device list or a gone
 * signal says the device has left. RemotePlayback checks the sender of each published state
 * against the choice and empties itself when the choice changes.
 */
#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include "core/constants/server_constats.h"
#include "core/state/state_container.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"

#include <algorithm>

namespace ostrel {

bool RemoteOutput::setDevice(std::optional<QString> deviceId) {
    if (hasState() && state() == deviceId)
        return true;
    // Checked here because the listener in build() only reacts to later lists: a device already
    // absent would stay chosen until the next one. Choosing none skips the check, so coming back
    // works without a channel.
    if (deviceId) {
        const QList<RemoteDevice> others = read<RemoteConnection>().others();
        const bool listed = std::any_of(others.cbegin(), others.cend(),
                                        [&](const RemoteDevice &d) { return d.id == *deviceId; });
        if (!listed)
            return false;
    }
    setState(std::move(deviceId));
    return true;
}

std::optional<QString> RemoteOutput::build() {
    listen<RemoteConnection>(
        [this](const RemoteConnectionState *, const RemoteConnectionState &next) {
            const std::optional<QString> &chosen = state();
            if (!chosen)
                return;
            // A lost channel empties the list, so nothing matches and control ends here too.
            const bool listed =
                std::any_of(next.devices.cbegin(), next.devices.cend(),
                            [&](const RemoteDevice &device) { return device.id == *chosen; });
            if (!listed)
                setState(std::nullopt);
        });

    const auto goneConnection = connect(use<RemoteConnection>(), &RemoteConnection::gone, this,
                                        [this](const QString &deviceId) {
                                            // With no choice this equals no id, so the
                                            // announcement is ignored.
                                            if (state() == deviceId)
                                                setState(std::nullopt);
                                        });
    onDispose([goneConnection] { disconnect(goneConnection); });
    return std::nullopt;
}

std::optional<RemotePlaybackState> RemotePlayback::build() {
    const QString baseUrl = read<ServerUrlProvider>();
    const auto statesConnection =
        connect(use<RemoteConnection>(), &RemoteConnection::states, this,
                [this, baseUrl](const RemoteStateMessage &message) {
                    const std::optional<QString> &controlled = read<RemoteOutput>();
                    if (!controlled || *controlled != message.from)
                        return;
                    try {
                        setState(RemotePlaybackState::fromMap(message.data, baseUrl));
                    } catch (const std::exception &) {
                        // An unreadable payload is dropped; the mirror keeps the last good one.
                    }
                });
    // Without this, a switch between devices would show the former one's song until the new one
    // publishes.
    listen<RemoteOutput>([this](const std::optional<QString> *, const std::optional<QString> &) {
        setState(std::nullopt);
    });
    onDispose([statesConnection] { disconnect(statesConnection); });
    return std::nullopt;
}

} // namespace ostrel

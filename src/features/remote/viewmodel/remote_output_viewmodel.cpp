#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include "core/state/state_container.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"

#include <algorithm>

namespace ostrel {

void RemoteOutput::setDevice(std::optional<QString> deviceId) {
    if (hasState() && state() == deviceId)
        return;
    setState(std::move(deviceId));
}

std::optional<QString> RemoteOutput::build() {
    listen<RemoteConnection>(
        [this](const RemoteConnectionState *, const RemoteConnectionState &next) {
            const std::optional<QString> &chosen = state();
            if (!chosen)
                return;
            const bool listed =
                std::any_of(next.devices.cbegin(), next.devices.cend(),
                            [&](const RemoteDevice &device) { return device.id == *chosen; });
            if (!listed)
                setState(std::nullopt);
        });

    const auto goneConnection = connect(use<RemoteConnection>(), &RemoteConnection::gone, this,
                                        [this](const QString &deviceId) {
                                            if (state() == deviceId)
                                                setState(std::nullopt);
                                        });
    onDispose([goneConnection] { disconnect(goneConnection); });
    return std::nullopt;
}

} // namespace ostrel

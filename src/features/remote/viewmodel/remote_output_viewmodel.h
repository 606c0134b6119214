#pragma once

#include "core/state/state_holder.h"
#include "features/remote/model/remote_playback_state.h"

#include <QString>

#include <optional>

namespace ostrel {

// Where playback happens: the id of the device this client controls, or none while
// this device plays itself. Control ends by itself when that device leaves the
// account's list, is announced gone, or the channel is lost.
class RemoteOutput : public StateHolder<std::optional<QString>> {
public:
    static constexpr auto kName = "remoteOutputProvider";
    static constexpr bool kKeepAlive = true;

    // Playback transfer's choice; setting the device already chosen changes nothing. A
    // device that is not (or no longer) among the account's other devices is refused: false.
    bool setDevice(std::optional<QString> deviceId);

protected:
    std::optional<QString> build() override;
};

// The mirror of the controlled device: its latest readable published state, or none
// until it publishes after each change of the choice.
class RemotePlayback : public StateHolder<std::optional<RemotePlaybackState>> {
public:
    static constexpr auto kName = "remotePlaybackProvider";
    static constexpr bool kKeepAlive = true;

protected:
    std::optional<RemotePlaybackState> build() override;
};

} // namespace ostrel

#pragma once

#include "core/state/state_holder.h"

#include <QString>

#include <optional>
#include <variant>

namespace ostrel {

// Moves playback from wherever it is (this device, or the device this client controls)
// to another device or back to this one, at the position where it was. The only writer
// of the choice of the controlled device.
class PlaybackTransfer : public StateHolder<std::monostate> {
public:
    static constexpr auto kName = "playbackTransferProvider";
    static constexpr bool kKeepAlive = true;

    // `target` is a device id, or none for this device. Completes once the commands are
    // sent and, when coming back, once this device has taken the song over.
    QCoro::Task<> to(std::optional<QString> target);

protected:
    std::monostate build() override { return {}; }
};

} // namespace ostrel

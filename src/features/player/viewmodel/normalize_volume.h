#pragma once

#include "core/state/state_holder.h"

namespace ostrel {

// Whether songs play at one common loudness: the engine brings each song that carries the
// server's measure to kTargetLufs, and plays the others as they are. Kept in the preference
// store for this installation, whoever signs in; on until the user turns it off.
class NormalizeVolume : public StateHolder<bool> {
public:
    static constexpr auto kName = "normalizeVolumeProvider";
    static constexpr bool kKeepAlive = true;
    static constexpr auto kKey = "normalize-volume";
    // Loud enough for quiet recordings to be raised well short of their peaks, quiet enough
    // that loud masters are the ones turned down.
    static constexpr double kTargetLufs = -16.0;

    // Takes effect on the playing song at once; the store's write is not waited for.
    void set(bool on);

protected:
    bool build() override;

private:
    void apply(bool on);
};

} // namespace ostrel

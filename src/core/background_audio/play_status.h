#pragma once

#include "core/background_audio/audio_engine.h"

#include <QString>

#include <optional>

namespace ostrel {

// A song row's status relative to playback.
enum class PlayStatus { playing, waiting, stopped };

// "PlayStatus." followed by the value's name.
QString playStatusText(PlayStatus status);

// The row's song is the current one or not; a missing engine state counts as
// neither playing nor loading.
PlayStatus playStatusOf(bool isCurrentSong, const std::optional<EngineState> &state);

} // namespace ostrel

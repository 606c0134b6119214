/*
 * Derives a song row's status from the engine's state and gives each status its text form, keeping
 * no state of its own.
 */
#include "core/background_audio/play_status.h"

namespace ostrel {

QString playStatusText(PlayStatus status) {
    switch (status) {
    case PlayStatus::playing:
        return QStringLiteral("PlayStatus.playing");
    case PlayStatus::waiting:
        return QStringLiteral("PlayStatus.waiting");
    case PlayStatus::stopped:
        return QStringLiteral("PlayStatus.stopped");
    }
    return QStringLiteral("PlayStatus.stopped");
}

PlayStatus playStatusOf(bool isCurrentSong, const std::optional<EngineState> &state) {
    // A row whose song isn't current is stopped, even while the engine plays another song.
    if (!isCurrentSong || !state)
        return PlayStatus::stopped;
    if (state->isPlayingAndReady())
        return PlayStatus::playing;
    if (state->isWantedLoading())
        return PlayStatus::waiting;
    return PlayStatus::stopped;
}

} // namespace ostrel

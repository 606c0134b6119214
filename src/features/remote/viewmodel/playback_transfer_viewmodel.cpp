#include "features/remote/viewmodel/playback_transfer_viewmodel.h"

#include "core/constants/server_constats.h"
#include "core/state/state_container.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/model/remote_protocol.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include <QJsonArray>

namespace ostrel {

QCoro::Task<> PlaybackTransfer::to(std::optional<QString> target) {
    const LiveGuard guard = liveGuard();
    const std::optional<QString> current = read<RemoteOutput>();
    if (target == current)
        co_return;

    RemoteConnection *connection = use<RemoteConnection>();
    CurrentSong *currentSong = use<CurrentSong>();
    const std::shared_ptr<AudioEngine> engine = read<AudioPlayer>();
    const QList<SongModel> queue = read<PlayQueue>().songs();
    const QString baseUrl = read<ServerUrlProvider>();

    std::optional<SongModel> song;
    MediaDuration position{0};
    bool playing = false;
    if (!current) {
        song = read<CurrentSong>();
        position = engine->position();
        // A song picked a moment ago and still loading counts as playing: it moves along.
        playing = engine->playing() || currentSong->playPending();
    } else {
        // Without a mirrored state the source counts as having no song and not playing.
        if (const std::optional<RemotePlaybackState> &mirrored = read<RemotePlayback>()) {
            song = mirrored->song;
            position = std::chrono::milliseconds(mirrored->positionMs);
            playing = mirrored->playing;
        }
        connection->sendCommand(*current, RemoteAction::pause);
    }

    if (!current && playing) {
        co_await currentSong->pause();
        if (!guard.isLive())
            co_return;
    }

    // Before the commands, so that the player is in its new mode when the target starts.
    if (!use<RemoteOutput>()->setDevice(target)) {
        // The target left while this device paused: playback stays, or comes back, here.
        if (!current) {
            if (playing)
                co_await currentSong->togglePlay();
            co_return;
        }
        target = std::nullopt;
        use<RemoteOutput>()->setDevice(std::nullopt);
    }

    if (!target) {
        co_await currentSong->takeOver(song, position, playing);
    } else if (!song || !playing) {
        connection->sendCommand(*target, RemoteAction::sync);
    } else {
        QList<OrderedJsonObject> queued;
        for (const SongModel &queuedSong : playQueueWindow(queue, song->id()))
            queued.append(queuedSong.toMap(baseUrl));
        connection->sendCommand(
            *target, RemoteAction::play,
            RemoteCommandData::play(song->toMap(baseUrl), queued, wholeMilliseconds(position)));
    }
}

} // namespace ostrel

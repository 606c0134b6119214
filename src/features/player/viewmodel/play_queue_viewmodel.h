#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/state/state_holder.h"
#include "features/player/model/play_queue_state.h"

#include "core/json/ordered_json.h"

#include <QJsonObject>

#include <memory>
#include <optional>
#include <random>

namespace ostrel {

// The songs that playback moves through, with shuffle and repeat. It advances by itself
// when a song ends (so something must keep it alive: the shell watches it), and keeps a
// history of earlier current songs that `previous` walks back through. It tells the engine
// which song follows the current one (the shuffled draw is made then and kept for the
// move), so that the engine can have it ready and join it to the end without a gap.
class PlayQueue : public StateHolder<PlayQueueState> {
public:
    static constexpr auto kName = "playQueueProvider";
    static constexpr bool kKeepAlive = true;
    static constexpr int kHistoryLimit = 50;
    static constexpr MediaDuration kRestartThreshold{3'000'000};
    static constexpr auto kNextFailedMessage = "Could not play the next song.";

    void setQueue(const QList<SongModel> &songs);
    QCoro::Task<> next();
    QCoro::Task<> previous();
    PlayQueueState setShuffle(bool shuffle);
    void toggleShuffle();
    PlayQueueState setRepeat(QueueRepeat repeat);
    void cycleRepeat();
    void remember(const SongModel &song);
    void ensureContains(const SongModel &song);
    QCoro::Task<> playFromQueue(SongModel song);
    // Replaces the whole state, an empty queue included, and starts a fresh history: the
    // queue a user left at the end of the last run, or none for the next user.
    void restore(PlayQueueState state);

    // For tests and diagnostics.
    const QList<SongModel> &history() const { return _history; }
    // The song that follows `current` (the random draw included); none at the end.
    std::optional<SongModel> after(const SongModel &current) { return _after(current); }

protected:
    PlayQueueState build() override;

private:
    std::optional<SongModel> _after(const SongModel &current);
    // `_after`, drawn once per current song and queue: the song the engine was told of.
    std::optional<SongModel> _following(const SongModel &current);
    void _replace(PlayQueueState next);
    void _updateUpcoming();
    QCoro::Task<> _play(SongModel song, SongModel current);
    void _onPlayerState(const EngineState &state);
    void _sendRemote(const QString &action,
                     const std::optional<OrderedJsonObject> &data = std::nullopt);
    std::shared_ptr<AudioEngine> _player();
    std::optional<QString> _remoteTarget();

    QList<SongModel> _history;
    std::mt19937 _random{std::random_device{}()};
    bool _completionHandled = false;
    bool _goingBack = false;
    // Counts the states set, so that a draw is kept only for the queue it was made from.
    quint64 _version = 0;
    struct Drawn {
        QString afterId;
        quint64 version = 0;
        std::optional<SongModel> song;
    };
    std::optional<Drawn> _drawn;
};

} // namespace ostrel

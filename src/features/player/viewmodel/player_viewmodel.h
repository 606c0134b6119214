#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/state/state_holder.h"
#include "features/player/model/playback_error.h"
#include "features/songs/model/song_model.h"

#include "core/json/ordered_json.h"

#include <QJsonObject>
#include <QList>

#include <chrono>
#include <optional>

namespace ostrel {

// The last playback failure for the user. Every report is a new record, so the same
// message reported twice notifies twice.
class PlaybackErrorNotifier : public StateHolder<std::optional<PlaybackError>> {
public:
    static constexpr auto kName = "playbackErrorProvider";
    static constexpr bool kKeepAlive = true;

    PlaybackError report(const QString &message);

protected:
    std::optional<PlaybackError> build() override { return std::nullopt; }
};

// The command data sent to a controlled device.
OrderedJsonObject seekCommandData(MediaDuration position); // whole milliseconds, fraction cut off
OrderedJsonObject volumeCommandData(double volume);
OrderedJsonObject playCommandData(const SongModel &song, const QList<SongModel> &queue);

// The current song, and the one way to drive the engine for it: load, play, pause,
// seek, volume, recovery after engine errors and taking over playback handed back by
// another device. While a remote target is chosen the operations become commands and
// the current song follows the controlled device.
class CurrentSong : public StateHolder<std::optional<SongModel>> {
public:
    static constexpr auto kName = "currentSongProvider";
    static constexpr bool kKeepAlive = true;
    static constexpr std::chrono::milliseconds kRetryInterval{400};
    static constexpr int kRetryAttempts = 3;
    static constexpr auto kStoppedMessage =
        "Playback stopped. Check your connection and press play to retry.";

    // Makes the song current and loads it without playing; throws the load's error.
    QCoro::Task<> select(SongModel song);
    // Plays the song, or toggles play and pause when it is already current.
    QCoro::Task<> playOrToggle(SongModel song);
    // Pauses or resumes the current song, loading it again first when needed.
    QCoro::Task<> togglePlay();
    // Withdraws the wish to play: a load in flight stays paused when it completes, and a
    // playing engine pauses. Wins over any load that is still on its way.
    QCoro::Task<> pause();
    QCoro::Task<> seek(MediaDuration position);
    QCoro::Task<> setVolume(double volume);
    // Adopts playback handed back from another device.
    QCoro::Task<> takeOver(std::optional<SongModel> song, MediaDuration position, bool playing);

    // For tests and diagnostics.
    bool isLoading() const { return _loading; }
    bool needsReload() const { return _needsReload; }
    MediaDuration resumeAt() const { return _resumeAt; }
    bool wantsPlay() const { return _wantsPlay; }
    // A load is in flight that starts playing when it completes.
    bool playPending() const { return _playAfterLoad.has_value(); }

protected:
    std::optional<SongModel> build() override;

private:
    // Plays at the end only when `play` and nothing withdrew the wish meanwhile (a pause, a
    // transfer, a newer load or a stop); true when the source was loaded.
    QCoro::Task<bool> _load(SongModel song, MediaDuration start, bool play);
    QCoro::Task<> _select(SongModel song, bool play);
    QCoro::Task<> _loadPaused(SongModel song, MediaDuration start);
    // Sets the load that plays when it lands, and shows whether there is one.
    void _setPlayAfterLoad(std::optional<quint64> generation);
    void _onOutputChanged(const std::optional<QString> *previous,
                          const std::optional<QString> &next);
    void _show(const std::optional<SongModel> &song);
    void _startPlaying();
    QCoro::Task<> _retryPlayIfDropped(std::shared_ptr<AudioEngine> engine);
    QCoro::Task<> _onPlayerError(EngineError error);
    void _sendRemote(const QString &action,
                     const std::optional<OrderedJsonObject> &data = std::nullopt);
    std::shared_ptr<AudioEngine> _player();
    std::optional<QString> _remoteTarget();

    quint64 _loadGeneration = 0;
    bool _loading = false;
    bool _needsReload = false;
    MediaDuration _resumeAt{0};
    bool _wantsPlay = false;
    // The load generation that starts playing when it completes.
    std::optional<quint64> _playAfterLoad;
    // What the load in flight loads, so that taking playback over joins it.
    QString _loadingId;
    MediaDuration _loadingStart{0};
    // The paused load of the shown song after control of another device ended.
    std::optional<QCoro::Task<>> _returnLoad;
};

} // namespace ostrel

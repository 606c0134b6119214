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
// The position `delta` away from `position`, kept within 0 and the duration when known.
MediaDuration seekByTarget(MediaDuration position, MediaDuration delta,
                           std::optional<MediaDuration> duration);
// `volume` changed by `delta`, in whole hundredths, kept within 0 and 1.
double steppedVolume(double volume, double delta);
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
    // Moves the position by `delta` from where the song is now (on the controlled device,
    // where it last said it was), kept within the song.
    QCoro::Task<> seekBy(MediaDuration delta);
    // Changes the volume by `delta` (a fraction of full volume), kept within 0 to 1.
    QCoro::Task<> changeVolumeBy(double delta);
    // Silences the output, remembering the volume it had; on a silent output, brings that
    // volume back (full volume when nothing was remembered).
    QCoro::Task<> toggleMute();
    // Makes the song current and loads it paused at the position, as the last run left it;
    // throws the load's error, and then no song is current.
    QCoro::Task<> restore(SongModel song, MediaDuration position);
    // Makes the song current without loading it: Play loads it at the position.
    void hold(SongModel song, MediaDuration position);
    // Ends playback here and leaves no song current (the session that chose it ended).
    QCoro::Task<> stop();
    // Adopts playback handed back from another device.
    QCoro::Task<> takeOver(std::optional<SongModel> song, MediaDuration position, bool playing);

    // For tests and diagnostics.
    bool isLoading() const { return _loading; }
    bool needsReload() const { return _needsReload; }
    MediaDuration resumeAt() const { return _resumeAt; }
    bool wantsPlay() const { return _wantsPlay; }
    std::optional<double> volumeBeforeMute() const { return _volumeBeforeMute; }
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
    // The volume of whatever plays: the controlled device's as it last published it, or
    // the engine's.
    double _volume();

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
    std::optional<double> _volumeBeforeMute;
};

} // namespace ostrel

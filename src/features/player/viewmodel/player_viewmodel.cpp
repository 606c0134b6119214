/*
 * Drives the audio engine for the current song, or sends commands instead while a remote target is
 * set. New songs are shown through _show, which feeds the queue's history, and sources are loaded
 * through _load, which numbers each load so that a late result can tell it was replaced.
 * _playAfterLoad holds the number of the load that may start sound, _wantsPlay keeps the retry
 * loop going, and _needsReload with _resumeAt marks a source that must be loaded again and from
 * where. Code that goes on using the holder after a co_await checks a guard first.
 */
#include "features/player/viewmodel/player_viewmodel.h"

#include "core/state/detached_task.h"
#include "features/remote/model/remote_protocol.h"

#include "core/state/state_container.h"
#include "features/player/model/media_item.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/normalize_volume.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/playback_timers.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "features/songs/viewmodel/recently_played_viewmodel.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace ostrel {

PlaybackError PlaybackErrorNotifier::report(const QString &message) {
    PlaybackError error(message);
    setState(error);
    return error;
}

OrderedJsonObject seekCommandData(MediaDuration position) {
    return RemoteCommandData::seek(wholeMilliseconds(position));
}

OrderedJsonObject volumeCommandData(double volume) {
    return RemoteCommandData::volume(volume);
}

// From 10 s, a delta of -15 s gives 0; from 170 s of a 180 s song, +15 s gives 180 s. A missing or
// zero duration sets no upper limit.
MediaDuration seekByTarget(MediaDuration position, MediaDuration delta,
                           std::optional<MediaDuration> duration) {
    MediaDuration target = std::max(MediaDuration::zero(), position + delta);
    if (duration && *duration > MediaDuration::zero())
        target = std::min(target, *duration);
    return target;
}

// From 0.98 a step of 0.05 makes 1.03, which the clamp brings down to 1.0. From 0.5 a step of
// 0.004 rounds back to 0.5 and changes nothing.
double steppedVolume(double volume, double delta) {
    // Whole hundredths, so that steps land on round values and come back to where they began.
    return std::clamp(std::round((volume + delta) * 100.0) / 100.0, 0.0, 1.0);
}

OrderedJsonObject playCommandData(const SongModel &song, const QList<SongModel> &queue) {
    QList<OrderedJsonObject> list;
    for (const SongModel &entry : playQueueWindow(queue, song.id()))
        list.append(entry.toMap());
    return RemoteCommandData::play(song.toMap(), list);
}

std::optional<SongModel> CurrentSong::build() {
    auto errors =
        std::make_shared<Subscription>(_player()->subscribeErrors([this](const EngineError &error) {
            startDetached(_onPlayerError(error), "Handling a playback error");
        }));
    // The shared pointer lets the dispose callback own the subscription, whose handler captures
    // `this` and must not outlive the holder.
    onDispose([errors] { errors->reset(); });

    listen<RemotePlayback>([this](const std::optional<RemotePlaybackState> *,
                                  const std::optional<RemotePlaybackState> &next) {
        // A report without a song does not clear the song shown here.
        if (!_remoteTarget() || !next || !next->song)
            return;
        _show(next->song);
        // The engine here still holds what it paused when control moved away: whatever
        // plays here next starts from the mirrored song and position.
        _resumeAt = std::chrono::milliseconds(next->positionMs);
        _needsReload = true;
    });
    listen<RemoteOutput>(
        [this](const std::optional<QString> *previous, const std::optional<QString> &next) {
            _onOutputChanged(previous, next);
        });
    return std::nullopt;
}

// Keeps PendingPlay in step with _playAfterLoad, so changes to the field have to go through here.
void CurrentSong::_setPlayAfterLoad(std::optional<quint64> generation) {
    _playAfterLoad = generation;
    use<PendingPlay>()->set(generation.has_value());
}

void CurrentSong::_onOutputChanged(const std::optional<QString> *previous,
                                   const std::optional<QString> &next) {
    if (next) {
        // Playback moved away: a load still in flight here must not start sounding.
        _setPlayAfterLoad(std::nullopt);
        _wantsPlay = false;
        return;
    }
    // A null pointer means there was no earlier value, an empty optional that no device was
    // controlled; in both cases no control has ended.
    if (!previous || !*previous)
        return;
    // Control ended (a transfer back, the device left, the channel dropped): the engine
    // gets the song the player shows, at the mirrored position, so that Play plays it.
    const std::optional<SongModel> &shown = state();
    // When nothing is marked for reloading, the engine keeps the source it has.
    if (shown && _needsReload)
        _returnLoad = _loadPaused(*shown, _resumeAt);
}

QCoro::Task<> CurrentSong::_loadPaused(SongModel song, MediaDuration start) {
    try {
        co_await _load(std::move(song), start, false);
    } catch (const std::exception &) {
        // It stays marked for reloading; Play tries again and reports a failure then.
    }
}

std::shared_ptr<AudioEngine> CurrentSong::_player() {
    return read<AudioPlayer>();
}

std::optional<QString> CurrentSong::_remoteTarget() {
    return read<RemoteOutput>();
}

// The target is read at the moment of sending; with none set, the command is dropped.
void CurrentSong::_sendRemote(const QString &action, const std::optional<OrderedJsonObject> &data) {
    if (const std::optional<QString> target = _remoteTarget())
        use<RemoteConnection>()->sendCommand(*target, action, data);
}

void CurrentSong::_show(const std::optional<SongModel> &song) {
    const std::optional<SongModel> &current = state();
    // The outgoing song enters the history only when the id changes, so a new record of the same
    // song adds nothing. This has to run before setState, while `current` still names the old
    // song.
    if (current && song && current->id() != song->id())
        use<PlayQueue>()->remember(*current);
    // Only the very record already held is no change; another record of the same song is.
    if (current && song && current->sharesRecordWith(*song))
        return;
    if (!current && !song)
        return;
    setState(song);
}

// The number goes up before anything is awaited, so an earlier load finds itself outdated when it
// resumes. If load 4 is waiting when load 5 starts, load 4 leaves _loading and _playAfterLoad to
// load 5 and returns false, or rethrows if it failed for another reason than being interrupted.
QCoro::Task<bool> CurrentSong::_load(SongModel song, MediaDuration start, bool play) {
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    _loadingId = song.id();
    _loadingStart = start;
    // A newer load takes over the older one's wish to play, or drops it.
    _setPlayAfterLoad(play ? std::optional<quint64>(generation) : std::nullopt);
    const std::shared_ptr<AudioEngine> engine = _player();
    // The engine takes the loudness target from the user's setting before its first song.
    read<NormalizeVolume>();
    const LiveGuard guard = liveGuard();
    bool loaded = false;
    try {
        co_await engine->load(song.songUrl(),
                              start == MediaDuration::zero() ? std::nullopt
                                                             : std::optional<MediaDuration>(start),
                              mediaItemFor(song));
        loaded = true;
    } catch (const LoadInterrupted &) {
        // A newer load or a stop replaced this one.
    } catch (...) {
        // Only the newest load may clear the shared load state; an outdated one would wipe out
        // what its successor has set.
        if (guard.isLive() && generation == _loadGeneration) {
            _loading = false;
            _setPlayAfterLoad(std::nullopt);
        }
        throw;
    }
    // The guard is asked first, because the generation is a member and must not be read once the
    // holder is gone.
    if (!guard.isLive() || generation != _loadGeneration)
        co_return false;
    _loading = false;
    // Worked out before the next line clears the wish. The target is asked again here because
    // control may have moved to another device during the load.
    const bool playNow = loaded && _playAfterLoad == generation && !_remoteTarget();
    _setPlayAfterLoad(std::nullopt);
    // An interrupted load leaves _needsReload as it was, since the engine did not take this
    // source.
    if (!loaded)
        co_return false;
    _needsReload = false;
    if (playNow)
        _startPlaying();
    co_return true;
}

QCoro::Task<> CurrentSong::select(SongModel song) {
    co_await _select(std::move(song), false);
}

QCoro::Task<> CurrentSong::_select(SongModel song, bool play) {
    // Compared before _show, which makes `song` the current one. Choosing the current song again
    // does nothing unless a reload is due; then it starts at _resumeAt, while a different song
    // starts at zero.
    const bool same = state() && state()->id() == song.id();
    if (same && !_needsReload)
        co_return;
    _show(song);
    const LiveGuard guard = liveGuard();
    try {
        co_await _load(song, same ? _resumeAt : MediaDuration::zero(), play);
    } catch (...) {
        if (guard.isLive())
            setState(std::nullopt);
        throw;
    }
}

void CurrentSong::_startPlaying() {
    // Set before the retry starts, since that loop gives up once it finds the wish gone.
    _wantsPlay = true;
    const std::shared_ptr<AudioEngine> engine = _player();
    engine->play();
    startDetached(_retryPlayIfDropped(engine), "Retrying play");
}

// Looks at the engine about 400, 800 and 1200 ms after play was called and calls play again each
// time it is still not playing. After the third attempt it ends without reporting an error.
QCoro::Task<> CurrentSong::_retryPlayIfDropped(std::shared_ptr<AudioEngine> engine) {
    const LiveGuard guard = liveGuard();
    const std::shared_ptr<PlaybackTimers> timers = read<PlaybackTimersProvider>();
    for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
        co_await timers->delay(kRetryInterval);
        // Moving playback to another device pauses the engine without clearing the wish to
        // play; playing on here as well would sound on both devices.
        if (!guard.isCurrentBuild() || !_wantsPlay || engine->playing() || _remoteTarget())
            co_return;
        engine->play();
    }
}

QCoro::Task<> CurrentSong::playOrToggle(SongModel song) {
    const bool same = state() && state()->id() == song.id();
    if (!_remoteTarget()) {
        if (same) {
            co_await togglePlay();
            co_return;
        }
        const LiveGuard guard = liveGuard();
        co_await _select(song, true);
        if (!guard.isLive())
            co_return;
        // Reached only when _select did not throw, so a song whose load failed is not recorded as
        // played.
        use<RecentlyPlayed>()->add(song);
        co_return;
    }
    if (same) {
        _sendRemote(QStringLiteral("toggle"));
        co_return;
    }
    const QList<SongModel> queue = read<PlayQueue>().songs();
    // Shown at once, without waiting for the device to report it; the engine here loads nothing.
    _show(song);
    _sendRemote(QStringLiteral("play"), playCommandData(song, queue));
    use<RecentlyPlayed>()->add(song);
}

// The order of the checks matters: a load in flight is looked at before the reload branch, which
// would otherwise start a second load and replace the first.
QCoro::Task<> CurrentSong::togglePlay() {
    if (_remoteTarget()) {
        _sendRemote(QStringLiteral("toggle"));
        co_return;
    }
    const std::shared_ptr<AudioEngine> engine = _player();
    // A press while a load is on its way flips what happens when it completes.
    if (_playAfterLoad) {
        co_await pause();
        co_return;
    }
    // A load that was going to end paused now plays when it lands. If the engine is already
    // playing, the press goes on to the checks below.
    if (_loading && !engine->playing()) {
        _setPlayAfterLoad(_loadGeneration);
        _wantsPlay = true;
        co_return;
    }
    const LiveGuard guard = liveGuard();
    const std::optional<SongModel> current = state();
    // An idle engine is treated like a source marked for reloading, so both are loaded again from
    // _resumeAt.
    if (current && (_needsReload || engine->processingState() == ProcessingPhase::idle)) {
        bool loaded = true;
        try {
            co_await _load(*current, _resumeAt, true);
        } catch (const std::exception &) {
            loaded = false;
        }
        if (!guard.isLive())
            co_return;
        // Unlike in _select, the failure goes to the notifier instead of the caller, and the song
        // stays current for another try.
        if (!loaded)
            use<PlaybackErrorNotifier>()->report(QString::fromUtf8(kStoppedMessage));
        co_return;
    }
    // A song that has ended is rewound first, and the playing flag is read only after the seek has
    // finished.
    if (engine->processingState() == ProcessingPhase::completed) {
        co_await engine->seek(MediaDuration::zero());
        if (!guard.isLive())
            co_return;
    }
    if (engine->playing())
        co_await pause();
    else
        _startPlaying();
}

QCoro::Task<> CurrentSong::pause() {
    // Both wishes are withdrawn before the engine is awaited, so neither a landing load nor a
    // retry can start sound in the meantime.
    _setPlayAfterLoad(std::nullopt);
    _wantsPlay = false;
    const std::shared_ptr<AudioEngine> engine = _player();
    if (engine->playing())
        co_await engine->pause();
}

QCoro::Task<> CurrentSong::seek(MediaDuration position) {
    if (_remoteTarget()) {
        _sendRemote(QStringLiteral("seek"), seekCommandData(position));
        co_return;
    }
    co_await _player()->seek(position);
}

QCoro::Task<> CurrentSong::setVolume(double volume) {
    if (_remoteTarget()) {
        _sendRemote(QStringLiteral("volume"), volumeCommandData(volume));
        co_return;
    }
    co_await _player()->setVolume(volume);
}

QCoro::Task<> CurrentSong::seekBy(MediaDuration delta) {
    if (!state())
        co_return;
    if (_remoteTarget()) {
        const std::optional<RemotePlaybackState> remote = read<RemotePlayback>();
        // Until the device has reported, the position counts as 0 and the duration as unknown.
        // With a report of 30000 ms, a delta of -10 s sends a seek to 20000 ms.
        const MediaDuration position = std::chrono::milliseconds(remote ? remote->positionMs : 0);
        std::optional<MediaDuration> duration;
        if (remote && remote->durationMs > 0)
            duration = std::chrono::milliseconds(remote->durationMs);
        co_await seek(seekByTarget(position, delta, duration));
        co_return;
    }
    // A source waiting to be loaded again starts where the user moved it to.
    if (_needsReload) {
        // Only the resume point moves and the engine is not asked to seek. No duration is used
        // here, so the lower bound of 0 is the only limit.
        _resumeAt = seekByTarget(_resumeAt, delta, std::nullopt);
        co_return;
    }
    const std::shared_ptr<AudioEngine> engine = _player();
    co_await seek(seekByTarget(engine->position(), delta, engine->duration()));
}

double CurrentSong::_volume() {
    if (_remoteTarget()) {
        const std::optional<RemotePlaybackState> remote = read<RemotePlayback>();
        // Full volume is assumed until the device has published a state.
        return remote ? remote->volume : 1.0;
    }
    return _player()->volume();
}

QCoro::Task<> CurrentSong::changeVolumeBy(double delta) {
    co_await setVolume(steppedVolume(_volume(), delta));
}

// Muting at 0.4 stores 0.4 and sets 0; the next call reads 0, brings back 0.4 and forgets it. If
// the volume was raised in between, the next call mutes again and stores the new value.
QCoro::Task<> CurrentSong::toggleMute() {
    const double volume = _volume();
    if (volume > 0.0) {
        _volumeBeforeMute = volume;
        co_await setVolume(0.0);
        co_return;
    }
    const double restored = _volumeBeforeMute.value_or(1.0);
    _volumeBeforeMute.reset();
    co_await setVolume(restored);
}

QCoro::Task<> CurrentSong::restore(SongModel song, MediaDuration position) {
    _show(song);
    // Until the load lands, a play press reloads at this position.
    _resumeAt = position;
    // _load clears this mark once the source is in the engine.
    _needsReload = true;
    const LiveGuard guard = liveGuard();
    try {
        co_await _load(song, position, false);
    } catch (...) {
        if (guard.isLive())
            setState(std::nullopt);
        throw;
    }
}

// A later togglePlay finds the reload mark and loads the song at `position`.
void CurrentSong::hold(SongModel song, MediaDuration position) {
    _show(song);
    _resumeAt = position;
    _needsReload = true;
}

QCoro::Task<> CurrentSong::stop() {
    _setPlayAfterLoad(std::nullopt);
    _wantsPlay = false;
    _needsReload = false;
    _resumeAt = MediaDuration::zero();
    // Cleared before the engine is awaited, so an engine error that arrives while stopping finds
    // no current song and is ignored by _onPlayerError.
    setState(std::nullopt);
    const std::shared_ptr<AudioEngine> engine = _player();
    // The playing flag outlives the source: cleared first, so the next load stays silent.
    if (engine->playing())
        co_await engine->pause();
    co_await engine->stop();
}

// Joining needs the same id and exactly the same start: a load begun at 42 s is joined for 42 s,
// but a hand-back at 42.5 s marks the song for a reload there.
QCoro::Task<> CurrentSong::takeOver(std::optional<SongModel> song, MediaDuration position,
                                    bool playing) {
    if (!song)
        co_return;
    _show(song);
    // The end of control already started loading this very song and position: join it.
    if (_loading && _loadingId == song->id() && _loadingStart == position) {
        if (playing) {
            _setPlayAfterLoad(_loadGeneration);
            _wantsPlay = true;
        }
        co_return;
    }
    _resumeAt = position;
    _needsReload = true;
    // With no load in flight and no remote target, togglePlay takes its reload branch, which loads
    // at `position` and plays.
    if (playing) {
        co_await togglePlay();
        co_return;
    }
    co_await _loadPaused(*song, position);
}

QCoro::Task<> CurrentSong::_onPlayerError(EngineError error) {
    // While a load runs, its failure reaches the caller of _load as an exception, so reporting it
    // here as well could show it twice.
    if (_loading)
        co_return;
    if (!state())
        co_return;
    qDebug().noquote() << QStringLiteral("Playback error: ") + error.text();
    // Also ends a retry loop that is still waiting, which would otherwise call play on the failed
    // source.
    _wantsPlay = false;
    _needsReload = true;
    const std::shared_ptr<AudioEngine> engine = _player();
    // Read before the pause is awaited, so a press during that wait already has the right start.
    // After an error at 73 s, the next press loads the song again from 73 s.
    _resumeAt = engine->position();
    const LiveGuard guard = liveGuard();
    try {
        co_await engine->pause();
    } catch (const std::exception &) {
        // The engine is already in trouble; the report below is what matters.
    }
    if (!guard.isLive())
        co_return;
    use<PlaybackErrorNotifier>()->report(QString::fromUtf8(kStoppedMessage));
}

} // namespace ostrel

#include "features/player/viewmodel/player_viewmodel.h"

#include "core/state/detached_task.h"
#include "features/remote/model/remote_protocol.h"

#include "core/state/state_container.h"
#include "features/player/model/media_item.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/playback_timers.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "features/songs/viewmodel/recently_played_viewmodel.h"

#include <QDebug>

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

OrderedJsonObject playCommandData(const SongModel &song, const QList<SongModel> &queue) {
    QList<OrderedJsonObject> list;
    for (const SongModel &entry : queue)
        list.append(entry.toMap());
    return RemoteCommandData::play(song.toMap(), list);
}

std::optional<SongModel> CurrentSong::build() {
    auto errors =
        std::make_shared<Subscription>(_player()->subscribeErrors([this](const EngineError &error) {
            startDetached(_onPlayerError(error), "Handling a playback error");
        }));
    onDispose([errors] { errors->reset(); });

    listen<RemotePlayback>([this](const std::optional<RemotePlaybackState> *,
                                  const std::optional<RemotePlaybackState> &next) {
        if (_remoteTarget() && next && next->song)
            _show(next->song);
    });
    return std::nullopt;
}

std::shared_ptr<AudioEngine> CurrentSong::_player() {
    return read<AudioPlayer>();
}

std::optional<QString> CurrentSong::_remoteTarget() {
    return read<RemoteOutput>();
}

void CurrentSong::_sendRemote(const QString &action, const std::optional<OrderedJsonObject> &data) {
    if (const std::optional<QString> target = _remoteTarget())
        use<RemoteConnection>()->sendCommand(*target, action, data);
}

void CurrentSong::_show(const std::optional<SongModel> &song) {
    const std::optional<SongModel> &current = state();
    if (current && song && current->id() != song->id())
        use<PlayQueue>()->remember(*current);
    // Only the very record already held is no change; another record of the same song is.
    if (current && song && current->sharesRecordWith(*song))
        return;
    if (!current && !song)
        return;
    setState(song);
}

QCoro::Task<> CurrentSong::_load(SongModel song, MediaDuration start) {
    const quint64 generation = ++_loadGeneration;
    _loading = true;
    const std::shared_ptr<AudioEngine> engine = _player();
    const LiveGuard guard = liveGuard();
    try {
        co_await engine->load(song.songUrl(),
                              start == MediaDuration::zero() ? std::nullopt
                                                             : std::optional<MediaDuration>(start),
                              mediaItemFor(song));
        if (!guard.isLive())
            co_return;
        _needsReload = false;
    } catch (const LoadInterrupted &) {
        // A newer load replaced this one; it settles `_loading` itself.
        if (!guard.isLive())
            co_return;
    } catch (...) {
        if (guard.isLive() && generation == _loadGeneration)
            _loading = false;
        throw;
    }
    if (generation == _loadGeneration)
        _loading = false;
}

QCoro::Task<> CurrentSong::select(SongModel song) {
    const bool same = state() && state()->id() == song.id();
    if (same && !_needsReload)
        co_return;
    _show(song);
    const LiveGuard guard = liveGuard();
    try {
        co_await _load(song, same ? _resumeAt : MediaDuration::zero());
    } catch (...) {
        if (guard.isLive())
            setState(std::nullopt);
        throw;
    }
}

void CurrentSong::_startPlaying() {
    _wantsPlay = true;
    const std::shared_ptr<AudioEngine> engine = _player();
    engine->play();
    startDetached(_retryPlayIfDropped(engine), "Retrying play");
}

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
        co_await select(song);
        if (!guard.isLive())
            co_return;
        _startPlaying();
        use<RecentlyPlayed>()->add(song);
        co_return;
    }
    if (same) {
        _sendRemote(QStringLiteral("toggle"));
        co_return;
    }
    const QList<SongModel> queue = read<PlayQueue>().songs();
    _show(song);
    _sendRemote(QStringLiteral("play"), playCommandData(song, queue));
    use<RecentlyPlayed>()->add(song);
}

QCoro::Task<> CurrentSong::togglePlay() {
    if (_remoteTarget()) {
        _sendRemote(QStringLiteral("toggle"));
        co_return;
    }
    const std::shared_ptr<AudioEngine> engine = _player();
    const LiveGuard guard = liveGuard();
    const std::optional<SongModel> current = state();
    if (current && (_needsReload || engine->processingState() == ProcessingPhase::idle)) {
        bool loaded = true;
        try {
            co_await _load(*current, _resumeAt);
        } catch (const std::exception &) {
            loaded = false;
        }
        if (!guard.isLive())
            co_return;
        if (!loaded) {
            use<PlaybackErrorNotifier>()->report(QString::fromUtf8(kStoppedMessage));
            co_return;
        }
        _startPlaying();
        co_return;
    }
    if (engine->processingState() == ProcessingPhase::completed) {
        co_await engine->seek(MediaDuration::zero());
        if (!guard.isLive())
            co_return;
    }
    if (engine->playing()) {
        _wantsPlay = false;
        co_await engine->pause();
    } else {
        _startPlaying();
    }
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

QCoro::Task<> CurrentSong::takeOver(std::optional<SongModel> song, MediaDuration position,
                                    bool playing) {
    if (!song)
        co_return;
    _show(song);
    _resumeAt = position;
    _needsReload = true;
    if (playing)
        co_await togglePlay();
}

QCoro::Task<> CurrentSong::_onPlayerError(EngineError error) {
    if (_loading)
        co_return;
    if (!state())
        co_return;
    qDebug().noquote() << QStringLiteral("Playback error: ") + error.text();
    _wantsPlay = false;
    _needsReload = true;
    const std::shared_ptr<AudioEngine> engine = _player();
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

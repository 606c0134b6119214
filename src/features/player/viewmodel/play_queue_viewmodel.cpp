/*
 * Holds the queue, decides which song follows the current one and carries out the moves between
 * songs, on this device or as commands to a remote target. Changes to the queue pass through
 * _replace(), which ends in _updateUpcoming(), so the engine is told of the following song ahead
 * of time. When the engine reports the end of a song, _onPlayerState() restarts it or calls
 * next(). Both next() and the announcement ask _following(), whose remembered draw keeps them in
 * agreement under shuffle.
 */
#include "features/player/viewmodel/play_queue_viewmodel.h"

#include "core/state/detached_task.h"
#include "features/remote/model/remote_protocol.h"

#include "core/state/state_container.h"
#include "features/player/model/media_item.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include <QStringList>

namespace ostrel {

PlayQueueState PlayQueue::build() {
    auto states = std::make_shared<Subscription>(
        _player()->subscribeState([this](const EngineState &state) { _onPlayerState(state); }));
    onDispose([states] { states->reset(); });

    listen<RemotePlayback>([this](const std::optional<RemotePlaybackState> *,
                                  const std::optional<RemotePlaybackState> &next) {
        // Only the modes are taken from the controlled device; the songs stay as they are.
        if (!next || !_remoteTarget())
            return;
        _replace(state().copyWith(std::nullopt, next->shuffle, queueRepeatFromName(next->repeat)));
    });
    listen<CurrentSong>([this](const std::optional<SongModel> *, const std::optional<SongModel> &) {
        _updateUpcoming();
    });
    // While another device plays, nothing here follows the current song.
    listen<RemoteOutput>([this](const std::optional<QString> *, const std::optional<QString> &) {
        _updateUpcoming();
    });
    return PlayQueueState();
}

// The history belongs to the queue being replaced, so previous() must not lead back into it.
void PlayQueue::restore(PlayQueueState state) {
    _history.clear();
    _replace(std::move(state));
}

// The version counts changes that can alter what follows: shuffle, repeat, or the ids and their
// order. Setting the same shuffle value again keeps the draw. The count has to move before
// _updateUpcoming(), which would otherwise announce the old draw.
void PlayQueue::_replace(PlayQueueState next) {
    const PlayQueueState &before = state();
    const auto ids = [](const PlayQueueState &queue) {
        QStringList list;
        for (const SongModel &song : queue.songs())
            list << song.id();
        return list;
    };
    // A draw stands while the queue it was made from does.
    if (before.shuffle() != next.shuffle() || before.repeat() != next.repeat() ||
        ids(before) != ids(next))
        ++_version;
    setState(std::move(next));
    _updateUpcoming();
}

void PlayQueue::_updateUpcoming() {
    const std::optional<SongModel> current = read<CurrentSong>();
    std::optional<UpcomingSource> upcoming;
    if (current && !_remoteTarget()) {
        // Repeat one restarts the song whatever the queue says.
        const std::optional<SongModel> following =
            state().repeat() == QueueRepeat::one ? current : _following(*current);
        if (following)
            upcoming =
                UpcomingSource{current->songUrl(), following->songUrl(), loudnessOf(*following)};
    }
    // An empty value withdraws an earlier announcement: nothing is current, nothing follows, or a
    // remote target plays.
    _player()->setUpcoming(std::move(upcoming));
}

// Draws once per current song and queue version. With a, b, c, d shuffled and a current, a draw of
// c is announced to the engine, and next() then returns c too; a second draw could give b. That
// nothing follows is remembered in the same way.
std::optional<SongModel> PlayQueue::_following(const SongModel &current) {
    if (!_drawn || _drawn->afterId != current.id() || _drawn->version != _version)
        _drawn = Drawn{current.id(), _version, _after(current)};
    return _drawn->song;
}

std::shared_ptr<AudioEngine> PlayQueue::_player() {
    return read<AudioPlayer>();
}

std::optional<QString> PlayQueue::_remoteTarget() {
    return read<RemoteOutput>();
}

void PlayQueue::_sendRemote(const QString &action, const std::optional<OrderedJsonObject> &data) {
    if (const std::optional<QString> target = _remoteTarget())
        use<RemoteConnection>()->sendCommand(*target, action, data);
}

void PlayQueue::remember(const SongModel &song) {
    // While previous() waits for its song, the one being left is not recorded. With the history a,
    // b and c playing, going back to b must leave just a, or the next step back would return to c.
    if (_goingBack)
        return;
    _history.append(song);
    while (_history.size() > kHistoryLimit)
        _history.removeFirst();
}

// An empty list is ignored rather than clearing the queue, and the history is kept, unlike in
// restore().
void PlayQueue::setQueue(const QList<SongModel> &songs) {
    if (songs.isEmpty())
        return;
    _replace(state().copyWith(songs));
}

// A song already queued changes nothing. Otherwise it becomes the whole queue, and the history of
// the old one is dropped.
void PlayQueue::ensureContains(const SongModel &song) {
    for (const SongModel &queued : state().songs())
        if (queued.id() == song.id())
            return;
    _history.clear();
    _replace(state().copyWith(QList<SongModel>{song}));
}

std::optional<SongModel> PlayQueue::_after(const SongModel &current) {
    const QList<SongModel> choices = state().songsAfter(current.id());
    if (choices.isEmpty())
        return std::nullopt;
    if (!state().shuffle())
        return choices.first();
    // Alone in a repeated queue, the song follows itself.
    if (choices.first().id() == current.id())
        return current;
    // Both bounds are inclusive, so three choices draw 0 to 2. The empty list has returned above,
    // which keeps the upper bound from falling below zero.
    std::uniform_int_distribution<qsizetype> draw(0, choices.size() - 1);
    return choices[draw(_random)];
}

// Does nothing locally when no song is current or none follows, so the end of an unrepeated queue
// leaves the last song in place.
QCoro::Task<> PlayQueue::next() {
    if (_remoteTarget()) {
        _sendRemote(QStringLiteral("next"));
        co_return;
    }
    const std::optional<SongModel> current = read<CurrentSong>();
    if (!current)
        co_return;
    const std::optional<SongModel> following = _following(*current);
    if (!following)
        co_return;
    co_await _play(*following, *current);
}

QCoro::Task<> PlayQueue::previous() {
    if (_remoteTarget()) {
        _sendRemote(QStringLiteral("previous"));
        co_return;
    }
    const std::optional<SongModel> current = read<CurrentSong>();
    if (!current)
        co_return;
    const std::shared_ptr<AudioEngine> engine = _player();
    // Past the threshold the song restarts; exactly at it, the step back is still taken.
    if (engine->position() > kRestartThreshold) {
        co_await engine->seek(MediaDuration::zero());
        co_return;
    }
    std::optional<SongModel> earlier;
    // The history comes first and is used up entry by entry. Without it, queue order decides
    // unless shuffle is on: in a, b, c with a current, repeat all gives c, and otherwise nothing
    // is found and a restarts.
    if (!_history.isEmpty()) {
        earlier = _history.takeLast();
    } else if (!state().shuffle()) {
        const QList<SongModel> &songs = state().songs();
        for (qsizetype i = 0; i < songs.size(); ++i) {
            if (songs[i].id() != current->id())
                continue;
            if (i >= 1)
                earlier = songs[i - 1];
            else if (state().repeat() == QueueRepeat::all)
                earlier = songs.last();
            break;
        }
    }
    if (!earlier) {
        co_await engine->seek(MediaDuration::zero());
        co_return;
    }
    const LiveGuard guard = liveGuard();
    // Has to be lowered on both ways out, or remember() would ignore each later song. The guard is
    // asked first because the holder may have gone during the wait.
    _goingBack = true;
    try {
        co_await _play(*earlier, *current);
    } catch (...) {
        if (guard.isLive())
            _goingBack = false;
        throw;
    }
    if (guard.isLive())
        _goingBack = false;
}

// Takes both songs by value, as a reference could dangle across the waits. The same song is sent
// back to its start and toggled only if it is not playing, so a running song is never toggled
// here. Standard exceptions end as a reported error and do not reach the caller.
QCoro::Task<> PlayQueue::_play(SongModel song, SongModel current) {
    const LiveGuard guard = liveGuard();
    try {
        CurrentSong *controller = use<CurrentSong>();
        if (song.id() == current.id()) {
            const std::shared_ptr<AudioEngine> engine = _player();
            co_await engine->seek(MediaDuration::zero());
            if (!guard.isLive())
                co_return;
            if (!engine->playing())
                co_await controller->togglePlay();
        } else {
            co_await controller->playOrToggle(song);
        }
    } catch (const std::exception &) {
        if (guard.isLive())
            use<PlaybackErrorNotifier>()->report(QString::fromUtf8(kNextFailedMessage));
    }
}

void PlayQueue::_onPlayerState(const EngineState &engineState) {
    // The engine may report the completed phase more than once for one ending. Completed,
    // completed, ready, completed acts twice: the flag is lowered only when another phase comes in
    // between.
    if (engineState.processing != ProcessingPhase::completed) {
        _completionHandled = false;
        return;
    }
    if (_completionHandled)
        return;
    _completionHandled = true;
    if (state().repeat() == QueueRepeat::one) {
        const std::shared_ptr<AudioEngine> engine = _player();
        // The seek is requested before play(), so that playback is asked for from the start of the
        // song and not from its end.
        startDetached(engine->seek(MediaDuration::zero()), "Restarting the song");
        engine->play();
        return;
    }
    startDetached(next(), "Moving to the next song");
}

PlayQueueState PlayQueue::setShuffle(bool shuffle) {
    _replace(state().copyWith(std::nullopt, shuffle));
    return state();
}

void PlayQueue::toggleShuffle() {
    // Worked out once, so the remote target and the local state get the same value. Without a
    // target the command is skipped, and with one the device's next report overwrites the local
    // value.
    const bool shuffle = !state().shuffle();
    _sendRemote(QStringLiteral("shuffle"), RemoteCommandData::shuffle(shuffle));
    setShuffle(shuffle);
}

PlayQueueState PlayQueue::setRepeat(QueueRepeat repeat) {
    _replace(state().copyWith(std::nullopt, std::nullopt, repeat));
    return state();
}

void PlayQueue::cycleRepeat() {
    const QueueRepeat repeat = nextQueueRepeat(state().repeat());
    _sendRemote(QStringLiteral("repeat"), RemoteCommandData::repeat(queueRepeatName(repeat)));
    setRepeat(repeat);
}

// A remote target leaves at the top because _play() may seek the local engine. Here, choosing the
// current song toggles it instead of restarting it. Only the last branch turns failures into a
// reported error; in the others an exception reaches the caller.
QCoro::Task<> PlayQueue::playFromQueue(SongModel song) {
    CurrentSong *controller = use<CurrentSong>();
    if (_remoteTarget()) {
        co_await controller->playOrToggle(song);
        co_return;
    }
    const std::optional<SongModel> current = read<CurrentSong>();
    if (!current) {
        co_await controller->playOrToggle(song);
        co_return;
    }
    if (song.id() == current->id()) {
        co_await controller->togglePlay();
        co_return;
    }
    co_await _play(song, *current);
}

} // namespace ostrel

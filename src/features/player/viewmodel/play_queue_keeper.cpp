/*
 * Mirrors the play queue into the store for the signed-in user and brings it back when that user
 * arrives. build() follows the session, subscribes to the queue, the current song and the engine,
 * and starts _restore() for a new user. Each write, whatever set it off, goes through _snapshot(),
 * which gives nothing without a user or during a restore. m_userId therefore has to be set before
 * the listeners can save, and m_restoring cleared before the save that ends a restore.
 */
#include "features/player/viewmodel/play_queue_keeper.h"

#include "core/constants/server_constats.h"
#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/playback_timers.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/songs/repositories/songs_repository.h"

namespace ostrel {

std::optional<QString> PlayQueueKeeper::build() {
    const AsyncState<std::optional<UserModel>> session = watch<CurrentUserNotifier>();
    // While the session is being restored nobody is known yet: nothing to do.
    if (session.isLoading() && !session.hasValue())
        return m_userId;
    const std::optional<UserModel> user =
        session.hasValue() ? *session.value() : std::optional<UserModel>();
    const std::optional<QString> userId =
        user ? std::optional<QString>(user->id()) : std::optional<QString>();

    // True for a log-out as well as for a direct change from one user to another. It has to run
    // while m_userId still names the user who left.
    if (m_userId && m_userId != userId)
        _forget(*m_userId);
    // A session that is rebuilt for the same user is no arrival: going from "a" to "a" leaves the
    // queue in memory alone, while going from nobody to "a", or from "b" to "a", loads the stored
    // one.
    const bool arrived = userId && userId != m_userId;
    m_userId = userId;
    if (!userId)
        return std::nullopt;

    listen<PlayQueue>([this](const PlayQueueState *, const PlayQueueState &) { _save(); });
    listen<CurrentSong>(
        [this](const std::optional<SongModel> *, const std::optional<SongModel> &) { _save(); });
    const std::shared_ptr<AudioEngine> engine = read<AudioPlayer>();
    auto position = std::make_shared<Subscription>(
        engine->subscribePosition([this](const MediaDuration &) { _onPosition(); }));
    // Saves on the step from playing to paused only: the reports playing, playing, paused, paused
    // write once.
    auto states =
        std::make_shared<Subscription>(engine->subscribeState([this](const EngineState &state) {
            // A pause keeps the place it paused at.
            if (m_wasPlaying && !state.playing)
                _save();
            m_wasPlaying = state.playing;
        }));
    onDispose([position, states] {
        position->reset();
        states->reset();
    });

    if (arrived) {
        if (std::optional<StoredQueue> stored =
                read<PlayQueueLocalRepositoryProvider>()->load(*userId, read<ServerUrlProvider>()))
            startDetached(_restore(std::move(*stored)), "Restoring the play queue");
    }
    return userId;
}

std::optional<StoredQueue> PlayQueueKeeper::_snapshot() {
    // During a restore the queue is already back while its song may still be loading. A write at
    // that moment would replace the stored place with one that lacks the current song.
    if (!m_userId || m_restoring)
        return std::nullopt;
    const PlayQueueState queue = read<PlayQueue>();
    const std::optional<SongModel> current = read<CurrentSong>();
    StoredQueue stored;
    stored.songs = queue.songs();
    stored.shuffle = queue.shuffle();
    stored.repeat = queue.repeat();
    if (current) {
        // Matches by id and takes the first hit: with a, b, a queued and the last one playing,
        // index 0 is stored. A current song outside the queue matches nothing, and its position is
        // not stored.
        for (int i = 0; i < stored.songs.size(); ++i) {
            if (stored.songs[i].id() == current->id()) {
                stored.current = i;
                break;
            }
        }
    }
    if (stored.current >= 0) {
        CurrentSong *holder = use<CurrentSong>();
        // A song that waits to be loaded again resumes where it was left.
        const MediaDuration position =
            holder->needsReload() ? holder->resumeAt() : read<AudioPlayer>()->position();
        stored.positionMs = std::chrono::duration_cast<std::chrono::milliseconds>(position).count();
    }
    return stored;
}

void PlayQueueKeeper::_save() {
    std::optional<StoredQueue> stored = _snapshot();
    if (!stored)
        return;
    startDetached(read<PlayQueueLocalRepositoryProvider>()->save(*m_userId, std::move(*stored),
                                                                 read<ServerUrlProvider>()),
                  "Keeping the play queue");
}

// Everything taken from this holder and the others is read before the wait, so nothing here
// touches the holder once the store has been asked to write.
QCoro::Task<> PlayQueueKeeper::saveNow() {
    std::optional<StoredQueue> stored = _snapshot();
    if (!stored)
        co_return;
    const std::shared_ptr<PlayQueueLocalRepository> repository =
        read<PlayQueueLocalRepositoryProvider>();
    const QString baseUrl = read<ServerUrlProvider>();
    co_await repository->save(*m_userId, std::move(*stored), baseUrl);
}

void PlayQueueKeeper::_onPosition() {
    // One delayed write at a time: the position reports that come in while it waits are dropped,
    // since the write takes its own snapshot at the end.
    if (m_writePending || !read<AudioPlayer>()->playing())
        return;
    m_writePending = true;
    startDetached(_saveLater(), "Keeping the play queue's position");
}

QCoro::Task<> PlayQueueKeeper::_saveLater() {
    const LiveGuard guard = liveGuard();
    const std::shared_ptr<PlaybackTimers> timers = read<PlaybackTimersProvider>();
    co_await timers->delay(kPlayingWriteInterval);
    // The holder may be gone after the delay; its members can be used only once the guard says it
    // is live.
    if (!guard.isLive())
        co_return;
    // Cleared so that the next position report can start a new wait. With a report every second
    // from 0 s, the writes come at about 5 s, 10 s or a little later.
    m_writePending = false;
    _save();
}

QCoro::Task<> PlayQueueKeeper::_restore(StoredQueue stored) {
    const LiveGuard guard = liveGuard();
    m_restoring = true;
    PlayQueue *queue = use<PlayQueue>();
    queue->restore(PlayQueueState(stored.songs, stored.shuffle, stored.repeat));
    if (stored.current >= 0) {
        const SongModel song = stored.songs.at(stored.current);
        // Carries the error out of the handler, because C++ does not allow co_await inside a catch
        // block and the question to the server below needs one.
        QString failure;
        try {
            co_await use<CurrentSong>()->restore(song,
                                                 std::chrono::milliseconds(stored.positionMs));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!guard.isLive())
            co_return;
        if (!failure.isNull()) {
            const bool gone = co_await _isGone(song);
            if (!guard.isLive())
                co_return;
            // Works on the queue as it is now, not on `stored`, because it may have changed during
            // the waits. Every entry with the song's id goes, duplicates included. If the song is
            // not gone, it is held only while no other song has become current.
            if (gone) {
                // The server no longer has it: it leaves the queue.
                QList<SongModel> rest = use<PlayQueue>()->state().songs();
                rest.removeIf([&](const SongModel &s) { return s.id() == song.id(); });
                use<PlayQueue>()->restore(use<PlayQueue>()->state().copyWith(rest));
            } else if (!read<CurrentSong>()) {
                // The server cannot be reached now: the song stays, current at its place,
                // and Play loads it then.
                use<CurrentSong>()->hold(song, std::chrono::milliseconds(stored.positionMs));
            }
            use<PlaybackErrorNotifier>()->report(QStringLiteral("Could not play this song: ") +
                                                 failure);
        }
    }
    // Has to come before the save, which would otherwise find the restore still running and write
    // nothing.
    m_restoring = false;
    _save();
}

QCoro::Task<bool> PlayQueueKeeper::_isGone(SongModel song) {
    const std::shared_ptr<SongsRepository> repository = read<SongsRepositoryProvider>();
    const QString url = song.songUrl();
    const Result<bool> present = co_await repository->hasAudio(url);
    // True only for a clear "no" from the server: a failed request gives false, and so does a song
    // that is present. A lost connection thus never removes a song from the queue.
    co_return present.isSuccess() && !present.value();
}

void PlayQueueKeeper::_forget(const QString &userId) {
    startDetached(read<PlayQueueLocalRepositoryProvider>()->forget(userId),
                  "Forgetting the play queue");
    // The next user starts with nothing playing and an empty queue.
    startDetached(use<CurrentSong>()->stop(), "Stopping the signed-out user's song");
    use<PlayQueue>()->restore(PlayQueueState());
}

} // namespace ostrel

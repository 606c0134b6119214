/*
 * Loads one playlist page by page and carries out its edits in turn. build reads the record, then
 * its pages, and starts over when the playlist changes in between. The edits share one path:
 * rename, removeEntry and moveEntry prepare the changed state and a request, and _edit shows the
 * state, waits for its turn and sends. The turn is kept by `m_editing` and `m_turn`, while
 * `m_refusals` tells waiting edits that the state they were built on has been taken back.
 */
#include "features/playlists/viewmodel/playlist_songs_viewmodel.h"

#include "core/state/state_container.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/playlists/viewmodel/playlists_viewmodel.h"

namespace ostrel {

QList<SongModel> PlaylistSongsState::songs() const {
    QList<SongModel> songs;
    songs.reserve(entries.size());
    for (const PlaylistEntry &entry : entries)
        songs.append(entry.song);
    return songs;
}

qsizetype PlaylistSongsState::indexOf(const QString &entryId) const {
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.at(i).entryId == entryId)
            return i;
    return -1;
}

// With pages of 50 songs, the list shows at 50, 100, 200 and 400 songs. The rule also covers a
// second attempt: if 200 songs already show, the new read stays hidden until it holds 400, so the
// list does not shrink while reading again.
bool PlaylistSongs::showsPart(const PlaylistSongsState &loaded) const {
    const std::optional<PlaylistSongsState> &shown = state().value();
    if (!shown)
        return true;
    return !shown->complete && loaded.entries.size() >= 2 * shown->entries.size();
}

QCoro::Task<PlaylistSongsState> PlaylistSongs::build() {
    watch<CurrentUserNotifier>();
    const std::shared_ptr<PlaylistsRepository> repository = watch<PlaylistsRepositoryProvider>();
    const std::optional<QString> token = read<AuthLocalRepositoryProvider>()->getToken();
    if (!token)
        throw HolderError(notLoggedInText());
    const QString id = m_playlistId;
    const LiveGuard guard = liveGuard();
    for (int attempt = 1;; ++attempt) {
        // The record first, so that the first page shows with its name.
        const PlaylistResult<PlaylistModel> record = co_await repository->getPlaylist(id, *token);
        if (record.isFailure())
            throw HolderError(record.failure().message());
        PlaylistSongsState loaded;
        loaded.playlist = record.value();
        loaded.complete = false;
        std::optional<QString> cursor;
        qint64 pagesVersion = 0;
        bool changedWhileReading = false;
        do {
            const PlaylistResult<PlaylistSongsPage> page =
                co_await repository->getPlaylistSongs(id, cursor, *token);
            // The first two attempts answer a conflict by starting over with a fresh record, an
            // empty list and no cursor, since pages of two versions must not be joined. The last
            // attempt skips this branch.
            if (page.isConflict() && attempt < kReadAttempts) {
                changedWhileReading = true;
                break;
            }
            if (page.isFailure())
                throw HolderError(page.failure().message());
            loaded.entries += page.value().items;
            pagesVersion = page.value().version;
            // The page's songs are added before this test, so stopping here loses none. A playlist
            // of one page ends here, its next cursor being as empty as the starting one; the test
            // also stops a server that repeats a cursor or sends an empty page.
            if (page.value().nextCursor == cursor || page.value().items.isEmpty())
                break;
            cursor = page.value().nextCursor;
            // More to come: what is in shows now, unless the whole playlist already does;
            // again each time it has doubled, so that a long one is not copied for each page.
            if (cursor && guard.isCurrentBuild() && showsPart(loaded))
                setAsyncState(AsyncState<PlaylistSongsState>::loadingAfter(
                    AsyncState<PlaylistSongsState>::data(loaded)));
        } while (cursor);
        if (changedWhileReading)
            continue;
        // The record must describe the songs read, or an edit would carry a version the
        // shown songs do not have.
        if (loaded.playlist.version() != pagesVersion && attempt < kReadAttempts)
            continue;
        loaded.complete = true;
        co_return loaded;
    }
}

QCoro::Task<std::optional<QString>> PlaylistSongs::rename(QString name) {
    const std::optional<PlaylistSongsState> &current = state().value();
    if (!current || !current->complete)
        co_return std::nullopt;
    // A copy, because `current` refers into the state that _edit is about to replace.
    PlaylistSongsState shown = *current;
    shown.playlist = shown.playlist.withName(name.trimmed());
    const QString id = m_playlistId;
    // The request is only described here and goes out when _edit calls it. Everything it needs is
    // captured by value, except the version, which is not known until the edits ahead are
    // answered.
    Send send = [id, name](std::shared_ptr<PlaylistsRepository> repository, qint64 version,
                           QString token) {
        return repository->renamePlaylist(id, name, version, token);
    };
    const std::optional<QString> failure = co_await _edit(std::move(shown), std::move(send));
    co_return failure;
}

QCoro::Task<std::optional<QString>> PlaylistSongs::removeEntry(QString entryId) {
    const std::optional<PlaylistSongsState> &current = state().value();
    if (!current || !current->complete)
        co_return std::nullopt;
    const qsizetype index = current->indexOf(entryId);
    // The row may already be gone, for example after a second tap on remove; nothing is sent then.
    if (index < 0)
        co_return std::nullopt;
    PlaylistSongsState shown = *current;
    shown.entries.removeAt(index);
    // The record carries its own song count, so it is changed along with the entries to keep the
    // two in step until the server's record arrives.
    shown.playlist = shown.playlist.withSongCount(int(shown.entries.size()));
    const QString id = m_playlistId;
    Send send = [id, entryId](std::shared_ptr<PlaylistsRepository> repository, qint64 version,
                              QString token) {
        return repository->removeEntry(id, entryId, version, token);
    };
    const std::optional<QString> failure = co_await _edit(std::move(shown), std::move(send));
    co_return failure;
}

QCoro::Task<std::optional<QString>> PlaylistSongs::moveEntry(QString entryId, int position) {
    const std::optional<PlaylistSongsState> &current = state().value();
    if (!current || !current->complete)
        co_return std::nullopt;
    const qsizetype from = current->indexOf(entryId);
    if (from < 0 || position < 0 || position >= current->entries.size() || position == from)
        co_return std::nullopt;
    PlaylistSongsState shown = *current;
    // `position` is the index after the move: taking A from 0 to 2 in A, B, C, D gives B, C, A, D.
    // The same index goes to the server.
    shown.entries.move(from, position);
    const QString id = m_playlistId;
    Send send = [id, entryId, position](std::shared_ptr<PlaylistsRepository> repository,
                                        qint64 version, QString token) {
        return repository->moveEntry(id, entryId, position, version, token);
    };
    const std::optional<QString> failure = co_await _edit(std::move(shown), std::move(send));
    co_return failure;
}

void PlaylistSongs::_nextTurn() {
    // Cleared before the wake-up, or the woken edits would find the turn still taken and wait
    // again.
    m_editing = false;
    m_turn.wakeAll(this);
}

QCoro::Task<std::optional<QString>> PlaylistSongs::_edit(PlaylistSongsState shown, Send send) {
    const std::optional<QString> token = read<AuthLocalRepositoryProvider>()->getToken();
    if (!token)
        co_return notLoggedInText();
    // The callers have checked that the state holds a value, and nothing suspends between that
    // check and this line. The copy must precede the next line, which replaces the state it would
    // be restored from.
    const PlaylistSongsState before = *state().value();
    setAsyncState(AsyncState<PlaylistSongsState>::data(shown));

    const LiveGuard guard = liveGuard();
    const int refusalsSeen = m_refusals;
    // A loop, since wakeAll wakes every waiting edit: the first to go on sets `m_editing` again
    // and the others return to waiting. After each wait the guard is asked before any member is
    // read.
    while (m_editing) {
        co_await m_turn.wait();
        if (!guard.isLive())
            co_return std::nullopt;
    }
    // An edit before this one was refused, and what this one was shown on is gone.
    if (m_refusals != refusalsSeen || !guard.isCurrentBuild() || !state().value())
        co_return std::nullopt;
    m_editing = true;
    // Read after the wait, not when the edit was asked for. If a removal sent with version 7
    // brings back version 8, the rename waiting behind it goes out with 8 and is not refused for
    // its own predecessor.
    const qint64 version = state().value()->playlist.version();
    std::shared_ptr<PlaylistsRepository> repository = read<PlaylistsRepositoryProvider>();
    QString sentToken = *token;
    const PlaylistResult<PlaylistModel> result =
        co_await send(std::move(repository), version, std::move(sentToken));
    if (!guard.isLive())
        co_return result.isFailure() ? std::optional<QString>(result.failure().message())
                                     : std::nullopt;
    if (result.isSuccess()) {
        if (guard.isCurrentBuild() && state().value()) {
            // The server's record, with the songs as shown (later edits may already show).
            PlaylistSongsState next = *state().value();
            next.playlist = result.value();
            setAsyncState(AsyncState<PlaylistSongsState>::data(std::move(next)));
        }
        // The next edit goes out with this version.
        _nextTurn();
        // The list's row shows the count, cover and name of the new record.
        container()->invalidate<Playlists>();
        co_return std::nullopt;
    }
    // Counted before the turn is passed on, so that the edits being woken see it. With A sent and
    // B and C waiting, a refusal of A raises the count from 0 to 1; B and C noted 0 and end
    // without sending. Restoring `before` of A also takes their changes off the screen.
    ++m_refusals;
    _nextTurn();
    // After a rebuild the state is newer than `before`, so it is left alone.
    if (guard.isCurrentBuild())
        setAsyncState(AsyncState<PlaylistSongsState>::data(before));
    if (result.isConflict() || result.status() == 404) {
        // Changed or removed on another device: show what the server holds now.
        container()->invalidate<PlaylistSongs>(m_playlistId);
        container()->invalidate<Playlists>();
    }
    co_return result.failure().message();
}

} // namespace ostrel

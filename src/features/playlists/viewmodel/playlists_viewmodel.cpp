/*
 * Holds the account's list of playlists and keeps it in step with the server. build gathers the
 * pages; create and addSongs change the list after the server has agreed, while remove hides the
 * row first and restores it on refusal. Each action takes a guard before its request and asks it
 * afterwards, because the list may have been rebuilt or dropped in the meantime. Changes that
 * affect a playlist's songs also invalidate its `PlaylistSongs`.
 */
#include "features/playlists/viewmodel/playlists_viewmodel.h"

#include "core/state/state_container.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/playlists/viewmodel/playlist_songs_viewmodel.h"

namespace ostrel {

QCoro::Task<QList<PlaylistModel>> Playlists::build() {
    // The list belongs to the user who is signed in.
    watch<CurrentUserNotifier>();
    const std::shared_ptr<PlaylistsRepository> repository = watch<PlaylistsRepositoryProvider>();
    const std::optional<QString> token = read<AuthLocalRepositoryProvider>()->getToken();
    if (!token)
        throw HolderError(notLoggedInText());
    QList<PlaylistModel> items;
    std::optional<QString> cursor;
    do {
        const PlaylistResult<PlaylistPage> page = co_await repository->getPlaylists(cursor, *token);
        if (page.isFailure())
            throw HolderError(page.failure().message());
        items += page.value().items;
        // A server that hands out the same cursor again would keep this loop going.
        if (page.value().nextCursor == cursor || page.value().items.isEmpty())
            break;
        cursor = page.value().nextCursor;
    } while (cursor);
    co_return items;
}

void Playlists::_setItems(QList<PlaylistModel> items) {
    setAsyncState(AsyncState<QList<PlaylistModel>>::data(std::move(items)));
}

// Works on a copy and publishes it only if something differs, so an unknown id or an identical
// record causes no notification. A list that has not loaded is left to its own load.
void Playlists::replace(const PlaylistModel &playlist) {
    const std::optional<QList<PlaylistModel>> &items = state().value();
    if (!items)
        return;
    QList<PlaylistModel> next = *items;
    for (PlaylistModel &item : next)
        if (item.id() == playlist.id())
            item = playlist;
    if (next != *items)
        _setItems(std::move(next));
}

QCoro::Task<Result<PlaylistModel>> Playlists::create(QString name) {
    const std::optional<QString> token = read<AuthLocalRepositoryProvider>()->getToken();
    if (!token)
        co_return AppFailure(notLoggedInText());
    const LiveGuard guard = liveGuard();
    const std::shared_ptr<PlaylistsRepository> repository = read<PlaylistsRepositoryProvider>();
    PlaylistResult<PlaylistModel> created = co_await repository->createPlaylist(name, *token);
    if (created.isFailure())
        co_return created.failure();
    // If the list was rebuilt during the request, the new load may already contain the playlist,
    // and prepending would show it twice. The caller gets the created playlist either way.
    if (guard.isCurrentBuild() && state().value()) {
        QList<PlaylistModel> next = *state().value();
        next.prepend(created.value());
        _setItems(std::move(next));
    }
    co_return created.value();
}

QCoro::Task<std::optional<QString>> Playlists::remove(PlaylistModel playlist) {
    const QString id = playlist.id();
    // A second call for the same playlist ends here while the first is waiting for its answer,
    // without sending another request. The id is entered before the wait for that reason, but
    // after the token check, whose early return would otherwise leave it in the set.
    if (m_removing.contains(id))
        co_return std::nullopt;
    const std::optional<QString> token = read<AuthLocalRepositoryProvider>()->getToken();
    if (!token)
        co_return notLoggedInText();
    m_removing.insert(id);

    // Shown gone at once; the place is kept to put it back.
    qsizetype place = -1;
    if (state().value()) {
        QList<PlaylistModel> next = *state().value();
        for (qsizetype i = 0; i < next.size(); ++i)
            if (next.at(i).id() == id)
                place = i;
        if (place >= 0) {
            next.removeAt(place);
            _setItems(std::move(next));
        }
    }

    const LiveGuard guard = liveGuard();
    const std::shared_ptr<PlaylistsRepository> repository = read<PlaylistsRepositoryProvider>();
    const PlaylistResult<Unit> result =
        co_await repository->deletePlaylist(id, playlist.version(), *token);
    // Once the holder is gone, only the local result is read: its members, `m_removing` included,
    // are no longer touched.
    if (!guard.isLive())
        co_return result.isFailure() ? std::optional<QString>(result.failure().message())
                                     : std::nullopt;
    // Cleared for success and refusal alike, so that a refused removal can be tried again.
    m_removing.remove(id);
    if (result.isSuccess()) {
        container()->invalidate<PlaylistSongs>(id);
        co_return std::nullopt;
    }
    if (result.isConflict()) {
        // Changed elsewhere: what the server holds now is the list to show.
        container()->invalidate<Playlists>();
    } else if (guard.isCurrentBuild() && place >= 0 && state().value()) {
        QList<PlaylistModel> next = *state().value();
        // The list may have become shorter during the request, and an insert beyond its end is not
        // allowed. With place 4 and only 2 playlists left, the row returns at index 2, the end.
        next.insert(qMin(place, next.size()), playlist);
        _setItems(std::move(next));
    }
    co_return result.failure().message();
}

QCoro::Task<std::optional<QString>> Playlists::addSongs(QString playlistId, QStringList songIds) {
    const std::optional<QString> token = read<AuthLocalRepositoryProvider>()->getToken();
    if (!token)
        co_return notLoggedInText();
    const LiveGuard guard = liveGuard();
    const std::shared_ptr<PlaylistsRepository> repository = read<PlaylistsRepositoryProvider>();
    const PlaylistResult<PlaylistAddition> added =
        co_await repository->addSongs(playlistId, songIds, std::nullopt, std::nullopt, *token);
    if (!guard.isLive())
        co_return added.isFailure() ? std::optional<QString>(added.failure().message())
                                    : std::nullopt;
    if (added.isFailure()) {
        // The playlist no longer exists on the server, so the list is loaded again to drop its
        // row.
        if (added.status() == 404)
            container()->invalidate<Playlists>();
        co_return added.failure().message();
    }
    // The answer carries the new record, which updates the row without reloading the list. The
    // songs are not taken from it, so they are invalidated.
    replace(added.value().playlist);
    container()->invalidate<PlaylistSongs>(playlistId);
    co_return std::nullopt;
}

} // namespace ostrel

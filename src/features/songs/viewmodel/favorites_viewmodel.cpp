/*
 * Keeps favourite overrides by song id on top of the values in the song records. A toggle writes
 * the flipped value first and sends it to the repository; after that it either puts the old value
 * back or invalidates the favourites list for the current search. The in-flight set spans the
 * whole round trip, so a second toggle of the same song returns at once.
 */
#include "features/songs/viewmodel/favorites_viewmodel.h"

#include "core/state/state_container.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/repositories/songs_repository.h"
#include "features/songs/viewmodel/search_query_viewmodel.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"

namespace ostrel {

QHash<QString, bool> Favorites::build() {
    // Overrides belong to the user who made them.
    watch<CurrentUserNotifier>();
    return {};
}

void Favorites::_set(const QString &songId, bool value) {
    QHash<QString, bool> next = state();
    next.insert(songId, value);
    setState(std::move(next));
}

QCoro::Task<std::optional<QString>> Favorites::toggle(SongModel song) {
    const QString id = song.id();
    if (m_inFlight.contains(id))
        co_return std::nullopt;
    m_inFlight.insert(id);

    const bool value = !isFavorite(song);
    _set(id, value);

    std::optional<QString> failure;
    const LiveGuard guard = liveGuard();
    const std::optional<QString> token = read<AuthLocalRepositoryProvider>()->getToken();
    if (!token) {
        failure = notLoggedInText();
    } else {
        const std::shared_ptr<SongsRepository> repository = read<SongsRepositoryProvider>();
        const Result<Unit> result = co_await repository->setFavorite(value, id, *token);
        if (result.isFailure())
            failure = result.failure().message();
    }
    // The holder may be gone after the wait, so no member is touched before this check.
    if (!guard.isLive())
        co_return failure;
    m_inFlight.remove(id);

    // The undo writes the old value and keeps the entry: a record with false goes to true, then
    // back to an override of false.
    if (failure) {
        // After a change of user the map is someone else's; leave it alone.
        if (guard.isCurrentBuild())
            _set(id, !value);
        co_return failure;
    }
    const QString searchText = read<SearchQuery>(SongScope::favorites);
    container()->invalidate<SongList>(SongList::Key{searchText, SongScope::favorites});
    co_return std::nullopt;
}

} // namespace ostrel

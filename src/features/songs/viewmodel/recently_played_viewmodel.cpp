/*
 * Holds the signed-in user's short play history in memory and passes each new version to local
 * storage. Building watches the current user, so a change of user reloads the list; adding only
 * reads the user.
 */
#include "features/songs/viewmodel/recently_played_viewmodel.h"

#include "core/constants/server_constats.h"
#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/repositories/songs_local_repository.h"

namespace ostrel {

namespace {

// The async state may hold no value, and the value may be an empty user. The pointer aims into the
// state passed in and must not outlive it.
const UserModel *signedIn(const AsyncState<std::optional<UserModel>> &state) {
    return state.value() && *state.value() ? &**state.value() : nullptr;
}

} // namespace

QList<SongModel> RecentlyPlayed::build() {
    const UserModel *user = signedIn(watch<CurrentUserNotifier>());
    if (!user)
        return {};
    return read<SongsLocalRepositoryProvider>()->getRecentlyPlayed(user->id(),
                                                                   read<ServerUrlProvider>());
}

void RecentlyPlayed::add(const SongModel &song) {
    const UserModel *user = signedIn(read<CurrentUserNotifier>());
    if (!user)
        return;
    const QString userId = user->id();
    QList<SongModel> next{song};
    for (const SongModel &earlier : state()) {
        // The new song counts too: A to F plus G gives G, A, B, C, D, E.
        if (next.size() == kLimit)
            break;
        if (earlier.id() != song.id())
            next.append(earlier);
    }
    setState(next);
    // Saved in the background; a failed write leaves the list in memory as it is.
    startDetached(read<SongsLocalRepositoryProvider>()->saveRecentlyPlayed(
                      userId, next, read<ServerUrlProvider>()),
                  "Saving the recently played list");
}

} // namespace ostrel

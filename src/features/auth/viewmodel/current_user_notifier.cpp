#include "features/auth/viewmodel/current_user_notifier.h"

#include "core/state/state_container.h"

#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/repositories/auth_remote_repository.h"

namespace ostrel {

QCoro::Task<std::optional<UserModel>> CurrentUserNotifier::build() {
    const std::optional<QString> token = read<AuthLocalRepositoryProvider>()->getToken();
    if (!token)
        co_return std::nullopt;
    // The repository is shared: it stays usable even if its holder goes while we wait.
    const std::shared_ptr<AuthRemoteRepository> remote = read<AuthRemoteRepositoryProvider>();
    const Result<UserModel> result = co_await remote->getCurrentUserData(*token);
    if (result.isFailure())
        co_return std::nullopt;
    co_return result.value();
}

void CurrentUserNotifier::setUser(UserModel user) {
    setAsyncState(AsyncState<std::optional<UserModel>>::data(std::move(user)));
}

QCoro::Task<> CurrentUserNotifier::logout() {
    const LiveGuard guard = liveGuard();
    const std::shared_ptr<AuthLocalRepository> local = read<AuthLocalRepositoryProvider>();
    co_await local->removeToken();
    if (!guard.isLive())
        co_return;
    setAsyncState(AsyncState<std::optional<UserModel>>::data(std::nullopt));
}

} // namespace ostrel

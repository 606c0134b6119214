#include "features/auth/viewmodel/current_user_notifier.h"

#include "core/state/state_container.h"
#include "core/widgets/snackbar_presenter.h"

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

QCoro::Task<bool> CurrentUserNotifier::logout() {
    const LiveGuard guard = liveGuard();
    const std::shared_ptr<AuthLocalRepository> local = read<AuthLocalRepositoryProvider>();
    const std::shared_ptr<SnackbarPresenter> snackbar = read<SnackbarProvider>();
    const std::shared_ptr<AuthRemoteRepository> remote = read<AuthRemoteRepositoryProvider>();
    const State before = state();
    const QString token =
        before.value() && before.value()->has_value() ? (*before.value())->token() : QString();
    const bool removed = co_await local->removeToken();
    if (!removed) {
        // Signing out now would bring the user back at the next start, signed in.
        qWarning("Log-out failed: the preferences file could not be written");
        snackbar->show(QString::fromLatin1(kLogoutFailedMessage));
        co_return false;
    }
    if (!guard.isLive())
        co_return true;
    // The session ends here whatever the server says; the revocation only keeps a copied
    // token from working on. This holder lives until shutdown, which aborts the request.
    remote->revoke(token, this);
    setAsyncState(AsyncState<std::optional<UserModel>>::data(std::nullopt));
    co_return true;
}

} // namespace ostrel

#pragma once

#include "core/state/state_holder.h"
#include "features/auth/model/user_model.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// Who is signed in: data with a user, data with nobody, or loading while the session
// is restored from the stored token at the first use (once per run).
class CurrentUserNotifier : public AsyncNotifier<std::optional<UserModel>> {
public:
    static constexpr auto kName = "currentUserProvider";
    static constexpr bool kKeepAlive = true;

    // The user is signed in from now on.
    void setUser(UserModel user);

    // Deletes the stored token, waits for the store, then signs the user out and asks
    // the server to revoke the token without waiting for its answer. When the deletion
    // cannot be written the user is told, the session stays as it was and the result is
    // false, so that log-out can be tried again.
    QCoro::Task<bool> logout();

    static constexpr auto kLogoutFailedMessage =
        "Could not log out: the session could not be removed from this computer. Try again.";

protected:
    // Restores the session: nobody without a stored token; otherwise the server's user
    // for that token, or nobody when the server refuses or cannot be reached. A failed
    // restore is silent and leaves the token stored for the next start.
    QCoro::Task<std::optional<UserModel>> build() override;
};

} // namespace ostrel

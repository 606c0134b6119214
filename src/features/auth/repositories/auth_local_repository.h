#pragma once

#include "core/preferences/preference_store.h"
#include "core/security/data_protection.h"
#include "core/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// What an operation that needs a session answers without one.
inline QString notLoggedInText() {
    return QStringLiteral("You are not logged in.");
}

// Where the session's token is kept between runs: the preference key "x-auth-token",
// holding the token protected for the operating system's user, never the token itself.
class AuthLocalRepository {
public:
    static constexpr auto kTokenKey = "x-auth-token";

    explicit AuthLocalRepository(std::shared_ptr<PreferenceStore> store,
                                 std::shared_ptr<DataProtector> protector = userDataProtector());

    // The stored token, or nullopt when none is stored or the stored value cannot be
    // unprotected. Synchronous: reads the store's in-memory copy.
    std::optional<QString> getToken() const;

    // Stores the token as given (an empty text too); getToken sees it at once, and the
    // task completes when the store has taken it, with false when the file could not be
    // written (the token then lives in memory for this run only). When protection is
    // unavailable the token is not written at all: the old value is removed and the
    // token lives in memory for this run only.
    QCoro::Task<bool> setToken(QString token);

    // Deletes the key; completes when the store has done so. False when the deletion
    // could not be written: the token is then still on disk, so it stays readable here
    // too and a later call can try again.
    QCoro::Task<bool> removeToken();

private:
    std::shared_ptr<PreferenceStore> m_store;
    std::shared_ptr<DataProtector> m_protector;
    std::optional<QString> m_unsavedToken;
};

// Start-up hands in the repository built on the opened preference store.
class AuthLocalRepositoryProvider : public StateHolder<std::shared_ptr<AuthLocalRepository>> {
public:
    static constexpr auto kName = "authLocalRepositoryProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override {
        throw HolderError(QStringLiteral("authLocalRepositoryProvider must be overridden"));
    }
};

} // namespace ostrel

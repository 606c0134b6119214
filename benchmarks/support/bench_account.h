#pragma once

// The account a benchmark works under, on a local server.

#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "support/test_container.h"

#include <QString>

namespace ostrel::bench {

// Signs up a new account on the server at `baseUrl`, logs it in and gives its token; empty
// when the server refused either step.
inline QString signedUpToken(const QString &baseUrl,
                             const QString &email = QStringLiteral("bench@example.com")) {
    const QString password = QStringLiteral("correct horse");
    AuthRemoteRepository accounts(baseUrl);
    const auto user = blockingWait(accounts.signUp(email, QStringLiteral("Bench"), password));
    const auto login = blockingWait(accounts.login(email, password));
    if (user.isFailure() || login.isFailure())
        return {};
    return login.value().token();
}

// Stores `token` in the profile folder, as a sign-in would, so that a start there is signed in.
inline void storeToken(const QString &baseUrl, const QString &profile, const QString &token) {
    testing::TestApp seed(baseUrl, {}, profile);
    blockingWait(seed.container->read<AuthLocalRepositoryProvider>()->setToken(token));
}

} // namespace ostrel::bench

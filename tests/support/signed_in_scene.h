#pragma once

#include "support/test_container.h"

#include "app/app_router.h"
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"

#include <QTest>

namespace ostrel::testing {

// Signs the window's session in as a stored log-in would (a token, then the user "Ada"),
// once the sign-up screen is up, and waits for Home. Its checks are QtTest's: a caller
// returns when QTest::currentTestFailed().
inline void signInOnScene(TestApp &app) {
    AppRouter *router = app.container->read<AppRouterProvider>().get();
    QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/signup"), 20000);
    blockingWait(app.container->read<AuthLocalRepositoryProvider>()->setToken("t1"));
    app.container->holder<CurrentUserNotifier>()->setUser(
        UserModel(QStringLiteral("u1"), QStringLiteral("Ada"), QStringLiteral("a@b.c"),
                  QStringLiteral("t1")));
    QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/home"), 20000);
}

} // namespace ostrel::testing

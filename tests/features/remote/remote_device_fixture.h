#pragma once

#include "remote_test_support.h"
#include "support/test_container.h"

#include "core/state/blocking_wait.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"

#include <QJsonObject>

namespace ostrel::testing {

// One installation of the program: its own profile, container and (optionally) timers
// that the test fires itself. It keeps the device channel alive, as the shell does.
struct DeviceUnderTest {
    explicit DeviceUnderTest(const QString &baseUrl, bool manualTime = true,
                             std::vector<Override> overrides = {}) {
        if (manualTime) {
            timers = std::make_shared<ManualTimers>();
            overrides.push_back(
                Override::withState<RemoteTimersProvider>(std::shared_ptr<RemoteTimers>(timers)));
        }
        app = std::make_unique<TestApp>(baseUrl, std::move(overrides));
        // The session settles first (no stored token: nobody), so that it cannot
        // overwrite the user a test sets.
        blockingWait(container().holder<CurrentUserNotifier>()->future());
        keep = container().observe<RemoteConnection>();
    }

    StateContainer &container() { return *app->container; }
    RemoteConnection *connection() { return container().holder<RemoteConnection>(); }
    const RemoteConnectionState &state() { return container().read<RemoteConnection>(); }

    void signIn(const UserModel &user) {
        container().holder<CurrentUserNotifier>()->setUser(user);
        settle(container());
    }
    void signIn(const QString &token) {
        signIn(UserModel(QStringLiteral("u-") + token, QStringLiteral("Ada"),
                         QStringLiteral("ada@example.com"), token));
    }
    void logOut() {
        blockingWait(container().holder<CurrentUserNotifier>()->logout());
        settle(container());
    }

    QStringList otherIds() {
        QStringList ids;
        for (const RemoteDevice &device : state().others())
            ids.append(device.id);
        return ids;
    }

    std::shared_ptr<ManualTimers> timers;
    std::unique_ptr<TestApp> app;
    Subscription keep;
};

} // namespace ostrel::testing

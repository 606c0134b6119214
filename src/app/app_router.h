#pragma once

#include "core/router/router.h"
#include "core/state/async_state.h"
#include "core/state/state_holder.h"
#include "features/auth/model/user_model.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// What the redirect needs to know of the session.
enum class SessionStatus { Loading, SignedOut, SignedIn };

// Loading while the session holder loads; signed in when it holds a user; signed out
// otherwise (an error counts as signed out).
SessionStatus sessionStatusOf(const AsyncState<std::optional<UserModel>> &session);

// The global redirect for a location's path: where to go instead, or nullopt to stay.
std::optional<QString> globalRedirect(SessionStatus session, const QString &path);
// The "/player" route's own redirect: it needs a song as the navigation's extra value.
std::optional<QString> playerRedirect(bool extraIsSong);
// Whether a navigation's extra value is a song record.
bool isSongExtra(const QVariant &extra);
// The location a navigation ends on, after every redirect that applies.
QString resolveLocation(SessionStatus session, const QString &location, bool extraIsSong);

// The program's routes. Adding a screen means one line here.
const RouteTable &appRoutes();

// A router over the program's routes and redirects. `isSong` tells whether an extra
// value is a song record (tests hand in their own).
std::unique_ptr<AppRouter>
makeAppRouter(std::function<SessionStatus()> session,
              const QString &initialLocation = QStringLiteral("/splash"),
              std::function<bool(const QVariant &)> isSong = isSongExtra);

// Holds the router for the whole run. Creating it starts the session restore.
class AppRouterProvider : public StateHolder<std::shared_ptr<AppRouter>> {
public:
    static constexpr auto kName = "appRouterProvider";
    static constexpr bool kKeepAlive = true;

    // How many session changes the router has been refreshed for.
    int refreshCount() const { return m_counter ? m_counter->value() : 0; }

protected:
    State build() override { return appRouter(); }

private:
    std::shared_ptr<AppRouter> appRouter();

    std::shared_ptr<RouterRefreshCounter> m_counter;
};

} // namespace ostrel

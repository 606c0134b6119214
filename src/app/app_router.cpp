/*
 * Decides where a navigation ends from the session's status, the path and the extra value, and
 * builds the router that asks for this decision. The redirect rules keep no state and are combined
 * in one loop, which the router reaches through a closure that reads the session at the time of
 * the call. The provider listens to the session and counts its changes, and the counter's signal
 * is connected to the router's refresh.
 */
#include "app/app_router.h"

#include "core/state/state_container.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/playlists/model/playlist_model.h"
#include "features/songs/model/song_model.h"

namespace ostrel {

namespace {

// A redirect that sends a location back and forth stops here, where it is.
constexpr int kRedirectLimit = 5;

} // namespace

SessionStatus sessionStatusOf(const AsyncState<std::optional<UserModel>> &session) {
    // Loading is tested first, so it wins even if the state also carries a value or an error.
    if (session.isLoading())
        return SessionStatus::Loading;
    // The outer test asks whether there is a value at all, the inner one whether it holds a user.
    // A session that loaded and found nobody is therefore signed out, not loading.
    if (!session.hasError() && session.value() && session.value()->has_value())
        return SessionStatus::SignedIn;
    return SessionStatus::SignedOut;
}

std::optional<QString> globalRedirect(SessionStatus session, const QString &path) {
    const QString splash = QStringLiteral("/splash");
    // The requested path is not remembered here: once the session is known, the splash leads to
    // /home or /signup.
    if (session == SessionStatus::Loading)
        return path == splash ? std::nullopt : std::optional<QString>(splash);
    const bool accountLocation =
        path == QLatin1String("/login") || path == QLatin1String("/signup");
    if (session == SessionStatus::SignedIn) {
        if (accountLocation || path == splash)
            return QStringLiteral("/home");
        return std::nullopt;
    }
    if (accountLocation)
        return std::nullopt;
    return QStringLiteral("/signup");
}

bool isSongExtra(const QVariant &extra) {
    // The type must match exactly. An empty variant, or one that could merely be converted to a
    // song, does not count.
    return extra.metaType() == QMetaType::fromType<SongModel>();
}

std::optional<QString> playerRedirect(bool extraIsSong) {
    if (extraIsSong)
        return std::nullopt;
    return QStringLiteral("/home");
}

QString resolveLocation(SessionStatus session, const QString &location, bool extraIsSong) {
    QString current = location;
    // Signed out at /library, the first pass gives /signup and the second finds nothing to change,
    // so /signup is returned. Signed in at /player without a song, the passes give /home and then
    // stay.
    for (int i = 0; i < kRedirectLimit; ++i) {
        const QString path = locationPath(current);
        std::optional<QString> next = globalRedirect(session, path);
        // Asked only when the global redirect lets the path stay, so a signed-out user who opens
        // the player goes to /signup with or without a song.
        if (!next && path == QLatin1String("/player"))
            next = playerRedirect(extraIsSong);
        if (!next || *next == current)
            return current;
        current = *next;
    }
    return current;
}

const RouteTable &appRoutes() {
    using T = RouteTransition::Kind;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const RouteTable table{
        {
            {QStringLiteral("/splash"), QStringLiteral("qrc:/Ostrel/core/widgets/SplashScreen.qml"),
             -1, T::Fade, QString()},
            {QStringLiteral("/signup"),
             QStringLiteral("qrc:/Ostrel/features/auth/view/screens/SignupScreen.qml"), -1, T::Fade,
             QString()},
            {QStringLiteral("/login"),
             QStringLiteral("qrc:/Ostrel/features/auth/view/screens/LoginScreen.qml"), -1, T::Fade,
             QString()},
            {QStringLiteral("/home"),
             QStringLiteral("qrc:/Ostrel/features/home/view/HomeScreen.qml"), 0, T::None,
             QString()},
            {QStringLiteral("/library"),
             QStringLiteral("qrc:/Ostrel/features/library/view/LibraryScreen.qml"), 1, T::None,
             QString()},
            {QStringLiteral("/playlist"),
             QStringLiteral("qrc:/Ostrel/features/playlists/view/PlaylistScreen.qml"), 1, T::Fade,
             QString()},
            {QStringLiteral("/player"),
             QStringLiteral("qrc:/Ostrel/features/player/view/screens/PlayerScreen.qml"), -1,
             T::SlideUp, QString()},
            {QStringLiteral("/upload"),
             QStringLiteral("qrc:/Ostrel/features/upload_song/view/screens/UploadSongScreen.qml"),
             -1, T::Fade, QString()},
        },
        {QString(), QStringLiteral("qrc:/Ostrel/app/AppShell.qml"), -1, T::Fade, QString()},
        QStringLiteral("qrc:/Ostrel/app/NotFoundScreen.qml"),
    };
    return table;
}

std::unique_ptr<AppRouter> makeAppRouter(std::function<SessionStatus()> session,
                                         const QString &initialLocation,
                                         std::function<bool(const QVariant &)> isSong) {
    // Holds the function that gives the status, not a status, so the same router follows later
    // sign-ins and sign-outs.
    auto redirects = [session = std::move(session),
                      isSong = std::move(isSong)](const QString &location, const QVariant &extra) {
        // A playlist's page shows the playlist it was opened with; without one (a location
        // typed or restored) the Library lists them.
        const bool playlistWithout = locationPath(location) == QLatin1String("/playlist") &&
                                     extra.metaType() != QMetaType::fromType<PlaylistModel>();
        // The swap to /library comes before the other redirects, so the session still has its say:
        // signed out, a playlist location ends on /signup. An empty `isSong` function counts as no
        // song.
        return resolveLocation(session(), playlistWithout ? QStringLiteral("/library") : location,
                               isSong && isSong(extra));
    };
    return std::make_unique<AppRouter>(appRoutes(), std::move(redirects), initialLocation);
}

std::shared_ptr<AppRouter> AppRouterProvider::appRouter() {
    auto counter = std::make_shared<RouterRefreshCounter>();
    m_counter = counter;
    // Every new state of the session counts; listening creates the session holder,
    // which starts restoring the session.
    listen<CurrentUserNotifier>(
        [counter](const CurrentUserNotifier::State *, const CurrentUserNotifier::State &) {
            counter->increment();
        });
    std::shared_ptr<AppRouter> router = makeAppRouter([this] {
        try {
            // Reading the session can throw, and the router still needs an answer, so a failure
            // sends the user to the account screens.
            return sessionStatusOf(read<CurrentUserNotifier>());
        } catch (const std::exception &) {
            return SessionStatus::SignedOut;
        }
    });
    QObject::connect(counter.get(), &RouterRefreshCounter::changed, router.get(),
                     &AppRouter::refresh);
    // The router is held weakly, since this hook should not keep it alive, while the counter is
    // held strongly so that it can still be disconnected here.
    onDispose([this, counter, weakRouter = std::weak_ptr<AppRouter>(router)]() mutable {
        counter->disconnect();
        // The member may already point to the counter of a newer build, which has to be kept.
        if (m_counter == counter)
            m_counter.reset();
        counter.reset();
        if (auto router = weakRouter.lock()) {
            router->disconnect();
            // Others may still hold the router after this provider is gone, and its redirects
            // capture `this`, so they are detached here.
            router->detachRedirects();
        }
    });
    return router;
}

} // namespace ostrel

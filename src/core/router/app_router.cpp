/*
 * Turns locations into stacks of pages, after checking each location against the session.
 * Navigations resolve their redirects first, then edit m_stack and m_branches, and end in publish.
 * The views see only the copies that publish hands to the PageStackModels, so an edit that is not
 * published stays invisible to them. A page's key is its identity across these copies and decides
 * which rows survive. AppRouterProvider supplies the session status and has the router check its
 * location again on every session change.
 */
#include "core/router/app_router.h"

#include "features/songs/model/song_model.h"

#include "core/state/state_container.h"
#include "features/auth/viewmodel/current_user_notifier.h"

#include <QJSEngine>
#include <QUrl>

namespace ostrel {

namespace {

// A redirect that sends a location back and forth stops here, where it is.
constexpr int kRedirectLimit = 5;

// The shell is recognised by the address of this object, not by its path, so its pages must point
// here and not to a copy. It is not among appRoutes, so findRoute never returns it.
const RouteInfo kShellRoute{QString(), QStringLiteral("qrc:/Ostrel/core/router/AppShell.qml"), -1,
                            RouteInfo::Transition::Default, QString()};
const QString kNotFoundScreen = QStringLiteral("qrc:/Ostrel/core/router/NotFoundScreen.qml");
const QString kPlaceholderScreen = QStringLiteral("qrc:/Ostrel/core/router/PlaceholderScreen.qml");

QString pathOf(const QString &location) {
    // Cutting at "?" first and at "#" second handles both orders: "/home?a=1#x" and "/home#x?a=1"
    // both give "/home".
    const qsizetype end = location.indexOf(u'?');
    QString path = end < 0 ? location : location.left(end);
    const qsizetype fragment = path.indexOf(u'#');
    return fragment < 0 ? path : path.left(fragment);
}

QString transitionName(RouteInfo::Transition transition) {
    switch (transition) {
    case RouteInfo::Transition::SlideUp:
        return QStringLiteral("slideUp");
    case RouteInfo::Transition::None:
        return QStringLiteral("none");
    case RouteInfo::Transition::Default:
        break;
    }
    return QStringLiteral("default");
}

} // namespace

SessionStatus sessionStatusOf(const AsyncState<std::optional<UserModel>> &session) {
    // Loading is tested first, so it wins over any value or error the state may also carry.
    if (session.isLoading())
        return SessionStatus::Loading;
    // Two levels are checked: the state must have a value, and that value, an optional user, must
    // itself be filled.
    if (!session.hasError() && session.value() && session.value()->has_value())
        return SessionStatus::SignedIn;
    return SessionStatus::SignedOut;
}

// Each target is a path that the same status accepts: "/splash" while loading, "/home" when signed
// in, "/signup" when signed out. A redirected location therefore settles after one step, and a
// changed target has to keep this property or resolveLocation would run to its limit.
std::optional<QString> globalRedirect(SessionStatus session, const QString &path) {
    const QString splash = QStringLiteral("/splash");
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
    // The stored type must be exactly SongModel; an empty variant has no valid type and gives
    // false.
    return extra.metaType() == QMetaType::fromType<SongModel>();
}

std::optional<QString> playerRedirect(bool extraIsSong) {
    if (extraIsSong)
        return std::nullopt;
    return QStringLiteral("/home");
}

QString resolveLocation(SessionStatus session, const QString &location, bool extraIsSong) {
    QString current = location;
    for (int i = 0; i < kRedirectLimit; ++i) {
        const QString path = pathOf(current);
        // The global redirect goes first, so a signed-out visit to "/player" ends on "/signup"
        // with or without a song. Signed in without a song, the first round gives "/home" and the
        // second finds nothing more to redirect. The query is ignored for the decision but kept in
        // a location that stays, and lost when a redirect replaces it.
        std::optional<QString> next = globalRedirect(session, path);
        if (!next && path == QLatin1String("/player"))
            next = playerRedirect(extraIsSong);
        if (!next || *next == current)
            return current;
        current = *next;
    }
    return current;
}

const QList<RouteInfo> &appRoutes() {
    using T = RouteInfo::Transition;
    // Pages keep pointers to these elements, so the list is built once and must not change
    // afterwards. goBranch fills an empty branch with every route that carries its index, so a
    // second route with the same branch number would add a second page there.
    static const QList<RouteInfo> routes{
        {QStringLiteral("/splash"), QStringLiteral("qrc:/Ostrel/core/widgets/SplashScreen.qml"), -1,
         T::Default, QString()},
        {QStringLiteral("/signup"),
         QStringLiteral("qrc:/Ostrel/features/auth/view/screens/SignupScreen.qml"), -1, T::Default,
         QString()},
        {QStringLiteral("/login"),
         QStringLiteral("qrc:/Ostrel/features/auth/view/screens/LoginScreen.qml"), -1, T::Default,
         QString()},
        {QStringLiteral("/home"), QStringLiteral("qrc:/Ostrel/features/home/view/HomeScreen.qml"),
         0, T::None, QString()},
        {QStringLiteral("/library"),
         QStringLiteral("qrc:/Ostrel/features/library/view/LibraryScreen.qml"), 1, T::None,
         QString()},
        {QStringLiteral("/player"),
         QStringLiteral("qrc:/Ostrel/features/player/view/screens/PlayerScreen.qml"), -1,
         T::SlideUp, QString()},
        {QStringLiteral("/upload"), kPlaceholderScreen, -1, T::Default,
         QStringLiteral("Upload song")},
    };
    return routes;
}

const RouteInfo *findRoute(const QString &location) {
    const QString path = pathOf(location);
    // Paths must match exactly: "/home/" finds no route. The null result is a normal case that
    // leads to a page with the not-found screen.
    for (const RouteInfo &route : appRoutes())
        if (route.path == path)
            return &route;
    return nullptr;
}

// ---- PageStackModel ----

int PageStackModel::rowCount(const QModelIndex &parent) const {
    // The list is flat, so a valid parent, which would be one of the rows, has no children.
    return parent.isValid() ? 0 : int(m_pages.size());
}

QVariant PageStackModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_pages.size())
        return QVariant();
    const RoutePage &page = m_pages.at(index.row());
    switch (role) {
    case PageKeyRole:
        return page.key;
    case LocationRole:
        return page.location;
    case ScreenRole:
        return page.route ? page.route->screen : kNotFoundScreen;
    case ScreenPropertiesRole: {
        // The map holds at most one property. An unknown location gets its text, a placeholder
        // route its title, and other routes the extra value if there is one; a placeholder's extra
        // value is not passed on.
        QVariantMap properties;
        if (!page.route)
            properties.insert(QStringLiteral("location"), page.location);
        else if (!page.route->placeholder.isEmpty())
            properties.insert(QStringLiteral("title"), page.route->placeholder);
        else if (page.extra.isValid())
            properties.insert(QStringLiteral("routeExtra"), page.extra);
        return properties;
    }
    case TransitionRole:
        return transitionName(page.route ? page.route->transition : RouteInfo::Transition::Default);
    case LeavingRole:
        return page.leaving;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> PageStackModel::roleNames() const {
    return {{PageKeyRole, "pageKey"},       {LocationRole, "location"},
            {ScreenRole, "screen"},         {ScreenPropertiesRole, "screenProperties"},
            {TransitionRole, "transition"}, {LeavingRole, "leaving"}};
}

void PageStackModel::setPages(QList<RoutePage> pages) {
    // Finds the common bottom part by key; everything above it is removed and inserted anew. From
    // keys 1, 2, 3 to 1, 2, 5, kept is 2: row 2 goes, then a new row 2 comes, and rows 0 and 1
    // keep their views.
    qsizetype kept = 0;
    while (kept < m_pages.size() && kept < pages.size() &&
           m_pages.at(kept).key == pages.at(kept).key)
        ++kept;
    if (kept < m_pages.size()) {
        beginRemoveRows(QModelIndex(), int(kept), int(m_pages.size() - 1));
        m_pages.resize(kept);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < kept; ++i) {
        // Comparing this one field is enough because the router changes nothing else in a page
        // after makePage; a new field that can change later needs its own check and role here.
        if (m_pages.at(i).leaving != pages.at(i).leaving) {
            m_pages[i] = pages.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {LeavingRole});
        }
    }
    if (kept < pages.size()) {
        beginInsertRows(QModelIndex(), int(kept), int(pages.size() - 1));
        for (qsizetype i = kept; i < pages.size(); ++i)
            m_pages.append(pages.at(i));
        endInsertRows();
    }
}

// ---- AppRouter ----

AppRouter::AppRouter(std::function<SessionStatus()> session, const QString &initialLocation,
                     std::function<bool(const QVariant &)> isSong, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_isSong(std::move(isSong)) {
    // The views get these through calls; they stay the router's.
    QJSEngine::setObjectOwnership(&m_pages, QJSEngine::CppOwnership);
    // These models have no parent, and the QML engine takes ownership of a parentless object
    // returned by an invokable such as branchPages. Without this call its garbage collector could
    // delete a member of the router.
    for (auto &model : m_branchModels)
        QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
    // The first location passes the redirects too, so the session callback is already called
    // during construction.
    navigate(initialLocation, QVariant(), Mode::Go);
}

AppRouter::~AppRouter() = default;

QString AppRouter::resolve(const QString &location, const QVariant &extra) const {
    // After detachSession the location passes unchanged, including the song check for "/player".
    if (!m_session)
        return location;
    return resolveLocation(m_session(), location, m_isSong && m_isSong(extra));
}

PageStackModel *AppRouter::branchPages(int index) {
    if (index < 0 || index >= kBranchCount)
        return nullptr;
    return &m_branchModels[index];
}

const RoutePage *AppRouter::topActivePage() const {
    // Pages that are leaving remain in the stack for their animation but no longer count as the
    // current one. The returned pointer refers into m_stack and is valid only until the stack
    // changes.
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        if (!it->leaving)
            return &*it;
    return nullptr;
}

bool AppRouter::shellOnTop() const {
    const RoutePage *top = topActivePage();
    return top && top->route == &kShellRoute;
}

QString AppRouter::location() const {
    const RoutePage *top = topActivePage();
    if (!top)
        return QString();
    // The shell page itself has an empty location; the top page of the selected branch stands for
    // it.
    if (top->route == &kShellRoute) {
        const auto &branch = m_branches[m_currentBranch];
        return branch.isEmpty() ? QString() : branch.constLast().location;
    }
    return top->location;
}

QVariant AppRouter::extra() const {
    const RoutePage *top = topActivePage();
    if (!top)
        return QVariant();
    if (top->route == &kShellRoute) {
        const auto &branch = m_branches[m_currentBranch];
        return branch.isEmpty() ? QVariant() : branch.constLast().extra;
    }
    return top->extra;
}

RoutePage AppRouter::makePage(const QString &location, const QVariant &extra,
                              const RouteInfo *route) {
    // Keys count up and are not reused, so the same location opened twice gives two distinct rows.
    return RoutePage{m_nextKey++, location, extra, route, false};
}

void AppRouter::go(const QString &location, const QVariant &extra) {
    navigate(location, extra, Mode::Go);
}

void AppRouter::push(const QString &location, const QVariant &extra) {
    navigate(location, extra, Mode::Push);
}

void AppRouter::navigate(const QString &location, const QVariant &extra, Mode mode) {
    const QString resolved = resolve(location, extra);
    // A redirected push replaces the stack rather than adding to it: pushing "/player" without a
    // song while signed in resolves to "/home" and takes the goTo path.
    if (resolved != location || mode == Mode::Go)
        goTo(resolved, extra);
    else
        pushPage(resolved, extra);
    publish();
}

void AppRouter::goTo(const QString &location, const QVariant &extra) {
    const RouteInfo *route = findRoute(location);
    if (route && route->branch >= 0) {
        // The shell stays, with both branches, when it is already at the bottom.
        const bool keepShell = !m_stack.isEmpty() && m_stack.constFirst().route == &kShellRoute &&
                               !m_stack.constFirst().leaving;
        // This is a copy because m_stack is replaced below. Reusing the page with its key keeps
        // the shell's row, and so its view, in the model.
        const RoutePage shell =
            keepShell ? m_stack.constFirst() : makePage(QString(), QVariant(), &kShellRoute);
        if (!keepShell) {
            for (auto &branch : m_branches)
                branch.clear();
        }
        m_stack = {shell};
        auto &branch = m_branches[route->branch];
        // A root already at this location stays as the same page and only the pages above it go.
        // The other branch is not touched when the shell was kept.
        if (!branch.isEmpty() && branch.constFirst().location == location)
            branch = {branch.constFirst()};
        else
            branch = {makePage(location, extra, route)};
        m_currentBranch = route->branch;
        return;
    }
    // Going where one already is keeps the page as it is.
    const RoutePage *top = topActivePage();
    // The size check matters: with another page in the stack, even one that is leaving, the stack
    // still has to be replaced.
    if (top && m_stack.size() == 1 && top->location == location && top->extra == extra)
        return;
    m_stack = {makePage(location, extra, route)};
    for (auto &branch : m_branches)
        branch.clear();
}

void AppRouter::pushPage(const QString &location, const QVariant &extra) {
    const RouteInfo *route = findRoute(location);
    if (route && route->branch >= 0) {
        // A branch page can only be shown inside the shell. With "/player" on top, pushing "/home"
        // therefore drops the player and returns to the shell.
        if (!shellOnTop()) {
            goTo(location, extra);
            return;
        }
        m_branches[route->branch].append(makePage(location, extra, route));
        m_currentBranch = route->branch;
        return;
    }
    m_stack.append(makePage(location, extra, route));
}

void AppRouter::pop() {
    int active = 0;
    for (const RoutePage &page : m_stack)
        active += page.leaving ? 0 : 1;
    // A full-window page is only marked here; it stays in the stack until pageExitFinished removes
    // it. The last active page is never popped. Branch pages have no leaving phase and are removed
    // at once, down to the branch's root.
    if (active > 1) {
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            if (!it->leaving) {
                it->leaving = true;
                break;
            }
        }
    } else if (shellOnTop() && m_branches[m_currentBranch].size() > 1) {
        m_branches[m_currentBranch].removeLast();
    }
    publish();
}

void AppRouter::pageExitFinished(int pageKey) {
    // Both conditions are needed: a key of an active page, or one already gone, removes nothing.
    m_stack.removeIf(
        [pageKey](const RoutePage &page) { return page.key == pageKey && page.leaving; });
    publish();
}

void AppRouter::goBranch(int index, bool initialLocation) {
    if (index < 0 || index >= kBranchCount || !shellOnTop())
        return;
    auto &branch = m_branches[index];
    // A branch never visited, or cleared since, gets its root page only now.
    if (branch.isEmpty()) {
        for (const RouteInfo &route : appRoutes())
            if (route.branch == index)
                branch.append(makePage(route.path, QVariant(), &route));
    } else if (initialLocation) {
        branch = {branch.constFirst()};
    }
    // Must be set before location() is called, which reads the selected branch.
    m_currentBranch = index;
    // The branch's location goes through the redirects like any navigation.
    const QString here = location();
    const QString resolved = resolve(here, extra());
    if (resolved != here)
        goTo(resolved, QVariant());
    publish();
}

void AppRouter::refresh() {
    const QString here = location();
    // At the start the page is "/splash"; once the session has loaded this gives "/home" or
    // "/signup". An unchanged result leaves the stacks alone, so a session change does not disturb
    // the pages the user has open.
    const QString resolved = resolve(here, extra());
    if (resolved != here) {
        goTo(resolved, extra());
        publish();
    }
}

void AppRouter::publish() {
    // The models are updated before the signals below, so a handler finds rows that match the new
    // location.
    m_pages.setPages(m_stack);
    for (int i = 0; i < kBranchCount; ++i)
        m_branchModels[i].setPages(m_branches[i]);
    const QString now = location();
    // Compares texts, not pages: pushing "/home" over "/home" adds a row but emits no signal. The
    // published value is stored before the signal so that a handler that navigates again compares
    // with the new one.
    if (now != m_publishedLocation) {
        m_publishedLocation = now;
        Q_EMIT locationChanged();
    }
    if (m_currentBranch != m_publishedBranch) {
        m_publishedBranch = m_currentBranch;
        Q_EMIT currentBranchChanged();
    }
}

QString AppRouter::describe() const {
    QStringList parts;
    for (const RoutePage &page : m_stack) {
        if (page.leaving)
            continue;
        if (page.route != &kShellRoute) {
            parts << page.location;
            continue;
        }
        QStringList branches;
        for (int i = 0; i < kBranchCount; ++i) {
            QStringList locations;
            for (const RoutePage &inner : m_branches[i])
                locations << inner.location;
            branches << (i == m_currentBranch ? QStringLiteral("*") : QString()) +
                            locations.join(u'>');
        }
        parts << QStringLiteral("shell[") + branches.join(u'|') + u']';
    }
    return parts.join(QStringLiteral(" "));
}

// ---- AppRouterProvider ----

std::shared_ptr<AppRouter> AppRouterProvider::appRouter() {
    auto counter = std::make_shared<RouterRefreshCounter>();
    m_counter = counter;
    // Every new state of the session counts; listening creates the session holder,
    // which starts restoring the session.
    listen<CurrentUserNotifier>(
        [counter](const CurrentUserNotifier::State *, const CurrentUserNotifier::State &) {
            counter->increment();
        });
    // The callback captures this without owning it, so it must not be called once the provider is
    // disposed. An exception while reading the session counts as signed out, which keeps it from
    // escaping through a navigation.
    auto router = std::make_shared<AppRouter>([this] {
        try {
            return sessionStatusOf(read<CurrentUserNotifier>());
        } catch (const std::exception &) {
            return SessionStatus::SignedOut;
        }
    });
    // A change before this connection only raises the count; the router has read the session
    // itself while it was constructed.
    QObject::connect(counter.get(), &RouterRefreshCounter::changed, router.get(),
                     &AppRouter::refresh);
    // The weak pointer keeps this callback from prolonging the router's life. If someone else
    // still holds the router, it is cut off from its listeners and from the session callback.
    // m_counter is cleared only while it is still this build's counter, so that a newer one is
    // left alone.
    onDispose([this, counter, weakRouter = std::weak_ptr<AppRouter>(router)]() mutable {
        counter->disconnect();
        if (m_counter == counter)
            m_counter.reset();
        counter.reset();
        if (auto router = weakRouter.lock()) {
            router->disconnect();
            router->detachSession();
        }
    });
    return router;
}

} // namespace ostrel

#pragma once

#include "core/state/async_state.h"
#include "core/state/state_holder.h"
#include "features/auth/model/user_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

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

// One route of the router.
struct RouteInfo {
    enum class Transition { Default, SlideUp, None };
    QString path;
    QString screen;  // the QML file that shows it
    int branch = -1; // the shell branch it belongs to, or -1 for a full-window page
    Transition transition = Transition::Default;
    QString placeholder; // a title while its screen is still to come
};

// The routes, in order. A location matches a route by its path (the query is ignored).
const QList<RouteInfo> &appRoutes();
const RouteInfo *findRoute(const QString &location);

// One page on a navigation stack.
struct RoutePage {
    int key = 0;
    QString location;
    QVariant extra;
    const RouteInfo *route = nullptr; // the shell, a route, or null for an unknown location
    bool leaving = false;             // popped, and still running its exit animation
};

// A navigation stack as a list for the views: bottom page first.
class PageStackModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the router")
public:
    enum Role {
        PageKeyRole = Qt::UserRole + 1,
        LocationRole,
        ScreenRole,
        ScreenPropertiesRole,
        TransitionRole,
        LeavingRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<RoutePage> &pages() const { return m_pages; }
    // Takes the new stack, keeping the rows (and so the views) of pages that stay.
    void setPages(QList<RoutePage> pages);

private:
    QList<RoutePage> m_pages;
};

// The URL router: a stack of full-window pages, one of which may be the shell with
// two branches, each with its own stack. Every navigation, and every refresh, goes
// through the redirects first; a redirected navigation replaces the whole stack.
class AppRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by App.router")
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(ostrel::PageStackModel *pages READ pages CONSTANT)
    Q_PROPERTY(int currentBranch READ currentBranch NOTIFY currentBranchChanged)
public:
    static constexpr int kBranchCount = 2;

    // `isSong` tells whether an extra value is a song record (tests hand in their own).
    explicit AppRouter(std::function<SessionStatus()> session,
                       const QString &initialLocation = QStringLiteral("/splash"),
                       std::function<bool(const QVariant &)> isSong = isSongExtra,
                       QObject *parent = nullptr);
    ~AppRouter() override;

    // The current location: the top page's, or inside the shell the selected branch's.
    QString location() const;
    QVariant extra() const;
    PageStackModel *pages() { return &m_pages; }
    Q_INVOKABLE ostrel::PageStackModel *branchPages(int index);
    int currentBranch() const { return m_currentBranch; }

    // Replaces the whole navigation state with `location`.
    Q_INVOKABLE void go(const QString &location, const QVariant &extra = QVariant());
    // Lays `location` over the current page; a shell location goes onto its branch.
    Q_INVOKABLE void push(const QString &location, const QVariant &extra = QVariant());
    // Leaves the top page (or the top of the selected branch).
    Q_INVOKABLE void pop();
    // Shows branch `index`; with `initialLocation` its stack goes back to its root.
    Q_INVOKABLE void goBranch(int index, bool initialLocation = false);
    // A tap on the tab bar: switches branch, and resets the branch already selected.
    Q_INVOKABLE void tapTab(int index) { goBranch(index, index == m_currentBranch); }
    // The view calls this when a popped page has finished its exit animation.
    Q_INVOKABLE void pageExitFinished(int pageKey);

    // Evaluates the redirects again for the current location.
    void refresh();
    // From now on no redirect applies (the session it read is gone).
    void detachSession() { m_session = nullptr; }

    // The stack as text, bottom first, for tests: "/splash", or "shell[/home|/library]"
    // with the selected branch marked by "*".
    QString describe() const;

Q_SIGNALS:
    void locationChanged();
    void currentBranchChanged();

private:
    enum class Mode { Go, Push };
    void navigate(const QString &location, const QVariant &extra, Mode mode);
    void goTo(const QString &location, const QVariant &extra);
    void pushPage(const QString &location, const QVariant &extra);
    RoutePage makePage(const QString &location, const QVariant &extra, const RouteInfo *route);
    const RoutePage *topActivePage() const;
    bool shellOnTop() const;
    void publish();

    QString resolve(const QString &location, const QVariant &extra) const;

    std::function<SessionStatus()> m_session;
    std::function<bool(const QVariant &)> m_isSong;
    QList<RoutePage> m_stack;
    QList<RoutePage> m_branches[kBranchCount];
    int m_currentBranch = 0;
    int m_nextKey = 1;
    PageStackModel m_pages;
    PageStackModel m_branchModels[kBranchCount];
    QString m_publishedLocation;
    int m_publishedBranch = 0;
};

// The refresh signal of the router: a number that goes up on every session change.
class RouterRefreshCounter : public QObject {
    Q_OBJECT
public:
    int value() const { return m_value; }
    void increment() {
        ++m_value;
        Q_EMIT changed();
    }
Q_SIGNALS:
    void changed();

private:
    int m_value = 0;
};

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

#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace ostrel {

// How a page enters and leaves.
namespace RouteTransition {
Q_NAMESPACE
QML_ELEMENT
enum Kind {
    Fade,    // fades in and out
    SlideUp, // rises from the bottom of the window
    None,    // appears and goes at once
};
Q_ENUM_NS(Kind)
} // namespace RouteTransition

// One route of the router.
struct RouteInfo {
    QString path;
    QString screen;  // the QML file that shows it
    int branch = -1; // the shell branch it belongs to, or -1 for a full-window page
    RouteTransition::Kind transition = RouteTransition::Fade;
    QString placeholder; // a title while its screen is still to come
};

// What a router navigates: its routes in order, the shell page that holds the
// branch routes, and the screen for a location no route matches.
struct RouteTable {
    QList<RouteInfo> routes;
    RouteInfo shell;
    QString notFoundScreen;

    // A location matches a route by its path (the query and fragment are ignored).
    const RouteInfo *find(const QString &location) const;
};

// The path of a location: without its query and fragment.
QString locationPath(const QString &location);

// One page on a navigation stack.
struct RoutePage {
    int key = 0;
    QString location;
    QVariant extra;
    const RouteInfo *route = nullptr; // the shell, a route, or null for an unknown location
    bool leaving = false;             // popped, and still running its exit animation
    bool entered = false;             // its enter animation has ended: it hides what lies below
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
        LeavingRole,
        // A page in place lies over it: it cannot be seen, so it is not drawn.
        CoveredRole
    };
    // How many pages, from the bottom, lie under a page in place (the views hide them).
    Q_PROPERTY(int coveredCount READ coveredCount NOTIFY coveredCountChanged)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<RoutePage> &pages() const { return m_pages; }
    bool covered(qsizetype row) const;
    int coveredCount() const { return m_coveredCount; }
    // Takes the new stack, keeping the rows (and so the views) of pages that stay.
    void setPages(QList<RoutePage> pages);
    // The screen of a page whose location matches no route.
    void setNotFoundScreen(const QString &screen) { m_notFoundScreen = screen; }

Q_SIGNALS:
    void coveredCountChanged();

private:
    QList<RoutePage> m_pages;
    QString m_notFoundScreen;
    int m_coveredCount = 0;
};

// The URL router: a stack of full-window pages, one of which may be the shell with
// two branches, each with its own stack. Every navigation, and every refresh, goes
// through the redirects first; a redirected navigation replaces the whole stack.
// The routes and redirects are the application's; the router only applies them.
class AppRouter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by App.router")
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    // Whether the shell is the page in front (no page laid over it, or the last one leaving).
    Q_PROPERTY(bool shellInFront READ shellInFront NOTIFY locationChanged)
    Q_PROPERTY(ostrel::PageStackModel *pages READ pages CONSTANT)
    Q_PROPERTY(int currentBranch READ currentBranch NOTIFY currentBranchChanged)
    // The stacks of the shell's two branches.
    Q_PROPERTY(ostrel::PageStackModel *homeBranch READ homeBranch CONSTANT)
    Q_PROPERTY(ostrel::PageStackModel *libraryBranch READ libraryBranch CONSTANT)
public:
    static constexpr int kBranchCount = 2;

    // Where a navigation to a location with an extra value ends, after every redirect.
    using Redirects = std::function<QString(const QString &location, const QVariant &extra)>;

    AppRouter(const RouteTable &table, Redirects redirects, const QString &initialLocation,
              QObject *parent = nullptr);
    ~AppRouter() override;

    // The current location: the top page's, or inside the shell the selected branch's.
    QString location() const;
    QVariant extra() const;
    bool shellInFront() const {
        const RoutePage *top = topActivePage();
        return top && isShell(*top);
    }
    PageStackModel *pages() { return &m_pages; }
    PageStackModel *branchPages(int index);
    PageStackModel *homeBranch() { return &m_branchModels[0]; }
    PageStackModel *libraryBranch() { return &m_branchModels[1]; }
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
    // The view calls this when a page has finished its enter animation.
    Q_INVOKABLE void pageEnterFinished(int pageKey);

    // Evaluates the redirects again for the current location.
    void refresh();
    // From now on no redirect applies (what they read is gone).
    void detachRedirects() { m_redirects = nullptr; }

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

    bool isShell(const RoutePage &page) const { return page.route == &m_table.shell; }

    const RouteTable &m_table;
    Redirects m_redirects;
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

} // namespace ostrel

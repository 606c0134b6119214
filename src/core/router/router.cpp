/*
 * Keeps the navigation state as plain lists of pages and mirrors them into list models for the
 * views. A request passes the redirects, then goTo() or pushPage() edits m_stack and m_branches,
 * and publish() copies the lists into the models and signals what changed. Rows are matched by
 * page key, so a copied page keeps its view while a newly made one gets a fresh one. Animated
 * pages take two steps: their state changes at once, and the views report back when the animation
 * ends.
 */
#include "core/router/router.h"

#include <QJSEngine>

namespace ostrel {

// The order of the two marks does not matter: in "/a?x#y" the first cut already takes the fragment
// along, and in "/a#y?x" it leaves "/a#y", which the second cut shortens to "/a".
QString locationPath(const QString &location) {
    const qsizetype end = location.indexOf(u'?');
    QString path = end < 0 ? location : location.left(end);
    const qsizetype fragment = path.indexOf(u'#');
    return fragment < 0 ? path : path.left(fragment);
}

// Compares whole paths, so "/album?id=7" finds "/album" but "/album/7" does not; the first match
// in table order wins. The result points into routes, and pages hold on to it.
const RouteInfo *RouteTable::find(const QString &location) const {
    const QString path = locationPath(location);
    for (const RouteInfo &route : routes)
        if (route.path == path)
            return &route;
    return nullptr;
}

// ---- PageStackModel ----

int PageStackModel::rowCount(const QModelIndex &parent) const {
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
        return page.route ? page.route->screen : m_notFoundScreen;
    case ScreenPropertiesRole: {
        QVariantMap properties;
        // At most one property is passed on. A placeholder title comes before the extra, so a
        // placeholder screen does not receive the extra.
        if (!page.route)
            properties.insert(QStringLiteral("location"), page.location);
        else if (!page.route->placeholder.isEmpty())
            properties.insert(QStringLiteral("title"), page.route->placeholder);
        else if (page.extra.isValid())
            properties.insert(QStringLiteral("routeExtra"), page.extra);
        return properties;
    }
    case TransitionRole:
        return page.route ? page.route->transition : RouteTransition::Fade;
    case LeavingRole:
        return page.leaving;
    case CoveredRole:
        return covered(index.row());
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> PageStackModel::roleNames() const {
    return {{PageKeyRole, "pageKey"},       {LocationRole, "location"},
            {ScreenRole, "screen"},         {ScreenPropertiesRole, "screenProperties"},
            {TransitionRole, "transition"}, {LeavingRole, "leaving"}};
}

namespace {

// Every page of the router is opaque, so one in place hides all pages below it; a page
// that is still entering or already leaving lets them show through.
int countCovered(const QList<RoutePage> &pages) {
    // With A and B in place and C still entering, the search from the top stops at B, row 1. That
    // index is also the number of pages below it, so one page, A, is covered.
    for (qsizetype i = pages.size() - 1; i >= 0; --i)
        if (pages.at(i).entered && !pages.at(i).leaving)
            return int(i);
    return 0;
}

} // namespace

bool PageStackModel::covered(qsizetype row) const {
    return row < m_coveredCount;
}

void PageStackModel::setPages(QList<RoutePage> pages) {
    // Keeps the run of equal keys from the bottom. Going from keys 1, 2, 3 to 1, 2, 4 gives kept =
    // 2: row 2 is removed and page 4 inserted there, while rows 0 and 1 stay.
    qsizetype kept = 0;
    while (kept < m_pages.size() && kept < pages.size() &&
           m_pages.at(kept).key == pages.at(kept).key)
        ++kept;
    if (kept < m_pages.size()) {
        beginRemoveRows(QModelIndex(), int(kept), int(m_pages.size() - 1));
        m_pages.resize(kept);
        endRemoveRows();
    }
    const int coveredBefore = m_coveredCount;
    const int coveredAfter = countCovered(pages);
    // Pages uncovered before they go or change, covered after they come.
    if (coveredAfter < coveredBefore) {
        m_coveredCount = coveredAfter;
        Q_EMIT coveredCountChanged();
    }
    for (qsizetype i = 0; i < kept; ++i) {
        const bool leavingChanged = m_pages.at(i).leaving != pages.at(i).leaving;
        m_pages[i] = pages.at(i);
        if (leavingChanged)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), {LeavingRole});
    }
    if (kept < pages.size()) {
        beginInsertRows(QModelIndex(), int(kept), int(pages.size() - 1));
        for (qsizetype i = kept; i < pages.size(); ++i)
            m_pages.append(pages.at(i));
        endInsertRows();
    }
    if (coveredAfter > m_coveredCount) {
        m_coveredCount = coveredAfter;
        Q_EMIT coveredCountChanged();
    }
}

// ---- AppRouter ----

AppRouter::AppRouter(const RouteTable &table, Redirects redirects, const QString &initialLocation,
                     QObject *parent)
    : QObject(parent)
    , m_table(table)
    , m_redirects(std::move(redirects)) {
    // The table is held by reference and pages point into it, so it must outlive the router and
    // keep its routes in place.
    m_pages.setNotFoundScreen(table.notFoundScreen);
    for (auto &model : m_branchModels)
        model.setNotFoundScreen(table.notFoundScreen);
    // The views get these through calls; they stay the router's.
    QJSEngine::setObjectOwnership(&m_pages, QJSEngine::CppOwnership);
    for (auto &model : m_branchModels)
        QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
    navigate(initialLocation, QVariant(), Mode::Go);
}

AppRouter::~AppRouter() = default;

QString AppRouter::resolve(const QString &location, const QVariant &extra) const {
    return m_redirects ? m_redirects(location, extra) : location;
}

PageStackModel *AppRouter::branchPages(int index) {
    if (index < 0 || index >= kBranchCount)
        return nullptr;
    return &m_branchModels[index];
}

// Skips pages still running their exit, so the location changes as soon as pop() marks a page. The
// pointer is into m_stack and holds until that list changes.
const RoutePage *AppRouter::topActivePage() const {
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it)
        if (!it->leaving)
            return &*it;
    return nullptr;
}

bool AppRouter::shellOnTop() const {
    const RoutePage *top = topActivePage();
    return top && isShell(*top);
}

QString AppRouter::location() const {
    const RoutePage *top = topActivePage();
    if (!top)
        return QString();
    if (isShell(*top)) {
        const auto &branch = m_branches[m_currentBranch];
        return branch.isEmpty() ? QString() : branch.constLast().location;
    }
    return top->location;
}

QVariant AppRouter::extra() const {
    const RoutePage *top = topActivePage();
    if (!top)
        return QVariant();
    if (isShell(*top)) {
        const auto &branch = m_branches[m_currentBranch];
        return branch.isEmpty() ? QVariant() : branch.constLast().extra;
    }
    return top->extra;
}

RoutePage AppRouter::makePage(const QString &location, const QVariant &extra,
                              const RouteInfo *route) {
    // A page without an animation is in place at once.
    const bool entered = route && route->transition == RouteTransition::None;
    // The full-window stack and the branches share one counter, so a key names one page in the
    // whole router. A page without a route starts as not entered, matching the Fade the model
    // reports for it.
    return RoutePage{m_nextKey++, location, extra, route, false, entered};
}

void AppRouter::go(const QString &location, const QVariant &extra) {
    navigate(location, extra, Mode::Go);
}

void AppRouter::push(const QString &location, const QVariant &extra) {
    navigate(location, extra, Mode::Push);
}

void AppRouter::navigate(const QString &location, const QVariant &extra, Mode mode) {
    // A redirected push becomes a goTo(): if "/settings" resolves to "/login", the login page
    // replaces the stack instead of lying over it, and pop() cannot lead back.
    const QString resolved = resolve(location, extra);
    if (resolved != location || mode == Mode::Go)
        goTo(resolved, extra);
    else
        pushPage(resolved, extra);
    publish();
}

void AppRouter::goTo(const QString &location, const QVariant &extra) {
    const RouteInfo *route = m_table.find(location);
    if (route && route->branch >= 0) {
        // The shell stays, with both branches, when it is already at the bottom.
        const bool keepShell =
            !m_stack.isEmpty() && isShell(m_stack.constFirst()) && !m_stack.constFirst().leaving;
        // Copied before m_stack is replaced. The copy keeps its key, so setPages() keeps the
        // shell's row, while pages above the shell go without an exit animation.
        const RoutePage shell =
            keepShell ? m_stack.constFirst() : makePage(QString(), QVariant(), &m_table.shell);
        if (!keepShell) {
            for (auto &branch : m_branches)
                branch.clear();
        }
        m_stack = {shell};
        auto &branch = m_branches[route->branch];
        // A branch whose root is already this location keeps that page and drops those above it:
        // "/home", "/album" becomes "/home" with its old key. Otherwise one new page replaces the
        // branch's stack.
        if (!branch.isEmpty() && branch.constFirst().location == location)
            branch = {branch.constFirst()};
        else
            branch = {makePage(location, extra, route)};
        m_currentBranch = route->branch;
        return;
    }
    // Going where one already is keeps the page as it is.
    const RoutePage *top = topActivePage();
    if (top && m_stack.size() == 1 && top->location == location && top->extra == extra)
        return;
    m_stack = {makePage(location, extra, route)};
    for (auto &branch : m_branches)
        branch.clear();
}

void AppRouter::pushPage(const QString &location, const QVariant &extra) {
    const RouteInfo *route = m_table.find(location);
    if (route && route->branch >= 0) {
        // Branch pages show inside the shell, so it must be in front first; goTo() creates it or
        // drops the pages that cover it.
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
    // Leaving pages do not count. With full-window pages A, B, C, two quick pops mark C and then
    // B, and a third changes nothing, because the last active page stays.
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
    // The leaving mark is required too, so a report naming a page that is still active removes
    // nothing.
    m_stack.removeIf(
        [pageKey](const RoutePage &page) { return page.key == pageKey && page.leaving; });
    publish();
}

void AppRouter::pageEnterFinished(int pageKey) {
    const auto mark = [pageKey](QList<RoutePage> &pages) {
        for (RoutePage &page : pages)
            if (page.key == pageKey)
                page.entered = true;
    };
    // The key may belong to any of the lists, so all are searched. Once the mark is set, publish()
    // can count the pages below as covered.
    mark(m_stack);
    for (auto &branch : m_branches)
        mark(branch);
    publish();
}

void AppRouter::goBranch(int index, bool initialLocation) {
    if (index < 0 || index >= kBranchCount || !shellOnTop())
        return;
    auto &branch = m_branches[index];
    if (branch.isEmpty()) {
        for (const RouteInfo &route : m_table.routes)
            if (route.branch == index)
                branch.append(makePage(route.path, QVariant(), &route));
    } else if (initialLocation) {
        branch = {branch.constFirst()};
    }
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
    const QString resolved = resolve(here, extra());
    // When the redirects agree with the current location, the state is left alone and nothing is
    // published.
    if (resolved != here) {
        goTo(resolved, extra());
        publish();
    }
}

void AppRouter::publish() {
    // The models are filled before the signals, so a handler finds the new pages. Each published
    // value is stored before its signal, so a handler that navigates does not get the same change
    // announced again.
    m_pages.setPages(m_stack);
    for (int i = 0; i < kBranchCount; ++i)
        m_branchModels[i].setPages(m_branches[i]);
    const QString now = location();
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
        if (!isShell(page)) {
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

} // namespace ostrel

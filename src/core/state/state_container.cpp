/*
 * Runs the life cycle of state holders: building, marking stale, rebuilding and disposing.
 * Invalidations and dropped observations do not act at once; they queue the holder, and a
 * zero-delay timer leads to flush(), which loops until both queues are empty. Observer counts
 * decide who survives: a Subscription raises the count, its release lowers it, and at zero the
 * holder becomes a disposal candidate. Nothing here is locked, so holders and container belong to
 * one thread.
 */
#include "core/state/state_container.h"

#include <QQmlEngine>
#include <QTimer>

#include <algorithm>

namespace ostrel {

namespace {
constexpr const char *kEngineProperty = "_ostrelStateContainer";
}

// ---- HolderBase ----

HolderBase::~HolderBase() {
    *m_alive = false;
}

void HolderBase::onDispose(std::function<void()> callback) {
    m_disposeCallbacks.push_back(std::move(callback));
}

void HolderBase::invalidateSelf() {
    if (m_container && !isDisposed())
        m_container->markDirty(this);
}

// Both lists are moved out before use, so a callback that registers another one does not change
// the list being iterated.
void HolderBase::discardBuild() {
    // Callbacks first (newest first), so that they can still use what the build watched.
    auto callbacks = std::exchange(m_disposeCallbacks, {});
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it)
        (*it)();
    auto subscriptions = std::exchange(m_buildSubscriptions, {});
    subscriptions.clear();
}

void HolderBase::addObserver() {
    ++m_observers;
}

void HolderBase::removeObserver() {
    if (--m_observers == 0 && m_container)
        m_container->considerDisposal(this);
}

// The release checks the target's alive flag first, so a Subscription that outlasts its target
// does nothing.
Subscription HolderBase::observationOf(HolderBase *target) {
    target->addObserver();
    std::weak_ptr<const bool> alive = target->m_alive;
    return Subscription([target, alive] {
        if (auto flag = alive.lock(); flag && *flag)
            target->removeObserver();
    });
}

// ---- StateContainer ----

StateContainer::StateContainer(std::vector<Override> overrides, QObject *parent)
    : QObject(parent) {
    for (auto &entry : overrides)
        m_overrides.insert_or_assign(entry.m_type, std::move(entry));
}

StateContainer::~StateContainer() {
    // Must run while m_families still exists, because each holder's m_unregister points into its
    // family.
    disposeAll();
}

void StateContainer::adopt(HolderBase *holder, const char *name, bool keepAlive,
                           FamilyBase *family) {
    holder->m_container = this;
    holder->m_name = QString::fromUtf8(name);
    holder->m_keepAlive = keepAlive;
    holder->m_creationIndex = m_nextCreationIndex++;
    holder->setParent(this);
    holder->m_unregister = [family, holder] { family->remove(holder); };
}

void StateContainer::build(HolderBase *holder) {
    // Cleared before the build, so an invalidation raised during it queues the holder again.
    holder->m_dirty = false;
    holder->discardBuild();
    // An async build started in generation 3 finds 4 here after a rebuild, and settle() then drops
    // its late result.
    ++*holder->m_generation;
    holder->performBuild();
}

void StateContainer::ensureFresh(HolderBase *holder) {
    if (holder->m_dirty)
        build(holder);
}

void StateContainer::markDirty(HolderBase *holder) {
    if (holder->m_dirty || holder->isDisposed())
        return;
    holder->m_dirty = true;
    m_dirty.push_back(holder);
    scheduleFlush();
}

void StateContainer::considerDisposal(HolderBase *holder) {
    if (holder->m_keepAlive || holder->isDisposed() || m_disposing)
        return;
    m_disposalCandidates.push_back(holder);
    scheduleFlush();
}

void StateContainer::scheduleFlush() {
    if (m_flushScheduled || m_disposing)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, [this] { flush(); });
}

void StateContainer::flush() {
    if (m_flushing)
        return;
    m_flushing = true;
    m_flushScheduled = false;
    while (!m_dirty.empty() || !m_disposalCandidates.empty()) {
        // Older holders first: what a holder watches was created before it.
        auto dirty = std::exchange(m_dirty, {});
        // Suppose holder 5 watches holder 2 and both are dirty. Building 2 first notifies 5, which
        // is already marked, so 5 builds once; the other order would build it twice.
        std::sort(dirty.begin(), dirty.end(), [](HolderBase *a, HolderBase *b) {
            return a->m_creationIndex < b->m_creationIndex;
        });
        for (HolderBase *holder : dirty) {
            if (holder->isDisposed() || !holder->m_dirty)
                continue;
            // An unobserved holder rebuilds when it is next read, or goes.
            if (holder->m_observers == 0 && !holder->m_keepAlive) {
                considerDisposal(holder);
                continue;
            }
            build(holder);
        }
        auto candidates = std::exchange(m_disposalCandidates, {});
        // A holder can be listed twice; the disposed check skips the repeat, and deleteLater()
        // keeps its pointer valid until then. Disposing a watcher may make its target a candidate,
        // which the outer loop takes in its next round.
        for (HolderBase *holder : candidates) {
            if (!holder->isDisposed() && holder->m_observers == 0 && !holder->m_keepAlive)
                dispose(holder);
        }
    }
    m_flushing = false;
}

void StateContainer::dispose(HolderBase *holder) {
    if (holder->isDisposed())
        return;
    // Runs while the holder still counts as alive and registered, so its callbacks can use it
    // normally.
    holder->discardBuild();
    *holder->m_alive = false;
    if (holder->m_unregister)
        std::exchange(holder->m_unregister, nullptr)();
    std::erase(m_dirty, holder);
    Q_EMIT holder->disposed();
    holder->deleteLater();
}

// Holders are deleted only after all are disposed, so callbacks and disposed() slots never meet a
// holder this pass has already deleted. m_disposing stays set, so no flush is scheduled
// afterwards.
void StateContainer::disposeAll() {
    m_disposing = true;
    std::vector<HolderBase *> all;
    for (const auto &[type, family] : m_families) {
        auto members = family->members();
        all.insert(all.end(), members.begin(), members.end());
    }
    std::sort(all.begin(), all.end(),
              [](HolderBase *a, HolderBase *b) { return a->m_creationIndex > b->m_creationIndex; });
    for (HolderBase *holder : all) {
        if (holder->isDisposed())
            continue;
        holder->discardBuild();
        *holder->m_alive = false;
        if (holder->m_unregister)
            std::exchange(holder->m_unregister, nullptr)();
        Q_EMIT holder->disposed();
    }
    for (HolderBase *holder : all)
        delete holder;
    m_dirty.clear();
    m_disposalCandidates.clear();
}

Subscription StateContainer::observeHolder(HolderBase *holder) {
    return HolderBase::observationOf(holder);
}

void StateContainer::attachTo(QQmlEngine *engine) {
    engine->setProperty(kEngineProperty, QVariant::fromValue(static_cast<QObject *>(this)));
}

StateContainer *StateContainer::fromEngine(QQmlEngine *engine) {
    if (!engine)
        return nullptr;
    // An engine without the property yields a null pointer here, and so a null result.
    return qobject_cast<StateContainer *>(engine->property(kEngineProperty).value<QObject *>());
}

StateContainer *StateContainer::fromObject(const QObject *qmlObject) {
    return fromEngine(qmlEngine(qmlObject));
}

} // namespace ostrel

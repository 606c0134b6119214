#pragma once

#include "core/state/state_holder.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

class QQmlEngine;

namespace ostrel {

// Replaces how one holder is created, for every key.
class Override {
public:
    // The holder is made by `make` instead of its own constructor.
    template <class H> static Override with(std::function<H *(const typename H::Key &)> make) {
        return Override(typeid(H), [make = std::move(make)](const void *key) -> HolderBase * {
            return make(*static_cast<const typename H::Key *>(key));
        });
    }

    // The holder takes `state` as it is; its own build never runs.
    template <class H> static Override withState(typename H::State state) {
        return Override(typeid(H), [state = std::move(state)](const void *key) -> HolderBase * {
            H *holder = makeHolder<H>(*static_cast<const typename H::Key *>(key));
            holder->setOverrideState(state);
            return holder;
        });
    }

    template <class H> static H *makeHolder(const typename H::Key &key) {
        if constexpr (std::is_constructible_v<H, const typename H::Key &>)
            return new H(key);
        else
            return new H();
    }

private:
    friend class StateContainer;
    Override(std::type_index type, std::function<HolderBase *(const void *)> make)
        : m_type(type)
        , m_make(std::move(make)) {}
    std::type_index m_type;
    std::function<HolderBase *(const void *)> m_make;
};

// The one registry of holders. Holders are created on first use, one per key;
// holders that are not kept alive are disposed once nobody observes them.
// Rebuilds after a watched change, invalidations and disposals are collected
// and carried out together on the next turn of the event loop (or by flush()).
class StateContainer : public QObject {
    Q_OBJECT
public:
    explicit StateContainer(std::vector<Override> overrides = {}, QObject *parent = nullptr);
    ~StateContainer() override;

    // The holder for `key`, created and built if needed. Not an observation: an
    // unobserved holder that is not kept alive goes at the next flush.
    template <class H> H *holder(const typename H::Key &key = {});

    // The current state, built first if it is missing or stale.
    template <class H> auto read(const typename H::Key &key = {}) -> const typename H::State & {
        return holder<H>(key)->state();
    }

    // Keeps the holder alive and calls `callback(previous, next)` on each new state.
    template <class H, class Callback>
    [[nodiscard]] Subscription listen(Callback callback, const typename H::Key &key = {},
                                      bool fireImmediately = false);

    // Keeps the holder alive without a callback (what a view does).
    template <class H> [[nodiscard]] Subscription observe(const typename H::Key &key = {}) {
        return observeHolder(holder<H>(key));
    }
    Subscription observeHolder(HolderBase *holder);

    // Discards the state so that it is built anew.
    template <class H> void invalidate(const typename H::Key &key = {});
    // The same for every instance of a keyed holder.
    template <class H> void invalidateAll();

    // Rebuilds now and waits for the new value (an async holder's data, or its error thrown).
    template <class H> auto refresh(const typename H::Key &key = {});

    // Whether a holder exists for the key (without creating it).
    template <class H> bool exists(const typename H::Key &key = {}) const;

    // Carries out pending rebuilds and disposals now.
    void flush();

    // Disposes every holder, newest first.
    void disposeAll();

    // QML views find their container through their engine.
    void attachTo(QQmlEngine *engine);
    static StateContainer *fromEngine(QQmlEngine *engine);
    static StateContainer *fromObject(const QObject *qmlObject);

private:
    friend class HolderBase;

    struct FamilyBase {
        virtual ~FamilyBase() = default;
        virtual std::vector<HolderBase *> members() const = 0;
        virtual void remove(HolderBase *holder) = 0;
    };
    template <class H> struct Family : FamilyBase {
        std::vector<std::pair<typename H::Key, H *>> entries;
        std::vector<HolderBase *> members() const override {
            std::vector<HolderBase *> result;
            for (const auto &entry : entries)
                result.push_back(entry.second);
            return result;
        }
        void remove(HolderBase *holder) override {
            std::erase_if(entries, [holder](const auto &entry) { return entry.second == holder; });
        }
    };

    template <class H> Family<H> &family();
    template <class H> H *create(const typename H::Key &key);
    void adopt(HolderBase *holder, const char *name, bool keepAlive, FamilyBase *family);
    void build(HolderBase *holder);
    void ensureFresh(HolderBase *holder);
    void markDirty(HolderBase *holder);
    void considerDisposal(HolderBase *holder);
    void dispose(HolderBase *holder);
    void scheduleFlush();

    std::map<std::type_index, std::unique_ptr<FamilyBase>> m_families;
    std::map<std::type_index, Override> m_overrides;
    std::vector<HolderBase *> m_dirty;
    std::vector<HolderBase *> m_disposalCandidates;
    quint64 m_nextCreationIndex = 0;
    bool m_flushScheduled = false;
    bool m_flushing = false;
    bool m_disposing = false;
};

// ---- template definitions ----

template <class H> StateContainer::Family<H> &StateContainer::family() {
    auto &slot = m_families[typeid(H)];
    if (!slot)
        slot = std::make_unique<Family<H>>();
    return static_cast<Family<H> &>(*slot);
}

template <class H> H *StateContainer::create(const typename H::Key &key) {
    H *made = nullptr;
    if (auto it = m_overrides.find(typeid(H)); it != m_overrides.end())
        made = static_cast<H *>(it->second.m_make(&key));
    else
        made = Override::makeHolder<H>(key);
    auto &members = family<H>();
    members.entries.emplace_back(key, made);
    adopt(made, H::kName, H::kKeepAlive, &members);
    build(made);
    return made;
}

template <class H> H *StateContainer::holder(const typename H::Key &key) {
    static_assert(std::is_base_of_v<HolderBase, H>);
    for (const auto &[existingKey, existing] : family<H>().entries) {
        if (existingKey == key) {
            ensureFresh(existing);
            return existing;
        }
    }
    H *made = create<H>(key);
    considerDisposal(made);
    return made;
}

template <class H> bool StateContainer::exists(const typename H::Key &key) const {
    auto it = m_families.find(typeid(H));
    if (it == m_families.end())
        return false;
    for (const auto &entry : static_cast<const Family<H> &>(*it->second).entries)
        if (entry.first == key)
            return true;
    return false;
}

template <class H, class Callback>
Subscription StateContainer::listen(Callback callback, const typename H::Key &key,
                                    bool fireImmediately) {
    H *target = holder<H>(key);
    Subscription subscription = target->addListener(
        [callback](const typename H::State *previous, const typename H::State &next) {
            callback(previous, next);
        });
    if (fireImmediately && target->hasState() && !target->buildError())
        callback(static_cast<const typename H::State *>(nullptr), target->state());
    return subscription;
}

template <class H> void StateContainer::invalidate(const typename H::Key &key) {
    for (const auto &[existingKey, existing] : family<H>().entries)
        if (existingKey == key)
            markDirty(existing);
}

template <class H> void StateContainer::invalidateAll() {
    for (const auto &entry : family<H>().entries)
        markDirty(entry.second);
}

template <class H> auto StateContainer::refresh(const typename H::Key &key) {
    H *target = holder<H>(key);
    Subscription keep = observeHolder(target);
    build(target);
    if constexpr (requires { typename H::Value; }) {
        // The subscription lives in the coroutine frame: the holder stays alive until it settles.
        return [](H *target, [[maybe_unused]] Subscription keep) -> QCoro::Task<typename H::Value> {
            co_return co_await target->future();
        }(target, std::move(keep));
    } else {
        return target->state();
    }
}

// ---- HolderBase's dependency operations ----

template <class H> auto HolderBase::watch(const typename H::Key &key) -> const typename H::State & {
    H *target = m_container->holder<H>(key);
    m_buildSubscriptions.push_back(target->addListener(
        [this](const typename H::State *, const typename H::State &) { invalidateSelf(); }));
    // A failed build also counts as a change worth rebuilding for.
    std::weak_ptr<const bool> alive = m_alive;
    auto connection = QObject::connect(target, &HolderBase::stateReplaced, this, [this, target] {
        if (target->buildError())
            invalidateSelf();
    });
    m_buildSubscriptions.emplace_back([connection] { QObject::disconnect(connection); });
    return target->state();
}

template <class H, class Selector>
auto HolderBase::watchSelect(Selector selector, const typename H::Key &key) {
    H *target = m_container->holder<H>(key);
    using Selected = std::decay_t<decltype(selector(target->state()))>;
    auto last = std::make_shared<Selected>(selector(target->state()));
    m_buildSubscriptions.push_back(target->addListener(
        [this, selector, last](const typename H::State *, const typename H::State &next) {
            Selected now = selector(next);
            if (!(now == *last)) {
                *last = std::move(now);
                invalidateSelf();
            }
        }));
    return *last;
}

template <class H> auto HolderBase::read(const typename H::Key &key) -> const typename H::State & {
    return m_container->read<H>(key);
}

template <class H> H *HolderBase::use(const typename H::Key &key) {
    return m_container->holder<H>(key);
}

template <class H, class Callback>
void HolderBase::listen(Callback callback, const typename H::Key &key, bool fireImmediately) {
    m_buildSubscriptions.push_back(
        m_container->listen<H>(std::move(callback), key, fireImmediately));
}

} // namespace ostrel

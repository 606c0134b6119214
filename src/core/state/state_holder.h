#pragma once

#include "core/state/async_state.h"
#include "core/state/detached_task.h"
#include "core/state/next_emission.h"
#include "core/state/subscription.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

class StateContainer;
class Override;

// The key of holders that exist once per container.
struct NoKey {
    bool operator==(const NoKey &) const = default;
};

// Tells, after a wait, whether the holder that started the work is still the live one
// (and, for a build, whether that build is still the current one).
class LiveGuard {
public:
    LiveGuard() = default;
    LiveGuard(std::shared_ptr<const bool> alive, std::shared_ptr<const quint64> generation)
        : m_alive(std::move(alive))
        , m_generation(std::move(generation))
        , m_startedIn(m_generation ? *m_generation : 0) {}
    bool isLive() const { return m_alive && *m_alive; }
    bool isCurrentBuild() const { return isLive() && *m_generation == m_startedIn; }

private:
    std::shared_ptr<const bool> m_alive;
    std::shared_ptr<const quint64> m_generation;
    quint64 m_startedIn = 0;
};

// Untyped part of every holder: identity, lifetime, observers and the
// build-scoped resources (watches, listeners and disposal callbacks).
class HolderBase : public QObject {
    Q_OBJECT
public:
    ~HolderBase() override;

    QString registryName() const { return m_name; }
    bool isKeepAlive() const { return m_keepAlive; }
    bool isDisposed() const { return !*m_alive; }
    int observerCount() const { return m_observers; }
    StateContainer *container() const { return m_container; }

    // For work that may outlive this holder: copy it before a wait, test it after.
    LiveGuard liveGuard() const { return LiveGuard(m_alive, m_generation); }

    // Runs when the current build is discarded (rebuild or disposal).
    void onDispose(std::function<void()> callback);

Q_SIGNALS:
    // The state was replaced (or the build failed); read the new one from the holder.
    void stateReplaced();
    void disposed();

protected:
    HolderBase() = default;

    // Dependencies, usable while building and afterwards. Each watch or listen
    // made during a build belongs to that build and ends when it is discarded.
    template <class H> auto watch(const typename H::Key &key = {}) -> const typename H::State &;
    template <class H, class Selector>
    auto watchSelect(Selector selector, const typename H::Key &key = {});
    template <class H> auto read(const typename H::Key &key = {}) -> const typename H::State &;
    template <class H> H *use(const typename H::Key &key = {});
    template <class H, class Callback>
    void listen(Callback callback, const typename H::Key &key = {}, bool fireImmediately = false);

    // Marks this holder for a rebuild.
    void invalidateSelf();

private:
    friend class StateContainer;
    template <class S> friend class StateHolderT;

    virtual void performBuild() = 0;
    void discardBuild();
    void addObserver();
    void removeObserver();
    static Subscription observationOf(HolderBase *target);

    StateContainer *m_container = nullptr;
    QString m_name;
    bool m_keepAlive = false;
    bool m_dirty = false;
    bool m_overridden = false;
    int m_observers = 0;
    quint64 m_creationIndex = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<quint64> m_generation = std::make_shared<quint64>(0);
    std::vector<Subscription> m_buildSubscriptions;
    std::vector<std::function<void()>> m_disposeCallbacks;
    std::function<void()> m_unregister;
};

// A holder with a state of type S. Listeners see the previous state (null on
// the first one) and the new one.
template <class S> class StateHolderT : public HolderBase {
public:
    using State = S;
    using Key = NoKey;
    using Listener = std::function<void(const S *previous, const S &next)>;
    static constexpr bool kKeepAlive = false;

    bool hasState() const { return m_state.has_value(); }
    const std::optional<HolderError> &buildError() const { return m_buildError; }

    // The current state; rethrows the error of a build that failed.
    const S &state() const {
        if (m_buildError)
            throw *m_buildError;
        return *m_state;
    }

    Subscription addListener(Listener listener) {
        const int id = ++m_nextListenerId;
        m_listeners.push_back({id, std::move(listener)});
        addObserver();
        std::weak_ptr<const bool> alive = m_alive;
        return Subscription([this, id, alive] {
            if (alive.expired() || !*alive.lock())
                return;
            std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
            removeObserver();
        });
    }

protected:
    void setState(S next) {
        m_buildError.reset();
        std::optional<S> previous = std::exchange(m_state, std::move(next));
        notify(previous ? &*previous : nullptr);
    }

    void setBuildError(HolderError error) {
        m_buildError = std::move(error);
        Q_EMIT stateReplaced();
    }

    // Used by overrides that hand in a ready state instead of building one.
    void setOverrideState(S state) { m_overrideState = std::move(state); }
    const std::optional<S> &overrideState() const { return m_overrideState; }

private:
    friend class StateContainer;
    friend class Override;

    void notify(const S *previous) {
        Q_EMIT stateReplaced();
        const auto ids = listenerIds();
        for (int id : ids) {
            if (isDisposed() || m_buildError)
                return;
            auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                   [id](const auto &entry) { return entry.first == id; });
            if (it == m_listeners.end())
                continue;
            auto callback = it->second; // may unsubscribe itself while running
            callback(previous, *m_state);
        }
    }

    std::vector<int> listenerIds() const {
        std::vector<int> ids;
        ids.reserve(m_listeners.size());
        for (const auto &entry : m_listeners)
            ids.push_back(entry.first);
        return ids;
    }

    std::optional<S> m_state;
    std::optional<S> m_overrideState;
    std::optional<HolderError> m_buildError;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListenerId = 0;
};

// A holder whose state is computed synchronously by build().
template <class S> class StateHolder : public StateHolderT<S> {
protected:
    virtual S build() = 0;

private:
    void performBuild() final {
        if (this->overrideState()) {
            this->setState(*this->overrideState());
            return;
        }
        try {
            this->setState(build());
        } catch (const HolderError &error) {
            this->setBuildError(error);
        } catch (const std::exception &error) {
            this->setBuildError(HolderError(QString::fromUtf8(error.what())));
        }
    }
};

// A holder whose state is computed by an asynchronous build. A build that a
// newer one superseded never writes its result.
template <class T> class AsyncNotifier : public StateHolderT<AsyncState<T>> {
public:
    using Value = T;

    // Waits until the holder is no longer loading; the value, or the error thrown.
    // The caller keeps the holder alive (by observing it) while it waits.
    QCoro::Task<T> future() {
        const LiveGuard guard = this->liveGuard();
        // Read now: once the holder is gone, `this` is not to be touched.
        const QString name = this->registryName();
        while (this->state().isLoading()) {
            co_await nextEmission(this, &HolderBase::stateReplaced);
            if (!guard.isLive())
                throw HolderError(QStringLiteral("%1 was disposed").arg(name));
        }
        const auto &settled = this->state();
        if (settled.hasError())
            throw *settled.error();
        co_return *settled.value();
    }

protected:
    virtual QCoro::Task<T> build() = 0;

    // Replaces the state directly (operations that bypass build).
    void setAsyncState(AsyncState<T> state) { this->setState(std::move(state)); }

private:
    void performBuild() final {
        if (this->overrideState()) {
            this->setState(*this->overrideState());
            return;
        }
        this->setState(this->hasState() && !this->buildError()
                           ? AsyncState<T>::loadingAfter(this->state())
                           : AsyncState<T>::loading());
        const LiveGuard guard = this->liveGuard();
        try {
            startDetached(settle(this, build(), guard), "Building a state");
        } catch (const HolderError &error) {
            this->setState(AsyncState<T>::error(error));
        } catch (const std::exception &error) {
            this->setState(AsyncState<T>::error(HolderError(QString::fromUtf8(error.what()))));
        }
    }

    static QCoro::Task<> settle(AsyncNotifier *self, QCoro::Task<T> task, LiveGuard guard) {
        std::optional<AsyncState<T>> result;
        try {
            result = AsyncState<T>::data(co_await std::move(task));
        } catch (const HolderError &error) {
            result = AsyncState<T>::error(error);
        } catch (const std::exception &error) {
            result = AsyncState<T>::error(HolderError(QString::fromUtf8(error.what())));
        }
        if (guard.isCurrentBuild())
            self->setState(std::move(*result));
    }
};

} // namespace ostrel

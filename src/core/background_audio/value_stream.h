#pragma once

#include "core/state/subscription.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace ostrel {

// Subscribers of one stream. Kept behind a shared pointer so that a subscription that
// outlives the stream (a holder disposed after the engine) cancels harmlessly.
template <class T> class StreamListeners {
public:
    using Callback = std::function<void(const T &)>;

    Subscription add(Callback callback) {
        const int id = m_state->nextId++;
        m_state->callbacks.emplace(id, std::move(callback));
        std::weak_ptr<State> weak = m_state;
        return Subscription([weak, id] {
            if (auto state = weak.lock())
                state->callbacks.erase(id);
        });
    }

    void deliver(const T &value) const {
        // A callback may subscribe or cancel while it runs: walk a snapshot of the ids.
        std::vector<int> ids;
        for (const auto &entry : m_state->callbacks)
            ids.push_back(entry.first);
        const std::shared_ptr<State> keep = m_state;
        for (int id : ids) {
            auto it = keep->callbacks.find(id);
            if (it == keep->callbacks.end())
                continue;
            Callback callback = it->second;
            callback(value);
        }
    }

private:
    struct State {
        std::map<int, Callback> callbacks;
        int nextId = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A stream with a current value: a new subscriber gets the latest value first, and an
// equal value is published again only when the stream repeats equal values. A value
// published by a subscriber while another is being delivered waits until every
// subscriber has that one, so that all of them see the values in publication order.
template <class T> class ValueStream {
public:
    explicit ValueStream(T initial, bool repeatsEqualValues = false)
        : m_value(std::move(initial))
        , m_repeatsEqualValues(repeatsEqualValues) {}

    const T &value() const { return m_value; }

    [[nodiscard]] Subscription subscribe(typename StreamListeners<T>::Callback callback) {
        // During a delivery the newcomer starts from the value being delivered; the values
        // still waiting reach it in order after that.
        const T latest = m_delivering ? m_delivering->front() : m_value;
        auto copy = callback;
        Subscription subscription = m_listeners.add(std::move(callback));
        copy(latest);
        return subscription;
    }

    void publish(T value) {
        if (!m_repeatsEqualValues && value == m_value)
            return;
        m_value = std::move(value);
        if (m_delivering) {
            m_delivering->push_back(m_value);
            return;
        }
        std::deque<T> queue{m_value};
        m_delivering = &queue;
        struct Done {
            std::deque<T> *&delivering;
            ~Done() { delivering = nullptr; }
        } done{m_delivering};
        while (!queue.empty()) {
            m_listeners.deliver(queue.front());
            queue.pop_front();
        }
    }

private:
    T m_value;
    bool m_repeatsEqualValues;
    StreamListeners<T> m_listeners;
    // The value being delivered first, then those published meanwhile; null when idle.
    std::deque<T> *m_delivering = nullptr;
};

// A stream of events: nothing is kept for later subscribers.
template <class T> class EventStream {
public:
    [[nodiscard]] Subscription subscribe(typename StreamListeners<T>::Callback callback) {
        return m_listeners.add(std::move(callback));
    }
    void publish(const T &value) { m_listeners.deliver(value); }

private:
    StreamListeners<T> m_listeners;
};

} // namespace ostrel

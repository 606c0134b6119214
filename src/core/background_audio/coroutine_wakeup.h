#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <utility>
#include <vector>

namespace ostrel {

// Something coroutines wait for. Waking resumes every waiter on a later turn of the
// event loop, never inside the caller: a waiter that ends and frees its frame can
// then not pull the ground from under the code that woke it.
class CoroutineWakeup {
public:
    auto wait() {
        struct Awaiter {
            CoroutineWakeup *wakeup;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                wakeup->m_waiting.push_back(handle);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

    // Waiters of a context that is gone are never resumed.
    void wakeAll(QObject *context) {
        for (std::coroutine_handle<> handle : std::exchange(m_waiting, {}))
            QMetaObject::invokeMethod(
                context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace ostrel

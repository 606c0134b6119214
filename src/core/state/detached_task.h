#pragma once

#include <QCoro/QCoroTask>

#include <QDebug>

#include <exception>
#include <utility>

namespace ostrel {

namespace detail {

template <typename T> QCoro::Task<> runDetached(QCoro::Task<T> task, const char *what) {
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qWarning().nospace().noquote() << what << " failed: " << error.what();
    } catch (...) {
        qWarning().nospace().noquote() << what << " failed";
    }
}

} // namespace detail

// Starts work that nobody waits for: preference writes, requests whose answer changes nothing,
// reports. The wrapper's frame owns `task` until it ends, and QCoro frees a finished coroutine
// whose task object is gone, so the work outlives its caller's frame safely. A failure cannot
// reach the caller any more, so it is logged with `what` (a static text naming the work).
template <typename T> void startDetached(QCoro::Task<T> task, const char *what) {
    // The one place a task is let go of on purpose.
    static_cast<void>(detail::runDetached(std::move(task), what));
}

} // namespace ostrel

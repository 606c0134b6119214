#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>

namespace ostrel {

// Runs `work` on the application's thread pool and resumes the caller on its own thread
// with the result; what `work` throws is thrown to the caller, as it was thrown. For
// reading outside input whose size the program does not choose, so that the UI thread
// keeps turning meanwhile; `work` touches nothing that another thread owns.
template <typename T> QCoro::Task<T> onWorkerThread(std::function<T()> work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    T result = co_await future;
    co_return result;
}

} // namespace ostrel

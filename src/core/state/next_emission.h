#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace ostrel {

// `co_await nextEmission(sender, &Sender::signal)` waits for the next emission of a signal
// without arguments, or for the sender's destruction, whichever comes first.
//
// qCoro(sender, signal) is not safe for signals that fire in bursts: each emission queues a
// call to the awaiter, the first one resumes the coroutine, and the next ones reach an
// awaiter that is gone (and resume a coroutine that has moved on or ended). Here only the
// first emission counts, and the resumption is posted through a token that the awaiter
// withdraws when it ends, so nothing queued can reach a finished wait. Waking on
// destruction keeps a waiter from hanging forever on a sender that is deleted.
template <class Sender, class Signal> class NextEmission {
public:
    NextEmission(Sender *sender, Signal signal)
        : m_sender(sender)
        , m_signal(signal) {}
    NextEmission(NextEmission &&) = default;
    NextEmission(const NextEmission &) = delete;
    NextEmission &operator=(const NextEmission &) = delete;
    ~NextEmission() {
        if (m_token)
            m_token->waiting = {};
        QObject::disconnect(m_emitted);
        QObject::disconnect(m_destroyed);
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        m_token = std::make_shared<Token>();
        m_token->waiting = waiting;
        // The emission runs inside the sender's own code (a state change, a teardown): the
        // waiter continues from the event loop instead, once that code is done.
        auto wake = [token = m_token] {
            if (token->scheduled)
                return;
            token->scheduled = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [token] {
                    if (auto waiting = std::exchange(token->waiting, {}))
                        waiting.resume();
                },
                Qt::QueuedConnection);
        };
        m_emitted = QObject::connect(m_sender.data(), m_signal, m_sender.data(), wake,
                                     Qt::DirectConnection);
        m_destroyed = QObject::connect(m_sender.data(), &QObject::destroyed, wake);
    }

    void await_resume() const noexcept {}

private:
    struct Token {
        std::coroutine_handle<> waiting;
        bool scheduled = false;
    };

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::shared_ptr<Token> m_token;
    QMetaObject::Connection m_emitted;
    QMetaObject::Connection m_destroyed;
};

template <class Sender, class Signal> auto nextEmission(Sender *sender, Signal signal) {
    return NextEmission<Sender, Signal>(sender, signal);
}

} // namespace ostrel

#include "features/remote/viewmodel/remote_timers.h"

#include <QTimer>

namespace ostrel {

namespace {

class QtRemoteTimer : public RemoteTimer {
public:
    QtRemoteTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> fire)
        : m_timer(new QTimer) {
        m_timer->setSingleShot(!repeating);
        QObject::connect(m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        m_timer->start(interval);
    }

    // A timer is often cancelled from its own callback (a retry that fails at once
    // schedules the next one), so the QTimer goes only once its signal has returned.
    ~QtRemoteTimer() override {
        QObject::disconnect(m_timer, nullptr, nullptr, nullptr);
        m_timer->stop();
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

} // namespace

std::unique_ptr<RemoteTimer> QtRemoteTimers::start(std::chrono::milliseconds interval,
                                                   bool repeating, std::function<void()> fire) {
    return std::make_unique<QtRemoteTimer>(interval, repeating, std::move(fire));
}

std::chrono::microseconds QtRemoteTimers::now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace ostrel

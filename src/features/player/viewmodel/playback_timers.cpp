/*
 * Suspends the awaiting coroutine on a single-shot timer, so the event loop keeps running
 * meanwhile.
 */
#include "features/player/viewmodel/playback_timers.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

namespace ostrel {

QCoro::Task<> QtPlaybackTimers::delay(std::chrono::milliseconds interval) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(interval);
    co_await timer;
}

} // namespace ostrel

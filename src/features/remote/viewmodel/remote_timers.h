#pragma once

#include "core/state/state_holder.h"

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel {

// A running timer of the device channel; destroying it cancels it.
class RemoteTimer {
public:
    virtual ~RemoteTimer() = default;
};

// Where the remote devices' timers and clock come from. The program uses the event
// loop's timers and a monotonic clock; tests hand in timers that they fire themselves
// and a clock that they move, so that a back-off of half a minute or the once-a-second
// limit of state messages takes no time.
class RemoteTimers {
public:
    virtual ~RemoteTimers() = default;
    virtual std::unique_ptr<RemoteTimer> start(std::chrono::milliseconds interval, bool repeating,
                                               std::function<void()> fire) = 0;
    // A one-shot timer that gives up on a wait (a handshake) rather than schedules
    // work; kept apart so that tests can tell it from the back-off.
    virtual std::unique_ptr<RemoteTimer> startDeadline(std::chrono::milliseconds interval,
                                                       std::function<void()> fire) {
        return start(interval, false, std::move(fire));
    }
    // Time that only moves forward; only differences mean anything.
    virtual std::chrono::microseconds now() const = 0;
};

class QtRemoteTimers : public RemoteTimers {
public:
    std::unique_ptr<RemoteTimer> start(std::chrono::milliseconds interval, bool repeating,
                                       std::function<void()> fire) override;
    std::chrono::microseconds now() const override;
};

class RemoteTimersProvider : public StateHolder<std::shared_ptr<RemoteTimers>> {
public:
    static constexpr auto kName = "remoteTimersProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override { return std::make_shared<QtRemoteTimers>(); }
};

} // namespace ostrel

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

// Where the device channel's ping and reconnect timers come from. The program uses
// the event loop's timers; tests hand in timers that they fire themselves, so that a
// back-off of half a minute takes no time.
class RemoteTimers {
public:
    virtual ~RemoteTimers() = default;
    virtual std::unique_ptr<RemoteTimer> start(std::chrono::milliseconds interval, bool repeating,
                                               std::function<void()> fire) = 0;
};

class QtRemoteTimers : public RemoteTimers {
public:
    std::unique_ptr<RemoteTimer> start(std::chrono::milliseconds interval, bool repeating,
                                       std::function<void()> fire) override;
};

class RemoteTimersProvider : public StateHolder<std::shared_ptr<RemoteTimers>> {
public:
    static constexpr auto kName = "remoteTimersProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override { return std::make_shared<QtRemoteTimers>(); }
};

} // namespace ostrel

#pragma once

#include "core/state/state_holder.h"

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel {

// A pending one-shot timer of the search field; destroying it cancels it.
class DebounceTimer {
public:
    virtual ~DebounceTimer() = default;
};

// Where the search field's quiet-time timer comes from: the event loop's timers in the
// program, timers on a clock that the test moves in tests.
class DebounceTimers {
public:
    virtual ~DebounceTimers() = default;
    virtual std::unique_ptr<DebounceTimer> start(std::chrono::milliseconds interval,
                                                 std::function<void()> fire) = 0;
};

class QtDebounceTimers : public DebounceTimers {
public:
    std::unique_ptr<DebounceTimer> start(std::chrono::milliseconds interval,
                                         std::function<void()> fire) override;
};

class SearchTimersProvider : public StateHolder<std::shared_ptr<DebounceTimers>> {
public:
    static constexpr auto kName = "searchTimersProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override { return std::make_shared<QtDebounceTimers>(); }
};

} // namespace ostrel

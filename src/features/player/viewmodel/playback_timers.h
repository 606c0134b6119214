#pragma once

#include "core/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace ostrel {

// Where the play retry's waits come from: the event loop's timers in the program,
// a clock that the test moves by hand in tests.
class PlaybackTimers {
public:
    virtual ~PlaybackTimers() = default;
    virtual QCoro::Task<> delay(std::chrono::milliseconds interval) = 0;
};

class QtPlaybackTimers : public PlaybackTimers {
public:
    QCoro::Task<> delay(std::chrono::milliseconds interval) override;
};

class PlaybackTimersProvider : public StateHolder<std::shared_ptr<PlaybackTimers>> {
public:
    static constexpr auto kName = "playbackTimersProvider";
    static constexpr bool kKeepAlive = true;

protected:
    State build() override { return std::make_shared<QtPlaybackTimers>(); }
};

} // namespace ostrel

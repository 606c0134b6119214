/*
 * Gives tests an audio engine they steer by hand. A load takes an id and suspends until an outcome
 * is stored under that id, then returns or throws. At most one load is pending, its id in
 * m_pending, where 0 means none. Finishing, failing, stopping and a newer load all end it through
 * settle(). With a clock set, loads, pauses and seeks suspend until advance() has moved time to
 * their deadlines.
 */
#include "fake_audio_engine.h"

#include <QTimer>

#include <QCoro/QCoroSignal>

namespace ostrel::testing {

QCoro::Task<> FakeAudioEngine::load(QString url, std::optional<MediaDuration> start,
                                    MediaDescription media) {
    loads.append({url, start, media});
    if (m_pending)
        settle(m_pending, Outcome{true, std::nullopt});
    const quint64 id = ++m_nextId;
    m_pending = id;
    setDurationValue(std::nullopt);
    setPositionValue(start.value_or(MediaDuration::zero()));
    setPhase(ProcessingPhase::loading);
    std::optional<QCoro::Task<>> timed;
    if (m_clock)
        timed = finishLoadAfter(id);
    else if (autoLoad)
        QTimer::singleShot(0, this, [this, id] {
            if (m_pending == id)
                finishLoad();
        });
    // The signal carries no id, so each waiting load wakes and looks for its own outcome. Testing
    // first also covers one stored before the wait began.
    while (!m_outcomes.contains(id))
        co_await qCoro(this, &FakeAudioEngine::settled);
    const Outcome outcome = m_outcomes[id];
    m_outcomes.erase(id);
    if (outcome.interrupted)
        throw LoadInterrupted();
    if (outcome.error)
        throw EngineFailure(*outcome.error);
}

void FakeAudioEngine::takeTime(FakePlaybackTimers *clock, std::chrono::milliseconds loadTime,
                               std::chrono::milliseconds pauseTime,
                               std::chrono::milliseconds seekTime) {
    m_clock = clock;
    m_loadTime = loadTime;
    m_pauseTime = pauseTime;
    m_seekTime = seekTime;
}

QCoro::Task<> FakeAudioEngine::finishLoadAfter(quint64 id) {
    co_await m_clock->delay(m_loadTime);
    // A newer load may have taken over during the delay; without this check, the timer of load 1
    // would finish load 2.
    if (m_pending == id)
        finishLoad();
}

// The outcome is stored and m_pending cleared before the signal, so whoever it wakes sees the
// settled state.
void FakeAudioEngine::settle(quint64 id, Outcome outcome) {
    m_outcomes[id] = outcome;
    if (m_pending == id)
        m_pending = 0;
    Q_EMIT settled();
}

void FakeAudioEngine::finishLoad() {
    if (!m_pending)
        return;
    setDurationValue(MediaDuration(std::chrono::seconds(180)));
    setPhase(ProcessingPhase::ready);
    settle(m_pending, Outcome{});
}

void FakeAudioEngine::failLoad(EngineError error) {
    if (!m_pending)
        return;
    setPhase(ProcessingPhase::idle);
    reportError(error);
    settle(m_pending, Outcome{false, error});
}

void FakeAudioEngine::play() {
    ++playCalls;
    if (!dropPlays)
        setPlayingFlag(true);
}

QCoro::Task<> FakeAudioEngine::pause() {
    ++pauseCalls;
    // The flag clears at once; only completion waits for the clock.
    setPlayingFlag(false);
    if (m_clock)
        co_await m_clock->delay(m_pauseTime);
}

QCoro::Task<> FakeAudioEngine::seek(MediaDuration position) {
    seeks.append(position);
    if (m_clock)
        co_await m_clock->delay(m_seekTime);
    setPositionValue(position);
    if (processingState() == ProcessingPhase::completed)
        setPhase(ProcessingPhase::ready);
    co_return;
}

QCoro::Task<> FakeAudioEngine::setVolume(double volume) {
    publishVolume(volume);
    co_return;
}

QCoro::Task<> FakeAudioEngine::stop() {
    if (m_pending)
        settle(m_pending, Outcome{true, std::nullopt});
    setPhase(ProcessingPhase::idle);
    co_return;
}

QCoro::Task<> FakePlaybackTimers::delay(std::chrono::milliseconds interval) {
    // At 50 ms, a delay of 100 ends at 150: advancing by 60 wakes the loop at 110, and it waits
    // again.
    const auto deadline = m_now + interval;
    ++m_waiting;
    while (m_now < deadline)
        co_await qCoro(this, &FakePlaybackTimers::advanced);
    --m_waiting;
}

void FakePlaybackTimers::advance(std::chrono::milliseconds by) {
    m_now += by;
    Q_EMIT advanced();
}

} // namespace ostrel::testing

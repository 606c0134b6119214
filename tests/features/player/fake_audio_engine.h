#pragma once

#include "core/background_audio/audio_engine.h"
#include "features/player/viewmodel/playback_timers.h"

#include <QList>
#include <QObject>

#include <map>

namespace ostrel::testing {

class FakePlaybackTimers;

// An engine whose loads, phases, positions and errors the test decides. Loads stay
// pending until the test settles them (or settle on the next turn with autoLoad), or,
// with a clock, take their time on the test's clock as pauses and seeks then do too.
class FakeAudioEngine : public AudioEngine {
    Q_OBJECT
public:
    struct LoadCall {
        QString url;
        std::optional<MediaDuration> start;
        MediaDescription media;
    };

    QCoro::Task<> load(QString url, std::optional<MediaDuration> start,
                       MediaDescription media) override;
    void play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(MediaDuration position) override;
    QCoro::Task<> setVolume(double volume) override;
    void setSpeed(double speed) override { setSpeedValue(speed); }
    QCoro::Task<> stop() override;

    // Settles the newest pending load: loaded and ready, or failed with `error`.
    void finishLoad();
    void failLoad(EngineError error);
    bool hasPendingLoad() const { return m_pending != 0; }

    void setPosition(MediaDuration position) { setPositionValue(position); }
    void setDuration(std::optional<MediaDuration> duration) { setDurationValue(duration); }
    void setPhaseTo(ProcessingPhase phase) { setPhase(phase); }
    void emitError(EngineError error) { reportError(error); }

    // Loads settle by themselves on the next turn of the event loop.
    bool autoLoad = false;
    // Play requests that do not take (the flag stays clear), as some platforms drop them.
    bool dropPlays = false;
    // When set, a load finishes `loadTime` after it started, a pause completes `pauseTime`
    // after the flag cleared and a seek lands after `seekTime`, all on this clock.
    void takeTime(FakePlaybackTimers *clock, std::chrono::milliseconds loadTime,
                  std::chrono::milliseconds pauseTime, std::chrono::milliseconds seekTime);

    QList<LoadCall> loads;
    int playCalls = 0;
    int pauseCalls = 0;
    QList<MediaDuration> seeks;

Q_SIGNALS:
    void settled();

private:
    struct Outcome {
        bool interrupted = false;
        std::optional<EngineError> error;
    };
    void settle(quint64 id, Outcome outcome);
    QCoro::Task<> finishLoadAfter(quint64 id);

    FakePlaybackTimers *m_clock = nullptr;
    std::chrono::milliseconds m_loadTime{0};
    std::chrono::milliseconds m_pauseTime{0};
    std::chrono::milliseconds m_seekTime{0};

    quint64 m_nextId = 0;
    quint64 m_pending = 0;
    std::map<quint64, Outcome> m_outcomes;
};

// Waits that end when the test moves the clock past them.
class FakePlaybackTimers : public QObject, public PlaybackTimers {
    Q_OBJECT
public:
    QCoro::Task<> delay(std::chrono::milliseconds interval) override;
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return m_now; }
    int waiting() const { return m_waiting; }

Q_SIGNALS:
    void advanced();

private:
    std::chrono::milliseconds m_now{0};
    int m_waiting = 0;
};

} // namespace ostrel::testing

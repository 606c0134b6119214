/*
 * Holds the engine-independent half of the player: the published values, the position ticker and
 * the loudness arithmetic. A concrete engine reports what happened through the protected setters,
 * which publish to subscribers. Changes to the playing flag or the duration also retune the
 * ticker, whose ticks call back into the engine's refreshPosition. The setters for the upcoming
 * source and the loudness target store the value first, then call a hook in which the engine reads
 * it back.
 */
#include "core/background_audio/audio_engine.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

QString processingPhaseName(ProcessingPhase phase) {
    switch (phase) {
    case ProcessingPhase::idle:
        return QStringLiteral("idle");
    case ProcessingPhase::loading:
        return QStringLiteral("loading");
    case ProcessingPhase::buffering:
        return QStringLiteral("buffering");
    case ProcessingPhase::ready:
        return QStringLiteral("ready");
    case ProcessingPhase::completed:
        return QStringLiteral("completed");
    }
    return QStringLiteral("idle");
}

QString EngineError::text() const {
    // The message goes in last, so a percent sign in it is not taken for a placeholder.
    return QStringLiteral("%1 %2").arg(code).arg(message.value_or(QStringLiteral("null")));
}

// The text is built from m_error, since the parameter has been moved from by then, and kept as a
// member because what() returns a pointer into it.
EngineFailure::EngineFailure(EngineError error)
    : m_error(std::move(error))
    , m_what(
          m_error.message.value_or(QStringLiteral("Audio error %1").arg(m_error.code)).toUtf8()) {}

AudioEngine::AudioEngine() {
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, [this] { refreshPosition(); });
}

AudioEngine::~AudioEngine() = default;

std::chrono::milliseconds AudioEngine::positionPeriod(std::optional<MediaDuration> duration) {
    using std::chrono::milliseconds;
    if (!duration)
        return milliseconds(16);
    // A song of 80 s gives 100 ms; one of 10 s gives 12 ms, raised to 16.
    const auto period = std::chrono::duration_cast<milliseconds>(*duration / 800);
    return std::clamp(period, milliseconds(16), milliseconds(200));
}

void AudioEngine::setUpcoming(std::optional<UpcomingSource> upcoming) {
    if (upcoming == m_upcoming)
        return;
    m_upcoming = std::move(upcoming);
    upcomingChanged();
}

void AudioEngine::setLoudnessTarget(std::optional<double> lufs) {
    if (lufs == m_loudnessTarget)
        return;
    m_loudnessTarget = lufs;
    loudnessTargetChanged();
}

std::optional<double> normalizationGain(const std::optional<SourceLoudness> &loudness,
                                        std::optional<double> target) {
    if (!loudness || !target || !std::isfinite(loudness->integrated) || !std::isfinite(*target))
        return std::nullopt;
    const double gain = *target - loudness->integrated;
    if (gain <= 0)
        return gain;
    // A boost stops where the peak meets the ceiling; a source already above it is left as
    // it is rather than turned down, quiet as it is.
    const bool knownPeak = loudness->peak && std::isfinite(*loudness->peak);
    // With target -14, loudness -20 and peak -3, the wanted 6 dB is cut to the 2 dB of room; an
    // unknown peak leaves no room, so the gain is 0.
    const double room = knownPeak ? std::max(0.0, kNormalizedPeakCeiling - *loudness->peak) : 0.0;
    return std::min(gain, room);
}

void AudioEngine::setPlayingFlag(bool playing) {
    m_state.publish(EngineState(playing, m_state.value().processing));
    updateTicker();
}

void AudioEngine::setPhase(ProcessingPhase phase) {
    m_state.publish(EngineState(m_state.value().playing, phase));
}

void AudioEngine::setPositionValue(MediaDuration position) {
    m_position.publish(position);
}

void AudioEngine::setDurationValue(std::optional<MediaDuration> duration) {
    m_duration.publish(duration);
    updateTicker();
}

void AudioEngine::publishVolume(double volume) {
    m_volume.publish(volume);
}

void AudioEngine::reportError(const EngineError &error) {
    m_errors.publish(error);
}

void AudioEngine::updateTicker() {
    if (!playing()) {
        m_ticker.stop();
        return;
    }
    const auto period = positionPeriod(duration());
    // Starting a running timer begins its interval anew, so an unchanged period leaves it alone
    // and repeated updates cannot delay the next tick.
    if (!m_ticker.isActive() || m_ticker.intervalAsDuration() != period)
        m_ticker.start(period);
}

} // namespace ostrel

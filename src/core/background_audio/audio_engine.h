#pragma once

#include "core/background_audio/value_stream.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

namespace ostrel {

// Positions and lengths inside a source.
using MediaDuration = std::chrono::microseconds;

// What the decoder is doing.
enum class ProcessingPhase {
    idle,      // no source, or the source was dropped
    loading,   // the source is being opened
    buffering, // positioned, waiting for data
    ready,     // able to play at once
    completed, // the end of the media was reached
};

QString processingPhaseName(ProcessingPhase phase);

// The engine's playing flag and phase, as one value.
class EngineState {
    Q_GADGET
    QML_VALUE_TYPE(engineState)
    Q_PROPERTY(bool playing MEMBER playing CONSTANT)
    Q_PROPERTY(QString processingName READ processingName CONSTANT)
    // The "Play"/"Pause" choice of every play control.
    Q_PROPERTY(bool playingAndReady READ isPlayingAndReady CONSTANT)
    // The player screen's loading form: the phase alone.
    Q_PROPERTY(bool loading READ isLoading CONSTANT)
    // The mini player's and song rows' loading form: only while playback is wanted.
    Q_PROPERTY(bool wantedLoading READ isWantedLoading CONSTANT)
public:
    EngineState() = default;
    EngineState(bool playing, ProcessingPhase processing)
        : playing(playing)
        , processing(processing) {}

    bool playing = false;
    ProcessingPhase processing = ProcessingPhase::idle;

    bool isPlayingAndReady() const { return playing && processing == ProcessingPhase::ready; }
    bool isLoading() const {
        return processing == ProcessingPhase::loading || processing == ProcessingPhase::buffering;
    }
    bool isWantedLoading() const { return playing && isLoading(); }
    QString processingName() const { return processingPhaseName(processing); }

    bool operator==(const EngineState &) const = default;
};

// How loud a source was measured to be: its integrated loudness (EBU R128, LUFS) and, when
// known, its highest sample (dBFS).
struct SourceLoudness {
    double integrated = 0;
    std::optional<double> peak;

    bool operator==(const SourceLoudness &) const = default;
};

// The highest level a boost may take a source's peak to, in dBFS: a decibel below full scale,
// for the peaks a sample peak does not show between samples.
inline constexpr double kNormalizedPeakCeiling = -1.0;

// The gain in dB that brings a source to `target` LUFS. A boost is held down so that the
// source's peak stays at or below kNormalizedPeakCeiling (never turning into a cut), and a
// source of unknown peak is only ever turned down. None when either is missing: such a source
// plays as it is.
std::optional<double> normalizationGain(const std::optional<SourceLoudness> &loudness,
                                        std::optional<double> target);

// What travels with each source, for the system's media controls, and its loudness.
struct MediaDescription {
    QString id;
    QString title;
    std::optional<QString> artist;
    std::optional<QUrl> artworkUri;
    bool playable = true;
    std::optional<SourceLoudness> loudness = std::nullopt;

    bool operator==(const MediaDescription &) const = default;
};

// An error the engine reports: its code and, when it has one, its message.
struct EngineError {
    int code = 0;
    std::optional<QString> message;

    // "<code> <message>", with "null" for a missing message.
    QString text() const;
    bool operator==(const EngineError &) const = default;
};

// What follows a source that plays to its end: the source at `url`, after the one loaded from
// `after`.
struct UpcomingSource {
    QString after;
    QString url;
    std::optional<SourceLoudness> loudness = std::nullopt;

    bool operator==(const UpcomingSource &) const = default;
};

// A load or another operation that the engine could not carry out.
class EngineFailure : public std::exception {
public:
    explicit EngineFailure(EngineError error);
    const EngineError &error() const { return m_error; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    EngineError m_error;
    QByteArray m_what;
};

// A load that a newer load, or a stop, replaced before it finished. Not an error of the source.
class LoadInterrupted : public std::exception {
public:
    const char *what() const noexcept override { return "Loading interrupted"; }
};

// The application's one audio player. It holds at most one source at a time; its
// playing flag changes only through play and pause (the end of the media leaves it
// set), and its parts are readable at once and as streams. Every stream delivers
// on the event loop's thread.
class AudioEngine : public QObject {
    Q_OBJECT
public:
    ~AudioEngine() override;

    // Replaces the source and starts loading it at once, at `start` or at zero. Completes
    // when the source is loaded and positioned; throws LoadInterrupted when a newer load or
    // a stop replaces it first, EngineFailure when the source cannot be opened.
    virtual QCoro::Task<> load(QString url, std::optional<MediaDuration> start,
                               MediaDescription media) = 0;
    // Sets the playing flag at once, then starts or resumes the output.
    virtual void play() = 0;
    // Clears the playing flag; completes when the output has stopped.
    virtual QCoro::Task<> pause() = 0;
    // Moves within the current source; the playing flag is unchanged.
    virtual QCoro::Task<> seek(MediaDuration position) = 0;
    // 0.0 to 1.0; the value read back is the value set.
    virtual QCoro::Task<> setVolume(double volume) = 0;
    virtual void setSpeed(double speed) = 0;
    // Drops the source (phase idle); a load in progress ends interrupted.
    virtual QCoro::Task<> stop() = 0;

    // The source that follows the current one when it plays to its end; none when playback
    // stops there. It counts only while the current source is the one loaded from `after`,
    // and stays until it is replaced. An engine that can join two sources prepares it, so that
    // its first sample follows the last one of the current source. The end still shows as
    // `completed`, and what answers it takes up the source that already plays: a load of that
    // URL from the start, or, when the source follows itself, a seek to zero. Engines that
    // cannot join sources only keep the value.
    void setUpcoming(std::optional<UpcomingSource> upcoming);
    const std::optional<UpcomingSource> &upcoming() const { return m_upcoming; }

    // The loudness every source is brought to (LUFS), by normalizationGain of its own; none
    // plays each source as it is. Applies to the playing source at once, and to the sources
    // that follow it.
    void setLoudnessTarget(std::optional<double> lufs);
    std::optional<double> loudnessTarget() const { return m_loudnessTarget; }

    bool playing() const { return m_state.value().playing; }
    ProcessingPhase processingState() const { return m_state.value().processing; }
    EngineState state() const { return m_state.value(); }
    MediaDuration position() const { return m_position.value(); }
    std::optional<MediaDuration> duration() const { return m_duration.value(); }
    double volume() const { return m_volume.value(); }
    double speed() const { return m_speed; }

    [[nodiscard]] Subscription subscribeState(std::function<void(const EngineState &)> callback) {
        return m_state.subscribe(std::move(callback));
    }
    [[nodiscard]] Subscription subscribePosition(std::function<void(const MediaDuration &)> cb) {
        return m_position.subscribe(std::move(cb));
    }
    [[nodiscard]] Subscription
    subscribeDuration(std::function<void(const std::optional<MediaDuration> &)> callback) {
        return m_duration.subscribe(std::move(callback));
    }
    [[nodiscard]] Subscription subscribeVolume(std::function<void(const double &)> callback) {
        return m_volume.subscribe(std::move(callback));
    }
    [[nodiscard]] Subscription subscribeErrors(std::function<void(const EngineError &)> callback) {
        return m_errors.subscribe(std::move(callback));
    }

    // How often the position is published while playing: the duration divided by 800,
    // bounded to 16..200 ms, and 16 ms while the duration is unknown.
    static std::chrono::milliseconds positionPeriod(std::optional<MediaDuration> duration);

protected:
    AudioEngine();

    void setPlayingFlag(bool playing);
    void setPhase(ProcessingPhase phase);
    void setPositionValue(MediaDuration position);
    void setDurationValue(std::optional<MediaDuration> duration);
    void publishVolume(double volume);
    void setSpeedValue(double speed) { m_speed = speed; }
    void reportError(const EngineError &error);

    // Called on each tick of the position period while playing: the engine publishes the
    // position it has come to since the last tick, if any.
    virtual void refreshPosition() {}
    // Called when the upcoming source changed.
    virtual void upcomingChanged() {}
    // Called when the loudness target changed.
    virtual void loudnessTargetChanged() {}

private:
    void updateTicker();

    ValueStream<EngineState> m_state{EngineState{}};
    ValueStream<MediaDuration> m_position{MediaDuration::zero()};
    ValueStream<std::optional<MediaDuration>> m_duration{std::nullopt};
    ValueStream<double> m_volume{1.0, true};
    EventStream<EngineError> m_errors;
    double m_speed = 1.0;
    std::optional<UpcomingSource> m_upcoming;
    std::optional<double> m_loudnessTarget;
    QTimer m_ticker;
};

} // namespace ostrel

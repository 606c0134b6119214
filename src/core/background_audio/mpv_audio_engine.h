#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/background_audio/coroutine_wakeup.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <chrono>

#include <memory>

struct mpv_handle;
struct mpv_event;

namespace ostrel {

// The environment variable that picks the audio output: "null" selects mpv's null
// output (tests and CI, where no sound device exists); unset or empty is the system's
// default output.
inline constexpr auto kAudioOutputVariable = "OSTREL_AUDIO_OUTPUT";

// The audio engine over libmpv: the only code that talks to mpv. mpv's wakeup callback
// only posts a queued call to this object, which then drains mpv's events on the UI
// thread; every request to mpv from here is asynchronous.
//
// mpv reports a new position with every chunk of audio it plays, several times a period.
// While playback runs steadily the latest one is held and published on the period's tick;
// every other engine event publishes a held position first, and the first position after a
// load or a seek goes out at once. A seek's target stands until mpv has moved there
// and played up to it.
//
// The upcoming source is the entry after the playing one in mpv's playlist, so that mpv
// opens it ahead and plays on into it without a gap. When mpv moves on by itself, the
// source it left shows as `completed` and the one it moved on to is held, unpublished,
// until the listener's answer takes it up (a load of its URL from the start, or a seek to
// zero when the source follows itself); any other answer replaces or reloads it.
class MpvAudioEngine : public AudioEngine {
    Q_OBJECT
public:
    // How long a server may leave a request unanswered before the load, or the song,
    // fails: the time a REST call is given.
    static constexpr std::chrono::milliseconds kNetworkTimeout{15000};

    // How one source gives way to the upcoming one.
    enum class Joining {
        gapless,  // mpv plays on into the upcoming source, queued after the current one
        afterEnd, // the source stops at its end; the load that answers the end opens the next
    };

    // Needs the application object (mpv reads LC_NUMERIC, which it sets to "C").
    explicit MpvAudioEngine(std::chrono::milliseconds networkTimeout = kNetworkTimeout,
                            Joining joining = Joining::gapless);
    ~MpvAudioEngine() override;

    QCoro::Task<> load(QString url, std::optional<MediaDuration> start,
                       MediaDescription media) override;
    void play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> seek(MediaDuration position) override;
    QCoro::Task<> setVolume(double volume) override;
    void setSpeed(double speed) override;
    QCoro::Task<> stop() override;

    const std::optional<MediaDescription> &media() const { return m_media; }

    // The mpv volume percentage for a 0.0-1.0 value, and back.
    static double mpvVolumeFor(double volume);

    // For tests and diagnostics: the address of the entry that mpv's own playlist holds
    // after the playing one (read from mpv), and how many sources mpv moved on to by itself
    // were then taken up without a new load.
    std::optional<QString> nextInMpvPlaylist() const;
    // The same entry with mpv's id for it: an entry queued again gets a new id.
    struct MpvEntry {
        QString url;
        qint64 id = -1;
    };
    std::optional<MpvEntry> nextEntryInMpvPlaylist() const;
    int joinedSources() const { return m_joined; }
    // For tests and diagnostics: the gain in dB of the filter mpv applies now (read from mpv),
    // none when it applies no filter.
    std::optional<double> gainInMpv() const;
    // For tests and diagnostics: a number property as mpv holds it now, none before mpv's core
    // has started.
    std::optional<double> numberInMpv(const char *property) const;

    // mpv's per-entry option that plays a source at `gainDb` (nothing: as it is).
    static QByteArray audioFilterOption(std::optional<double> gainDb);

protected:
    void refreshPosition() override;
    void upcomingChanged() override;
    void loudnessTargetChanged() override;

private:
    struct Load;
    // An entry queued in mpv's playlist: its address and the gain it plays at.
    struct Queued {
        QString url;
        std::optional<double> gain;
    };
    // A source mpv moved on to by itself, not yet taken up: what it has done meanwhile.
    struct Carried {
        qint64 entryId = -1; // -1: mpv started nothing that can be taken up
        QString url;
        std::optional<double> gain;
        bool fileLoaded = false;
        bool restarted = false;
        bool eof = false;
        std::optional<MediaDuration> duration;
    };

    std::shared_ptr<Load> startLoad(const QString &url, std::optional<MediaDuration> start,
                                    MediaDescription media);
    std::shared_ptr<Load> takeUpCarried(MediaDescription media);
    void beginCarried(qint64 entryId);
    void syncUpcoming();
    void forgetQueued();
    // Sets mpv's filter for the playing source when its gain is not the one wanted.
    void applySourceGain();
    std::optional<double> wantedSourceGain() const;
    // The duration mpv holds now, read at once.
    std::optional<MediaDuration> mpvDuration() const;

    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handlePropertyChange(const mpv_event &event);
    void takePosition(MediaDuration position);
    void publishHeldPosition();
    void dropHeldPosition();
    void settleLoad(std::optional<EngineError> error, bool interrupted);
    void updatePhase();
    bool endedEarly() const;
    QCoro::Task<int> request(quint64 id);
    quint64 nextRequestId() { return ++m_requestCounter; }
    quint64 setPropertyAsync(const char *name, const QString &value);
    quint64 setFlagAsync(const char *name, bool value);
    quint64 setDoubleAsync(const char *name, double value);
    quint64 commandAsync(const QList<QByteArray> &arguments);
    // mpv's core is started by the first load: until then nothing needs it, and starting it
    // loads libmpv, which a start that plays nothing should not wait for. False when it
    // could not start, then and for every later load.
    bool ensureCore();

    mpv_handle *m_mpv = nullptr;
    Joining m_joining = Joining::gapless;
    std::chrono::milliseconds m_networkTimeout;
    bool m_coreFailed = false;
    quint64 m_requestCounter = 0;
    QHash<quint64, int> m_finished;
    std::optional<MediaDescription> m_media;

    // The load in progress, and whether the source is open and positioned.
    std::shared_ptr<Load> m_load;
    quint64 m_loadGeneration = 0;
    std::atomic<bool> m_wakePending{false};
    // Requests that finished, loads that settled, and mpv positioned after a load or seek.
    CoroutineWakeup m_requestsFinished;
    CoroutineWakeup m_loadSettled;
    CoroutineWakeup m_restarted;
    qint64 m_activeEntry = -1;
    quint64 m_restarts = 0;
    bool m_fileOpen = false;
    bool m_eof = false;
    bool m_broken = false;
    bool m_seeking = false;
    bool m_pausedForCache = false;
    bool m_mpvPaused = true;
    // A position mpv reported during steady playback that is not published yet.
    std::optional<MediaDuration> m_heldPosition;
    // From a seek request until mpv has positioned: what mpv reports meanwhile may still
    // be from before the seek.
    bool m_seekPending = false;
    quint64 m_seeks = 0;
    // The last seek's target, until mpv has reported a position at or past it.
    std::optional<MediaDuration> m_seekTarget;
    // The next position mpv reports is the first after positioning: published at once.
    bool m_positioned = false;

    // The address of the current source (the newest load's, or the one taken up).
    QString m_sourceUrl;
    // The gain mpv plays the current source at: an option of its playlist entry, or set while
    // it plays (mpv restores its own value when the entry ends).
    std::optional<double> m_sourceGain;
    // The upcoming source's address as queued in mpv's playlist after the current entry, and
    // the gain it was queued with.
    std::optional<QString> m_queuedUrl;
    std::optional<double> m_queuedGain;
    // Appends whose reply has not come (request id to entry), and the entries mpv made of
    // them (entry id to entry): whichever of those mpv starts by itself, it moved on to.
    QHash<quint64, Queued> m_pendingAppends;
    QHash<qint64, Queued> m_appended;
    // mpv ended the current source at its end and is starting the entry after it.
    bool m_advancing = false;
    std::optional<Carried> m_carried;
    int m_joined = 0;
};

} // namespace ostrel

/*
 * Keeps one snapshot, m_state, of what the system's media controls show, and turns their commands
 * into calls on the player's holders. Each watched change except position runs refresh(), which
 * rebuilds the snapshot and signals only real differences. Positions go to onPosition() instead,
 * which compares each with the one before to detect jumps. Commands check the snapshot or the
 * holders first and then run detached; they do not write m_state, so their effect shows only when
 * the holders report it back. seekTo() and onPosition() share m_jumps so that one seek is not
 * announced twice.
 */
#include "features/media_controls/media_controls_adapter.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace ostrel {

namespace {

// Commands come from outside the window: a failure has no screen to go to, and the
// player's own error reporting has already told the user what matters.
template <class Start> QCoro::Task<> runCommand(const char *name, Start start) {
    // `start` is taken by value, so the closure lives in this coroutine's frame until the command
    // ends. Held by reference, it would dangle once the detached caller returned.
    try {
        co_await start();
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Media controls: %1 failed: %2")
                                  .arg(QLatin1String(name), QString::fromUtf8(error.what()));
    }
}

// Runs `operation` on the holder unless it is gone by the time the command starts.
template <class Holder, class Operation>
void runOn(StateContainer &container, const char *name, Operation operation) {
    // The QPointer becomes null when the holder is destroyed, so the check inside the closure
    // turns a late command into a no-op.
    QPointer<Holder> holder = container.holder<Holder>();
    startDetached(runCommand(name,
                             [holder, operation]() -> QCoro::Task<> {
                                 if (holder)
                                     co_await operation(*holder);
                             }),
                  name);
}

} // namespace

MediaControlsAdapter::MediaControlsAdapter(StateContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container) {
    // One generic lambda serves holders of different types: it ignores the old and new values,
    // because refresh() reads everything again from the container.
    const auto changed = [this](const auto *, const auto &) { refresh(); };
    m_subscriptions.push_back(m_container.listen<CurrentSong>(changed));
    m_subscriptions.push_back(m_container.listen<PlayQueue>(changed));
    m_subscriptions.push_back(m_container.listen<PlayerState>(
        [this](const AsyncState<EngineState> *previous, const AsyncState<EngineState> &next) {
            // Playback moves on from where it stood when it started, resumed or stalled:
            // a position that stayed put while loading is no jump once playing begins.
            if (!previous || previous->value() != next.value())
                m_sinceLastPosition.restart();
            refresh();
        }));
    m_subscriptions.push_back(m_container.listen<PlayerDuration>(changed));
    m_subscriptions.push_back(m_container.listen<RemoteOutput>(changed));
    m_subscriptions.push_back(m_container.listen<RemotePlayback>(changed));
    m_subscriptions.push_back(m_container.listen<PlayerPosition>(
        [this](const AsyncState<MediaDuration> *, const AsyncState<MediaDuration> &next) {
            // A position without a value (loading or failed) is skipped and leaves the jump
            // baseline as it was.
            if (next.value())
                onPosition(*next.value());
        }));
    if (const auto &engine = m_container.read<AudioPlayer>())
        m_engineVolume = engine->subscribeVolume([this](const double &) { refresh(); });
    // The first refresh must come before the baseline below: trackId() reads m_state, which has no
    // metadata until then. Starting the timer last measures the first interval from a complete
    // baseline.
    refresh();
    m_lastPosition = position();
    m_lastPositionTrack = trackId();
    m_sinceLastPosition.start();
}

MediaControlsAdapter::~MediaControlsAdapter() = default;

MediaDuration MediaControlsAdapter::position() const {
    const auto &position = m_container.read<PlayerPosition>();
    return position.value().value_or(MediaDuration::zero());
}

// Two optionals are flattened into one: the outer is empty while the holder has no value, the
// inner while the length itself is unknown. Callers see both as "not known".
std::optional<MediaDuration> MediaControlsAdapter::length() const {
    const auto &duration = m_container.read<PlayerDuration>();
    return duration.value() ? *duration.value() : std::nullopt;
}

// Taken from the last snapshot, not from CurrentSong, so it matches the metadata the controls were
// last given.
QString MediaControlsAdapter::trackId() const {
    return m_state.metadata.value(QStringLiteral("mpris:trackid")).toString();
}

bool MediaControlsAdapter::playingNow() const {
    const auto &state = m_container.read<PlayerState>();
    return state.value() && state.value()->playing;
}

// Builds a full new snapshot rather than patching fields, so the order in which holders change
// does not matter. Several changes that lead to the same snapshot give one signal.
void MediaControlsAdapter::refresh() {
    const std::optional<SongModel> &song = m_container.read<CurrentSong>();
    const PlayQueueState &queue = m_container.read<PlayQueue>();
    const auto &engineState = m_container.read<PlayerState>();
    const bool remote = m_container.read<RemoteOutput>().has_value();
    const std::optional<MediaDuration> songLength = length();

    MediaControlsState next;
    next.status = mediaControlsStatus(song.has_value(), engineState.value());
    next.metadata = mprisMetadata(song, songLength);
    // With a device chosen the volume is the device's, or 1.0 until it has published its playback.
    // Without a device it is the engine's, and with no engine the default of 1.0 stays.
    if (remote) {
        const auto &published = m_container.read<RemotePlayback>();
        next.volume = published ? published->volume : 1.0;
    } else if (const auto &engine = m_container.read<AudioPlayer>()) {
        next.volume = engine->volume();
    }
    next.shuffle = queue.shuffle();
    next.repeat = queue.repeat();
    next.canGoNext = canGoNext(queue, song, remote);
    next.canGoPrevious = canGoPrevious(song);
    next.canPlay = song.has_value();
    next.canPause = song.has_value();
    // A seek needs a known length, because seekBy() has to tell whether the target lies past the
    // end.
    next.canSeek = song.has_value() && songLength.has_value();
    if (next == m_state)
        return;
    // The new snapshot is stored before the signal, so a receiver that calls state() already sees
    // it.
    const MediaControlsState previous = std::exchange(m_state, next);
    Q_EMIT stateChanged(previous, m_state);
}

void MediaControlsAdapter::onPosition(MediaDuration position) {
    const QString track = trackId();
    // restart() returns the time since the last position and starts the next interval in one step.
    // It runs for each position, even an unsettled one, so the interval matches the baseline
    // stored below.
    const auto elapsed = std::chrono::milliseconds(m_sinceLastPosition.restart());
    const auto &engineState = m_container.read<PlayerState>();
    // While the engine loads or is idle, the position need not follow the clock, so a gap then is
    // not reported as a seek.
    const bool settled = engineState.value() && !engineState.value()->isLoading() &&
                         engineState.value()->processing != ProcessingPhase::idle;
    // The local engine's speed counts only when no device is chosen; otherwise normal speed is
    // assumed.
    double speed = 1.0;
    if (!m_container.read<RemoteOutput>())
        if (const auto &engine = m_container.read<AudioPlayer>())
            speed = engine->speed();
    // A new song starts at its own position; only a jump within one song is a seek.
    const bool jump = track == m_lastPositionTrack && settled &&
                      isPositionJump(m_lastPosition, position, elapsed, playingNow(), speed);
    m_lastPosition = position;
    m_lastPositionTrack = track;
    if (jump) {
        // The count goes up before the signal, so a seekTo() still waiting sees that its jump has
        // been announced.
        ++m_jumps;
        Q_EMIT seeked(mprisTime(position));
    }
}

void MediaControlsAdapter::seekTo(MediaDuration target) {
    QPointer<MediaControlsAdapter> self(this);
    QPointer<CurrentSong> current = m_container.holder<CurrentSong>();
    // Remembered before the seek starts. If the count is still the same when the seek completes,
    // onPosition() saw no jump and the announcement is made there.
    const quint64 jumpsBefore = m_jumps;
    // The values are parameters, not captures: a coroutine copies its parameters into its frame,
    // while captures would die with the lambda when seekTo() returns. The inner lambda may capture
    // by reference because this frame outlives the awaited command.
    auto seek = [](QPointer<MediaControlsAdapter> self, QPointer<CurrentSong> current,
                   MediaDuration target, quint64 jumpsBefore) -> QCoro::Task<> {
        co_await runCommand("seek", [&]() -> QCoro::Task<> {
            if (current)
                co_await current->seek(target);
        });
        // A small seek is no jump to the position stream; announce it once here.
        if (self && self->m_jumps == jumpsBefore) {
            // Moving 0.5 s ahead stays within the one-second tolerance, so onPosition() is silent
            // and this branch reports it. The baseline moves too, so that the next position is
            // compared with the new place. runCommand() swallows exceptions, so a failed seek also
            // gets here and reports where playback really is.
            ++self->m_jumps;
            self->m_lastPosition = self->position();
            self->m_lastPositionTrack = self->trackId();
            self->m_sinceLastPosition.restart();
            Q_EMIT self->seeked(mprisTime(self->m_lastPosition));
        }
    };
    startDetached(seek(self, current, target, jumpsBefore), "seek");
}

// The only operation on the song is a toggle, so play() and pause() first check which way it would
// go. A repeated Play therefore does not pause.
void MediaControlsAdapter::play() {
    if (m_state.canPlay && !playingNow())
        playPause();
}

void MediaControlsAdapter::pause() {
    if (m_state.canPause && playingNow())
        playPause();
}

void MediaControlsAdapter::playPause() {
    if (!m_state.canPlay)
        return;
    runOn<CurrentSong>(m_container, "play or pause",
                       [](CurrentSong &current) { return current.togglePlay(); });
}

void MediaControlsAdapter::stop() {
    pause();
}

// The check uses the snapshot, so a command that was shown as unavailable is ignored even if a
// client sends it.
void MediaControlsAdapter::next() {
    if (!m_state.canGoNext)
        return;
    runOn<PlayQueue>(m_container, "next", [](PlayQueue &queue) { return queue.next(); });
}

void MediaControlsAdapter::previous() {
    if (!m_state.canGoPrevious)
        return;
    runOn<PlayQueue>(m_container, "previous", [](PlayQueue &queue) { return queue.previous(); });
}

void MediaControlsAdapter::seekBy(qint64 offsetUs) {
    if (!m_state.canSeek)
        return;
    // At 170 s of a 180 s song, an offset of +15 s gives 185 s, so the plan is the next song.
    // next() makes its own check, so at the end of the queue nothing happens.
    const SeekPlan plan = seekPlan(position(), offsetUs, length());
    if (plan.next)
        next();
    else
        seekTo(plan.position);
}

void MediaControlsAdapter::setPosition(const QString &requestedTrackId, qint64 positionUs) {
    if (!m_state.canSeek)
        return;
    const std::optional<MediaDuration> target =
        setPositionTarget(requestedTrackId, positionUs, trackId(), length());
    if (target)
        seekTo(*target);
}

void MediaControlsAdapter::setVolume(double volume) {
    // Clamped before it is captured, so the engine or device does not receive a value outside 0.0
    // to 1.0.
    const double value = mediaControlsVolume(volume);
    runOn<CurrentSong>(m_container, "volume",
                       [value](CurrentSong &current) { return current.setVolume(value); });
}

void MediaControlsAdapter::setShuffle(bool shuffle) {
    // The queue offers only a toggle, so it is used only when the wanted value differs; setting
    // the same value twice changes nothing.
    if (m_container.read<PlayQueue>().shuffle() != shuffle)
        m_container.holder<PlayQueue>()->toggleShuffle();
}

void MediaControlsAdapter::setLoopStatus(const QString &loopStatus) {
    // Unknown text leaves the mode alone. The step limit below ends the loop even if the wanted
    // mode is not reached.
    const std::optional<QueueRepeat> wanted = repeatFromLoopStatus(loopStatus);
    if (!wanted)
        return;
    // Step as the player's repeat button does, so a chosen device hears each step.
    for (int step = 0; step < 3 && m_container.read<PlayQueue>().repeat() != *wanted; ++step)
        m_container.holder<PlayQueue>()->cycleRepeat();
}

} // namespace ostrel

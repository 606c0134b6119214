/*
 * Gathers what the player page draws from several shared state holders and turns the page's
 * gestures into detached coroutines. componentComplete finds the container and subscribes; from
 * then on the subscriptions and the setters meet in refresh, which rereads the holders, adjusts
 * the subscriptions that depend on the result and emits changed if the drawn values differ. A drag
 * bypasses refresh: dragTo and release write the drag value and emit directly, and a generation
 * counter decides which finished seek may clear it. The coroutines hold QPointers, because the
 * view or a holder can be destroyed while they wait.
 */
#include "features/player/view/player_view_state.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "core/utils.h"
#include "features/player/view/player_view_rules.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/viewmodel/remote_connection_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include <QDebug>
#include <QPointer>

#include <chrono>
#include <exception>

namespace ostrel {

namespace {

template <class H> const typename H::State *stateOf(StateContainer &container) {
    H *holder = container.holder<H>();
    // A holder without a built state, or one whose build failed, reads as null, so callers keep
    // their fallback values and state() is not touched.
    if (!holder->hasState() || holder->buildError())
        return nullptr;
    return &holder->state();
}

// Whole milliseconds, fractions cut off.
qint64 wholeMs(MediaDuration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

QString errorText(const std::exception &error) {
    return QString::fromUtf8(error.what());
}

// The parameters are taken by value so that they live in the coroutine frame: the caller may have
// returned long before a suspended seek resumes.
QCoro::Task<> runSeek(QPointer<PlayerViewState> view, QPointer<CurrentSong> current,
                      MediaDuration position, std::function<void()> done) {
    try {
        if (current)
            co_await current->seek(position);
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Playback error: ") + errorText(error);
    }
    // Reached after a success, a failure or a missing CurrentSong, so the drag can end in each
    // case. The check also protects done, which uses the view through its own pointer without
    // testing it.
    if (view)
        done();
}

QCoro::Task<> runPlayOrPause(QPointer<PlayerViewState> view, QPointer<PlayQueue> queue,
                             QPointer<CurrentSong> current, SongModel song) {
    if (!queue || !current)
        co_return;
    // The song is put in the queue before playback is asked for. Nothing has been awaited yet, so
    // the null test above still holds here.
    queue->ensureContains(song);
    try {
        co_await current->playOrToggle(song);
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Playback error: ") + errorText(error);
        // The view may have been destroyed during the await; the log line above does not need it.
        if (view)
            Q_EMIT view->failed(QStringLiteral("Could not play this song: ") + errorText(error));
    }
}

QCoro::Task<> runQueueStep(QPointer<PlayQueue> queue, bool forward) {
    if (!queue)
        co_return;
    // Failures are reported by the queue itself.
    co_await (forward ? queue->next() : queue->previous());
}

} // namespace

PlayerViewState::PlayerViewState(QObject *parent)
    : QObject(parent) {}

PlayerViewState::~PlayerViewState() = default;

void PlayerViewState::componentComplete() {
    // Setters called while QML is still assigning properties store and signal their values, but
    // refresh returns early until this flag and the container are set. The refresh at the end then
    // picks those values up.
    m_complete = true;
    m_container = StateContainer::fromObject(this);
    if (!m_container) {
        qWarning("PlayerViewState: no state container attached to the QML engine");
        return;
    }
    // The listener ignores what it is handed: refresh rereads the holders itself, so it does not
    // matter which one fired.
    auto update = [this](const auto *, const auto &) { refresh(); };
    m_currentSong = m_container->listen<CurrentSong>(update);
    m_queue = m_container->listen<PlayQueue>(update);
    m_output = m_container->listen<RemoteOutput>(update);
    refresh();
}

void PlayerViewState::setSong(const SongModel &song) {
    if (song.sharesRecordWith(m_song))
        return;
    m_song = song;
    Q_EMIT songChanged();
    refresh();
}

void PlayerViewState::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    refresh();
}

void PlayerViewState::setTrackWidth(double width) {
    if (width == m_trackWidth)
        return;
    m_trackWidth = width;
    Q_EMIT trackWidthChanged();
    refresh();
}

PlayerViewState::Drawn PlayerViewState::drawn() const {
    // The values go in by position and must follow the field order of Drawn. Two neighbouring
    // bools swapped here would still compile.
    return Drawn{m_current,  m_hasSong,     m_playing,    m_loading,  sliderValue(),
                 sliderTo(), positionMs(),  m_durationMs, dragging(), positionText(),
                 m_shuffle,  m_repeatIndex, m_deviceName};
}

void PlayerViewState::followEngine(bool follow) {
    // m_state stands for all three engine subscriptions, since they are set and dropped together.
    // This lets refresh call the method on each run without subscribing twice.
    if (follow == bool(m_state))
        return;
    if (!follow) {
        m_state = {};
        m_position = {};
        m_duration = {};
        return;
    }
    auto update = [this](const auto *, const auto &) { refresh(); };
    m_state = m_container->listen<PlayerState>(update);
    m_position = m_container->listen<PlayerPosition>(update);
    m_duration = m_container->listen<PlayerDuration>(update);
}

void PlayerViewState::followDevices(bool follow) {
    if (follow == bool(m_connection))
        return;
    if (!follow) {
        m_connection = {};
        return;
    }
    m_connection =
        m_container->listen<RemoteConnection>([this](const auto *, const auto &) { refresh(); });
}

void PlayerViewState::refresh() {
    if (!m_complete || !m_container)
        return;
    // Taken before any member is written, because the comparison at the end measures against it.
    const Drawn before = drawn();
    const auto *currentSong = stateOf<CurrentSong>(*m_container);
    m_hasSong = currentSong && currentSong->has_value();
    // A song with an empty id does not count as current, even if sameSong matches.
    m_current = m_hasSong && (*currentSong)->sameSong(m_song) && !m_song.id().isEmpty();
    followEngine(m_current && m_shown);

    // Hidden, the view keeps what it showed last; it reads the engine again when shown.
    if (!m_current || m_shown) {
        // Starting from zero means that a holder without state leaves a neutral value, not the
        // last one read. Example: if another song becomes current while this view is hidden,
        // m_current turns false and a kept position of 42000 goes to 0.
        m_playing = false;
        m_loading = false;
        m_positionMs = 0;
        m_durationMs = 0;
    }
    if (m_current && m_shown) {
        if (const auto *state = stateOf<PlayerState>(*m_container)) {
            const PlayFlags flags = playFlags(state->value(), LoadingForm::Plain);
            m_playing = flags.playing;
            m_loading = flags.loading;
        }
        if (const auto *position = stateOf<PlayerPosition>(*m_container);
            position && position->value())
            m_positionMs = wholeMs(*position->value());
        // The duration is an optional inside another, and either can be empty. In both cases 0
        // stays, which hasDuration reports as false.
        if (const auto *duration = stateOf<PlayerDuration>(*m_container);
            duration && duration->value() && duration->value()->has_value())
            m_durationMs = wholeMs(**duration->value());
    }

    // Without a readable queue the last shuffle and repeat values stay, unlike the device name
    // below, which is cleared on each run.
    if (const auto *queue = stateOf<PlayQueue>(*m_container)) {
        m_shuffle = queue->shuffle();
        m_repeatIndex = int(queue->repeat());
    }

    const auto *target = stateOf<RemoteOutput>(*m_container);
    const bool remote = target && target->has_value();
    // Called before the devices are read, so the device list is already being followed when the
    // name is taken from it.
    followDevices(remote);
    m_deviceName.reset();
    if (remote) {
        if (const auto *connection = stateOf<RemoteConnection>(*m_container))
            m_deviceName = playingOnDeviceName(*target, connection->devices);
    }
    if (drawn() != before)
        Q_EMIT changed();
}

qint64 PlayerViewState::positionMs() const {
    return positionOnTrack(m_positionMs, m_durationMs, m_trackWidth);
}

double PlayerViewState::sliderValue() const {
    return ostrel::sliderValue(m_dragValue, positionMs(), double(m_durationMs));
}

double PlayerViewState::sliderTo() const {
    return sliderMaximum(double(m_durationMs));
}

QString PlayerViewState::positionText() const {
    // The time itself, not where its pixel starts.
    const double shownMs = ostrel::sliderValue(m_dragValue, m_positionMs, double(m_durationMs));
    // release passes its value through seekTargetMs too, so during a drag the text names the time
    // that letting go would seek to.
    return formatDuration(std::chrono::milliseconds(seekTargetMs(shownMs)));
}

QString PlayerViewState::durationText() const {
    return formatDuration(std::chrono::milliseconds(m_durationMs));
}

void PlayerViewState::dragTo(double value) {
    if (!m_current)
        return;
    m_dragValue = value;
    ++m_dragGeneration;
    Q_EMIT changed();
}

void PlayerViewState::release(double value) {
    if (!m_current || !m_container)
        return;
    m_dragValue = value;
    // Example: this release takes generation 5. If dragTo raises it to 6 before the seek
    // completes, the callback holding 5 returns early and the new drag value stays. If nothing
    // moved, 5 still matches and the value is cleared.
    const quint64 generation = ++m_dragGeneration;
    Q_EMIT changed();
    QPointer<PlayerViewState> self(this);
    // A newer drag that started meanwhile keeps its own value.
    startDetached(runSeek(self, m_container->holder<CurrentSong>(),
                          std::chrono::milliseconds(seekTargetMs(value)),
                          [self, generation] {
                              if (self->m_dragGeneration != generation)
                                  return;
                              self->m_dragValue.reset();
                              Q_EMIT self->changed();
                          }),
                  "Seeking");
}

void PlayerViewState::playOrPause() {
    // A press while the song is loading is dropped, so it does not send a second request on top of
    // the first.
    if (!m_container || m_loading)
        return;
    startDetached(runPlayOrPause(this, m_container->holder<PlayQueue>(),
                                 m_container->holder<CurrentSong>(), m_song),
                  "Playing or pausing");
}

// Nothing is emitted here: the PlayQueue listener runs refresh, which compares and reports the new
// mode.
void PlayerViewState::toggleShuffle() {
    if (m_container)
        m_container->holder<PlayQueue>()->toggleShuffle();
}

void PlayerViewState::cycleRepeat() {
    if (m_container)
        m_container->holder<PlayQueue>()->cycleRepeat();
}

void PlayerViewState::previous() {
    // Needs some current song, but not this view's: the step moves the shared queue, whichever
    // song the view shows.
    if (m_container && m_hasSong)
        startDetached(runQueueStep(m_container->holder<PlayQueue>(), false),
                      "Moving to the previous song");
}

void PlayerViewState::next() {
    if (m_container && m_hasSong)
        startDetached(runQueueStep(m_container->holder<PlayQueue>(), true),
                      "Moving to the next song");
}

} // namespace ostrel

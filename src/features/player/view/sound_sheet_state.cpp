/*
 * Feeds the volume and speed controls from the local engine or the controlled device, and sends
 * changes back to them. m_volume, set by changeVolume and cleared by endVolumeDrag, marks a drag;
 * refresh combines it with the chosen output to decide whether RemotePlayback is followed. The
 * engine's own volume and speed are not cached but read on each call, so its volume subscription
 * merely has to emit changed.
 */
#include "features/player/view/sound_sheet_state.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/player/view/player_view_rules.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/normalize_volume.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"

#include <QPointer>

#include <exception>

namespace ostrel {

namespace {

QCoro::Task<> runSetVolume(QPointer<CurrentSong> current, double volume) {
    if (!current)
        co_return;
    try {
        co_await current->setVolume(volume);
    } catch (const std::exception &) {
        // The next change of the slider tries again; nothing to tell the user here.
    }
}

} // namespace

SoundSheetState::SoundSheetState(QObject *parent)
    : QObject(parent) {}

SoundSheetState::~SoundSheetState() = default;

void SoundSheetState::componentComplete() {
    m_container = StateContainer::fromObject(this);
    if (!m_container) {
        qWarning("SoundSheetState: no state container attached to the QML engine");
        return;
    }
    m_output = m_container->listen<RemoteOutput>([this](const auto *, const auto &) { refresh(); });
    if (const auto &engine = m_container->read<AudioPlayer>())
        m_engineVolume = engine->subscribeVolume([this](const double &) { Q_EMIT changed(); });
    m_normalize = m_container->listen<NormalizeVolume>(
        [this](const auto *, const auto &) { Q_EMIT changed(); });
    refresh();
}

void SoundSheetState::refresh() {
    if (!m_container)
        return;
    m_remote = m_container->read<RemoteOutput>().has_value();
    // The controlled device's volume is followed only while the slider is not dragged.
    const bool followRemote = m_remote && !m_volume;
    // Subscribes only if there is no subscription yet, because refresh is also the listener and
    // runs again when the playback state changes.
    if (followRemote && !m_remotePlayback)
        m_remotePlayback =
            m_container->listen<RemotePlayback>([this](const auto *, const auto &) { refresh(); });
    else if (!followRemote)
        m_remotePlayback = {};
    // Skipped during a drag, so m_remoteVolume keeps the last value read. If nothing is published
    // it becomes empty, which soundSheetVolume receives as it is.
    if (followRemote) {
        const auto &published = m_container->read<RemotePlayback>();
        m_remoteVolume = published ? std::optional<double>(published->volume) : std::nullopt;
    }
    Q_EMIT changed();
}

double SoundSheetState::volume() const {
    double engineVolume = 1.0;
    if (m_container)
        if (const auto &engine = m_container->read<AudioPlayer>())
            engineVolume = engine->volume();
    return soundSheetVolume(m_volume, m_remote, m_remoteVolume, engineVolume);
}

double SoundSheetState::speed() const {
    if (m_container)
        if (const auto &engine = m_container->read<AudioPlayer>())
            return engine->speed();
    return 1.0;
}

QList<double> SoundSheetState::speeds() const {
    return speedChoices();
}

QString SoundSheetState::speedLabel(double speed) const {
    return ostrel::speedLabel(speed);
}

bool SoundSheetState::normalize() const {
    return m_container ? m_container->read<NormalizeVolume>() : true;
}

void SoundSheetState::setNormalize(bool on) {
    // The NormalizeVolume listener emits changed, so nothing is emitted here.
    if (m_container)
        m_container->holder<NormalizeVolume>()->set(on);
}

void SoundSheetState::changeVolume(double volume) {
    if (!m_container)
        return;
    startDetached(runSetVolume(m_container->holder<CurrentSong>(), volume), "Changing the volume");
    // Set before refresh, which then finds a drag in progress and drops the device subscription.
    // Example: with the device at 0.4 and the slider dragged to 0.7, a late report of 0.4 does not
    // run refresh through that subscription.
    m_volume = volume;
    refresh();
}

void SoundSheetState::endVolumeDrag() {
    // With the drag value gone, refresh subscribes again if an output is chosen and reads the
    // volume published at that moment.
    m_volume.reset();
    refresh();
}

void SoundSheetState::selectSpeed(double speed) {
    if (!m_container || m_remote)
        return;
    if (const auto &engine = m_container->read<AudioPlayer>())
        engine->setSpeed(speed);
    // No subscription in this class covers the speed, so the change has to be announced by hand.
    Q_EMIT changed();
}

} // namespace ostrel

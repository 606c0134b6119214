/*
 * Exposes the audio engine's state, position and length to views through one shared base. The base
 * reconnects when the followed holder changes and calls update() then and at each state
 * replacement. By default that just emits stateChanged, and the getters read the holder on demand;
 * the position watch instead stores its value and emits only when it differs.
 */
#include "features/player/view/player_state_watch.h"

#include "features/player/viewmodel/audio_player_viewmodel.h"

namespace ostrel {

namespace {

// `T` must match the holder's value type, as the cast is unchecked. The result points into the
// holder's state, so use it before that state is replaced. Null covers no holder, no state yet, a
// failed build and no value.
template <class T> const T *valueOf(const HolderBase *holder) {
    const auto *typed = static_cast<const StateHolderT<AsyncState<T>> *>(holder);
    if (!typed || !typed->hasState() || typed->buildError() || !typed->state().value())
        return nullptr;
    return &*typed->state().value();
}

} // namespace

EngineWatchBase::EngineWatchBase(QObject *parent)
    : QmlHolderWatch(parent) {
    connect(this, &QmlHolderWatch::holderChanged, this, &EngineWatchBase::follow);
}

void EngineWatchBase::follow() {
    disconnect(m_connection);
    // The lambda calls the virtual update(), so a subclass's override runs.
    if (HolderBase *holder = currentHolder())
        m_connection = connect(holder, &HolderBase::stateReplaced, this, [this] { update(); });
    update();
}

HolderBase *PlayerStateWatch::resolve(StateContainer &container) {
    return container.holder<PlayerState>();
}

std::optional<EngineState> PlayerStateWatch::value() const {
    if (const EngineState *state = valueOf<EngineState>(currentHolder()))
        return *state;
    return std::nullopt;
}

HolderBase *PlayerPositionWatch::resolve(StateContainer &container) {
    return m_active ? container.holder<PlayerPosition>() : nullptr;
}

void PlayerPositionWatch::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
    // Comes after the flag is set, because resolve() reads it to choose between the holder and
    // nothing.
    rebind();
}

void PlayerPositionWatch::update() {
    // Without a holder the last position stays. A holder without a value, by contrast, resets it
    // to 0 below.
    if (!currentHolder())
        return;
    const MediaDuration *position = valueOf<MediaDuration>(currentHolder());
    // The count is in microseconds: 1500 gives 1.5 ms.
    const double positionMs = position ? double(position->count()) / 1000.0 : 0.0;
    if (positionMs == m_positionMs)
        return;
    m_positionMs = positionMs;
    Q_EMIT stateChanged();
}

HolderBase *PlayerDurationWatch::resolve(StateContainer &container) {
    return container.holder<PlayerDuration>();
}

bool PlayerDurationWatch::hasDuration() const {
    // Two levels of absence: a null pointer means no value was delivered, an empty optional means
    // the length is unknown.
    const auto *duration = valueOf<std::optional<MediaDuration>>(currentHolder());
    return duration && duration->has_value();
}

double PlayerDurationWatch::durationMs() const {
    const auto *duration = valueOf<std::optional<MediaDuration>>(currentHolder());
    return duration && *duration ? double((*duration)->count()) / 1000.0 : 0.0;
}

} // namespace ostrel

#include "core/state/qml_holder_watch.h"

namespace ostrel {

void QmlHolderWatch::componentComplete() {
    m_complete = true;
    rebind();
}

void QmlHolderWatch::rebind() {
    if (!m_complete)
        return;
    StateContainer *container = StateContainer::fromObject(this);
    if (!container) {
        qWarning("QmlHolderWatch: no state container attached to the QML engine");
        return;
    }
    HolderBase *next = resolve(*container);
    // Observe the new holder before letting go of the old one, so that a holder
    // shared by both keys is not disposed in between.
    // A watch that resolves no holder (it is switched off) observes nothing.
    Subscription observation = next ? container->observeHolder(next) : Subscription();
    std::swap(m_observation, observation);
    const bool changed = next != m_holder;
    m_holder = next;
    if (changed)
        Q_EMIT holderChanged();
}

} // namespace ostrel

/*
 * Adds up drag and wheel movement past the top as two separate pulls, the larger of which drives
 * the indicator. A drag is judged on release, a wheel pull as soon as it reaches the threshold,
 * and both ask for the refresh through trigger().
 */
#include "features/songs/view/widgets/pull_to_refresh_state.h"

namespace ostrel {

void PullToRefreshState::setThreshold(qreal threshold) {
    // Zero or less is refused because progress() divides by the threshold.
    if (qFuzzyCompare(threshold, m_threshold) || threshold <= 0)
        return;
    m_threshold = threshold;
    Q_EMIT changed();
}

void PullToRefreshState::setRefreshing(bool refreshing) {
    if (refreshing == m_refreshing)
        return;
    m_refreshing = refreshing;
    Q_EMIT changed();
}

qreal PullToRefreshState::progress() const {
    return qBound(0.0, pulled() / m_threshold, 1.0);
}

void PullToRefreshState::drag(qreal verticalOvershoot) {
    const qreal pull = qMax(0.0, -verticalOvershoot);
    // qFuzzyCompare is unreliable against zero, hence the shift by 1 on both sides.
    if (qFuzzyCompare(pull + 1, m_dragPull + 1))
        return;
    m_dragPull = pull;
    Q_EMIT changed();
}

void PullToRefreshState::release() {
    const bool armed = m_dragPull >= m_threshold;
    // Cleared before trigger(), so that handlers of refreshRequested no longer see the drag.
    m_dragPull = 0;
    if (armed)
        trigger();
    Q_EMIT changed();
}

void PullToRefreshState::wheel(qreal deltaY, bool atTop) {
    if (!atTop || deltaY <= 0) {
        if (m_wheelPull > 0) {
            m_wheelPull = 0;
            Q_EMIT changed();
        }
        return;
    }
    if (m_wheelSpent)
        return;
    m_wheelPull += deltaY;
    if (m_wheelPull >= m_threshold) {
        m_wheelPull = 0;
        // Further steps of the same gesture are ignored until wheelEnded(), even when trigger()
        // held back because a refresh was running.
        m_wheelSpent = true;
        trigger();
    }
    Q_EMIT changed();
}

void PullToRefreshState::wheelNotches(qreal notches, bool atTop) {
    // With a threshold of 80 each notch adds 16, so the fifth reaches it.
    wheel(notches * m_threshold / notchesToRefresh, atTop);
}

void PullToRefreshState::wheelEnded() {
    m_wheelSpent = false;
    if (m_wheelPull > 0) {
        m_wheelPull = 0;
        Q_EMIT changed();
    }
}

void PullToRefreshState::trigger() {
    // One refresh at a time: a pull while the list is being fetched again does nothing.
    if (m_refreshing)
        return;
    Q_EMIT refreshRequested();
}

} // namespace ostrel

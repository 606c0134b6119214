#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// Pull to refresh with a mouse or a trackpad: a list dragged down past its top, or
// scrolled up past it with the trackpad, by `threshold` asks for a refresh once. A mouse
// wheel must keep turning past the top for `notchesToRefresh` notches in one go, the
// indicator filling with each, so that the notches that merely reach the top never
// refresh. The indicator stays while `refreshing` (the new first page is awaited elsewhere).
class PullToRefreshState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal threshold READ threshold WRITE setThreshold NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing WRITE setRefreshing NOTIFY changed)
    // How far the list is pulled, 0 to 1 (1: let go now and it refreshes).
    Q_PROPERTY(qreal progress READ progress NOTIFY changed)
    Q_PROPERTY(bool indicatorShown READ indicatorShown NOTIFY changed)
public:
    using QObject::QObject;

    qreal threshold() const { return m_threshold; }
    void setThreshold(qreal threshold);
    bool refreshing() const { return m_refreshing; }
    void setRefreshing(bool refreshing);
    qreal progress() const;
    bool indicatorShown() const { return m_refreshing || pulled() > 0; }

    // The list's vertical overshoot while it is dragged (negative above its top).
    Q_INVOKABLE void drag(qreal verticalOvershoot);
    // The drag ended: refreshes when it was pulled far enough.
    Q_INVOKABLE void release();
    // A trackpad or wheel step; `deltaY` > 0 scrolls towards the top.
    Q_INVOKABLE void wheel(qreal deltaY, bool atTop);
    // Notches of a mouse wheel (120 eighths of a degree each); > 0 scrolls towards the top.
    Q_INVOKABLE void wheelNotches(qreal notches, bool atTop);
    // The trackpad or wheel went quiet: a pull that did not reach the threshold is let go.
    Q_INVOKABLE void wheelEnded();

Q_SIGNALS:
    void changed();
    void refreshRequested();

private:
    qreal pulled() const { return qMax(m_dragPull, m_wheelPull); }
    void trigger();

    static constexpr qreal notchesToRefresh = 5;

    qreal m_threshold = 80;
    bool m_refreshing = false;
    qreal m_dragPull = 0;
    qreal m_wheelPull = 0;
    // A trackpad pull that has refreshed waits for the gesture to end before the next.
    bool m_wheelSpent = false;
};

} // namespace ostrel

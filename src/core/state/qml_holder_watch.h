#pragma once

#include "core/state/state_container.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// Base of the QML elements that let a view observe a holder. While the element
// exists it counts as one observer of the holder for its current key, exactly
// like a watch from C++; when the view goes, so does the observation.
// Subclasses expose the typed holder and their key properties, and call
// rebind() when a key property changes.
class QmlHolderWatch : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // Known to QML (and its tools) as the base of the watch elements.
    QML_ANONYMOUS
public:
    using QObject::QObject;
    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void holderChanged();

protected:
    // The holder for the current key, created if needed; null to observe none.
    virtual HolderBase *resolve(StateContainer &container) = 0;
    void rebind();
    HolderBase *currentHolder() const { return m_holder; }

private:
    Subscription m_observation;
    QPointer<HolderBase> m_holder;
    bool m_complete = false;
};

} // namespace ostrel

#pragma once

#include "core/state/subscription.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// Placed in the signed-in shell: while it exists it observes the remote receiver, which
// creates the receiver (and with it the device channel) the first time the shell shows,
// so that other devices of the account can play on this one.
class RemoteReceiverWatch : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
public:
    using QObject::QObject;
    void classBegin() override {}
    void componentComplete() override;

private:
    Subscription m_observation;
};

} // namespace ostrel

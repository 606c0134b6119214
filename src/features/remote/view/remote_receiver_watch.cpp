/*
 * Starts observing the remote receiver once QML has completed the object and holds the
 * subscription as a member; without a state container it only logs a warning.
 */
#include "features/remote/view/remote_receiver_watch.h"

#include "core/state/state_container.h"
#include "features/remote/viewmodel/remote_receiver_viewmodel.h"

namespace ostrel {

void RemoteReceiverWatch::componentComplete() {
    StateContainer *container = StateContainer::fromObject(this);
    if (!container) {
        qWarning("RemoteReceiverWatch: no state container attached to the QML engine");
        return;
    }
    m_observation = container->observe<RemoteReceiver>();
}

} // namespace ostrel

#pragma once

#include "features/media_controls/media_controls_adapter.h"

#include <QObject>

#include <memory>

namespace ostrel {

class StateContainer;

// Starts the system's media controls for the run: MPRIS2 on the session bus on Linux,
// the system media transport controls on Windows. The returned object keeps them; it
// must go before the container. When the platform's controls cannot be reached the
// reason is logged in one line and the program goes on without them (none returned).
std::unique_ptr<QObject> startSystemMediaControls(StateContainer &container,
                                                  MediaControlsWindow window);

} // namespace ostrel

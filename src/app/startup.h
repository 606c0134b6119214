#pragma once

#include "core/preferences/preference_store.h"
#include "core/state/state_container.h"

#include <QStringList>

#include <memory>
#include <thread>

class QQuickWindow;

namespace ostrel {

class DesktopWindow;

// The folder that holds this installation's preferences. Two instances with
// different profile folders act as two devices of an account.
// Chosen by "--profile DIR", else by OSTREL_PROFILE, else the per-user config folder.
QString profileFolder(const QStringList &arguments);

// Registers the platform services and prints a debug line for each one that fails.
void registerPlatformServices();

// Makes the icon font compiled into the program available by its family, "Material Icons".
void loadBundledFonts();

// Loads, on a thread of its own while the UI thread builds the window, two sets of Qt's
// plugins that the first screens need: the image formats (the splash logo, every cover) and
// the TLS backend (the device channel's socket, every https call). Met first on the UI thread,
// they hold up a signed-in start's first covers by some 15-20 ms. The thread is joined when
// the returned object goes, which must be before the application object.
[[nodiscard]] std::jthread startPluginWarmUp();

// With OSTREL_REPORT_FIRST_FRAME set, prints "first-frame" and the resident memory
// once the window has shown its first frame, then quits (for the start-up benchmark).
// Set to "cover", it waits instead for the first frame that draws a song's cover, and
// prints "first-cover".
void reportFirstFrameIfAsked(QQuickWindow *window);

// The root container: the three local stores handed the opened preference store.
std::unique_ptr<StateContainer> makeRootContainer(std::shared_ptr<PreferenceStore> store,
                                                  std::vector<Override> more = {});

// Starts the system's media controls for the whole run; Raise shows the window as the
// tray's "Show" does, Quit quits as the tray's "Quit" does. Without them (no session
// bus, say) the program runs on after one log line. Release the result before the
// container.
std::unique_ptr<QObject> startMediaControls(StateContainer &container, DesktopWindow &desktop,
                                            QQuickWindow *window);

} // namespace ostrel

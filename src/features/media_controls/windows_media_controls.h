#pragma once

// Windows only: the system media transport controls (the media overlay, the lock screen
// and the media keys) fed by the same adapter as MPRIS on Linux. Built on Windows alone.

#include "features/media_controls/media_controls_adapter.h"

#include <QObject>

#include <memory>

namespace ostrel {

class StateContainer;

class WindowsMediaControls : public QObject {
    Q_OBJECT
public:
    // None, with the reason in `error`, when the window has no controls to attach to.
    static std::unique_ptr<WindowsMediaControls> start(StateContainer &container,
                                                       MediaControlsWindow window, QString *error);
    ~WindowsMediaControls() override;

private:
    struct Platform;
    WindowsMediaControls(StateContainer &container, MediaControlsWindow window);
    void show(const MediaControlsState &state);
    void onButton(int button);

    MediaControlsWindow m_window;
    MediaControlsAdapter m_controls;
    std::unique_ptr<Platform> m_platform;
};

} // namespace ostrel

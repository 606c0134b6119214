#pragma once

#include "core/desktop/window_service.h"

#include <memory>

namespace ostrel {

// Closing the window minimises it while a tray shows the icon, which shows the window
// again or quits; without a tray host closing quits. Ctrl+Q quits in every case.
class DesktopWindow : public WindowListener, public TrayListener {
public:
    static const std::vector<TrayMenuItem> &trayMenu();

    // Prepares the window and the tray; the returned listener lives for the whole run.
    static QCoro::Task<std::unique_ptr<DesktopWindow>>
    init(WindowService &window, TrayService &tray, QString trayIconPath);

    void onWindowClose() override;
    void onQuitShortcut() override;
    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(const TrayMenuItem &item) override;

private:
    DesktopWindow(WindowService &window, TrayService &tray);
    QCoro::Task<> show();
    void quit();

    WindowService &m_window;
    TrayService &m_tray;
};

} // namespace ostrel

#pragma once

#include "core/desktop/window_service.h"

#include <memory>

namespace ostrel {

// Closing the window minimises it; the tray icon shows it again or quits.
class DesktopWindow : public WindowListener, public TrayListener {
public:
    static const std::vector<TrayMenuItem> &trayMenu();

    // Prepares the window and the tray; the returned listener lives for the whole run.
    static QCoro::Task<std::unique_ptr<DesktopWindow>>
    init(WindowService &window, TrayService &tray, QString trayIconPath);

    void onWindowClose() override;
    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(const TrayMenuItem &item) override;

private:
    DesktopWindow(WindowService &window, TrayService &tray);
    QCoro::Task<> show();

    WindowService &m_window;
    TrayService &m_tray;
};

} // namespace ostrel

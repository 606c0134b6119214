/*
 * Turns window and tray events into calls on the window and tray services. init() prepares both
 * services and registers the same listener with each; from then on they call back, and a handler
 * starts its task without waiting for it. What closing does depends on whether a tray is available
 * at that moment. The object holds references to both services, so they must outlive it.
 */
#include "core/desktop/desktop_window.h"

#include "core/state/detached_task.h"

namespace ostrel {

DesktopWindow::DesktopWindow(WindowService &window, TrayService &tray)
    : m_window(window)
    , m_tray(tray) {}

const std::vector<TrayMenuItem> &DesktopWindow::trayMenu() {
    // Clicks are matched by key, so a label can change without touching the click handler.
    static const std::vector<TrayMenuItem> menu{
        {QStringLiteral("show"), QStringLiteral("Show"), QStringLiteral("normal")},
        {QString(), QString(), QStringLiteral("separator"), true},
        {QStringLiteral("quit"), QStringLiteral("Quit"), QStringLiteral("normal")},
    };
    return menu;
}

QCoro::Task<std::unique_ptr<DesktopWindow>>
DesktopWindow::init(WindowService &window, TrayService &tray, QString trayIconPath) {
    co_await window.ensureInitialized();
    co_await window.setPreventClose(true);
    std::unique_ptr<DesktopWindow> listener(new DesktopWindow(window, tray));
    window.addListener(listener.get());
    co_await tray.setIcon(trayIconPath);
    co_await tray.setToolTip(QStringLiteral("Ostrel Music"));
    co_await tray.setContextMenu(trayMenu());
    tray.addListener(listener.get());
    co_return listener;
}

void DesktopWindow::onWindowClose() {
    // A window minimised with no tray icon to bring it back would leave no way to quit.
    if (m_tray.isAvailable())
        startDetached(m_window.minimize(), "Minimising the window");
    else
        quit();
}

void DesktopWindow::onQuitShortcut() {
    quit();
}

void DesktopWindow::quit() {
    // destroy() goes through even while closing is prevented, which a plain close would not.
    startDetached(m_window.destroy(), "Closing the window");
}

void DesktopWindow::onTrayIconMouseDown() {
    startDetached(show(), "Showing the window");
}

void DesktopWindow::onTrayIconRightMouseDown() {
    startDetached(m_tray.popUpContextMenu(), "Opening the tray menu");
}

void DesktopWindow::onTrayMenuItemClick(const TrayMenuItem &item) {
    if (item.key == QLatin1String("show"))
        startDetached(show(), "Showing the window");
    else if (item.key == QLatin1String("quit"))
        quit();
}

QCoro::Task<> DesktopWindow::show() {
    // Each step waits for the one before, so the window is shown and restored before it asks for
    // focus.
    co_await m_window.show();
    co_await m_window.restore();
    co_await m_window.focus();
}

} // namespace ostrel

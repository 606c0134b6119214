#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

namespace ostrel {

// Events the window service reports.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowClose() {}
    // The quit shortcut (Ctrl+Q) was pressed in a window of the program.
    virtual void onQuitShortcut() {}
    // Every other window event (focus, blur, maximise, minimise, restore, resize, move, ...).
    virtual void onWindowEvent(const QString &eventName) { Q_UNUSED(eventName) }
};

// The desktop window as the program drives it.
class WindowService {
public:
    virtual ~WindowService() = default;
    virtual QCoro::Task<> ensureInitialized() = 0;
    virtual QCoro::Task<> setPreventClose(bool prevent) = 0;
    virtual void addListener(WindowListener *listener) = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> restore() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<> minimize() = 0;
    virtual QCoro::Task<> destroy() = 0;
};

struct TrayMenuItem {
    QString key;   // empty for a separator
    QString label; // empty for a separator
    QString type;  // "normal" or "separator"
    bool disabled = false;
    int id = 0; // assigned by the tray service when the entry is created
};

class TrayListener {
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() {}
    virtual void onTrayIconMouseUp() {}
    virtual void onTrayIconRightMouseDown() {}
    virtual void onTrayIconRightMouseUp() {}
    virtual void onTrayMenuItemClick(const TrayMenuItem &item) { Q_UNUSED(item) }
};

// The system tray icon and its context menu.
class TrayService {
public:
    virtual ~TrayService() = default;
    virtual QCoro::Task<> setIcon(const QString &path) = 0;
    virtual QCoro::Task<> setToolTip(const QString &toolTip) = 0;
    virtual QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) = 0;
    virtual void addListener(TrayListener *listener) = 0;
    virtual QCoro::Task<> popUpContextMenu() = 0;
    // Whether the desktop has a tray host that shows the icon now.
    virtual bool isAvailable() const = 0;
};

} // namespace ostrel

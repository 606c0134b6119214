#pragma once

#include "core/desktop/window_service.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

namespace ostrel {

// The tray icon through Qt's system tray support. The menu is not handed to
// Qt as the icon's context menu: a right click is reported to the listeners,
// which decide to pop the menu up.
class QtTrayService : public QObject, public TrayService {
    Q_OBJECT
public:
    explicit QtTrayService(QObject *parent = nullptr);
    ~QtTrayService() override;

    QCoro::Task<> setIcon(const QString &path) override;
    QCoro::Task<> setToolTip(const QString &toolTip) override;
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) override;
    void addListener(TrayListener *listener) override;
    QCoro::Task<> popUpContextMenu() override;
    bool isAvailable() const override;

    QSystemTrayIcon *icon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::vector<TrayMenuItem> m_items;
    std::vector<TrayListener *> m_listeners;
};

} // namespace ostrel

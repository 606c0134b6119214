/*
 * Shows the tray icon and its menu through Qt and passes clicks on either to the registered
 * listeners. setContextMenu() builds the actions and a parallel list of items, and a triggered
 * action finds its item there by id. A right click opens nothing by itself: a listener has to call
 * popUpContextMenu(). Listeners are raw pointers that this class does not own, so they must stay
 * alive while clicks can arrive.
 */
#include "core/desktop/qt_tray_service.h"

#include <QCursor>
#include <QIcon>

#include <stdexcept>

namespace ostrel {

QtTrayService::QtTrayService(QObject *parent)
    : QObject(parent)
    , m_icon(std::make_unique<QSystemTrayIcon>())
    , m_menu(std::make_unique<QMenu>()) {
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Walks a copy, so that a listener may register another one during the call.
                const auto listeners = m_listeners;
                for (auto *listener : listeners) {
                    if (reason == QSystemTrayIcon::Trigger) {
                        listener->onTrayIconMouseDown();
                        // Qt reports a click as one activation, so press and release are passed on
                        // together.
                        listener->onTrayIconMouseUp();
                    } else if (reason == QSystemTrayIcon::Context) {
                        listener->onTrayIconRightMouseDown();
                        listener->onTrayIconRightMouseUp();
                    }
                }
            });
}

QtTrayService::~QtTrayService() = default;

QCoro::Task<> QtTrayService::setIcon(const QString &path) {
    const QIcon icon(path);
    if (icon.isNull())
        throw std::runtime_error(QStringLiteral("Tray icon not found: %1").arg(path).toStdString());
    m_icon->setIcon(icon);
    m_icon->show();
    co_return;
}

QCoro::Task<> QtTrayService::setToolTip(const QString &toolTip) {
    m_icon->setToolTip(toolTip);
    co_return;
}

QCoro::Task<> QtTrayService::setContextMenu(std::vector<TrayMenuItem> items) {
    // Clearing deletes the actions the menu owns and their connections with them, so a rebuilt
    // menu doesn't report old entries.
    m_menu->clear();
    m_items.clear();
    // Ids restart at 1 for each menu: three entries get 1, 2 and 3.
    int nextId = 1;
    for (TrayMenuItem item : items) {
        item.id = nextId++;
        QAction *action = item.type == QLatin1String("separator") ? m_menu->addSeparator()
                                                                  : m_menu->addAction(item.label);
        action->setEnabled(!item.disabled);
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            for (const auto &entry : m_items) {
                if (entry.id != id)
                    continue;
                const auto listeners = m_listeners;
                for (auto *listener : listeners)
                    listener->onTrayMenuItemClick(entry);
            }
        });
        m_items.push_back(item);
    }
    co_return;
}

void QtTrayService::addListener(TrayListener *listener) {
    m_listeners.push_back(listener);
}

QCoro::Task<> QtTrayService::popUpContextMenu() {
    m_menu->popup(QCursor::pos());
    co_return;
}

bool QtTrayService::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace ostrel

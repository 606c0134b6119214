#pragma once

#include <QList>
#include <QQmlApplicationEngine>
#include <QString>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace ostrel {
class StateContainer;
}

namespace ostrel::testing {

// The program's root screen (MyApp) in a window of its own, on a container the test
// made; the container must outlive it. Pages are made by views, so they are not QObject
// children of the window: items are searched through the visual tree, visible ones only.
class AppWindow {
public:
    explicit AppWindow(StateContainer &container);

    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

    enum class Items { Visible, All };
    // Calls `visit` on every visible item under `root` (the window's content when none),
    // parents before their children, in drawing order; with Items::All, hidden ones too
    // (an image that failed hides behind its fallback, a text may be kept off screen).
    void visitItems(const std::function<void(QQuickItem *)> &visit, QQuickItem *root = nullptr,
                    Items which = Items::Visible) const;
    // The visible items with this name, in drawing order.
    QList<QQuickItem *> findAll(const QString &name, QQuickItem *root = nullptr) const;
    // The visible item with this name that lies on top (the last in drawing order).
    QQuickItem *find(const QString &name, QQuickItem *root = nullptr) const;
    // A left click at the item's centre; false when there is no item.
    bool clickAt(QQuickItem *item) const;
    // Lets animations settle for `settleMs`, then saves the window when the environment
    // names a screenshot folder (OSTREL_SCREENSHOT_DIR); does nothing otherwise.
    void screenshot(const QString &fileName, int settleMs) const;
};

} // namespace ostrel::testing

/*
 * Loads the program's root screen and lets a test act on it like a user. Searches walk the tree of
 * visual items from the window's content down, and the item found is then passed to clickAt().
 */
#include "support/app_window.h"

#include "core/state/state_container.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace ostrel::testing {

AppWindow::AppWindow(StateContainer &container) {
    // The container must be attached before the load, because bindings are evaluated while the QML
    // is being created.
    container.attachTo(&engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Ostrel/MyApp.qml")));
    // A load that failed leaves no root object, so the window is null and the other methods must
    // not be used.
    window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
}

void AppWindow::visitItems(const std::function<void(QQuickItem *)> &visit, QQuickItem *root,
                           Items which) const {
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        // Returning here skips the whole subtree: children of a hidden item are hidden too.
        if (which == Items::Visible && !item->isVisible())
            return;
        visit(item);
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root ? root : window->contentItem());
}

QList<QQuickItem *> AppWindow::findAll(const QString &name, QQuickItem *root) const {
    QList<QQuickItem *> found;
    visitItems(
        [&](QQuickItem *item) {
            if (item->objectName() == name)
                found << item;
        },
        root);
    return found;
}

QQuickItem *AppWindow::find(const QString &name, QQuickItem *root) const {
    const QList<QQuickItem *> all = findAll(name, root);
    return all.isEmpty() ? nullptr : all.last();
}

bool AppWindow::clickAt(QQuickItem *item) const {
    if (!item)
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

void AppWindow::screenshot(const QString &fileName, int settleMs) const {
    const QString folder = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(settleMs);
    QDir().mkpath(folder);
    // A failed check marks the running test as failed but returns only from this function, so the
    // caller goes on.
    QVERIFY(window->grabWindow().save(folder + u'/' + fileName));
}

} // namespace ostrel::testing

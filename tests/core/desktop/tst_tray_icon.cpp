// The real tray icon and window under an X server with a tray host
// (run by run_under_xvfb.sh, which starts Xvfb and trayer).
#include "core/desktop/desktop_window.h"
#include "core/desktop/qt_tray_service.h"
#include "core/desktop/qt_window_service.h"
#include "core/state/blocking_wait.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

// The tests share one window, tray and listener and rely on running in the order they are
// declared. Closing leaves the window minimized for the left click to bring back, and quitting
// comes last because the window is gone afterwards.
class TestTrayIcon : public QObject {
    Q_OBJECT
    QtWindowService m_windowService;
    // Owned by the test object as its child, so it is deleted after the members and outlives
    // m_listener.
    QtTrayService *m_tray = nullptr;
    QQuickWindow m_window;
    std::unique_ptr<DesktopWindow> m_listener;

private slots:
    void initTestCase() {
        // The tray host is a separate process that may still be starting, so it gets up to ten
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        m_tray = new QtTrayService(this);
        m_listener = blockingWait(DesktopWindow::init(
            m_windowService, *m_tray, QStringLiteral(":/Ostrel/assets/tray_icon.ico")));
        m_windowService.attach(&m_window);
        m_window.resize(400, 300);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void iconTooltipAndMenu() {
        QVERIFY(m_tray->icon()->isVisible());
        QVERIFY(!m_tray->icon()->icon().isNull());
        QCOMPARE(m_tray->icon()->toolTip(), QStringLiteral("Ostrel Music"));
        const auto actions = m_tray->menu()->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions[0]->text(), QStringLiteral("Show"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2]->text(), QStringLiteral("Quit"));
    }

    void closeMinimisesInsteadOfClosing() {
        // close() returns false when the window refuses the close event.
        QVERIFY(!m_window.close());
        QTRY_VERIFY(m_window.windowStates() & Qt::WindowMinimized);
        QVERIFY(m_window.isVisible());
    }

    void leftClickShowsTheWindowAgain() {
        // Emitting the icon's own signal stands in for a mouse click, so the test needs no
        // position of the icon in the tray.
        Q_EMIT m_tray->icon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(!(m_window.windowStates() & Qt::WindowMinimized));
        QVERIFY(m_window.isVisible());
    }

    void rightClickPopsUpTheMenuOnly() {
        // Minimized first, so that staying minimized shows that the right click did not also raise
        // the window.
        m_window.showMinimized();
        QTRY_VERIFY(m_window.windowStates() & Qt::WindowMinimized);
        Q_EMIT m_tray->icon()->activated(QSystemTrayIcon::Context);
        QTRY_VERIFY(m_tray->menu()->isVisible());
        QVERIFY(m_window.windowStates() & Qt::WindowMinimized);
        m_tray->menu()->hide();
    }

    void quitEndsTheProgramDespiteClosePrevention() {
        // Index 2 is the Quit entry, as iconTooltipAndMenu checks.
        m_tray->menu()->actions()[2]->trigger();
        QTRY_VERIFY(!m_window.isVisible());
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_tray_icon.moc"

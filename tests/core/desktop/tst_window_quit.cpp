// Ways out of the program on a real X server, with a tray host (trayer) or without one
// (run_under_xvfb.sh; OSTREL_EXPECT_TRAY says which).
#include "core/desktop/desktop_window.h"
#include "core/desktop/qt_tray_service.h"
#include "core/desktop/qt_window_service.h"
#include "core/state/blocking_wait.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTest>

using namespace ostrel;

namespace {

// The window and tray as start-up sets them up; each test gets its own, since quitting
// is for good.
struct Desktop {
    QtWindowService windowService;
    QtTrayService tray;
    QQuickWindow window;
    std::unique_ptr<DesktopWindow> listener;

    bool start() {
        listener = blockingWait(DesktopWindow::init(
            windowService, tray, QStringLiteral(":/Ostrel/assets/tray_icon.ico")));
        windowService.attach(&window);
        window.resize(400, 300);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

class TestWindowQuit : public QObject {
    Q_OBJECT
    bool m_trayExpected = qEnvironmentVariableIntValue("OSTREL_EXPECT_TRAY") == 1;

private slots:
    void initTestCase() {
        if (m_trayExpected)
            QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        else
            QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    // With a tray the window only goes to the tray; without one nothing could bring it
    // back, so closing quits.
    void closingTheWindow() {
        Desktop desktop;
        QVERIFY(desktop.start());
        desktop.window.close();
        if (m_trayExpected) {
            QTRY_VERIFY(desktop.window.windowStates() & Qt::WindowMinimized);
            QVERIFY(desktop.window.isVisible());
        } else {
            QTRY_VERIFY(!desktop.window.isVisible());
        }
    }

    void ctrlQQuits() {
        Desktop desktop;
        QVERIFY(desktop.start());
        desktop.window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&desktop.window));
        QTest::keyClick(&desktop.window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!desktop.window.isVisible());
    }
};

QTEST_MAIN(TestWindowQuit)
#include "tst_window_quit.moc"

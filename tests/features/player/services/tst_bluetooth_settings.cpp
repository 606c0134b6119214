// Opening the Bluetooth settings: the desktop's own program on Linux, the launcher's
// outcome, its errors, and the snackbar only while the sheet that asked is shown.
#include "features/player/services/bluetooth_settings.h"
#include "support/test_container.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include "core/state/blocking_wait.h"
#include "support/test_suite.h"

#include <stdexcept>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Answers after a turn of the event loop, or raises an error.
class FakeLauncher : public UriLauncher {
public:
    enum class Outcome { Opened, Refused, Raises };
    explicit FakeLauncher(Outcome outcome)
        : m_outcome(outcome) {}

    // The address is noted before the first suspension, so `uris` counts a launch as soon as it is
    // asked for, even if the caller is gone when the answer comes. `uri` is taken by value so that
    // it lives in the coroutine frame across the wait.
    QCoro::Task<bool> launchUri(QString uri) override {
        uris << uri;
        QTimer timer;
        // The wait leaves the task unfinished when the call returns; the sheet test relies on
        // those 10 ms to see the action running and to destroy it before the answer.
        timer.start(10);
        co_await timer;
        // Raised inside the coroutine, the error is kept in the task and rethrown where the task
        // is awaited, not at the call.
        if (m_outcome == Outcome::Raises)
            throw std::runtime_error("no handler for the scheme");
        co_return m_outcome == Outcome::Opened;
    }

    QStringList uris;

private:
    Outcome m_outcome;
};

} // namespace

// The macro must stand at global scope, so it follows the unnamed namespace; it lets `QFETCH` read
// the outcome back from a data column.
Q_DECLARE_METATYPE(FakeLauncher::Outcome)

class TestBluetoothSettings : public QObject {
    Q_OBJECT
private slots:
    void pick_data() {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        // With all three present, the desktop name alone decides the pick.
        const QStringList all{"gnome-control-center", "systemsettings", "blueman-manager"};
        QTest::newRow("GNOME") << "GNOME" << all << "gnome-control-center";
        QTest::newRow("Ubuntu's GNOME") << "ubuntu:GNOME" << all << "gnome-control-center";
        QTest::newRow("Plasma") << "KDE" << all << "systemsettings";
        QTest::newRow("Plasma 5's program")
            << "KDE" << QStringList{"systemsettings5"} << "systemsettings5";
        QTest::newRow("Xfce with blueman")
            << "XFCE" << QStringList{"blueman-manager"} << "blueman-manager";
        QTest::newRow("Plasma without its page")
            << "KDE" << QStringList{"blueman-manager"} << "blueman-manager";
        // Both candidates are present and no desktop matches, so this row fixes their order:
        // `systemsettings` comes before `blueman-manager`.
        QTest::newRow("unknown desktop takes the first installed")
            << "" << QStringList{"systemsettings", "blueman-manager"} << "systemsettings";
        QTest::newRow("nothing installed") << "GNOME" << QStringList{} << "";
    }
    void pick() {
        QFETCH(QString, desktop);
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        // The predicate stands in for a look at the machine, so the result does not depend on what
        // is installed where the test runs.
        const auto picked =
            pickBluetoothSettings(desktop, [&](const BluetoothSettingsProgram &candidate) {
                return installed.contains(candidate.program);
            });
        QCOMPARE(picked ? picked->program : QString(), program);
    }

    void open_data() {
        QTest::addColumn<FakeLauncher::Outcome>("outcome");
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << FakeLauncher::Outcome::Opened << true;
        QTest::newRow("refused") << FakeLauncher::Outcome::Refused << false;
        QTest::newRow("raises") << FakeLauncher::Outcome::Raises << false;
    }
    void open() {
        QFETCH(FakeLauncher::Outcome, outcome);
        QFETCH(bool, opened);
        auto launcher = std::make_shared<FakeLauncher>(outcome);
        // This has to be registered before the call that logs; QTest also fails the row if the
        // message never arrives.
        if (outcome == FakeLauncher::Outcome::Raises)
            QTest::ignoreMessage(QtDebugMsg,
                                 "Could not open Bluetooth settings: no handler for the scheme");
        // The raising row expects false too: the launcher's exception must end inside
        // `openBluetoothSettings`.
        QCOMPARE(blockingWait(openBluetoothSettings(launcher)), opened);
        QCOMPARE(launcher->uris, QStringList{"ms-settings:bluetooth"});
    }

    void failureReachesOnlyAShownSheet() {
        auto launcher = std::make_shared<FakeLauncher>(FakeLauncher::Outcome::Refused);
        TestApp app(QString(), {Override::withState<UriLauncherProvider>(launcher)});
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        app.container->attachTo(&engine);
        QQmlComponent component(&engine);
        component.setData("import Ostrel\nBluetoothSettingsAction {}", QUrl());
        // Owned here so the test can destroy it in mid-launch; declared after the engine, it also
        // goes first when a check returns early.
        std::unique_ptr<QObject> action(component.create());
        QVERIFY2(action, qPrintable(component.errorString()));

        QSignalSpy failed(action.get(), SIGNAL(failed(QString)));
        QMetaObject::invokeMethod(action.get(), "open");
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("Could not open Bluetooth settings"));
        QCOMPARE(action->property("running").toBool(), false);

        // The sheet closes while the launcher is still answering: nothing is reported.
        QMetaObject::invokeMethod(action.get(), "open");
        // No event loop turn has passed since `open`, so the flag must be set within the call
        // itself.
        QCOMPARE(action->property("running").toBool(), true);
        action.reset();
        // Ten times the launcher's delay, so its answer arrives after the action is destroyed.
        QTest::qWait(100);
        QCOMPARE(launcher->uris.size(), 2);
    }
};

OSTREL_TEST_MAIN(TestBluetoothSettings)
#include "tst_bluetooth_settings.moc"

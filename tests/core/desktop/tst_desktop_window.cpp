/*
 * Runs DesktopWindow against fakes of the window and tray services and compares the calls it makes
 * with expected lists. Both fakes write to one log owned by FakeWindow, so the order between
 * window calls and tray calls is checked as well. Each test starts with DesktopWindow::init, which
 * returns the listener. The reaction tests then clear the log, send one event and compare what was
 * added.
 */
#include "core/desktop/desktop_window.h"
#include "core/state/blocking_wait.h"
#include "support/test_suite.h"

#include <QTest>

using namespace ostrel;

namespace {

// Records what the window and the tray were asked to do.
struct FakeWindow : WindowService {
    QStringList calls;
    std::vector<WindowListener *> listeners;
    // The co_return makes this a coroutine although it awaits nothing. A QCoro task starts at
    // once, so the entry is in the log before the caller gets the task back.
    QCoro::Task<> ensureInitialized() override {
        calls << "init";
        co_return;
    }
    QCoro::Task<> setPreventClose(bool prevent) override {
        // A true flag is formatted as 1, hence "preventClose 1" in the expected list.
        calls << QStringLiteral("preventClose %1").arg(prevent);
        co_return;
    }
    void addListener(WindowListener *listener) override {
        calls << "addListener";
        listeners.push_back(listener);
    }
    QCoro::Task<> show() override {
        calls << "show";
        co_return;
    }
    QCoro::Task<> restore() override {
        calls << "restore";
        co_return;
    }
    QCoro::Task<> focus() override {
        calls << "focus";
        co_return;
    }
    QCoro::Task<> minimize() override {
        calls << "minimize";
        co_return;
    }
    QCoro::Task<> destroy() override {
        calls << "destroy";
        co_return;
    }
};

struct FakeTray : TrayService {
    // Points to the log inside FakeWindow without owning it, so the window must be declared before
    // the tray and outlive it.
    QStringList *calls;
    // Keeps the items themselves, since the log only records that a menu was set.
    std::vector<TrayMenuItem> menu;
    std::vector<TrayListener *> listeners;
    explicit FakeTray(QStringList *log)
        : calls(log) {}
    QCoro::Task<> setIcon(const QString &path) override {
        *calls << "icon " + path;
        co_return;
    }
    QCoro::Task<> setToolTip(const QString &tip) override {
        *calls << "tooltip " + tip;
        co_return;
    }
    QCoro::Task<> setContextMenu(std::vector<TrayMenuItem> items) override {
        menu = items;
        *calls << "menu";
        co_return;
    }
    void addListener(TrayListener *listener) override {
        *calls << "addTrayListener";
        listeners.push_back(listener);
    }
    QCoro::Task<> popUpContextMenu() override {
        *calls << "popUpMenu";
        co_return;
    }
    // Reports a tray in every test, so the reactions below are those of a desktop that has one.
    bool isAvailable() const override { return true; }
};

using Event = std::function<void(DesktopWindow &)>;

} // namespace

// Makes the function type usable as a table column; it must come before the first addColumn or
// QFETCH with Event.
Q_DECLARE_METATYPE(Event)

class TestDesktopWindow : public QObject {
    Q_OBJECT
private slots:
    void initRunsItsStepsInOrder() {
        FakeWindow window;
        FakeTray tray(&window.calls);
        auto listener = ostrel::blockingWait(DesktopWindow::init(window, tray, "tray.ico"));
        QCOMPARE(window.calls,
                 (QStringList{"init", "preventClose 1", "addListener", "icon tray.ico",
                              "tooltip Ostrel Music", "menu", "addTrayListener"}));
        // The listener has both interfaces as bases. The cast yields the address of the matching
        // base, which may differ from that of the object itself.
        QCOMPARE(window.listeners.front(), static_cast<WindowListener *>(listener.get()));
        QCOMPARE(tray.listeners.front(), static_cast<TrayListener *>(listener.get()));

        QCOMPARE(tray.menu.size(), size_t(3));
        QCOMPARE(tray.menu[0].key, QStringLiteral("show"));
        QCOMPARE(tray.menu[0].label, QStringLiteral("Show"));
        QCOMPARE(tray.menu[1].type, QStringLiteral("separator"));
        QVERIFY(tray.menu[1].disabled);
        QCOMPARE(tray.menu[2].key, QStringLiteral("quit"));
        QCOMPARE(tray.menu[2].label, QStringLiteral("Quit"));
    }

    void reactions_data() {
        QTest::addColumn<Event>("event");
        QTest::addColumn<QStringList>("calls");
        // The label stays empty, so a reaction that went by the label instead of the key would
        // fail the "show" and "quit" rows.
        auto item = [](const char *key) {
            return TrayMenuItem{QString::fromLatin1(key), QString(), QStringLiteral("normal")};
        };
        QTest::newRow("close requested")
            << Event([](DesktopWindow &w) { w.onWindowClose(); }) << QStringList{"minimize"};
        QTest::newRow("other window event")
            << Event([](DesktopWindow &w) { w.onWindowEvent("focus"); }) << QStringList{};
        // Only the press acts. If the release in the next row reacted too, one click would run the
        // three calls twice.
        QTest::newRow("left press") << Event([](DesktopWindow &w) { w.onTrayIconMouseDown(); })
                                    << QStringList{"show", "restore", "focus"};
        QTest::newRow("left release")
            << Event([](DesktopWindow &w) { w.onTrayIconMouseUp(); }) << QStringList{};
        QTest::newRow("right press")
            << Event([](DesktopWindow &w) { w.onTrayIconRightMouseDown(); })
            << QStringList{"popUpMenu"};
        QTest::newRow("right release")
            << Event([](DesktopWindow &w) { w.onTrayIconRightMouseUp(); }) << QStringList{};
        QTest::newRow("menu show")
            << Event([item](DesktopWindow &w) { w.onTrayMenuItemClick(item("show")); })
            << QStringList{"show", "restore", "focus"};
        QTest::newRow("menu quit")
            << Event([item](DesktopWindow &w) { w.onTrayMenuItemClick(item("quit")); })
            << QStringList{"destroy"};
        QTest::newRow("menu other")
            << Event([item](DesktopWindow &w) { w.onTrayMenuItemClick(item("other")); })
            << QStringList{};
    }

    void reactions() {
        QFETCH(Event, event);
        QFETCH(QStringList, calls);
        FakeWindow window;
        FakeTray tray(&window.calls);
        auto listener = ostrel::blockingWait(DesktopWindow::init(window, tray, "tray.ico"));
        // Drops the seven entries that init made, leaving only what the event causes.
        window.calls.clear();
        event(*listener);
        // Gives work that the handler left to the event loop a chance to run, so a late call also
        // shows up in rows that expect an empty list.
        QCoreApplication::processEvents();
        QCOMPARE(window.calls, calls);
    }
};

OSTREL_TEST_MAIN(TestDesktopWindow)
#include "tst_desktop_window.moc"

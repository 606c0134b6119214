// The account, end to end: the app's own window on a real local server.
// With OSTREL_SCREENSHOT_DIR set, it saves what the window shows at each stage.
#include "app/app_facade.h"
#include "app/app_router.h"
#include "core/state/state_container.h"
#include "support/app_window.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include "app/startup.h"
#include "support/test_suite.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// One run of the app: a root container on `profile`, and the root screen in a window.
struct RunningApp {
    // The order of these members matters. `view` is built from `*app.container` and `window` is
    // taken from `view`, so they initialise top to bottom, and on destruction the view goes before
    // the container it shows.
    TestApp app;
    AppWindow view;
    QQuickWindow *const window = view.window;

    RunningApp(const QString &baseUrl, const QString &profile)
        : app(baseUrl, {}, profile)
        , view(*app.container) {}

    QString location() { return app.container->read<AppRouterProvider>()->location(); }
    QString snackbar() { return AppFacade::of(*app.container)->snackbar()->message(); }

    QQuickItem *find(const QString &name) { return view.find(name); }

    // Writes the `text` property directly, without key events. The result is false both when no
    // such item is in the window and when the item declares no writable `text`, so a QVERIFY
    // around it catches a renamed or changed field.
    bool type(const QString &field, const QString &text) {
        QQuickItem *item = find(field);
        return item && item->setProperty("text", text);
    }
    QString text(const QString &field) {
        QQuickItem *item = find(field);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    // The item is looked up again at each click, so a QTRY loop that repeats the call picks up
    // items created since the last attempt.
    bool click(const QString &name) { return view.clickAt(find(name)); }

    void screenshot(const QString &fileName) { view.screenshot(fileName, 1200); }
};

QString cannotReach(const QString &baseUrl) {
    return QStringLiteral("Cannot reach the server (") + baseUrl +
           QStringLiteral("). Check your connection and the server address.");
}

} // namespace

class TestAccountEndToEnd : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The style has to be chosen before any QML that imports Qt Quick
    // Controls is loaded, so it cannot move into RunningApp or a test.
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        loadBundledFonts();
    }

    // Three starts of the app share one server and one profile folder. Each start has its own
    // block, so that its window and container are destroyed before the next start opens the same
    // profile.
    void signUpRestoreAndLogOut() {
        LocalServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QTemporaryDir profile;

        {
            RunningApp first(server.baseUrl(), profile.path());
            QVERIFY(first.window);
            // Polled, because the first location is reached through the event loop and not in the
            // constructor.
            QTRY_COMPARE(first.location(), QStringLiteral("/signup"));
            QTRY_VERIFY(first.find(QStringLiteral("nameField")));
            first.screenshot(QStringLiteral("signup.png"));

            QVERIFY(first.type(QStringLiteral("nameField"), QStringLiteral("Ada Lovelace")));
            QVERIFY(first.type(QStringLiteral("emailField"), QStringLiteral("ada@example.com")));
            QVERIFY(first.type(QStringLiteral("passwordField"), QStringLiteral("correct horse")));
            QVERIFY(first.click(QStringLiteral("submitButton")));
            // Signing up also logs in, which makes two requests to a real server, so the wait is
            // longer than QTRY's default of five seconds.
            QTRY_COMPARE_WITH_TIMEOUT(first.location(), QStringLiteral("/home"), 20000);
            QTRY_VERIFY(first.find(QStringLiteral("homeTab")));
            QVERIFY(first.find(QStringLiteral("libraryTab")));
            first.screenshot(QStringLiteral("shell.png"));

            // The shell may still be fading in (slowly under the sanitizers); a click that lands
            // before the tab bar takes input is tried again.
            QTRY_VERIFY(first.click(QStringLiteral("libraryTab")) &&
                        first.location() == QStringLiteral("/library"));
            // `&&` reads the location just after a click that succeeded. While either half is
            // false the next poll clicks again, which does no harm on a tab.
            QTRY_VERIFY(first.click(QStringLiteral("homeTab")) &&
                        first.location() == QStringLiteral("/home"));
        }

        {
            // The next start on the same profile restores the session.
            RunningApp second(server.baseUrl(), profile.path());
            QTRY_COMPARE_WITH_TIMEOUT(second.location(), QStringLiteral("/home"), 20000);
            QTRY_VERIFY(second.find(QStringLiteral("logOutButton")));
            QVERIFY(second.click(QStringLiteral("logOutButton")));
            QTRY_COMPARE(second.location(), QStringLiteral("/signup"));
            QTRY_VERIFY(second.find(QStringLiteral("nameField")));
            // The location alone would not show that the shell's items have left the window.
            QVERIFY(!second.find(QStringLiteral("tabBar")));
            // With this value gone from the store, the third start has no session to restore.
            QVERIFY(!second.app.store->getString(QStringLiteral("x-auth-token")));
        }

        {
            // Reads the profile from disk again, so it proves that the log-out was written and did
            // not just happen in the memory of the second run.
            RunningApp third(server.baseUrl(), profile.path());
            QTRY_COMPARE(third.location(), QStringLiteral("/signup"));
        }
    }

    void serverNotRunning() {
        LocalServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        // The address is taken while the server runs and the server is stopped afterwards, which
        // leaves a well-formed address with no server behind it.
        const QString baseUrl = server.baseUrl();
        server.stop();
        QTemporaryDir profile;

        RunningApp app(baseUrl, profile.path());
        QTRY_COMPARE(app.location(), QStringLiteral("/signup"));
        QTRY_VERIFY(app.find(QStringLiteral("switchLink")));
        QVERIFY(app.click(QStringLiteral("switchLink")));
        QTRY_COMPARE(app.location(), QStringLiteral("/login"));
        // The sign-up screen has an `emailField` too, so the missing `nameField` is what shows
        // that the log-in screen has replaced it.
        QTRY_VERIFY(app.find(QStringLiteral("emailField")) &&
                    !app.find(QStringLiteral("nameField")));

        QVERIFY(app.type(QStringLiteral("emailField"), QStringLiteral("ada@example.com")));
        QVERIFY(app.type(QStringLiteral("passwordField"), QStringLiteral("correct horse")));
        QVERIFY(app.click(QStringLiteral("submitButton")));
        QTRY_COMPARE_WITH_TIMEOUT(app.snackbar(), cannotReach(baseUrl), 20000);
        // A failed log-in must leave the user on the form with both texts as typed, ready for
        // another attempt.
        QCOMPARE(app.location(), QStringLiteral("/login"));
        QTRY_COMPARE(app.text(QStringLiteral("emailField")), QStringLiteral("ada@example.com"));
        QCOMPARE(app.text(QStringLiteral("passwordField")), QStringLiteral("correct horse"));
        app.screenshot(QStringLiteral("login-server-error.png"));
    }
};

OSTREL_TEST_MAIN(TestAccountEndToEnd)
#include "tst_account_end_to_end.moc"

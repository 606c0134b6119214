// Log-out against the real local server: the server forgets the token, and the user is
// signed out at once whether or not the server can be reached.
#include "core/state/blocking_wait.h"
#include "core/state/state_container.h"
#include "core/widgets/snackbar_presenter.h"
#include "features/auth/viewmodel/auth_viewmodel.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "support/local_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"
#include "testkit/accounts.h"
#include "testkit/http_exchange.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

class TestTokenRevocation : public QObject {
    Q_OBJECT
private slots:
    void logOut_data() {
        QTest::addColumn<bool>("serverRunning");
        QTest::newRow("server running: the old token is refused afterwards") << true;
        QTest::newRow("server stopped: signed out all the same") << false;
    }
    void logOut() {
        QFETCH(bool, serverRunning);
        LocalServer server;
        QVERIFY(server.start());
        // The account comes with a session token of its own, separate from the one the app gets by
        // logging in, so there are two sessions to tell apart at the end.
        const testkit::Account account = testkit::createAccount(server.port());
        QVERIFY(!account.token.isEmpty());

        TestApp app(server.baseUrl());
        blockingWait(app.container->holder<CurrentUserNotifier>()->future());
        Subscription keep = app.container->observe<AuthViewModel>();
        blockingWait(
            app.container->holder<AuthViewModel>()->loginUser(account.email, account.password));
        const CurrentUserNotifier::State signedIn = app.container->read<CurrentUserNotifier>();
        QVERIFY(signedIn.value() && signedIn.value()->has_value());
        // Copied out now because the signed-in user, and the token with it, is gone after
        // logout().
        const QString token = (*signedIn.value())->token();
        // A 200 here gives the later 401 its meaning: the token did work before the log-out.
        QCOMPARE(testkit::request(server.port(), "GET", "/auth", testkit::bearer(token)).status,
                 200);

        // Stopped only after the login, which needs the server, so that logout() is the step that
        // meets a dead one.
        if (!serverRunning)
            QCOMPARE(server.stop(), 0);
        QVERIFY(blockingWait(app.container->holder<CurrentUserNotifier>()->logout()));
        const CurrentUserNotifier::State after = app.container->read<CurrentUserNotifier>();
        // The state must hold a value, and that value must be an empty optional: known to be
        // nobody, rather than not known yet.
        QVERIFY(after.value() && !after.value()->has_value());
        QVERIFY(app.container->read<SnackbarProvider>()->message().isEmpty());

        if (serverRunning) {
            // Polled for up to 20 s, since logout() may return before the server has dropped the
            // token. The macro evaluates the request again on each try.
            QTRY_COMPARE_WITH_TIMEOUT(
                testkit::request(server.port(), "GET", "/auth", testkit::bearer(token)).status, 401,
                20000);
            // The account's other sessions are untouched.
            QCOMPARE(testkit::request(server.port(), "GET", "/auth", testkit::bearer(account.token))
                         .status,
                     200);
        }
    }
};

OSTREL_TEST_GUILESS_MAIN(TestTokenRevocation)
#include "tst_token_revocation.moc"

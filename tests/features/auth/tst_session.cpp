/*
 * Follows a session through its life: restored at the start, begun by a log-in or sign-up, ended
 * by a log-out, and reflected in the router. Each test builds an app container against a scripted
 * server, acts through the view model, the session notifier or the router, and checks the states
 * seen, the stored token and the requests received. The order of steps matters throughout: what
 * the profile holds and what the server answers must be in place before the session is first used,
 * because the restore runs then. Listeners read the store inside their callbacks, which proves
 * that the store changes before the session does.
 */
#include "app/app_router.h"
#include "core/state/blocking_wait.h"
#include "core/state/state_container.h"
#include "core/widgets/snackbar_presenter.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/auth_viewmodel.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "support/scripted_http_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A table column of this type needs the declaration, at global scope, in each test program that
// uses it.
Q_DECLARE_METATYPE(ostrel::testing::ScriptedAnswer)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Contains no token, so a token seen in a test comes from the profile or from the answer around
// this user.
const QByteArray kUser = R"({"id":"u1","name":"Ada","email":"a@b.c"})";

// loginAnswer("t1") answers 200 with `{"user":{...},"token":"t1"}`. The token is pasted in without
// escaping, so it must not contain quotation marks or backslashes.
ScriptedAnswer loginAnswer(const QByteArray &token) {
    return ScriptedAnswer::json(200, R"({"user":)" + kUser + R"(,"token":")" + token + R"("})");
}

// A server whose answers per path a test sets; unset paths answer 404.
struct Server {
    ScriptedHttpServer http;
    // Looked up when a request arrives, so a test can set or change answers after the server has
    // started.
    QMap<QByteArray, ScriptedAnswer> answers;
    Server() {
        // The handler captures `this`, so a Server has to stay at the address where it was built.
        http.setHandler([this](const RecordedRequest &request) {
            // The query is cut off for the lookup: "/auth?x=1" gets the answer for "/auth". The
            // method plays no part, so a GET and a DELETE of one path get the same answer. The
            // counting functions compare the whole target instead.
            const QByteArray path = request.target.split('?').first();
            return answers.value(path, ScriptedAnswer::json(404, R"({"detail":"Not scripted."})"));
        });
    }
    // Requests for `path`, of any method unless one is given.
    int count(const QByteArray &path, const QByteArray &method = {}) const {
        int n = 0;
        // `&&` binds tighter than `?:`, so a request adds one when both the path and the method
        // fit.
        for (const RecordedRequest &request : http.requests())
            n += request.target == path && (method.isEmpty() || request.method == method) ? 1 : 0;
        return n;
    }
    // Whether a request came for `path` with this method and bearer token.
    bool received(const QByteArray &method, const QByteArray &path, const QByteArray &token) const {
        for (const RecordedRequest &request : http.requests()) {
            if (request.method != method || request.target != path)
                continue;
            // HTTP header names ignore case, so the name is compared that way, while the value
            // must match exactly.
            for (const auto &[name, value] : request.headers) {
                if (name.compare("authorization", Qt::CaseInsensitive) == 0 &&
                    value == "Bearer " + token)
                    return true;
            }
        }
        return false;
    }
};

using SessionState = CurrentUserNotifier::State;
using FlowState = AuthViewModel::State;

QString describe(const SessionState &state) {
    // Loading is tested first, so a state that is loading reads as "loading" whatever else it
    // holds.
    if (state.isLoading())
        return QStringLiteral("loading");
    if (state.hasError())
        return QStringLiteral("error");
    // There are two layers: a state may have no value yet, and a value may be an empty optional,
    // which means settled with nobody signed in. Both read as "nobody".
    return state.value() && state.value()->has_value()
               ? QStringLiteral("user ") + (*state.value())->token()
               : QStringLiteral("nobody");
}

QString describe(const FlowState &state) {
    // Unlike the session, a flow has an empty state, the one it is in before a form is submitted.
    if (!state)
        return QStringLiteral("idle");
    if (state->isLoading())
        return QStringLiteral("loading");
    if (state->hasError())
        return QStringLiteral("error ") + state->errorMessage();
    // Loading and error are already ruled out here, which is what allows the value to be used
    // without a check.
    return QStringLiteral("data ") + state->value()->token();
}

// Waits until the session holder has settled and gives its description.
QString settledSession(StateContainer &container) {
    // Held until the function returns, so the notifier stays observed while its future settles and
    // when its state is read.
    Subscription keep = container.observe<CurrentUserNotifier>();
    blockingWait(container.holder<CurrentUserNotifier>()->future());
    return describe(container.read<CurrentUserNotifier>());
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    // Restoring the session at the first use, from what the profile holds.
    void restore_data() {
        QTest::addColumn<QString>("storedToken"); // empty: none stored
        QTest::addColumn<ScriptedAnswer>("answer");
        QTest::addColumn<QString>("session");
        QTest::addColumn<int>(
            "requests"); // -1: at least one (Qt resends once on a dropped connection)
        // Whether a token is still stored afterwards. A restore that fails must not delete it,
        // since the cause may be gone at the next start.
        QTest::addColumn<bool>("tokenKept");

        QTest::newRow("no token: nobody, without asking the server")
            << QString() << ScriptedAnswer::json(200, kUser) << "nobody" << 0 << false;
        // The "x" in the answer must not replace the stored token.
        QTest::newRow("accepted token: the user, with the stored token")
            << "stored"
            << ScriptedAnswer::json(200, R"({"id":"u1","name":"Ada","email":"a@b.c","token":"x"})")
            << "user stored" << 1 << true;
        // Even a clear refusal leaves the token in place; the session just ends up with nobody.
        QTest::newRow("rejected token: nobody, token kept for the next start")
            << "stored" << ScriptedAnswer::json(401, R"({"detail":"Invalid or expired token."})")
            << "nobody" << 1 << true;
        // The number of requests is left open at -1, because a dropped connection may be tried
        // again.
        QTest::newRow("server unreachable: nobody, token kept")
            << "stored" << ScriptedAnswer::drop() << "nobody" << -1 << true;
        QTest::newRow("malformed answer: nobody, token kept")
            << "stored" << ScriptedAnswer::respond(200, "<html/>", "text/html") << "nobody" << 1
            << true;
    }
    void restore() {
        QFETCH(QString, storedToken);
        QFETCH(ScriptedAnswer, answer);
        QFETCH(QString, session);
        QFETCH(int, requests);
        QFETCH(bool, tokenKept);
        Server server;
        server.answers["/auth"] = answer;
        TestApp app(server.http.baseUrl());
        // The repository can be read without starting the restore, so the token gets into the
        // profile before the session looks for it.
        auto local = app.container->read<AuthLocalRepositoryProvider>();
        if (!storedToken.isEmpty())
            blockingWait(local->setToken(storedToken));

        // The first use of the session, which sets off the restore.
        QCOMPARE(settledSession(*app.container), session);
        if (requests >= 0)
            QCOMPARE(server.count("/auth"), requests);
        QCOMPARE(local->getToken().has_value(), tokenKept);
        // Where a request is expected, it must carry the stored token; in the row with no token
        // there is no request to look at.
        if (requests != 0)
            QCOMPARE(server.http.requests().first().header("Authorization"),
                     "Bearer " + storedToken.toUtf8());
    }

    // The flows of the account screens: the states the view model goes through, and
    // who is signed in at the end.
    void flows_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<ScriptedAnswer>("signUpAnswer");
        QTest::addColumn<ScriptedAnswer>("loginAnswer");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("session");

        const auto created = ScriptedAnswer::json(201, kUser);
        const auto refused =
            ScriptedAnswer::json(401, R"({"detail":"Incorrect email or password."})");
        QTest::newRow("log-in") << "login" << created << loginAnswer("t1")
                                << QStringList{"loading", "data t1"} << "user t1";
        QTest::newRow("refused log-in")
            << "login" << created << refused
            << QStringList{"loading", "error Incorrect email or password."} << "nobody";
        // "<url>" is replaced when the test runs, because the port is unknown while the table is
        // built.
        QTest::newRow("unreachable log-in")
            << "login" << created << ScriptedAnswer::drop()
            << QStringList{"loading", "error Cannot reach the server (<url>). Check your "
                                      "connection and the server address."}
            << "nobody";
        // "loading" comes twice: once for the sign-up and once for the log-in that follows it.
        // Listeners are told both times although the two states look the same.
        QTest::newRow("sign-up then log-in")
            << "signUp" << created << loginAnswer("t2")
            << QStringList{"loading", "loading", "data t2"} << "user t2";
        QTest::newRow("sign-up fine, log-in refused")
            << "signUp" << created << refused
            << QStringList{"loading", "loading", "error Incorrect email or password."} << "nobody";
        // The log-in answer would succeed with the token "never", so an unwanted log-in would show
        // in the states and in the session.
        QTest::newRow("sign-up refused, no log-in")
            << "signUp"
            << ScriptedAnswer::json(409,
                                    R"({"detail":"An account with this email already exists."})")
            << loginAnswer("never")
            << QStringList{"loading", "error An account with this email already exists."}
            << "nobody";
    }
    void flows() {
        QFETCH(QString, flow);
        QFETCH(ScriptedAnswer, signUpAnswer);
        QFETCH(ScriptedAnswer, loginAnswer);
        QFETCH(QStringList, states);
        QFETCH(QString, session);
        Server server;
        server.answers["/auth/signup"] = signUpAnswer;
        server.answers["/auth/login"] = loginAnswer;
        TestApp app(server.http.baseUrl());
        // Lets the restore finish first, so that the session changes recorded below belong to the
        // flow alone.
        QCOMPARE(settledSession(*app.container), QStringLiteral("nobody"));
        auto local = app.container->read<AuthLocalRepositoryProvider>();

        // Starts empty and stays so until something changes: the listener is not called with the
        // current state, so "idle" is missing from the expected lists.
        QStringList seen;
        // A marker and not an empty text, because an empty text is what a missing token gives in
        // the listener.
        QString tokenWhenSignedIn = QStringLiteral("<not signed in>");
        Subscription flowStates = app.container->listen<AuthViewModel>(
            [&seen](const FlowState *, const FlowState &next) { seen << describe(next); });
        // Observers of the session see the new token in the store the moment they react.
        Subscription sessionStates = app.container->listen<CurrentUserNotifier>(
            [&](const SessionState *, const SessionState &next) {
                // Reads the token inside the callback. If the session were published before the
                // token was stored, this would pick up an empty text and the comparison at the end
                // would fail.
                if (next.value() && next.value()->has_value())
                    tokenWhenSignedIn = local->getToken().value_or(QString());
            });
        AuthViewModel *viewModel = app.container->holder<AuthViewModel>();
        QCOMPARE(describe(viewModel->state()), QStringLiteral("idle"));
        if (flow == QLatin1String("login"))
            blockingWait(viewModel->loginUser(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        else
            blockingWait(viewModel->signUpUser(QStringLiteral("a@b.c"), QStringLiteral("Ada"),
                                               QStringLiteral("pw")));

        states.replaceInStrings(QStringLiteral("<url>"), server.http.baseUrl());
        // The whole sequence must match, so an extra or missing state fails as well as a wrong
        // one.
        QCOMPARE(seen, states);
        QCOMPARE(describe(app.container->read<CurrentUserNotifier>()), session);
        if (session.startsWith(QLatin1String("user "))) {
            // Cuts "user " off: for "user t1" the token seen by the listener must be "t1".
            QCOMPARE(tokenWhenSignedIn, session.mid(5));
        } else {
            // A failed flow leaves no token behind, and the session never had a user in between.
            QCOMPARE(local->getToken(), std::nullopt);
            QCOMPARE(tokenWhenSignedIn, QStringLiteral("<not signed in>"));
        }
        // The raw answer begins with its status line, so this tells the row with the refused
        // sign-up from the others.
        const bool signUpRefused = signUpAnswer.raw.startsWith("HTTP/1.1 409");
        // A refused sign-up must not lead to a log-in. Elsewhere at least one request is expected
        // and not exactly one, because a dropped connection may be tried again.
        if (signUpRefused)
            QCOMPARE(server.count("/auth/login"), 0);
        else
            QVERIFY(server.count("/auth/login") >= 1);
        QCOMPARE(server.count("/auth"), 0); // the session is restored once per run, at the start
    }

    void logOutDeletesTheTokenBeforeTheSessionEnds() {
        Server server;
        server.answers["/auth/login"] = loginAnswer("t1");
        TestApp app(server.http.baseUrl());
        QCOMPARE(settledSession(*app.container), QStringLiteral("nobody"));
        // Keeps the view model observed for the rest of the test, while the log-in runs and
        // afterwards.
        Subscription keep = app.container->observe<AuthViewModel>();
        blockingWait(app.container->holder<AuthViewModel>()->loginUser(QStringLiteral("a"),
                                                                       QStringLiteral("b")));
        QCOMPARE(describe(app.container->read<CurrentUserNotifier>()), QStringLiteral("user t1"));

        // Starts with a value on purpose. Starting empty, the comparison below would pass even if
        // the listener had never run.
        std::optional<QString> storedWhenSignedOut = QStringLiteral("<unchanged>");
        Subscription sessionStates = app.container->listen<CurrentUserNotifier>(
            [&](const SessionState *, const SessionState &next) {
                // Asks the store and not the repository, at the very moment the session ends, so
                // the token must already be gone by then.
                if (describe(next) == QLatin1String("nobody"))
                    storedWhenSignedOut = app.store->getString(QStringLiteral("x-auth-token"));
            });
        blockingWait(app.container->holder<CurrentUserNotifier>()->logout());
        QCOMPARE(storedWhenSignedOut, std::nullopt);
        QCOMPARE(describe(app.container->read<CurrentUserNotifier>()), QStringLiteral("nobody"));
        // Counts GET alone, because the log-out sends a DELETE to this same path.
        QCOMPARE(server.count("/auth", "GET"), 0);
        // The server is asked to forget the token, after the session has ended.
        QTRY_VERIFY_WITH_TIMEOUT(server.received("DELETE", "/auth", "t1"), 20000);
    }

    // The app ends while the server holds the revocation unanswered: the request is
    // aborted with its owner, without a crash or a leak (the sanitizers watch).
    void shutdownWhileTheRevocationWaits() {
        Server server;
        server.answers["/auth/login"] = loginAnswer("t1");
        // Holds the DELETE of the log-out open. The restore asks nothing of this path, as the
        // profile has no token.
        server.answers["/auth"] = ScriptedAnswer::neverFinish();
        // On the heap, so that the app can be destroyed at a chosen moment while the server lives
        // on.
        auto app = std::make_unique<TestApp>(server.http.baseUrl());
        QCOMPARE(settledSession(*app->container), QStringLiteral("nobody"));
        Subscription keep = app->container->observe<AuthViewModel>();
        blockingWait(app->container->holder<AuthViewModel>()->loginUser(QStringLiteral("a"),
                                                                        QStringLiteral("b")));
        // Succeeds although the server has not answered: the log-out does not wait for the
        // revocation.
        QVERIFY(blockingWait(app->container->holder<CurrentUserNotifier>()->logout()));
        QCOMPARE(describe(app->container->read<CurrentUserNotifier>()), QStringLiteral("nobody"));
        // The request must have reached the server before the app ends, or nothing would be left
        // waiting to abort.
        QTRY_VERIFY_WITH_TIMEOUT(server.received("DELETE", "/auth", "t1"), 20000);
        // The subscription belongs to the app's container, so it is released before the app is
        // destroyed.
        keep = {};
        app.reset();
        // Handles the events still queued after the app is gone, so that a late callback into a
        // destroyed object would show up here.
        QCoreApplication::processEvents();
    }

    // A profile folder that cannot be written: a write the store cannot persist reaches
    // the user instead of passing for success.
    void unwritableProfile_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("log-out keeps the session, so that it can be tried again") << "logout";
        QTest::newRow("log-in goes on in memory and says so") << "login";
    }
    void unwritableProfile() {
        QFETCH(QString, step);
        Server server;
        server.answers["/auth/login"] = loginAnswer("t1");
        QTemporaryDir root;
        // A folder inside the temporary one, so that it can be renamed and replaced without
        // touching the folder that QTemporaryDir removes.
        const QString profile = root.filePath(QStringLiteral("profile"));
        QVERIFY(QDir().mkpath(profile));
        TestApp app(server.http.baseUrl(), {}, profile);
        QCOMPARE(settledSession(*app.container), QStringLiteral("nobody"));
        auto local = app.container->read<AuthLocalRepositoryProvider>();
        auto snackbar = app.container->read<SnackbarProvider>();
        Subscription keep = app.container->observe<AuthViewModel>();
        const auto breakProfile = [&] {
            // A file where the folder was: nothing can be written there any more.
            QVERIFY(QDir().rename(profile, profile + QStringLiteral(".aside")));
            QFile blocker(profile);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        };
        const auto repairProfile = [&] {
            // The blocking file has to go first, as the rename needs the name to be free.
            QVERIFY(QFile::remove(profile));
            QVERIFY(QDir().rename(profile + QStringLiteral(".aside"), profile));
        };

        if (step == QLatin1String("login")) {
            // Broken before the log-in, so the very first write of the token fails.
            breakProfile();
            blockingWait(app.container->holder<AuthViewModel>()->loginUser(QStringLiteral("a"),
                                                                           QStringLiteral("b")));
            // The log-in itself worked, so the user is signed in for this run even though the
            // session will not survive it.
            QCOMPARE(describe(app.container->read<CurrentUserNotifier>()),
                     QStringLiteral("user t1"));
            QTRY_COMPARE_WITH_TIMEOUT(snackbar->message(),
                                      QString::fromLatin1(AuthViewModel::kSessionNotSavedMessage),
                                      20000);
            // The repository still has the token in memory, so requests in this run can use it.
            QCOMPARE(local->getToken(), std::optional<QString>(QStringLiteral("t1")));
            repairProfile();
            // Opened from disk once the folder is back: the token must not have got there, which
            // is what the message told the user.
            QCOMPARE(blockingWait(
                         FilePreferenceStore::open(profile + QStringLiteral("/preferences.json")))
                         ->getString(QStringLiteral("x-auth-token")),
                     std::nullopt);
            return;
        }

        blockingWait(app.container->holder<AuthViewModel>()->loginUser(QStringLiteral("a"),
                                                                       QStringLiteral("b")));
        // Waits until the log-in has left its file on disk. Breaking the folder earlier could hit
        // that write and bring up the log-in's message instead of the log-out's.
        QTRY_VERIFY_WITH_TIMEOUT(QFile(profile + QStringLiteral("/preferences.json")).exists(),
                                 20000);
        QVERIFY(snackbar->message().isEmpty());
        breakProfile();
        // The result false means that the removal could not be saved. Ending the session anyway
        // would bring the user back at the next start, so the session and its token both stay.
        QVERIFY(!blockingWait(app.container->holder<CurrentUserNotifier>()->logout()));
        QCOMPARE(describe(app.container->read<CurrentUserNotifier>()), QStringLiteral("user t1"));
        QCOMPARE(snackbar->message(),
                 QString::fromLatin1(CurrentUserNotifier::kLogoutFailedMessage));
        QCOMPARE(local->getToken(), std::optional<QString>(QStringLiteral("t1")));

        // The retry, once the folder can be written again, signs out for good.
        repairProfile();
        // The same call as before, which shows that the failed attempt left nothing in the way of
        // a second one.
        QVERIFY(blockingWait(app.container->holder<CurrentUserNotifier>()->logout()));
        QCOMPARE(describe(app.container->read<CurrentUserNotifier>()), QStringLiteral("nobody"));
        QCOMPARE(local->getToken(), std::nullopt);
        // A new store reads the file again, so the removal has reached the disk and not just the
        // memory of the running one.
        auto reopened =
            blockingWait(FilePreferenceStore::open(profile + QStringLiteral("/preferences.json")));
        QCOMPARE(reopened->getString(QStringLiteral("x-auth-token")), std::nullopt);
    }

    // While the session is restored, every navigation ends on the splash screen.
    void routerWaitsForTheRestore() {
        Server server;
        server.answers["/auth"] = ScriptedAnswer::neverFinish();
        TestApp app(server.http.baseUrl());
        // Stored before the router is first read. Without a token there would be nothing to ask
        // the server, and the router would go straight to sign-up.
        blockingWait(
            app.container->read<AuthLocalRepositoryProvider>()->setToken(QStringLiteral("old")));
        AppRouter *router = app.container->read<AppRouterProvider>().get();
        QCOMPARE(router->location(), QStringLiteral("/splash"));
        // Tries both ways of navigating, replacing and stacking, since either could otherwise slip
        // past the wait.
        router->go(QStringLiteral("/login"));
        router->push(QStringLiteral("/upload"));
        QCOMPARE(router->location(), QStringLiteral("/splash"));
        // No pushed page may be waiting on top of the splash screen either.
        QCOMPARE(router->describe(), QStringLiteral("/splash"));
    }

    // The router follows every session change through its counter.
    void routerFollowsTheSession() {
        Server server;
        server.answers["/auth/login"] = loginAnswer("t1");
        TestApp app(server.http.baseUrl());
        // A plain pointer is enough, as the app's container outlives its use in this test.
        AppRouter *router = app.container->read<AppRouterProvider>().get();
        auto *provider = app.container->holder<AppRouterProvider>();
        QCOMPARE(router->location(), QStringLiteral("/signup")); // nothing stored: not /login
        // Starts from the log-in page, so that the later move to "/home" is caused by the session
        // and not by this call.
        router->go(QStringLiteral("/login"));

        Subscription keep = app.container->observe<AuthViewModel>();
        blockingWait(app.container->holder<AuthViewModel>()->loginUser(QStringLiteral("a"),
                                                                       QStringLiteral("b")));
        QCOMPARE(router->location(), QStringLiteral("/home"));
        // The log-in counts once, and the restore that ended with nobody has not been counted.
        QCOMPARE(provider->refreshCount(), 1);

        // Puts a page on top of "/home", so that the log-out has a stack to clear.
        router->push(QStringLiteral("/upload"));
        blockingWait(app.container->holder<CurrentUserNotifier>()->logout());
        // The description covers the stack, so "/signup" alone means that neither "/home" nor
        // "/upload" is left beneath it.
        QCOMPARE(router->describe(), QStringLiteral("/signup"));
        QCOMPARE(provider->refreshCount(), 2);
    }
};

OSTREL_TEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"

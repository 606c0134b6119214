/*
 * Drives AppRouter without any user interface and checks which pages it keeps for a given session
 * and series of navigations. The navigation tables turn short text steps into router calls through
 * Fixture::run(), then compare the router's description, location or covered flags with the
 * expected values. Other tests look at page keys and the page models directly, to see whether a
 * page survived, is leaving or was announced as covered. Tests that navigate build a fresh
 * Fixture, so no state carries over. Animations do not run here; the "enter" and "exit" steps
 * report their ends instead.
 */
#include "app/app_router.h"

#include "features/playlists/model/playlist_model.h"
#include "features/songs/model/song_model.h"
#include "support/test_suite.h"

#include <QSignalSpy>
#include <QTest>

// Lets the enum serve as a test data column, which QTest holds through Qt's meta-type system.
Q_DECLARE_METATYPE(ostrel::SessionStatus)

using namespace ostrel;

namespace {

// A router whose session a test sets; an extra value is "a song" when it is the text "song".
struct Fixture {
    // The router's callback reads this field through the Fixture's address. It is declared before
    // the router so that it is initialised first, and the Fixture must not move while the router
    // lives.
    SessionStatus session = SessionStatus::Loading;
    std::unique_ptr<AppRouter> owned = makeAppRouter(
        [this] { return session; }, QStringLiteral("/splash"),
        [](const QVariant &extra) { return extra == QVariant(QStringLiteral("song")); });
    AppRouter &router = *owned;

    // Steps: "session:loading|out|in" (with a refresh, as a session change brings),
    // "go:<loc>", "push:<loc>", "push:<loc>+song", "pop", "exit" (the popped page's
    // animation ends), "enter" (the enter animations end), "tap:<i>".
    void run(const QStringList &steps) {
        for (const QString &step : steps) {
            // Everything after the first colon: "push:/player+song" gives "/player+song", which
            // the push step splits at the plus into "/player" and "song". A step without a colon
            // gives an empty argument.
            const QString argument = step.section(u':', 1);
            if (step.startsWith(QLatin1String("session:"))) {
                // The session changes before refresh(), because the router asks for it through the
                // callback rather than being handed a value. A word other than "in" or "out"
                // counts as loading.
                session = argument == QLatin1String("in")    ? SessionStatus::SignedIn
                          : argument == QLatin1String("out") ? SessionStatus::SignedOut
                                                             : SessionStatus::Loading;
                router.refresh();
            } else if (step.startsWith(QLatin1String("go:"))) {
                router.go(argument);
            } else if (step.startsWith(QLatin1String("push:"))) {
                const QString location = argument.section(u'+', 0, 0);
                const QString extra = argument.section(u'+', 1);
                // No text after the plus sends an invalid QVariant. "playlist" becomes an empty
                // PlaylistModel; other text goes as it is, so "song" passes the fixture's check
                // and "album" fails it.
                router.push(location, extra.isEmpty() ? QVariant()
                                      : extra == QLatin1String("playlist")
                                          ? QVariant::fromValue(PlaylistModel())
                                          : QVariant(extra));
            } else if (step == QLatin1String("pop")) {
                router.pop();
            } else if (step == QLatin1String("exit")) {
                const auto &pages = router.pages()->pages();
                for (const RoutePage &page : pages)
                    if (page.leaving)
                        router.pageExitFinished(page.key);
            } else if (step == QLatin1String("enter")) {
                // Reports the end for each page of the outer stack, also for those already in
                // place. Branch pages are left out, as they appear without an animation.
                const auto &pages = router.pages()->pages();
                QList<int> keys;
                for (const RoutePage &page : pages)
                    keys << page.key;
                for (int key : keys)
                    router.pageEnterFinished(key);
            } else if (step.startsWith(QLatin1String("tap:"))) {
                router.tapTab(argument.toInt());
            } else {
                // A misspelt step fails the test rather than being passed over; the steps after it
                // still run.
                QTest::qFail(qPrintable(QStringLiteral("unknown step ") + step), __FILE__,
                             __LINE__);
            }
        }
    }

    // Searches the outer stack first, then the branches in order, each from the bottom. With /home
    // twice in a branch it finds the lower one. 0 means not found, so a test must rule it out
    // before comparing two keys, or two missing pages would look equal.
    int keyOf(const QString &location) {
        for (const RoutePage &page : router.pages()->pages())
            if (page.location == location)
                return page.key;
        for (int i = 0; i < AppRouter::kBranchCount; ++i)
            for (const RoutePage &page : router.branchPages(i)->pages())
                if (page.location == location)
                    return page.key;
        return 0;
    }
    // The shell is recognised as a bottom page with an empty location; 0 means that the bottom
    // page is something else or the stack is empty.
    int shellKey() {
        const auto &pages = router.pages()->pages();
        return pages.isEmpty() || pages.first().location != QString() ? 0 : pages.first().key;
    }
};

} // namespace

class TestAppRouter : public QObject {
    Q_OBJECT
private slots:
    // The session against the location asked for, and the location shown.
    void redirectTable_data() {
        QTest::addColumn<SessionStatus>("session");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("song");
        QTest::addColumn<QString>("shown");
        const auto L = SessionStatus::Loading;
        const auto Out = SessionStatus::SignedOut;
        const auto In = SessionStatus::SignedIn;
        // These rows pass true for the song, so that even a /player request that would be valid
        // when signed in must end on the splash.
        for (const char *location : {"/splash", "/signup", "/login", "/home", "/library", "/player",
                                     "/upload", "/nowhere"})
            QTest::addRow("loading, %s", location)
                << L << QString::fromLatin1(location) << true << "/splash";
        QTest::newRow("no user, /login") << Out << "/login" << false << "/login";
        QTest::newRow("no user, /signup") << Out << "/signup" << false << "/signup";
        QTest::newRow("no user, /signup with a query")
            << Out << "/signup?from=x" << false << "/signup?from=x";
        for (const char *location :
             {"/splash", "/home", "/library", "/player", "/upload", "/nowhere"})
            QTest::addRow("no user, %s", location)
                << Out << QString::fromLatin1(location) << true << "/signup";
        QTest::newRow("user, /login") << In << "/login" << false << "/home";
        QTest::newRow("user, /signup") << In << "/signup" << false << "/home";
        QTest::newRow("user, /splash") << In << "/splash" << false << "/home";
        QTest::newRow("user, /login with a query")
            << In << "/login?next=/upload" << false << "/home";
        QTest::newRow("user, /home") << In << "/home" << false << "/home";
        QTest::newRow("user, /library") << In << "/library" << false << "/library";
        QTest::newRow("user, /upload") << In << "/upload" << false << "/upload";
        QTest::newRow("user, /player with a song") << In << "/player" << true << "/player";
        QTest::newRow("user, /player without a song") << In << "/player" << false << "/home";
        QTest::newRow("user, unknown location stays") << In << "/nowhere" << false << "/nowhere";
    }
    void redirectTable() {
        QFETCH(SessionStatus, session);
        QFETCH(QString, asked);
        QFETCH(bool, song);
        QFETCH(QString, shown);
        QCOMPARE(resolveLocation(session, asked, song), shown);
    }

    // Covers the real check for a song, which goes by type: the text "song", which Fixture accepts
    // in its place, is refused, while a default SongModel is accepted.
    void extraValuesThatAreNotSongs() {
        QVERIFY(!isSongExtra(QVariant()));
        QVERIFY(!isSongExtra(QVariant(QStringLiteral("song"))));
        QVERIFY(!isSongExtra(QVariant(42)));
        QVERIFY(!isSongExtra(QVariant::fromValue(UserModel())));
        QVERIFY(isSongExtra(QVariant::fromValue(SongModel())));
    }

    // Sequences of navigations and session changes, and the stack they leave:
    // bottom page first; "shell[a|b]" with the selected branch marked "*".
    void navigation_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("location");

        QTest::newRow("starts on the splash while loading") << QStringList{} << "/splash"
                                                            << "/splash";
        QTest::newRow("cold start without a user lands on sign-up")
            << QStringList{"session:out"} << "/signup"
            << "/signup";
        QTest::newRow("while loading every navigation ends on the splash")
            << QStringList{"go:/home", "push:/upload", "go:/login"} << "/splash"
            << "/splash";
        QTest::newRow("signed in lands on the home tab")
            << QStringList{"session:in"} << "shell[*/home|]"
            << "/home";
        QTest::newRow("the account links replace each other")
            << QStringList{"session:out", "go:/login", "go:/signup", "go:/login"} << "/login"
            << "/login";
        QTest::newRow("log-in on the log-in screen goes home")
            << QStringList{"session:out", "go:/login", "session:in"} << "shell[*/home|]"
            << "/home";
        QTest::newRow("upload lies over the shell")
            << QStringList{"session:in", "push:/upload"} << "shell[*/home|] /upload"
            << "/upload";
        // No "exit" step follows, so /upload is still in the page model as a leaving page;
        // describe() is expected to leave it out already.
        QTest::newRow("going back from upload")
            << QStringList{"session:in", "push:/upload", "pop"} << "shell[*/home|]"
            << "/home";
        QTest::newRow("player with a song lies over the shell")
            << QStringList{"session:in", "tap:1", "push:/player+song"}
            << "shell[/home|*/library] /player"
            << "/player";
        // The push is redirected to /home and selects that tab; it puts no page on the Library
        // branch, which keeps /library.
        QTest::newRow("player without a song lands on home")
            << QStringList{"session:in", "tap:1", "push:/player"} << "shell[*/home|/library]"
            << "/home";
        QTest::newRow("player with another value lands on home")
            << QStringList{"session:in", "push:/player+album"} << "shell[*/home|]"
            << "/home";
        QTest::newRow("a playlist opens inside the Library branch")
            << QStringList{"session:in", "tap:1", "push:/playlist+playlist"}
            << "shell[/home|*/library>/playlist]"
            << "/playlist";
        // The fallback depends on the page asked for: /playlist falls back to /library, /player to
        // /home. Here that also switches away from the Home tab.
        QTest::newRow("a playlist location without a playlist lands on the Library")
            << QStringList{"session:in", "push:/playlist+album"} << "shell[/home|*/library]"
            << "/library";
        QTest::newRow("log-out from above the shell replaces everything")
            << QStringList{"session:in", "push:/player+song", "session:out"} << "/signup"
            << "/signup";
        QTest::newRow("tab switch keeps the other branch")
            << QStringList{"session:in", "tap:1", "tap:0"} << "shell[*/home|/library]"
            << "/home";
        QTest::newRow("go to a tab location switches branch")
            << QStringList{"session:in", "go:/library"} << "shell[/home|*/library]"
            << "/library";
        // An explicit push of /home adds a second page, unlike the redirected pushes above, which
        // only select the branch. The two taps show that both pages are still there on return.
        QTest::newRow("a branch keeps its own stack")
            << QStringList{"session:in", "push:/home", "tap:1", "tap:0"}
            << "shell[*/home>/home|/library]"
            << "/home";
        QTest::newRow("tapping the selected tab resets its branch")
            << QStringList{"session:in", "push:/home", "tap:0"} << "shell[*/home|]"
            << "/home";
        QTest::newRow("popping inside a branch")
            << QStringList{"session:in", "push:/home", "pop"} << "shell[*/home|]"
            << "/home";
        QTest::newRow("the last page is never popped")
            << QStringList{"session:out", "pop"} << "/signup"
            << "/signup";
        QTest::newRow("tabs do nothing without the shell")
            << QStringList{"session:out", "tap:1"} << "/signup"
            << "/signup";
    }
    void navigation() {
        QFETCH(QStringList, steps);
        QFETCH(QString, stack);
        QFETCH(QString, location);
        Fixture f;
        f.run(steps);
        QCOMPARE(f.router.describe(), stack);
        QCOMPARE(f.router.location(), location);
    }

    // Pages keep their identity (and so their screens' state) where they stay.
    void pagesThatStayKeepTheirState() {
        Fixture f;
        f.run({"session:in"});
        const int shell = f.shellKey();
        const int home = f.keyOf(QStringLiteral("/home"));
        QVERIFY(shell && home);

        // The tour covers tab switches, a page over the shell and its removal, a go to a tab
        // location and taps on the selected tab. Those taps reset only the Library branch, so the
        // /home key must survive.
        f.run({"tap:1", "push:/upload", "pop", "exit", "tap:0", "go:/library", "tap:1", "tap:1"});
        QCOMPARE(f.shellKey(), shell);
        QCOMPARE(f.keyOf(QStringLiteral("/home")), home);

        f.run({"session:out", "session:in"});
        QVERIFY(f.shellKey() != shell); // a new session starts a new shell
    }

    // A pop changes the location at once, but the row remains, marked as leaving, so that a view
    // can animate it. Only the report that the exit has ended removes it: two rows become one.
    void aPoppedPageStaysUntilItsExitEnds() {
        Fixture f;
        f.run({"session:in", "push:/player+song", "pop"});
        QCOMPARE(f.router.location(), QStringLiteral("/home"));
        QCOMPARE(f.router.pages()->rowCount(), 2);
        QVERIFY(f.router.pages()->pages().last().leaving);
        f.run({"exit"});
        QCOMPARE(f.router.pages()->rowCount(), 1);
    }

    // A page in place hides the pages below it, so that they draw nothing; while it slides
    // in or out they show through. Flags bottom page first, "1" for covered.
    void coveredPages_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QString>("homeBranch");
        QTest::newRow("the shell alone") << QStringList{"session:in"} << "0"
                                         << "0";
        QTest::newRow("the player sliding in")
            << QStringList{"session:in", "push:/player+song"} << "00"
            << "0";
        QTest::newRow("the player in place")
            << QStringList{"session:in", "push:/player+song", "enter"} << "10"
            << "0";
        // Popping uncovers the shell as soon as the slide out starts. There are two digits because
        // the leaving player keeps its row until "exit".
        QTest::newRow("the player leaving")
            << QStringList{"session:in", "push:/player+song", "enter", "pop"} << "00"
            << "0";
        QTest::newRow("the player gone")
            << QStringList{"session:in", "push:/player+song", "enter", "pop", "exit"} << "0"
            << "0";
        // "100" reads from the bottom: the shell is covered by the upload screen, which is in
        // place, while the upload screen itself still shows behind the player sliding in. The
        // "enter" in the next row covers it too, giving "110".
        QTest::newRow("the player entering over the upload screen")
            << QStringList{"session:in", "push:/upload", "enter", "push:/player+song"} << "100"
            << "0";
        QTest::newRow("the player in place over the upload screen")
            << QStringList{"session:in", "push:/upload", "enter", "push:/player+song", "enter"}
            << "110"
            << "0";
        // Without an "enter" step the lower page is already covered, as branch pages have no
        // transition; the next row likewise needs no "exit" for the popped page to be gone.
        QTest::newRow("a branch page appears at once")
            << QStringList{"session:in", "push:/home"} << "0"
            << "10";
        QTest::newRow("popping inside a branch")
            << QStringList{"session:in", "push:/home", "pop"} << "0"
            << "0";
    }
    void coveredPages() {
        QFETCH(QStringList, steps);
        QFETCH(QString, pages);
        QFETCH(QString, homeBranch);
        Fixture f;
        f.run(steps);
        const auto flags = [](PageStackModel *model) {
            QString text;
            for (int row = 0; row < model->rowCount(); ++row)
                text += model->data(model->index(row), PageStackModel::CoveredRole).toBool() ? u'1'
                                                                                             : u'0';
            return text;
        };
        QCOMPARE(flags(f.router.pages()), pages);
        QCOMPARE(flags(f.router.branchPages(0)), homeBranch);
    }

    // The views are told when a page comes to be covered and uncovered.
    void coveringIsAnnounced() {
        Fixture f;
        f.run({"session:in", "push:/player+song"});
        PageStackModel *pages = f.router.pages();
        // The spy is attached after the push, so it counts only the steps below: "enter" covers
        // the shell, "pop" uncovers it, and "exit" removes a player that no longer covers
        // anything, so no third signal comes.
        QSignalSpy changes(pages, &PageStackModel::coveredCountChanged);
        f.run({"enter"});
        QCOMPARE(changes.size(), 1);
        QCOMPARE(pages->coveredCount(), 1);
        f.run({"pop"});
        QCOMPARE(changes.size(), 2);
        QCOMPARE(pages->coveredCount(), 0);
        f.run({"exit"});
        QCOMPARE(changes.size(), 2);
    }

    void anAccountScreenComesBackEmpty() {
        Fixture f;
        f.run({"session:out", "go:/login"});
        const int firstLogin = f.keyOf(QStringLiteral("/login"));
        // Going to another account screen replaces the page, so the second visit to /login gets a
        // new key and with it a new, empty screen.
        f.run({"go:/signup", "go:/login"});
        QVERIFY(f.keyOf(QStringLiteral("/login")) != firstLogin);
        const int secondLogin = f.keyOf(QStringLiteral("/login"));
        f.run({"session:out"}); // a refresh that changes nothing keeps the page
        QCOMPARE(f.keyOf(QStringLiteral("/login")), secondLogin);
    }

    void viewsGetTheScreenForEachPage() {
        Fixture f;
        f.run({"session:in", "push:/player+song", "push:/nowhere"});
        PageStackModel *pages = f.router.pages();
        QCOMPARE(pages->rowCount(), 3);
        const auto screen = [pages](int row) {
            return pages->data(pages->index(row), PageStackModel::ScreenRole).toString();
        };
        QVERIFY(screen(0).endsWith(QLatin1String("/AppShell.qml")));
        QCOMPARE(pages->data(pages->index(1), PageStackModel::TransitionRole).toInt(),
                 int(RouteTransition::SlideUp));
        QVERIFY(screen(2).endsWith(QLatin1String("/NotFoundScreen.qml")));
        // The not-found screen receives the location as a property, just as it was asked for.
        QCOMPARE(pages->data(pages->index(2), PageStackModel::ScreenPropertiesRole)
                     .toMap()
                     .value(QStringLiteral("location")),
                 QVariant(QStringLiteral("/nowhere")));
        PageStackModel *home = f.router.branchPages(0);
        QCOMPARE(home->data(home->index(0), PageStackModel::TransitionRole).toInt(),
                 int(RouteTransition::None));
    }
};

OSTREL_TEST_GUILESS_MAIN(TestAppRouter)
#include "tst_app_router.moc"

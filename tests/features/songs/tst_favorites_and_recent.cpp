/*
 * Drives the favourites and recently played view models through a state container whose songs
 * repository is a scripted fake. Each test builds its own Fixture, signs a user in or out, acts on
 * the holders, and then compares the in-memory state, the calls the fake recorded and what reached
 * the store. Holding a key on the fake keeps its request open until release, which lets a test
 * look at the state between the change on screen and the server's answer. Changes that pass from
 * one holder to another need settle() or a retrying check before they are read.
 */
#include "core/state/blocking_wait.h"
#include "fake_songs_repository.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/repositories/songs_local_repository.h"
#include "features/songs/viewmodel/favorites_viewmodel.h"
#include "features/songs/viewmodel/recently_played_viewmodel.h"
#include "features/songs/viewmodel/search_query_viewmodel.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

using Fake = FakeSongsRepository;

// The fake is declared before the app because members are initialised in declaration order and the
// app's override takes the pointer. Tests keep using the same object through it, both to script
// answers and to read recorded calls.
struct Fixture {
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    TestApp app{QString(), {Override::withState<SongsRepositoryProvider>(fake)}};

    Fixture() {
        // Nobody is signed in yet, so restoring the session asks no server.
        c().read<CurrentUserNotifier>();
        QTRY_VERIFY(!c().read<CurrentUserNotifier>().isLoading());
    }
    StateContainer &c() { return *app.container; }
    // The token is stored before the user is set, so whatever reacts to the new user already finds
    // it. With withToken false there is a user but no stored token. The user object still gets
    // "tok", so the "You are not logged in." row shows that the stored token is the one that
    // counts.
    void signIn(const QString &id, bool withToken = true) {
        if (withToken)
            blockingWait(c().read<AuthLocalRepositoryProvider>()->setToken("tok"));
        c().holder<CurrentUserNotifier>()->setUser(
            UserModel(id, "Ada", id + "@example.com", "tok"));
        settle();
    }
    void signOut() {
        blockingWait(c().holder<CurrentUserNotifier>()->logout());
        settle();
    }
    // Queued events run first, so that state changes made by their handlers are carried to
    // dependents by the flush that follows.
    void settle() {
        QCoreApplication::processEvents();
        c().flush();
    }
    Favorites *favorites() { return c().holder<Favorites>(); }
    QStringList recent() {
        QStringList ids;
        for (const SongModel &song : c().read<RecentlyPlayed>())
            ids << song.id();
        return ids;
    }
    // Reads through a fresh repository over the app's store, so the answer is what was really
    // written and not the list the view model holds in memory.
    QStringList stored(const QString &userId) {
        QStringList ids;
        for (const SongModel &song : SongsLocalRepository(app.store).getRecentlyPlayed(userId))
            ids << song.id();
        return ids;
    }
};

} // namespace

class TestFavoritesAndRecent : public QObject {
    Q_OBJECT
private slots:
    void toggle_data() {
        QTest::addColumn<bool>("recordFavorite");
        QTest::addColumn<bool>("token");
        QTest::addColumn<QString>("refusal"); // empty: the server accepts
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("listFetchedAgain");

        QTest::newRow("a favourite record is unmarked, and the library list reloads")
            << true << true << QString() << QString() << 1 << true;
        QTest::newRow("a plain record is marked")
            << false << true << QString() << QString() << 1 << true;
        QTest::newRow("a refusal rolls back and returns the detail")
            << true << true << "Song not found."
            << "Song not found." << 1 << false;
        // With a user but no stored token the mark is shown and then taken back. No request leaves
        // and the library list is not fetched again.
        QTest::newRow("without a token the change is undone")
            << false << false << QString() << "You are not logged in." << 0 << false;
    }
    void toggle() {
        QFETCH(bool, recordFavorite);
        QFETCH(bool, token);
        QFETCH(QString, refusal);
        QFETCH(QString, result);
        QFETCH(int, requests);
        QFETCH(bool, listFetchedAgain);

        Fixture f;
        f.signIn("u1", token);
        f.fake->setPage("", Fake::page({"a"}));
        if (!refusal.isEmpty())
            f.fake->setFavoriteFailure(refusal);
        // The library shows its list for the current favourites search text.
        auto query = f.c().observe<SearchQuery>(SongScope::favorites);
        f.c().holder<SearchQuery>(SongScope::favorites)->set("rock");
        const SongList::Key library{"rock", SongScope::favorites};
        // The handles stay in scope to the end of the test because a list without observers is
        // disposed, and a disposed list could not be seen reloading.
        auto keep = f.c().observe<SongList>(library);
        QTRY_VERIFY(!f.c().read<SongList>(library).isLoading());
        const qsizetype fetchesBefore = f.fake->listCalls.size();

        // Collects the value for "a" at every notification. In the refusal row the record is a
        // favourite, so the sequence starts with false and must end with true. A missing key would
        // read as false, so the rollback has to leave an entry saying true.
        QList<bool> seen;
        auto listening = f.c().listen<Favorites>(
            [&](const QHash<QString, bool> *, const QHash<QString, bool> &next) {
                seen << next.value("a");
            });
        const SongModel song = Fake::song("a", recordFavorite);
        // The hold comes before the toggle, otherwise the answer could be in before the optimistic
        // value is checked. Without a token no request is made, so there is nothing to release.
        f.fake->hold("favorite:a");
        auto toggling = f.favorites()->toggle(song);
        if (token) {
            QCOMPARE(f.favorites()->isFavorite(song), !recordFavorite); // shown at once
            f.fake->release("favorite:a");
        }
        const std::optional<QString> text = blockingWait(std::move(toggling));
        QCOMPARE(text.value_or(QString()), result);
        // Success ends on the flipped value and any error text ends on the record's own value. A
        // record marked true settles on false when accepted and on true when refused.
        const bool settled = result.isEmpty() ? !recordFavorite : recordFavorite;
        QCOMPARE(f.favorites()->isFavorite(song), settled);
        QCOMPARE(seen.first(), !recordFavorite);
        QCOMPARE(seen.last(), settled);

        QCOMPARE(f.fake->favoriteCalls.size(), requests);
        if (requests) {
            QCOMPARE(f.fake->favoriteCalls.first().favorite, !recordFavorite);
            QCOMPARE(f.fake->favoriteCalls.first().songId, QStringLiteral("a"));
            QCOMPARE(f.fake->favoriteCalls.first().token, QStringLiteral("tok"));
        }
        // The flush lets the finished toggle start its reload. Only then does waiting for the list
        // to stop loading cover the new fetch and not just the old, already loaded state.
        f.settle();
        QTRY_VERIFY(!f.c().read<SongList>(library).isLoading());
        QCOMPARE(f.fake->listCalls.size() > fetchesBefore, listFetchedAgain);
        if (listFetchedAgain) {
            QCOMPARE(f.fake->listCalls.last().query, QStringLiteral("rock"));
            QVERIFY(f.fake->listCalls.last().scope == SongScope::favorites);
        }
    }

    void twoQuickTogglesSendOneRequest() {
        Fixture f;
        f.signIn("u1");
        const SongModel song = Fake::song("a", false);
        f.fake->hold("favorite:a");
        auto first = f.favorites()->toggle(song);
        // The first request is still held here, so this wait can only end if the second toggle
        // returns at once, without error text and without queueing behind the first.
        const std::optional<QString> second = blockingWait(f.favorites()->toggle(song));
        QVERIFY(!second);
        f.fake->release("favorite:a");
        QVERIFY(!blockingWait(std::move(first)));
        QCOMPARE(f.fake->favoriteCalls.size(), 1);
        QVERIFY(f.favorites()->isFavorite(song));
        // Settled, the song can be toggled again.
        QVERIFY(!blockingWait(f.favorites()->toggle(song)));
        // The record passed in still says false. The second accepted toggle nevertheless goes from
        // true to false, so the override is the starting point and not the record.
        QCOMPARE(f.fake->favoriteCalls.size(), 2);
        QVERIFY(!f.favorites()->isFavorite(song));
    }

    void songsInFlightSettleOnTheirOwn() {
        Fixture f;
        f.signIn("u1");
        f.fake->hold("favorite:a");
        f.fake->hold("favorite:b");
        auto a = f.favorites()->toggle(Fake::song("a"));
        auto b = f.favorites()->toggle(Fake::song("b"));
        QCOMPARE(f.fake->favoriteCalls.size(), 2);
        // The failure is set after both calls were recorded and still reaches "b", so the fake
        // reads it when a request is released. It must therefore be cleared again before "a" is
        // released.
        f.fake->setFavoriteFailure(QStringLiteral("Nope"));
        f.fake->release("favorite:b");
        QCOMPARE(blockingWait(std::move(b)).value_or(QString()), QStringLiteral("Nope"));
        QVERIFY(!f.favorites()->isFavorite(Fake::song("b")));
        QVERIFY(f.favorites()->isFavorite(Fake::song("a"))); // still showing its change
        f.fake->setFavoriteFailure(std::nullopt);
        f.fake->release("favorite:a");
        QVERIFY(!blockingWait(std::move(a)));
        QVERIFY(f.favorites()->isFavorite(Fake::song("a")));
    }

    void aChangeOfUserDropsOverrides() {
        Fixture f;
        f.signIn("u1");
        QVERIFY(!blockingWait(f.favorites()->toggle(Fake::song("a"))));
        QCOMPARE(f.c().read<Favorites>().size(), 1);
        f.signOut();
        QVERIFY(f.c().read<Favorites>().isEmpty());
        QCOMPARE(blockingWait(f.favorites()->toggle(Fake::song("a"))).value_or(QString()),
                 QStringLiteral("You are not logged in."));
        QVERIFY(f.c().read<Favorites>().value("a") == false); // shown, then undone
        f.signIn("u1");
        QVERIFY(f.c().read<Favorites>().isEmpty());

        // A refusal that arrives after the user changed does not write into the new map.
        f.fake->setFavoriteFailure(QStringLiteral("Nope"));
        f.fake->hold("favorite:b");
        auto late = f.favorites()->toggle(Fake::song("b"));
        // Moves straight from u1 to u2 while the request for "b" is open. The caller still gets
        // the refusal text, but the rollback belongs to the map of u1 and must leave the new one
        // empty.
        f.signIn("u2");
        QVERIFY(f.c().read<Favorites>().isEmpty());
        f.fake->release("favorite:b");
        QCOMPARE(blockingWait(std::move(late)).value_or(QString()), QStringLiteral("Nope"));
        QVERIFY(f.c().read<Favorites>().isEmpty());
    }

    void recentlyPlayed_data() {
        QTest::addColumn<QStringList>("plays");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a song played again moves to the front once")
            << QStringList{"A", "B", "A"} << QStringList{"A", "B"};
        QTest::newRow("seven songs keep the last six, most recent first")
            << QStringList{"1", "2", "3", "4", "5", "6", "7"}
            << QStringList{"7", "6", "5", "4", "3", "2"};
        // After six plays the list is 6, 5, 4, 3, 2, 1. Playing 1 again takes it from the end to
        // the front, leaving six entries, so 2 stays. Cutting the list before removing the repeat
        // would lose an entry.
        QTest::newRow("the oldest repeat goes when the list is full")
            << QStringList{"1", "2", "3", "4", "5", "6", "1"}
            << QStringList{"1", "6", "5", "4", "3", "2"};
    }
    void recentlyPlayed() {
        QFETCH(QStringList, plays);
        QFETCH(QStringList, expected);
        Fixture f;
        f.signIn("42");
        for (const QString &id : plays)
            f.c().holder<RecentlyPlayed>()->add(Fake::song(id));
        QCOMPARE(f.recent(), expected);
        // The list in memory is right at once, while the write to the store may finish later, so
        // this check retries.
        QTRY_COMPARE(f.stored("42"), expected);
    }

    void recentlyPlayedBelongsToTheSignedInUser() {
        Fixture f;
        // Nothing is recorded while signed out.
        f.c().holder<RecentlyPlayed>()->add(Fake::song("X"));
        QVERIFY(f.recent().isEmpty());

        // What is stored for a user is loaded at sign-in, a damaged entry skipped.
        blockingWait(f.app.store->setStringList(
            "recent_songs_u1", {R"({"id":"old1"})", "{broken", R"({"id":"old2"})"}));
        // The stored list has to be in place before this call, since signing in is what loads it.
        // The entry "{broken" is dropped and its neighbours keep their order.
        f.signIn("u1");
        QCOMPARE(f.recent(), (QStringList{"old1", "old2"}));
        f.c().holder<RecentlyPlayed>()->add(Fake::song("A"));

        f.signIn("u2");
        QVERIFY(f.recent().isEmpty());
        f.c().holder<RecentlyPlayed>()->add(Fake::song("B"));
        QCOMPARE(f.recent(), QStringList{"B"});

        // Coming back to u1 shows that "A" was kept in front of the loaded songs and that "B",
        // played by u2, did not mix in.
        f.signIn("u1");
        QCOMPARE(f.recent(), (QStringList{"A", "old1", "old2"}));
        f.signOut();
        QVERIFY(f.recent().isEmpty());
        f.c().holder<RecentlyPlayed>()->add(Fake::song("C"));
        QVERIFY(f.recent().isEmpty());
        QTRY_COMPARE(f.stored("u1"), (QStringList{"A", "old1", "old2"}));
        QCOMPARE(f.stored("u2"), QStringList{"B"});
    }
};

OSTREL_TEST_MAIN(TestFavoritesAndRecent)
#include "tst_favorites_and_recent.moc"

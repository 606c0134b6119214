/*
 * Runs the paged song list, the search text and the selected song against a scripted repository. A
 * list fetches its first page when it is observed, and loadMore() then follows the cursor of the
 * last page. The paging table stores each case as a function that scripts pages and acts on a list
 * already holding its first page, after which paging() checks songs, cursor, error and fetch count
 * in one place. Lists live only while observed, so tests keep the handle that observe() returns.
 * Holding a cursor on the fake fixes the order in which overlapping requests finish.
 */
#include "core/state/blocking_wait.h"
#include "fake_songs_repository.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/songs/viewmodel/search_query_viewmodel.h"
#include "features/songs/viewmodel/selected_song_viewmodel.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

using Key = SongList::Key;
const Key kAll{QString(), SongScope::all};

struct Fixture {
    std::shared_ptr<FakeSongsRepository> fake = std::make_shared<FakeSongsRepository>();
    TestApp app{QString(), {Override::withState<SongsRepositoryProvider>(fake)}};

    StateContainer &c() { return *app.container; }
    // Only the token is stored and no user is set, which is enough for the list to fetch.
    void signIn() { blockingWait(c().read<AuthLocalRepositoryProvider>()->setToken("tok")); }
    SongList *list(const Key &key = kAll) { return c().holder<SongList>(key); }
    const AsyncState<SongListState> &state(const Key &key = kAll) { return list(key)->state(); }
    void settle() {
        QCoreApplication::processEvents();
        c().flush();
    }
    // True once neither the first page nor a further page is being fetched. It pumps events
    // itself, so each poll by QTRY_VERIFY makes progress. The value is tested before it is read
    // because a failed first load leaves none.
    bool settled(const Key &key = kAll) {
        settle();
        return !state(key).isLoading() &&
               !(state(key).value() && state(key).value()->isLoadingMore);
    }
    QStringList ids(const Key &key = kAll) {
        QStringList result;
        if (state(key).value())
            for (const SongModel &song : state(key).value()->items)
                result << song.id();
        return result;
    }
};

using Scenario = std::function<void(Fixture &)>;

} // namespace

// Lets a std::function travel through a test data column and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Scenario)

class TestSongList : public QObject {
    Q_OBJECT
private slots:
    void paging_data() {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<QStringList>("ids");
        // A null string means there is no next page, which paging() tells apart with isNull(). The
        // fetch count includes the first page, so one load-more gives 2.
        QTest::addColumn<QString>("cursor"); // null: no next page
        QTest::addColumn<QString>("loadMoreError");
        QTest::addColumn<int>("fetches");

        const QStringList first = FakeSongsRepository::ids("s", 20);
        const QStringList second = FakeSongsRepository::ids("t", 18);

        // Scenarios capture by value because they run after paging_data() has returned and its
        // locals are gone. Here 20 songs are followed by a page of 20, of which s18 and s19 are
        // already listed: 20 + 18 = 38.
        QTest::newRow("a second page repeating two songs gives 38") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page(QStringList{"s18", "s19"} + second));
            blockingWait(f.list()->loadMore());
        }) << first + second << QString() << QString() << 2;

        // New songs are compared with the list as it was before the page, not with each other. s3
        // is dropped and both t0 entries stay, giving 22 songs.
        QTest::newRow("repeats inside the new page itself are kept") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page({"t0", "t0", "s3"}, "c2"));
            blockingWait(f.list()->loadMore());
        }) << first + QStringList{"t0", "t0"} << "c2" << QString() << 2;

        QTest::newRow("two quick load-mores fetch one page") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page(second));
            f.fake->hold("c1");
            auto one = f.list()->loadMore();
            // The page for "c1" is held, so this call finds a load-more in progress and must
            // finish without a fetch of its own. The count stays at the first page plus one.
            auto two = f.list()->loadMore();
            QVERIFY(f.state().value()->isLoadingMore);
            f.fake->release("c1");
            blockingWait(std::move(one));
            blockingWait(std::move(two));
        }) << first + second << QString() << QString() << 2;

        QTest::newRow("nothing is asked for after the last page") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page(second));
            blockingWait(f.list()->loadMore());
            blockingWait(f.list()->loadMore());
        }) << first + second << QString() << QString() << 2;

        QTest::newRow("a refresh during a load-more drops the late page")
            << Scenario([=](Fixture &f) {
                   f.fake->setPage("c1", FakeSongsRepository::page(second));
                   f.fake->hold("c1");
                   auto late = f.list()->loadMore();
                   f.fake->setPage("", FakeSongsRepository::page({"n0", "n1"}, "c9"));
                   // The refresh replaces the list while the page for "c1" is still open. When
                   // that page is released it belongs to the old list, so its 18 songs and its
                   // missing cursor must not overwrite n0, n1 and "c9". The three fetches are
                   // first page, "c1" and refresh.
                   f.c().invalidate<SongList>(kAll);
                   QTRY_VERIFY(f.settled());
                   f.fake->release("c1");
                   blockingWait(std::move(late));
               })
            << QStringList{"n0", "n1"} << "c9" << QString() << 3;

        QTest::newRow("a load-more started during a refresh does not undo it")
            << Scenario([=](Fixture &f) {
                   f.fake->setPage("c1", FakeSongsRepository::page(second));
                   f.fake->setPage("", FakeSongsRepository::page({"n0", "n1"}, "c9"));
                   f.fake->hold("");
                   f.fake->hold("c1");
                   f.c().invalidate<SongList>(kAll);
                   // The invalidation has to take effect before the load-more starts, otherwise
                   // the load-more would belong to an ordinary loaded list and not to one that is
                   // reloading.
                   f.settle();
                   QVERIFY(f.state().isLoading());
                   auto late = f.list()->loadMore(); // from the old list, kept while reloading
                   f.fake->release("");
                   // Waits for the reload alone, as the page for "c1" is still held. Releasing it
                   // afterwards makes the old page arrive last, which is the order that could undo
                   // the refresh.
                   QTRY_VERIFY(!f.state().isLoading());
                   f.fake->release("c1");
                   blockingWait(std::move(late));
               })
            << QStringList{"n0", "n1"} << "c9" << QString() << 3;

        // A failure leaves the 20 songs and "c1" as they were, so the same page can be asked for
        // again.
        QTest::newRow("a failed load-more keeps songs and cursor") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", AppFailure("Server down"));
            blockingWait(f.list()->loadMore());
            QVERIFY(!f.state().value()->isLoadingMore);
        }) << first << "c1"
                                                                   << "Server down" << 2;

        QTest::newRow("the retry clears the error before it fetches") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", AppFailure("Server down"));
            blockingWait(f.list()->loadMore());
            f.fake->setPage("c1", FakeSongsRepository::page(second));
            f.fake->hold("c1");
            auto retry = f.list()->loadMore();
            // The held request makes the moment between retry and answer visible: the old error is
            // gone and the loading flag is set.
            QVERIFY(!f.state().value()->loadMoreError);
            QVERIFY(f.state().value()->isLoadingMore);
            f.fake->release("c1");
            blockingWait(std::move(retry));
        }) << first + second << QString() << QString() << 3;

        // A server that never moves on: the list stops asking, keeps the cursor for a
        // retry, and each retry asks once.
        const QString noProgress = QString::fromLatin1(SongList::kNoProgressMessage);
        // Both songs are already listed, so nothing is added and the message is set. The cursor
        // still advances to "c2", but it is not followed without another call.
        QTest::newRow("a page that adds nothing stops the loading") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page({"s0", "s1"}, "c2"));
            blockingWait(f.list()->loadMore());
        }) << first << "c2" << noProgress << 2;
        // Progress needs a new cursor as well as new songs. The 18 songs are kept, yet "c1"
        // leading back to "c1" sets the message.
        QTest::newRow("the same cursor again stops the loading") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page(second, "c1"));
            blockingWait(f.list()->loadMore());
        }) << first + second << "c1" << noProgress << 2;
        const QStringList third = FakeSongsRepository::ids("u", 5);
        // Asking "c1" gives "c2", which is new, so there is no message yet. Asking "c2" gives
        // "c1", which was asked for before, and that closes the loop. Comparing only with the
        // previous cursor would miss it.
        QTest::newRow("a loop of two cursors stops where it closes") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page(second, "c2"));
            f.fake->setPage("c2", FakeSongsRepository::page(third, "c1"));
            blockingWait(f.list()->loadMore());
            QVERIFY(!f.state().value()->loadMoreError);
            blockingWait(f.list()->loadMore());
        }) << first + second + third << "c1" << noProgress << 3;
        QTest::newRow("a retry after the stop asks once more") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page({"s0"}, "c1"));
            blockingWait(f.list()->loadMore());
            // The fake hands out each scripted page once.
            f.fake->setPage("c1", FakeSongsRepository::page({"s0"}, "c1"));
            blockingWait(f.list()->loadMore());
        }) << first << "c1" << noProgress << 3;
        // "c1" was asked for before the refresh. Afterwards the list asks "c2" and is given "c1",
        // which would count as a loop if the earlier cursors were remembered. The four fetches are
        // first page, "c1", refresh and "c2".
        QTest::newRow("a refresh forgets the cursors asked for") << Scenario([=](Fixture &f) {
            f.fake->setPage("c1", FakeSongsRepository::page(second, "c2"));
            blockingWait(f.list()->loadMore());
            f.fake->setPage("", FakeSongsRepository::page(first, "c2"));
            f.c().invalidate<SongList>(kAll);
            QTRY_VERIFY(f.settled());
            f.fake->setPage("c2", FakeSongsRepository::page(third, "c1"));
            blockingWait(f.list()->loadMore());
        }) << first + third << "c1" << QString() << 4;
    }

    void paging() {
        QFETCH(Scenario, scenario);
        QFETCH(QStringList, ids);
        QFETCH(QString, cursor);
        QFETCH(QString, loadMoreError);
        QFETCH(int, fetches);

        Fixture f;
        f.signIn();
        f.fake->setPage("", FakeSongsRepository::page(FakeSongsRepository::ids("s", 20), "c1"));
        auto keep = f.c().observe<SongList>(kAll);
        QTRY_VERIFY(f.settled());
        // The first page with s0 to s19 and cursor "c1" is in before any scenario runs. A QVERIFY
        // that fails inside a scenario returns from that function and not from paging().
        scenario(f);
        QTRY_VERIFY(f.settled());

        QCOMPARE(f.ids(), ids);
        // The value can be dereferenced because each row expects songs, so a list without a value
        // has already failed the comparison of ids.
        const SongListState &value = *f.state().value();
        QCOMPARE(value.nextCursor.has_value(), !cursor.isNull());
        if (!cursor.isNull())
            QCOMPARE(*value.nextCursor, cursor);
        QCOMPARE(value.loadMoreError.value_or(QString()), loadMoreError);
        QVERIFY(!value.isLoadingMore);
        QCOMPARE(f.fake->listCalls.size(), fetches);
        for (const auto &call : f.fake->listCalls) {
            QCOMPARE(call.token, QStringLiteral("tok"));
            QVERIFY(call.scope == SongScope::all);
        }
    }

    void loadMoreWithoutDataDoesNothing() {
        Fixture f;
        f.signIn();
        f.fake->setPage("", FakeSongsRepository::page({"s0"}, "c1"));
        f.fake->hold("");
        auto keep = f.c().observe<SongList>(kAll);
        // The first page is held, so this wait ends only if loadMore() returns without waiting for
        // it. The one recorded call is the first page's own.
        blockingWait(f.list()->loadMore());
        QCOMPARE(f.fake->listCalls.size(), 1);
        QVERIFY(f.state().isLoading());
        f.fake->release("");
        QTRY_VERIFY(f.settled());
        QCOMPARE(f.ids(), QStringList{"s0"});
    }

    void firstPageErrors_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("fetches");
        // Zero fetches: the missing token is noticed before the repository is asked.
        QTest::newRow("no stored token") << false << "You are not logged in." << 0;
        QTest::newRow("server failure text") << true << "Not authenticated." << 1;
    }
    void firstPageErrors() {
        QFETCH(bool, signedIn);
        QFETCH(QString, error);
        QFETCH(int, fetches);
        Fixture f;
        if (signedIn)
            f.signIn();
        f.fake->setPage("", AppFailure("Not authenticated."));
        auto keep = f.c().observe<SongList>(kAll);
        QTRY_VERIFY(f.settled());
        QVERIFY(f.state().hasError());
        QVERIFY(!f.state().hasValue());
        QCOMPARE(f.state().errorMessage(), error);
        QCOMPARE(QString::fromUtf8(f.state().error()->what()), error);
        QCOMPARE(f.fake->listCalls.size(), fetches);
    }

    void lateLoadMoreAfterDisposalIsDropped() {
        Fixture f;
        f.signIn();
        f.fake->setPage("", FakeSongsRepository::page({"s0"}, "c1"));
        f.fake->setPage("c1", FakeSongsRepository::page({"s1"}));
        f.fake->hold("c1");
        auto keep = f.c().observe<SongList>(kAll);
        QTRY_VERIFY(f.settled());
        auto late = f.list()->loadMore();
        // Drops the only observer, and the flush then disposes the list. From here on the test
        // asks exists() and does not touch list() or state(), since using a key again can create a
        // new instance and hide the result.
        keep.reset();
        f.settle();
        QVERIFY(!f.c().exists<SongList>(kAll));
        f.fake->release("c1");
        blockingWait(std::move(late)); // returns without touching the disposed list
        QVERIFY(!f.c().exists<SongList>(kAll));
    }

    void keysAreTextAndScopeTogether() {
        Fixture f;
        f.signIn();
        f.fake->setPage("", FakeSongsRepository::page({"s0"}));
        const Key all{"night", SongScope::all};
        const Key favorites{"night", SongScope::favorites};
        auto a = f.c().observe<SongList>(all);
        auto b = f.c().observe<SongList>(favorites);
        // An equal key built from a separate string must find the list already there. Three
        // observers with two distinct keys make two fetches.
        auto again = f.c().observe<SongList>(Key{QStringLiteral("night"), SongScope::all});
        QTRY_VERIFY(f.settled(all) && f.settled(favorites));
        QVERIFY(f.list(all) != f.list(favorites));
        QCOMPARE(f.fake->listCalls.size(), 2);
        QCOMPARE(f.fake->listCalls[0].query, QStringLiteral("night"));
        QVERIFY(f.fake->listCalls[0].scope == SongScope::all);
        QVERIFY(f.fake->listCalls[1].scope == SongScope::favorites);
    }

    void diagnosticNames() {
        QCOMPARE(SongList({"night drive", SongScope::all}).diagnosticName(),
                 QStringLiteral("songListProvider(night drive, SongScope.all)"));
        QCOMPARE(SearchQuery(SongScope::favorites).diagnosticName(),
                 QStringLiteral("searchQueryProvider(SongScope.favorites)"));
        QCOMPARE(SelectedSong(SongScope::all).diagnosticName(),
                 QStringLiteral("selectedSongProvider(SongScope.all)"));
    }

    void searchAndSelectionStartEmptyPerScope() {
        Fixture f;
        auto all = f.c().observe<SearchQuery>(SongScope::all);
        auto favorites = f.c().observe<SearchQuery>(SongScope::favorites);
        f.c().holder<SearchQuery>(SongScope::all)->set("rock");
        QCOMPARE(f.c().read<SearchQuery>(SongScope::all), QStringLiteral("rock"));
        QCOMPARE(f.c().read<SearchQuery>(SongScope::favorites), QString());
        // Only the handle for SongScope::all goes, so its text "rock" is lost with the instance,
        // and the next read starts from the empty text.
        all.reset();
        f.settle();
        QCOMPARE(f.c().read<SearchQuery>(SongScope::all), QString()); // a new instance
        auto selected = f.c().observe<SelectedSong>(SongScope::all);
        QVERIFY(!f.c().read<SelectedSong>(SongScope::all));
        f.c().holder<SelectedSong>(SongScope::all)->set(FakeSongsRepository::song("a"));
        QCOMPARE(f.c().read<SelectedSong>(SongScope::all)->id(), QStringLiteral("a"));
        QVERIFY(!f.c().read<SelectedSong>(SongScope::favorites));
    }
};

OSTREL_TEST_MAIN(TestSongList)
#include "tst_song_list.moc"

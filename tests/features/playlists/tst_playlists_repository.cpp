/*
 * Runs the playlist client against one local server that all the tests share. The setup starts it,
 * creates two accounts and collects song ids; after that the tests only read these members. Each
 * test creates the playlists it needs, so it knows their versions from 1 upwards and does not
 * depend on what another test left. Calls are asynchronous, and blockingWait turns each into a
 * result before the next one is sent, which keeps the versions predictable. Changes pass the
 * version they expect, or nullopt to go ahead whatever the version is.
 */
#include "core/state/blocking_wait.h"
#include "features/playlists/repositories/playlists_repository.h"
#include "features/songs/repositories/songs_repository.h"
#include "support/local_server.h"
#include "support/test_suite.h"
#include "testkit/accounts.h"

#include <QTest>

#include <functional>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Keeps order and repeats, so it shows where a song stands but not which of two equal songs it is;
// entryIdsOf tells those apart.
QStringList songIdsOf(const QList<PlaylistEntry> &entries) {
    QStringList ids;
    for (const PlaylistEntry &entry : entries)
        ids << entry.song.id();
    return ids;
}

QStringList entryIdsOf(const QList<PlaylistEntry> &entries) {
    QStringList ids;
    for (const PlaylistEntry &entry : entries)
        ids << entry.entryId;
    return ids;
}

// What a failing call left: its status and text.
struct Refusal {
    // Stays 0 for a success, and is also 0 when no server answered.
    int status = 0;
    QString detail;
};

// A success gives status 0 and an empty text. The refusal table expects 404, 409 or 422, so a call
// that wrongly succeeds fails the comparison there. failure() is read only after isFailure().
template <class T> Refusal refusalOf(const PlaylistResult<T> &result) {
    return result.isFailure() ? Refusal{result.status(), result.failure().message()} : Refusal{};
}

} // namespace

// The playlist client against a real server: what it sends is what the server reads,
// and what the server answers reaches the caller, the refusal's status included.
class TestPlaylistsRepository : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other slots and runs none of them if it fails. The server
    // must be up first, as the accounts and the song list are asked from its port.
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        const testkit::Account account = testkit::createAccount(m_server.port());
        QVERIFY(!account.token.isEmpty());
        m_token = account.token;
        const testkit::Account other = testkit::createAccount(m_server.port());
        m_otherToken = other.token;
        SongsRepository songs(m_server.baseUrl());
        const auto page =
            blockingWait(songs.getSongs(std::nullopt, QString(), SongScope::all, m_token));
        QVERIFY(page.isSuccess());
        for (const SongModel &song : page.value().items)
            m_songIds << song.id();
        // The tests index up to m_songIds[2] unchecked, and the paging test divides by the size,
        // so a list that is too short has to stop the run here.
        QVERIFY(m_songIds.size() >= 4);
    }

    // Follows one playlist through its versions: created at 1, renamed to 2, deleted by naming 2.
    void createRenameListAndDelete() {
        PlaylistsRepository repository(m_server.baseUrl());
        const auto first = blockingWait(repository.createPlaylist("  Road trip ", m_token));
        QVERIFY2(first.isSuccess(), qPrintable(refusalOf(first).detail));
        // The spaces around the name sent are gone in the answer, while the one inside stays.
        QCOMPARE(first.value().name(), QStringLiteral("Road trip"));
        QCOMPARE(first.value().songCount(), 0);
        QCOMPARE(first.value().version(), 1);
        QVERIFY(first.value().coverUrl().isEmpty());
        QVERIFY(first.value().createdAt().isValid());
        const auto second = blockingWait(repository.createPlaylist("Focus", m_token));
        QVERIFY(second.isSuccess());

        // Passes the version just received, which still holds because nothing has changed this
        // playlist since.
        const auto renamed = blockingWait(repository.renamePlaylist(
            first.value().id(), "Long road", first.value().version(), m_token));
        QVERIFY2(renamed.isSuccess(), qPrintable(refusalOf(renamed).detail));
        QCOMPARE(renamed.value().name(), QStringLiteral("Long road"));
        QCOMPARE(renamed.value().version(), 2);

        // Newest first, as the library shows them.
        const auto listed = blockingWait(repository.getPlaylists(std::nullopt, m_token));
        QVERIFY(listed.isSuccess());
        QStringList ids;
        for (const PlaylistModel &playlist : listed.value().items)
            ids << playlist.id();
        // The first playlist was renamed after the second was created, yet the second comes first:
        // the order follows creation, not the last change.
        QVERIFY(ids.indexOf(second.value().id()) < ids.indexOf(first.value().id()));
        // Compares whole records, so the list must carry the new name and version exactly as the
        // rename answered them.
        QCOMPARE(listed.value().items.at(ids.indexOf(first.value().id())), renamed.value());

        const auto deleted =
            blockingWait(repository.deletePlaylist(first.value().id(), 2, m_token));
        QVERIFY(deleted.isSuccess());
        const auto gone = blockingWait(repository.getPlaylist(first.value().id(), m_token));
        QCOMPARE(gone.status(), 404);
        QCOMPARE(gone.failure().message(), QStringLiteral("Playlist not found."));
    }

    // Entries are named by their own ids: the same song twice is two entries, and moves
    // and removals hit the one meant. The cover follows the first song.
    void addMoveAndRemoveEntries() {
        PlaylistsRepository repository(m_server.baseUrl());
        const PlaylistModel playlist =
            blockingWait(repository.createPlaylist("Mix", m_token)).value();
        // The first and third songs are the same, so a song id alone could not say which entry is
        // meant later on.
        const QStringList added{m_songIds[0], m_songIds[1], m_songIds[0]};
        const auto addition =
            blockingWait(repository.addSongs(playlist.id(), added, std::nullopt, 1, m_token));
        QVERIFY2(addition.isSuccess(), qPrintable(refusalOf(addition).detail));
        // One call adds three entries, each with its own id, but raises the version only once,
        // from 1 to 2.
        QCOMPARE(addition.value().entryIds.size(), 3);
        QCOMPARE(addition.value().playlist.songCount(), 3);
        QCOMPARE(addition.value().playlist.version(), 2);
        QVERIFY(addition.value().playlist.coverUrl().startsWith(m_server.baseUrl() + "/"));
        const QStringList entries = addition.value().entryIds;

        // Position 0 puts the song in front, where nullopt above appended at the end. No version
        // is given, so the server accepts the change at its current version, 2, and goes to 3.
        const auto inserted = blockingWait(
            repository.addSongs(playlist.id(), {m_songIds[2]}, 0, std::nullopt, m_token));
        QVERIFY(inserted.isSuccess());

        auto page = blockingWait(repository.getPlaylistSongs(playlist.id(), std::nullopt, m_token));
        QVERIFY(page.isSuccess());
        QCOMPARE(songIdsOf(page.value().items),
                 (QStringList{m_songIds[2], m_songIds[0], m_songIds[1], m_songIds[0]}));
        // Skipping the inserted row leaves the three earlier entries, with the ids and order they
        // were given: an insertion does not renumber them.
        QCOMPARE(entryIdsOf(page.value().items).mid(1), entries);
        QCOMPARE(page.value().version, 3);
        QVERIFY(!page.value().nextCursor);

        // With x for the inserted entry and e0 to e2 for the others, the list is x e0 e1 e2.
        // Moving e2 to position 0 gives e2 x e0 e1. It names version 3 and leaves 4, which the
        // removal below has to name in turn.
        const auto moved =
            blockingWait(repository.moveEntry(playlist.id(), entries[2], 0, 3, m_token));
        QVERIFY2(moved.isSuccess(), qPrintable(refusalOf(moved).detail));
        QCOMPARE(moved.value().version(), 4);
        // e0 holds the same song as e2, now at the top. Removing by entry id takes e0 and leaves
        // e2, so the end is e2 x e1.
        const auto removed =
            blockingWait(repository.removeEntry(playlist.id(), entries[0], 4, m_token));
        QVERIFY2(removed.isSuccess(), qPrintable(refusalOf(removed).detail));
        QCOMPARE(removed.value().songCount(), 3);

        page = blockingWait(repository.getPlaylistSongs(playlist.id(), std::nullopt, m_token));
        QCOMPARE(entryIdsOf(page.value().items),
                 (QStringList{entries[2], inserted.value().entryIds[0], entries[1]}));
    }

    // A long playlist comes in pages; a change between two pages makes the next page a
    // conflict, so the reader starts again instead of showing entries twice or never.
    void pagesAndAChangeBetweenPages() {
        PlaylistsRepository repository(m_server.baseUrl());
        const PlaylistModel playlist =
            blockingWait(repository.createPlaylist("Long", m_token)).value();
        QStringList ids;
        // Makes one full page and a second of 30 entries. The song ids are used in rotation, since
        // a playlist may repeat them.
        for (int i = 0; i < PlaylistsRepository::kPageSize + 30; ++i)
            ids << m_songIds[i % m_songIds.size()];
        QVERIFY(blockingWait(
                    repository.addSongs(playlist.id(), ids, std::nullopt, std::nullopt, m_token))
                    .isSuccess());

        const auto first =
            blockingWait(repository.getPlaylistSongs(playlist.id(), std::nullopt, m_token));
        QCOMPARE(first.value().items.size(), PlaylistsRepository::kPageSize);
        QVERIFY(first.value().nextCursor);
        const auto second = blockingWait(
            repository.getPlaylistSongs(playlist.id(), first.value().nextCursor, m_token));
        QVERIFY(second.isSuccess());
        // Both pages joined must equal the ids sent, so no entry is lost or repeated where the
        // pages meet.
        QCOMPARE(songIdsOf(first.value().items + second.value().items), ids);
        QVERIFY(!second.value().nextCursor);

        // Removing the first entry moves all later ones up by one. A next page read by position
        // would then skip an entry.
        QVERIFY(blockingWait(repository.removeEntry(playlist.id(), first.value().items[0].entryId,
                                                    std::nullopt, m_token))
                    .isSuccess());
        // This is the cursor that worked a moment ago; only the change to the playlist makes it
        // stale.
        const auto stale = blockingWait(
            repository.getPlaylistSongs(playlist.id(), first.value().nextCursor, m_token));
        QVERIFY(stale.isConflict());
        QCOMPARE(stale.failure().message(),
                 QStringLiteral("The playlist changed while it was being read. Load it again "
                                "from the start."));
    }

    // The call column holds a key of the map in refusals(), because the calls need a playlist that
    // exists only once the test runs. A new row needs an entry there too, or at() throws.
    void refusals_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        const QString stale =
            QStringLiteral("The playlist was changed elsewhere. Load it again and retry.");
        const QString missing = QStringLiteral("Playlist not found.");
        QTest::newRow("rename at an old version") << "renameStale" << 409 << stale;
        QTest::newRow("delete at an old version") << "deleteStale" << 409 << stale;
        QTest::newRow("add at an old version") << "addStale" << 409 << stale;
        QTest::newRow("move at an old version") << "moveStale" << 409 << stale;
        QTest::newRow("remove at an old version") << "removeStale" << 409 << stale;
        // Another account's playlist is answered with the same status and text as one that does
        // not exist.
        QTest::newRow("another account's playlist") << "foreign" << 404 << missing;
        QTest::newRow("a playlist that does not exist") << "missing" << 404 << missing;
        QTest::newRow("an entry removed meanwhile")
            << "goneEntry" << 404 << QStringLiteral("Playlist entry not found.");
        QTest::newRow("a blank name") << "blankName" << 422 << QStringLiteral("Name is required.");
        // The playlist has two entries, so a move may end at 0 or 1, and the call asks for 2.
        QTest::newRow("a position past the end")
            << "farPosition" << 422
            << QStringLiteral("position must be a whole number from 0 to 1.");
        // The text repeats the id that was sent, so this literal and the one in the call must stay
        // the same.
        QTest::newRow("a song that does not exist")
            << "unknownSong" << 422
            << QStringLiteral("No song has the id 0123456789abcdef0123456789abcdef.");
    }

    // Every refusal reaches the caller with the server's text and status, and changes nothing.
    void refusals() {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QString, detail);
        // Runs anew for each row with its own playlist, so a row that changes something cannot
        // disturb the next.
        PlaylistsRepository repository(m_server.baseUrl());
        const PlaylistModel playlist =
            blockingWait(repository.createPlaylist("Target", m_token)).value();
        const auto addition = blockingWait(repository.addSongs(
            playlist.id(), {m_songIds[0], m_songIds[1]}, std::nullopt, std::nullopt, m_token));
        const QStringList entries = addition.value().entryIds;
        // Creation gave version 1 and adding the songs made it 2, so naming 1 is refused as stale.
        const qint64 old = playlist.version(); // one change behind
        const QString id = playlist.id();

        // All the calls are built for each row, but nothing is sent until the chosen one is run
        // below. They capture by reference, which holds because they are used only within this
        // function.
        const std::map<QString, std::function<Refusal()>> calls{
            {"renameStale",
             [&] {
                 return refusalOf(blockingWait(repository.renamePlaylist(id, "New", old, m_token)));
             }},
            {"deleteStale",
             [&] { return refusalOf(blockingWait(repository.deletePlaylist(id, old, m_token))); }},
            {"addStale",
             [&] {
                 return refusalOf(blockingWait(
                     repository.addSongs(id, {m_songIds[2]}, std::nullopt, old, m_token)));
             }},
            {"moveStale",
             [&] {
                 // Moving the second entry to position 0 is a valid move, which leaves the old
                 // version as the only ground for refusal.
                 return refusalOf(
                     blockingWait(repository.moveEntry(id, entries[1], 0, old, m_token)));
             }},
            {"removeStale",
             [&] {
                 return refusalOf(
                     blockingWait(repository.removeEntry(id, entries[1], old, m_token)));
             }},
            {"foreign",
             [&] {
                 // The token is valid but belongs to the other account, so this tests ownership
                 // and not sign-in.
                 return refusalOf(
                     blockingWait(repository.getPlaylistSongs(id, std::nullopt, m_otherToken)));
             }},
            {"missing",
             [&] {
                 return refusalOf(blockingWait(repository.renamePlaylist(
                     "0123456789abcdef0123456789abcdef", "New", std::nullopt, m_token)));
             }},
            {"goneEntry",
             [&] {
                 // The removal has to come first, to make an id that was real and is now gone. The
                 // move names no version because the removal has just changed it, and the refusal
                 // should be about the entry.
                 blockingWait(repository.removeEntry(id, entries[1], std::nullopt, m_token));
                 return refusalOf(
                     blockingWait(repository.moveEntry(id, entries[1], 0, std::nullopt, m_token)));
             }},
            {"blankName",
             [&] {
                 // Spaces around a name are dropped, as in the creation test, so three spaces
                 // leave nothing.
                 return refusalOf(
                     blockingWait(repository.renamePlaylist(id, "   ", std::nullopt, m_token)));
             }},
            {"farPosition",
             [&] {
                 return refusalOf(
                     blockingWait(repository.moveEntry(id, entries[0], 2, std::nullopt, m_token)));
             }},
            {"unknownSong",
             [&] {
                 return refusalOf(
                     blockingWait(repository.addSongs(id, {"0123456789abcdef0123456789abcdef"},
                                                      std::nullopt, std::nullopt, m_token)));
             }},
        };
        // Read after the setup and just before the call, so a later difference can only come from
        // the call itself.
        const qint64 before = blockingWait(repository.getPlaylist(id, m_token)).value().version();
        const Refusal refusal = calls.at(call)();
        QCOMPARE(refusal.status, status);
        QCOMPARE(refusal.detail, detail);
        // goneEntry is left out because its own removal succeeds and raises the version before the
        // refused move.
        if (call != "goneEntry")
            QCOMPARE(blockingWait(repository.getPlaylist(id, m_token)).value().version(), before);
    }

    // With no HTTP answer there is no status to pass on, so the result is a failure with status 0.
    // Only the start of the message is compared, which leaves the reason in the brackets open.
    void unreachableServer() {
        PlaylistsRepository repository(QStringLiteral("http://127.0.0.1:1"));
        const auto result = blockingWait(repository.getPlaylists(std::nullopt, m_token));
        QVERIFY(result.isFailure());
        QCOMPARE(result.status(), 0);
        QVERIFY(result.failure().message().startsWith("Cannot reach the server ("));
    }

private:
    // One server for the whole class. Six demo songs are enough for the four that initTestCase()
    // demands.
    LocalServer m_server{LocalServer::Options{
        .demo = true, .demoSongs = 6, .extraArguments = {"--demo-max-seconds", "2"}}};
    // The account that owns every playlist made here; the other token serves only the foreign
    // case.
    QString m_token;
    QString m_otherToken;
    QStringList m_songIds;
};

OSTREL_TEST_MAIN(TestPlaylistsRepository)
#include "tst_playlists_repository.moc"

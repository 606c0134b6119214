#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/playlists/repositories/playlists_repository.h"
#include "features/playlists/viewmodel/playlist_songs_viewmodel.h"
#include "features/playlists/viewmodel/playlists_viewmodel.h"
#include "features/songs/repositories/songs_repository.h"
#include "support/local_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"
#include "testkit/accounts.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

QStringList songIdsOf(const QList<PlaylistEntry> &entries) {
    QStringList ids;
    for (const PlaylistEntry &entry : entries)
        ids << entry.song.id();
    return ids;
}

} // namespace

// The playlist holders of one client against a real server, with a second device of
// the same account (its own token, its own requests) changing the same playlist.
class TestPlaylistHolders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorText())); }

    void init() {
        m_app = std::make_unique<TestApp>(m_server.baseUrl());
        const testkit::Account account = testkit::createAccount(m_server.port(), "Listener");
        QVERIFY(!account.token.isEmpty());
        m_otherDeviceToken = testkit::logIn(m_server.port(), account);
        QVERIFY(!m_otherDeviceToken.isEmpty());
        c().read<CurrentUserNotifier>();
        QTRY_VERIFY(!c().read<CurrentUserNotifier>().isLoading());
        blockingWait(c().read<AuthLocalRepositoryProvider>()->setToken(account.token));
        c().holder<CurrentUserNotifier>()->setUser(
            UserModel(account.id, account.name, account.email, account.token));

        SongsRepository songs(m_server.baseUrl());
        const auto page =
            blockingWait(songs.getSongs(std::nullopt, QString(), SongScope::all, account.token));
        QVERIFY(page.isSuccess());
        m_songIds.clear();
        for (const SongModel &song : page.value().items)
            m_songIds << song.id();
        QVERIFY(m_songIds.size() >= 3);

        // "Mix": the first three songs, made by the other device.
        const auto made = blockingWait(other().createPlaylist("Mix", m_otherDeviceToken));
        QVERIFY(made.isSuccess());
        m_playlistId = made.value().id();
        const auto added = blockingWait(other().addSongs(
            m_playlistId, m_songIds.mid(0, 3), std::nullopt, std::nullopt, m_otherDeviceToken));
        QVERIFY(added.isSuccess());
        m_entryIds = added.value().entryIds;
    }
    void cleanup() { m_app.reset(); }

    // An edit shows at once. The other device's change comes first: the edit, sent
    // with the version this client saw, is refused with the server's text, what it
    // showed goes, and both the playlist and the list are loaded again, so the other
    // device's change shows here. A plain refusal (no other device) only rolls back.
    void editsShowAtOnceAndComeBackWhenRefused_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("otherDevice");
        QTest::addColumn<QStringList>("shownAtOnce"); // song ids by index into the three
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("nameAfter");
        const QString stale =
            QStringLiteral("The playlist was changed elsewhere. Load it again and retry.");
        QTest::newRow("move, accepted")
            << "move 2 to 0"
            << "" << QStringList{"2", "0", "1"} << "" << QStringList{"2", "0", "1"} << "Mix";
        QTest::newRow("remove, accepted")
            << "remove 1"
            << "" << QStringList{"0", "2"} << "" << QStringList{"0", "2"} << "Mix";
        QTest::newRow("move after the other device removed a song")
            << "move 2 to 0"
            << "remove 1" << QStringList{"2", "0", "1"} << stale << QStringList{"0", "2"} << "Mix";
        QTest::newRow("remove after the other device renamed")
            << "remove 0"
            << "rename Trip" << QStringList{"1", "2"} << stale << QStringList{"0", "1", "2"}
            << "Trip";
        QTest::newRow("rename after the other device moved a song")
            << "rename Road"
            << "move 0 to 2" << QStringList{"0", "1", "2"} << stale << QStringList{"1", "2", "0"}
            << "Mix";
        QTest::newRow("blank name, refused without another device")
            << "rename  "
            << "" << QStringList{"0", "1", "2"} << "Name is required." << QStringList{"0", "1", "2"}
            << "Mix";
    }
    void editsShowAtOnceAndComeBackWhenRefused() {
        QFETCH(QString, edit);
        QFETCH(QString, otherDevice);
        QFETCH(QStringList, shownAtOnce);
        QFETCH(QString, failure);
        QFETCH(QStringList, after);
        QFETCH(QString, nameAfter);
        auto keepSongs = c().observe<PlaylistSongs>(m_playlistId);
        auto keepList = c().observe<Playlists>();
        QTRY_VERIFY(c().read<PlaylistSongs>(m_playlistId).value().has_value());
        QTRY_VERIFY(c().read<Playlists>().value().has_value());

        if (!otherDevice.isEmpty())
            QVERIFY(runOnOtherDevice(otherDevice));

        PlaylistSongs *songs = c().holder<PlaylistSongs>(m_playlistId);
        const QStringList words = edit.split(' ');
        QCoro::Task<std::optional<QString>> task =
            words[0] == "move" ? songs->moveEntry(m_entryIds[words[1].toInt()], words[3].toInt())
            : words[0] == "remove" ? songs->removeEntry(m_entryIds[words[1].toInt()])
                                   : songs->rename(edit.mid(7));
        QCOMPARE(songIdsOf(c().read<PlaylistSongs>(m_playlistId).value()->entries),
                 ids(shownAtOnce));
        if (words[0] == "rename")
            QCOMPARE(c().read<PlaylistSongs>(m_playlistId).value()->playlist.name(),
                     edit.mid(7).trimmed());

        const std::optional<QString> refused = blockingWait(std::move(task));
        QCOMPARE(refused.value_or(QString()), failure);
        // Whatever was refused, this client ends up showing what the server holds.
        QTRY_VERIFY(!c().read<PlaylistSongs>(m_playlistId).isLoading());
        const PlaylistSongsState shown = *c().read<PlaylistSongs>(m_playlistId).value();
        QCOMPARE(songIdsOf(shown.entries), ids(after));
        QCOMPARE(shown.playlist.name(), nameAfter);
        const auto server =
            blockingWait(other().getPlaylistSongs(m_playlistId, std::nullopt, m_otherDeviceToken));
        QCOMPARE(songIdsOf(server.value().items), ids(after));
        QCOMPARE(shown.playlist.version(), server.value().version);
        // The Library's row follows: its count and name are the server's.
        QTRY_VERIFY(!c().read<Playlists>().isLoading());
        const PlaylistModel row = c().read<Playlists>().value()->first();
        QCOMPARE(row.songCount(), after.size());
        QCOMPARE(row.name(), nameAfter);
    }

    // Quick edits go out one after another, each with the version its predecessor brought
    // back: this client's own edits never refuse each other.
    void quickEditsDoNotRefuseEachOther() {
        auto keep = c().observe<PlaylistSongs>(m_playlistId);
        QTRY_VERIFY(c().read<PlaylistSongs>(m_playlistId).value().has_value());
        PlaylistSongs *songs = c().holder<PlaylistSongs>(m_playlistId);
        auto first = songs->moveEntry(m_entryIds[0], 1);
        auto second = songs->moveEntry(m_entryIds[0], 2);
        auto third = songs->rename("Mix 2");
        QCOMPARE(blockingWait(std::move(first)), std::nullopt);
        QCOMPARE(blockingWait(std::move(second)), std::nullopt);
        QCOMPARE(blockingWait(std::move(third)), std::nullopt);
        const auto server =
            blockingWait(other().getPlaylistSongs(m_playlistId, std::nullopt, m_otherDeviceToken));
        QCOMPARE(songIdsOf(server.value().items), ids({"1", "2", "0"}));
        const PlaylistSongsState shown = *c().read<PlaylistSongs>(m_playlistId).value();
        QCOMPARE(songIdsOf(shown.entries), ids({"1", "2", "0"}));
        QCOMPARE(shown.playlist.name(), QStringLiteral("Mix 2"));
        QCOMPARE(shown.playlist.version(), server.value().version);
    }

    // A long playlist shows its first page while the rest loads, and again each time what
    // is in has doubled; until the last page no edit is taken, since its places and version
    // would be those of a part.
    void aLongPlaylistShowsItsFirstPagesFirst() {
        QStringList more;
        for (int i = 0; i < 247; ++i)
            more << m_songIds.at(i % m_songIds.size());
        QVERIFY(blockingWait(other().addSongs(m_playlistId, more, std::nullopt, std::nullopt,
                                              m_otherDeviceToken))
                    .isSuccess());
        struct Seen {
            qsizetype rows;
            bool complete;
        };
        QList<Seen> seen;
        std::optional<QString> firstEntry;
        std::vector<QCoro::Task<std::optional<QString>>> earlyEdits;
        auto keep = c().listen<PlaylistSongs>(
            [&](const AsyncState<PlaylistSongsState> *,
                const AsyncState<PlaylistSongsState> &state) {
                if (!state.value())
                    return;
                seen << Seen{state.value()->entries.size(), state.value()->complete};
                if (state.value()->complete || firstEntry)
                    return;
                firstEntry = state.value()->entries.first().entryId;
                PlaylistSongs *songs = c().holder<PlaylistSongs>(m_playlistId);
                earlyEdits.push_back(songs->moveEntry(*firstEntry, 1));
                earlyEdits.push_back(songs->removeEntry(*firstEntry));
                earlyEdits.push_back(songs->rename(QStringLiteral("Early")));
            },
            m_playlistId, true);
        QTRY_VERIFY(!seen.isEmpty() && seen.last().complete);
        // Had an edit been taken, it would have shown as a state of its own.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(0).rows, 100);
        QVERIFY(!seen.at(0).complete);
        QCOMPARE(seen.at(1).rows, 200);
        QVERIFY(!seen.at(1).complete);
        QCOMPARE(seen.at(2).rows, 250);
        QCOMPARE(earlyEdits.size(), size_t(3));
        for (QCoro::Task<std::optional<QString>> &edit : earlyEdits)
            QCOMPARE(blockingWait(std::move(edit)), std::nullopt);
        // Nothing of them reached the server.
        const auto server =
            blockingWait(other().getPlaylistSongs(m_playlistId, std::nullopt, m_otherDeviceToken));
        QCOMPARE(server.value().items.first().entryId, *firstEntry);
        QCOMPARE(blockingWait(other().getPlaylist(m_playlistId, m_otherDeviceToken)).value().name(),
                 QStringLiteral("Mix"));
        // Once complete, edits are taken again.
        PlaylistSongs *songs = c().holder<PlaylistSongs>(m_playlistId);
        QCOMPARE(blockingWait(songs->moveEntry(*firstEntry, 249)), std::nullopt);
        QCOMPARE(c().read<PlaylistSongs>(m_playlistId).value()->entries.last().entryId,
                 *firstEntry);
    }

    // Removing a playlist shows at once; changed meanwhile on the other device, the
    // removal is refused and the playlist comes back.
    void removingAPlaylist_data() {
        QTest::addColumn<bool>("changedElsewhere");
        QTest::newRow("unchanged") << false;
        QTest::newRow("changed on the other device") << true;
    }
    void removingAPlaylist() {
        QFETCH(bool, changedElsewhere);
        auto keep = c().observe<Playlists>();
        QTRY_VERIFY(c().read<Playlists>().value().has_value());
        const PlaylistModel seen = c().read<Playlists>().value()->first();
        if (changedElsewhere)
            QVERIFY(runOnOtherDevice("rename Elsewhere"));
        auto task = c().holder<Playlists>()->remove(seen);
        QVERIFY(c().read<Playlists>().value()->isEmpty());
        const std::optional<QString> failure = blockingWait(std::move(task));
        QCOMPARE(failure.has_value(), changedElsewhere);
        QTRY_VERIFY(!c().read<Playlists>().isLoading());
        QCOMPARE(c().read<Playlists>().value()->size(), changedElsewhere ? 1 : 0);
        const auto server = blockingWait(other().getPlaylists(std::nullopt, m_otherDeviceToken));
        QCOMPARE(server.value().items.size(), changedElsewhere ? 1 : 0);
    }

private:
    StateContainer &c() { return *m_app->container; }
    PlaylistsRepository other() const { return PlaylistsRepository(m_server.baseUrl()); }
    // "0", "2" as the song ids of the playlist's first and third songs when made.
    QStringList ids(const QStringList &indexes) const {
        QStringList out;
        for (const QString &index : indexes)
            out << m_songIds[index.toInt()];
        return out;
    }
    bool runOnOtherDevice(const QString &change) {
        const QStringList words = change.split(' ');
        if (words[0] == "remove")
            return blockingWait(other().removeEntry(m_playlistId, m_entryIds[words[1].toInt()],
                                                    std::nullopt, m_otherDeviceToken))
                .isSuccess();
        if (words[0] == "move")
            return blockingWait(other().moveEntry(m_playlistId, m_entryIds[words[1].toInt()],
                                                  words[3].toInt(), std::nullopt,
                                                  m_otherDeviceToken))
                .isSuccess();
        return blockingWait(
                   other().renamePlaylist(m_playlistId, words[1], std::nullopt, m_otherDeviceToken))
            .isSuccess();
    }

    LocalServer m_server{LocalServer::Options{
        .demo = true, .demoSongs = 4, .extraArguments = {"--demo-max-seconds", "2"}}};
    std::unique_ptr<TestApp> m_app;
    QString m_otherDeviceToken;
    QString m_playlistId;
    QStringList m_songIds;
    QStringList m_entryIds;
};

OSTREL_TEST_MAIN(TestPlaylistHolders)
#include "tst_playlist_holders.moc"

/*
 * Runs the song repository, the song list and the favourites against a server started once for the
 * whole class. Before a case runs, a new app container and a new account are made, and the
 * account's token goes both to the container and to a field for direct repository calls. The cases
 * then drive either the repository or the container's notifiers, blocking on coroutines and
 * polling until loading ends. Songs uploaded by one case stay on the server for later ones, so the
 * order of the slots matters.
 */
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/repositories/songs_repository.h"
#include "features/songs/viewmodel/favorites_viewmodel.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"
#include "support/local_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"
#include "testkit/accounts.h"
#include "testkit/fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <QCoro/QCoroNetworkReply>

#include <cmath>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Returns the body whatever the HTTP status is, so callers must judge the content themselves. An
// empty token sends no Authorization header.
QByteArray httpGet(const QString &url, const QString &token = QString()) {
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = manager.get(request);
    // The reply is a parameter, which is copied into the coroutine's frame, while a capture would
    // live in the lambda object.
    blockingWait([](QNetworkReply *reply) -> QCoro::Task<> { co_await reply; }(reply));
    const QByteArray body = reply->readAll();
    // Deleted while the manager that parents it is still alive. The body was copied out before
    // this.
    delete reply;
    return body;
}

// Keeps order and duplicates, so comparing two results also compares the order of the songs.
QStringList idsOf(const QList<SongModel> &songs) {
    QStringList ids;
    for (const SongModel &song : songs)
        ids << song.id();
    return ids;
}

// Drops order and duplicates. A set smaller than its list therefore means that an id came twice.
QSet<QString> idSet(const QList<SongModel> &songs) {
    QSet<QString> ids;
    for (const SongModel &song : songs)
        ids.insert(song.id());
    return ids;
}

} // namespace

// Qt Test runs the slots in the order they are declared. The paging case counts exactly 45 songs,
// so it has to stay ahead of the cases that upload.
class TestSongsServer : public QObject {
    Q_OBJECT
private slots:
    // A failure here makes Qt Test skip the cases, and the message carries the server's own error
    // text.
    void initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorText())); }

    // Runs before every case and every data row. The server is already up by then, since both the
    // app and the account need its address or port.
    void init() {
        m_app = std::make_unique<TestApp>(m_server.baseUrl());
        // Each case has an account of its own, so favourites start empty.
        const testkit::Account account =
            testkit::createAccount(m_server.port(), QStringLiteral("Listener"));
        QVERIFY(!account.token.isEmpty());
        const UserModel user(account.id, account.name, account.email, account.token);
        m_token = account.token;
        // The first read makes sure the notifier exists, and the wait lets its initial load end.
        // Otherwise that load could finish after setUser() and replace the user.
        c().read<CurrentUserNotifier>();
        QTRY_VERIFY(!c().read<CurrentUserNotifier>().isLoading());
        blockingWait(c().read<AuthLocalRepositoryProvider>()->setToken(m_token));
        c().holder<CurrentUserNotifier>()->setUser(user);
    }
    // The observe handles in the cases are locals, so they are gone before the container is
    // destroyed here.
    void cleanup() { m_app.reset(); }

    void pagesThroughTheWholeCatalogue() {
        const SongList::Key all{QString(), SongScope::all};
        auto keep = c().observe<SongList>(all);
        QTRY_VERIFY(!c().read<SongList>(all).isLoading());
        // Counting starts at 1 because observing the list has already loaded the first page. Three
        // pages thus mean two calls of loadMore().
        int pages = 1;
        while (c().read<SongList>(all).value()->nextCursor) {
            blockingWait(c().holder<SongList>(all)->loadMore());
            // Leaves the case on a failed load. If the cursor stayed set after a failure, the loop
            // would go on asking for the same page.
            QVERIFY(!c().read<SongList>(all).value()->loadMoreError);
            ++pages;
        }
        const QList<SongModel> &loaded = c().read<SongList>(all).value()->items;
        QCOMPARE(pages, 3);
        QCOMPARE(loaded.size(), 45);
        // 45 items with 45 distinct ids: an overlap between pages would make the set smaller than
        // the list.
        QCOMPARE(idSet(loaded).size(), 45);
        for (const SongModel &song : loaded)
            QVERIFY(song.songUrl().startsWith(m_server.baseUrl() + "/"));

        // The same songs in the same order as the server lists them in one go.
        const QJsonObject whole =
            QJsonDocument::fromJson(httpGet(m_server.baseUrl() + "/song/list?limit=100", m_token))
                .object();
        // The limit of 100 is above the 45 songs, so one response can hold them all. Comparing
        // lists, not sets, also catches pages joined in the wrong order.
        QCOMPARE(idsOf(SongPage::fromMap(whole, m_server.baseUrl()).items), idsOf(loaded));
    }

    void search() {
        SongsRepository repository(m_server.baseUrl());
        const SongPage first =
            blockingWait(repository.getSongs(std::nullopt, "", SongScope::all, m_token)).value();
        // Needs at least four songs on the first page.
        const SongModel target = first.items.at(3);
        const QString word = target.songName().split(' ').first();
        // The spaces around the word must not count: taken literally, they would keep a title that
        // begins with the word from matching.
        const auto found = blockingWait(
            repository.getSongs(std::nullopt, "  " + word + " ", SongScope::all, m_token));
        QVERIFY(found.isSuccess());
        QVERIFY(idsOf(found.value().items).contains(target.id()));
        // A hit may come from the title or the artist, in either case of letters, so both are
        // checked.
        for (const SongModel &song : found.value().items)
            QVERIFY2(song.songName().contains(word, Qt::CaseInsensitive) ||
                         song.artist().contains(word, Qt::CaseInsensitive),
                     qPrintable(song.songName()));

        // The whole title is sent, with any spaces in it, and must still find its song.
        const QString twoWords = target.songName();
        const auto exact =
            blockingWait(repository.getSongs(std::nullopt, twoWords, SongScope::all, m_token));
        QVERIFY(idsOf(exact.value().items).contains(target.id()));

        // No match is a success with an empty page and no cursor, not a failure. The text holds &
        // and =, which separate parameters in a query string.
        const auto nothing = blockingWait(
            repository.getSongs(std::nullopt, "zzqx&favorites=true", SongScope::all, m_token));
        QVERIFY(nothing.isSuccess());
        QVERIFY(nothing.value().items.isEmpty());
        QVERIFY(!nothing.value().nextCursor);
    }

    void favouritesScopeFollowsMarks() {
        SongsRepository repository(m_server.baseUrl());
        const QList<SongModel> songs =
            blockingWait(repository.getSongs(std::nullopt, "", SongScope::all, m_token))
                .value()
                .items;
        const SongList::Key library{QString(), SongScope::favorites};
        // Observed before the first mark, so the list under test is already loaded and has to
        // change by itself.
        auto keep = c().observe<SongList>(library);
        QTRY_VERIFY(!c().read<SongList>(library).isLoading());
        QVERIFY(c().read<SongList>(library).value()->items.isEmpty());

        Favorites *favorites = c().holder<Favorites>();
        // toggle() gives back an error text, or nothing when it succeeds, hence the negation.
        QVERIFY(!blockingWait(favorites->toggle(songs[2])));
        QVERIFY(!blockingWait(favorites->toggle(songs[5])));
        // Each success reloads the library list.
        QTRY_VERIFY(!c().read<SongList>(library).isLoading());
        // Compared as sets, since the order of favourites is not part of this check.
        QCOMPARE(idSet(c().read<SongList>(library).value()->items),
                 (QSet<QString>{songs[2].id(), songs[5].id()}));
        for (const SongModel &song : c().read<SongList>(library).value()->items)
            QVERIFY(song.isFavorite());

        QVERIFY(!blockingWait(favorites->toggle(songs[2]))); // unmark
        // The wait below passes at once if isLoading() is still false, and the old list of two
        // songs would then be compared. Pending work is flushed first for that reason.
        c().flush();
        QTRY_VERIFY(!c().read<SongList>(library).isLoading());
        QCOMPARE(idsOf(c().read<SongList>(library).value()->items), QStringList{songs[5].id()});

        // Unknown songs are refused with the server's text and rolled back.
        const SongModel ghost = SongModel::fromMap({{"id", "0123456789abcdef0123456789abcdef"}});
        // If the toggle succeeded, value_or() would give an empty string and the comparison would
        // fail.
        QCOMPARE(blockingWait(favorites->toggle(ghost)).value_or(QString()),
                 QStringLiteral("Song not found."));
        QVERIFY(!favorites->isFavorite(ghost));
    }

    void uploadAppearsFirst_data() {
        QTest::addColumn<bool>("fromDisk");
        QTest::newRow("files on disk") << true;
        QTest::newRow("files as bytes") << false;
    }
    // Both rows upload to the same server, so each has its own song name and the second cannot be
    // mistaken for the first.
    void uploadAppearsFirst() {
        QFETCH(bool, fromDisk);
        QTemporaryDir dir;
        const QByteArray audio = testkit::wavFile(1.0);
        const QByteArray image = testkit::pngFile(32, 32);
        // The lambdas hold their own copies of the bytes. With no path set, these bytes are the
        // only source for the upload.
        PickedFile audioFile{"tone.wav", std::nullopt, [audio] { return audio; }};
        PickedFile imageFile{"cover.png", std::nullopt, [image] { return image; }};
        if (fromDisk) {
            for (auto *file : {&audioFile, &imageFile}) {
                QFile out(dir.filePath(file->name));
                QVERIFY(out.open(QIODevice::WriteOnly));
                // The bytes are written before readBytes is cleared, after which only the path is
                // left to read from. The QFile closes at the end of each pass, so the data is on
                // disk before the upload starts.
                out.write(file->readBytes());
                file->path = out.fileName();
                file->readBytes = nullptr;
            }
        }
        SongsRepository repository(m_server.baseUrl());
        const QString name =
            fromDisk ? QStringLiteral("Tone from disk") : QStringLiteral("Tone in memory");
        // The artist has a letter outside ASCII, which must come back unchanged from the server.
        const auto uploaded = blockingWait(
            repository.uploadSong(QStringLiteral("Oscillátor"), QStringLiteral("1db954"), audioFile,
                                  imageFile, name, m_token));
        // failure() is asked for only when there is one.
        QVERIFY2(uploaded.isSuccess(),
                 qPrintable(uploaded.isFailure() ? uploaded.failure().message() : ""));

        const SongList::Key all{QString(), SongScope::all};
        // Done before observing, so that the list read below is loaded after the upload.
        c().invalidate<SongList>(all);
        auto keep = c().observe<SongList>(all);
        QTRY_VERIFY(!c().read<SongList>(all).isLoading());
        const SongModel first = c().read<SongList>(all).value()->items.first();
        QCOMPARE(first.id(), uploaded.value().value("id").toString());
        QCOMPARE(first.songName(), name);
        QCOMPARE(first.artist(), QStringLiteral("Oscillátor"));
        QCOMPARE(first.hexCode(), QStringLiteral("1db954"));
        // The audio must come back byte for byte, while the thumbnail only has to decode as an
        // image.
        QCOMPARE(httpGet(first.songUrl()), audio);
        QVERIFY(!QImage::fromData(httpGet(first.thumbnailUrl())).isNull());
    }

    void failuresCarryTheServersWords() {
        SongsRepository repository(m_server.baseUrl());
        const auto refused =
            blockingWait(repository.getSongs(std::nullopt, "", SongScope::all, "not-a-token"));
        QVERIFY(refused.isFailure());
        QVERIFY(!refused.failure().message().isEmpty());
        QVERIFY(refused.failure().message() != QStringLiteral("Upload failed, please try again."));

        // The name ends in .wav but the bytes are not audio, and the picture is valid, so the
        // refusal can only concern the song's content.
        const auto notSong = blockingWait(repository.uploadSong(
            "Ada", "1db954", PickedFile{"a.wav", std::nullopt, [] { return QByteArray("noise"); }},
            PickedFile{"a.png", std::nullopt, [] { return testkit::pngFile(32, 32); }}, "One",
            m_token));
        QCOMPARE(notSong.failure().message(),
                 QStringLiteral(
                     "song is not a supported audio file (MP3, WAV, FLAC, Ogg, M4A or AAC)."));

        // Starting and stopping a second server gives a well-formed address at which it no longer
        // answers. The address is read before the stop.
        LocalServer gone;
        QVERIFY(gone.start());
        const QString url = gone.baseUrl();
        gone.stop();
        const auto unreachable =
            blockingWait(SongsRepository(url).getSongs(std::nullopt, "", SongScope::all, m_token));
        QCOMPARE(unreachable.failure().message(),
                 "Cannot reach the server (" + url +
                     "). Check your connection and the server address.");
    }

private:
    // Valid only between init() and cleanup(), while m_app is set.
    StateContainer &c() { return *m_app->container; }

    // The 45 songs here are what the paging case counts, so the two numbers must change together.
    LocalServer m_server{LocalServer::Options{
        .demo = true, .demoSongs = 45, .extraArguments = {"--demo-max-seconds", "2"}}};
    std::unique_ptr<TestApp> m_app;
    // The current case's token, for calls that take it directly instead of through the container.
    QString m_token;
};

OSTREL_TEST_MAIN(TestSongsServer)
#include "tst_songs_server.moc"

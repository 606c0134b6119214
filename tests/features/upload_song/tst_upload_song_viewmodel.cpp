// The upload view model against a real local server.
#include "core/state/blocking_wait.h"
#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"
#include "features/upload_song/viewmodel/upload_song_viewmodel.h"
#include "support/local_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"
#include "upload_fixtures.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

using UploadState = std::optional<AsyncState<Unit>>;

// An empty optional means that no upload has been started, so it is as unsettled as a loading
// state. Success and failure both count as settled, so callers check the error separately.
bool settled(const UploadState &state) {
    return state && !state->isLoading();
}

} // namespace

// One server process and one account serve every case here, while the repository and the container
// are made anew for each. Songs uploaded by one case stay on the server for the next, so the
// checks look at the first item of a list, never at its length, and the artist searched for before
// an upload must not be used by another case.
class TestUploadSongViewModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        m_token = signUpAndLogIn(m_server.baseUrl(), QStringLiteral("uploader@example.com"));
        QVERIFY(!m_token.isEmpty());
    }

    // The fixture keeps its own pointer to the repository it hands to the container, so a test can
    // hold uploads and read the recorded calls, even after the container is gone.
    void init() {
        m_repository = std::make_shared<GatedSongsRepository>(m_server.baseUrl());
        m_app = std::make_unique<TestApp>(
            m_server.baseUrl(),
            std::vector<Override>{Override::withState<SongsRepositoryProvider>(m_repository)});
    }
    void cleanup() { m_app.reset(); }

    // The token is deliberately not stored in this case. The empty upload list shows that the view
    // model refuses before it calls the repository, not that the server turned the request down.
    void withoutTokenNothingIsSent() {
        auto keep = c().observe<UploadSongViewModel>();
        QVERIFY(!c().read<UploadSongViewModel>().has_value());
        blockingWait(c().holder<UploadSongViewModel>()->uploadSong(
            "Ada", inMemory("tone.wav", wavTone()), QColor("#1e1e1e"),
            inMemory("cover.png", pngImage()), "Tone"));
        const UploadState &state = c().read<UploadSongViewModel>();
        QVERIFY(settled(state));
        QCOMPARE(state->errorMessage(), QStringLiteral("You are not logged in."));
        QVERIFY(m_repository->uploads.isEmpty());
    }

    void successReloadsEveryLiveSongList() {
        storeToken();
        const SongList::Key all{QString(), SongScope::all};
        const SongList::Key search{QStringLiteral("Glass Harp"), SongScope::all};
        auto keepAll = c().observe<SongList>(all);
        auto keepSearch = c().observe<SongList>(search);
        // Both first pages must have arrived before the upload starts, or a list still on its
        // first load could show the new song without any reload.
        QTRY_VERIFY(!c().read<SongList>(all).isLoading() &&
                    !c().read<SongList>(search).isLoading());
        QVERIFY(c().read<SongList>(search).value()->items.isEmpty());

        auto keep = c().observe<UploadSongViewModel>();
        QList<UploadState> seen;
        // Listening starts before the upload so that the loading state is caught as well. The
        // state held at this moment is not reported, which is why exactly two entries are
        // expected: loading, then the result.
        auto spy = c().listen<UploadSongViewModel>(
            [&seen](const UploadState *, const UploadState &next) { seen.append(next); });
        // The colour has an alpha of 0x40 to show that it is dropped: 0x12, 0xab, 0xef must reach
        // the repository as "12abef", in lower case and without a leading hash.
        blockingWait(c().holder<UploadSongViewModel>()->uploadSong(
            "Glass Harp", inMemory("tone.wav", wavTone()), QColor(0x12, 0xab, 0xef, 0x40),
            inMemory("cover.png", pngImage()), "First Light"));

        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.at(0) && seen.at(0)->isLoading());
        QVERIFY(settled(seen.at(1)) && !seen.at(1)->hasError());
        QCOMPARE(m_repository->uploads.last().hexCode, QStringLiteral("12abef"));
        QCOMPARE(m_repository->uploads.last().token, m_token);

        // Both lists go back to their first page, and the new song leads.
        for (const SongList::Key &key : {all, search}) {
            QTRY_VERIFY_WITH_TIMEOUT(!c().read<SongList>(key).isLoading(), 15000);
            const auto &items = c().read<SongList>(key).value()->items;
            QVERIFY(!items.isEmpty());
            QCOMPARE(items.first().songName(), QStringLiteral("First Light"));
            QCOMPARE(items.first().artist(), QStringLiteral("Glass Harp"));
            QCOMPARE(items.first().hexCode(), QStringLiteral("12abef"));
        }
    }

    // The thumbnail has a PNG name but plain text as its content. The whole sentence is compared,
    // so a change of the server's wording breaks this case too.
    void refusalCarriesTheServersMessage() {
        storeToken();
        auto keep = c().observe<UploadSongViewModel>();
        blockingWait(c().holder<UploadSongViewModel>()->uploadSong(
            "Ada", inMemory("tone.wav", wavTone()), QColor("#1e1e1e"),
            inMemory("cover.png", QByteArray("not an image at all")), "Tone"));
        const UploadState &state = c().read<UploadSongViewModel>();
        QVERIFY(settled(state));
        QCOMPARE(
            state->errorMessage(),
            QStringLiteral("thumbnail is not a supported image (PNG, JPEG, GIF, BMP or WebP)."));
    }

    // Closing the screen does not cancel the upload, and its success still reloads the lists.
    void uploadOutlivesTheScreen() {
        storeToken();
        const SongList::Key all{QString(), SongScope::all};
        auto keepList = c().observe<SongList>(all);
        QTRY_VERIFY(!c().read<SongList>(all).isLoading());

        // The gate must be in place before the upload starts, because the repository looks for it
        // only once, on entry.
        m_repository->hold();
        auto screen = c().observe<UploadSongViewModel>();
        // The upload cannot be awaited here: it stays suspended until release() is called further
        // down in this same function, so a blocking wait would never return.
        startDetached(c().holder<UploadSongViewModel>()->uploadSong(
                          "Night Owl", inMemory("tone.wav", wavTone()), QColor("#1e1e1e"),
                          inMemory("cover.png", pngImage()), "Late"),
                      "Uploading");
        QVERIFY(c().read<UploadSongViewModel>()->isLoading());
        // This observer is the only one, so dropping it stands for closing the screen. The flush
        // gives the container its chance to discard the view model, and the next check shows that
        // the running upload keeps it.
        screen.reset();
        c().flush();
        QVERIFY(c().exists<UploadSongViewModel>());

        m_repository->release();
        // The counter rises inside the repository, before the view model has handled the result,
        // so the reloaded list needs a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(m_repository->finishedUploads, 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!c().read<SongList>(all).isLoading() &&
                                     c().read<SongList>(all).value()->items.first().songName() ==
                                         QStringLiteral("Late"),
                                 15000);
        // Done, and unobserved, it goes.
        QTRY_VERIFY(!c().exists<UploadSongViewModel>());
    }

    // The container may go while an upload is on the line; the late answer touches nothing.
    void containerGoesDuringUpload() {
        storeToken();
        m_repository->hold();
        {
            auto screen = c().observe<UploadSongViewModel>();
            startDetached(c().holder<UploadSongViewModel>()->uploadSong(
                              "Ada", inMemory("tone.wav", wavTone()), QColor("#1e1e1e"),
                              inMemory("cover.png", pngImage()), "Gone"),
                          "Uploading");
        }
        // The container is destroyed while the upload is suspended at the gate. The repository
        // survives through the fixture's pointer, so release() can still resume the coroutine, and
        // the counter shows that it ran to its end. From here on c() must not be called, since
        // m_app is null.
        m_app.reset();
        m_repository->release();
        QTRY_COMPARE_WITH_TIMEOUT(m_repository->finishedUploads, 1, 15000);
    }

private:
    StateContainer &c() { return *m_app->container; }
    // Waits until the token is stored, so an upload started on the next line already finds it.
    void storeToken() { blockingWait(c().read<AuthLocalRepositoryProvider>()->setToken(m_token)); }

    LocalServer m_server;
    QString m_token;
    std::shared_ptr<GatedSongsRepository> m_repository;
    std::unique_ptr<TestApp> m_app;
};

OSTREL_TEST_MAIN(TestUploadSongViewModel)
#include "tst_upload_song_viewmodel.moc"

// Figures of the playlist screen with a playlist of 10,000 entries (the server's most),
// the demo songs over and over, in the program's window signed in to a local server:
//  1. time from opening the playlist screen to its first rows drawn, and to all of its
//     entries in the view, over several opens (each loads the playlist from the server
//     again); beside it, the time the repository takes to read every page in turn;
//  2. frame time (p50, p99) while its rows scroll, slowly from the top and quickly
//     through the whole playlist;
//  3. resident memory with the playlist open.
// Usage: bench_playlist_screen [opens]   (offscreen unless QT_QPA_PLATFORM is set)
#include "../support/bench_account.h"
#include "../support/window_figures.h"
#include "app/app_router.h"
#include "app/startup.h"
#include "core/state/blocking_wait.h"
#include "features/playlists/repositories/playlists_repository.h"
#include "features/songs/repositories/songs_repository.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::testing;

namespace {

constexpr int kEntries = 10000;
constexpr int kDemoSongs = 200;
// One request adds at most this many: the server's body limit holds about 1,800 ids.
constexpr int kAddedAtOnce = 1000;

// Scrolls `rows` from the top by `step` pixels a frame for at most `frames` frames; the
// time of each frame.
std::vector<double> scroll(QQuickWindow *window, QQuickItem *rows, double step, int frames) {
    QMetaObject::invokeMethod(rows, "positionViewAtBeginning");
    for (int i = 0; i < 5; ++i)
        nextFrame(window);
    std::vector<double> frameMs;
    QElapsedTimer frame;
    const double end = rows->property("contentHeight").toDouble() - rows->height();
    for (double y = step; y < end && int(frameMs.size()) < frames; y += step) {
        frame.start();
        rows->setProperty("contentY", y + rows->property("originY").toDouble());
        if (!nextFrame(window))
            break;
        frameMs.push_back(frame.nsecsElapsed() / 1e6);
    }
    return frameMs;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();
    const int opens = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    LocalServer server(
        {.demo = true, .demoSongs = kDemoSongs, .extraArguments = {"--demo-max-seconds", "2"}});
    if (!server.start()) {
        fprintf(stderr, "the local server did not start: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const QString token = signedUpToken(server.baseUrl());
    if (token.isEmpty()) {
        fprintf(stderr, "no account\n");
        return 1;
    }

    // The playlist: the demo songs again and again, 10,000 entries.
    SongsRepository songs(server.baseUrl());
    QStringList demo;
    std::optional<QString> cursor;
    do {
        const auto page = blockingWait(songs.getSongs(cursor, QString(), SongScope::all, token));
        if (page.isFailure())
            return 1;
        for (const SongModel &song : page.value().items)
            demo << song.id();
        cursor = page.value().nextCursor;
    } while (cursor);
    PlaylistsRepository playlists(server.baseUrl());
    const auto made = blockingWait(playlists.createPlaylist(QStringLiteral("Ten thousand"), token));
    if (made.isFailure() || demo.isEmpty())
        return 1;
    PlaylistModel playlist = made.value();
    for (int added = 0; added < kEntries; added += kAddedAtOnce) {
        QStringList ids;
        for (int i = added; i < std::min(kEntries, added + kAddedAtOnce); ++i)
            ids << demo.at(i % demo.size());
        const auto addition =
            blockingWait(playlists.addSongs(playlist.id(), ids, std::nullopt, std::nullopt, token));
        if (addition.isFailure()) {
            fprintf(stderr, "adding: %s\n", qPrintable(addition.failure().message()));
            return 1;
        }
        playlist = addition.value().playlist;
    }

    // What the server's part takes: every page read in turn, as the screen's load does.
    QElapsedTimer reading;
    reading.start();
    int pages = 0;
    std::optional<QString> pageCursor;
    do {
        const auto page =
            blockingWait(playlists.getPlaylistSongs(playlist.id(), pageCursor, token));
        if (page.isFailure())
            return 1;
        ++pages;
        pageCursor = page.value().nextCursor;
    } while (pageCursor);
    printf("reading the playlist's %d pages through the repository, one after another: %.0f ms\n",
           pages, reading.nsecsElapsed() / 1e6);

    // The program's window, signed in, on the Library tab.
    QTemporaryDir profile;
    storeToken(server.baseUrl(), profile.path(), token);
    TestApp app(server.baseUrl(), {}, profile.path());
    QQmlApplicationEngine engine;
    app.container->attachTo(&engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Ostrel/MyApp.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    window->resize(800, 900);
    AppRouter *router = app.container->read<AppRouterProvider>().get();
    QElapsedTimer waited;
    waited.start();
    while (!findVisible(window->contentItem(), QStringLiteral("homeScreen")) &&
           waited.elapsed() < 60000)
        nextFrame(window, 200);
    router->goBranch(1);
    for (int i = 0; i < 10; ++i)
        nextFrame(window, 200);

    // 1. Opening the playlist to its first rows drawn.
    std::vector<double> openMs;
    std::vector<double> wholeMs;
    int shownRows = 0;
    for (int run = 0; run < opens; ++run) {
        QElapsedTimer timer;
        timer.start();
        router->push(QStringLiteral("/playlist"), QVariant::fromValue(playlist));
        QQuickItem *entry = nullptr;
        while (!entry && timer.elapsed() < 120000) {
            nextFrame(window, 20);
            entry = findVisible(window->contentItem(), QStringLiteral("playlistEntry"));
        }
        if (!entry) {
            fprintf(stderr, "open %d: no rows drawn\n", run + 1);
            return 1;
        }
        nextFrame(window); // the frame that shows them
        openMs.push_back(timer.nsecsElapsed() / 1e6);
        QQuickItem *rows = findVisible(window->contentItem(), QStringLiteral("playlistSongRows"));
        shownRows = rows ? rows->property("count").toInt() : 0;
        // The rest of the pages come in behind the first.
        while (rows && rows->property("count").toInt() < playlist.songCount() &&
               timer.elapsed() < 120000)
            nextFrame(window, 20);
        wholeMs.push_back(timer.nsecsElapsed() / 1e6);
        if (run + 1 == opens)
            break;
        // Closed, and the playlist's songs let go, so that the next open loads them again.
        router->pop();
        for (int i = 0; i < 10; ++i)
            nextFrame(window, 100);
        QTest::qWait(300);
    }
    std::sort(openMs.begin(), openMs.end());
    printf("opening a playlist of %d entries to its first rows drawn, over %d opens: median %.0f "
           "ms, min %.0f ms, max %.0f ms (%d rows in the view then)\n",
           int(playlist.songCount()), opens, openMs[openMs.size() / 2], openMs.front(),
           openMs.back(), shownRows);
    std::sort(wholeMs.begin(), wholeMs.end());
    printf("opening it to every entry in the view: median %.0f ms, min %.0f ms, max %.0f ms\n",
           wholeMs[wholeMs.size() / 2], wholeMs.front(), wholeMs.back());

    // 2. Scrolling it.
    QQuickItem *rows = findVisible(window->contentItem(), QStringLiteral("playlistSongRows"));
    if (!rows)
        return 1;
    const std::vector<double> slow = scroll(window, rows, 60, 2000);
    printf("scrolling from the top, 60 px a frame (%zu frames): frame time p50 %.2f ms, p99 %.2f "
           "ms\n",
           slow.size(), percentile(slow, 0.5), percentile(slow, 0.99));
    const std::vector<double> fast = scroll(window, rows, 720, 1000000);
    printf("scrolling the whole playlist, 720 px a frame (%zu frames): frame time p50 %.2f ms, "
           "p99 %.2f ms\n",
           fast.size(), percentile(fast, 0.5), percentile(fast, 0.99));

    // 3. Memory.
    printf("resident memory with the playlist open: %.1f MB\n", residentMb());
    return 0;
}

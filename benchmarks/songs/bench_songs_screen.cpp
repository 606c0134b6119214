// Figures of the songs screen, printed:
//  1. time from start (signed in, local server with the demo catalogue) to the first
//     songs drawn on the home tab, over several starts;
//  2. frame time (p50, p99) while the library rows scroll through 1,000 loaded songs;
//  3. resident memory with those 1,000 songs loaded in the view, after scrolling through them,
//     and on the way there.
// Usage: bench_songs_screen [starts]   (offscreen unless QT_QPA_PLATFORM is set)
#include "../support/bench_account.h"
#include "../support/window_figures.h"
#include "app/app_router.h"
#include "app/startup.h"
#include "core/state/blocking_wait.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/repositories/songs_repository.h"
#include "features/songs/view/cover_images.h"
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

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::testing;

namespace {

// A window showing the app on `profile`, already signed in with the stored token.
struct App {
    TestApp app;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

    App(const QString &baseUrl, const QString &profile)
        : app(baseUrl, {}, profile) {
        app.container->attachTo(&engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
    }
    void load() {
        engine.load(QUrl(QStringLiteral("qrc:/Ostrel/MyApp.qml")));
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    }
};

constexpr int kLoadedSongs = 1000;
constexpr double kScrollStep = 60;

// The demo songs again and again, under ids of their own, as favourites, 20 a page.
class LoopedCatalogue : public SongsRepository {
public:
    LoopedCatalogue(const QString &baseUrl, QList<SongModel> demo, int total)
        : SongsRepository(baseUrl) {
        for (int i = 0; i < total; ++i) {
            OrderedJsonObject map = demo.at(i % demo.size()).toMap(baseUrl);
            map.insert(QStringLiteral("id"), QStringLiteral("loop-%1").arg(i));
            map.insert(QStringLiteral("is_favorite"), true);
            m_songs << SongModel::fromMap(map.toObject(), baseUrl);
        }
    }
    QCoro::Task<Result<SongPage>> getSongs(std::optional<QString> cursor, QString, SongScope,
                                           QString) override {
        const int from = cursor ? cursor->toInt() : 0;
        SongPage page;
        page.items = m_songs.mid(from, kPageSize);
        if (from + kPageSize < m_songs.size())
            page.nextCursor = QString::number(from + kPageSize);
        co_return page;
    }

private:
    QList<SongModel> m_songs;
};

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();
    const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    LocalServer server(
        {.demo = true, .demoSongs = 500, .extraArguments = {"--demo-max-seconds", "2"}});
    if (!server.start()) {
        fprintf(stderr, "the local server did not start: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const QString token = signedUpToken(server.baseUrl());
    if (token.isEmpty()) {
        fprintf(stderr, "no account\n");
        return 1;
    }

    // 1. Start to the first songs drawn.
    std::vector<double> startMs;
    for (int run = 0; run < starts; ++run) {
        QTemporaryDir profile;
        storeToken(server.baseUrl(), profile.path(), token);
        QElapsedTimer timer;
        timer.start();
        App app(server.baseUrl(), profile.path());
        app.load();
        if (!app.window)
            return 1;
        bool drawn = false;
        while (!drawn && timer.elapsed() < 60000) {
            nextFrame(app.window, 200);
            drawn = findVisible(app.window->contentItem(), QStringLiteral("songCard")) != nullptr;
        }
        if (!drawn) {
            fprintf(stderr, "start %d: no songs drawn\n", run + 1);
            return 1;
        }
        nextFrame(app.window); // the frame that shows them
        startMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(startMs.begin(), startMs.end());
    printf("start (signed in) to first songs drawn over %d starts: median %.0f ms, min %.0f ms, "
           "max %.0f ms\n",
           starts, startMs[startMs.size() / 2], startMs.front(), startMs.back());

    // 2 and 3. 1,000 songs in the library rows. The server holds at most 500 songs, so
    // the catalogue seen by this window is its 500 demo songs twice (the second time under
    // other ids), with their real covers from the server.
    SongsRepository songs(server.baseUrl());
    QList<SongModel> demo;
    std::optional<QString> cursor;
    do {
        const auto page = blockingWait(songs.getSongs(cursor, QString(), SongScope::all, token));
        if (page.isFailure())
            return 1;
        demo << page.value().items;
        cursor = page.value().nextCursor;
    } while (cursor);
    auto looped = std::make_shared<LoopedCatalogue>(server.baseUrl(), demo, kLoadedSongs);

    QTemporaryDir profile;
    storeToken(server.baseUrl(), profile.path(), token);
    TestApp big(server.baseUrl(), {Override::withState<SongsRepositoryProvider>(looped)},
                profile.path());
    QQmlApplicationEngine engine;
    big.container->attachTo(&engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Ostrel/MyApp.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    window->resize(800, 900);
    QQuickItem *rows = nullptr;
    QElapsedTimer timer;
    timer.start();
    while (!rows && timer.elapsed() < 60000) {
        nextFrame(window, 200);
        if (findVisible(window->contentItem(), QStringLiteral("homeScreen")))
            QMetaObject::invokeMethod(big.container->read<AppRouterProvider>().get(), "tapTab",
                                      Q_ARG(int, 1));
        rows = findVisible(window->contentItem(), QStringLiteral("songRows"));
    }
    if (!rows)
        return 1;
    const double shownMb = residentMb();
    // Load every page by going to the end of the rows, as a user would.
    while (rows->property("count").toInt() < kLoadedSongs && timer.elapsed() < 120000) {
        rows->setProperty("contentY", rows->property("contentHeight").toDouble() +
                                          rows->property("originY").toDouble() - rows->height());
        nextFrame(window, 200);
    }
    const int loaded = rows->property("count").toInt();
    const double loadedMb = residentMb();
    QMetaObject::invokeMethod(rows, "positionViewAtBeginning");
    for (int i = 0; i < 10; ++i)
        nextFrame(window);

    std::vector<double> frameMs;
    QElapsedTimer frame;
    const double end = rows->property("contentHeight").toDouble() - rows->height();
    for (double y = 0; y < end; y += kScrollStep) {
        frame.start();
        rows->setProperty("contentY", y + rows->property("originY").toDouble());
        if (!nextFrame(window))
            break;
        frameMs.push_back(frame.nsecsElapsed() / 1e6);
    }
    printf("scrolling %d loaded songs (%d px a frame, %zu frames): frame time p50 %.2f ms, "
           "p99 %.2f ms\n",
           loaded, int(kScrollStep), frameMs.size(), percentile(frameMs, 0.5),
           percentile(frameMs, 0.99));
    printf("cover fetches while scrolling: %d\n",
           engine.singletonInstance<CoverImages *>(qmlTypeId("Ostrel", 1, 0, "CoverImages"))
               ->networkFetches());
    printf("resident memory with %d songs loaded in the view: %.1f MB (%.1f MB with the first page "
           "shown, %.1f MB once all were loaded, before scrolling)\n",
           loaded, residentMb(), shownMb, loadedMb);
    return 0;
}

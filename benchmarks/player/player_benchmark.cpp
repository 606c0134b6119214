// Figures of the playback core on the local server's demo songs, with mpv's null output:
// press play to playing-and-ready through CurrentSong against raw libmpv on the same URL
// (p50 of 20 runs each, and their ratio), CPU time per minute of playback, and resident
// memory while playing.

#include "core/state/blocking_wait.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "player_test_support.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <mpv/client.h>

#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

constexpr int kRuns = 20;

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Spins the event loop until `done` holds or `limitMs` passes.
bool waitFor(const std::function<bool()> &done, int limitMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Raw libmpv on the same settings: load, unpause, until the first position past zero
// is reported with the core no longer idle.
double rawMpvStartMs(const QString &url) {
    mpv_handle *mpv = mpv_create();
    mpv_set_option_string(mpv, "config", "no");
    mpv_set_option_string(mpv, "vid", "no");
    mpv_set_option_string(mpv, "ao", "null");
    mpv_set_option_string(mpv, "idle", "yes");
    mpv_set_option_string(mpv, "keep-open", "yes");
    mpv_initialize(mpv);
    mpv_observe_property(mpv, 1, "core-idle", MPV_FORMAT_FLAG);
    QElapsedTimer clock;
    clock.start();
    const QByteArray address = url.toUtf8();
    const char *load[] = {"loadfile", address.constData(), "replace", nullptr};
    mpv_command(mpv, load);
    mpv_set_property_string(mpv, "pause", "no");
    bool loaded = false;
    double elapsed = -1;
    while (clock.elapsed() < 30000 && elapsed < 0) {
        const mpv_event *event = mpv_wait_event(mpv, 1);
        if (event->event_id == MPV_EVENT_PLAYBACK_RESTART)
            loaded = true;
        if (event->event_id == MPV_EVENT_PROPERTY_CHANGE && loaded) {
            const auto *property = static_cast<const mpv_event_property *>(event->data);
            if (property->format == MPV_FORMAT_FLAG && *static_cast<int *>(property->data) == 0)
                elapsed = clock.nsecsElapsed() / 1e6;
        }
    }
    mpv_terminate_destroy(mpv);
    return elapsed;
}

long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("OSTREL_AUDIO_OUTPUT", "null");
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    LocalServer server(LocalServer::Options{true, 4, {}});
    if (!server.start())
        return 1;
    const QList<SongModel> songs = demoSongs(server, 4);
    if (songs.size() < 2)
        return 1;

    TestApp testApp(server.baseUrl(), withoutDeviceChannel());
    StateContainer &c = *testApp.container;
    Subscription keepQueue = c.observe<PlayQueue>();
    const std::shared_ptr<AudioEngine> engine = c.read<AudioPlayer>();
    CurrentSong *current = c.holder<CurrentSong>();

    QList<double> ours;
    QList<double> raw;
    for (int run = 0; run < kRuns; ++run) {
        // Alternate the songs so that each press loads a new source.
        const SongModel &song = songs[run % 2];
        QElapsedTimer clock;
        clock.start();
        blockingWait(current->playOrToggle(song));
        if (!waitFor([&] {
                return engine->state().isPlayingAndReady() &&
                       engine->position() > MediaDuration::zero();
            }))
            return 1;
        ours << clock.nsecsElapsed() / 1e6;
        blockingWait(engine->pause());
        raw << rawMpvStartMs(song.songUrl());
    }
    const double oursP50 = median(ours);
    const double rawP50 = median(raw);
    std::printf(
        "press play -> playing and ready, position moving (p50 of %d): CurrentSong %.1f ms, "
        "raw libmpv %.1f ms, ratio %.2f\n",
        kRuns, oursP50, rawP50, rawP50 > 0 ? oursP50 / rawP50 : 0.0);

    // CPU and memory over a stretch of real-time playback of the longest demo song. The loop
    // only waits (no polling of its own), so that the figure is the player's.
    blockingWait(current->playOrToggle(songs[2]));
    waitFor([&] { return engine->state().isPlayingAndReady(); });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop playback;
    QTimer::singleShot(15000, &playback, &QEventLoop::quit);
    Subscription ended = engine->subscribeState([&playback](const EngineState &state) {
        if (state.processing == ProcessingPhase::completed)
            playback.quit();
    });
    playback.exec();
    const double seconds = wall.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const long resident = residentKilobytes();
    std::printf("playback: %.1f s of CPU per minute of playback (%.2f s over %.1f s), resident "
                "memory while playing %.1f MiB\n",
                cpu * 60.0 / seconds, cpu, seconds, resident / 1024.0);
    return 0;
}

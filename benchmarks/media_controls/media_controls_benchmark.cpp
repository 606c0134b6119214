// The CPU that the MPRIS service adds while a song plays on the real engine (null
// output): stretches of playback without and with the service (on a private session
// bus, with a desktop's connection listening to its signals), alternated, and the
// signals it sent per minute.

#include "core/state/blocking_wait.h"
#include "features/media_controls/mpris_service.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "mpris_bus.h"
#include "player_test_support.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

constexpr int kRounds = 3;
constexpr int kStretchMs = 8000;

// User plus system time of the whole process. RUSAGE_SELF covers its threads too, so work done off
// the main thread counts.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// Takes the list by value to sort it. An even count gives the upper middle value, an empty list 0.
double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// CPU seconds per minute over a stretch of the event loop.
double cpuPerMinute(int stretchMs) {
    // Scales by the wall time measured, since the quit timer can fire late: 0.4 s of CPU over 8000
    // ms gives 3.0 s per minute.
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(stretchMs, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - before) * 60000.0 / double(wall.elapsed());
}

} // namespace

int main(int argc, char **argv) {
    // Has to be in the environment before the audio engine is created.
    qputenv("OSTREL_AUDIO_OUTPUT", "null");
    QCoreApplication app(argc, argv);
    // Comes after the application object, which adopts the user's locale on Unix; libmpv needs the
    // C numeric format.
    std::setlocale(LC_NUMERIC, "C");

    PrivateBus bus;
    if (!bus.start()) {
        std::printf("dbus-daemon did not start\n");
        return 1;
    }
    // Long demo songs, so no stretch crosses the end of one.
    LocalServer server(LocalServer::Options{true, 8, {}});
    if (!server.start())
        return 1;
    const QList<SongModel> songs = demoSongs(server, 8);
    // The song played is the one at index 6, so seven are the least that will do.
    if (songs.size() < 7)
        return 1;
    const SongModel &longest = songs[6]; // two to three and a half minutes

    TestApp testApp(server.baseUrl(), withoutDeviceChannel());
    StateContainer &c = *testApp.container;
    // Held until main returns, so the queue stays observed during the stretches.
    Subscription keepQueue = c.observe<PlayQueue>();
    const std::shared_ptr<AudioEngine> engine = c.read<AudioPlayer>();
    c.holder<PlayQueue>()->setQueue(songs);
    blockingWait(c.holder<CurrentSong>()->playOrToggle(longest));
    QElapsedTimer waited;
    waited.start();
    // Measuring starts once the song really plays, so loading it is not charged to the first
    // stretch; after 30 s the run gives up.
    while (!engine->state().isPlayingAndReady() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!engine->state().isPlayingAndReady())
        return 1;

    QList<double> without;
    QList<double> with;
    qsizetype signalsSent = 0;
    double withSeconds = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The plain stretch comes first in the round, while no service exists. Taking turns
        // spreads slow drift in the machine's load over both series.
        without << cpuPerMinute(kStretchMs);
        QString error;
        // The service, the client and the listener live in the loop body, so they are gone before
        // the next plain stretch. The round's number keeps the connection names apart.
        auto service = MprisService::start(c, bus.connect(QStringLiteral("service-%1").arg(round)),
                                           {}, &error);
        if (!service) {
            std::printf("the service did not start: %s\n", qPrintable(error));
            return 1;
        }
        MprisClient desktop(bus.connect(QStringLiteral("desktop-%1").arg(round)),
                            service->busName());
        MprisSignals events;
        events.listen(desktop.connection());
        with << cpuPerMinute(kStretchMs);
        // Three rounds of 8 s make 24 s, so 12 signals would print as 30.0 per minute.
        withSeconds += kStretchMs / 1000.0;
        signalsSent += events.changes.size() + events.seeked.size();
    }
    const double base = median(without);
    const double served = median(with);
    // The percentage is relative to the plain median; a base of 0 prints 0.0 instead of dividing
    // by it.
    std::printf("playback CPU per minute (median of %d stretches of %d s): without the MPRIS "
                "service %.2f s, with it and a listening desktop connection %.2f s, added "
                "%.2f s (%.1f %%)\n",
                kRounds, kStretchMs / 1000, base, served, served - base,
                base > 0 ? (served - base) * 100.0 / base : 0.0);
    std::printf("signals sent while playing: %.1f per minute\n",
                double(signalsSent) * 60.0 / withSeconds);
    return 0;
}

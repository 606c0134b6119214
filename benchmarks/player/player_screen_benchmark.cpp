// Player figures with the real engine (null output) and a real local server, in the
// program's own window:
//  - frame time of the window while the player screen plays (waveform, slider and slab
//    updating): the time from the scene's synchronisation to the swap, and the interval
//    between frames, p50 and p99;
//  - CPU time of the process per minute of playback with the player open and closed.
// Usage: player_screen_benchmark [seconds per phase=20]
#include "shell_on_home.h"

#include "app/app_router.h"
#include "app/startup.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds used per minute while the event loop runs for `seconds`.
double cpuPerMinute(int seconds) {
    const double before = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(seconds * 1000);
    return (cpuSeconds() - before) * 60000.0 / double(clock.elapsed());
}

} // namespace

int main(int argc, char **argv) {
    qputenv("OSTREL_AUDIO_OUTPUT", "null");
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();

    ShellOnHome home;
    if (!home.start())
        return 1;
    PlayerTestKit &kit = home.kit;
    QQuickWindow *window = home.window;
    AppRouter *router = home.router;
    kit.play(0);
    QTest::qWait(2000);

    // Player open.
    router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(0)));
    QTest::qWait(1000);
    std::vector<double> renderMs;
    std::vector<double> intervalMs;
    QElapsedTimer clock;
    clock.start();
    qint64 syncStart = -1;
    qint64 lastSwap = -1;
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&] { syncStart = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            const qint64 now = clock.nsecsElapsed();
            if (syncStart >= 0)
                renderMs.push_back(double(now - syncStart) / 1e6);
            if (lastSwap >= 0)
                intervalMs.push_back(double(now - lastSwap) / 1e6);
            lastSwap = now;
        },
        Qt::DirectConnection);
    const double openCpu = cpuPerMinute(seconds);
    QObject::disconnect(window, nullptr, window, nullptr);
    const size_t frames = renderMs.size();

    // Player closed: only the shell and its slab.
    router->pop();
    QTest::qWait(1000);
    const double closedCpu = cpuPerMinute(seconds);

    std::printf("platform: %s, %d s per phase\n", qPrintable(QGuiApplication::platformName()),
                seconds);
    std::printf("player open: %zu frames; render (sync to swap) p50 %.2f ms, p99 %.2f ms; "
                "frame interval p50 %.2f ms, p99 %.2f ms\n",
                frames, percentile(renderMs, 50), percentile(renderMs, 99),
                percentile(intervalMs, 50), percentile(intervalMs, 99));
    std::printf("CPU time per minute of playback: player open %.2f s, player closed %.2f s\n",
                openCpu, closedCpu);
    return 0;
}

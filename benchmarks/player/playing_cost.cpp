// What the program costs while it plays, against the mpv command line playing the same demo
// song from the same local server in the same run (the same audio output for both: mpv's null
// output unless OSTREL_AUDIO_OUTPUT names another, "pulse" say, with its server running):
//  - CPU time per minute of the whole program (its window, signed in, on Home) in four
//    states: nothing played yet, playing with the player closed (the mini player shown),
//    playing with the player open, and paused; each against mpv's CPU per minute;
//  - frames drawn per second in each state;
//  - resident memory of the program in each state, and mpv's peak.
// Each playing state starts from the beginning of the song, so that it plays throughout;
// the positions it went through are printed with the figures.
// The machine may be busy: read the ratios, measured side by side, more than the times.
// Usage: playing_cost [seconds per state=30]   (needs the "mpv" program on the PATH)
#include "shell_on_home.h"

#include "../support/window_figures.h"
#include "app/app_router.h"
#include "app/startup.h"
#include "core/desktop/scene_graph_choice.h"
#include "core/state/blocking_wait.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::testing;

namespace {

double seconds(const timeval &t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
    double cpuPerMinute = 0;
    double framesPerSecond = 0;
    double residentMb = 0;
    // Where the song was when the state began and ended, in seconds.
    double fromSeconds = 0;
    double toSeconds = 0;
};

double engineSeconds(StateContainer &container) {
    const auto engine = container.read<AudioPlayer>();
    return engine ? double(engine->position().count()) / 1e6 : 0.0;
}

// Back to the start of the current song, and a moment for the views to follow.
void fromTheStart(StateContainer &container) {
    blockingWait(container.holder<CurrentSong>()->seek(MediaDuration::zero()));
    QTest::qWait(1000);
}

// Runs the event loop for `length` seconds, counting the window's frames.
Figures measure(QQuickWindow *window, int length, StateContainer &container) {
    const double from = engineSeconds(container);
    int frames = 0;
    const auto connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { ++frames; }, Qt::DirectConnection);
    const double before = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(length * 1000);
    const double elapsed = double(clock.elapsed()) / 1000.0;
    const double cpu = cpuSeconds(RUSAGE_SELF) - before;
    QObject::disconnect(connection);
    return Figures{cpu * 60.0 / elapsed, double(frames) / elapsed, residentMb(), from,
                   engineSeconds(container)};
}

struct MpvFigures {
    double cpuPerMinute = -1;
    double peakMb = 0;
};

// The mpv command line on the same URL and output for `length` seconds of playback.
MpvFigures mpvCommandLine(const QString &url, const QString &output, int length) {
    QProcess mpv;
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    mpv.start(QStringLiteral("mpv"),
              {QStringLiteral("--no-config"), QStringLiteral("--really-quiet"),
               QStringLiteral("--no-video"), QStringLiteral("--ao=") + output,
               QStringLiteral("--length=%1").arg(length), url});
    if (!mpv.waitForStarted(10000))
        return {};
    const bool ended =
        QTest::qWaitFor([&] { return mpv.state() == QProcess::NotRunning; }, (length + 60) * 1000);
    if (!ended || mpv.exitCode() != 0)
        return {};
    const double elapsed = double(clock.elapsed()) / 1000.0;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return MpvFigures{(cpuSeconds(RUSAGE_CHILDREN) - before) * 60.0 / elapsed,
                      double(children.ru_maxrss) / 1024.0};
}

void print(const char *state, const Figures &figures, const MpvFigures &mpv) {
    std::printf("%-34s CPU %6.2f s/min (%5.1f %% of a core), %.2fx mpv; %6.1f frames/s; "
                "resident %.0f MB; song at %.1f … %.1f s\n",
                state, figures.cpuPerMinute, figures.cpuPerMinute / 60.0 * 100.0,
                mpv.cpuPerMinute > 0 ? figures.cpuPerMinute / mpv.cpuPerMinute : 0.0,
                figures.framesPerSecond, figures.residentMb, figures.fromSeconds,
                figures.toSeconds);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("OSTREL_AUDIO_OUTPUT"))
        qputenv("OSTREL_AUDIO_OUTPUT", "null");
    const QString output = qEnvironmentVariable("OSTREL_AUDIO_OUTPUT");
    QGuiApplication app(argc, argv);
    const int length = argc > 1 ? std::max(2, atoi(argv[1])) : 30;
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadBundledFonts();
    // The scene graph the program would choose on this display.
    applySceneGraphChoice();

    ShellOnHome home;
    if (!home.start())
        return 1;
    PlayerTestKit &kit = home.kit;
    QQuickWindow *window = home.window;
    AppRouter *router = home.router;
    window->resize(1280, 800); // wide: Home shows the detail pane beside the lists
    QTest::qWait(3000);        // the first page and its covers

    StateContainer &container = kit.container();
    const Figures idle = measure(window, length, container);

    kit.select(0);
    kit.play(0);
    QTest::qWait(2000);
    fromTheStart(container);
    const Figures closed = measure(window, length, container);

    router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(0)));
    QTest::qWait(1000);
    fromTheStart(container);
    const Figures open = measure(window, length, container);

    const auto engine = container.read<AudioPlayer>();
    const double songSeconds =
        engine && engine->duration() ? double(engine->duration()->count()) / 1e6 : 0.0;
    router->pop();
    QTest::qWait(1000);
    kit.play(0); // the same song again: a pause
    QTest::qWait(1000);
    const Figures paused = measure(window, length, container);

    const MpvFigures mpv = mpvCommandLine(kit.song(0).songUrl(), output, length);
    if (mpv.cpuPerMinute < 0)
        std::printf("the mpv command line did not play the song (is \"mpv\" installed?)\n");

    const bool software =
        window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    std::printf("platform: %s (%s scene graph), audio output %s, %d s per state, window %dx%d, "
                "song %.1f s long\n",
                qPrintable(QGuiApplication::platformName()), software ? "software" : "OpenGL",
                qPrintable(output), length, window->width(), window->height(), songSeconds);
    std::printf("%-34s CPU %6.2f s/min (%5.1f %% of a core); peak resident %.0f MB\n",
                "mpv command line, playing", mpv.cpuPerMinute, mpv.cpuPerMinute / 60.0 * 100.0,
                mpv.peakMb);
    print("on Home, nothing played", idle, mpv);
    print("playing, player closed", closed, mpv);
    print("playing, player open", open, mpv);
    print("paused", paused, mpv);
    return 0;
}

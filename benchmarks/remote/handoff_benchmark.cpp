// Playback across devices through a real local server, two clients of one account with
// real engines (null output):
//  - handoff: from PlaybackTransfer::to(B) on A to B's engine playing and ready, while A
//    plays a demo song; A takes playback back between handoffs (not counted);
//  - command latency: from A's togglePlay while controlling B to B's engine changing its
//    playing flag.
// With a media delay the clients reach the server through a relay that answers audio
// requests that many milliseconds late; with pick, A picks the next song of the queue
// just before each handoff, so that its load is still on its way at the choice. Each
// handoff also counts whether A's engine was playing at its end (after A's own load of a
// pick landed), which must never happen.
// Usage: handoff_benchmark [handoffs=20] [toggles=40] [media-delay-ms=0] [pick=0]
#include "two_clients.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())));
    return values[index];
}

void print(const char *what, const std::vector<double> &ms) {
    printf("%s over %zu runs: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", what, ms.size(),
           percentile(ms, 50), percentile(ms, 99), *std::max_element(ms.begin(), ms.end()));
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const int handoffs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int toggles = argc > 2 ? std::max(1, atoi(argv[2])) : 40;
    const int mediaDelayMs = argc > 3 ? std::max(0, atoi(argv[3])) : 0;
    const bool pick = argc > 4 && atoi(argv[4]) != 0;

    TwoClients clients;
    if (!clients.start(std::chrono::milliseconds(mediaDelayMs))) {
        fprintf(stderr, "set-up failed: %s\n", qPrintable(clients.server.errorText()));
        return 1;
    }
    Client &a = *clients.a;
    Client &b = *clients.b;
    const QList<SongModel> queue = clients.catalogue.mid(0, 3);
    a.container().holder<PlayQueue>()->setQueue(queue);
    blockingWait(a.container().holder<CurrentSong>()->playOrToggle(queue.first()));
    if (!QTest::qWaitFor([&] { return a.playingAndReady(); }, 20000)) {
        fprintf(stderr, "A never played\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    qint64 startedNs = 0;
    qint64 reachedNs = -1;
    bool wantPlaying = true;
    Subscription watchB = b.engine().subscribeState([&](const EngineState &state) {
        if (reachedNs < 0 && startedNs > 0 &&
            (wantPlaying ? state.isPlayingAndReady() : !state.playing))
            reachedNs = clock.nsecsElapsed();
    });

    std::vector<double> handoffMs;
    int aPlayingAtTheEnd = 0;
    for (int i = 0; i < handoffs; ++i) {
        std::optional<QCoro::Task<>> picking;
        if (pick)
            picking =
                a.container().holder<CurrentSong>()->playOrToggle(queue.at((i + 1) % queue.size()));
        wantPlaying = true;
        reachedNs = -1;
        startedNs = clock.nsecsElapsed();
        a.transferTo(b.id());
        if (!QTest::qWaitFor([&] { return reachedNs >= 0; }, 20000)) {
            fprintf(stderr, "handoff %d: B never played\n", i);
            return 1;
        }
        handoffMs.push_back(double(reachedNs - startedNs) / 1e6);
        startedNs = 0;
        (void)QTest::qWaitFor([&] { return !a.container().holder<CurrentSong>()->isLoading(); },
                              20000);
        QTest::qWait(200);
        if (a.engine().playing())
            ++aPlayingAtTheEnd;
        // Back to A, at B's last published position; settle (or time out) before the next handoff.
        (void)QTest::qWaitFor([&] { return a.shownPlaying(); }, 5000);
        a.transferTo(std::nullopt);
        if (!QTest::qWaitFor([&] { return a.playingAndReady() && !b.engine().playing(); }, 20000)) {
            fprintf(stderr, "handoff %d: A never took playback back\n", i);
            return 1;
        }
    }

    a.transferTo(b.id());
    if (!QTest::qWaitFor([&] { return b.playingAndReady(); }, 20000)) {
        fprintf(stderr, "B never played for the command run\n");
        return 1;
    }
    std::vector<double> toggleMs;
    for (int i = 0; i < toggles; ++i) {
        wantPlaying = !b.engine().playing();
        reachedNs = -1;
        startedNs = clock.nsecsElapsed();
        blockingWait(a.container().holder<CurrentSong>()->togglePlay());
        if (!QTest::qWaitFor([&] { return reachedNs >= 0; }, 20000)) {
            fprintf(stderr, "toggle %d never reached B\n", i);
            return 1;
        }
        toggleMs.push_back(double(reachedNs - startedNs) / 1e6);
        startedNs = 0;
        // B's state reaches A before the next toggle, as a user would see it.
        (void)QTest::qWaitFor([&] { return a.shownPlaying() == b.engine().playing(); }, 5000);
    }

    printf("media delay %d ms, %s\n", mediaDelayMs,
           pick ? "A picks the next song just before each handoff" : "no pick before handoffs");
    print("handoff, to(B) on A to B's engine playing and ready", handoffMs);
    printf("handoffs after which A's engine was playing: %d of %zu\n", aPlayingAtTheEnd,
           handoffMs.size());
    print("command latency, A's togglePlay while controlling B to B's playing flag", toggleMs);
    return 0;
}

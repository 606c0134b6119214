// Time from process start to the first frame of the window, and the resident memory at
// that point, over several cold starts on fresh profiles; beside each start of the program,
// two starts of a bare Qt Quick Material window of the same size, and the ratios of the
// medians: one as Qt Quick chooses its renderer, one on its software renderer, which the
// program chooses itself wherever OpenGL would run on the processor (under Xvfb, say). They
// take turns, so that a busy machine weighs on all alike.
// Then the same for a signed-in start, up to the first frame that draws a cover of Home,
// against the local server with its demo catalogue on the address the program was built
// with (skipped when that port is taken). With a round trip given, the server sits behind a
// relay that holds each piece of data half that time in each direction, as a real line
// would.
// Usage: startup_benchmark [runs] [round trip ms]   (offscreen unless QT_QPA_PLATFORM is set;
// OSTREL_PROGRAM names another build of the program to measure, to compare builds)
#include "../support/bench_account.h"
#include "delaying_proxy.h"
#include "support/local_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Start {
    double millis = 0;
    double rssMb = 0;
};

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::testing;

QString programPath() {
    const QString other = qEnvironmentVariable("OSTREL_PROGRAM");
    return other.isEmpty() ? QStringLiteral(OSTREL_APP_BINARY) : other;
}

// One cold start of `program` up to its first frame, or with `untilCover` to the first
// frame that draws a cover.
std::optional<Start> start(const QString &program, const QStringList &arguments,
                           bool untilCover = false, bool software = false) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    if (software)
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("OSTREL_REPORT_FIRST_FRAME"),
               untilCover ? QStringLiteral("cover") : QStringLiteral("1"));
    env.insert(QStringLiteral("OSTREL_AUDIO_OUTPUT"), QStringLiteral("null"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray out;
    const QByteArray marker = untilCover ? "first-cover" : "first-frame";
    while (!out.contains(marker) && process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    process.waitForFinished(10000);
    const auto match =
        QRegularExpression(QStringLiteral("rss=(\\d+) kB")).match(QString::fromUtf8(out));
    if (!match.hasMatch())
        return std::nullopt;
    return Start{elapsed, match.captured(1).toDouble() / 1024.0};
}

struct Figures {
    std::vector<double> millis;
    std::vector<double> rssMb;
    void add(const Start &s) {
        millis.push_back(s.millis);
        rssMb.push_back(s.rssMb);
    }
    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }
    void print(const char *what) const {
        printf("%s: median %.0f ms (min %.0f, max %.0f); resident median %.1f MB\n", what,
               median(millis), *std::min_element(millis.begin(), millis.end()),
               *std::max_element(millis.begin(), millis.end()), median(rssMb));
    }
};

// Starts of the program and of the bare window, on either renderer, in turn; `profileFor`
// gives the program's profile for a start.
bool measure(int runs, bool untilCover, const std::function<QString()> &profileFor,
             Figures &program, Figures &bare, Figures &bareSoftware) {
    for (int i = 0; i < runs; ++i) {
        const std::optional<Start> own =
            start(programPath(), {QStringLiteral("--profile"), profileFor()}, untilCover);
        if (!own) {
            fprintf(stderr, "run %d: no %s reported by the program\n", i + 1,
                    untilCover ? "first cover" : "first frame");
            return false;
        }
        program.add(*own);
        for (const bool software : {false, true}) {
            const std::optional<Start> yardstick =
                start(QStringLiteral(OSTREL_BARE_WINDOW_BINARY), {}, false, software);
            if (!yardstick) {
                fprintf(stderr, "run %d: no first frame reported by the bare window\n", i + 1);
                return false;
            }
            (software ? bareSoftware : bare).add(*yardstick);
        }
    }
    return true;
}

void printRatios(const Figures &program, const Figures &bare, const char *which) {
    printf("ratios of the medians to %s: %.2fx its first frame, resident memory %.2fx\n", which,
           Figures::median(program.millis) / Figures::median(bare.millis),
           Figures::median(program.rssMb) / Figures::median(bare.rssMb));
}

// Measures one kind of start beside the bare window's, and prints both and their ratios.
bool compare(int runs, bool untilCover, const std::function<QString()> &profileFor,
             const char *what) {
    Figures program;
    Figures bare;
    Figures bareSoftware;
    if (!measure(runs, untilCover, profileFor, program, bare, bareSoftware))
        return false;
    program.print(what);
    bare.print("a bare Qt Quick Material window, first frame");
    bareSoftware.print("the same on the software renderer, first frame");
    printRatios(program, bare, "the bare window");
    printRatios(program, bareSoftware, "the bare window on the software renderer");
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int roundTripMs = argc > 2 ? std::max(0, atoi(argv[2])) : 0;
    printf("%d cold starts each, platform %s, round trip to the server %d ms added\n", runs,
           qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM")), roundTripMs);

    std::vector<std::unique_ptr<QTemporaryDir>> profiles;
    const auto freshProfile = [&profiles] {
        profiles.push_back(std::make_unique<QTemporaryDir>());
        return profiles.back()->path();
    };
    if (!compare(runs, false, freshProfile, "the program (sign-up screen), first frame"))
        return 1;

    LocalServer::Options demo;
    demo.demo = true;
    LocalServer server(demo);
    const QUrl builtWith(QStringLiteral(OSTREL_SERVER_URL));
    const auto programPort = quint16(builtWith.port());
    std::unique_ptr<DelayingProxy> line;
    if (roundTripMs > 0) {
        if (!server.start())
            return 1;
        line = std::make_unique<DelayingProxy>(server.port(), roundTripMs / 2);
    }
    if (line ? !line->listen(programPort) : !server.startOnPort(programPort)) {
        printf("signed-in start skipped: no server on the program's port %d (%s)\n",
               builtWith.port(), qPrintable(line ? line->errorText() : server.errorText()));
        return 0;
    }
    const QString token = signedUpToken(server.baseUrl());
    if (token.isEmpty()) {
        fprintf(stderr, "no account on the local server\n");
        return 1;
    }
    // A profile that holds only the token: nothing of an earlier start is kept.
    const auto signedInProfile = [&] {
        const QString folder = freshProfile();
        storeToken(server.baseUrl(), folder, token);
        return folder;
    };
    return compare(runs, true, signedInProfile,
                   "the program (signed in), first cover of Home drawn")
               ? 0
               : 1;
}

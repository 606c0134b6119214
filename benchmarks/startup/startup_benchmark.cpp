// Time from process start to the first frame of the window, and the resident memory at
// that point, over several cold starts on fresh profiles; beside each start of the program,
// a start of a bare Qt Quick Material window of the same size, and the ratios of the
// medians. The two take turns, so that a busy machine weighs on both alike.
// Usage: startup_benchmark [runs]   (offscreen unless QT_QPA_PLATFORM is set)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Start {
    double millis = 0;
    double rssMb = 0;
};

// One cold start of `program` up to its first frame.
std::optional<Start> start(const QString &program, const QStringList &arguments) {
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTREL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    QByteArray out;
    while (!out.contains("first-frame") && process.waitForReadyRead(20000))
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
        printf("%s: first frame median %.0f ms (min %.0f, max %.0f); resident median %.1f MB\n",
               what, median(millis), *std::min_element(millis.begin(), millis.end()),
               *std::max_element(millis.begin(), millis.end()), median(rssMb));
    }
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    Figures program;
    Figures bare;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir profile;
        const std::optional<Start> own =
            start(QStringLiteral(OSTREL_APP_BINARY), {QStringLiteral("--profile"), profile.path()});
        if (!own) {
            fprintf(stderr, "run %d: no first frame reported by the program\n", i + 1);
            return 1;
        }
        program.add(*own);
        const std::optional<Start> yardstick = start(QStringLiteral(OSTREL_BARE_WINDOW_BINARY), {});
        if (!yardstick) {
            fprintf(stderr, "run %d: no first frame reported by the bare window\n", i + 1);
            return 1;
        }
        bare.add(*yardstick);
    }
    printf("%d cold starts each, platform %s\n", runs,
           qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"))));
    program.print("the program (sign-up screen)");
    bare.print("a bare Qt Quick Material window");
    printf("ratios of the medians: first frame %.2fx, resident memory %.2fx\n",
           Figures::median(program.millis) / Figures::median(bare.millis),
           Figures::median(program.rssMb) / Figures::median(bare.rssMb));
    return 0;
}

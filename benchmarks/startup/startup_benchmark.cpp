// Time from process start to the first frame of the window, and the resident
// memory at that point, over several cold starts on fresh profiles.
// Usage: startup_benchmark [runs]   (offscreen unless QT_QPA_PLATFORM is set)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    std::vector<double> millis;
    std::vector<double> rssMb;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir profile;
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OSTREL_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral(OSTREL_APP_BINARY),
                      {QStringLiteral("--profile"), profile.path()});
        QByteArray out;
        while (!out.contains("first-frame") && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        process.waitForFinished(10000);
        const auto match =
            QRegularExpression(QStringLiteral("rss=(\\d+) kB")).match(QString::fromUtf8(out));
        if (!match.hasMatch()) {
            fprintf(stderr, "run %d: no first frame reported\n", i + 1);
            return 1;
        }
        millis.push_back(elapsed);
        rssMb.push_back(match.captured(1).toDouble() / 1024.0);
    }
    std::sort(millis.begin(), millis.end());
    std::sort(rssMb.begin(), rssMb.end());
    printf("start-up to first frame over %d runs: median %.0f ms, min %.0f ms, max %.0f ms\n", runs,
           millis[millis.size() / 2], millis.front(), millis.back());
    printf("resident memory at first frame: median %.1f MB\n", rssMb[rssMb.size() / 2]);
    return 0;
}

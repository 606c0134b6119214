/*
 * Gives a benchmark a private sound server and a way to read back what was played. Sound::start()
 * writes the daemon's configuration, launches it and points this process at its socket; record()
 * then runs the recorder in the environment start() prepared, so it must come second. After
 * stopRecording() the raw file can be turned into samples with readPcm(). The waiting helpers spin
 * a nested event loop, so timers and process events go on meanwhile.
 */
#pragma once

// Recording what the program plays: a PulseAudio daemon of the benchmark's own with one null
// sink, whose monitor parec records as raw 16-bit mono. Needs `pulseaudio` and `parec`
// (Debian's pulseaudio and pulseaudio-utils).

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <functional>
#include <vector>

namespace ostrel::benchmarks {

using Samples = std::vector<qint16>;

inline void pauseFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is tested before the clock, so one that already holds returns true without
// entering the event loop, even with a limit of 0.
inline bool waitFor(const std::function<bool()> &done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// `skip` counts bytes, not samples, and must be even to stay on a sample boundary. An odd last
// byte is dropped: 7 bytes give 3 samples. A file that cannot be opened gives an empty result,
// just as an empty recording does.
inline Samples readPcm(const QString &path, qint64 skip) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll().mid(skip);
    Samples samples(size_t(bytes.size() / 2));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}

// A PulseAudio daemon of this run with one null sink, and a recording of its monitor.
class Sound {
public:
    // The sink and the recording run at `rate`, mono.
    explicit Sound(int rate)
        : m_rate(rate) {}

    bool start() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
            return false;
        QFile config(m_dir.filePath(QStringLiteral("default.pa")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("load-module module-null-sink sink_name=recorded rate=%1 "
                                    "channels=1 format=s16le\n"
                                    "load-module module-native-protocol-unix "
                                    "auth-anonymous=1 socket=%2\n")
                         .arg(m_rate)
                         .arg(socket())
                         .toUtf8());
        // Flushes the script to disk before the daemon reads it.
        config.close();
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("HOME"), m_dir.path());
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        m_environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket());
        m_daemon.setProcessEnvironment(m_environment);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        // `-n` with `-F` loads this script instead of the default one. Without daemonizing, the
        // daemon stays this QProcess's child, so terminate() reaches it; the idle time of -1 keeps
        // it up while nothing plays.
        m_daemon.start(daemon,
                       {QStringLiteral("-n"), QStringLiteral("-F"), config.fileName(),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--daemonize=no"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=false"),
                        QStringLiteral("--log-level=0")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        // This process's mpv finds the daemon through the same variable.
        qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket()).toUtf8());
        // A started process is not yet listening; the socket's file appears once the protocol
        // module has loaded.
        return waitFor([&] { return QFile::exists(socket()); }, 10000);
    }

    bool record(const QString &path) {
        m_recorder.setProcessEnvironment(m_environment);
        m_recorder.setStandardOutputFile(path);
        // The device name follows from `sink_name=recorded` in start()'s script; change both
        // together.
        m_recorder.start(QStandardPaths::findExecutable(QStringLiteral("parec")),
                         {QStringLiteral("--device=recorded.monitor"),
                          QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(m_rate),
                          QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                          QStringLiteral("--latency-msec=20")});
        return m_recorder.waitForStarted(10000);
    }

    void stopRecording() {
        m_recorder.terminate();
        m_recorder.waitForFinished(10000);
    }

    // The recorder stops before the daemon it reads from, and both before m_dir, declared ahead of
    // them, removes the directory with the socket.
    ~Sound() {
        stopRecording();
        m_daemon.terminate();
        m_daemon.waitForFinished(10000);
    }

private:
    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }

    int m_rate;
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QProcess m_daemon;
    QProcess m_recorder;
};

} // namespace ostrel::benchmarks

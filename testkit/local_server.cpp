/*
 * Runs an ostrel-server executable as a child process and reports on it to tests. Starting and
 * restarting go through launch(), which assembles the command line, starts the process and reads
 * its output until the listening line gives the base URL and port. stop() ends the process and
 * keeps its exit code. The collected output grows across restarts, while the memory helpers read
 * the live process through /proc.
 */
#include "testkit/local_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace ostrel::testkit {

LocalServer::LocalServer()
    : LocalServer(Options{}) {}

LocalServer::LocalServer(Options options)
    : m_options(std::move(options)) {}

LocalServer::LocalServer(QStringList extraArguments)
    : LocalServer(Options{false, 0, std::move(extraArguments)}) {}

// Stopping comes before the members are destroyed, so the server is shut down before its temporary
// data folder is deleted.
LocalServer::~LocalServer() {
    stop();
}

QString LocalServer::binaryPath() {
#ifdef OSTREL_SERVER_BINARY
    return QStringLiteral(OSTREL_SERVER_BINARY);
#else
    return QString();
#endif
}

bool LocalServer::start() {
    return launch(0);
}

bool LocalServer::restart() {
    const quint16 port = m_port;
    stop();
    return launch(port);
}

bool LocalServer::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

bool LocalServer::launch(quint16 port) {
    const QString program = m_program.isEmpty() ? binaryPath() : m_program;
    if (program.isEmpty()) {
        m_error = QStringLiteral("ostrel-server was not built");
        return false;
    }
    // The folder is filled in on the first launch, so a restart finds it set and serves the same
    // data.
    if (m_dataFolder.isEmpty()) {
        m_ownData = std::make_unique<QTemporaryDir>();
        m_dataFolder = m_ownData->path();
    }
    QStringList arguments{QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"),
                          m_dataFolder};
    if (m_options.demo) {
        arguments << QStringLiteral("--demo");
        if (m_options.demoSongs > 0)
            arguments << QStringLiteral("--demo-songs") << QString::number(m_options.demoSongs);
    }
    arguments << m_options.extraArguments;

    m_process = std::make_unique<QProcess>();
    // The server's own diagnostics reach the test's output as they come.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_UNIX
    if (m_options.openFilesSoftLimit || m_options.openFilesHardLimit) {
        m_process->setChildProcessModifier(
            [soft = m_options.openFilesSoftLimit, hard = m_options.openFilesHardLimit] {
                rlimit limit{};
                if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
                    return;
                if (hard)
                    limit.rlim_max = rlim_t(hard);
                if (soft)
                    limit.rlim_cur = rlim_t(soft);
                // setrlimit() refuses a soft limit above the hard one. With only a hard limit of
                // 512 given and an inherited soft limit of 1024, the soft limit becomes 512.
                limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
    }
#endif
    m_process->start(program, arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        return false;
    }
    // A sanitizer build of the server takes a while to seed a demo catalogue.
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        // Buffered lines are used before waiting, since waitForReadyRead() reports only new data.
        // A failed wait ends the loop only if the process is gone; a mere timeout goes round
        // again.
        if (!m_process->canReadLine() &&
            !m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            if (m_process->state() != QProcess::Running)
                break;
            continue;
        }
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine();
            m_output += line;
            if (line.startsWith("Listening on ")) {
                m_listenLine = QString::fromUtf8(line).trimmed();
                m_baseUrl = m_listenLine.mid(QStringLiteral("Listening on ").size());
                // The port is what follows the last colon: a URL ending in ":40123" gives 40123.
                // Text that is not a number gives 0, which counts as a failed start.
                m_port = quint16(m_baseUrl.section(u':', -1).toUInt());
                return m_port != 0;
            }
        }
    }
    m_error = QStringLiteral("ostrel-server did not start: ") + QString::fromUtf8(m_output);
    return false;
}

int LocalServer::stop() {
    if (!m_process)
        return m_exitCode;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
            m_process.reset();
            return m_exitCode = -1;
        }
    }
    m_output += m_process->readAllStandardOutput();
    // exitCode() is meaningful only after a normal exit, so a crash is stored as -1. The stored
    // value also answers later calls, when m_process is null.
    m_exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    m_process.reset();
    return m_exitCode;
}

qint64 LocalServer::residentKb() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

qint64 LocalServer::settledGrowthKb(qint64 beforeKb, qint64 limitKb) const {
    qint64 grownKb = 0;
    QList<qint64> samples;
    const QDeadlineTimer settle(60000);
    while (!settle.hasExpired() && grownKb < limitKb) {
        QTest::qWait(500);
        grownKb = residentKb() - beforeKb;
        samples.append(grownKb);
        // Four samples 500 ms apart span 1.5 s. Growth of 3000, 3200, 3300 and 3400 KB ends the
        // loop, because 3400 - 3000 = 400 is below 512; a shrinking process settles as well.
        if (samples.size() >= 4 && samples.last() - samples.at(samples.size() - 4) < 512)
            break;
    }
    return grownKb;
}

} // namespace ostrel::testkit

/*
 * Runs the server program as a child process for tests. A launch passes the port and data folder,
 * then reads the output until the server announces its address, which becomes the base URL.
 * Stopping ends the process but keeps port and data folder, and restart() relies on that.
 */
#include "support/local_server.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace ostrel::testing {

LocalServer::LocalServer()
    : LocalServer(Options{}) {}

LocalServer::LocalServer(Options options)
    : m_options(std::move(options)) {}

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
    // Port 0 lets the system pick a free one, so parallel tests do not collide; the real number is
    // read from the output.
    return launch(0);
}

bool LocalServer::restart() {
    const int port = m_port;
    stop();
    // Using the old port again keeps the base URL that clients already hold valid.
    return launch(port);
}

bool LocalServer::isRunning() const {
    return m_process && m_process->state() == QProcess::Running;
}

bool LocalServer::launch(int port) {
    if (binaryPath().isEmpty()) {
        m_error = QStringLiteral("ostrel-server was not built");
        return false;
    }
    QStringList arguments{QStringLiteral("--port"), QString::number(port), QStringLiteral("--data"),
                          m_data.path()};
    if (m_options.demo) {
        arguments << QStringLiteral("--demo");
        if (m_options.demoSongs > 0)
            arguments << QStringLiteral("--demo-songs") << QString::number(m_options.demoSongs);
    }
    arguments << m_options.extraArguments;

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProgram(binaryPath());
    m_process->setArguments(arguments);
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        return false;
    }
    // The first group is greedy and backs off to the last colon, so the port is the digits after
    // it.
    static const QRegularExpression listening(QStringLiteral("Listening on (http://\\S+):(\\d+)"));
    QByteArray output;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // Waits in slices of at most one second, so a server that has exited is noticed within
        // about a second and not after the full minute.
        if (!m_process->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            if (m_process->state() != QProcess::Running)
                break;
            continue;
        }
        // The output is collected because the announcement may arrive in pieces.
        output += m_process->readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_baseUrl = match.captured(1) + QLatin1Char(':') + match.captured(2);
            m_port = match.captured(2).toInt();
            return true;
        }
    }
    m_error = QStringLiteral("ostrel-server did not start: ") +
              QString::fromUtf8(output + m_process->readAllStandardError());
    return false;
}

void LocalServer::stop() {
    if (!m_process)
        return;
    if (m_process->state() == QProcess::Running) {
        m_process->terminate();
        // The server gets five seconds to end by itself before it is killed.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
}

} // namespace ostrel::testing

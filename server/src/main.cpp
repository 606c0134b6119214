/*
 * Runs the server as a console process: it parses the command line, starts the server and stays in
 * the event loop until the server reports that it has stopped. On Unix, SIGTERM and SIGINT reach
 * that loop as bytes through a socket pair, so the shutdown itself runs as ordinary code. Exit
 * code 2 means a bad command line and 1 a failed start.
 */
#include "config.h"
#include "server.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <functional>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here; the event loop picks the byte up.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void onTerminationSignals(QCoreApplication &app, std::function<void()> handler) {
    // The pair must exist before sigaction() installs the handler that writes to it. If it cannot
    // be made, the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [handler] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        handler();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal resume where the platform allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}
#else
void onTerminationSignals(QCoreApplication &, std::function<void()>) {}
#endif

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ostrel-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSTREL_SERVER_VERSION));

    ostrel::ServerConfig config;
    const ostrel::CommandLineOutcome outcome =
        ostrel::parseCommandLine(QCoreApplication::arguments(), config);
    if (outcome.kind == ostrel::CommandLineOutcome::ShowText) {
        std::fputs(qPrintable(outcome.text), stdout);
        return 0;
    }
    if (outcome.kind == ostrel::CommandLineOutcome::Error) {
        std::fprintf(stderr, "ostrel-server: %s\nTry --help.\n", qPrintable(outcome.text));
        return 2;
    }

    // Declared after app, so it is destroyed first, while the application object still exists.
    ostrel::Server server(config);
    // Clients in the middle of a request (an upload, say) get their answer before the end.
    onTerminationSignals(app, [&server] { server.shutDown(); });
    QObject::connect(&server, &ostrel::Server::stopped, &app, &QCoreApplication::quit);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "ostrel-server: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "Data folder: %s\n", qPrintable(config.dataDir));
    std::fprintf(stdout, "Listening on %s\n", qPrintable(server.url()));
    // Output to a pipe is usually block-buffered; without the flush, a process waiting for this
    // line might not see it until exit.
    std::fflush(stdout);
    const int code = app.exec();
    std::fprintf(stderr, "Stopped.\n");
    return code;
}

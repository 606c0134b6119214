/*
 * Turns the operating system's request to end the program into the requested() signal. A signal
 * handler or a console handler thread is no place to run program code, so each only passes a
 * notice on: a byte through a socket pair that the event loop watches, or a queued call on
 * Windows. Either way requested() is emitted only once the event loop runs.
 */
#include "core/desktop/termination_request.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace ostrel {

#ifdef Q_OS_WIN

namespace {

QPointer<TerminationRequest> g_instance;

// Runs on a thread of its own: the request is queued to the UI thread.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (TerminationRequest *instance = g_instance.data())
            QMetaObject::invokeMethod(instance, &TerminationRequest::requested,
                                      Qt::QueuedConnection);
        // For Ctrl+C and Ctrl+Break, TRUE keeps the default handler, which would end the process,
        // from running.
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

TerminationRequest::TerminationRequest(QObject *parent)
    : QObject(parent) {
    g_instance = this;
    m_active = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
}

TerminationRequest::~TerminationRequest() {
    if (m_active)
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

#else

namespace {

// The write end of the self-pipe: all a signal handler may safely touch.
int g_signalPipe[2] = {-1, -1};

// May interrupt code at any point, so it makes just one async-signal-safe call and restores errno
// for the interrupted code.
void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationRequest::TerminationRequest(QObject *parent)
    : QObject(parent) {
    if (g_signalPipe[0] != -1)
        return; // one per process
    // Non-blocking on both ends: the handler must not wait on a full buffer, and the read loop
    // below must stop once the data is drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Draining everything merges signals: three that arrive before the loop gets here cause
        // one requested().
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        Q_EMIT requested();
    });
    // Installed last, when the handler already has a descriptor to write to and a notifier to
    // wake.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_active = ::sigaction(SIGTERM, &action, nullptr) == 0;
}

TerminationRequest::~TerminationRequest() {
    // Without a notifier this object doesn't own the pipe, so it leaves the pipe and the signal's
    // handler alone.
    if (!m_notifier)
        return;
    // The default action returns before the descriptors close; otherwise a late signal would write
    // to a closed or reused one.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

#endif

} // namespace ostrel

/*
 * Installs a Qt message handler that keeps the matching lines and passes messages on to the
 * handler before it. The state is in file-level variables because a message handler is a plain
 * function with no object to reach.
 */
#include "testkit/log_capture.h"

#include <QtGlobal>

namespace ostrel::testkit {

namespace {

QStringList capturedLines;
QStringList wantedPrefixes;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
    const bool wanted = wantedPrefixes.isEmpty() ||
                        std::any_of(wantedPrefixes.cbegin(), wantedPrefixes.cend(),
                                    [&](const QString &p) { return text.startsWith(p); });
    if (wanted)
        capturedLines.append(text);
    if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

LogCapture::LogCapture(QStringList prefixes) {
    capturedLines.clear();
    // The prefixes are in place before the handler is installed, so the first message is already
    // filtered.
    wantedPrefixes = std::move(prefixes);
    previousHandler = qInstallMessageHandler(captureMessage);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    wantedPrefixes.clear();
}

QStringList LogCapture::lines() const {
    return capturedLines;
}

void LogCapture::clear() {
    capturedLines.clear();
}

} // namespace ostrel::testkit

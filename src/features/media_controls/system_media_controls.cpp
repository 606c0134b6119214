/*
 * Chooses the platform's controls at compile time, starts them over the container and returns them
 * as a plain QObject, so the caller depends on no platform type. A null result is the one sign of
 * failure, and the text in `error` then goes to the log.
 */
#include "features/media_controls/system_media_controls.h"

#include <QDebug>

#if defined(Q_OS_WIN)
#include "features/media_controls/windows_media_controls.h"
#elif defined(Q_OS_LINUX)
#include "features/media_controls/mpris_service.h"
#endif

namespace ostrel {

std::unique_ptr<QObject> startSystemMediaControls(StateContainer &container,
                                                  MediaControlsWindow window) {
    QString error;
#if defined(Q_OS_WIN)
    std::unique_ptr<QObject> controls =
        WindowsMediaControls::start(container, std::move(window), &error);
#elif defined(Q_OS_LINUX)
    std::unique_ptr<QObject> controls =
        MprisService::start(container, QDBusConnection::sessionBus(), std::move(window), &error);
#else
    // With no platform branch the pointer stays null, so the check below logs this text.
    Q_UNUSED(container)
    Q_UNUSED(window)
    std::unique_ptr<QObject> controls;
    error = QStringLiteral("not available on this platform");
#endif
    if (!controls)
        qInfo().noquote() << QStringLiteral("System media controls are off: %1").arg(error);
    return controls;
}

} // namespace ostrel

/*
 * Holds the steps of a launch around the main window: finding the profile folder, checking the
 * platform, preparing fonts and plugins, building the root container and attaching the media
 * controls, plus a benchmark hook that quits after a chosen frame. The functions share no state;
 * the caller carries results from one to the next. The store goes into makeRootContainer, and the
 * container it returns goes by reference into startMediaControls.
 */
#include "app/startup.h"

#include "core/desktop/desktop_window.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/media_controls/system_media_controls.h"
#include "features/remote/repositories/remote_local_repository.h"
#include "features/songs/repositories/songs_local_repository.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace ostrel {

QString profileFolder(const QStringList &arguments) {
    const qsizetype flag = arguments.indexOf(QStringLiteral("--profile"));
    // A trailing flag without a value falls through: for {"app", "--profile"} flag is 1 and 2 < 2
    // fails, so the environment is tried next. The argument must match whole, so "--profile=DIR"
    // is not recognised.
    if (flag >= 0 && flag + 1 < arguments.size())
        return QDir(arguments.at(flag + 1)).absolutePath();
    const QString fromEnvironment = qEnvironmentVariable("OSTREL_PROFILE");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    // Qt builds this path from the organisation and application names, so they must be set before
    // the call.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

void registerPlatformServices() {
    const std::pair<const char *, std::function<void()>> services[] = {
        {"path lookup",
         [] {
             if (QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).isEmpty())
                 throw std::runtime_error("no per-user configuration folder");
         }},
        {"preference store", [] {}},
        {"URI launcher", [] {}},
        {"file-open dialog", [] {}},
    };
    for (const auto &[name, registration] : services) {
        // Caught inside the loop, so one failing entry does not keep the later ones from running.
        try {
            registration();
        } catch (const std::exception &error) {
            qDebug().noquote() << QStringLiteral("Could not register the %1: %2")
                                      .arg(QString::fromUtf8(name),
                                           QString::fromUtf8(error.what()));
        }
    }
}

void loadBundledFonts() {
    if (QFontDatabase::addApplicationFont(
            QStringLiteral(":/Ostrel/fonts/MaterialIcons-Regular.ttf")) < 0)
        qWarning("The icon font could not be loaded");
}

// Keep the result: dropping it joins at once, and the caller would wait for the whole warm-up.
std::jthread startPluginWarmUp() {
    return std::jthread([] {
        // Each loads its plugins once per process, under Qt's own lock: the UI thread, if it
        // gets there first, waits for them instead of loading them a second time.
        QImageReader::supportedImageFormats();
#if QT_CONFIG(ssl)
        // Called for its side effect; the returned configuration is not needed.
        QSslConfiguration::defaultConfiguration();
#endif
    });
}

namespace {

// Without a readable /proc the figure stays "?". Otherwise mid(6) cuts off "VmRSS:" and
// simplified() trims the padding, so "VmRSS:   81234 kB" gives "81234 kB".
void printResidentAndQuit(const char *what) {
    QByteArray rss = "?";
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                rss = line.mid(6).simplified();
    }
    fprintf(stdout, "%s rss=%s\n", what, rss.constData());
    fflush(stdout);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// Depth-first search in which a hidden item rules out its whole subtree, so a match has only
// visible ancestors below the starting item. Opacity and scroll position are not considered.
bool showsVisible(QQuickItem *item, const QString &name) {
    if (!item->isVisible())
        return false;
    if (item->objectName() == name)
        return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [&name](QQuickItem *child) { return showsVisible(child, name); });
}

} // namespace

void reportFirstFrameIfAsked(QQuickWindow *window) {
    if (!window)
        return;
    const QByteArray mode = qgetenv("OSTREL_REPORT_FIRST_FRAME");
    if (mode.isEmpty())
        return;
    if (mode != "cover") {
        // The render thread may emit frameSwapped; with the window as context, the lambda runs on
        // the window's thread.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] { printResidentAndQuit("first-frame"); }, Qt::SingleShotConnection);
        return;
    }
    // A cover shows once its image has come in; looked for before each frame is synchronised,
    // so that the frame reported is the one that draws it.
    auto seen = std::make_shared<bool>(false);
    // Stays connected across frames, since the cover may take many to arrive; the shared flag
    // keeps a later frame from reporting again.
    QObject::connect(window, &QQuickWindow::afterAnimating, window, [window, seen] {
        if (*seen || !showsVisible(window->contentItem(), QStringLiteral("cover")))
            return;
        *seen = true;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] { printResidentAndQuit("first-cover"); }, Qt::SingleShotConnection);
    });
}

std::unique_ptr<StateContainer> makeRootContainer(std::shared_ptr<PreferenceStore> store,
                                                  std::vector<Override> more) {
    std::vector<Override> overrides{
        Override::withState<AuthLocalRepositoryProvider>(
            std::make_shared<AuthLocalRepository>(store)),
        Override::withState<SongsLocalRepositoryProvider>(
            std::make_shared<SongsLocalRepository>(store)),
        Override::withState<RemoteLocalRepositoryProvider>(
            std::make_shared<RemoteLocalRepository>(store)),
    };
    // `more` is the function's own copy, so its elements can be moved out.
    for (auto &extra : more)
        overrides.push_back(std::move(extra));
    return std::make_unique<StateContainer>(std::move(overrides));
}

// `desktop` is captured by reference and must outlive the returned object; the window is tracked
// by a QPointer, and its handle reads as 0 once it is gone.
std::unique_ptr<QObject> startMediaControls(StateContainer &container, DesktopWindow &desktop,
                                            QQuickWindow *window) {
    QPointer<QQuickWindow> guarded(window);
    const auto trayAction = [&desktop](const QString &key) {
        // The key is copied because the inner lambda outlives the call that received it.
        return [&desktop, key] {
            desktop.onTrayMenuItemClick(TrayMenuItem{key, QString(), QString()});
        };
    };
    return startSystemMediaControls(
        container,
        MediaControlsWindow{trayAction(QStringLiteral("show")), trayAction(QStringLiteral("quit")),
                            [guarded] { return guarded ? quintptr(guarded->winId()) : 0; }});
}

} // namespace ostrel

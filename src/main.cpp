#include "app/home_warm_up.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "core/background_audio/mpv_library.h"
#include "core/desktop/desktop_window.h"
#include "core/desktop/qt_tray_service.h"
#include "core/desktop/qt_window_service.h"
#include "core/desktop/scene_graph_choice.h"
#include "core/desktop/termination_request.h"
#include "core/preferences/file_preference_store.h"
#include "core/state/blocking_wait.h"
#include "features/player/viewmodel/play_queue_keeper.h"
#include "features/songs/view/cover_images.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

#ifdef OSTREL_STATIC_QML_MODULE
#include <QQmlExtensionPlugin>
// A static QML module registers its types only when its plugin is imported.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)
#endif

namespace {
// After the first frame; a start's first covers come within about half a second of it.
constexpr std::chrono::milliseconds kAudioPreloadDelay{2000};
} // namespace

int main(int argc, char *argv[]) {
    ostrel::registerPlatformServices();

    // The tray menu is a widget menu, so the application is a widgets one.
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationName(QStringLiteral("Ostrel Music"));
    // Names the installed desktop entry: docks and media controls find the icon and name there.
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrel"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    ostrel::loadBundledFonts();

    const QString profile = ostrel::profileFolder(QApplication::arguments());
    // A second start of the same profile shows the running window instead.
    ostrel::DesktopWindow *raiseTarget = nullptr;
    ostrel::SingleInstance instance(profile);
    if (!instance.claim([&raiseTarget] {
            if (raiseTarget)
                raiseTarget->onTrayMenuItemClick(
                    ostrel::TrayMenuItem{QStringLiteral("show"), QString(), QString()});
        }))
        return 0;
    // Only a start that goes on to show its window needs the plugins.
    const std::jthread pluginWarmUp = ostrel::startPluginWarmUp();

    ostrel::QtWindowService windowService;
    ostrel::QtTrayService trayService;
    const auto desktopWindow = ostrel::blockingWait(ostrel::DesktopWindow::init(
        windowService, trayService, QStringLiteral(":/Ostrel/assets/tray_icon.ico")));
    raiseTarget = desktopWindow.get();
    auto store = ostrel::blockingWait(
        ostrel::FilePreferenceStore::open(profile + QStringLiteral("/preferences.json")));

    auto container = ostrel::makeRootContainer(store);

    // Before the first window.
    ostrel::applySceneGraphChoice();
    auto engine = std::make_unique<QQmlApplicationEngine>();
    container->attachTo(engine.get());
    // Home's first page and its first covers are asked for while the session is checked.
    auto homeWarmUp = std::make_unique<ostrel::HomeWarmUp>(
        *container, [engine = engine.get()](const QList<QUrl> &covers) {
            auto *images = engine->singletonInstance<ostrel::CoverImages *>(
                qmlTypeId("Ostrel", 1, 0, "CoverImages"));
            if (images)
                for (const QUrl &cover : covers)
                    images->store()->prefetch(cover);
        });
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(QUrl(QStringLiteral("qrc:/Ostrel/MyApp.qml")));
    if (engine->rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    windowService.attach(window);
    ostrel::reportFirstFrameIfAsked(window);
    // The audio engine's library is loaded ahead of the first song, once the start has
    // settled: loading it holds the dynamic loader's lock, which the start's own plugins
    // (QML modules, image formats) wait for. A song chosen sooner loads it itself.
    if (window)
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [] {
                QTimer::singleShot(kAudioPreloadDelay, [] { ostrel::preloadMpvInBackground(); });
            },
            Qt::SingleShotConnection);
    auto mediaControls = ostrel::startMediaControls(*container, *desktopWindow, window);
    // The queue is kept for the next run from the start of this one.
    const auto queueKeeper = container->observe<ostrel::PlayQueueKeeper>();
    // SIGTERM ends the event loop like "Quit", so that what follows it runs.
    ostrel::TerminationRequest termination;
    QObject::connect(&termination, &ostrel::TerminationRequest::requested, &app,
                     &QCoreApplication::quit);

    const int code = QApplication::exec();
    // Every way out (the tray's "Quit", Ctrl+Q, closing the window without a tray,
    // SIGTERM) comes here: the queue is written before the store goes.
    ostrel::blockingWait(container->holder<ostrel::PlayQueueKeeper>()->saveNow());
    mediaControls.reset();
    homeWarmUp.reset();
    // The window goes before the holders it binds to: disposed first, they would leave its
    // bindings reading null while it is torn down.
    engine.reset();
    container->disposeAll();
    return code;
}

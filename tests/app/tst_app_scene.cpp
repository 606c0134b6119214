// The program's root screen in a real scene (offscreen), on a fresh profile, with the
// session set by the test.
#include "core/widgets/snackbar_presenter.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "support/test_container.h"

#include "app/app_router.h"
#include "support/test_suite.h"

#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// MyApp as the program shows it, signed in (or not) once the session has settled.
struct Scene {
    // Nothing listens there: the session is never restored from a server.
    TestApp app{QStringLiteral("http://127.0.0.1:9")};
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    AppRouter *router = nullptr;

    bool start(bool signedIn) {
        app.container->attachTo(&engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Ostrel/MyApp.qml")));
        if (engine.rootObjects().isEmpty())
            return false;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
        router = app.container->read<AppRouterProvider>().get();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        if (!QTest::qWaitFor([this] { return router->location() == QLatin1String("/signup"); },
                             20000))
            return false;
        if (signedIn) {
            app.container->holder<CurrentUserNotifier>()->setUser(
                UserModel(QStringLiteral("u1"), QStringLiteral("Ada"), QStringLiteral("a@b.c"),
                          QStringLiteral("t1")));
            return QTest::qWaitFor([this] { return item("homeTab") != nullptr; }, 20000);
        }
        return true;
    }

    // The visible item of that name, searched through the visual tree (pages are
    // created by views, so they are not QObject children of the window).
    QQuickItem *item(const char *name) const { return find(window->contentItem(), name); }
    static QQuickItem *find(QQuickItem *root, const char *name) {
        if (!root->isVisible())
            return nullptr;
        if (root->objectName() == QLatin1String(name))
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = find(child, name))
                return found;
        return nullptr;
    }

    static QRectF sceneRect(QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }

    void click(QQuickItem *target) {
        QTest::mouseClick(window, Qt::LeftButton, {}, sceneRect(target).center().toPoint());
    }
};

} // namespace

class TestAppScene : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // A message while the shell shows sits above its bars, and a click on it reaches
    // neither a tab nor anything else below it.
    void snackbarStaysAboveTheShellsBars() {
        Scene scene;
        QVERIFY(scene.start(true));
        QCOMPARE(scene.router->currentBranch(), 0);

        // Catches every press that gets past what lies above it.
        QQmlComponent probeComponent(&scene.engine);
        probeComponent.setData("import QtQuick\nMouseArea { anchors.fill: parent; "
                               "property int presses: 0; onPressed: presses++ }",
                               QUrl());
        std::unique_ptr<QObject> probeObject(probeComponent.create());
        auto *probe = qobject_cast<QQuickItem *>(probeObject.get());
        QVERIFY2(probe, qPrintable(probeComponent.errorString()));
        QQuickItem *area = scene.item("snackbarArea");
        probe->setParentItem(area->parentItem());
        probe->stackBefore(area);

        showSnackbar(*scene.app.container, QStringLiteral("Something happened"));
        QQuickItem *bar = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((bar = scene.item("snackbar")) && bar->y() == 8, 20000);
        const QRectF barRect = Scene::sceneRect(bar);
        QVERIFY(barRect.height() > 0);
        QVERIFY2(barRect.bottom() <= Scene::sceneRect(scene.item("tabBar")).top(),
                 qPrintable(QStringLiteral("bar ends at %1").arg(barRect.bottom())));
        QVERIFY(barRect.bottom() <= Scene::sceneRect(scene.item("musicSlab")).top());

        // Over the right half, where the library tab used to be underneath.
        const QPoint onBar(int(barRect.left() + barRect.width() * 0.75), int(barRect.center().y()));
        QTest::mouseClick(scene.window, Qt::LeftButton, {}, onBar);
        QCOMPARE(probe->property("presses").toInt(), 0);
        QCOMPARE(scene.router->currentBranch(), 0);
        // The probe does catch a press just beside the message.
        QTest::mouseClick(scene.window, Qt::LeftButton, {},
                          QPoint(int(barRect.center().x()), int(barRect.top()) - 4));
        QCOMPARE(probe->property("presses").toInt(), 1);
    }

    // One playback error is one message: it appears once and stays its time, on the
    // shell and with the player open over it.
    void playbackErrorShowsOnce_data() {
        QTest::addColumn<bool>("playerOpen");
        QTest::newRow("the shell") << false;
        QTest::newRow("the player over the shell") << true;
    }

    void playbackErrorShowsOnce() {
        QFETCH(bool, playerOpen);
        Scene scene;
        QVERIFY(scene.start(true));
        if (playerOpen) {
            const SongModel song = SongModel::fromMap(
                QJsonObject{{"id", "s1"}, {"song_url", "/media/s1.mp3"}, {"song_name", "One"}},
                QStringLiteral("http://127.0.0.1:9"));
            scene.router->push(QStringLiteral("/player"), QVariant::fromValue(song));
            QTRY_VERIFY_WITH_TIMEOUT(scene.item("playerView"), 20000);
        }
        const std::shared_ptr<SnackbarPresenter> presenter =
            scene.app.container->read<SnackbarProvider>();
        QList<bool> shown;
        QObject::connect(presenter.get(), &SnackbarPresenter::changed, presenter.get(), [&] {
            if (shown.isEmpty() || shown.last() != presenter->isShown())
                shown << presenter->isShown();
        });
        scene.app.container->holder<PlaybackErrorNotifier>()->report(
            QStringLiteral("Playback stopped."));
        QTRY_VERIFY_WITH_TIMEOUT(presenter->isShown(), 20000);
        // Long enough for a second show to have hidden the first, well inside its time.
        QTest::qWait(500);
        QCOMPARE(shown, QList<bool>{true});
        QCOMPARE(presenter->message(), QStringLiteral("Playback stopped."));
    }

    // A page laid over the shell has no bars: its messages sit at the window's bottom edge,
    // and the shell's own come back above the bars once that page has gone.
    void snackbarSitsAtTheBottomOfAPageOverTheShell() {
        Scene scene;
        QVERIFY(scene.start(true));
        auto *snackbar = scene.app.container->read<SnackbarProvider>().get();
        const qreal windowBottom = scene.window->height();
        const qreal shellInset = snackbar->bottomInset();
        QVERIFY(shellInset >= Scene::sceneRect(scene.item("tabBar")).height());

        scene.router->push(QStringLiteral("/upload"));
        QTRY_VERIFY_WITH_TIMEOUT(scene.item("routePage") && scene.router->location() == "/upload",
                                 20000);
        showSnackbar(*scene.app.container, QStringLiteral("Select a thumbnail and a song first!"));
        QQuickItem *bar = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((bar = scene.item("snackbar")) && bar->y() == 8, 20000);
        const QRectF barRect = Scene::sceneRect(bar);
        QVERIFY2(windowBottom - barRect.bottom() <= 16,
                 qPrintable(QStringLiteral("bar ends %1 above the bottom")
                                .arg(windowBottom - barRect.bottom())));
        if (!qEnvironmentVariableIsEmpty("OSTREL_SCREENSHOT_DIR"))
            QVERIFY(scene.window->grabWindow().save(qEnvironmentVariable("OSTREL_SCREENSHOT_DIR") +
                                                    "/upload-message.png"));

        scene.router->pop();
        QTRY_COMPARE_WITH_TIMEOUT(snackbar->bottomInset(), shellInset, 20000);
    }

    // The not-found page's way back leads where the redirects send a signed-in user,
    // never to another not-found page.
    void notFoundHomeLeadsHome() {
        Scene scene;
        QVERIFY(scene.start(true));
        scene.router->push(QStringLiteral("/nowhere"));
        QTRY_VERIFY_WITH_TIMEOUT(scene.item("homeButton"), 20000);
        scene.click(scene.item("homeButton"));
        QTRY_COMPARE_WITH_TIMEOUT(scene.router->location(), QStringLiteral("/home"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!scene.item("homeButton"), 20000);
    }
};

OSTREL_TEST_MAIN(TestAppScene)
#include "tst_app_scene.moc"

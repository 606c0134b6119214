/*
 * Checks the song views at two levels: the list model and the icon colour rule by themselves, and
 * QML scenes shown in a window over a fake repository. A scene test builds a Scene, which signs a
 * user in and ties the container to the QML engine, then loads inline QML into it. The fake's
 * pages and refusals must be set before the load or call that asks for them. Holding a reply and
 * releasing it later lets a test look at the state in between, and the QTRY macros run the event
 * loop until the outcome shows.
 */
#include "app/app_facade.h"
#include "app/startup.h"
#include "core/state/blocking_wait.h"
#include "fake_songs_repository.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/view/song_list_model.h"
#include "features/songs/view/songs_screen_model.h"
#include "features/songs/view/widgets/favorite_button_state.h"
#include "features/songs/viewmodel/favorites_viewmodel.h"
#include "features/songs/viewmodel/search_query_viewmodel.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

using Fake = FakeSongsRepository;

// Gives every id in one call the same favourite flag, so a mixed list is joined from several calls
// with +.
QList<SongModel> songs(const QStringList &ids, bool favorite = false) {
    QList<SongModel> list;
    for (const QString &id : ids)
        list << Fake::song(id, favorite);
    return list;
}

// A QML scene on a container whose catalogue is the fake, with a user signed in.
struct Scene {
    // Shared with the provider override below, so a test can go on steering the repository that
    // the app is using. It must stay declared above app, whose initialiser reads it.
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    TestApp app{QString(), {Override::withState<SongsRepositoryProvider>(fake)}};
    // Declared last and so destroyed first: the QML objects go while the container they are
    // attached to still exists.
    QQuickView view;

    // Everything here has to be done before load(): QML created earlier would start with no user
    // and with an engine that has no container.
    Scene() {
        app.container->read<CurrentUserNotifier>();
        blockingWait(app.container->read<AuthLocalRepositoryProvider>()->setToken("tok"));
        app.container->holder<CurrentUserNotifier>()->setUser(UserModel("u1", "Ada", "a@x", "tok"));
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        app.container->attachTo(view.engine());
        view.resize(320, 200);
    }
    // Searches depth first through the visual children, the given root included, and returns null
    // when no item has the name. The root itself must not be null.
    static QQuickItem *find(QQuickItem *root, const char *name) {
        if (root->objectName() == QLatin1String(name))
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = find(child, name))
                return found;
        return nullptr;
    }
    // Compiles QML from memory and shows it as the view's content. A compile or creation error is
    // logged and gives null.
    QQuickItem *load(const QByteArray &qml, const QVariantMap &properties = {}) {
        QQmlComponent component(view.engine());
        // The address only gives the text a base for relative names; the content comes from the
        // byte array, so nothing is read from there.
        component.setData(qml, QUrl(QStringLiteral("qrc:/scene.qml")));
        if (!component.isReady()) {
            qWarning() << component.errors();
            return nullptr;
        }
        // The properties go in during creation because a required QML property must have its value
        // by then; setting it afterwards would be too late.
        auto *root = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties(properties, view.rootContext()));
        if (!root)
            qWarning() << component.errors();
        view.setContent(QUrl(), &component, root);
        view.show();
        // Clicks and window grabs need an exposed window, so the wait is done here once for each
        // scene.
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("the view was not exposed");
        return root;
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot with a matching _data slot runs once for each
// row of that table.
class TestSongViews : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { loadBundledFonts(); }

    // The expected text is the exact sequence of signals, joined by commas. Each row number counts
    // in the list as it stands at that moment, after the earlier steps.
    void modelChangesOnlyTheRowsThatChanged_data() {
        QTest::addColumn<QList<SongModel>>("before");
        QTest::addColumn<QList<SongModel>>("after");
        QTest::addColumn<QString>("expected");
        const QStringList page1 = Fake::ids("s", 20);
        const QStringList page2 = Fake::ids("t", 20);
        QTest::newRow("first page into an empty list")
            << songs({}) << songs(page1) << "insert 0-19";
        QTest::newRow("a page appended") << songs(page1) << songs(page1 + page2) << "insert 20-39";
        // Row 3 is cut out by mid(0, 3) and mid(4) and replaced by a favourite with the same id,
        // so the model must report a change and not a remove and insert.
        QTest::newRow("same rows, one newer record")
            << songs(page1) << songs(page1.mid(0, 3)) + songs({"s3"}, true) + songs(page1.mid(4))
            << "change 3-3";
        QTest::newRow("same rows and records") << songs(page1) << songs(page1) << "none";
        QTest::newRow("a refresh to a shorter list")
            << songs(page1 + page2) << songs(page1) << "remove 20-39";
        // mid(0, 41) keeps rows 0 to 40 and mid(42) keeps rows 42 to 59, so 59 of the 60 rows are
        // left and only row 41 goes.
        QTest::newRow("one unmarked far down")
            << songs(Fake::ids("s", 60))
            << songs(Fake::ids("s", 60).mid(0, 41) + Fake::ids("s", 60).mid(42)) << "remove 41-41";
        QTest::newRow("a refused unmark comes back in place")
            << songs(Fake::ids("s", 60).mid(0, 41) + Fake::ids("s", 60).mid(42))
            << songs(Fake::ids("s", 60)) << "insert 41-41";
        // The insert at 0 makes 41 rows and moves the first page to rows 1 to 20, so the second
        // page is at 21 to 40 when it is removed.
        QTest::newRow("a refresh with a new song on top")
            << songs(page1 + page2) << songs(QStringList{"new"} + page1)
            << "insert 0-0,remove 21-40";
        // Step by step: a b c d e loses b, giving a c d e; x goes in at 1, giving a x c d e; d at
        // 3 is removed, giving a x c e; then e, now at 3, changes.
        QTest::newRow("several gone, one changed, one new")
            << songs({"a", "b", "c", "d", "e"}) << songs({"a", "x", "c"}) + songs({"e"}, true)
            << "remove 1-1,insert 1-1,remove 3-3,change 3-3";
        // A moved row is reported as an insert and a remove: a b becomes b a b, then b a, then b a
        // c.
        QTest::newRow("another order")
            << songs({"a", "b"}) << songs({"b", "a", "c"}) << "insert 0-0,remove 2-2,insert 2-2";
        QTest::newRow("everything cleared") << songs(page1) << songs({}) << "remove 0-19";
    }
    void modelChangesOnlyTheRowsThatChanged() {
        QFETCH(QList<SongModel>, before);
        QFETCH(QList<SongModel>, after);
        QFETCH(QString, expected);
        SongListModel model;
        // Checks the model's own consistency at each signal and fails the test on a breach. It is
        // attached before the first setSongs so that the initial fill is covered too.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Filled before the signals are connected, so only the step from before to after is
        // recorded.
        model.setSongs(before);
        QStringList seen;
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) {
                    seen << QStringLiteral("insert %1-%2").arg(first).arg(last);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &first, const QModelIndex &last) {
                    seen << QStringLiteral("change %1-%2").arg(first.row()).arg(last.row());
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) {
                    seen << QStringLiteral("remove %1-%2").arg(first).arg(last);
                });
        // No row of the table expects a reset, so recording one makes the comparison fail. A reset
        // would make a view drop its delegates and lose its place.
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { seen << "reset"; });
        model.setSongs(after);
        QCOMPARE(seen.join(','), expected == "none" ? QString() : expected);
        QCOMPARE(model.rowCount(), after.size());
        // Right signals do not prove right contents, so the final rows are also read back through
        // the roles.
        for (int row = 0; row < after.size(); ++row) {
            const QModelIndex index = model.index(row);
            QCOMPARE(index.data(SongListModel::SongIdRole).toString(), after[row].id());
            QCOMPARE(index.data(SongListModel::IsFavoriteRole).toBool(), after[row].isFavorite());
        }
    }

    // While its song loads, a highlighted row's play button shows the ring on the row's own
    // colour: no symbol under it and no disc of another colour around it.
    void waitingRingSitsOnTheRowsColour_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("highlighted row") << true;
        QTest::newRow("plain row") << false;
    }
    void waitingRingSitsOnTheRowsColour() {
        QFETCH(bool, selected);
        Scene scene;
        scene.view.resize(420, 100);
        scene.view.setColor(QColor(0x12, 0x12, 0x12)); // the program's dark window
        QQuickItem *row =
            scene.load(R"(
            import QtQuick
            import QtQuick.Controls.Material
            import Ostrel
            SongRow {
                Material.theme: Material.Dark
                Material.accent: AppTheme.accent
                width: 420
                library: true
                status: SongsView.Waiting
            }
        )",
                       {{"song", QVariant::fromValue(Fake::song("a"))}, {"selected", selected}});
        QVERIFY(row);
        QQuickItem *button = Scene::find(row, "rowPlayButton");
        QVERIFY(button);
        QVERIFY(QTest::qWaitForWindowExposed(&scene.view));
        const QImage image = scene.view.grabWindow();
        // Mapped to the scene because the button's own coordinates start at its top left corner,
        // not at the window's.
        const QPointF centre =
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        // Between the ring (24 px across) and the rim of the old 34 px disc, and at the
        // centre, where the symbol was.
        const QColor rowColour = image.pixelColor(int(centre.x()), 2);
        // The ring's radius is 12 and the old disc's was 17, so a point 15 px from the centre
        // misses the ring but would hit the disc. The reference colour comes from 2 px below the
        // window's top edge, straight above the button.
        for (const QPointF offset :
             {QPointF(15, 0), QPointF(-15, 0), QPointF(0, 15), QPointF(0, 0)})
            QCOMPARE(image.pixelColor((centre + offset).toPoint()), rowColour);
        // Runs only when the variable names a folder, and only for the highlighted row, so the
        // single file name is written once. The colour checks are already done by then.
        if (selected && !qEnvironmentVariableIsEmpty("OSTREL_SCREENSHOT_DIR")) {
            QTest::qWait(400); // the ring's arc grows from nothing
            QVERIFY(scene.view.grabWindow().save(qEnvironmentVariable("OSTREL_SCREENSHOT_DIR") +
                                                 "/waiting-ring.png"));
        }
    }

    // The screens' own list: a page that arrives adds rows below, and nothing above moves
    // or is made again.
    void listViewKeepsItsPlaceWhenAPageArrives() {
        Scene scene;
        // The second argument is the cursor of the next page. The page stored under c1 has none,
        // which is why hasMore() turns false after it. Both are set before the load, since the
        // screen model fetches its first page without being told to.
        scene.fake->setPage("", Fake::page(Fake::ids("s", 20), "c1"));
        scene.fake->setPage("c1", Fake::page(Fake::ids("t", 20)));
        QQuickItem *list = scene.load(R"(
            import QtQuick
            import Ostrel
            ListView {
                property alias screenModel: screenModel
                width: 320; height: 200
                SongsScreenModel { id: screenModel; favorites: true }
                model: screenModel.visibleSongs
                delegate: Text {
                    required property string songId
                    required property string songName
                    height: 40
                    text: songId
                }
            }
        )");
        QVERIFY(list);
        auto *model = list->property("screenModel").value<SongsScreenModel *>();
        QTRY_COMPARE(list->property("count").toInt(), 20);
        QVERIFY(model->hasMore());

        // Twenty rows of 40 px make 800 px in a 200 px view, so 400 is a valid position in the
        // middle. Rows 10 to 14 are then in view.
        list->setProperty("contentY", 400.0);
        QTRY_VERIFY(list->property("contentY").toDouble() == 400.0);
        QQuickItem *row12 = nullptr;
        // itemAtIndex gives null for a row that has no delegate, so the row has to be one in view;
        // row 12 starts at 480.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row12),
                                  Q_ARG(int, 12));
        QVERIFY(row12);

        // Held before the request so that the page arrives only once loadMore() has returned.
        scene.fake->hold("c1");
        model->loadMore();
        scene.fake->release("c1");
        QTRY_COMPARE(list->property("count").toInt(), 40);
        QVERIFY(!model->hasMore());
        QCOMPARE(list->property("contentY").toDouble(), 400.0);
        QQuickItem *row12After = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row12After),
                                  Q_ARG(int, 12));
        QCOMPARE(row12After, row12); // the same delegate: nothing was rebuilt

        // Another search text is another list.
        scene.fake->setPage("", Fake::page({"x"}));
        // The scope must match the screen model's favorites: true, or the list would not react.
        // The new search starts again at the empty cursor, whose page was replaced just above.
        scene.app.container->holder<SearchQuery>(SongScope::favorites)->set(QStringLiteral("x"));
        QTRY_COMPARE(list->property("count").toInt(), 1);
        // Shows that the text reached the repository and that the shorter list is not merely the
        // old rows filtered.
        QCOMPARE(scene.fake->listCalls.last().query, QStringLiteral("x"));
    }

    // A failed next page is kept in loadMoreError and leaves the loaded rows on screen, while a
    // failed refresh goes to errorText.
    void loadMoreErrorStaysApartFromTheList() {
        Scene scene;
        scene.fake->setPage("", Fake::page({"a"}, "c1"));
        scene.fake->setPage("c1", AppFailure("Server down"));
        QQuickItem *root = scene.load(R"(
            import QtQuick
            import Ostrel
            Item { property alias screenModel: screenModel; SongsScreenModel { id: screenModel; favorites: true } }
        )");
        auto *model = root->property("screenModel").value<SongsScreenModel *>();
        QTRY_COMPARE(model->visibleSongs()->rowCount(), 1);
        model->loadMore();
        QTRY_COMPARE(model->loadMoreError(), QStringLiteral("Server down"));
        QVERIFY(model->errorText().isEmpty());
        QCOMPARE(model->area(), ListArea::Rows);
        QCOMPARE(model->visibleSongs()->rowCount(), 1);
        QVERIFY(scene.fake->listCalls.last().scope == SongScope::favorites);

        // Replaces the first page's reply, which refresh() asks for again; the initial load has
        // already used the good one.
        scene.fake->setPage("", AppFailure("Not authenticated."));
        model->refresh();
        QTRY_COMPARE(model->errorText(), QStringLiteral("Not authenticated."));
        QTRY_VERIFY(!model->refreshing());
    }

    void iconColor_data() {
        QTest::addColumn<bool>("favorite");
        // A variant, so that a row can pass a colour, a text or nothing at all, as QML may.
        QTest::addColumn<QVariant>("color");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("favourite uses the active colour")
            << true << QVariant(QColor("red")) << QColor("gold");
        QTest::newRow("given colour when not a favourite")
            << false << QVariant(QColor("red")) << QColor("red");
        QTest::newRow("colour given as text") << false << QVariant("#00ff00") << QColor("#00ff00");
        QTest::newRow("absent colour falls back") << false << QVariant() << QColor("white");
    }
    // Being a favourite wins over a given colour: with red passed in, the result is still gold.
    // White is used only when the song is no favourite and no colour was given.
    void iconColor() {
        QFETCH(bool, favorite);
        QFETCH(QVariant, color);
        QFETCH(QColor, expected);
        QCOMPARE(FavoriteButtonState::iconColor(favorite, color, QColor("gold"), QColor("white")),
                 expected);
    }

    void favoriteButtonShowsAndFlips_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("favoriteAfter");
        QTest::addColumn<QString>("snackbar");
        QTest::newRow("accepted") << QString() << true << QString();
        QTest::newRow("refused") << "Song not found." << false
                                 << "Could not change the favorite: Song not found.";
    }
    // The heart must flip at once, before the repository answers, and flip back with a message if
    // the answer is a refusal.
    void favoriteButtonShowsAndFlips() {
        QFETCH(QString, refusal);
        QFETCH(bool, favoriteAfter);
        QFETCH(QString, snackbar);
        Scene scene;
        QQuickItem *root = scene.load(R"(
            import QtQuick
            import Ostrel
            Item {
                required property songModel song
                property alias heart: heart
                width: 100; height: 100
                FavoriteButton { id: heart; song: parent.song; size: 30; activeColor: "gold" }
            }
        )",
                                      {{"song", QVariant::fromValue(Fake::song("a"))}});
        QVERIFY(root);
        QQuickItem *heart = root->property("heart").value<QQuickItem *>();
        auto *icon = heart->findChild<QQuickItem *>("favoriteIcon");
        QVERIFY(heart->findChild<QQuickItem *>("favoriteButton"));
        QCOMPARE(icon->property("text").toString(), QStringLiteral("favorite_border"));
        QCOMPARE(icon->property("color").value<QColor>(), QColor("#FFFFFF"));
        QCOMPARE(icon->property("font").value<QFont>().pixelSize(), 30);
        auto *state = heart->findChild<FavoriteButtonState *>();
        QCOMPARE(state->tooltip(), QStringLiteral("Add to favorites"));

        // The spy starts before song b is toggled, so a signal caused by the other song would be
        // counted.
        QSignalSpy changes(state, &FavoriteButtonState::favoriteChanged);
        // Another song's change does not touch this button.
        QVERIFY(!blockingWait(scene.app.container->holder<Favorites>()->toggle(Fake::song("b"))));
        QCOMPARE(changes.count(), 0);

        // Set only after song b has been accepted, so that the refusal meets song a alone.
        if (!refusal.isEmpty())
            scene.fake->setFavoriteFailure(refusal);
        // Without the hold, a refusal could undo the change before the checks below see the filled
        // heart. The key is the operation and the song's id.
        scene.fake->hold("favorite:a");
        QTest::mouseClick(
            &scene.view, Qt::LeftButton, {},
            heart->mapToScene(QPointF(heart->width() / 2, heart->height() / 2)).toPoint());
        QTRY_VERIFY(state->favorite());
        QCOMPARE(icon->property("text").toString(), QStringLiteral("favorite"));
        QCOMPARE(icon->property("color").value<QColor>(), QColor("gold"));
        QCOMPARE(state->tooltip(), QStringLiteral("Remove from favorites"));
        scene.fake->release("favorite:a");
        // Two calls: the one for song b above and the one from the click.
        QTRY_COMPARE(scene.fake->favoriteCalls.size(), 2);
        // An accepted change stays true; a refused one has to fall back to false, which may take a
        // few turns of the event loop.
        QTRY_COMPARE(state->favorite(), favoriteAfter);
        SnackbarPresenter *presenter = AppFacade::of(*scene.app.container)->snackbar();
        QTRY_COMPARE(presenter->message(), snackbar);
    }

    // Destroys the button while its request is still open. The refusal must still undo the
    // favourite, but no message may appear for a button that is gone.
    void aButtonThatIsGoneShowsNoSnackbar() {
        Scene scene;
        scene.fake->setFavoriteFailure(QStringLiteral("Song not found."));
        QQuickItem *root = scene.load(R"(
            import QtQuick
            import Ostrel
            Item {
                id: root
                required property songModel song
                property alias loader: loader
                Loader {
                    id: loader
                    sourceComponent: Component { FavoriteButton { song: root.song } }
                }
            }
        )",
                                      {{"song", QVariant::fromValue(Fake::song("a"))}});
        QVERIFY(root);
        QObject *loader = root->property("loader").value<QObject *>();
        // A QPointer turns null when its object is deleted, which lets the test see that the
        // button's state is really gone.
        QPointer<FavoriteButtonState> state =
            loader->property("item").value<QQuickItem *>()->findChild<FavoriteButtonState *>();
        scene.fake->hold("favorite:a");
        state->toggle();
        // An inactive Loader drops its item, but the deletion may wait for the event loop, hence
        // the QTRY below. The reply is released only after that, since the order is what this test
        // is about.
        loader->setProperty("active", false);
        QTRY_VERIFY(!state);
        scene.fake->release("favorite:a");
        QCOMPARE(scene.fake->favoriteCalls.size(), 1);
        // The refusal has come back once the change is undone.
        QTRY_VERIFY(!scene.app.container->holder<Favorites>()->isFavorite(Fake::song("a")));
        // The undone song keeps its entry, now with a value of false, so being contained here does
        // not mean being a favourite.
        QVERIFY(scene.app.container->read<Favorites>().contains("a"));
        QCOMPARE(AppFacade::of(*scene.app.container)->snackbar()->message(), QString());
    }
};

OSTREL_TEST_MAIN(TestSongViews)
#include "tst_song_views.moc"

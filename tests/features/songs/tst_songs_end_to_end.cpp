// The songs screens end to end: the app's own window on a real local server with the
// demo catalogue. With OSTREL_SCREENSHOT_DIR set, it saves what the window shows.
#include "app/app_facade.h"
#include "app/app_router.h"
#include "app/startup.h"
#include "core/state/blocking_wait.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/repositories/songs_repository.h"
#include "features/songs/view/song_list_model.h"
#include "features/songs/view/songs_screen_model.h"
#include "support/app_window.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

constexpr int kDemoSongs = 48;

struct RunningApp {
    TestApp app;
    AppWindow view;
    QQuickWindow *const window = view.window;

    RunningApp(const QString &baseUrl, const QString &profile)
        : app(baseUrl, {}, profile)
        , view(*app.container) {}

    QString location() { return app.container->read<AppRouterProvider>()->location(); }

    QList<QQuickItem *> findAll(const QString &name, QQuickItem *root = nullptr) {
        return view.findAll(name, root);
    }
    QQuickItem *find(const QString &name, QQuickItem *root = nullptr) {
        return view.find(name, root);
    }
    // The screen of the selected tab.
    QQuickItem *screen() {
        const int branch = app.container->read<AppRouterProvider>()->currentBranch();
        return find(branch == 0 ? QStringLiteral("homeScreen") : QStringLiteral("libraryScreen"));
    }
    SongsScreenModel *model() {
        QQuickItem *shown = screen();
        return shown ? shown->property("screenModel").value<SongsScreenModel *>() : nullptr;
    }

    // A property of the named item, or "<none>" while there is no such item.
    QString read(const QString &name, const char *property = "text", QQuickItem *root = nullptr) {
        QQuickItem *item = find(name, root);
        return item ? item->property(property).toString() : QStringLiteral("<none>");
    }

    bool click(QQuickItem *item) { return view.clickAt(item); }
    bool click(const QString &name) { return click(find(name)); }
    bool type(const QString &field, const QString &text) {
        QQuickItem *item = find(field);
        return item && item->setProperty("text", text);
    }
    void search(const QString &text) {
        QQuickItem *field = find(QStringLiteral("searchField"), screen());
        QVERIFY(field);
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        QTest::keyClick(window, Qt::Key_Delete);
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
    }

    void screenshot(const QString &fileName) { view.screenshot(fileName, 1500); }

    bool signUp(const QString &email) {
        if (!QTest::qWaitFor([this] { return find(QStringLiteral("nameField")) != nullptr; },
                             20000))
            return false;
        type(QStringLiteral("nameField"), QStringLiteral("Ada Lovelace"));
        type(QStringLiteral("emailField"), email);
        type(QStringLiteral("passwordField"), QStringLiteral("correct horse"));
        click(QStringLiteral("submitButton"));
        return QTest::qWaitFor([this] { return location() == QStringLiteral("/home"); }, 20000);
    }
    QString snackbar() { return AppFacade::of(*app.container)->snackbar()->message(); }
    SongsScreenModel *modelOf(const char *screenName) {
        QQuickItem *shown = find(QString::fromLatin1(screenName));
        return shown ? shown->property("screenModel").value<SongsScreenModel *>() : nullptr;
    }
};

QStringList idsOf(const QList<SongModel> &songs) {
    QStringList ids;
    for (const SongModel &song : songs)
        ids << song.id();
    return ids;
}

// Every song the server lists for a search, page after page.
QStringList serverIds(const QString &baseUrl, const QString &token, const QString &query) {
    SongsRepository songs(baseUrl);
    QStringList ids;
    std::optional<QString> cursor;
    do {
        const auto page = blockingWait(songs.getSongs(cursor, query, SongScope::all, token));
        if (page.isFailure())
            return {QStringLiteral("failed: ") + page.failure().message()};
        ids << idsOf(page.value().items);
        cursor = page.value().nextCursor;
    } while (cursor);
    return ids;
}

// Moves a list to its end (its footer included); always true, for use inside QTRY.
bool scrollToEnd(QQuickItem *list, const char *property) {
    const bool horizontal = QByteArray(property) == "contentX";
    const double extent = list->property(horizontal ? "contentWidth" : "contentHeight").toDouble();
    const double origin = list->property(horizontal ? "originX" : "originY").toDouble();
    const double size = horizontal ? list->width() : list->height();
    list->setProperty(property, qMax(origin, origin + extent - size));
    return true;
}

} // namespace

class TestSongsEndToEnd : public QObject {
    Q_OBJECT

    // The world of the tests after the first: short demo songs, one account, the window
    // wide, on the home tab; made afresh for each test (a second or two).
    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<RunningApp> m_run;

    RunningApp &run() { return *m_run; }
    bool world() {
        if (m_run)
            return true;
        m_server = std::make_unique<LocalServer>(LocalServer::Options{
            .demo = true, .demoSongs = kDemoSongs, .extraArguments = {"--demo-max-seconds", "2"}});
        if (!m_server->start())
            return false;
        m_profile = std::make_unique<QTemporaryDir>();
        m_run = std::make_unique<RunningApp>(m_server->baseUrl(), m_profile->path());
        m_run->window->resize(1280, 800);
        return m_run->signUp(QStringLiteral("grace@example.com"));
    }
    // The home page shown.
    void resetWorld() {
        QTRY_VERIFY_WITH_TIMEOUT(
            run().model() && run().find(QStringLiteral("homePage"), run().screen()), 20000);
    }
    // Rows of a search that spans pages, with the first page shown.
    void searchManyRows() {
        run().search(QStringLiteral("a"));
        QTRY_VERIFY_WITH_TIMEOUT(run().find(QStringLiteral("songRows"), run().screen()) &&
                                     run().model()->visibleSongs()->rowCount() ==
                                         SongsRepository::kPageSize,
                                 20000);
        QVERIFY(run().model()->hasMore());
    }
    // Takes the song's audio off the server, so that playing it fails.
    bool breakSong(const SongModel &song) {
        const QString file = QUrl(song.songUrl()).fileName();
        return QFile::remove(m_server->dataFolder() + QStringLiteral("/media/") + file);
    }

private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        loadBundledFonts();
    }
    // Each test starts in a world of its own: one test's server stop or failed song
    // does not reach the next.
    void init() { cleanup(); }
    void cleanup() {
        m_run.reset();
        m_server.reset();
    }

    void browseSearchFavouriteAndOpen() {
        LocalServer server(
            {.demo = true, .demoSongs = kDemoSongs, .extraArguments = {"--demo-max-seconds", "8"}});
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QTemporaryDir profile;
        RunningApp run(server.baseUrl(), profile.path());
        QVERIFY(run.window);
        run.window->resize(1280, 800);

        // Sign up: the home tab shows the demo catalogue.
        QTRY_VERIFY_WITH_TIMEOUT(run.find(QStringLiteral("nameField")), 20000);
        QVERIFY(run.type(QStringLiteral("nameField"), QStringLiteral("Ada Lovelace")));
        QVERIFY(run.type(QStringLiteral("emailField"), QStringLiteral("ada@example.com")));
        QVERIFY(run.type(QStringLiteral("passwordField"), QStringLiteral("correct horse")));
        QVERIFY(run.click(QStringLiteral("submitButton")));
        QTRY_COMPARE_WITH_TIMEOUT(run.location(), QStringLiteral("/home"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(run.find(QStringLiteral("latestSongsCarousel")), 20000);
        QTRY_VERIFY(run.find(QStringLiteral("selectSongText")));
        const QString token =
            run.app.container->read<CurrentUserNotifier>().value()->value().token();
        run.screenshot(QStringLiteral("home-wide.png"));

        // The carousel, scrolled to its end, holds the whole catalogue in server order.
        QQuickItem *carousel = run.find(QStringLiteral("latestSongsCarousel"));
        SongsScreenModel *home = run.model();
        QVERIFY(home);
        QTRY_VERIFY_WITH_TIMEOUT(scrollToEnd(carousel, "contentX") &&
                                     home->allSongs()->rowCount() == kDemoSongs && !home->hasMore(),
                                 60000);
        QCOMPARE(idsOf(home->allSongs()->songs()), serverIds(server.baseUrl(), token, QString()));

        // A search shows rows; scrolled to their end they hold every match, once.
        const QString query = QStringLiteral("a");
        const QStringList expected = serverIds(server.baseUrl(), token, query);
        QVERIFY2(expected.size() > SongsRepository::kPageSize, "the search spans pages");
        run.search(query);
        QTRY_VERIFY_WITH_TIMEOUT(run.find(QStringLiteral("songRows")), 20000);
        QQuickItem *rows = run.find(QStringLiteral("songRows"));
        QTRY_VERIFY_WITH_TIMEOUT(scrollToEnd(rows, "contentY") &&
                                     home->visibleSongs()->rowCount() == expected.size() &&
                                     !home->hasMore(),
                                 60000);
        QCOMPARE(idsOf(home->visibleSongs()->songs()), expected);

        // In the wide layout a tap on a row shows the song in the detail pane.
        QMetaObject::invokeMethod(rows, "positionViewAtBeginning");
        QTRY_VERIFY(run.find(QStringLiteral("songRow"), rows));
        QQuickItem *firstRow = run.findAll(QStringLiteral("songRow"), rows).first();
        const SongModel first = firstRow->property("song").value<SongModel>();
        QVERIFY(run.click(firstRow));
        QTRY_COMPARE(run.read(QStringLiteral("playerTitle"), "text"), first.songName());
        QCOMPARE(run.location(), QStringLiteral("/home"));
        QTRY_VERIFY(firstRow->property("highlighted").toBool());

        // Playing it: its row and the mini player show it playing.
        QQuickItem *play = run.find(QStringLiteral("rowPlayButton"), firstRow);
        QVERIFY(run.click(play));
        QTRY_COMPARE_WITH_TIMEOUT(play->property("glyph").toString(),
                                  QStringLiteral("pause_circle_filled"), 30000);
        QTRY_COMPARE(run.read(QStringLiteral("slabTitle"), "text"), first.songName());
        QCOMPARE(run.read(QStringLiteral("slabPlayButton"), "glyph"), QStringLiteral("pause"));
        // Pausing from the row.
        QVERIFY(run.click(play));
        QTRY_COMPARE(play->property("glyph").toString(), QStringLiteral("play_circle_filled"));

        // Marking it a favourite puts it in the library.
        QVERIFY(run.click(run.find(QStringLiteral("favoriteButton"), firstRow)));
        QTRY_COMPARE(run.read(QStringLiteral("favoriteIcon"), "text", firstRow),
                     QStringLiteral("favorite"));
        QTRY_VERIFY(run.click(QStringLiteral("libraryTab")) &&
                    run.location() == QStringLiteral("/library"));
        QTRY_VERIFY_WITH_TIMEOUT(run.model() && run.model()->visibleSongs()->rowCount() == 1,
                                 20000);
        QCOMPARE(run.model()->visibleSongs()->songs().first().id(), first.id());
        QTRY_VERIFY(run.find(QStringLiteral("uploadEntry")));
        run.screenshot(QStringLiteral("library.png"));

        // Back home: a search without a match.
        QTRY_VERIFY(run.click(QStringLiteral("homeTab")) &&
                    run.location() == QStringLiteral("/home"));
        run.search(QStringLiteral("no such song anywhere"));
        QTRY_VERIFY_WITH_TIMEOUT(run.find(QStringLiteral("centredText"), run.screen()), 20000);
        QCOMPARE(run.read(QStringLiteral("centredText"), "text", run.screen()),
                 QStringLiteral("No songs match \"no such song anywhere\"."));
        run.screenshot(QStringLiteral("search-no-match.png"));

        // The narrow layout: the home page again, and a tap opens the player page.
        QVERIFY(run.click(QStringLiteral("clearSearchButton")));
        QTRY_VERIFY_WITH_TIMEOUT(run.find(QStringLiteral("homePage")), 20000);
        run.window->resize(800, 800);
        QTRY_VERIFY(!run.find(QStringLiteral("selectSongText")) &&
                    !run.find(QStringLiteral("playerTitle")));
        run.screenshot(QStringLiteral("home-narrow.png"));
        QTRY_VERIFY(run.find(QStringLiteral("songCard")));
        QQuickItem *card = run.findAll(QStringLiteral("songCard")).at(1);
        const SongModel second = card->property("song").value<SongModel>();
        QVERIFY(run.click(run.find(QStringLiteral("cardPlayButton"), card)));
        QTRY_COMPARE_WITH_TIMEOUT(card->property("status").toInt(),
                                  int(SongsScreenKinds::Status::Playing), 30000);
        QTRY_COMPARE(run.read(QStringLiteral("slabTitle"), "text"), second.songName());
        QCOMPARE(run.read(QStringLiteral("slabPlayButton"), "glyph"), QStringLiteral("pause"));
        QVERIFY(run.click(card));
        QTRY_COMPARE(run.location(), QStringLiteral("/player"));
    }

    // The app bar's actions, from a search whose rows span two pages.
    void appBarActions_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("rows"); // -1: not looked at
        // Every list again from its first page: the second page is gone once it is in.
        QTest::newRow("Refresh") << "refreshButton"
                                 << "/home" << SongsRepository::kPageSize;
        QTest::newRow("Upload song") << "uploadSongButton"
                                     << "/upload" << -1;
    }
    void appBarActions() {
        QFETCH(QString, button);
        QFETCH(QString, location);
        QFETCH(int, rows);
        QVERIFY(world());
        resetWorld();
        searchManyRows();
        QQuickItem *list = run().find(QStringLiteral("songRows"), run().screen());
        QTRY_VERIFY_WITH_TIMEOUT(scrollToEnd(list, "contentY") &&
                                     run().model()->visibleSongs()->rowCount() >
                                         SongsRepository::kPageSize,
                                 20000);
        QQuickItem *action = run().find(button, run().screen());
        QVERIFY(action);
        QCOMPARE(action->property("tip").toString(), button == QLatin1String("refreshButton")
                                                         ? QStringLiteral("Refresh")
                                                         : QStringLiteral("Upload song"));
        SongsScreenModel *model = run().model();
        // The list stays scrolled to its end, so the view asks for the next page as soon as
        // the first one is back: what counts is that it went back to the first page.
        QAbstractItemModel *shown = model->visibleSongs();
        int fewestRows = shown->rowCount();
        const QMetaObject::Connection watch =
            connect(shown, &QAbstractItemModel::rowsRemoved, this,
                    [&] { fewestRows = std::min(fewestRows, shown->rowCount()); });
        QVERIFY(run().click(action));
        QTRY_COMPARE_WITH_TIMEOUT(run().location(), location, 10000);
        if (rows >= 0)
            QTRY_VERIFY2_WITH_TIMEOUT(!model->refreshing() && fewestRows == rows,
                                      qPrintable(QStringLiteral("refreshing %1, at least %2 rows")
                                                     .arg(model->refreshing())
                                                     .arg(fewestRows)),
                                      20000);
        disconnect(watch);
    }

    // "Retry" after the server was away.
    void retryAfterTheServerWasAway_data() {
        QTest::addColumn<bool>("loadMore");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("retryButton");
        QTest::newRow("the list") << false << "listErrorText"
                                  << "listRetryButton";
        QTest::newRow("load-more") << true << "loadMoreErrorText"
                                   << "loadMoreRetryButton";
    }
    void retryAfterTheServerWasAway() {
        QFETCH(bool, loadMore);
        QFETCH(QString, errorText);
        QFETCH(QString, retryButton);
        QVERIFY(world());
        resetWorld();
        searchManyRows();
        SongsScreenModel *model = run().model();
        m_server->stop();
        if (loadMore) {
            QQuickItem *list = run().find(QStringLiteral("songRows"), run().screen());
            QTRY_VERIFY_WITH_TIMEOUT(
                scrollToEnd(list, "contentY") && run().find(errorText, run().screen()), 20000);
            QCOMPARE(model->visibleSongs()->rowCount(), SongsRepository::kPageSize);
        } else {
            QVERIFY(run().click(run().find(QStringLiteral("refreshButton"), run().screen())));
            QTRY_VERIFY_WITH_TIMEOUT(run().find(errorText, run().screen()), 20000);
        }
        const QString shown = run().read(errorText, "text", run().screen());
        QVERIFY2(shown.startsWith(QStringLiteral("Cannot reach the server (")), qPrintable(shown));
        QQuickItem *retry = run().find(retryButton, run().screen());
        QVERIFY(retry);
        QCOMPARE(retry->property("text").toString(), QStringLiteral("Retry"));

        QVERIFY(m_server->restart());
        if (loadMore) {
            // The error row is taller than the progress it replaced: bring it into view, as a
            // user would, before pressing its button.
            QQuickItem *list = run().find(QStringLiteral("songRows"), run().screen());
            scrollToEnd(list, "contentY");
            const QPointF centre =
                retry->mapToItem(list, QPointF(retry->width() / 2, retry->height() / 2));
            QTRY_VERIFY(list->contains(centre));
            // All of the list lies above the tab bar, or the button is there but not pressable.
            QQuickItem *tabBar = run().find(QStringLiteral("tabBar"));
            QVERIFY(tabBar);
            QCOMPARE_LE(list->mapToScene(QPointF(0, list->height())).y(),
                        tabBar->mapToScene(QPointF(0, 0)).y());
        }
        QVERIFY(run().click(retry));
        // The list from its first page; load-more adds the second to the first.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !run().find(errorText, run().screen()) &&
                (loadMore ? model->visibleSongs()->rowCount() > SongsRepository::kPageSize
                          : model->visibleSongs()->rowCount() == SongsRepository::kPageSize),
            qPrintable(QStringLiteral("%1 rows, shown: %2")
                           .arg(model->visibleSongs()->rowCount())
                           .arg(run().find(errorText, run().screen())
                                    ? run().read(errorText, "text", run().screen())
                                    : QStringLiteral("no error"))),
            20000);
    }

    // A song started on the home tab is the selected song of both tabs' screens.
    void startedSongIsSelectedInBothScreens() {
        QVERIFY(world());
        resetWorld();
        // The second card: the first is where the detail pane's song starts anyway.
        QTRY_VERIFY(run().findAll(QStringLiteral("songCard")).size() > 1);
        QQuickItem *card = run().findAll(QStringLiteral("songCard")).at(1);
        const SongModel song = card->property("song").value<SongModel>();
        QVERIFY(run().click(run().find(QStringLiteral("cardPlayButton"), card)));
        SongsScreenModel *home = run().model();
        QTRY_COMPARE_WITH_TIMEOUT(home->detailSongId(), song.id(), 10000);
        QCOMPARE(run().read(QStringLiteral("playerTitle"), "text", run().screen()),
                 song.songName());
        QTRY_VERIFY(run().click(QStringLiteral("libraryTab")) &&
                    run().location() == QStringLiteral("/library"));
        QTRY_VERIFY(run().modelOf("libraryScreen"));
        QTRY_COMPARE(run().modelOf("libraryScreen")->detailSongId(), song.id());
        QTRY_COMPARE(run().read(QStringLiteral("playerTitle"), "text", run().screen()),
                     song.songName());
        QCOMPARE(home->detailSongId(), song.id());
    }

    // What the user sees when a song cannot be played: the one asked for, and the next
    // one the queue moves on to.
    void playFailuresAreShown_data() {
        QTest::addColumn<int>("broken"); // the card whose audio is gone
        QTest::addColumn<int>("played"); // the card whose button is clicked
        QTest::addColumn<QString>("message");
        QTest::newRow("the next song of the queue")
            << 1 << 0 << "^Could not play the next song\\.$";
        QTest::newRow("the song asked for") << 0 << 0 << "^Could not play this song: .+";
    }
    void playFailuresAreShown() {
        QFETCH(int, broken);
        QFETCH(int, played);
        QFETCH(QString, message);
        QVERIFY(world());
        resetWorld();
        QTRY_VERIFY(run().findAll(QStringLiteral("songCard")).size() > broken);
        QList<QQuickItem *> cards = run().findAll(QStringLiteral("songCard"));
        QVERIFY(breakSong(cards.at(broken)->property("song").value<SongModel>()));
        AppFacade::of(*run().app.container)->showSnackbar(QStringLiteral("before"));
        if (broken == played)
            QTest::ignoreMessage(QtDebugMsg,
                                 QRegularExpression(QStringLiteral("^Playback error: .+")));
        QVERIFY(run().click(run().find(QStringLiteral("cardPlayButton"), cards.at(played))));
        QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(message).match(run().snackbar()).hasMatch(),
                                  qPrintable(run().snackbar()), 30000);
    }
};

QTEST_MAIN(TestSongsEndToEnd)
#include "tst_songs_end_to_end.moc"

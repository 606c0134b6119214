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

#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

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
private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        loadBundledFonts();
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
};

QTEST_MAIN(TestSongsEndToEnd)
#include "tst_songs_end_to_end.moc"

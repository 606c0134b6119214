// The full player in the program's own window, with the real engine (null output) and
// a real local server: a song that is not current, starting it, and seeking by the slider.
// With OSTREL_SCREENSHOT_DIR set it saves the player, the slab, both sheets, the playlist
// picker, the Library's playlists and a playlist.
#include "player_test_kit.h"
#include "support/app_window.h"

#include "app/app_facade.h"
#include "app/app_router.h"
#include "app/startup.h"
#include "core/state/blocking_wait.h"
#include "core/widgets/snackbar_presenter.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/player/view/player_view_state.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/playlists/repositories/playlists_repository.h"
#include "support/test_suite.h"

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

struct PlayerWindow : AppWindow {
    using AppWindow::AppWindow;

    QObject *viewState() const {
        QQuickItem *view = find(QStringLiteral("playerView"));
        return view ? view->property("presenter").value<QObject *>() : nullptr;
    }
    QVariant read(const QString &name, const char *property) const {
        QQuickItem *item = find(name);
        return item ? item->property(property) : QVariant();
    }
    // A user scrolls the player's body to reach what lies below the window's edge.
    static void scrollIntoView(QQuickItem *item) {
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable"))
                continue;
            auto *content = up->property("contentItem").value<QQuickItem *>();
            const qreal bottom = item->mapToItem(content, QPointF(0, item->height())).y();
            const qreal contentY = up->property("contentY").toReal();
            if (bottom - contentY > up->height())
                up->setProperty("contentY", bottom - up->height() + 8);
            return;
        }
    }
    bool click(const QString &name) {
        // A layout moved by the last change places its items at the next polish, and a page
        // that slides in starts below the window: a click aimed before both settle misses.
        if (!QQuickTest::qWaitForPolish(window, 10000))
            return false;
        QQuickItem *item = nullptr;
        QPointF centre;
        const QRectF inside(QPointF(0, 0), window->size());
        QDeadlineTimer settled(10000);
        do {
            item = find(name);
            if (item)
                centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            if (item && inside.contains(centre))
                break;
            if (item)
                scrollIntoView(item);
            QTest::qWait(20);
        } while (!settled.hasExpired());
        if (!item || !inside.contains(centre)) {
            qWarning() << name << "is not in the window" << centre;
            return false;
        }
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        return true;
    }
    void screenshot(const QString &fileName) { AppWindow::screenshot(fileName, 1200); }
};

// The song ids of a playlist, in its order on the server.
QStringList serverSongs(PlaylistsRepository &playlists, const QString &id, const QString &token) {
    const auto page = blockingWait(playlists.getPlaylistSongs(id, std::nullopt, token));
    QStringList ids;
    if (page.isSuccess())
        for (const PlaylistEntry &entry : page.value().items)
            ids << entry.song.id();
    return ids;
}

// The account's playlist of that name, or none.
std::optional<PlaylistModel> serverPlaylist(PlaylistsRepository &playlists, const QString &name,
                                            const QString &token) {
    const auto page = blockingWait(playlists.getPlaylists(std::nullopt, token));
    if (page.isSuccess())
        for (const PlaylistModel &playlist : page.value().items)
            if (playlist.name() == name)
                return playlist;
    return std::nullopt;
}

qint64 engineMs(StateContainer &container) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               container.read<AudioPlayer>()->position())
        .count();
}

} // namespace

class TestPlayerScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        loadBundledFonts();
    }

    void notCurrentThenPlayThenSeek() {
        PlayerTestKit kit(PlayerTestKit::Options{3, 70, true});
        QVERIFY2(kit.ready(), qPrintable(kit.errorText()));
        PlayerWindow app(kit.container());
        QVERIFY(app.window);
        AppRouter *router = kit.container().read<AppRouterProvider>().get();
        QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/home"), 20000);

        // The longest demo song, so that 61.5 s lies inside it.
        int longest = 0;
        qint64 bestMs = 0;
        for (int i = 0; i < kit.songCount(); ++i) {
            QVERIFY2(kit.select(i), qPrintable(kit.errorText()));
            QTRY_VERIFY_WITH_TIMEOUT(kit.container().read<AudioPlayer>()->duration(), 30000);
            const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  *kit.container().read<AudioPlayer>()->duration())
                                  .count();
            if (ms > bestMs) {
                bestMs = ms;
                longest = i;
            }
        }
        QVERIFY2(bestMs > 62000, qPrintable(QString::number(bestMs)));
        // Another song is current; the player opens for the longest one.
        const int other = longest == 0 ? 1 : 0;
        QVERIFY(kit.select(other));
        router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(longest)));
        QTRY_VERIFY(app.find(QStringLiteral("playerView")));
        QObject *state = app.viewState();
        QVERIFY(state);
        QCOMPARE(state->property("current").toBool(), false);
        QCOMPARE(app.read(QStringLiteral("positionSlider"), "enabled").toBool(), false);
        QCOMPARE(app.read(QStringLiteral("positionSlider"), "value").toDouble(), 0.0);
        QCOMPARE(app.read(QStringLiteral("positionSlider"), "to").toDouble(), 1.0);
        QCOMPARE(app.read(QStringLiteral("positionText"), "text").toString(),
                 QStringLiteral("0:00"));
        QCOMPARE(app.read(QStringLiteral("durationText"), "text").toString(),
                 QStringLiteral("0:00"));
        QCOMPARE(app.read(QStringLiteral("playerTitle"), "text").toString(),
                 kit.song(longest).songName());
        app.screenshot(QStringLiteral("player.png"));

        // Play: the song becomes current and shows its progress.
        QVERIFY(app.click(QStringLiteral("playButton")));
        QTRY_VERIFY_WITH_TIMEOUT(state->property("current").toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(state->property("playing").toBool(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app.read(QStringLiteral("positionSlider"), "value").toDouble() > 0,
                                 10000);
        QVERIFY(app.read(QStringLiteral("positionSlider"), "enabled").toBool());
        QCOMPARE(app.read(QStringLiteral("positionSlider"), "to").toDouble(), double(bestMs));
        QTRY_VERIFY(app.read(QStringLiteral("waveform"), "progress").toDouble() > 0);
        // The mini player lies hidden under the player (it is checked once that closes).
        QTRY_VERIFY(!app.find(QStringLiteral("musicSlab")));

        // Drag to 61.5 s and let go: the slider stays there and the engine goes there.
        QVERIFY(QMetaObject::invokeMethod(state, "dragTo", Q_ARG(double, 30000.0)));
        QVERIFY(QMetaObject::invokeMethod(state, "dragTo", Q_ARG(double, 61500.0)));
        QCOMPARE(app.read(QStringLiteral("positionSlider"), "value").toDouble(), 61500.0);
        QCOMPARE(app.read(QStringLiteral("positionText"), "text").toString(),
                 QStringLiteral("1:01"));
        QVERIFY(QMetaObject::invokeMethod(state, "release", Q_ARG(double, 61500.0)));
        QCOMPARE(app.read(QStringLiteral("positionSlider"), "value").toDouble(), 61500.0);
        QTRY_VERIFY_WITH_TIMEOUT(!state->property("dragging").toBool(), 10000);
        // Playing on from there.
        QVERIFY2(engineMs(kit.container()) >= 61470 && engineMs(kit.container()) < 64000,
                 qPrintable(QString::number(engineMs(kit.container()))));

        // The same with the pointer on the slider.
        QQuickItem *slider = app.find(QStringLiteral("positionSlider"));
        const QPointF from =
            slider->mapToScene(QPointF(slider->width() * 0.2, slider->height() / 2));
        const QPointF to = slider->mapToScene(QPointF(slider->width() * 0.5, slider->height() / 2));
        QTest::mousePress(app.window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        QTest::mouseMove(app.window, to.toPoint());
        QVERIFY(state->property("dragging").toBool());
        const double released = state->property("sliderValue").toDouble();
        QTest::mouseRelease(app.window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(!state->property("dragging").toBool(), 10000);
        QVERIFY2(engineMs(kit.container()) >= qRound64(released) - 30 &&
                     engineMs(kit.container()) < qRound64(released) + 2500,
                 qPrintable(QString::number(engineMs(kit.container()))));

        // Controlling the other device: "Playing on" names it.
        QVERIFY(kit.controlOtherDevice());
        QTRY_COMPARE(app.read(QStringLiteral("playingOnText"), "text").toString(),
                     QStringLiteral("Playing on ") + kit.otherDeviceName());
        app.screenshot(QStringLiteral("player-remote.png"));
        kit.playHere();
        QTRY_VERIFY(!app.find(QStringLiteral("playingOnText")));

        // Both sheets.
        QVERIFY(app.click(QStringLiteral("queueButton")));
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("queueList")), 10000);
        app.screenshot(QStringLiteral("queue-sheet.png"));
        QTest::keyClick(app.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app.find(QStringLiteral("queueList")), 10000);
        QVERIFY(app.click(QStringLiteral("soundButton")));
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("volumeSlider")), 10000);
        app.screenshot(QStringLiteral("sound-sheet.png"));
        QTest::keyClick(app.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app.find(QStringLiteral("volumeSlider")), 10000);

        // "Close" goes back to the shell, where the mini player shows the song.
        QVERIFY(app.click(QStringLiteral("closeButton")));
        QTRY_COMPARE(router->location(), QStringLiteral("/home"));
        QTRY_COMPARE(app.read(QStringLiteral("musicSlab"), "height").toDouble(), 66.0);
    }

    // A song paused at a place (as a restored queue's is) shows that place on the slider,
    // whether the player opens before the song arrives (its length and its place then reach
    // the view in one change) or after.
    void songPausedAtAPlaceShowsItOnTheSlider_data() {
        QTest::addColumn<bool>("openFirst");
        QTest::newRow("player opened before the song arrives") << true;
        QTest::newRow("player opened after") << false;
    }
    void songPausedAtAPlaceShowsItOnTheSlider() {
        QFETCH(bool, openFirst);
        PlayerTestKit kit(PlayerTestKit::Options{1, 70, false});
        QVERIFY2(kit.ready(), qPrintable(kit.errorText()));
        PlayerWindow app(kit.container());
        QVERIFY(app.window);
        AppRouter *router = kit.container().read<AppRouterProvider>().get();
        QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/home"), 20000);
        const auto open = [&] {
            router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(0)));
            QTRY_VERIFY(app.find(QStringLiteral("playerView")));
        };
        if (openFirst)
            open();
        blockingWait(kit.container().holder<CurrentSong>()->restore(kit.song(0), 20000ms));
        if (!openFirst)
            open();
        QObject *state = app.viewState();
        QVERIFY(state);
        QTRY_VERIFY_WITH_TIMEOUT(state->property("current").toBool(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(app.read(QStringLiteral("positionText"), "text").toString(),
                                  QStringLiteral("0:20"), 10000);
        QVERIFY(!state->property("playing").toBool());
        QVERIFY(app.read(QStringLiteral("positionSlider"), "to").toDouble() > 20000);
        QCOMPARE(app.read(QStringLiteral("positionSlider"), "value").toDouble(),
                 state->property("sliderValue").toDouble());
        QVERIFY(app.read(QStringLiteral("positionSlider"), "value").toDouble() >= 19900);
    }

    // What the player covers is hidden, and follows no position while hidden: the mini
    // player's bar and the detail pane's view change nothing (and so draw nothing) until the
    // player closes, and then show where playback is.
    void coveredViewsFollowNoPosition() {
        PlayerTestKit kit(PlayerTestKit::Options{1, 240, false});
        QVERIFY2(kit.ready(), qPrintable(kit.errorText()));
        PlayerWindow app(kit.container());
        QVERIFY(app.window);
        app.window->resize(1280, 800); // wide: the detail pane shows the song as well
        AppRouter *router = kit.container().read<AppRouterProvider>().get();
        QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/home"), 20000);
        QVERIFY(kit.select(0));
        kit.play(0);
        QTRY_VERIFY_WITH_TIMEOUT(engineMs(kit.container()) > 500, 20000);
        QPointer<QQuickItem> bar = app.find(QStringLiteral("slabProgress"));
        QPointer<QObject> pane = app.viewState();
        QVERIFY(bar && pane);
        QTRY_VERIFY_WITH_TIMEOUT(bar->width() >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(pane->property("positionMs").toLongLong() > 0, 20000);

        router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(0)));
        QTRY_VERIFY(!app.find(QStringLiteral("musicSlab")));
        QVERIFY(bar && pane);
        QVERIFY(!bar->isVisible());
        QSignalSpy barMoves(bar.data(), &QQuickItem::widthChanged);
        QSignalSpy paneChanges(pane.data(), SIGNAL(changed()));
        const double barWidth = bar->width();
        const qint64 engineBefore = engineMs(kit.container());
        QTRY_VERIFY_WITH_TIMEOUT(engineMs(kit.container()) > engineBefore + 2000, 20000);
        QCOMPARE(barMoves.size(), 0);
        QCOMPARE(paneChanges.size(), 0);
        // The player itself follows.
        QTRY_VERIFY(app.read(QStringLiteral("positionSlider"), "value").toDouble() >
                    double(engineBefore));

        router->pop();
        QTRY_VERIFY(app.find(QStringLiteral("musicSlab")));
        QTRY_VERIFY(bar->width() > barWidth);
    }

    // With the player open, the view is told of the position only when the slider reaches
    // another pixel of its track or the time text another second: nothing else would draw.
    void thePlayerChangesByPixelsAndSeconds() {
        PlayerTestKit kit(PlayerTestKit::Options{1, 240, false});
        QVERIFY2(kit.ready(), qPrintable(kit.errorText()));
        PlayerWindow app(kit.container());
        QVERIFY(app.window);
        app.window->resize(360, 800); // a short track: a pixel is a long stretch of the song
        AppRouter *router = kit.container().read<AppRouterProvider>().get();
        QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/home"), 20000);
        QVERIFY(kit.select(0));
        router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(0)));
        QTRY_VERIFY(!app.find(QStringLiteral("musicSlab")));
        QObject *state = app.viewState();
        QVERIFY(state);
        kit.play(0);
        QTRY_VERIFY_WITH_TIMEOUT(state->property("playing").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(engineMs(kit.container()) > 500, 20000);

        const double track = state->property("trackWidth").toDouble();
        const double length = state->property("sliderTo").toDouble();
        QVERIFY2(track > 100, qPrintable(QString::number(track)));
        QVERIFY(length > 0);
        // A pixel spans several of mpv's reports (they come every 50 ms or so).
        QVERIFY2(length / track > 100,
                 qPrintable(QStringLiteral("%1 ms on %2 px").arg(length).arg(track)));
        const auto pixelOf = [&](double value) { return std::floor(value * track / length); };
        struct Shown {
            double pixel;
            QString text;
            qint64 waveformMs;
        };
        QList<Shown> shown;
        const auto now = [&] {
            return Shown{pixelOf(state->property("sliderValue").toDouble()),
                         state->property("positionText").toString(),
                         state->property("positionMs").toLongLong()};
        };
        shown << now();
        auto *presenter = qobject_cast<PlayerViewState *>(state);
        QVERIFY(presenter);
        const QMetaObject::Connection recording = QObject::connect(
            presenter, &PlayerViewState::changed, presenter, [&] { shown << now(); });
        const qint64 engineBefore = engineMs(kit.container());
        QTRY_VERIFY_WITH_TIMEOUT(engineMs(kit.container()) > engineBefore + 3000, 20000);
        QObject::disconnect(recording);
        QVERIFY2(shown.size() >= 4, qPrintable(QString::number(shown.size())));
        for (qsizetype i = 1; i < shown.size(); ++i) {
            const bool newPixel = shown[i].pixel != shown[i - 1].pixel;
            const bool newSecond = shown[i].text != shown[i - 1].text;
            QVERIFY2(newPixel || newSecond,
                     qPrintable(QStringLiteral("change %1 showed pixel %2 at %3 again")
                                    .arg(i)
                                    .arg(shown[i].pixel)
                                    .arg(shown[i].text)));
            // The waveform is drawn from the same pixel.
            QCOMPARE(pixelOf(double(shown[i].waveformMs)), shown[i].pixel);
        }
    }

    // The queue sheet is open while the song changes: by a tap on another queue row, or
    // by the queue moving on as at the end of a song. The player shows the new song in a
    // fresh view, and the sheet stays open over it.
    void queueSheetStaysOpenAcrossSongs_data() {
        QTest::addColumn<bool>("tapRow");
        QTest::newRow("another queue row tapped") << true;
        QTest::newRow("the queue moves on") << false;
    }

    void queueSheetStaysOpenAcrossSongs() {
        QFETCH(bool, tapRow);
        PlayerTestKit kit(PlayerTestKit::Options{3, 20, false});
        QVERIFY2(kit.ready(), qPrintable(kit.errorText()));
        PlayerWindow app(kit.container());
        QVERIFY(app.window);
        AppRouter *router = kit.container().read<AppRouterProvider>().get();
        QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/home"), 20000);
        kit.container().holder<PlayQueue>()->setQueue({kit.song(0), kit.song(1), kit.song(2)});
        QVERIFY(kit.select(0));
        router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(0)));
        QTRY_COMPARE(app.read(QStringLiteral("playerTitle"), "text").toString(),
                     kit.song(0).songName());

        QVERIFY(app.click(QStringLiteral("queueButton")));
        QTRY_COMPARE_WITH_TIMEOUT(app.findAll(QStringLiteral("queueRow")).size(), 3, 10000);
        QPointer<QQuickItem> list = app.find(QStringLiteral("queueList"));
        if (tapRow) {
            QQuickItem *second = nullptr;
            for (QQuickItem *row : app.findAll(QStringLiteral("queueRow")))
                if (row->property("songId").toString() == kit.song(1).id())
                    second = row;
            QVERIFY(second);
            // The sheet slides in from below: tap once the row has arrived.
            const auto centreY = [&] {
                return second->mapToScene(QPointF(0, second->height() / 2)).y();
            };
            QTRY_VERIFY_WITH_TIMEOUT(centreY() < app.window->height() - 10, 10000);
            qreal before = -1;
            QTRY_VERIFY_WITH_TIMEOUT(std::exchange(before, centreY()) == centreY(), 10000);
            QVERIFY(app.clickAt(second));
        } else {
            blockingWait(kit.container().holder<PlayQueue>()->next());
        }

        QTRY_COMPARE_WITH_TIMEOUT(app.read(QStringLiteral("playerTitle"), "text").toString(),
                                  kit.song(1).songName(), 10000);
        const std::optional<SongModel> &current = kit.container().read<CurrentSong>();
        QVERIFY(current);
        QCOMPARE(current->id(), kit.song(1).id());
        // Still the same sheet's list, shown, with the new current song marked.
        QVERIFY(list);
        QVERIFY(list->isVisible());
        QCOMPARE(app.find(QStringLiteral("queueList")), list.data());
        const auto marked = [&] {
            const QList<QQuickItem *> rows = app.findAll(QStringLiteral("queueRow"));
            return std::any_of(rows.cbegin(), rows.cend(), [&](QQuickItem *r) {
                return r->property("isCurrent").toBool() &&
                       r->property("songId").toString() == kit.song(1).id();
            });
        };
        QTRY_VERIFY(marked());
    }

    // "Add to playlist…" from the full player (the playing song) and from a queue row (that
    // row's song): the same picker, "New playlist" first, and the server holds the song after.
    void addToPlaylistFromThePlayerAndTheQueue() {
        PlayerTestKit kit(PlayerTestKit::Options{3, 20, false});
        QVERIFY2(kit.ready(), qPrintable(kit.errorText()));
        StateContainer &container = kit.container();
        // Playlists read the stored token, as after signing in.
        const auto session = container.read<CurrentUserNotifier>();
        QVERIFY(session.value() && session.value()->has_value());
        const QString token = (*session.value())->token();
        blockingWait(container.read<AuthLocalRepositoryProvider>()->setToken(token));
        PlaylistsRepository playlists(kit.baseUrl());
        const auto road =
            blockingWait(playlists.createPlaylist(QStringLiteral("Road trip"), token));
        QVERIFY(road.isSuccess());

        PlayerWindow app(container);
        QVERIFY(app.window);
        AppRouter *router = container.read<AppRouterProvider>().get();
        QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/home"), 20000);
        container.holder<PlayQueue>()->setQueue({kit.song(0), kit.song(1), kit.song(2)});
        QVERIFY(kit.select(1));
        router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(1)));
        QTRY_COMPARE(app.read(QStringLiteral("playerTitle"), "text").toString(),
                     kit.song(1).songName());

        // From the player: the picker lists the playlist below "New playlist".
        QVERIFY(app.click(QStringLiteral("addToPlaylistButton")));
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("playlistRow")), 10000);
        QQuickItem *newEntry = app.find(QStringLiteral("newPlaylistEntry"));
        QVERIFY(newEntry);
        QCOMPARE(newEntry->property("text").toString(), QStringLiteral("New playlist"));
        const QList<QQuickItem *> choices = app.findAll(QStringLiteral("playlistRow"));
        QCOMPARE(choices.size(), 1);
        QCOMPARE(app.find(QStringLiteral("playlistName"), choices.first())->property("text"),
                 QVariant(QStringLiteral("Road trip")));
        QVERIFY(newEntry->mapToScene(QPointF(0, 0)).y() <
                choices.first()->mapToScene(QPointF(0, 0)).y());
        app.screenshot(QStringLiteral("playlist-picker.png"));
        QVERIFY(app.click(QStringLiteral("playlistRow")));
        QTRY_VERIFY_WITH_TIMEOUT(serverSongs(playlists, road.value().id(), token) ==
                                     QStringList{kit.song(1).id()},
                                 10000);
        QTRY_COMPARE_WITH_TIMEOUT(container.read<SnackbarProvider>()->message(),
                                  QStringLiteral("Added to \"Road trip\"."), 10000);
        QTRY_VERIFY(!app.find(QStringLiteral("newPlaylistEntry")));

        // From a queue row: the Menu key offers the picker, and so does the row's button.
        // The message lies over the bottom of the player for a while.
        QTRY_VERIFY_WITH_TIMEOUT(!container.read<SnackbarProvider>()->isShown(), 10000);
        QVERIFY(app.click(QStringLiteral("queueButton")));
        QTRY_COMPARE_WITH_TIMEOUT(app.findAll(QStringLiteral("queueRow")).size(), 3, 10000);
        QQuickItem *third = nullptr;
        for (QQuickItem *row : app.findAll(QStringLiteral("queueRow")))
            if (row->property("songId").toString() == kit.song(2).id())
                third = row;
        QVERIFY(third);
        // The sheet slides in from below: act once the row has arrived.
        const auto centreY = [&] { return third->mapToScene(QPointF(0, third->height() / 2)).y(); };
        QTRY_VERIFY_WITH_TIMEOUT(centreY() < app.window->height() - 10, 10000);
        qreal before = -1;
        QTRY_VERIFY_WITH_TIMEOUT(std::exchange(before, centreY()) == centreY(), 10000);
        third->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(app.window, Qt::Key_Menu);
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("addToPlaylistItem")), 10000);
        QTest::keyClick(app.window, Qt::Key_Escape);
        QTRY_VERIFY(!app.find(QStringLiteral("addToPlaylistItem")));
        QVERIFY(app.find(QStringLiteral("queueList")));

        QVERIFY(app.clickAt(app.find(QStringLiteral("queueAddToPlaylistButton"), third)));
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("newPlaylistEntry")), 10000);
        QVERIFY(app.click(QStringLiteral("newPlaylistEntry")));
        QTRY_VERIFY_WITH_TIMEOUT(app.find(QStringLiteral("playlistNameField")), 10000);
        QTRY_VERIFY(app.find(QStringLiteral("playlistNameField"))->hasActiveFocus());
        for (const char letter : QByteArrayLiteral("From the queue"))
            QTest::keyClick(app.window, letter);
        QVERIFY(app.click(QStringLiteral("playlistNameAccept")));
        std::optional<PlaylistModel> made;
        QTRY_VERIFY_WITH_TIMEOUT(
            (made = serverPlaylist(playlists, QStringLiteral("From the queue"), token)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(
            serverSongs(playlists, made->id(), token) == QStringList{kit.song(2).id()}, 10000);
        // The sheet has the keyboard again: Escape closes it.
        QTRY_VERIFY(!app.find(QStringLiteral("newPlaylistEntry")));
        QTest::keyClick(app.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app.find(QStringLiteral("queueList")), 10000);
        // The song went in from the row it was asked from; the player's song is elsewhere.
        QCOMPARE(serverSongs(playlists, road.value().id(), token), QStringList{kit.song(1).id()});

        if (qEnvironmentVariable("OSTREL_SCREENSHOT_DIR").isEmpty())
            return;
        // The Library's playlists and a playlist, for the documentation.
        const QStringList more{kit.song(0).id(), kit.song(2).id()};
        QVERIFY(blockingWait(
                    playlists.addSongs(road.value().id(), more, std::nullopt, std::nullopt, token))
                    .isSuccess());
        router->pop();
        router->goBranch(1);
        QTRY_VERIFY_WITH_TIMEOUT(!container.read<SnackbarProvider>()->isShown(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(app.findAll(QStringLiteral("playlistRow")).size(), 2, 10000);
        app.screenshot(QStringLiteral("library-playlists.png"));
        router->push(QStringLiteral("/playlist"), QVariant::fromValue(road.value()));
        QTRY_COMPARE_WITH_TIMEOUT(app.findAll(QStringLiteral("playlistEntry")).size(), 3, 10000);
        app.screenshot(QStringLiteral("playlist.png"));
    }

    // The close button has a bar of its own: however narrow the window, the body, and so
    // the artwork, starts below it.
    void closeButtonLeavesTheArtworkFree_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("phone-narrow") << 320;
        QTest::newRow("just under the old overlap") << 460;
        QTest::newRow("wide") << 1000;
    }
    void closeButtonLeavesTheArtworkFree() {
        QFETCH(int, width);
        PlayerTestKit kit(PlayerTestKit::Options{1, 10, false});
        QVERIFY2(kit.ready(), qPrintable(kit.errorText()));
        PlayerWindow app(kit.container());
        QVERIFY(app.window);
        app.window->resize(width, 800);
        AppRouter *router = kit.container().read<AppRouterProvider>().get();
        QTRY_COMPARE_WITH_TIMEOUT(router->location(), QStringLiteral("/home"), 20000);
        router->push(QStringLiteral("/player"), QVariant::fromValue(kit.song(0)));
        QTRY_VERIFY(app.find(QStringLiteral("playerArtwork")));
        QVERIFY(QQuickTest::qWaitForPolish(app.window, 10000));
        auto sceneRect = [&](const char *name) {
            QQuickItem *item = app.find(QString::fromLatin1(name));
            return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                        : QRectF();
        };
        // Once the slide-in has ended.
        QTRY_COMPARE(sceneRect("playerTopBar").top(), 0.0);
        const QRectF button = sceneRect("closeButton");
        const QRectF artwork = sceneRect("playerArtwork");
        const QRectF bar = sceneRect("playerTopBar");
        QVERIFY(!button.isEmpty() && !artwork.isEmpty());
        QVERIFY2(!button.intersects(artwork),
                 qPrintable(QStringLiteral("button ends at %1, artwork starts at %2")
                                .arg(button.bottom())
                                .arg(artwork.top())));
        QVERIFY(bar.contains(button));
        QVERIFY(sceneRect("playerView").top() >= bar.bottom());
    }

    void slabInTheSongsColour_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("file");
        QTest::newRow("white") << "ffffff"
                               << "slab-white.png";
        QTest::newRow("black") << "000000"
                               << "slab-black.png";
    }
    void slabInTheSongsColour() {
        QFETCH(QString, hex);
        QFETCH(QString, file);
        if (qEnvironmentVariable("OSTREL_SCREENSHOT_DIR").isEmpty())
            QSKIP("screenshots only");
        PlayerTestKit kit(PlayerTestKit::Options{1, 10, false});
        QVERIFY2(kit.ready(), qPrintable(kit.errorText()));
        // The demo song, recoloured.
        QJsonObject map = kit.song(0).toMap(kit.baseUrl()).toObject();
        map.insert(QStringLiteral("hex_code"), hex);
        const SongModel recoloured = SongModel::fromMap(map, kit.baseUrl());
        PlayerWindow app(kit.container());
        QTRY_VERIFY(app.find(QStringLiteral("homeTab")));
        QVERIFY(kit.selectSong(recoloured));
        QTRY_COMPARE(app.read(QStringLiteral("musicSlab"), "height").toDouble(), 66.0);
        app.screenshot(file);
    }
};

OSTREL_TEST_MAIN(TestPlayerScreen)
#include "tst_player_screen.moc"

// The seek, volume and mute keys in the app's own window, signed in to a real local server
// and playing through the real engine: they act on the playing song from anywhere, and a
// focused control that uses a key keeps it.
#include "app/app_router.h"
#include "core/state/blocking_wait.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/songs/view/song_list_model.h"
#include "features/songs/view/songs_screen_model.h"
#include "support/app_window.h"
#include "support/local_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QKeySequence>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// Less than one 10 s key step, so Left would run past zero, while Right lands near 15 s, still
// inside the 20 s of song that the setup insists on.
constexpr qint64 kStartMs = 5000;
// Halfway leaves room for a 5 % step either way, and is neither the muted value nor full volume,
// so each outcome can be told apart.
constexpr double kStartVolume = 0.5;

// The app is declared before the view because the view's initialiser dereferences the app's
// container; on destruction the order reverses, so the view goes while the container still exists.
struct Window {
    TestApp app;
    AppWindow view{*app.container};

    Window(const QString &baseUrl, const QString &profile)
        : app(baseUrl, {}, profile) {}

    AppRouter *router() { return app.container->read<AppRouterProvider>().get(); }
    // Looks the home screen up afresh on each call and gives null while there is none, so callers
    // wait for a non-null result before using it.
    SongsScreenModel *model() {
        QQuickItem *home = view.find(QStringLiteral("homeScreen"));
        return home ? home->property("screenModel").value<SongsScreenModel *>() : nullptr;
    }
    std::shared_ptr<AudioEngine> engine() { return app.container->read<AudioPlayer>(); }
    CurrentSong *current() { return app.container->holder<CurrentSong>(); }
    // The engine's count is divided by 1000 to give whole milliseconds; the remainder is dropped.
    qint64 positionMs() { return engine()->position().count() / 1000; }
    // An unknown duration reads as 0, so one wait for a minimum length covers both a song not yet
    // measured and one that is too short.
    qint64 durationMs() {
        const auto duration = engine()->duration();
        return duration ? duration->count() / 1000 : 0;
    }
};

} // namespace

// One server, profile and signed-in window serve all rows, so playback, volume, search text and
// focus carry over from row to row. That is why keys() puts each of them into a known state before
// it types anything.
class TestPlaybackKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServer> m_server;
    // Removes its directory when destroyed, so it is declared before the window that uses the path
    // and outlives it.
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<Window> m_run;

private slots:
    void initTestCase() {
        // The style has to be chosen before any QML that uses Qt Quick Controls is loaded, hence
        // before the window is built.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Demo songs of 25 s and more: 10 s on from the start position stays inside.
        m_server = std::make_unique<LocalServer>(
            LocalServer::Options{.demo = true, .demoSongs = 3, .extraArguments = {}});
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        m_profile = std::make_unique<QTemporaryDir>();
        m_run = std::make_unique<Window>(m_server->baseUrl(), m_profile->path());
        Window &run = *m_run;
        QVERIFY(run.view.window);
        run.view.window->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(run.view.window));
        QTRY_COMPARE_WITH_TIMEOUT(run.router()->location(), QStringLiteral("/signup"), 20000);
        run.view.find(QStringLiteral("nameField"))->setProperty("text", QStringLiteral("Ada"));
        run.view.find(QStringLiteral("emailField"))
            ->setProperty("text", QStringLiteral("ada@example.com"));
        run.view.find(QStringLiteral("passwordField"))
            ->setProperty("text", QStringLiteral("correct horse"));
        QVERIFY(run.view.clickAt(run.view.find(QStringLiteral("submitButton"))));
        QTRY_COMPARE_WITH_TIMEOUT(run.router()->location(), QStringLiteral("/home"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(run.model(), 20000);
        // Matches the three demo songs asked of the server above, so the list has fully arrived
        // before its first song is taken.
        QTRY_COMPARE_WITH_TIMEOUT(run.model()->allSongs()->rowCount(), 3, 30000);
        run.view.window->requestActivate();
        run.model()->playSong(run.model()->allSongs()->songs().constFirst(), false);
        QTRY_VERIFY_WITH_TIMEOUT(run.engine()->playing() &&
                                     run.engine()->processingState() == ProcessingPhase::ready,
                                 30000);
        // A row starts less than 1 s from 5 s and the forward check allows under 12 s more, so no
        // accepted position goes beyond 18 s and the end of the song cannot interfere.
        QTRY_VERIFY_WITH_TIMEOUT(run.durationMs() > 20000, 20000);
        QTRY_VERIFY(run.view.find(QStringLiteral("positionSlider")));
        // A disabled item cannot take active focus, and the slider rows depend on focusing this
        // one.
        QTRY_VERIFY(run.view.find(QStringLiteral("positionSlider"))->isEnabled());
    }
    // The window goes first, so the client is gone before the server it talks to.
    void cleanupTestCase() {
        m_run.reset();
        m_server.reset();
    }

    // Each row starts paused (or playing) at 5 s with the volume at one half, the focus
    // where the row puts it, then types its keys.
    void keys_data() {
        // "", "search", "slider", "card", or "sheet": the volume slider of the sound sheet
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("seek"); // "none", "forward", "back" or "sliderStep"
        QTest::addColumn<double>("volume");
        QTest::addColumn<QString>("text"); // what the search field holds afterwards

        QTest::newRow("Right seeks 10 s on while playing") << "" << true << "Right"
                                                           << "forward" << 0.5 << "";
        // From 5 s, a 10 s step back would give -5 s; the row expects the position to stop at 0
        // instead.
        QTest::newRow("Left seeks back, no further than the start") << "" << false << "Left"
                                                                    << "back" << 0.5 << "";
        QTest::newRow("Up raises the volume by 5 %") << "" << false << "Up"
                                                     << "none" << 0.55 << "";
        QTest::newRow("Down lowers it by 5 %") << "" << false << "Down"
                                               << "none" << 0.45 << "";
        QTest::newRow("M mutes") << "" << false << "M"
                                 << "none" << 0.0 << "";
        QTest::newRow("M again brings the volume back") << "" << false << "M M"
                                                        << "none" << 0.5 << "";
        // The volume staying at 0.5 shows that M did not mute and Up did not raise it; the lone
        // "m" shows that only the letter left text behind. The next row clears it.
        QTest::newRow("a text field takes letters and arrows")
            << "search" << false << "M Right Left Up"
            << "none" << 0.5 << "m";
        QTest::newRow("a focused slider keeps Right") << "slider" << false << "Right"
                                                      << "sliderStep" << 0.5 << "";
        QTest::newRow("a focused slider leaves Up to the volume") << "slider" << false << "Up"
                                                                  << "none" << 0.55 << "";
        QTest::newRow("a card keeps Right for its carousel") << "card" << false << "Right"
                                                             << "none" << 0.5 << "";
        QTest::newRow("a card leaves Down to the volume") << "card" << false << "Down"
                                                          << "none" << 0.45 << "";
        QTest::newRow("in the sound sheet, Up raises the volume") << "sheet" << false << "Up"
                                                                  << "none" << 0.55 << "";
        QTest::newRow("in the sound sheet, M mutes") << "sheet" << false << "M"
                                                     << "none" << 0.0 << "";
    }
    void keys() {
        QFETCH(QString, focus);
        QFETCH(bool, playing);
        QFETCH(QString, keys);
        QFETCH(QString, seek);
        QFETCH(double, volume);
        QFETCH(QString, text);
        Window &run = *m_run;

        QQuickItem *search = run.view.find(QStringLiteral("searchField"));
        QVERIFY(search);
        // An earlier row's search is typed away, so the home page comes back.
        if (!search->property("text").toString().isEmpty()) {
            // Select-all and Backspace go to whichever item has active focus, so the field must
            // really hold it before they are sent.
            search->forceActiveFocus(Qt::TabFocusReason);
            QTRY_VERIFY(search->hasActiveFocus());
            QTest::keyClick(run.view.window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(run.view.window, Qt::Key_Backspace);
            QCOMPARE(search->property("text").toString(), QString());
        }
        QQuickItem *list = nullptr;
        // Fetched anew for each row, and waited for together with a card inside it, because the
        // home page may only just be returning after a cleared search.
        QTRY_VERIFY((list = run.view.find(QStringLiteral("latestSongsCarousel"))));
        QTRY_VERIFY(run.view.find(QStringLiteral("songCard"), list));
        QQuickItem *slider = run.view.find(QStringLiteral("positionSlider"));
        QVERIFY(slider);

        blockingWait(run.current()->setVolume(kStartVolume));
        // The call is a toggle, so it is made only when the state differs. The seek comes after
        // the state has settled, so time spent waiting does not move the start position.
        if (run.engine()->playing() != playing)
            blockingWait(run.current()->togglePlay());
        QTRY_COMPARE_WITH_TIMEOUT(run.engine()->playing(), playing, 10000);
        blockingWait(run.current()->seek(std::chrono::milliseconds(kStartMs)));
        QTRY_VERIFY(qAbs(run.positionMs() - kStartMs) < 1000);

        if (focus == QLatin1String("sheet")) {
            QQuickItem *sound = run.view.find(QStringLiteral("soundButton"));
            QVERIFY(sound);
            sound->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(run.view.window, Qt::Key_Return);
            QTRY_VERIFY(run.view.find(QStringLiteral("volumeSlider")));
        }
        // Chosen after the sheet is open, since its volume slider is looked up here. An empty
        // focus falls through to the last item, where the keys are expected to reach playback.
        QQuickItem *target =
            focus == QLatin1String("sheet")    ? run.view.find(QStringLiteral("volumeSlider"))
            : focus == QLatin1String("search") ? search
            : focus == QLatin1String("slider") ? slider
            : focus == QLatin1String("card")   ? run.view.find(QStringLiteral("songCard"), list)
                                               : run.view.find("slabBox");
        QVERIFY(target);
        target->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasActiveFocus());
        // Read after the focus has moved and before the first key, so the later comparisons
        // measure only what the keys did.
        const int listRow = list->property("currentIndex").toInt();
        const qint64 before = run.positionMs();

        for (const QString &name : keys.split(u' ')) {
            // Each name becomes a key with its modifiers: "M M" gives two separate presses of
            // Key_M without Shift, which is why the search field receives a lower-case "m".
            const QKeyCombination key = QKeySequence(name)[0];
            QTest::keyClick(run.view.window, key.key(), key.keyboardModifiers());
            QTest::qWait(50);
        }

        // Checked for every row, seeks included. Doubles are compared with a tiny relative
        // tolerance, so rounding in 0.5 + 0.05 is accepted, while an expected 0.0 needs an exact
        // zero.
        QTRY_COMPARE(run.engine()->volume(), volume);
        if (seek == QLatin1String("forward")) {
            // From 5 s the target is 15 s. Playback alone would reach only about 10 s within the
            // default five-second retry, so passing needs the seek; the upper bound then rules out
            // a second step, which would land near 25 s.
            QTRY_VERIFY2(run.positionMs() >= before + 10000,
                         qPrintable(QString::number(run.positionMs())));
            QVERIFY2(run.positionMs() < before + 12000,
                     qPrintable(QString::number(run.positionMs())));
        } else if (seek == QLatin1String("back")) {
            QTRY_VERIFY2(run.positionMs() < 300, qPrintable(QString::number(run.positionMs())));
        } else if (seek == QLatin1String("sliderStep")) {
            // The slider's own step of 5 s, not the 10 s of the key.
            const qint64 expected = before + 5000;
            // From 5 s this accepts 9.5 to 10.5 s; had the window's key acted instead, the
            // position would be about 15 s and fail.
            QTRY_VERIFY2(qAbs(run.positionMs() - expected) < 500,
                         qPrintable(QString::number(run.positionMs())));
        } else {
            // An unchanged position would pass at once, so a fixed wait gives an unwanted seek
            // time to show. The rows that come here are paused, so the position should hold still.
            QTest::qWait(400);
            QVERIFY2(qAbs(run.positionMs() - before) < 500,
                     qPrintable(QString::number(run.positionMs())));
        }
        QCOMPARE(search->property("text").toString(), text);
        if (focus == QLatin1String("sheet")) {
            // Closes the sheet and waits until its slider is gone, so the next row starts from the
            // plain window.
            QTest::keyClick(run.view.window, Qt::Key_Escape);
            QTRY_VERIFY(!run.view.find(QStringLiteral("volumeSlider")));
        }
        // The unchanged position showed that the key did not seek; this shows that the carousel
        // used it, moving exactly one card, for example from index 0 to 1.
        if (focus == QLatin1String("card") && keys == QLatin1String("Right"))
            QCOMPARE(list->property("currentIndex").toInt(), listRow + 1);
    }
};

OSTREL_TEST_MAIN(TestPlaybackKeys)
#include "tst_playback_keys.moc"

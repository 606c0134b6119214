/*
 * Runs the current song, the play queue and the player holders against a scripted engine and a
 * clock the test moves by hand. A test acts through the current song, the queue, the engine or the
 * remote holders, then compares the loads, seeks and plays the engine recorded with what the
 * holders show. Operations that can end by themselves are waited for; those a test must interrupt
 * are started as tasks, and the test lands or fails the load itself or moves the clock. Choosing a
 * remote target sends the same operations to another device, so the local engine must then stay
 * untouched.
 */
#include "core/background_audio/play_status.h"
#include "core/state/blocking_wait.h"
#include "core/state/detached_task.h"
#include "fake_audio_engine.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/player/model/media_item.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/songs/viewmodel/recently_played_viewmodel.h"
#include "player_test_support.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QJsonArray>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <algorithm>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// A signed-in app whose engine and play-retry clock are fakes, and whose remote
// target and mirror the test sets.
struct Rig {
    // The container is handed this same instance, so what a test scripts or counts here is what
    // the app under test uses. Engine and timers must stay declared above app, whose initializer
    // reads them.
    std::shared_ptr<FakeAudioEngine> engine = std::make_shared<FakeAudioEngine>();
    // Time on this clock passes only through advance(), so retry and load delays can be stepped
    // through exactly without real waiting.
    std::shared_ptr<FakePlaybackTimers> timers = std::make_shared<FakePlaybackTimers>();
    TestApp app{
        QString(),
        withoutDeviceChannel(
            {Override::withState<AudioPlayer>(std::shared_ptr<AudioEngine>(engine)),
             Override::withState<PlaybackTimersProvider>(std::shared_ptr<PlaybackTimers>(timers)),
             Override::withState<CurrentUserNotifier>(AsyncState<std::optional<UserModel>>::data(
                 UserModel(QStringLiteral("u1"), QStringLiteral("Ann"),
                           QStringLiteral("ann@example.test"), QStringLiteral("t"))))})};
    // Holds the queue observed for the whole test, so it follows song changes and completions even
    // where a test first asks for it at the end. Declared after app, so it is released before the
    // container goes.
    Subscription keepQueue = app.container->observe<PlayQueue>();

    // Hands out the container by reference; it belongs to app and must not outlive the rig.
    StateContainer &c() { return *app.container; }
    CurrentSong *current() { return c().holder<CurrentSong>(); }
    PlayQueue *queue() { return c().holder<PlayQueue>(); }
    std::optional<SongModel> song() { return c().read<CurrentSong>(); }
    // "-" stands for no current song, which lets expected values in tables and outcome strings be
    // plain text.
    QString songId() { return song() ? song()->id() : QStringLiteral("-"); }
    // Ids come newest first: playing b and then a gives a, b.
    QStringList recent() {
        QStringList ids;
        for (const SongModel &s : c().read<RecentlyPlayed>())
            ids << s.id();
        return ids;
    }
    // The downcast is unchecked: it relies on the test container having installed TestRemoteOutput
    // for RemoteOutput. An empty id gives control back to this device.
    void chooseTarget(std::optional<QString> id) {
        static_cast<TestRemoteOutput *>(c().holder<RemoteOutput>())->choose(std::move(id));
    }
    // Publishes a state as if the controlled device had sent it. The same unchecked downcast
    // applies, here to TestRemotePlayback.
    void pushRemote(std::optional<RemotePlaybackState> state) {
        static_cast<TestRemotePlayback *>(c().holder<RemotePlayback>())->push(std::move(state));
    }
    // Plays a song to its loaded and playing state.
    void play(const SongModel &s) {
        // autoLoad stays on after the call, so a test that wants to hold a later load open must
        // switch it off again. Passing the song that is already current would toggle it instead of
        // loading it.
        engine->autoLoad = true;
        blockingWait(current()->playOrToggle(s));
    }
};

// Keeps the order of the ids, which the tests use as the queue order.
QList<SongModel> songs(const QStringList &ids) {
    QList<SongModel> list;
    for (const QString &id : ids)
        list << songFor(id);
    return list;
}

} // namespace

// Qt Test runs the private slots as tests and uses a slot ending in _data to fill the rows of the
// test with the same name. The class has no fields; a test that needs an app builds its own Rig,
// so nothing carries over between tests or rows.
class TestPlaybackLogic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void remoteValues_data();
    void remoteValues();
    void holdersSwitchBetweenEngineAndRemote();
    void mediaDescription();
    void playStatus_data();
    void playStatus();

    void retryWatchdog_data();
    void retryWatchdog();
    void errorThenToggleResumesWhereItStopped();
    void errorsDroppedWhileLoadingOrEmpty_data();
    void errorsDroppedWhileLoadingOrEmpty();
    void twoQuickSelects();
    void selectOfLoadedCurrentSongDoesNothing();
    void failedSelectClearsTheSong();
    void playOrToggleOfCurrentOnlyToggles();
    void toggleOfCompletedSongRewindsAndPauses();
    void takeOver_data();
    void takeOver();
    void loadsInFlight_data();
    void loadsInFlight();
    void endOfSongReachesEverySubscriberInOrder();
    void sameMessageNotifiesTwice();
    void remoteTargetTurnsOperationsIntoCommands();
    void commandData();
    void volumeStepsAndMute_data();
    void volumeStepsAndMute();
    void seekBy_data();
    void seekBy();
    void stepsGoToTheControlledDevice();

    void after_data();
    void after();
    void shuffleNeverRepeatsCurrent();
    void historyKeepsFiftyAndWalksBack();
    void previous_data();
    void previous();
    void completionStartsOneNext();
    void repeatModesAtTheEnd_data();
    void repeatModesAtTheEnd();
    void setQueueAndEnsureContains();
    void cycleRepeatAndRemoteMirror();
    void upcomingFollowsQueueAndCurrentSong();
    void theEndPlaysTheSongTheEngineWasToldOf_data();
    void theEndPlaysTheSongTheEngineWasToldOf();
};

void TestPlaybackLogic::remoteValues_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<qint64>("expectedDurationMs"); // -1: absent

    // The values of this row are deliberately not neutral: with no published state they must be
    // ignored, giving idle, position zero and no duration.
    QTest::newRow("not published yet") << false << true << true << 5LL << 9LL << "idle" << -1LL;
    // Loading decides the phase alone; the playing flag is still passed on as set.
    QTest::newRow("loading whatever the flag")
        << true << true << true << 0LL << 0LL << "loading" << -1LL;
    // A duration of 0 counts as unknown, so the result is empty and not a length of zero.
    QTest::newRow("paused, zero duration")
        << true << false << false << 1200LL << 0LL << "ready" << -1LL;
    QTest::newRow("playing") << true << true << false << 61000LL << 180500LL << "ready" << 180500LL;
}

// Builds the remote state only for rows marked present, then converts it with the three functions
// the holders' values are checked against. MediaDuration counts microseconds, so the table's 61000
// ms becomes 61000000.
void TestPlaybackLogic::remoteValues() {
    QFETCH(bool, present);
    QFETCH(bool, playing);
    QFETCH(bool, loading);
    QFETCH(qint64, positionMs);
    QFETCH(qint64, durationMs);
    QFETCH(QString, phase);
    QFETCH(qint64, expectedDurationMs);

    std::optional<RemotePlaybackState> remote;
    if (present) {
        remote = RemotePlaybackState{};
        remote->playing = playing;
        remote->loading = loading;
        remote->positionMs = positionMs;
        remote->durationMs = durationMs;
    }
    const EngineState state = engineStateFromRemote(remote);
    QCOMPARE(state.playing, present && playing);
    QCOMPARE(state.processingName(), phase);
    QCOMPARE(positionFromRemote(remote), present ? MediaDuration(positionMs * 1000) : 0us);
    const auto duration = durationFromRemote(remote);
    QCOMPARE(duration.has_value(), expectedDurationMs >= 0);
    if (duration)
        QCOMPARE(*duration, MediaDuration(expectedDurationMs * 1000));
}

// Follows state, position and duration through one change of control: engine, then a remote device
// that has published nothing, then one that has, then the engine again. The three subscriptions
// stay open throughout, so each switch happens under a live observer.
void TestPlaybackLogic::holdersSwitchBetweenEngineAndRemote() {
    Rig rig;
    auto keepState = rig.c().observe<PlayerState>();
    auto keepPosition = rig.c().observe<PlayerPosition>();
    auto keepDuration = rig.c().observe<PlayerDuration>();
    // The outer value must be there before it is dereferenced. For the duration, what comes out is
    // itself optional, so a known holder with an unknown length reads as nullopt.
    auto state = [&] { return *rig.c().read<PlayerState>().value(); };
    auto position = [&] { return *rig.c().read<PlayerPosition>().value(); };
    auto duration = [&] { return *rig.c().read<PlayerDuration>().value(); };

    QCOMPARE(state(), EngineState(false, ProcessingPhase::idle));
    QCOMPARE(position(), 0us);
    QCOMPARE(duration(), std::nullopt);

    rig.engine->setPosition(42s);
    rig.engine->setDuration(100s);
    // No source is loaded, so play sets the flag while the phase stays idle.
    rig.engine->play();
    QCOMPARE(position(), MediaDuration(42s));
    QCOMPARE(state(), EngineState(true, ProcessingPhase::idle));

    rig.chooseTarget(QStringLiteral("phone"));
    // Brings the observed holders up to date with the new target before they are read. The engine
    // still plays at 42 s, yet with nothing published the values must fall back to idle, zero and
    // no duration.
    rig.c().flush();
    QCOMPARE(state(), EngineState(false, ProcessingPhase::idle));
    QCOMPARE(position(), 0us);
    QCOMPARE(duration(), std::nullopt);

    RemotePlaybackState remote;
    remote.playing = true;
    remote.positionMs = 5000;
    remote.durationMs = 9000;
    rig.pushRemote(remote);
    rig.c().flush();
    QCOMPARE(state(), EngineState(true, ProcessingPhase::ready));
    QCOMPARE(position(), MediaDuration(5s));
    // The engine goes on by itself meanwhile; the holders do not follow it.
    rig.engine->setPosition(50s);
    QCOMPARE(position(), MediaDuration(5s));

    // Back on the engine, the holders must show where it is now, 50 s, and not the 42 s they last
    // took from it.
    rig.chooseTarget(std::nullopt);
    rig.c().flush();
    QCOMPARE(position(), MediaDuration(50s));
    QCOMPARE(duration(), std::optional<MediaDuration>(100s));
    QCOMPARE(state(), EngineState(true, ProcessingPhase::idle));
}

void TestPlaybackLogic::mediaDescription() {
    const SongModel song = songFor(QStringLiteral("s1"));
    const MediaDescription media = mediaItemFor(song);
    QCOMPARE(media.id, QStringLiteral("s1"));
    QCOMPARE(media.title, QStringLiteral("Song s1"));
    QCOMPARE(media.artist, std::optional<QString>(QStringLiteral("Artist s1")));
    QCOMPARE(media.artworkUri, std::optional<QUrl>(QUrl("http://music.test/media/s1.png")));
    QVERIFY(media.playable);

    // The artwork address has an opening bracket that is never closed, which QUrl rejects. The
    // description must then carry no artwork instead of an invalid address.
    const SongModel broken = SongModel::fromMap(
        QJsonObject{{"id", "b"}, {"song_url", "/a.mp3"}, {"thumbnail_url", "http://[::1"}},
        QString());
    QCOMPARE(mediaItemFor(broken).artworkUri, std::nullopt);
}

void TestPlaybackLogic::playStatus_data() {
    QTest::addColumn<bool>("current");
    QTest::addColumn<bool>("hasState");
    QTest::addColumn<bool>("playing");
    QTest::addColumn<int>("phase");
    QTest::addColumn<QString>("status");

    // The phases go through the table as int and are cast back to ProcessingPhase in playStatus().
    const int ready = int(ProcessingPhase::ready);
    const int buffering = int(ProcessingPhase::buffering);
    const int loading = int(ProcessingPhase::loading);
    QTest::newRow("other song") << false << true << true << ready << "PlayStatus.stopped";
    QTest::newRow("no engine state") << true << false << true << ready << "PlayStatus.stopped";
    QTest::newRow("playing and ready") << true << true << true << ready << "PlayStatus.playing";
    // Waiting needs both the wish to play and an engine that is not ready yet; the next row shows
    // that loading without the wish counts as stopped.
    QTest::newRow("wanted, buffering") << true << true << true << buffering << "PlayStatus.waiting";
    QTest::newRow("loading, not wanted")
        << true << true << false << loading << "PlayStatus.stopped";
    QTest::newRow("paused, ready") << true << true << false << ready << "PlayStatus.stopped";
    // The playing flag stays set when a song runs to its end, so the phase has to overrule it
    // here.
    QTest::newRow("completed, flag set")
        << true << true << true << int(ProcessingPhase::completed) << "PlayStatus.stopped";
}

// Passes an empty state for rows without one. Being another song or having no state gives stopped
// even with the playing flag set.
void TestPlaybackLogic::playStatus() {
    QFETCH(bool, current);
    QFETCH(bool, hasState);
    QFETCH(bool, playing);
    QFETCH(int, phase);
    QFETCH(QString, status);
    const std::optional<EngineState> state =
        hasState ? std::optional<EngineState>(EngineState(playing, ProcessingPhase(phase)))
                 : std::nullopt;
    QCOMPARE(playStatusText(playStatusOf(current, state)), status);
}

void TestPlaybackLogic::retryWatchdog_data() {
    QTest::addColumn<bool>("dropPlays");
    QTest::addColumn<int>("pauseAtMs"); // -1: no pause
    // How the pause comes: "user" toggles, "transfer" moves playback to another device
    // (which pauses the engine itself and chooses the target).
    QTest::addColumn<QString>("pausedBy");
    QTest::addColumn<QList<int>>("retriesAtMs");

    QTest::newRow("play takes") << false << -1 << "user" << QList<int>{};
    // Retries come 400 ms apart and end after three. The test watches until 2000 ms, so a fourth
    // at 1600 would show up as an extra entry.
    QTest::newRow("dropped plays: three retries")
        << true << -1 << "user" << QList<int>{400, 800, 1200};
    // The pause at 600 falls between the first retry at 400 and the one due at 800, which must not
    // come.
    QTest::newRow("pause in between stops them") << true << 600 << "user" << QList<int>{400};
    QTest::newRow("moving to another device stops them")
        << true << 600 << "transfer" << QList<int>{400};
}

// Moves the clock in steps of 100 ms and notes the time whenever the engine's play count has
// grown. A play the engine drops is still counted, which is what makes a retry visible.
void TestPlaybackLogic::retryWatchdog() {
    QFETCH(bool, dropPlays);
    QFETCH(int, pauseAtMs);
    QFETCH(QString, pausedBy);
    QFETCH(QList<int>, retriesAtMs);

    Rig rig;
    rig.engine->dropPlays = dropPlays;
    rig.play(songFor(QStringLiteral("a")));
    QCOMPARE(rig.engine->playCalls, 1);

    QList<int> retries;
    int seen = rig.engine->playCalls;
    for (int now = 100; now <= 2000; now += 100) {
        rig.timers->advance(100ms);
        // The clock alone is not enough: work woken by the timer gets its turn in the event loop
        // before the count is read.
        QCoreApplication::processEvents();
        if (now == pauseAtMs) {
            // The flag comes on late after all, and the user pauses.
            rig.engine->dropPlays = false;
            // Plays are let through for this one call, so the engine is really playing and the
            // toggle below acts as a pause.
            rig.engine->play();
            if (pausedBy == QLatin1String("user")) {
                blockingWait(rig.current()->togglePlay());
                QVERIFY(!rig.current()->wantsPlay());
            } else {
                blockingWait(rig.engine->pause());
                rig.chooseTarget(QStringLiteral("B"));
            }
            rig.engine->dropPlays = true;
            // The test's own play call above raised the count; taking it over here keeps it from
            // being listed as a retry at 600.
            seen = rig.engine->playCalls;
        }
        if (rig.engine->playCalls != seen) {
            retries << now;
            seen = rig.engine->playCalls;
        }
    }
    QCOMPARE(retries, retriesAtMs);
    // No timer may be left over. A matching list alone would not show whether the watchdog ended
    // or is merely waiting.
    QCOMPARE(rig.timers->waiting(), 0);
}

// An engine error keeps the song, pauses, reports and marks the song for a reload; the next toggle
// loads it again from the position it had reached. The second half checks that a failed reload
// leaves the same way back open.
void TestPlaybackLogic::errorThenToggleResumesWhereItStopped() {
    Rig rig;
    const SongModel a = songFor(QStringLiteral("a"));
    rig.play(a);
    rig.engine->setPosition(75s);

    QSignalSpy reports(rig.c().holder<PlaybackErrorNotifier>(), &HolderBase::stateReplaced);
    // Has to be registered before the error is emitted. It also works as a check, since Qt Test
    // fails the test if the announced message never arrives.
    QTest::ignoreMessage(QtDebugMsg, "Playback error: -13 connection lost");
    rig.engine->emitError({-13, QStringLiteral("connection lost")});
    // The error is waited for through the event loop, so the report need not be there when
    // emitError returns.
    QTRY_COMPARE(reports.size(), 1);
    QCOMPARE(rig.c().read<PlaybackErrorNotifier>()->message,
             QString::fromUtf8(CurrentSong::kStoppedMessage));
    QVERIFY(!rig.engine->playing());
    QVERIFY(rig.current()->needsReload());
    QVERIFY(!rig.current()->wantsPlay());
    QCOMPARE(rig.songId(), QStringLiteral("a"));

    blockingWait(rig.current()->togglePlay());
    // One load from the first play and one from the toggle: after an error, resuming means loading
    // again, not only setting the flag.
    QCOMPARE(rig.engine->loads.size(), 2);
    QCOMPARE(rig.engine->loads.last().start, std::optional<MediaDuration>(75s));
    QVERIFY(rig.engine->playing());
    QVERIFY(!rig.current()->needsReload());

    // A reload that fails keeps the song and the position for the next press.
    rig.engine->setPosition(80s);
    // From here loads stay open until the test ends them, so that the reload can be made to fail.
    rig.engine->autoLoad = false;
    // An error without text is logged with "null" in its place.
    QTest::ignoreMessage(QtDebugMsg, "Playback error: 7 null");
    rig.engine->emitError({7, std::nullopt});
    QTRY_COMPARE(reports.size(), 2);
    auto toggling = startTask(rig.current()->togglePlay());
    rig.engine->failLoad({-2, QStringLiteral("unreachable")});
    QTRY_VERIFY(toggling->done);
    // The failed reload is told through the notifier, as the third report, and is not thrown out
    // of togglePlay().
    QVERIFY(!toggling->error);
    QCOMPARE(reports.size(), 3);
    QCOMPARE(rig.songId(), QStringLiteral("a"));
    QVERIFY(rig.current()->needsReload());
    // The position comes from before the failed reload, 80 s, so another press can still continue
    // there.
    QCOMPARE(rig.current()->resumeAt(), MediaDuration(80s));
}

void TestPlaybackLogic::errorsDroppedWhileLoadingOrEmpty_data() {
    QTest::addColumn<bool>("withSong");
    QTest::newRow("no current song") << false;
    QTest::newRow("load in progress") << true;
}

void TestPlaybackLogic::errorsDroppedWhileLoadingOrEmpty() {
    QFETCH(bool, withSong);
    Rig rig;
    std::shared_ptr<Running> selecting;
    // autoLoad is off at this point, so the select stays in its load while the error arrives.
    if (withSong)
        selecting = startTask(rig.current()->select(songFor(QStringLiteral("a"))));
    QSignalSpy reports(rig.c().holder<PlaybackErrorNotifier>(), &HolderBase::stateReplaced);
    rig.engine->emitError({-1, QStringLiteral("boom")});
    // Gives a queued handler the chance to run; without a turn of the event loop, finding no
    // report would prove nothing.
    QTest::qWait(0);
    QCOMPARE(reports.size(), 0);
    QCOMPARE(rig.engine->pauseCalls, 0);
    if (selecting) {
        // Lands the load so the started task ends while the rig it works on still exists.
        rig.engine->finishLoad();
        QTRY_VERIFY(selecting->done);
    }
}

// The newer select takes over. The older one must end at once and without an error, although its
// song never finished loading, and loading must stay on for b.
void TestPlaybackLogic::twoQuickSelects() {
    Rig rig;
    auto first = startTask(rig.current()->select(songFor(QStringLiteral("a"))));
    auto second = startTask(rig.current()->select(songFor(QStringLiteral("b"))));
    QTRY_VERIFY(first->done);
    QVERIFY(!first->error);
    QVERIFY(rig.current()->isLoading());
    QCOMPARE(rig.songId(), QStringLiteral("b"));
    // Lands the load that is still open, which is the one for b; the one for a was already given
    // up.
    rig.engine->finishLoad();
    QTRY_VERIFY(second->done);
    QVERIFY(!second->error);
    QVERIFY(!rig.current()->isLoading());
    QCOMPARE(rig.engine->loads.size(), 2);
}

void TestPlaybackLogic::selectOfLoadedCurrentSongDoesNothing() {
    Rig rig;
    rig.engine->autoLoad = true;
    const SongModel a = songFor(QStringLiteral("a"));
    blockingWait(rig.current()->select(a));
    rig.engine->setPosition(12s);
    // A second object with the same id must be recognised as the current song. A reload or a seek
    // here would lose the 12 s already played.
    blockingWait(rig.current()->select(songFor(QStringLiteral("a"))));
    QCOMPARE(rig.engine->loads.size(), 1);
    QCOMPARE(rig.engine->position(), MediaDuration(12s));
    QVERIFY(rig.engine->seeks.isEmpty());
}

// The song is shown as soon as it is asked for, so a failed first load has to take it back. Unlike
// a failed reload after an error, this failure reaches the caller.
void TestPlaybackLogic::failedSelectClearsTheSong() {
    Rig rig;
    auto selecting = startTask(rig.current()->playOrToggle(songFor(QStringLiteral("a"))));
    QCOMPARE(rig.songId(), QStringLiteral("a"));
    rig.engine->failLoad({-13, QStringLiteral("Failed to open")});
    QTRY_VERIFY(selecting->done);
    QVERIFY(selecting->error);
    try {
        // Rethrown to check the type as well as the text: another exception type would pass this
        // handler and fail the test.
        std::rethrow_exception(selecting->error);
    } catch (const EngineFailure &failure) {
        QCOMPARE(QString::fromUtf8(failure.what()), QStringLiteral("Failed to open"));
    }
    QVERIFY(!rig.song());
    QVERIFY(!rig.current()->isLoading());
    QCOMPARE(rig.engine->playCalls, 0);
    // A song that never loaded must not be listed as recently played.
    QVERIFY(rig.recent().isEmpty());
}

void TestPlaybackLogic::playOrToggleOfCurrentOnlyToggles() {
    Rig rig;
    const SongModel a = songFor(QStringLiteral("a"));
    const SongModel b = songFor(QStringLiteral("b"));
    rig.play(b);
    rig.play(a);
    QCOMPARE(rig.recent(), (QStringList{"a", "b"}));
    // A newly chosen song is loaded without a start position, so nothing of the previous song's
    // position carries over.
    QCOMPARE(rig.engine->loads.last().start, std::nullopt);
    blockingWait(rig.current()->playOrToggle(b));
    QCOMPARE(rig.recent(), (QStringList{"b", "a"}));
    // The song is already current, so this press pauses. The loads stay at three, for b, a and b,
    // and the recent list keeps its order.
    blockingWait(rig.current()->playOrToggle(b));
    QVERIFY(!rig.engine->playing());
    QCOMPARE(rig.engine->loads.size(), 3);
    QCOMPARE(rig.recent(), (QStringList{"b", "a"}));
}

// At the end the flag is still set, so the first press counts as a pause and also rewinds to zero.
// The second press then plays from the start.
void TestPlaybackLogic::toggleOfCompletedSongRewindsAndPauses() {
    Rig rig;
    rig.play(songFor(QStringLiteral("a")));
    // Without repeat and with an empty queue nothing follows, so the song stays completed until
    // the press.
    rig.queue()->setRepeat(QueueRepeat::off);
    rig.engine->setPosition(180s);
    rig.engine->setPhaseTo(ProcessingPhase::completed);
    QVERIFY(rig.engine->playing());
    blockingWait(rig.current()->togglePlay());
    QCOMPARE(rig.engine->seeks.last(), 0us);
    QVERIFY(!rig.engine->playing());
    blockingWait(rig.current()->togglePlay());
    QVERIFY(rig.engine->playing());
}

void TestPlaybackLogic::takeOver_data() {
    QTest::addColumn<bool>("playing");
    QTest::newRow("playing") << true;
    QTest::newRow("paused") << false;
}

void TestPlaybackLogic::takeOver() {
    QFETCH(bool, playing);
    Rig rig;
    rig.engine->autoLoad = true;
    // Without a song there is nothing to take over, even with a position and the playing flag
    // given.
    blockingWait(rig.current()->takeOver(std::nullopt, 3s, true));
    QVERIFY(!rig.song());

    blockingWait(rig.current()->takeOver(songFor(QStringLiteral("a")), 42s, playing));
    QCOMPARE(rig.songId(), QStringLiteral("a"));
    // Paused too, the engine gets the song that is shown, so that Play plays that one.
    QCOMPARE(rig.engine->loads.size(), 1);
    QCOMPARE(rig.engine->playing(), playing);
    if (!playing) {
        blockingWait(rig.current()->togglePlay());
        // Still one load: the toggle plays what takeOver() loaded, which is why the start at 42 s
        // remains valid.
        QCOMPARE(rig.engine->loads.size(), 1);
        QVERIFY(rig.engine->playing());
    }
    QCOMPARE(rig.engine->loads.first().start, std::optional<MediaDuration>(42s));
}

// Two failures with the same text are two events. If equal messages were taken as no change, the
// second would go unseen.
void TestPlaybackLogic::sameMessageNotifiesTwice() {
    Rig rig;
    QSignalSpy reports(rig.c().holder<PlaybackErrorNotifier>(), &HolderBase::stateReplaced);
    rig.c().holder<PlaybackErrorNotifier>()->report(QStringLiteral("x"));
    rig.c().holder<PlaybackErrorNotifier>()->report(QStringLiteral("x"));
    QCOMPARE(reports.size(), 2);
}

// With a target chosen, the whole set of player and queue operations must leave the engine without
// loads, plays, seeks or a volume change. The shown song and the recent list are still updated
// here.
void TestPlaybackLogic::remoteTargetTurnsOperationsIntoCommands() {
    Rig rig;
    rig.queue()->setQueue(songs({"a", "b"}));
    rig.chooseTarget(QStringLiteral("phone"));
    blockingWait(rig.current()->playOrToggle(songFor(QStringLiteral("b"))));
    QCOMPARE(rig.songId(), QStringLiteral("b"));
    QCOMPARE(rig.recent(), QStringList{"b"});
    // The results of these calls are not compared one by one; what counts is that the engine
    // checks below still find it untouched.
    blockingWait(rig.current()->togglePlay());
    blockingWait(rig.current()->seek(1234900us));
    blockingWait(rig.current()->setVolume(0.5));
    blockingWait(rig.queue()->next());
    blockingWait(rig.queue()->previous());
    QVERIFY(rig.engine->loads.isEmpty());
    QCOMPARE(rig.engine->playCalls, 0);
    QVERIFY(rig.engine->seeks.isEmpty());
    QCOMPARE(rig.engine->volume(), 1.0);

    // The current song follows the controlled device's published state.
    RemotePlaybackState remote;
    remote.song = songFor(QStringLiteral("c"));
    rig.pushRemote(remote);
    QCOMPARE(rig.songId(), QStringLiteral("c"));
    QCOMPARE(rig.queue()->history().size(), 1);
}

void TestPlaybackLogic::commandData() {
    // Microseconds are cut to whole milliseconds, not rounded: 1234900 gives 1234 and 999 gives 0.
    QCOMPARE(seekCommandData(1234900us).toJson(), QByteArray(R"({"position_ms":1234})"));
    QCOMPARE(seekCommandData(999us).toJson(), QByteArray(R"({"position_ms":0})"));
    // A whole number keeps its decimal point in the JSON text.
    QCOMPARE(volumeCommandData(1.0).toJson(), QByteArray(R"({"value":1.0})"));
    // The command carries the song itself and the complete queue in order, with the song to play
    // still in its place.
    const QJsonObject play =
        playCommandData(songFor(QStringLiteral("b")), songs({"a", "b", "c"})).toObject();
    QCOMPARE(play.value("song").toObject().value("id").toString(), QStringLiteral("b"));
    QCOMPARE(play.value("song").toObject().value("song_url").toString(),
             QStringLiteral("http://music.test/media/b.mp3"));
    QStringList queued;
    for (const QJsonValue &entry : play.value("queue").toArray())
        queued << entry.toObject().value("id").toString();
    QCOMPARE(queued, (QStringList{"a", "b", "c"}));
}

void TestPlaybackLogic::volumeStepsAndMute_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<QString>("presses"); // "up", "down" and "mute", in order
    QTest::addColumn<double>("volume");

    QTest::newRow("up") << 0.53 << "up" << 0.58;
    QTest::newRow("down twice") << 0.5 << "down down" << 0.4;
    // 0.98 plus 0.05 would be 1.03 and is held at 1.0; in the next row 0.02 minus 0.05 is held at
    // 0.
    QTest::newRow("up stops at full") << 0.98 << "up" << 1.0;
    QTest::newRow("down stops at silence") << 0.02 << "down" << 0.0;
    QTest::newRow("mute") << 0.7 << "mute" << 0.0;
    QTest::newRow("mute and unmute") << 0.7 << "mute mute" << 0.7;
    // Muting remembers 0.7. The step down finds silence and leaves it and the remembered value
    // alone, so the last press returns to 0.7.
    QTest::newRow("down while muted stays silent, unmute restores")
        << 0.7 << "mute down mute" << 0.7;
    // The step up starts from silence, not from 0.7, and gives 0.05. The second mute then
    // remembers 0.05, and the last press brings that back.
    QTest::newRow("up while muted, then mute again") << 0.7 << "mute up mute mute" << 0.05;
    QTest::newRow("silent without a mute: unmute gives full volume") << 0.0 << "mute" << 1.0;
}

// Replays the presses in order on one rig, since mute depends on what came before. QCOMPARE allows
// doubles a tiny rounding difference, but the rows expecting 0.0 need exactly zero.
void TestPlaybackLogic::volumeStepsAndMute() {
    QFETCH(double, start);
    QFETCH(QString, presses);
    QFETCH(double, volume);
    Rig rig;
    rig.play(songFor(QStringLiteral("a")));
    blockingWait(rig.current()->setVolume(start));
    for (const QString &press : presses.split(u' ')) {
        if (press == QLatin1String("up"))
            blockingWait(rig.current()->changeVolumeBy(0.05));
        else if (press == QLatin1String("down"))
            blockingWait(rig.current()->changeVolumeBy(-0.05));
        else
            blockingWait(rig.current()->toggleMute());
    }
    QCOMPARE(rig.engine->volume(), volume);
}

void TestPlaybackLogic::seekBy_data() {
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<qint64>("durationMs"); // 0: not known
    QTest::addColumn<qint64>("deltaMs");
    QTest::addColumn<qint64>("expectedMs");

    QTest::newRow("forward") << 5000LL << 60000LL << 10000LL << 15000LL;
    QTest::newRow("back") << 25000LL << 60000LL << -10000LL << 15000LL;
    // 4000 minus 10000 would be negative and is held at 0.
    QTest::newRow("back from near the start") << 4000LL << 60000LL << -10000LL << 0LL;
    QTest::newRow("forward near the end stops at the end")
        << 55000LL << 60000LL << 10000LL << 60000LL;
    // With no length known there is no upper bound, so the target is the plain sum, 65000.
    QTest::newRow("forward with the length not known") << 55000LL << 0LL << 10000LL << 65000LL;
}

void TestPlaybackLogic::seekBy() {
    QFETCH(qint64, positionMs);
    QFETCH(qint64, durationMs);
    QFETCH(qint64, deltaMs);
    QFETCH(qint64, expectedMs);
    Rig rig;
    rig.play(songFor(QStringLiteral("a")));
    rig.engine->setPosition(std::chrono::milliseconds(positionMs));
    // An unknown length is handed over as empty; passing 0 on would mean a known length of zero.
    rig.engine->setDuration(
        durationMs > 0 ? std::optional<MediaDuration>(std::chrono::milliseconds(durationMs))
                       : std::nullopt);
    blockingWait(rig.current()->seekBy(std::chrono::milliseconds(deltaMs)));
    // Comparing the whole list also checks that one press causes one seek, to an absolute
    // position.
    QCOMPARE(rig.engine->seeks, QList<MediaDuration>{std::chrono::milliseconds(expectedMs)});
}

// The keys drive what the player shows: with another device controlled, its published
// position and volume are where they start from, and the engine here is left alone.
void TestPlaybackLogic::stepsGoToTheControlledDevice() {
    Rig rig;
    rig.play(songFor(QStringLiteral("a")));
    blockingWait(rig.current()->setVolume(0.8));
    // Drops whatever was recorded so far, so the empty list checked below speaks for the remote
    // part alone.
    rig.engine->seeks.clear();
    rig.chooseTarget(QStringLiteral("phone"));
    RemotePlaybackState remote;
    remote.song = songFor(QStringLiteral("b"));
    remote.positionMs = 30000;
    remote.durationMs = 35000;
    remote.volume = 0.4;
    rig.pushRemote(remote);

    blockingWait(rig.current()->seekBy(10s));
    // The step goes out as a command and does not change the mirrored volume. It stays 0.4 until
    // the device publishes another, which is why the mute below remembers 0.4 and not 0.45.
    blockingWait(rig.current()->changeVolumeBy(0.05));
    blockingWait(rig.current()->toggleMute());
    QVERIFY(rig.engine->seeks.isEmpty());
    QCOMPARE(rig.engine->volume(), 0.8);
    // The mute remembers the device's volume, not this engine's.
    QCOMPARE(rig.current()->volumeBeforeMute(), std::optional<double>(0.4));
}

void TestPlaybackLogic::after_data() {
    QTest::addColumn<QString>("current");
    // Cast to QueueRepeat in the test: 0 is off, 1 is all and 2 is one.
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QString>("expected"); // "-": none

    QTest::newRow("middle") << "a" << 0 << "b";
    QTest::newRow("last, off") << "c" << 0 << "-";
    // Repeat one does not make a song its own successor here: after() gives none at the end, as
    // with repeat off.
    QTest::newRow("last, one") << "c" << 2 << "-";
    QTest::newRow("last, all") << "c" << 1 << "a";
    // A song outside the queue is followed by the queue's first.
    QTest::newRow("not in queue") << "x" << 0 << "a";
}

void TestPlaybackLogic::after() {
    QFETCH(QString, current);
    QFETCH(int, repeat);
    QFETCH(QString, expected);
    Rig rig;
    rig.queue()->setQueue(songs({"a", "b", "c"}));
    rig.queue()->setRepeat(QueueRepeat(repeat));
    const auto next = rig.queue()->after(songFor(current));
    QCOMPARE(next ? next->id() : QStringLiteral("-"), expected);
}

void TestPlaybackLogic::shuffleNeverRepeatsCurrent() {
    Rig rig;
    rig.queue()->setQueue(songs({"a", "b", "c"}));
    rig.queue()->setShuffle(true);
    QSet<QString> drawn;
    // With two songs to choose from, 300 fair draws leave practically no chance of missing one, so
    // the check of the drawn set does not depend on luck.
    for (int i = 0; i < 300; ++i) {
        const auto next = rig.queue()->after(songFor(QStringLiteral("b")));
        QVERIFY(next);
        QVERIFY(next->id() != QStringLiteral("b"));
        drawn << next->id();
    }
    QCOMPARE(drawn, (QSet<QString>{"a", "c"}));

    // A queue of one song: itself with repeat all or one, none with repeat off.
    rig.queue()->setQueue(songs({"a"}));
    const SongModel a = songFor(QStringLiteral("a"));
    // Shuffle is still on here, so even the shuffled draw has to handle having no other song.
    QVERIFY(!rig.queue()->after(a));
    rig.queue()->setRepeat(QueueRepeat::one);
    QCOMPARE(rig.queue()->after(a)->id(), QStringLiteral("a"));
    rig.queue()->setRepeat(QueueRepeat::all);
    QCOMPARE(rig.queue()->after(a)->id(), QStringLiteral("a"));
}

// A song enters the history when it is left, and going back takes it out again. The first half
// checks the size limit, the second the way back.
void TestPlaybackLogic::historyKeepsFiftyAndWalksBack() {
    Rig rig;
    rig.engine->autoLoad = true;
    // Selects 52 songs, 0 to 51. The last one is current, so 51 were left, and the limit of 50
    // drops the oldest, 0. The list runs from oldest to newest.
    for (int i = 0; i <= 51; ++i)
        blockingWait(rig.current()->select(songFor(QString::number(i))));
    const QList<SongModel> &history = rig.queue()->history();
    QCOMPARE(history.size(), 50);
    QCOMPARE(history.first().id(), QStringLiteral("1"));
    QCOMPARE(history.last().id(), QStringLiteral("50"));

    // A, B, C in order, then previous twice within 3 s: B, then A; C is not remembered.
    Rig walk;
    walk.queue()->setQueue(songs({"a", "b", "c"}));
    for (const char *id : {"a", "b", "c"})
        walk.play(songFor(QString::fromLatin1(id)));
    // Set before each step back, because a position past 3 s would restart the song instead.
    walk.engine->setPosition(1s);
    blockingWait(walk.queue()->previous());
    QCOMPARE(walk.songId(), QStringLiteral("b"));
    walk.engine->setPosition(2s);
    blockingWait(walk.queue()->previous());
    QCOMPARE(walk.songId(), QStringLiteral("a"));
    // The history was a, b; going back took b and then a, and neither c nor b was added on the
    // way.
    QVERIFY(walk.queue()->history().isEmpty());
}

void TestPlaybackLogic::previous_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<bool>("shuffle");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QString>("expected"); // "restart": seek to zero, same song

    QTest::newRow("past 3 s restarts") << "b" << 3500LL << false << 0 << "restart";
    // The limit itself still goes back: 3000 ms leads to the song before, 3500 ms restarts.
    QTest::newRow("exactly 3 s goes back") << "b" << 3000LL << false << 0 << "a";
    QTest::newRow("2 s, song before") << "c" << 2000LL << false << 0 << "b";
    // Repeat all wraps backwards too; without it, the next row, the first song has nothing before
    // it and restarts.
    QTest::newRow("first, repeat all: last") << "a" << 2000LL << false << 1 << "c";
    QTest::newRow("first, repeat off: restart") << "a" << 2000LL << false << 0 << "restart";
    // With shuffle on, the queue order says nothing about what was played before. Although a
    // stands before b and repeat is all, an empty history means a restart.
    QTest::newRow("shuffle, no history: restart") << "b" << 1000LL << true << 1 << "restart";
}

// One song is played, so the history is empty and the outcome rests on queue order, repeat and
// position.
void TestPlaybackLogic::previous() {
    QFETCH(QString, current);
    QFETCH(qint64, positionMs);
    QFETCH(bool, shuffle);
    QFETCH(int, repeat);
    QFETCH(QString, expected);

    Rig rig;
    rig.queue()->setQueue(songs({"a", "b", "c"}));
    rig.play(songFor(current));
    rig.queue()->setShuffle(shuffle);
    rig.queue()->setRepeat(QueueRepeat(repeat));
    rig.engine->setPosition(MediaDuration(positionMs * 1000));
    blockingWait(rig.queue()->previous());
    if (expected == QStringLiteral("restart")) {
        QCOMPARE(rig.songId(), current);
        QCOMPARE(rig.engine->seeks, QList<MediaDuration>{0us});
        // A restart seeks within the loaded song and must not load it again.
        QCOMPARE(rig.engine->loads.size(), 1);
    } else {
        QCOMPARE(rig.songId(), expected);
        // Going back does not put the song it left into the history.
        QVERIFY(rig.queue()->history().isEmpty());
    }
}

void TestPlaybackLogic::loadsInFlight_data() {
    // Steps, one at a time: "play X" (playOrToggle), "select X", "toggle", "pause", "stop"
    // (the engine's), "target X" / "target -" (control of device X begins / ends),
    // "mirror X@ms" (X's state while controlling), "wait ms" on the test's clock, on which
    // a load takes 300 ms, a pause 50 ms and a seek 20 ms.
    QTest::addColumn<QStringList>("steps");
    // Reads as the current song, then the last loaded song with its start in milliseconds, then
    // the playing flag. "-@0" means the engine has nothing ready.
    QTest::addColumn<QString>("outcome");

    QTest::newRow("nothing in the way: the song plays once loaded")
        << QStringList{"play b", "wait 100"} << "shown=b loaded=b@0 playing=1";
    QTest::newRow("pause during the load: it stays paused")
        << QStringList{"play b", "wait 100", "toggle"} << "shown=b loaded=b@0 playing=0";
    // 400 ms is past the 300 ms load, so a is really playing when b starts to load; the pause must
    // apply to b and not get lost with a.
    QTest::newRow("pause while a song plays and the next loads")
        << QStringList{"play a", "wait 400", "play b", "wait 100", "toggle"}
        << "shown=b loaded=b@0 playing=0";
    QTest::newRow("pause command during the load")
        << QStringList{"play b", "wait 100", "pause"} << "shown=b loaded=b@0 playing=0";
    QTest::newRow("two presses during the load: it plays")
        << QStringList{"play b", "wait 100", "toggle", "toggle"} << "shown=b loaded=b@0 playing=1";
    QTest::newRow("a press during a load without play: it plays once loaded")
        << QStringList{"select b", "wait 100", "toggle"} << "shown=b loaded=b@0 playing=1";
    // The wish to play belongs to the request that made it; a later select without play must not
    // inherit it from b.
    QTest::newRow("a newer load without play replaces the wish to play")
        << QStringList{"play b", "wait 100", "select c"} << "shown=c loaded=c@0 playing=0";
    QTest::newRow("a newer play during the load: the newer song plays")
        << QStringList{"play b", "wait 100", "play c"} << "shown=c loaded=c@0 playing=1";
    // Stopping the engine empties it but leaves the song shown.
    QTest::newRow("stop during the load")
        << QStringList{"play b", "wait 100", "stop"} << "shown=b loaded=-@0 playing=0";
    QTest::newRow("control moves away during the load")
        << QStringList{"play b", "wait 100", "target x"} << "shown=b loaded=b@0 playing=0";
    // Control returns before the device has mirrored anything, so b stays the shown song. Having
    // given up playing once, it must not start by itself when its load lands.
    QTest::newRow("control moves away and ends during the load")
        << QStringList{"play b", "wait 100", "target x", "target -"}
        << "shown=b loaded=b@0 playing=0";
    QTest::newRow("control ends: the shown song is loaded at the mirrored position, paused")
        << QStringList{"play a", "wait 400", "target x", "mirror c@42000", "target -"}
        << "shown=c loaded=c@42000 playing=0";
    // Two loads compete, the one for a begun before and the one for c. The song on display
    // decides, whichever load lands last.
    QTest::newRow("control ends during a load here: the mirrored song wins")
        << QStringList{"play a", "wait 100", "target x", "mirror c@42000", "target -"}
        << "shown=c loaded=c@42000 playing=0";
    QTest::newRow("Play after control ended plays the shown song, not the engine's old one")
        << QStringList{"play a",   "wait 400", "target x", "mirror c@42000",
                       "target -", "wait 400", "toggle"}
        << "shown=c loaded=c@42000 playing=1";
    // 100 ms into the 300 ms load of c the press cannot start anything yet. It has to be
    // remembered and carried out when the load lands, without losing the start at 42 s.
    QTest::newRow("Play pressed while the shown song still loads after control ended")
        << QStringList{"play a",   "wait 400", "target x", "mirror c@42000",
                       "target -", "wait 100", "toggle"}
        << "shown=c loaded=c@42000 playing=1";
}

// Runs each step as its own task without waiting for the one before, lets everything settle, and
// sums up the end state in one string. A failing row thus shows song, load and flag together.
void TestPlaybackLogic::loadsInFlight() {
    QFETCH(QStringList, steps);
    QFETCH(QString, outcome);
    Rig rig;
    // Lets loads, pauses and seeks take time on the same clock as the play retries, so their order
    // is exact and repeatable.
    rig.engine->takeTime(rig.timers.get(), 300ms, 50ms, 20ms);
    std::vector<std::shared_ptr<Running>> running;
    for (const QString &step : steps) {
        const QString verb = step.section(' ', 0, 0);
        const QString arg = step.section(' ', 1);
        if (verb == "play")
            running.push_back(startTask(rig.current()->playOrToggle(songFor(arg))));
        else if (verb == "select")
            running.push_back(startTask(rig.current()->select(songFor(arg))));
        else if (verb == "toggle")
            running.push_back(startTask(rig.current()->togglePlay()));
        else if (verb == "pause")
            running.push_back(startTask(rig.current()->pause()));
        else if (verb == "stop")
            running.push_back(startTask(rig.engine->stop()));
        else if (verb == "target")
            rig.chooseTarget(arg == "-" ? std::nullopt : std::optional<QString>(arg));
        else if (verb == "mirror") {
            RemotePlaybackState mirrored;
            mirrored.song = songFor(arg.section('@', 0, 0));
            mirrored.positionMs = arg.section('@', 1).toLongLong();
            rig.pushRemote(mirrored);
        } else if (verb == "wait")
            rig.timers->advance(std::chrono::milliseconds(arg.toInt()));
        else
            QFAIL(qPrintable("unknown step " + step));
        // Lets the step take effect before the next one; otherwise several presses could be seen
        // as arriving together.
        QCoreApplication::processEvents();
    }
    // Everything in flight lands, the play retries included.
    for (int i = 0; i < 10; ++i) {
        rig.timers->advance(500ms);
        QCoreApplication::processEvents();
    }
    // Overtaken requests must end as well; one left waiting would show up here.
    for (const auto &task : running)
        QVERIFY(task->done);

    QString loaded = QStringLiteral("-@0");
    // The list records requests, not results, and keeps its entries after a stop. The phase tells
    // whether the last one is really loaded.
    if (rig.engine->processingState() == ProcessingPhase::ready && !rig.engine->loads.isEmpty()) {
        const FakeAudioEngine::LoadCall &last = rig.engine->loads.last();
        // The song's id is the file name before the first dot, so b.mp3 gives b. The start is
        // counted in microseconds and divided down to milliseconds, 0 if none was given.
        loaded = QStringLiteral("%1@%2")
                     .arg(QUrl(last.url).fileName().section('.', 0, 0))
                     .arg(last.start ? last.start->count() / 1000 : 0);
    }
    QCOMPARE(QStringLiteral("shown=%1 loaded=%2 playing=%3")
                 .arg(rig.songId(), loaded)
                 .arg(rig.engine->playing()),
             outcome);
}

// The queue starts the next song from inside the delivery of `completed`: the player's
// state must end at the next song's loading, not at the `completed` delivered after it.
void TestPlaybackLogic::endOfSongReachesEverySubscriberInOrder() {
    Rig rig;
    Subscription keepState = rig.c().observe<PlayerState>();
    QList<ProcessingPhase> seenLast;
    // Subscribes after the rig's queue and the player state, so it would be the one to see a wrong
    // order if a nested change were delivered ahead of the one that caused it.
    Subscription last =
        rig.engine->subscribeState([&](const EngineState &state) { seenLast << state.processing; });
    rig.queue()->setQueue(songs({"a", "b"}));
    rig.play(songFor(QStringLiteral("a")));
    // Keeps the load of b open, so the state is still at loading when it is checked.
    rig.engine->autoLoad = false;
    seenLast.clear();
    rig.engine->setPhaseTo(ProcessingPhase::completed);
    // Compared without waiting: the next song is already current when setPhaseTo() returns.
    QCOMPARE(rig.songId(), QStringLiteral("b"));
    QVERIFY(rig.engine->hasPendingLoad());
    // Exactly two states in this order: the loading caused by the completion may not overtake it
    // or be followed by a second completed.
    QCOMPARE(seenLast,
             (QList<ProcessingPhase>{ProcessingPhase::completed, ProcessingPhase::loading}));
    const auto &shown = rig.c().read<PlayerState>();
    QVERIFY(shown.value());
    QCOMPARE(shown.value()->processing, ProcessingPhase::loading);
}

// The end of a song can be reported more than once, here by a pause after it. The queue must move
// on a single step, to b and not to c.
void TestPlaybackLogic::completionStartsOneNext() {
    Rig rig;
    rig.queue()->setQueue(songs({"a", "b", "c"}));
    rig.play(songFor(QStringLiteral("a")));
    rig.engine->autoLoad = false;
    rig.engine->setPhaseTo(ProcessingPhase::completed);
    startDetached(rig.engine->pause(),
                  "Pausing"); // reported again as completed with the flag clear
    QTRY_COMPARE(rig.engine->loads.size(), 2);
    QCOMPARE(rig.songId(), QStringLiteral("b"));
    QVERIFY(rig.engine->hasPendingLoad());
    rig.engine->finishLoad();
    QTRY_VERIFY(!rig.current()->isLoading());
    // Checked again after the load has landed, because a second step could also have been waiting
    // for it.
    QCOMPARE(rig.engine->loads.size(), 2);
}

void TestPlaybackLogic::repeatModesAtTheEnd_data() {
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("recent");
    QTest::newRow("off: stays completed") << 0 << "c" << QStringList{"c"};
    QTest::newRow("all: first song") << 1 << "a" << QStringList{"a", "c"};
    // Repeat one starts the same song over, which does not count as another entry in the recent
    // list.
    QTest::newRow("one: same song, not recorded") << 2 << "c" << QStringList{"c"};
}

void TestPlaybackLogic::repeatModesAtTheEnd() {
    QFETCH(int, repeat);
    QFETCH(QString, expected);
    QFETCH(QStringList, recent);
    Rig rig;
    rig.queue()->setQueue(songs({"a", "b", "c"}));
    rig.queue()->setRepeat(QueueRepeat(repeat));
    rig.play(songFor(QStringLiteral("c")));
    rig.engine->setPosition(180s);
    rig.engine->setPhaseTo(ProcessingPhase::completed);
    // The next song's load is waited for here; the other two modes load nothing, so waiting for a
    // second load would time out.
    if (repeat == int(QueueRepeat::all))
        QTRY_COMPARE(rig.engine->loads.size(), 2);
    QTRY_COMPARE(rig.recent(), recent);
    QCOMPARE(rig.songId(), expected);
    if (repeat == int(QueueRepeat::one)) {
        // Repeat one rewinds and plays what is loaded. The second play call is the restart, the
        // first came from the test's own play.
        QCOMPARE(rig.engine->seeks, QList<MediaDuration>{0us});
        QCOMPARE(rig.engine->processingState(), ProcessingPhase::ready);
        QCOMPARE(rig.engine->playCalls, 2);
    }
    if (repeat == int(QueueRepeat::off))
        QCOMPARE(rig.engine->processingState(), ProcessingPhase::completed);
}

void TestPlaybackLogic::setQueueAndEnsureContains() {
    Rig rig;
    rig.queue()->setQueue(songs({"a", "b"}));
    // An empty list is ignored, so the two songs stay.
    rig.queue()->setQueue({});
    QCOMPARE(rig.c().read<PlayQueue>().songs().size(), 2);

    rig.play(songFor(QStringLiteral("a")));
    rig.play(songFor(QStringLiteral("b")));
    // The song is already in the queue, so both the queue and the history stay as they are.
    rig.queue()->ensureContains(songFor(QStringLiteral("a")));
    QCOMPARE(rig.c().read<PlayQueue>().songs().size(), 2);
    QCOMPARE(rig.queue()->history().size(), 1);

    // An unknown song replaces the whole queue, and the history goes with it.
    rig.queue()->ensureContains(songFor(QStringLiteral("z")));
    QCOMPARE(rig.c().read<PlayQueue>().songs().size(), 1);
    QCOMPARE(rig.c().read<PlayQueue>().songs().first().id(), QStringLiteral("z"));
    QVERIFY(rig.queue()->history().isEmpty());
}

void TestPlaybackLogic::cycleRepeatAndRemoteMirror() {
    Rig rig;
    QStringList modes;
    for (int i = 0; i < 3; ++i) {
        // A new queue starts with repeat off, so three steps give all, one and off again.
        rig.queue()->cycleRepeat();
        modes << queueRepeatText(rig.c().read<PlayQueue>().repeat());
    }
    QCOMPARE(modes, (QStringList{"QueueRepeat.all", "QueueRepeat.one", "QueueRepeat.off"}));

    RemotePlaybackState remote;
    remote.shuffle = true;
    remote.repeat = QStringLiteral("all");
    // Nobody is being controlled yet, so a published shuffle must not reach the local queue. The
    // same state is pushed again once a target is chosen, and then it counts.
    rig.pushRemote(remote);
    QVERIFY(!rig.c().read<PlayQueue>().shuffle());

    rig.chooseTarget(QStringLiteral("phone"));
    rig.pushRemote(remote);
    QVERIFY(rig.c().read<PlayQueue>().shuffle());
    QCOMPARE(rig.c().read<PlayQueue>().repeat(), QueueRepeat::all);
    // A repeat text the queue does not know is read as off, even though it was all before.
    remote.repeat = QStringLiteral("sometimes");
    rig.pushRemote(remote);
    QCOMPARE(rig.c().read<PlayQueue>().repeat(), QueueRepeat::off);
}

// The engine is told, at every change of the current song, the queue, shuffle, repeat or
// the device that plays, which song follows: never one that the end would not play.
void TestPlaybackLogic::upcomingFollowsQueueAndCurrentSong() {
    Rig rig;
    // Shows what the engine was told as "current->next", or "-" if nothing follows. Including the
    // song it follows catches an entry left over from an earlier song.
    const auto upcoming = [&] {
        const std::optional<UpcomingSource> next = rig.engine->upcoming();
        if (!next)
            return QStringLiteral("-");
        return QUrl(next->after).fileName().section(u'.', 0, 0) + QStringLiteral("->") +
               QUrl(next->url).fileName().section(u'.', 0, 0);
    };
    QCOMPARE(upcoming(), QStringLiteral("-"));
    rig.queue()->setQueue(songs({"a", "b", "c"}));
    QCOMPARE(upcoming(), QStringLiteral("-")); // nothing current
    rig.play(songFor(QStringLiteral("b")));
    QCOMPARE(upcoming(), QStringLiteral("b->c"));
    rig.queue()->setRepeat(QueueRepeat::one);
    // At the end repeat one plays the same song again, so b follows itself, although after() names
    // no such successor.
    QCOMPARE(upcoming(), QStringLiteral("b->b"));
    rig.queue()->setRepeat(QueueRepeat::off);
    // Repeat one is switched off first, so this moves to c, the last song, which then has none
    // behind it.
    blockingWait(rig.queue()->next());
    QCOMPARE(rig.songId(), QStringLiteral("c"));
    QCOMPARE(upcoming(), QStringLiteral("-")); // the end of the queue
    rig.queue()->setRepeat(QueueRepeat::all);
    QCOMPARE(upcoming(), QStringLiteral("c->a"));
    rig.queue()->setQueue(songs({"c", "d"}));
    QCOMPARE(upcoming(), QStringLiteral("c->d"));
    rig.queue()->ensureContains(songFor(QStringLiteral("z")));
    // The queue is now z alone while c goes on playing. A song outside the queue is followed by
    // the first one in it.
    QCOMPARE(upcoming(), QStringLiteral("c->z"));

    // Playing on another device: nothing follows here.
    rig.chooseTarget(QStringLiteral("phone"));
    QCOMPARE(upcoming(), QStringLiteral("-"));
    rig.chooseTarget(std::nullopt);
    // When control ends, the engine must be told again; it does not have to wait for another
    // change of queue or song.
    QCOMPARE(upcoming(), QStringLiteral("c->z"));

    blockingWait(rig.current()->stop());
    QCOMPARE(upcoming(), QStringLiteral("-"));
}

// What the end of a song plays is the song the engine had ready, the shuffled draw
// included, and a change of the queue draws again.
void TestPlaybackLogic::theEndPlaysTheSongTheEngineWasToldOf_data() {
    QTest::addColumn<bool>("shuffle");
    QTest::addColumn<bool>("changeQueue");
    QTest::newRow("in order") << false << false;
    QTest::newRow("shuffled") << true << false;
    QTest::newRow("shuffled, queue changed before the end") << true << true;
}

void TestPlaybackLogic::theEndPlaysTheSongTheEngineWasToldOf() {
    QFETCH(bool, shuffle);
    QFETCH(bool, changeQueue);
    Rig rig;
    const QStringList ids{"a", "b", "c", "d", "e", "f", "g", "h"};
    rig.queue()->setQueue(songs(ids));
    rig.queue()->setShuffle(shuffle);
    // Makes sure a song follows at every end, in order as well as shuffled.
    rig.queue()->setRepeat(QueueRepeat::all);
    rig.play(songFor(QStringLiteral("a")));
    // Twelve rounds through eight songs pass the end of the queue in the ordered row, and give the
    // shuffled rows several draws to disagree on.
    for (int round = 0; round < 12; ++round) {
        if (changeQueue) {
            QStringList rotated = ids;
            // The offset runs from 1 to 8, so the iterator never goes past the end. Round 0 gives
            // b to h and then a, round 7 gives the starting order again.
            std::rotate(rotated.begin(), rotated.begin() + round % ids.size() + 1, rotated.end());
            rig.queue()->setQueue(songs(rotated));
        }
        // Read after the queue change and before the end, so a draw made for the old queue would
        // be caught when the load is compared.
        const std::optional<UpcomingSource> told = rig.engine->upcoming();
        QVERIFY(told);
        QCOMPARE(told->after, rig.song()->songUrl());
        const qsizetype loads = rig.engine->loads.size();
        rig.engine->setPhaseTo(ProcessingPhase::completed);
        QTRY_COMPARE(rig.engine->loads.size(), loads + 1);
        QCOMPARE(rig.engine->loads.last().url, told->url);
        QCOMPARE(rig.engine->loads.last().start, std::nullopt);
        // The load has to land first; ending the song while the next is still loading would be a
        // different case.
        QTRY_VERIFY(!rig.current()->isLoading());
        QCOMPARE(rig.song()->songUrl(), told->url);
    }
}

// The class is declared in a source file, so the generated moc code has to be included below it,
// where its definition is known.
OSTREL_TEST_MAIN(TestPlaybackLogic)
#include "tst_playback_logic.moc"

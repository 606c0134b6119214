// The remote receiver on a device whose channel a scripted server drives: the command
// table against a fake engine and the real current song and queue, who may command this
// device, and when it publishes its state (on a clock the test moves).
#include "playback_rig.h"

#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "support/test_suite.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

using Setup = std::function<void(PlaybackRig &)>;

} // namespace

// The tests share one way of measuring. flush() returns how many frames the server has received,
// up to and including a mark of its own, and a negative number on failure; statesBetween() then
// finds the states published between two such counts. engineMark() and engineCallsSince() do the
// same for calls to the engine. Whatever a test prepares has to be settled before the first mark,
// or it is counted as an effect of the command.
class TestRemoteReceiver : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a starting situation, one command from device b, the resulting line from
    // outcome(), the engine calls, whether a state goes out, and the log line if there is one. An
    // empty log column means that nothing may be logged.
    void commandTable_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("engineCalls"); // what the command asked of the engine
        QTest::addColumn<bool>("publishes");
        QTest::addColumn<QString>("log");

        const Setup nothing = [](PlaybackRig &) {};
        const Setup playingA = [](PlaybackRig &rig) { rig.playLocally("a", {"a", "b", "c"}); };
        const Setup pausedA = [](PlaybackRig &rig) {
            rig.playLocally("a", {"a", "b", "c"});
            // Waits for the pause to finish, so that it belongs to the setup and does not appear
            // among the calls of the command.
            blockingWait(rig.container().holder<CurrentSong>()->togglePlay());
        };
        // A song picked here a moment ago, still loading when the command arrives; the
        // load lands right after the command.
        const Setup loadingA = [](PlaybackRig &rig) {
            QList<SongModel> queue;
            for (const char *id : {"a", "b", "c"})
                queue << SongModel::fromMap(songMap(QString::fromLatin1(id)), rig.server.baseUrl());
            rig.container().holder<PlayQueue>()->setQueue(queue);
            // Holds the load open until commandTable() calls finishLoad(), which happens after the
            // command was sent.
            rig.engine->autoLoad = false;
            // The running operation is stored and not waited for: its load ends only after the
            // command, so blocking here would never return.
            rig.pending = rig.container().holder<CurrentSong>()->playOrToggle(queue.first());
        };
        const QString a =
            "current=a playing=1 position=0 volume=1 queue=a,b,c shuffle=0 repeat=off";
        const QString aPaused =
            "current=a playing=0 position=0 volume=1 queue=a,b,c shuffle=0 repeat=off";
        const QString idle = "current=- playing=0 position=0 volume=1 queue= shuffle=0 repeat=off";

        // 2000.4 is rounded to 2000. The song is loaded from 0 and started, and the position
        // follows as a separate seek. The %1 stands for the server's address, which commandTable()
        // fills in because it is known only once the rig exists.
        QTest::newRow("play: the song with the sender's queue, from its position")
            << nothing
            << QByteArray(R"({"action":"play","data":{"song":)" + songJson("x").toUtf8() +
                          R"(,"queue":[)" + songJson("w").toUtf8() + "," + songJson("x").toUtf8() +
                          R"(],"position_ms":2000.4}})")
            << "current=x playing=1 position=2000 volume=1 queue=w,x shuffle=0 repeat=off"
            << QStringList{"load %1/media/x.mp3 0", "play", "seek 2000"} << true << QString();
        // None of the three entries is an object, so they are skipped without an error and x
        // becomes the whole queue. Without a position there is no seek.
        QTest::newRow("play: a queue without any song object is the song alone")
            << nothing
            << QByteArray(R"({"action":"play","data":{"song":)" + songJson("x").toUtf8() +
                          R"(,"queue":[1,"y",null]}})")
            << "current=x playing=1 position=0 volume=1 queue=x shuffle=0 repeat=off"
            << QStringList{"load %1/media/x.mp3 0", "play"} << true << QString();
        // The empty call list is the point: the song is neither loaded nor started again, and
        // position 0 causes no seek, while the queue changes from a,b,c to c,a.
        QTest::newRow("play: the song already playing keeps playing, the queue is replaced")
            << playingA
            << QByteArray(R"({"action":"play","data":{"song":)" + songJson("a").toUtf8() +
                          R"(,"queue":[)" + songJson("c").toUtf8() + "," + songJson("a").toUtf8() +
                          R"(],"position_ms":0}})")
            << "current=a playing=1 position=0 volume=1 queue=c,a shuffle=0 repeat=off"
            << QStringList{} << true << QString();
        // The command brings no queue, so a,b,c shrinks to the song alone even though playback
        // just goes on.
        QTest::newRow("play: the song already playing, with a position, only seeks")
            << playingA
            << QByteArray(R"({"action":"play","data":{"song":)" + songJson("a").toUtf8() +
                          R"(,"position_ms":5000}})")
            << "current=a playing=1 position=5000 volume=1 queue=a shuffle=0 repeat=off"
            << QStringList{"seek 5000"} << true << QString();
        // Resuming needs one play and no load, because the song is still in the engine.
        QTest::newRow("play: the current song, paused, resumes")
            << pausedA
            << QByteArray(R"({"action":"play","data":{"song":)" + songJson("a").toUtf8() + "}}")
            << "current=a playing=1 position=0 volume=1 queue=a shuffle=0 repeat=off"
            << QStringList{"play"} << true << QString();
        // The queue in the command is not applied either: a,b,c stays, although the data holds an
        // empty list.
        QTest::newRow("play without a song: nothing, not even a state")
            << playingA << QByteArray(R"({"action":"play","data":{"queue":[]}})") << a
            << QStringList{} << false << QString();
        // The failure comes before anything changes: song a keeps playing, its queue stays, and
        // the log line replaces the state. A queue of the wrong type is thus stricter than a queue
        // with wrong entries, which are skipped.
        QTest::newRow("play with a queue that is no list fails")
            << playingA
            << QByteArray(R"({"action":"play","data":{"song":)" + songJson("x").toUtf8() +
                          R"(,"queue":"x"}})")
            << a << QStringList{} << false
            << "Remote command play failed: \"queue\" must be a list, not a text.";
        QTest::newRow("toggle pauses") << playingA << QByteArray(R"({"action":"toggle"})")
                                       << aPaused << QStringList{"pause"} << true << QString();
        // A state goes out although nothing changed, unlike for a play without a song.
        QTest::newRow("toggle without a current song does nothing")
            << nothing << QByteArray(R"({"action":"toggle"})") << idle << QStringList{} << true
            << QString();
        QTest::newRow("pause") << playingA << QByteArray(R"({"action":"pause"})") << aPaused
                               << QStringList{"pause"} << true << QString();
        // Pause is not a toggle: the second one leaves the engine alone but is still answered with
        // a state.
        QTest::newRow("pause while paused") << pausedA << QByteArray(R"({"action":"pause"})")
                                            << aPaused << QStringList{} << true << QString();
        // The load was asked for during the setup and is not counted. The pause arrives before it
        // ends, so the play that would follow never happens, and there is nothing to pause in the
        // engine either.
        QTest::newRow("pause during a load: paused once loaded")
            << loadingA << QByteArray(R"({"action":"pause"})") << aPaused << QStringList{} << true
            << QString();
        // The pending load would start the song anyway; the resume must not add a second play.
        QTest::newRow("resume during a load: one play once loaded")
            << loadingA << QByteArray(R"({"action":"resume"})") << a << QStringList{"play"} << true
            << QString();
        // Naming the song that is still loading joins that load, so no second load appears. The
        // queue is replaced by the song alone, as for a song that already plays.
        QTest::newRow("play of the song still loading: one play once loaded, no reload")
            << loadingA
            << QByteArray(R"({"action":"play","data":{"song":)" + songJson("a").toUtf8() + "}}")
            << "current=a playing=1 position=0 volume=1 queue=a shuffle=0 repeat=off"
            << QStringList{"play"} << true << QString();
        QTest::newRow("resume") << pausedA << QByteArray(R"({"action":"resume"})") << a
                                << QStringList{"play"} << true << QString();
        QTest::newRow("resume while playing") << playingA << QByteArray(R"({"action":"resume"})")
                                              << a << QStringList{} << true << QString();
        // 61499.5 is rounded up to 61500. Seeking does not start the paused song.
        QTest::newRow("seek, rounded")
            << pausedA << QByteArray(R"({"action":"seek","data":{"position_ms":61499.5}})")
            << "current=a playing=0 position=61500 volume=1 queue=a,b,c shuffle=0 repeat=off"
            << QStringList{"seek 61500"} << true << QString();
        // A missing position skips the seek but still publishes; a position of the wrong type, as
        // in the next row, fails with a log line and no state.
        QTest::newRow("seek without a position") << pausedA << QByteArray(R"({"action":"seek"})")
                                                 << aPaused << QStringList{} << true << QString();
        QTest::newRow("seek to a text fails, no state")
            << pausedA << QByteArray(R"({"action":"seek","data":{"position_ms":"61500"}})")
            << aPaused << QStringList{} << false
            << "Remote command seek failed: \"position_ms\" must be a number, not a text.";
        // The queue holds a,b,c with a current, so b is loaded and started and the queue itself
        // stays as it was.
        QTest::newRow("next") << playingA << QByteArray(R"({"action":"next"})")
                              << "current=b playing=1 position=0 volume=1 queue=a,b,c shuffle=0 "
                                 "repeat=off"
                              << QStringList{"load %1/media/b.mp3 0", "play"} << true << QString();
        QTest::newRow("shuffle true")
            << nothing << QByteArray(R"({"action":"shuffle","data":{"value":true}})")
            << "current=- playing=0 position=0 volume=1 queue= "
               "shuffle=1 repeat=off"
            << QStringList{} << true << QString();
        // Shuffle is switched on first, so that the 0 in the expected line shows an effect of the
        // command. The text "true" counts as false and is not an error.
        QTest::newRow("shuffle with the text true is off") << Setup([](PlaybackRig &rig) {
            rig.container().holder<PlayQueue>()->setShuffle(true);
        }) << QByteArray(R"({"action":"shuffle","data":{"value":"true"}})")
                                                           << idle << QStringList{} << true
                                                           << QString();
        QTest::newRow("repeat all")
            << nothing << QByteArray(R"({"action":"repeat","data":{"value":"all"}})")
            << "current=- playing=0 position=0 volume=1 queue= shuffle=0 "
               "repeat=all"
            << QStringList{} << true << QString();
        // Starting from repeat one makes the change to off visible. The state reader keeps an
        // unknown word, but a command turns it into off.
        QTest::newRow("repeat that names no mode is off") << Setup([](PlaybackRig &rig) {
            rig.container().holder<PlayQueue>()->setRepeat(QueueRepeat::one);
        }) << QByteArray(R"({"action":"repeat","data":{"value":"twice"}})")
                                                          << idle << QStringList{} << true
                                                          << QString();
        // The volume starts at 0.5 because 1 is where it stands by default; otherwise a command
        // without effect would pass too.
        QTest::newRow("volume above one is one")
            << Setup([](PlaybackRig &rig) { blockingWait(rig.engine->setVolume(0.5)); })
            << QByteArray(R"({"action":"volume","data":{"value":1.7}})") << idle << QStringList{}
            << true << QString();
        // The volume changes but the call list stays empty, so volume is checked through the
        // expected line and not through the engine calls.
        QTest::newRow("volume below zero is zero")
            << nothing << QByteArray(R"({"action":"volume","data":{"value":-0.2}})")
            << "current=- playing=0 position=0 volume=0 queue= shuffle=0 repeat=off"
            << QStringList{} << true << QString();
        // A number field of the wrong type fails the command, even if the text looks like a
        // number. The volume stays at 1 and no state goes out.
        QTest::newRow("volume as text fails")
            << nothing << QByteArray(R"({"action":"volume","data":{"value":"0.5"}})") << idle
            << QStringList{} << false
            << "Remote command volume failed: \"value\" must be a number, not a text.";
        QTest::newRow("sync only publishes") << playingA << QByteArray(R"({"action":"sync"})") << a
                                             << QStringList{} << true << QString();
        // An unknown action has the same effect as sync: it logs nothing, changes nothing and
        // still sends a state.
        QTest::newRow("an unknown word only publishes")
            << playingA << QByteArray(R"({"action":"rewind","data":{"value":3}})") << a
            << QStringList{} << true << QString();
    }

    void commandTable() {
        QFETCH(Setup, setup);
        QFETCH(QByteArray, command);
        QFETCH(QString, expected);
        QFETCH(QStringList, engineCalls);
        QFETCH(bool, publishes);
        QFETCH(QString, log);

        // Created before the rig, so that it also catches lines logged while the rig is built and
        // set up.
        LogCapture logs;
        PlaybackRig rig;
        // The sender has to be on the list, since commands from unlisted devices are ignored.
        QVERIFY(rig.list({"b"}));
        setup(rig);
        // Lets the setup come to rest first; the flush after it then puts the states caused by the
        // setup in front of the first mark.
        settle(rig.container());
        const qsizetype before = rig.flush();
        QVERIFY(before >= 0);
        const PlaybackRig::EngineCalls calls = rig.engineMark();

        QVERIFY(rig.command("b", command));
        // Runs for every row, but only loadingA leaves a load held open. Calling it after the
        // command is what makes the command arrive during the load.
        rig.engine->finishLoad();
        // Repeats the comparison until it holds, because a command and the work it starts may need
        // several turns of the event loop.
        QTRY_COMPARE(rig.outcome(), expected);
        const qsizetype after = rig.flush();
        QVERIFY(after >= 0);
        QStringList wantCalls;
        // arg() prints a warning for a text without a placeholder, so the address goes only into
        // entries that have one.
        for (const QString &call : engineCalls)
            wantCalls << (call.contains("%1") ? call.arg(rig.server.baseUrl()) : call);
        QCOMPARE(rig.engineCallsSince(calls), wantCalls);
        // Asks whether any state went out, not how many.
        QCOMPARE(!rig.statesBetween(before, after).isEmpty(), publishes);
        // Compares the complete log, so an unexpected extra line fails the row as well.
        QCOMPARE(logs.lines(), log.isEmpty() ? QStringList{} : QStringList{log});
    }

    // An empty second column means that this client controls no device. The third row uses a
    // listed sender, so there the refusal comes from controlling c and not from the list.
    void commandsObeyOnlyListedOthersWhileNotControlling_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("controlled");

        QTest::newRow("a sender the list does not name") << "z" << QString();
        QTest::newRow("this device itself") << "self" << QString();
        QTest::newRow("a listed device while this client controls one") << "b"
                                                                        << "c";
    }

    void commandsObeyOnlyListedOthersWhileNotControlling() {
        QFETCH(QString, from);
        QFETCH(QString, controlled);
        LogCapture logs;
        PlaybackRig rig;
        QVERIFY(rig.list({"b", "c"}));
        rig.playLocally("a", {"a"});
        if (!controlled.isEmpty())
            rig.container().holder<RemoteOutput>()->setDevice(controlled);
        settle(rig.container());
        const qsizetype before = rig.flush();
        const PlaybackRig::EngineCalls calls = rig.engineMark();

        // The device's own id is known only once the rig runs, so the table holds the word "self"
        // in its place.
        const QString sender = from == "self" ? rig.device->state().deviceId : from;
        // The two commands would leave different traces: an obeyed pause stops the engine, and an
        // obeyed sync publishes a state. Neither may appear.
        QVERIFY(rig.command(sender, R"({"action":"pause"})"));
        QVERIFY(rig.command(sender, R"({"action":"sync"})"));
        QCOMPARE(rig.engineCallsSince(calls), QStringList{});
        QVERIFY(rig.engine->playing());
        QCOMPARE(rig.statesBetween(before, rig.flush()).size(), 0);
        // Ignored commands leave no line in the log, unlike commands that fail.
        QCOMPARE(logs.lines(), QStringList{});
    }

    // Each device controls the other when the controlled one hands playback back: the
    // hand-over wins, from that device only.
    void transferFromTheControlledDevice_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("outcome");

        QTest::newRow("play from the controlled device: control ends, its song plays here")
            << "b"
            << "play"
            << "output=- current=x playing=1";
        // Device c is on the list as well, so it is turned down because it is not the controlled
        // device.
        QTest::newRow("play from another device: still controlling, ignored")
            << "c"
            << "play"
            << "output=b current=a playing=0";
        // Only play hands playback over; a pause from the same device must not end the control.
        QTest::newRow("pause from the controlled device: still controlling, ignored")
            << "b"
            << "pause"
            << "output=b current=a playing=0";
    }

    void transferFromTheControlledDevice() {
        QFETCH(QString, from);
        QFETCH(QString, action);
        QFETCH(QString, outcome);
        PlaybackRig rig;
        QVERIFY(rig.list({"b", "c"}));
        rig.playLocally("a", {"a"});
        // Pauses the local song first, so that playing=1 in the first row can come only from the
        // song handed over.
        blockingWait(rig.container().holder<CurrentSong>()->togglePlay());
        QVERIFY(rig.container().holder<RemoteOutput>()->setDevice(QStringLiteral("b")));
        settle(rig.container());

        // A pause carries no data, so the frame is put together without that key.
        const QByteArray data =
            action == "play" ? R"(,"data":{"song":)" + songJson("x").toUtf8() + "}" : "";
        QVERIFY(rig.command(from, R"({"action":")" + action.toUtf8() + R"(")" + data + "}"));
        // Reads output, song and engine anew on each call, which QTRY_COMPARE relies on when it
        // tries again.
        const auto describe = [&] {
            const std::optional<QString> &output = rig.container().read<RemoteOutput>();
            const std::optional<SongModel> &current = rig.container().read<CurrentSong>();
            return QStringLiteral("output=%1 current=%2 playing=%3")
                .arg(output.value_or("-"), current ? current->id() : "-")
                .arg(rig.engine->playing());
        };
        QTRY_COMPARE(describe(), outcome);
        // In the two ignored rows the expected line already holds before the command has any
        // effect, so the first comparison passes at once. Settling and comparing again catches a
        // change that comes late.
        settle(rig.container());
        QCOMPARE(describe(), outcome);
    }

    void payloadKeysAndValues() {
        PlaybackRig rig;
        QVERIFY(rig.list({"b"}));
        rig.playLocally("a", {"a", "b"});
        // A whole number is chosen on purpose: the frame has to show it as 1.0 and not as 1.
        blockingWait(rig.engine->setVolume(1.0));
        rig.container().holder<PlayQueue>()->setRepeat(QueueRepeat::all);
        settle(rig.container());
        const qsizetype before = rig.flush();
        QVERIFY(rig.command("b", R"({"action":"sync"})"));
        const qsizetype after = rig.flush();
        QCOMPARE(after - before, 2); // the state, then the mark
        // The earlier count includes the earlier mark, so used as an index it points at the first
        // frame after it, which is the state.
        const QString frame = rig.peer()->received.at(before);
        // The expected song comes from the model's own writer. The test therefore fixes the frame
        // around the song, not the song's own keys.
        const QString song =
            QString::fromUtf8(SongModel::fromMap(songMap("a"), rig.server.baseUrl())
                                  .toMap(rig.server.baseUrl())
                                  .toJson());
        // The whole text is compared, so a renamed key, an added one or a different order fails.
        QCOMPARE(frame,
                 R"({"type":"state","data":{"song":)" + song +
                     R"(,"playing":true,"loading":false,"position_ms":0,)"
                     R"("duration_ms":180000,"shuffle":false,"repeat":"all","volume":1.0}})");
    }

    // One state per second from position reports while playing, none while paused,
    // one at once when a second device joins, none while alone or controlling.
    void publishTriggers() {
        PlaybackRig rig;
        QVERIFY(rig.list({}));
        rig.playLocally("a", {"a"});
        settle(rig.container());
        qsizetype mark = rig.flush();
        // Moves the mark forward on each call, so a count covers only what happened since the
        // previous count. Leaving out one check would push its states into the next.
        const auto statesSinceMark = [&] {
            const qsizetype now = rig.flush();
            const qsizetype count = rig.statesBetween(mark, now).size();
            mark = now;
            return count;
        };
        for (int i = 1; i <= 3; ++i) {
            // The clock moves before the position is reported, so each report comes a full second
            // after the last one.
            rig.device->timers->advance(1s);
            rig.engine->setPosition(std::chrono::seconds(i));
        }
        QCOMPARE(statesSinceMark(), 0); // alone

        // The position is not reported again here; the one state comes from the new list alone.
        QVERIFY(rig.list({"b"}));
        QCOMPARE(statesSinceMark(), 1);

        // Playing: reports every 250 ms over 2.5 s give one state per second.
        for (int i = 1; i <= 10; ++i) {
            rig.device->timers->advance(250ms);
            rig.engine->setPosition(std::chrono::seconds(3) + i * 250ms);
        }
        // The ten reports cover 2.5 seconds after the state sent on joining. Those at 1 and 2
        // seconds complete a full second; the remaining half second is too short for a third
        // state.
        QCOMPARE(statesSinceMark(), 2);

        blockingWait(rig.container().holder<CurrentSong>()->togglePlay());
        QCOMPARE(statesSinceMark(), 1); // the pause itself
        // The clock and the position go on as they did while playing, so the missing states are
        // due to the pause.
        for (int i = 1; i <= 3; ++i) {
            rig.device->timers->advance(1s);
            rig.engine->setPosition(std::chrono::seconds(10 + i));
        }
        QCOMPARE(statesSinceMark(), 0);

        rig.container().holder<RemoteOutput>()->setDevice(QStringLiteral("b"));
        // Volume and shuffle are both part of the published state, yet changing them sends nothing
        // while b is controlled. The count below also covers the choice of b itself.
        blockingWait(rig.engine->setVolume(0.3));
        rig.container().holder<PlayQueue>()->setShuffle(true);
        QCOMPARE(statesSinceMark(), 0);
    }
};

OSTREL_TEST_MAIN(TestRemoteReceiver)

#include "tst_remote_receiver.moc"

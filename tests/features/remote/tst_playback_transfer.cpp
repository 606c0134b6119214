// Playback transfer on a device whose channel a scripted server drives, with the fake
// engine and the real current song and queue: from this device to another, from one
// device to another, and back.
#include "playback_rig.h"

#include "features/remote/viewmodel/playback_transfer_viewmodel.h"
#include "support/test_suite.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

using Setup = std::function<void(PlaybackRig &)>;

const QByteArray kBPlaysXAt42 =
    R"({"song":)" + songJson("x").toUtf8() + R"(,"playing":true,"position_ms":42000})";
const QByteArray kBPausedXAt42 =
    R"({"song":)" + songJson("x").toUtf8() + R"(,"playing":false,"position_ms":42000})";

// Builds the wanted message with the product's own SongModel and message helpers, so a row has to
// give only the ids, their order and the position. Which text those helpers write is left to the
// tests of the connection.
QString playCommand(const QString &to, const QString &song, const QStringList &queue,
                    qint64 positionMs, const QString &baseUrl) {
    QList<OrderedJsonObject> queued;
    for (const QString &id : queue)
        queued << SongModel::fromMap(songMap(id), baseUrl).toMap(baseUrl);
    const OrderedJsonObject data = RemoteCommandData::play(
        SongModel::fromMap(songMap(song), baseUrl).toMap(baseUrl), queued, positionMs);
    return QString::fromUtf8(remoteCommandMessage(to, RemoteAction::play, data).toJson());
}

// Runs an operation in the background; `done` once it ended.
QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<bool> done) {
    // Both parameters are taken by value and so live in the coroutine's frame: the flag stays
    // valid even when a failed check ends the test before the transfer does. If the task throws,
    // the flag stays false and the wait for it runs out.
    co_await std::move(task);
    *done = true;
}

QString bare(const QString &to, const QString &action) {
    return QString::fromUtf8(remoteCommandMessage(to, action).toJson());
}

} // namespace

class TestPlaybackTransfer : public QObject {
    Q_OBJECT
private slots:
    void to_data() {
        // A row lists only what happens after its setup, since the marks for commands and engine
        // calls are taken once the setup has settled. A command is written action:receiver, and a
        // play adds :song:queue:position.
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Setup>("during");         // while the transfer is under way
        QTest::addColumn<QString>("target");       // empty: this device
        QTest::addColumn<QStringList>("commands"); // %1: the server's base URL
        QTest::addColumn<QStringList>("engineCalls");
        QTest::addColumn<QString>("outcome");

        // The odd microseconds show that a position is cut to whole milliseconds: 83'500'999 us
        // becomes 83500, where rounding would give 83501.
        const Setup playingAt83_5 = [](PlaybackRig &rig) {
            rig.playLocally("a", {"a", "b2", "c3"});
            blockingWait(rig.engine->seek(83'500'999us));
        };
        const Setup pausedAt10 = [](PlaybackRig &rig) {
            rig.playLocally("a", {"a"});
            blockingWait(rig.engine->seek(10s));
            blockingWait(rig.container().holder<CurrentSong>()->togglePlay());
        };
        // Makes B the output through a first transfer, then lets B publish; an empty payload
        // leaves B silent. That transfer has already paused this engine, so the rows built on it
        // start without sound here and with the queue a,q. The payload is captured by value
        // because the Setup runs after to_data has returned.
        const auto controllingB = [](QByteArray payload) {
            return Setup([payload](PlaybackRig &rig) {
                rig.playLocally("a", {"a", "q"});
                blockingWait(rig.container().holder<PlaybackTransfer>()->to(QStringLiteral("b")));
                if (!payload.isEmpty())
                    QVERIFY(rig.publishFrom("b", payload));
            });
        };

        // The user picks a song and at once another device: the load is still on its way.
        const Setup pickedA = [](PlaybackRig &rig) {
            rig.container().holder<PlayQueue>()->setQueue(
                {SongModel::fromMap(songMap("a"), rig.server.baseUrl())});
            // Switched off before the song is picked, else the load could finish at once and
            // nothing would be in flight during the transfer.
            rig.engine->autoLoad = false;
            rig.pending = rig.container().holder<CurrentSong>()->playOrToggle(
                SongModel::fromMap(songMap("a"), rig.server.baseUrl()));
        };
        // Here a still sounds while c is current but not loaded. So its row wants one pause,
        // unlike pickedA, where nothing plays and no engine call is due.
        const Setup playingAThenPickedC = [](PlaybackRig &rig) {
            rig.playLocally("a", {"a", "c"});
            rig.engine->autoLoad = false;
            rig.pending = rig.container().holder<CurrentSong>()->playOrToggle(
                SongModel::fromMap(songMap("c"), rig.server.baseUrl()));
        };
        const Setup pausesSlowly = [](PlaybackRig &rig) {
            rig.playLocally("a", {"a"});
            // The engine's work now takes time on the rig's clock, which leaves a gap inside the
            // pause for `during` to act in.
            rig.engine->takeTime(&rig.clock, 300ms, 50ms, 20ms);
        };
        const Setup landsNow = [](PlaybackRig &rig) { rig.engine->finishLoad(); };
        // The list changes before the clock moves, so B is already gone when the pause gets
        // further and the transfer has to decide.
        const Setup bLeavesWhileThisPauses = [](PlaybackRig &rig) {
            QVERIFY(rig.list({"c"}));
            rig.clock.advance(100ms);
        };

        QTest::newRow("song still loading here to B: B plays it, this engine stays paused")
            << pickedA << landsNow << "b" << QStringList{"play:b:a:a:0"} << QStringList{}
            << "output=b current=a playing=0 position=0";
        QTest::newRow("another song still loading while one plays here to B")
            << playingAThenPickedC << landsNow << "b" << QStringList{"play:b:c:a,c:0"}
            << QStringList{"pause"} << "output=b current=c playing=0 position=0";
        QTest::newRow("B leaves while this device pauses: playback stays here")
            << pausesSlowly << bLeavesWhileThisPauses << "b" << QStringList{}
            << QStringList{"play", "pause"} << "output=- current=a playing=1 position=0";
        QTest::newRow("the row already selected: nothing")
            << playingAt83_5 << Setup() << QString() << QStringList{} << QStringList{}
            << "output=- current=a playing=1 position=83500";
        QTest::newRow("playing here at 83.5 s to B: pause here, play there with the queue")
            << playingAt83_5 << Setup() << "b" << QStringList{"play:b:a:a,b2,c3:83500"}
            << QStringList{"pause"} << "output=b current=a playing=0 position=83500";
        // Only a song that is playing is handed over. A paused one stays here at its 10000 ms, and
        // B gets sync instead of play.
        QTest::newRow("paused here to B: B is asked for its state")
            << pausedAt10 << Setup() << "b" << QStringList{"sync:b"} << QStringList{}
            << "output=b current=a playing=0 position=10000";
        QTest::newRow("back from B playing: B pauses, this device continues B's song")
            << controllingB(kBPlaysXAt42) << Setup() << QString() << QStringList{"pause:b"}
            << QStringList{"load %1/media/x.mp3 42000", "play"}
            << "output=- current=x playing=1 position=42000";
        QTest::newRow("back from B paused: B's song is loaded at its position, without sound")
            << controllingB(kBPausedXAt42) << Setup() << QString() << QStringList{"pause:b"}
            << QStringList{"load %1/media/x.mp3 42000"}
            << "output=- current=x playing=0 position=42000";
        // Without a state from B there is no song or position to take, and a stays paused at 0
        // rather than starting again.
        QTest::newRow("back from B before it published: nothing is taken over")
            << controllingB({}) << Setup() << QString() << QStringList{"pause:b"} << QStringList{}
            << "output=- current=a playing=0 position=0";
        // The order counts: b is told to pause before c is told to play. The queue sent is a,q
        // although x is not in it, and this engine gets no call.
        QTest::newRow("B playing to C: B pauses, C plays B's song with this client's queue")
            << controllingB(kBPlaysXAt42) << Setup() << "c"
            << QStringList{"pause:b", "play:c:x:a,q:42000"} << QStringList{}
            << "output=c current=x playing=0 position=0";
        QTest::newRow("B paused to C: B pauses, C is asked for its state")
            << controllingB(kBPausedXAt42) << Setup() << "c" << QStringList{"pause:b", "sync:c"}
            << QStringList{} << "output=c current=x playing=0 position=0";
    }

    void to() {
        QFETCH(Setup, setup);
        QFETCH(Setup, during);
        QFETCH(QString, target);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, engineCalls);
        QFETCH(QString, outcome);

        PlaybackRig rig;
        QVERIFY(rig.list({"b", "c"}));
        setup(rig);
        settle(rig.container());
        const qsizetype before = rig.flush();
        const PlaybackRig::EngineCalls calls = rig.engineMark();

        // The transfer is started but not awaited, so that `during` can act in the middle of it.
        auto done = std::make_shared<bool>(false);
        QCoro::Task<> transfer =
            runInto(rig.container().holder<PlaybackTransfer>()->to(
                        target.isEmpty() ? std::nullopt : std::optional<QString>(target)),
                    done);
        // An empty Setup tests false; calling it would throw std::bad_function_call.
        if (during)
            during(rig);
        QTRY_VERIFY(*done);
        // A load still in flight lands after the choice.
        rig.engine->finishLoad();
        settle(rig.container());

        const QString base = rig.server.baseUrl();
        QStringList wanted;
        for (const QString &command : commands) {
            // "play:b:a:a,b2,c3:83500" gives play, b, a, "a,b2,c3" and 83500, and the fourth part
            // is split again at its commas. "sync:b" gives two parts, which go to bare() with the
            // receiver first.
            const QStringList parts = command.split(':');
            if (parts.first() == "play")
                wanted << playCommand(parts[1], parts[2], parts[3].split(','),
                                      parts[4].toLongLong(), base);
            else
                wanted << bare(parts[1], parts[0]);
        }
        QCOMPARE(rig.commandsBetween(before, rig.flush()), wanted);
        QStringList wantCalls;
        for (const QString &call : engineCalls)
            wantCalls << (call.contains("%1") ? call.arg(base) : call);
        QCOMPARE(rig.engineCallsSince(calls), wantCalls);
        const std::optional<QString> &output = rig.container().read<RemoteOutput>();
        const std::optional<SongModel> &current = rig.container().read<CurrentSong>();
        QCOMPARE(QStringLiteral("output=%1 current=%2 playing=%3 position=%4")
                     .arg(output.value_or("-"), current ? current->id() : "-")
                     .arg(rig.engine->playing())
                     .arg(rig.engine->position().count() / 1000),
                 outcome);
    }
};

OSTREL_TEST_MAIN(TestPlaybackTransfer)

#include "tst_playback_transfer.moc"

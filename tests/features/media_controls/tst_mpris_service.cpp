// The MPRIS2 service on a private session bus, over the real engine (null output) and
// the local server's demo songs, driven by a second connection as a desktop would.
#include "mpris_bus.h"
#include "two_clients.h"

#include "core/state/blocking_wait.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/media_controls/mpris_service.h"
#include "features/media_controls/system_media_controls.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "player_test_support.h"
#include "support/local_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// A map nested in a D-Bus reply or signal can arrive as a QDBusArgument that still has to be
// demarshalled, and toMap() on that would give an empty map. Values that already hold a map take
// the second path.
QVariantMap metadataOf(const QVariant &value) {
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// A missing track id yields an empty path instead of an error, so a comparison with a real id then
// simply fails.
QString trackIdOf(const QVariantMap &metadata) {
    return metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
}

// One client of the local server on the real engine, as the shell keeps it, with the
// service on `bus` and a desktop's connection to it.
struct Player {
    // Signs in a fixed user through an override, then starts the service and, only if that worked,
    // the client and its signal listener. On failure `client` stays null and `error` is there to
    // report, so a test must check `service` before it touches `client`.
    Player(const QString &baseUrl, PrivateBus &bus, const QString &name)
        : app(baseUrl, withoutDeviceChannel({Override::withState<CurrentUserNotifier>(
                           AsyncState<std::optional<UserModel>>::data(
                               UserModel("u1", "Ann", "ann@example.test", "t")))})) {
        // The subscription is kept in a member so that the queue stays observed for the whole life
        // of the Player, whatever the service itself observes.
        keepQueue = container().observe<PlayQueue>();
        // The window callbacks capture `this`, so the Player has to stay at its address while the
        // service lives.
        service = MprisService::start(
            container(), bus.connect(name + QStringLiteral("-service")),
            MediaControlsWindow{[this] { ++raised; }, [this] { ++quits; }, {}}, &error);
        if (service) {
            client = std::make_unique<MprisClient>(bus.connect(name + QStringLiteral("-client")),
                                                   service->busName());
            // Listening starts before any song is played, so the changes that playback causes
            // later can be found in `events`.
            listening = events.listen(client->connection());
        }
    }

    StateContainer &container() { return *app.container; }
    AudioEngine &engine() { return *container().read<AudioPlayer>(); }
    QString currentId() {
        const std::optional<SongModel> &song = container().read<CurrentSong>();
        return song ? song->id() : QString();
    }
    // Plays `first` of `queue` until the engine plays it with a known length.
    bool play(const QList<SongModel> &queue, int first) {
        // The queue is set before the song is started, so that Next has somewhere to go. `first`
        // must be a valid index into `queue`.
        container().holder<PlayQueue>()->setQueue(queue);
        blockingWait(container().holder<CurrentSong>()->playOrToggle(queue.at(first)));
        return QTest::qWaitFor(
            [&] {
                // A position beyond 100 ms shows that playback really moves, and the duration
                // check lets callers dereference duration() afterwards. If this does not happen
                // within 30 seconds, play() returns false.
                return engine().state().isPlayingAndReady() && engine().duration() &&
                       engine().position() > 100ms;
            },
            30000);
    }

    // Members are destroyed in reverse order: the client and the service go first, then the queue
    // subscription, and the container in `app` last. Keep `app` above whatever uses its container.
    TestApp app;
    Subscription keepQueue;
    QString error;
    std::unique_ptr<MprisService> service;
    std::unique_ptr<MprisClient> client;
    MprisSignals events;
    bool listening = false;
    int raised = 0;
    int quits = 0;
};

} // namespace

// Qt Test runs the slots in the order they are declared, initTestCase() first. The tests share one
// server, one bus and one song list, but each builds its own players, so no playback state carries
// over through this class.
class TestMprisService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void withoutSessionBus();
    void identityAndWindow();
    void secondInstanceTakesAnInstanceName();
    void propertiesFollowPlayback();
    void commands_data();
    void commands();
    void playPauseGoesToTheControlledDevice();

private:
    LocalServer m_server{LocalServer::Options{
        true, 3, {QStringLiteral("--demo-max-seconds"), QStringLiteral("40")}}};
    PrivateBus m_bus;
    QList<SongModel> m_songs;
    int m_players = 0;
    // Gives player-1, player-2 and so on across all tests and data rows, so connection names built
    // from it do not repeat on the shared bus.
    QString nextName() { return QStringLiteral("player-%1").arg(++m_players); }
};

void TestMprisService::initTestCase() {
    // The program's own session bus must never be this test's desktop's bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ostrel-test-bus");
    // A failed check in initTestCase() makes Qt Test skip the remaining tests, so they can rely on
    // the bus, the server and the songs.
    QVERIFY2(m_bus.start(), "dbus-daemon did not start");
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    m_songs = demoSongs(m_server, 3);
    // demoSongs() returns a short or empty list when something fails. The tests index m_songs[0]
    // to m_songs[2], so the count is settled here.
    QCOMPARE(m_songs.size(), 3);
}

// Relies on the unusable session bus address that initTestCase() put in the environment. Without a
// bus the controls are expected to be absent, with a null result, while the rest of the app can go
// on.
void TestMprisService::withoutSessionBus() {
    TestApp app(m_server.baseUrl());
    // This is also a check: Qt Test fails the test if the announced message never appears.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^System media controls are off: .+"));
    const std::unique_ptr<QObject> controls = startSystemMediaControls(*app.container, {});
    QVERIFY(!controls);
}

void TestMprisService::identityAndWindow() {
    Player player(m_server.baseUrl(), m_bus, nextName());
    QVERIFY2(player.service, qPrintable(player.error));
    // The plain name is expected here, so no earlier Player may still own it on m_bus when this
    // one starts.
    QCOMPARE(player.service->busName(), QStringLiteral("org.mpris.MediaPlayer2.ostrel"));
    const QString root = QStringLiteral("org.mpris.MediaPlayer2");
    QCOMPARE(player.client->get(root, "Identity").toString(), QStringLiteral("Ostrel Music"));
    QCOMPARE(player.client->get(root, "DesktopEntry").toString(), QStringLiteral("ostrel"));
    QCOMPARE(player.client->get(root, "CanRaise").toBool(), true);
    QCOMPARE(player.client->get(root, "CanQuit").toBool(), true);
    QCOMPARE(player.client->call(root, "Raise").type(), QDBusMessage::ReplyMessage);
    // Compared without waiting: the callback must have run by the time the reply to Raise is in.
    // The same holds for Quit below.
    QCOMPARE(player.raised, 1);
    QCOMPARE(player.client->call(root, "Quit").type(), QDBusMessage::ReplyMessage);
    QCOMPARE(player.quits, 1);
}

void TestMprisService::secondInstanceTakesAnInstanceName() {
    Player first(m_server.baseUrl(), m_bus, nextName());
    QVERIFY2(first.service, qPrintable(first.error));
    // `first` stays in scope to the end and keeps the plain name taken. Both services live in one
    // process, and the second one's name ends in the process id: with id 4321 it ends in
    // "ostrel.instance4321".
    Player second(m_server.baseUrl(), m_bus, nextName());
    QVERIFY2(second.service, qPrintable(second.error));
    QCOMPARE(second.service->busName(), QStringLiteral("org.mpris.MediaPlayer2.ostrel.instance%1")
                                            .arg(QCoreApplication::applicationPid()));
    QCOMPARE(second.client->get("org.mpris.MediaPlayer2", "Identity").toString(),
             QStringLiteral("Ostrel Music"));
}

// Walks one player through idle, playing, changed modes, paused and another song. Each stage
// builds on the one before, so the order matters. Properties are read over the bus, while the
// matching change signals may arrive later and are therefore waited for.
void TestMprisService::propertiesFollowPlayback() {
    Player player(m_server.baseUrl(), m_bus, nextName());
    QVERIFY2(player.service, qPrintable(player.error));
    QVERIFY(player.listening);
    MprisClient &client = *player.client;

    // Nothing current yet.
    QCOMPARE(client.playerProperty("PlaybackStatus").toString(), QStringLiteral("Stopped"));
    // With no current song the metadata still carries a track id, the NoTrack path that MPRIS
    // reserves for this.
    QCOMPARE(trackIdOf(metadataOf(client.playerProperty("Metadata"))),
             QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    QCOMPARE(client.playerProperty("CanPlay").toBool(), false);
    QCOMPARE(client.playerProperty("CanGoNext").toBool(), false);

    QVERIFY(player.play(m_songs, 0));
    QCOMPARE(client.playerProperty("PlaybackStatus").toString(), QStringLiteral("Playing"));
    QTRY_VERIFY_WITH_TIMEOUT(player.events.announced("PlaybackStatus", "Playing"), 20000);
    const QVariantMap metadata = metadataOf(client.playerProperty("Metadata"));
    QCOMPARE(metadata.value("xesam:title").toString(), m_songs[0].songName());
    QCOMPARE(trackIdOf(metadata), mprisTrackId(m_songs[0].id()));
    // MPRIS counts time in microseconds, so the engine's duration goes through mprisTime() before
    // it is compared.
    QCOMPARE(metadata.value("mpris:length").toLongLong(), mprisTime(*player.engine().duration()));
    QCOMPARE(client.playerProperty("CanGoNext").toBool(), true);
    QCOMPARE(client.playerProperty("CanSeek").toBool(), true);

    // The position is asked for, and moves on while playing.
    const qlonglong first = client.playerProperty("Position").toLongLong();
    // The margin is 0.3 seconds in microseconds. The property is read again on each try, so a
    // position that was cached once would never pass.
    QTRY_VERIFY_WITH_TIMEOUT(client.playerProperty("Position").toLongLong() > first + 300'000,
                             20000);

    // The queue's modes are properties both ways.
    QCOMPARE(client.set("LoopStatus", QStringLiteral("Track")).type(), QDBusMessage::ReplyMessage);
    // Read straight after the reply, so the queue must already have changed when the setter
    // answers. The volume below is waited for instead, since it has to reach the engine.
    QCOMPARE(player.container().read<PlayQueue>().repeat(), QueueRepeat::one);
    QCOMPARE(client.playerProperty("LoopStatus").toString(), QStringLiteral("Track"));
    QCOMPARE(client.set("Shuffle", true).type(), QDBusMessage::ReplyMessage);
    QVERIFY(player.container().read<PlayQueue>().shuffle());
    QTRY_VERIFY_WITH_TIMEOUT(player.events.announced("LoopStatus", "Track") &&
                                 player.events.announced("Shuffle", true),
                             20000);
    QCOMPARE(client.set("Volume", 0.25).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(player.engine().volume(), 0.25, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(player.events.announced("Volume", 0.25), 20000);

    // Pausing in the app shows in the controls.
    blockingWait(player.container().holder<CurrentSong>()->togglePlay());
    QTRY_COMPARE_WITH_TIMEOUT(client.playerProperty("PlaybackStatus").toString(),
                              QStringLiteral("Paused"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(player.events.announced("PlaybackStatus", "Paused"), 20000);

    // Another song: new metadata, announced.
    blockingWait(player.container().holder<PlayQueue>()->playFromQueue(m_songs[2]));
    QTRY_COMPARE_WITH_TIMEOUT(trackIdOf(metadataOf(client.playerProperty("Metadata"))),
                              mprisTrackId(m_songs[2].id()), 20000);
    // The first song's metadata was recorded as well, so finding a Metadata change is not enough;
    // the title has to be that of the third song.
    const auto announcedSong = [&] {
        for (const QVariantMap &change : std::as_const(player.events.changes))
            if (change.contains("Metadata") &&
                metadataOf(change.value("Metadata")).value("xesam:title") == m_songs[2].songName())
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(announcedSong(), 20000);
    // The position is never announced, only asked for.
    for (const QVariantMap &change : std::as_const(player.events.changes))
        QVERIFY(!change.contains("Position"));
}

// Each row is a separate run of commands(), which starts the first song and sends one method.
// Arguments are in milliseconds, so 3'600'000 is an hour, past the end of the song, and -600'000
// is ten minutes back, before its start. The targets at 12 and 15 seconds have to lie inside the
// song.
void TestMprisService::commands_data() {
    QTest::addColumn<QString>("method");
    // Qt Test checks each value's type against its column, which is why the rows wrap their
    // numbers in qint64.
    QTest::addColumn<qint64>("argumentMs"); // Seek's offset or SetPosition's position
    QTest::addColumn<bool>("otherTrack");   // SetPosition names a track that is not current
    QTest::addColumn<QString>("expected");  // "paused", "next", "at" (argumentMs), "start",
                                            // "unchanged"
    QTest::newRow("PlayPause pauses") << "PlayPause" << qint64(0) << false << "paused";
    QTest::newRow("Pause") << "Pause" << qint64(0) << false << "paused";
    // Play must not act as a toggle: a song that is already playing goes on.
    QTest::newRow("Play while playing changes nothing")
        << "Play" << qint64(0) << false << "unchanged";
    QTest::newRow("Next") << "Next" << qint64(0) << false << "next";
    QTest::newRow("SetPosition") << "SetPosition" << qint64(15'000) << false << "at";
    QTest::newRow("SetPosition of another track is ignored")
        << "SetPosition" << qint64(15'000) << true << "unchanged";
    QTest::newRow("SetPosition past the end is ignored")
        << "SetPosition" << qint64(3'600'000) << false << "unchanged";
    QTest::newRow("Seek forward") << "Seek" << qint64(12'000) << false << "at";
    // An offset that leads below zero is expected to land on the start of the same song, not to
    // fail or to go to the previous one.
    QTest::newRow("Seek before the start") << "Seek" << qint64(-600'000) << false << "start";
    QTest::newRow("Seek past the end goes to the next song")
        << "Seek" << qint64(3'600'000) << false << "next";
}

void TestMprisService::commands() {
    QFETCH(QString, method);
    QFETCH(qint64, argumentMs);
    QFETCH(bool, otherTrack);
    QFETCH(QString, expected);

    Player player(m_server.baseUrl(), m_bus, nextName());
    QVERIFY2(player.service, qPrintable(player.error));
    QVERIFY(player.listening);
    QVERIFY(player.play(m_songs, 0));
    // Small enough that a seek from here to the row's target is a jump, not playback.
    QVERIFY(player.engine().position() < 5s);
    // Starting playback may have produced Seeked signals of its own, so later checks compare with
    // this count and not with zero.
    const qsizetype seekedBefore = player.events.seeked.size();
    const qint64 startMs = ms(player.engine().position());

    QVariantList arguments;
    // Milliseconds become the microseconds of MPRIS: an offset of 12'000 is sent as 12'000'000.
    // Methods other than Seek and SetPosition get no arguments.
    if (method == QLatin1String("Seek"))
        arguments << qlonglong(argumentMs * 1000);
    // SetPosition takes the track id first, as an object path, then the position. With
    // `otherTrack` the id is that of the second song while the first one plays.
    if (method == QLatin1String("SetPosition"))
        arguments << QVariant::fromValue(QDBusObjectPath(
                         mprisTrackId(otherTrack ? m_songs[1].id() : m_songs[0].id())))
                  << qlonglong(argumentMs * 1000);
    const QDBusMessage reply = player.client->player(method, arguments);
    // The rows whose command is ignored also need a normal reply; ignoring is not an error to the
    // caller.
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));

    if (expected == QLatin1String("paused")) {
        QTRY_VERIFY_WITH_TIMEOUT(!player.engine().playing(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(player.client->playerProperty("PlaybackStatus").toString(),
                                  QStringLiteral("Paused"), 20000);
    } else if (expected == QLatin1String("next")) {
        QTRY_COMPARE_WITH_TIMEOUT(player.currentId(), m_songs[1].id(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(player.engine().state().isPlayingAndReady(), 30000);
    } else if (expected == QLatin1String("at") || expected == QLatin1String("start")) {
        // Seek is relative to where playback was; SetPosition is not.
        qint64 target = 0;
        // With startMs at 1'200, Seek by 12'000 gives a target of 13'200, while SetPosition to
        // 15'000 stays 15'000. The "start" row keeps 0.
        if (expected == QLatin1String("at"))
            target = method == QLatin1String("Seek") ? startMs + argumentMs : argumentMs;
        // Waiting for the count to grow also ensures that constLast() below has an entry, and one
        // that came after the baseline was taken.
        QTRY_VERIFY_WITH_TIMEOUT(player.events.seeked.size() > seekedBefore, 20000);
        const qint64 announcedMs = player.events.seeked.constLast() / 1000;
        // Playback moves on between reading startMs and the seek, so the window is wide upwards
        // and narrow downwards: a target of 13'200 accepts 13'150 to 16'200.
        QVERIFY2(
            announcedMs >= target - 50 && announcedMs <= target + 3000,
            qPrintable(QStringLiteral("target %1 ms, Seeked %2 ms").arg(target).arg(announcedMs)));
        QVERIFY(ms(player.engine().position()) >= target - 50);
        // The engine is read after the signal and has played on since, hence a wider upper limit
        // than for the announced position.
        QVERIFY(ms(player.engine().position()) <= target + 5000);
        QVERIFY(player.engine().playing());
        QCOMPARE(player.currentId(), m_songs[0].id());
    } else {
        // Calls are answered in order: once this one is, the command above was handled.
        QCOMPARE(player.client->playerProperty("PlaybackStatus").toString(),
                 QStringLiteral("Playing"));
        QVERIFY(player.engine().playing());
        // Playback began below 5 seconds, so this leaves room for playing on but would catch a
        // jump to the 15 seconds that the SetPosition row asked for.
        QVERIFY(player.engine().position() < 10s);
        QCOMPARE(player.currentId(), m_songs[0].id());
        QCOMPARE(player.events.seeked.size(), seekedBefore);
    }
}

// Runs two clients from TwoClients, with their own server and catalogue, and puts a service on the
// bus for A only. Every command goes to A's service, and the effect is looked for in B's engine.
void TestMprisService::playPauseGoesToTheControlledDevice() {
    TwoClients clients;
    QVERIFY2(clients.start(), qPrintable(clients.server.errorText()));
    Client &a = *clients.a;
    Client &b = *clients.b;
    QString error;
    const std::unique_ptr<MprisService> service = MprisService::start(
        a.container(), m_bus.connect(nextName() + QStringLiteral("-service")), {}, &error);
    QVERIFY2(service, qPrintable(error));
    MprisClient client(m_bus.connect(nextName() + QStringLiteral("-client")), service->busName());

    // A plays, then hands playback to B and controls it.
    const QList<SongModel> queue = clients.catalogue.mid(0, 3);
    // Next is checked against queue.at(1) at the end, so the catalogue must hold at least two
    // songs.
    a.container().holder<PlayQueue>()->setQueue(queue);
    blockingWait(a.container().holder<CurrentSong>()->playOrToggle(queue.first()));
    QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady(), 30000);
    // Past the play request's retries, which a transfer right after it does not stop.
    QTRY_VERIFY_WITH_TIMEOUT(a.engine().position() > 2s, 30000);
    a.transferTo(b.id());
    QTRY_VERIFY_WITH_TIMEOUT(b.playingAndReady(), 30000);
    QVERIFY(!a.engine().playing());
    // A's controls show B's playback.
    QTRY_COMPARE_WITH_TIMEOUT(client.playerProperty("PlaybackStatus").toString(),
                              QStringLiteral("Playing"), 20000);

    QCOMPARE(client.player("PlayPause").type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(!b.engine().playing(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(client.playerProperty("PlaybackStatus").toString(),
                              QStringLiteral("Paused"), 20000);
    // Checked after each command, since a service that drove its local engine would start or
    // toggle playback on A as well.
    QVERIFY(!a.engine().playing()); // A's own engine stays out of it

    QCOMPARE(client.player("PlayPause").type(), QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(b.playingAndReady(), 20000);
    // Resuming must not pull playback back to A: its output still names B.
    QCOMPARE(a.output(), std::optional<QString>(b.id()));
    QVERIFY(!a.engine().playing());

    QCOMPARE(client.player("Next").type(), QDBusMessage::ReplyMessage);
    // The new song has to show on both sides: B plays it, and A, which sent the command, follows
    // as the controller.
    QTRY_COMPARE_WITH_TIMEOUT(b.currentId(), queue.at(1).id(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(a.currentId(), queue.at(1).id(), 20000);
}

OSTREL_TEST_MAIN(TestMprisService)
#include "tst_mpris_service.moc"

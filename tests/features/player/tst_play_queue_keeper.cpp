// The queue survives a restart: a second container over the same profile (the next run)
// finds the queue, the current song at its position, shuffle and repeat, paused; log-out
// forgets it, another user never sees it, and while playing the position is written at
// most once per interval of the test's clock.
#include "core/state/blocking_wait.h"
#include "fake_audio_engine.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/player/repositories/play_queue_local_repository.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_keeper.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/playback_timers.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "player_test_support.h"
#include "support/test_container.h"

#include "core/preferences/file_preference_store.h"
#include "features/player/model/playback_error.h"
#include "support/test_suite.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

UserModel user(const QString &id) {
    return UserModel(id, QStringLiteral("User ") + id, id + QStringLiteral("@example.test"),
                     QStringLiteral("t") + id);
}

// One run of the program on a profile: a fake engine and clock, the keeper started as
// start-up starts it, and the given user signed in (or nobody).
struct Run {
    std::shared_ptr<FakeAudioEngine> engine = std::make_shared<FakeAudioEngine>();
    std::shared_ptr<FakePlaybackTimers> timers = std::make_shared<FakePlaybackTimers>();
    TestApp app;
    Subscription keepQueue;
    Subscription keeper;

    Run(const QString &profile, std::optional<UserModel> signedIn)
        : app(QString(),
              withoutDeviceChannel(
                  {Override::withState<AudioPlayer>(std::shared_ptr<AudioEngine>(engine)),
                   Override::withState<PlaybackTimersProvider>(
                       std::shared_ptr<PlaybackTimers>(timers)),
                   Override::withState<CurrentUserNotifier>(
                       AsyncState<std::optional<UserModel>>::data(signedIn))}),
              profile) {
        engine->autoLoad = true;
        keepQueue = app.container->observe<PlayQueue>();
        keeper = app.container->observe<PlayQueueKeeper>();
    }
    StateContainer &c() { return *app.container; }
    PlayQueue *queue() { return c().holder<PlayQueue>(); }
    CurrentSong *current() { return c().holder<CurrentSong>(); }
    QString songId() {
        const auto song = c().read<CurrentSong>();
        return song ? song->id() : QStringLiteral("-");
    }
    QStringList queueIds() {
        QStringList ids;
        for (const SongModel &s : c().read<PlayQueue>().songs())
            ids << s.id();
        return ids;
    }
    std::optional<StoredQueue> stored(const QString &userId) {
        return PlayQueueLocalRepository(app.store).load(userId);
    }
    void settle() {
        for (int i = 0; i < 5; ++i)
            QTest::qWait(0);
        c().flush();
        QTest::qWait(10);
    }
};

QList<SongModel> songs(const QStringList &ids) {
    QList<SongModel> list;
    for (const QString &id : ids)
        list << songFor(id);
    return list;
}

} // namespace

class TestPlayQueueKeeper : public QObject {
    Q_OBJECT
private slots:
    void nextRunFindsTheQueuePaused() {
        QTemporaryDir profile;
        {
            Run first(profile.path(), user(QStringLiteral("7")));
            first.queue()->setQueue(songs({"a", "b", "c"}));
            first.queue()->setShuffle(true);
            first.queue()->setRepeat(QueueRepeat::one);
            blockingWait(first.current()->playOrToggle(songFor(QStringLiteral("b"))));
            QVERIFY(first.engine->playing());
            first.engine->setPosition(61500ms);
            // At quit.
            blockingWait(first.c().holder<PlayQueueKeeper>()->saveNow());
        }
        Run next(profile.path(), user(QStringLiteral("7")));
        QTRY_COMPARE(next.songId(), QStringLiteral("b"));
        QCOMPARE(next.queueIds(), (QStringList{"a", "b", "c"}));
        QVERIFY(next.c().read<PlayQueue>().shuffle());
        QCOMPARE(next.c().read<PlayQueue>().repeat(), QueueRepeat::one);
        QTRY_VERIFY(!next.current()->isLoading());
        QCOMPARE(next.engine->loads.size(), 1);
        QCOMPARE(next.engine->loads.last().start, std::optional<MediaDuration>(61500ms));
        QCOMPARE(next.engine->playCalls, 0);
        QVERIFY(!next.engine->playing());
        QVERIFY(!next.c().holder<PlayQueueKeeper>()->isRestoring());
    }

    void logOutForgetsAndAnotherUserSeesNothing() {
        QTemporaryDir profile;
        {
            Run first(profile.path(), user(QStringLiteral("7")));
            first.queue()->setQueue(songs({"a", "b"}));
            first.settle();
            QVERIFY(first.stored(QStringLiteral("7")));
        }
        {
            // Another user on the same machine.
            Run other(profile.path(), user(QStringLiteral("8")));
            other.settle();
            QCOMPARE(other.queueIds(), QStringList{});
            QVERIFY(other.stored(QStringLiteral("7")));
        }
        Run again(profile.path(), user(QStringLiteral("7")));
        QTRY_COMPARE(again.queueIds(), (QStringList{"a", "b"}));
        blockingWait(again.current()->playOrToggle(songFor(QStringLiteral("a"))));
        QVERIFY(again.engine->playing());
        QVERIFY(blockingWait(again.c().holder<CurrentUserNotifier>()->logout()));
        again.settle();
        QCOMPARE(again.queueIds(), QStringList{});
        QCOMPARE(again.songId(), QStringLiteral("-"));
        QVERIFY(!again.engine->playing());
        QCOMPARE(again.engine->processingState(), ProcessingPhase::idle);
        QVERIFY(!again.stored(QStringLiteral("7")));
    }

    void restoreFromTheServer_data();
    void restoreFromTheServer();

    void playingWritesAtMostOncePerInterval() {
        QTemporaryDir profile;
        Run run(profile.path(), user(QStringLiteral("7")));
        run.queue()->setQueue(songs({"a"}));
        blockingWait(run.current()->playOrToggle(songFor(QStringLiteral("a"))));
        run.settle();
        auto positionStored = [&] {
            const auto stored = run.stored(QStringLiteral("7"));
            return stored ? stored->positionMs : -1;
        };
        QCOMPARE(positionStored(), 0);
        // Position reports every 200 ms of the test's clock; the store follows every 5 s.
        QList<qint64> seen;
        for (int step = 1; step <= 60; ++step) {
            run.engine->setPosition(std::chrono::milliseconds(step * 200));
            run.timers->advance(200ms);
            run.settle();
            seen << positionStored();
        }
        seen.removeIf([](qint64 value) { return value == 0; });
        // 12 s of playing: written at 5 s and at 10 s of the clock, with the position then,
        // not at each of the 60 reports.
        QList<qint64> distinct;
        for (qint64 value : seen)
            if (distinct.isEmpty() || distinct.last() != value)
                distinct << value;
        QCOMPARE(distinct, (QList<qint64>{5000, 10000}));
    }
};

// The next run against the real server and engine: a song it still has comes back loaded
// and paused at its place; one it no longer has leaves the queue, with the message a failed
// start gives; one it cannot be asked for (the server is down) stays current at its place
// with the same message, and Play loads it there once the server is back.
void TestPlayQueueKeeper::restoreFromTheServer_data() {
    QTest::addColumn<QString>("server");
    QTest::newRow("the server has the song") << "has it";
    QTest::newRow("the server no longer has it") << "gone";
    QTest::newRow("the server cannot be reached") << "down";
}

void TestPlayQueueKeeper::restoreFromTheServer() {
    QFETCH(QString, server);
    const bool gone = server == QStringLiteral("gone");
    const bool down = server == QStringLiteral("down");
    LocalServer local(LocalServer::Options{.demo = true, .demoSongs = 2, .extraArguments = {}});
    QVERIFY2(local.start(), qPrintable(local.errorText()));
    QList<SongModel> queue = demoSongs(local, 2);
    QCOMPARE(queue.size(), 2);
    const SongModel missing =
        songFor(QStringLiteral("gone"), local.baseUrl() + QStringLiteral("/media/gone.mp3"));
    if (gone)
        queue.insert(1, missing);
    const SongModel current = queue.at(1);

    QTemporaryDir profile;
    {
        const auto store = blockingWait(
            FilePreferenceStore::open(profile.path() + QStringLiteral("/preferences.json")));
        StoredQueue stored;
        stored.songs = queue;
        stored.current = 1;
        stored.positionMs = 7000;
        stored.repeat = QueueRepeat::all;
        QVERIFY(blockingWait(
            PlayQueueLocalRepository(store).save(QStringLiteral("7"), stored, local.baseUrl())));
    }
    if (down)
        local.stop();
    TestApp app(local.baseUrl(),
                withoutDeviceChannel({Override::withState<CurrentUserNotifier>(
                    AsyncState<std::optional<UserModel>>::data(user(QStringLiteral("7"))))}),
                profile.path());
    QSignalSpy reports(app.container->holder<PlaybackErrorNotifier>(), &HolderBase::stateReplaced);
    const Subscription keepQueue = app.container->observe<PlayQueue>();
    const Subscription keeper = app.container->observe<PlayQueueKeeper>();
    QTRY_VERIFY_WITH_TIMEOUT(!app.container->holder<PlayQueueKeeper>()->isRestoring(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!app.container->holder<CurrentSong>()->isLoading(), 20000);

    const std::shared_ptr<AudioEngine> engine = app.container->read<AudioPlayer>();
    CurrentSong *controller = app.container->holder<CurrentSong>();
    QStringList ids;
    for (const SongModel &s : app.container->read<PlayQueue>().songs())
        ids << s.id();
    QCOMPARE(app.container->read<PlayQueue>().repeat(), QueueRepeat::all);
    QVERIFY(!engine->playing());
    const auto reported = [&] {
        return app.container->read<PlaybackErrorNotifier>()
            .value_or(PlaybackError(QString()))
            .message;
    };
    if (gone) {
        QCOMPARE(ids, (QStringList{queue.at(0).id(), queue.at(2).id()}));
        QVERIFY(!app.container->read<CurrentSong>());
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reported().startsWith(QStringLiteral("Could not play this song: ")),
                 qPrintable(reported()));
        // What is written from now on is the queue without it.
        QTRY_COMPARE(PlayQueueLocalRepository(app.store)
                         .load(QStringLiteral("7"), local.baseUrl())
                         ->songs.size(),
                     2);
        return;
    }
    QCOMPARE(ids, (QStringList{queue.at(0).id(), queue.at(1).id()}));
    QCOMPARE(app.container->read<CurrentSong>()->id(), current.id());
    if (down) {
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reported().startsWith(QStringLiteral("Could not play this song: ")),
                 qPrintable(reported()));
        QVERIFY(controller->needsReload());
        QCOMPARE(controller->resumeAt(), MediaDuration(std::chrono::milliseconds(7000)));
        // Written from now on as it was: the song and its place kept.
        QTRY_COMPARE(PlayQueueLocalRepository(app.store)
                         .load(QStringLiteral("7"), local.baseUrl())
                         ->positionMs,
                     7000);
        QCOMPARE(
            PlayQueueLocalRepository(app.store).load(QStringLiteral("7"), local.baseUrl())->current,
            1);
        QVERIFY2(local.restart(), qPrintable(local.errorText()));
    } else {
        QCOMPARE(engine->processingState(), ProcessingPhase::ready);
        QVERIFY2(qAbs(engine->position().count() / 1000 - 7000) < 500,
                 qPrintable(QString::number(engine->position().count())));
        QCOMPARE(reports.size(), 0);
    }
    // Play starts it there.
    blockingWait(controller->togglePlay());
    QTRY_VERIFY_WITH_TIMEOUT(
        engine->playing() && engine->processingState() == ProcessingPhase::ready, 10000);
    QVERIFY(engine->position() >= std::chrono::milliseconds(6500));
}

OSTREL_TEST_MAIN(TestPlayQueueKeeper)
#include "tst_play_queue_keeper.moc"

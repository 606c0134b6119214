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
        QVERIFY(blockingWait(again.c().holder<CurrentUserNotifier>()->logout()));
        again.settle();
        QCOMPARE(again.queueIds(), QStringList{});
        QVERIFY(!again.stored(QStringLiteral("7")));
    }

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

QTEST_MAIN(TestPlayQueueKeeper)
#include "tst_play_queue_keeper.moc"

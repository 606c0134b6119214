#include "core/background_audio/mpv_audio_engine.h"
#include "core/state/blocking_wait.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/player/model/media_item.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/normalize_volume.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/songs/viewmodel/recently_played_viewmodel.h"
#include "player_test_support.h"
#include "support/local_server.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QTest>

#include <cmath>

using namespace ostrel;
using namespace ostrel::testing;

// The queue on the real engine: short demo songs from the local server played
// through to their ends, with no player view open. Each song the queue moves on to by
// itself was already queued in mpv, which played on into it: taken up, not loaded anew.
class TestPlayQueueEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void playsThrough_data();
    void playsThrough();

private:
    LocalServer m_server{
        LocalServer::Options{true, 3, {QStringLiteral("--demo-max-seconds"), QStringLiteral("2")}}};
    QList<SongModel> m_songs;
};

void TestPlayQueueEngine::initTestCase() {
    QVERIFY(m_server.start());
    m_songs = demoSongs(m_server, 3);
    QCOMPARE(m_songs.size(), 3);
}

void TestPlayQueueEngine::playsThrough_data() {
    QTest::addColumn<int>("repeat");
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<int>>("sequence"); // the songs that became current, in order
    QTest::addColumn<QList<int>>("recent");   // recently played, most recent first
    QTest::addColumn<int>("joined");          // songs mpv played on into, at the least

    QTest::newRow("repeat off: to the end and stop")
        << int(QueueRepeat::off) << 0 << QList<int>{0, 1, 2} << QList<int>{2, 1, 0} << 2;
    QTest::newRow("repeat all: wraps")
        << int(QueueRepeat::all) << 2 << QList<int>{2, 0} << QList<int>{0, 2} << 1;
    QTest::newRow("repeat one: restarts")
        << int(QueueRepeat::one) << 1 << QList<int>{1} << QList<int>{1} << 1;
}

void TestPlayQueueEngine::playsThrough() {
    QFETCH(int, repeat);
    QFETCH(int, first);
    QFETCH(QList<int>, sequence);
    QFETCH(QList<int>, recent);
    QFETCH(int, joined);

    TestApp app(m_server.baseUrl(), withoutDeviceChannel({Override::withState<CurrentUserNotifier>(
                                        AsyncState<std::optional<UserModel>>::data(
                                            UserModel("u1", "Ann", "ann@example.test", "t")))}));
    StateContainer &c = *app.container;
    // What the shell does: keep the queue alive.
    Subscription keepQueue = c.observe<PlayQueue>();
    const std::shared_ptr<AudioEngine> engine = c.read<AudioPlayer>();
    const auto *mpv = dynamic_cast<const MpvAudioEngine *>(engine.get());
    QVERIFY(mpv);

    auto indexOf = [&](const SongModel &song) {
        for (int i = 0; i < m_songs.size(); ++i)
            if (m_songs[i].id() == song.id())
                return i;
        return -1;
    };
    QList<int> seen;
    Subscription songs = c.listen<CurrentSong>(
        [&](const std::optional<SongModel> *, const std::optional<SongModel> &song) {
            if (song && (seen.isEmpty() || seen.last() != indexOf(*song)))
                seen << indexOf(*song);
        });
    int completions = 0;
    Subscription phases = engine->subscribeState([&](const EngineState &state) {
        if (state.processing == ProcessingPhase::completed)
            ++completions;
    });

    c.holder<PlayQueue>()->setQueue(m_songs);
    c.holder<PlayQueue>()->setRepeat(QueueRepeat(repeat));
    blockingWait(c.holder<CurrentSong>()->playOrToggle(m_songs[first]));
    // The song queued after the first carries its loudness to the engine, which normalises
    // unless told otherwise.
    const SongModel &following = m_songs[sequence.size() > 1 ? sequence[1] : first];
    QVERIFY(following.loudness());
    QVERIFY(engine->upcoming());
    QCOMPARE(engine->upcoming()->loudness, loudnessOf(following));
    QCOMPARE(engine->loudnessTarget(), std::optional<double>(NormalizeVolume::kTargetLufs));

    switch (QueueRepeat(repeat)) {
    case QueueRepeat::off:
        QTRY_VERIFY_WITH_TIMEOUT(seen == sequence && completions == 3, 60000);
        QTest::qWait(500);
        QCOMPARE(engine->processingState(), ProcessingPhase::completed);
        QVERIFY(engine->playing());
        break;
    case QueueRepeat::all:
        QTRY_VERIFY_WITH_TIMEOUT(
            seen == sequence && engine->processingState() == ProcessingPhase::ready, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(engine->position() > std::chrono::milliseconds(200), 30000);
        break;
    case QueueRepeat::one:
        QTRY_VERIFY_WITH_TIMEOUT(completions >= 2, 60000);
        break;
    }
    QCOMPARE(seen, sequence);
    // The song playing last plays at its own gain (the demo songs lie 4 dB apart).
    const std::optional<double> gain =
        normalizationGain(loudnessOf(m_songs[sequence.last()]), NormalizeVolume::kTargetLufs);
    QVERIFY(gain && mpv->gainInMpv());
    QVERIFY2(std::abs(*mpv->gainInMpv() - *gain) < 0.01,
             qPrintable(QStringLiteral("%1 %2").arg(*mpv->gainInMpv()).arg(*gain)));
    QVERIFY2(mpv->joinedSources() >= joined, qPrintable(QString::number(mpv->joinedSources())));
    QList<int> played;
    for (const SongModel &song : c.read<RecentlyPlayed>())
        played << indexOf(song);
    QCOMPARE(played, recent);
}

OSTREL_TEST_MAIN(TestPlayQueueEngine)
#include "tst_play_queue_engine.moc"

// Two real clients of one account (two containers, two profiles, real engines with the
// null output) on the local server: playback moves from A to B at the position where
// it was, A mirrors B, comes back at B's last published position, and a device that
// leaves returns control to A.
#include "support/test_suite.h"
#include "two_clients.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

class TestRemoteHandoff : public QObject {
    Q_OBJECT
private slots:
    void playbackMovesToBAndBack() {
        TwoClients clients;
        QVERIFY2(clients.start(), qPrintable(clients.server.errorText()));
        Client &a = *clients.a;
        Client &b = *clients.b;
        const QList<SongModel> queue = clients.catalogue.mid(0, 3);

        // A plays the first song and seeks into it.
        a.container().holder<PlayQueue>()->setQueue(queue);
        blockingWait(a.container().holder<CurrentSong>()->playOrToggle(queue.first()));
        QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady() && a.engine().duration(), 20000);
        const MediaDuration point = std::min<MediaDuration>(*a.engine().duration() / 2, 20s);
        blockingWait(a.container().holder<CurrentSong>()->seek(point));
        QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady(), 20000);

        // B starts where A was, with A's song and queue; A pauses.
        // B loads the song, starts it and then seeks to where A was: while playing it reports
        // positions near the start, then only from the handed-over point on, never the span
        // between (which a B playing on from 0 would pass through).
        QList<qint64> reported;
        Subscription watchB = b.engine().subscribePosition([&](const MediaDuration &position) {
            if (b.engine().playing())
                reported.append(ms(position));
        });
        const qint64 handedOver = ms(a.engine().position());
        a.transferTo(b.id());
        QCOMPARE(a.output(), std::optional<QString>(b.id()));
        QVERIFY(!a.engine().playing());
        QTRY_VERIFY_WITH_TIMEOUT(b.playingAndReady() && ms(b.engine().position()) >= handedOver - 5,
                                 20000);
        QCOMPARE(b.currentId(), queue.first().id());
        QCOMPARE(b.queueIds(), a.queueIds());
        for (const qint64 at : std::as_const(reported))
            QVERIFY2(at < handedOver / 2 || at >= handedOver - 5,
                     qPrintable(QStringLiteral("A handed over at %1 ms; B played at %2 ms")
                                    .arg(handedOver)
                                    .arg(at)));

        // A's player follows B's progress, about one state a second.
        QTRY_VERIFY_WITH_TIMEOUT(a.shownPlaying() && ms(a.shownPosition()) >= handedOver + 1000,
                                 20000);
        QCOMPARE(a.currentId(), queue.first().id());

        // Back to A: B pauses, A continues from B's last published position.
        const qint64 lastPublished = ms(a.shownPosition());
        a.transferTo(std::nullopt);
        QCOMPARE(a.output(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!b.engine().playing(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady(), 20000);
        QVERIFY2(ms(a.engine().position()) >= lastPublished - 5,
                 qPrintable(QStringLiteral("B last published %1 ms, A resumed at %2 ms")
                                .arg(lastPublished)
                                .arg(ms(a.engine().position()))));

        // Control returns to A when the controlled device leaves.
        a.transferTo(b.id());
        QTRY_VERIFY_WITH_TIMEOUT(b.playingAndReady(), 20000);
        const QString bId = b.id();
        watchB.reset();
        clients.b.reset();
        QTRY_COMPARE_WITH_TIMEOUT(a.output(), std::nullopt, 20000);
        QVERIFY(!a.device.otherIds().contains(bId));
    }

    // The user picks a song and at once another device, with audio that answers 300 ms
    // late: the other device plays the pick, and this one stays silent once its own load
    // of it lands.
    void choiceWhileLoading_data() {
        QTest::addColumn<bool>("playingBefore");
        QTest::newRow("nothing played before") << false;
        QTest::newRow("another song was playing") << true;
    }

    void choiceWhileLoading() {
        QFETCH(bool, playingBefore);
        TwoClients clients;
        QVERIFY2(clients.start(300ms), qPrintable(clients.server.errorText()));
        Client &a = *clients.a;
        Client &b = *clients.b;
        const QList<SongModel> queue = clients.catalogue.mid(0, 3);
        a.container().holder<PlayQueue>()->setQueue(queue);
        if (playingBefore) {
            blockingWait(a.container().holder<CurrentSong>()->playOrToggle(queue.at(2)));
            QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady(), 20000);
        }

        const SongModel pick = queue.at(1);
        QCoro::Task<> picking = a.container().holder<CurrentSong>()->playOrToggle(pick);
        QVERIFY(a.container().holder<CurrentSong>()->isLoading());
        a.transferTo(b.id());

        QTRY_VERIFY_WITH_TIMEOUT(b.playingAndReady() && b.loadedId() == pick.id(), 20000);
        // A's own load of the pick lands, and A must not start it.
        QTRY_VERIFY_WITH_TIMEOUT(!a.container().holder<CurrentSong>()->isLoading(), 20000);
        settleFor(a, b);
        QCOMPARE(a.output(), std::optional<QString>(b.id()));
        QVERIFY(!a.engine().playing());
        QVERIFY(b.playingAndReady());
        QCOMPARE(b.currentId(), pick.id());
        QCOMPARE(a.currentId(), pick.id());
    }

    // A queue of 5,000 songs, each with its waveform, moves with the song: the message
    // stays small enough for the channel, B plays, and A still controls B.
    void bigQueueMovesAlong() {
        TwoClients clients;
        QVERIFY2(clients.start(), qPrintable(clients.server.errorText()));
        Client &a = *clients.a;
        Client &b = *clients.b;
        const QString base = clients.server.baseUrl();
        QJsonArray waveform;
        for (int i = 0; i < 100; ++i)
            waveform.append(0.123456789 + i / 1000.0);
        QList<SongModel> queue;
        for (int i = 0; i < 5000; ++i) {
            const SongModel &real = clients.catalogue.at(i % clients.catalogue.size());
            queue << SongModel::fromMap(
                QJsonObject{{"id", QStringLiteral("queued-%1").arg(i)},
                            {"song_url", real.songUrl().mid(base.size())},
                            {"song_name", QStringLiteral("Queued song number %1").arg(i)},
                            {"artist", QStringLiteral("An artist with a longer name")},
                            {"waveform", waveform}},
                base);
        }
        a.container().holder<PlayQueue>()->setQueue(queue);
        const SongModel &current = queue.at(4990);
        blockingWait(a.container().holder<CurrentSong>()->playOrToggle(current));
        QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady(), 20000);

        a.transferTo(b.id());
        QTRY_VERIFY_WITH_TIMEOUT(b.playingAndReady() && b.currentId() == current.id(), 20000);
        QVERIFY(!a.engine().playing());
        // B's queue has the songs around the current one, in order, up to the queue's end.
        const QStringList onB = b.queueIds();
        const qsizetype at = onB.indexOf(current.id());
        QVERIFY(at >= 0);
        QCOMPARE(onB.mid(at),
                 (QStringList{"queued-4990", "queued-4991", "queued-4992", "queued-4993",
                              "queued-4994", "queued-4995", "queued-4996", "queued-4997",
                              "queued-4998", "queued-4999"}));
        QCOMPARE(onB.at(at - 1), QStringLiteral("queued-4989"));
        // A's channel is still open: A follows B and commands reach B.
        QTRY_VERIFY_WITH_TIMEOUT(a.shownPlaying(), 20000);
        QCOMPARE(a.output(), std::optional<QString>(b.id()));
        blockingWait(a.container().holder<CurrentSong>()->togglePlay());
        QTRY_VERIFY_WITH_TIMEOUT(!b.engine().playing(), 20000);
    }

private:
    // Lets both clients work through what is in flight: a few state rounds.
    static void settleFor(Client &a, Client &b) {
        for (int i = 0; i < 3; ++i) {
            settle(a.container());
            settle(b.container());
            QTest::qWait(100);
        }
    }
};

OSTREL_TEST_MAIN(TestRemoteHandoff)

#include "tst_remote_handoff.moc"
